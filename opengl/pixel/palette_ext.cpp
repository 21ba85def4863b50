// The multiple-palette extension: the palette rendering writes into the
// palette-index plane, the palette clears write, the plane's write mask, and
// colour loads into one of the board's palettes.
#include <GL/gl.h>

#include <cstring>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "kmx/escape.h"
#include "state/display_list.h"
#include "state/list_ops.h"

namespace kmx::icd {

namespace {

constexpr uint32_t kListOpPalette = 192;
constexpr uint32_t kListOpClearPalette = 193;
constexpr uint32_t kListOpPaletteMask = 194;
// Also fixes the payload size in LoadPalette, whose range check against it keeps the copy inside
// the array.
constexpr int32_t kPaletteColorLimit = 256;

// The index is checked when the command executes, not when it is recorded, so a bad index in a
// display list raises its error at replay. On error the current palette stays as it was.
void ExecPalette(RenderContext* ctx, uint32_t index) {
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (index >= ctx->palette.paletteCount) return SetError(ctx, GL_INVALID_VALUE);
  ctx->palette.currentPalette = index;
  MarkDirty(ctx, kDirtyFrameBuffer, dirty::kFrameBufferPalette, dirty::kSummaryFrameBuffer);
}

void ExecClearPalette(RenderContext* ctx, uint32_t index) {
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (index >= ctx->palette.paletteCount) return SetError(ctx, GL_INVALID_VALUE);
  ctx->palette.clearPalette = index;  // read by the next clear; no dirty bit
}

void ExecPaletteMask(RenderContext* ctx, uint32_t flag) {
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  // Only the low byte counts, so 0x100 turns the mask off. Replay passes a single byte, and this
  // keeps direct and replayed calls in agreement.
  ctx->palette.paletteMask = (flag & 0xFF) != 0;
  MarkDirty(ctx, kDirtyFrameBuffer, dirty::kFrameBufferPaletteMask, dirty::kSummaryFrameBuffer);
}

using PaletteExec = void (*)(RenderContext*, uint32_t);

// Records while a list is open (executing first in GL_COMPILE_AND_EXECUTE),
// else executes.
void Entry(uint32_t op, PaletteExec exec, uint32_t value) {
  // Without a current context the call does nothing. The value is recorded even if executing it
  // first raised an error, and a null record pointer just leaves the command out of the list.
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (!ctx->openList) return exec(ctx, value);
  if (CompileAndExecute(ctx)) exec(ctx, value);
  uint8_t* at = BeginListRecord(ctx, op, 4);
  if (!at) return;
  listop::Store(at, value);
  EndListRecord(ctx, 4);
}

// Returns the size of the arguments, which must equal the 4 bytes Entry records; it does so even
// when there is no context to execute in.
uint32_t Replay(PaletteExec exec, uint32_t value) {
  if (RenderContext* ctx = CurrentContext()) exec(ctx, value);
  return 4;
}

int LoadPalette(uint32_t index, int32_t n, const uint32_t* colors);

}  // namespace

uint32_t ListExecPalette(const uint8_t* args) { return Replay(ExecPalette, listop::Load<uint32_t>(args)); }
uint32_t ListExecClearPalette(const uint8_t* args) { return Replay(ExecClearPalette, listop::Load<uint32_t>(args)); }
// Takes the first stored byte alone, the low one on a little-endian host, which is all that
// ExecPaletteMask looks at.
uint32_t ListExecPaletteMask(const uint8_t* args) { return Replay(ExecPaletteMask, args[0]); }

namespace {
// Runs at once even while a display list is open, since it bypasses Entry. Returns 0 after a
// failed check, otherwise whatever SendGlCommand returns.
int LoadPalette(uint32_t index, int32_t n, const uint32_t* colors) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return 0;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  // Palette 0 is the desktop's.
  if (index == 0 || index >= ctx->palette.paletteCount || n < 1 || n > kPaletteColorLimit || !colors) {
    SetError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  // The whole array is sent whatever n is, and the initializer zeroes the unused tail: for n = 16
  // the colours fill words 2 to 17 and words 18 to 257 are 0.
  uint32_t payload[2 + kPaletteColorLimit] = {index, uint32_t(n)};
  std::memcpy(payload + 2, colors, size_t(n) * 4);
  return SendGlCommand(ctx, GlCmdLoadPalette, OPENGL_CMD_WANT_WNDOBJ, payload, 2 + kPaletteColorLimit, nullptr, 0);
}
}  // namespace

}  // namespace kmx::icd

// Exported extension entries: the system library finds them by name.
extern "C" void glPaletteXOLT(GLuint palette) {
  kmx::icd::Entry(kmx::icd::kListOpPalette, kmx::icd::ExecPalette, palette);
}
extern "C" void glClearPaletteXOLT(GLuint palette) {
  kmx::icd::Entry(kmx::icd::kListOpClearPalette, kmx::icd::ExecClearPalette, palette);
}
extern "C" void glPaletteMaskXOLT(GLuint mask) {
  kmx::icd::Entry(kmx::icd::kListOpPaletteMask, kmx::icd::ExecPaletteMask, mask);
}
extern "C" int wglLoadPaletteXOLT(GLuint palette, GLint count, const GLuint* colors) {
  return kmx::icd::LoadPalette(palette, count, colors);
}
