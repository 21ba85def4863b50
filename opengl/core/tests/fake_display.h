// A recording stand-in for the display driver's escapes, on a headless
// desktop: answers the vendor board query, hands out mapping ids, toggles
// the half of a flushed command buffer as the display driver does, and keeps
// every OpenGL command it receives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/command_buffer.h"
#include "core/render_context.h"
#include "kmx/escape.h"
#include "kmx/user.h"
#include "kmx/user_test.h"

namespace kmx::icd::test {

struct RecordedCommand {
  uint32_t sub;
  uint32_t flags;
  std::vector<uint32_t> payload;
  uint32_t inSize;
};

class FakeDisplay {
 public:
  uint32_t boardFlags = 201;
  uint32_t nextId = 0x1A;
  uint32_t idsLeft = 1000;         // sub-command 5 answers 0 once they run out
  uint32_t engineContextBytes = 8192;
  bool toggleOnFlush = true;
  std::vector<RecordedCommand> commands;
  // Answers the sub-commands the fake does not know itself (else 1).
  std::function<ULONG(const RecordedCommand&)> answerOther;

  FakeDisplay() { Reinstall(); }
  // Takes the escapes back from a hook a test put in between.
  void Reinstall() {
    kmx::test::SetEscapeHook([this](const kmx::test::EscapeCall& call) { return Answer(call); });
  }
  ~FakeDisplay() { kmx::test::SetEscapeHook({}); }

  std::vector<uint32_t> Subs() const {
    std::vector<uint32_t> subs;
    for (const RecordedCommand& c : commands) subs.push_back(c.sub);
    return subs;
  }

 private:
  ULONG Answer(const kmx::test::EscapeCall& call) {
    if (call.escape == VendorEscape) {
      uint32_t sub = 0;
      if (call.inSize >= 4) std::memcpy(&sub, call.in, 4);
      return sub == VendorGetBoardCaps ? boardFlags : ULONG(-1);
    }
    if (call.escape != OPENGL_CMD || call.inSize < kGlHeadSize) return ULONG(-1);
    OpenGLCommandHeader head;
    std::memcpy(&head, call.in, sizeof head);
    RecordedCommand rec{head.subCommand, head.flags, {}, call.inSize};
    rec.payload.resize((call.inSize - kGlHeadSize) / 4);
    if (!rec.payload.empty())
      std::memcpy(rec.payload.data(), static_cast<uint8_t*>(call.in) + kGlHeadSize, rec.payload.size() * 4);
    commands.push_back(rec);
    switch (head.subCommand) {
      case GlCmdAllocMappingId: {
        uint32_t id = idsLeft ? nextId++ : 0;
        if (idsLeft) --idsLeft;
        if (call.outSize >= 4) std::memcpy(call.out, &id, 4);
        return 1;
      }
      case GlCmdCreateEngineContext: {
        EngineContextAnswer answer{0x77, engineContextBytes};
        if (call.outSize >= sizeof answer) std::memcpy(call.out, &answer, sizeof answer);
        return 1;
      }
      case GlCmdFlushBuffer:
        if (toggleOnFlush) ToggleHalf(rec.payload.at(0));
        return 1;
      default:
        return answerOther ? answerOther(rec) : 1;
    }
  }

  static void ToggleHalf(uint32_t id) {
    char name[kFileMappingNameLength + 1];
    FormatFileMappingName(id, name);
    HANDLE m = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    ASSERT_NE(m, 0u) << name;
    auto* h = static_cast<RequestBufferHeader*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(h, nullptr);
    h->bufferState ^= kStateHalf2Next;
    UnmapViewOfFile(h);
    CloseHandle(m);
  }
};

inline PIXELFORMATDESCRIPTOR MakeFormat(bool doubleBuffer, BYTE colorBits, BYTE alphaBits, BYTE depthBits,
                                        BYTE stencilBits) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffer ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = colorBits;
  pfd.cAlphaBits = alphaBits;
  pfd.cDepthBits = depthBits;
  pfd.cStencilBits = stencilBits;
  return pfd;
}

// A headless desktop with one window of the given client size and pixel
// format, the library attached for a board, and a fake display driver.
class ContextFixture : public ::testing::Test {
 protected:
  kmx::test::HeadlessDesktop desktop;
  FakeDisplay display;
  HWND window = 0;
  HDC dc = 0;

  void Start(const PIXELFORMATDESCRIPTOR& pfd, int width = 320, int height = 200, uint32_t board = 201) {
    ASSERT_TRUE(desktop.ok());
    kmx::test::SetHeadlessPixelFormats({pfd});
    display.boardFlags = board;
    ASSERT_TRUE(IcdDllEntry(0, DLL_PROCESS_ATTACH, nullptr));
    window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 10, 10, width, height, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    dc = GetDC(window);
    ASSERT_NE(dc, 0u);
    ASSERT_TRUE(SetPixelFormat(dc, 1, &pfd));
  }

  // Create and make current; the context stays current on this thread.
  RenderContext* MakeCurrent() {
    auto* ctx = static_cast<RenderContext*>(DrvCreateContext(dc));
    if (ctx && !DrvSetContext(dc, ctx, &NoteTable)) ADD_FAILURE() << "make-current failed";
    return ctx;
  }

  void TearDown() override {
    DrvReleaseContext(nullptr);
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
    dc = 0;
    window = 0;
    kmx::test::SetHeadlessPixelFormats({});
  }

  static void NoteTable(const GlProcTable*) {}
};

}  // namespace kmx::icd::test
