// The client driver against the real display driver on the simulated machine.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "kmx/engine.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace kmx::icd::test {
namespace {

void NoteTable(const GlProcTable*) {}

TEST(OnTheMachine, LoadCreateMakeCurrentFlushDelete) {
  kmx::MachineConfig config;
  config.boardId = 204;
  config.width = 640;
  config.height = 480;
  kmx::Machine machine(config);
  ASSERT_TRUE(machine.ok());

  ASSERT_TRUE(IcdDllEntry(0, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(BoardCode(), 204u);
  EXPECT_EQ(MaxTextureSize, 512u);
  EXPECT_EQ(MaxTextureLevels, 10u);

  HWND window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 20, 30, 200, 100, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  HDC dc = GetDC(window);
  auto* ctx = static_cast<RenderContext*>(DrvCreateContext(dc));
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(ctx->bufferId, 0u);
  char name[kSharedMapNameSize];
  MakeSharedMapName(ctx->bufferId, name);
  HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, name);  // as the display driver opens it
  EXPECT_NE(opened, 0u) << name;
  if (opened) CloseHandle(opened);

  PIXELFORMATDESCRIPTOR pfd{};
  ASSERT_GT(DescribePixelFormat(dc, 1, sizeof pfd, &pfd), 0);
  ASSERT_TRUE(SetPixelFormat(dc, 1, &pfd));
  ASSERT_EQ(DrvSetContext(dc, ctx, &NoteTable), &ExecuteProcTable);
  const RequestBufferHeader* h = BufferHeader(ctx);
  EXPECT_EQ(h->dirtyBox.width, 200);
  EXPECT_EQ(h->dirtyBox.height, 100);
  uint32_t word;
  std::memcpy(&word, ctx->bufferView + kHostHalf1Prologue, 4);
  EXPECT_EQ(word, engine::kLoadPlainState);
  std::memcpy(&word, ctx->bufferView + kHostHalf1Prologue + 4 * kProLoadProtected, 4);
  EXPECT_EQ(word, engine::kLoadProtectedState);
  // Each hand-over makes the display driver toggle the half; the client goes
  // on in the half it names, behind that half's prologue.
  for (uint32_t* next : {ctx->half2Start, ctx->half1Start}) {
    ctx->commandWritePointer[0] = kmx::engine::kNoop;  // one command the board accepts
    ++ctx->commandWritePointer;
    kmx::icd::glFlush();
    uint32_t* named = (h->bufferState & kStateHalf2Next) ? ctx->half2Start : ctx->half1Start;
    EXPECT_EQ(named, next);
    EXPECT_EQ(ctx->halfStart, next);
    EXPECT_EQ(ctx->commandWritePointer, next);
    const uint8_t* prologue = reinterpret_cast<uint8_t*>(next) - kPrologueBytes;
    EXPECT_EQ(std::memcmp(prologue, ctx->prologueImage, kPrologueBytes), 0);
  }
  const uint32_t state = h->bufferState;
  kmx::icd::glFlush();  // nothing written: nothing handed over
  EXPECT_EQ(h->bufferState, state);
  EXPECT_EQ(ctx->halfStart, ctx->half1Start);
  EXPECT_TRUE(DrvReleaseContext(ctx));
  EXPECT_TRUE(DrvDeleteContext(ctx));
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

}  // namespace
}  // namespace kmx::icd::test
