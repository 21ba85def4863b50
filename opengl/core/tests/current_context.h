// A current, initialised context whose first validation has run, with the
// words validation appends decoded into register loads.
#pragma once

#include <map>
#include <vector>

#include "core/gl_entries.h"
#include "core/services.h"
#include "fake_display.h"
#include "kmx/engine.h"

namespace kmx::icd::test {

struct DecodedStream {
  std::map<int, uint32_t> plain;      // register -> last value loaded
  std::map<int, uint32_t> protect;    // protected register -> last value
  std::vector<uint32_t> patches;      // draw-buffer values of patch records
  std::vector<uint32_t> headers;      // the first word of every record
};

// Validation appends register loads (plain and protected), read with the
// engine stream's decoder, and draw-buffer patches, which are the client's
// own records inside the stream.
inline DecodedStream Decode(const uint32_t* from, const uint32_t* to) {
  DecodedStream d;
  for (const uint32_t* p = from; p < to;) {
    const uint32_t w = *p;
    d.headers.push_back(w);
    if ((w & 0xFF000000u) == kPatchLinkTag) {
      d.patches.push_back(p[1]);
      p += sizeof(DrawBufferPatch) / 4;
      continue;
    }
    const engine::Packet packet = engine::DecodePacket(p, size_t(to - p));
    const bool prot = packet.command == engine::Command::LoadProtRegister;
    if ((!prot && packet.command != engine::Command::LoadRegister) ||
        packet.status != engine::PacketStatus::Complete) {
      ADD_FAILURE() << "not a whole register load: " << engine::Describe(p, size_t(to - p));
      return d;
    }
    const uint32_t* value = p + 1;
    for (int bit = 0; bit < 16; ++bit)
      if (engine::Operand(w) & (1u << bit)) (prot ? d.protect : d.plain)[bit] = *value++;
    p += packet.length;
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
