// A current, initialised context whose first validation has run, with the
// words validation appends decoded into register loads.
#pragma once

#include <map>
#include <vector>

#include "core/gl_entries.h"
#include "core/services.h"
#include "fake_display.h"

namespace kmx::icd::test {

struct DecodedStream {
  std::map<int, uint32_t> plain;      // register -> last value loaded
  std::map<int, uint32_t> protect;    // protected register -> last value
  std::vector<uint32_t> patches;      // draw-buffer values of patch records
  std::vector<uint32_t> headers;      // the first word of every record
};

inline DecodedStream Decode(const uint32_t* from, const uint32_t* to) {
  DecodedStream d;
  for (const uint32_t* p = from; p < to;) {
    uint32_t w = *p++;
    d.headers.push_back(w);
    if ((w >> 24) == 0x01) {  // patch link, then the buffer select
      d.patches.push_back(*p++);
      continue;
    }
    bool prot = (w >> 16) == 0x1004;
    EXPECT_TRUE(prot || (w >> 16) == 0x0003) << std::hex << w;
    for (int bit = 0; bit < 16; ++bit)
      if (w & (1u << bit)) (prot ? d.protect : d.plain)[bit] = *p++;
  }
  return d;
}

class CurrentContext : public ContextFixture {
 protected:
  RenderContext* ctx = nullptr;

  void Open(const PIXELFORMATDESCRIPTOR& pfd = MakeFormat(true, 32, 8, 24, 8), int width = 320,
            int height = 200, uint32_t board = 201) {
    Start(pfd, width, height, board);
    ctx = MakeCurrent();
    ASSERT_NE(ctx, nullptr);
    Validate();
    kmx::icd::glFlush();
    display.commands.clear();
  }
  void TearDown() override {
    if (ctx) {
      DrvReleaseContext(ctx);
      DrvDeleteContext(ctx);
    }
    ctx = nullptr;
    ContextFixture::TearDown();
  }
  // What glBegin does: validate when anything is dirty, then clear the words.
  void Validate() {
    if (ctx->dirtyWords[kDirtySummary]) ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
  void Dirty(int word, uint32_t bits, uint32_t summary) {
    ctx->dirtyWords[word] |= bits;
    ctx->dirtyWords[kDirtySummary] |= summary;
  }
  // Validates and decodes what it appended to the current half.
  DecodedStream ValidateAndDecode() {
    uint32_t* from = ctx->commandWritePointer;
    Validate();
    return Decode(from, ctx->commandWritePointer);
  }
  void EnterBegin() { ctx->vertexProcs[1] = &NullProc; }
  void LeaveBegin() { ctx->vertexProcs[1] = &IdleHandler; }
};

}  // namespace kmx::icd::test
