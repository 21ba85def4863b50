// State validation: the dirty words turned into register records, the window
// transform and combined matrices, lighting, texturing and routine choice.
#include <GL/gl.h>

#include <cstring>

#include "core/command_buffer.h"
#include "core/matrix.h"
#include "core/routine_table.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/validate.h"
#include "kmx/engine.h"
#include "kmx/checked_convert.h"

namespace kmx::icd {

namespace {

// Blend factor codes by the low three bits of factors from 0x300 on.
constexpr uint32_t BlendSourceCodes[8] = {8, 0, 4, 5, 6, 7, 2, 3};
// Codes 2 and 3 stand for the other side's colour: this table reaches them from GL_SRC_COLOR
// (0x300), the source table from GL_DST_COLOR (0x306). Slot 0 of the source table serves
// GL_SRC_ALPHA_SATURATE, 0x308 & 7 being 0.
constexpr uint32_t BlendDestCodes[8] = {2, 3, 4, 5, 6, 7, 0, 0};

// GL_ZERO and GL_ONE are 0 and 1 and pass through as their own codes. GL_SRC_ALPHA, 0x302, takes
// slot 2 and becomes 4 in either table.
uint32_t FactorCode(uint32_t factor, const uint32_t (&codes)[8]) {
  return factor < 0x300 ? factor : codes[factor & 7];
}

// Prologue word of plain register n (registers 0-2 and 4-13).
uint32_t PlainWord(int n) { return n < 3 ? uint32_t(n + 1) : uint32_t(n); }
uint32_t ProtectedWord(int n) { return uint32_t(kProWindowOrigin + n); }

// A register-load record being appended: registers in increasing order.
struct LoadRecord {
  // Collects one bit per register added. The values behind it carry no tag, so their order alone
  // ties each one to its bit; adding registers out of order would load them with each other's
  // values.
  uint32_t* head;
  uint32_t* next;
  RenderContext* ctx;

  void Add(engine::Reg r, uint32_t value) { Put(engine::RegBit(r), PlainWord(int(engine::RegIndex(r))), value); }
  void Add(engine::Prot r, uint32_t value) {
    Put(engine::RegBit(r), ProtectedWord(int(engine::RegIndex(r))), value);
  }
  // Stores each value twice, in the command stream and in the prologue image, so the image keeps
  // matching what was last emitted.
  void Put(uint32_t bit, uint32_t word, uint32_t value) {
    *head |= bit;
    *next++ = value;
    ctx->prologueImage[word] = value;
  }
};

// The base header is derived from the raster mode, so this has to run again after any change to
// RasterMode.
void UpdateBaseHeader(RenderContext* ctx) { ctx->baseHeader = BaseHeaderOf(RasterMode(ctx)); }

struct DrawBufferBits {
  uint32_t buffer;
  uint32_t select;  // bits 4 front, 5 back
  int oneEye;       // rasterMode bit 24 and stateFlags bit 17: 1 set, 0 cleared
  int leftEye;      // rasterMode bit 12: 1 set, 0 cleared, -1 kept
};

// The names without a side address both eyes: they clear the one-eye bit and leave the left-eye
// bit as it was. GL_NONE selects neither front nor back.
constexpr DrawBufferBits kDrawBuffers[] = {
    {GL_NONE, 0x00, 0, -1},        {GL_FRONT_LEFT, 0x10, 1, 1}, {GL_FRONT_RIGHT, 0x10, 1, 0},
    {GL_BACK_LEFT, 0x20, 1, 1},    {GL_BACK_RIGHT, 0x20, 1, 0}, {GL_FRONT, 0x10, 0, -1},
    {GL_BACK, 0x20, 0, -1},        {GL_LEFT, 0x30, 1, 1},       {GL_RIGHT, 0x30, 1, 0},
    {GL_FRONT_AND_BACK, 0x30, 0, -1},
};

// Changes only the prologue image, the raster mode and the flags; the caller emits the commands. A
// buffer that is not in the table changes nothing.
void ApplyDrawBuffer(RenderContext* ctx) {
  uint32_t buffer = ctx->colorBuffer.drawBuffer;
  for (const DrawBufferBits& d : kDrawBuffers) {
    if (d.buffer != buffer) continue;
    uint32_t& select = ctx->prologueImage[kProBufferSelect];
    select = (select & ~0x30u) | d.select;
    uint32_t& mode = RasterMode(ctx);
    mode = d.oneEye ? mode | kRasterOneEye : mode & ~kRasterOneEye;
    if (d.leftEye == 1) mode |= kRasterLeftEye;
    if (d.leftEye == 0) mode &= ~kRasterLeftEye;
    ctx->stateFlags = d.oneEye ? ctx->stateFlags | kFlagOneEye : ctx->stateFlags & ~kFlagOneEye;
    return;
  }
}

// Multiplies the plane by the column-major matrix from the left, so object coordinates can be
// tested without going to eye space first. With a translation of 5 in x, plane (1, 0, 0, 0)
// becomes (1, 0, 0, 5).
void ObjectPlane(const float* eye, const float* m, float* out) {
  for (int j = 0; j < 4; ++j)
    out[j] = eye[0] * m[4 * j + 0] + eye[1] * m[4 * j + 1] + eye[2] * m[4 * j + 2] + eye[3] * m[4 * j + 3];
}

struct WindowTransform {
  float sx, tx, sy, ty, sz, tz;
};

// GL counts y upwards and the window downwards, hence the negative y scale. With a window height
// of 480 and centreY 4196, the unbiased centre 100 flips to 380 and ty is 4476.
WindowTransform WindowOf(const RenderContext* ctx) {
  const ViewportState& vp = ctx->viewport;
  // centreY already carries the bias: take the unbiased centre for the flip.
  float ty = float(vp.windowHeight) - (vp.centreY - 4096.0f) + 4096.0f;
  return {vp.halfWidth, vp.centreX, -vp.halfHeight, ty, vp.depthScale, vp.depthCentre};
}

// Row r of objectToWindow from objectToClip: scale x row r + offset x row 3.
void WindowRow(RenderContext* ctx, int r, float scale, float offset, float bias) {
  // Used only for affine transforms. There row 3 is 0, 0, 0, 1, so the offset reaches the
  // translation element alone.
  const float* c = ctx->objectToClip;
  for (int j = 0; j < 4; ++j) ctx->objectToWindow[4 * j + r] = scale * c[4 * j + r] + offset * c[4 * j + 3];
  ctx->objectToWindow[12 + r] -= bias;
}

}  // namespace

using namespace dirty;

void EmitRasterState(RenderContext* ctx) {
  const uint32_t raster = ctx->dirtyWords[kDirtyRaster];
  const uint32_t fb = ctx->dirtyWords[kDirtyFrameBuffer];
  // Room for everything below is reserved once. The records are written through local pointers,
  // and the context's write pointer moves only at the end, so nothing else may append commands in
  // between.
  uint32_t* w = ReserveCommandRoom(ctx, 128);
  const EnableState& en = ctx->enable;
  const ColorBufferState& cb = ctx->colorBuffer;

  LoadRecord plain{w, w + 1, ctx};
  *plain.head = engine::kLoadRegister;
  if (raster & kRasterLineStippleState) {
    uint32_t pattern = ctx->line.stipplePattern & 0xFFFF;
    // A pattern of all ones draws a solid line, so it is handled as if stippling were off.
    if (en.lineStipple && pattern != 0xFFFF) {
      ctx->stateFlags |= kFlagStippledLines;
      RasterMode(ctx) |= kRasterLineStipple;
      plain.Add(engine::Reg::StipplePattern, pattern | pattern << 16);
      plain.Add(engine::Reg::StippleControl, engine::StippleControl(0x0F, uint32_t(ctx->line.stippleRepeat)));
    } else {
      ctx->stateFlags &= ~kFlagStippledLines;
      RasterMode(ctx) &= ~kRasterLineStipple;
    }
  }
  if (fb & kFrameBufferAlphaState) {
    // Alpha matters when a test really compares it, when it is written to a buffer that stores it,
    // or when blending is on. GL_ALWAYS and GL_NEVER give the same answer for any alpha.
    bool alpha = (en.alphaTest && cb.alphaFunc != GL_ALWAYS && cb.alphaFunc != GL_NEVER) ||
                 (cb.colorWriteMask[3] && ctx->format.alphaBits) || en.blend;
    ctx->stateFlags = alpha ? ctx->stateFlags | kFlagAlpha : ctx->stateFlags & ~kFlagAlpha;
    // Function 7 is GL_ALWAYS with reference 0, so a disabled test passes everything. GL_GREATER
    // with 0.5 gives 4 << 8 | 128 = 0x480; a reference of 1.0 scales to 256 and saturates to 255.
    uint32_t value = 0x700;
    if (en.alphaTest) {
      const uint32_t r = kmx::SaturateToUint8(cb.alphaRef * 256.0f);
      value = (cb.alphaFunc & 7) << 8 | r;
    }
    plain.Add(engine::Reg::AlphaTest, value);
  }
  if (fb & kFrameBufferDepthState) {
    uint32_t func = ctx->depth.func;
    // GL_ALWAYS without depth writes has no effect, so the test is dropped. GL_NEVER is dropped
    // here as well and is handled further down by closing all writes.
    if (en.depthTest && func != GL_NEVER && !(!ctx->depth.writeMask && func == GL_ALWAYS)) {
      RasterMode(ctx) |= kRasterDepthTest;
      ctx->stateFlags |= kFlagDepth;
      plain.Add(engine::Reg::DepthFunction, func & 7);
    } else {
      RasterMode(ctx) &= ~kRasterDepthTest;
      ctx->stateFlags &= ~kFlagDepth;
    }
  }
  if (fb & kFrameBufferBlendState) {
    uint32_t code = engine::kFunctionCopy;
    if (en.blend) {
      if (cb.blendEquation == GL_LOGIC_OP)
        code = engine::LogicFunction(cb.logicOp);
      else
        code = engine::BlendFunction(FactorCode(cb.blendSrc, BlendSourceCodes),
                                     FactorCode(cb.blendDst, BlendDestCodes));
    }
    plain.Add(engine::Reg::RasterFunction, code);
    // The line register carries its own copy of the function code, so it is rewritten whenever the
    // blend state changes.
    plain.Add(engine::Reg::SmoothLine, engine::SmoothLineWord(code, false));
  }

  // Starts where the first record ended, so no plain register may be added after this point.
  LoadRecord prot{plain.next, plain.next + 1, ctx};
  *prot.head = engine::kLoadProtRegister;
  UpdateBaseHeader(ctx);
  // This condition includes the depth test and function, not just the masks, so that leaving
  // GL_NEVER puts back the enables that were zeroed for it.
  if (fb & kFrameBufferWriteEnables)
    prot.Add(engine::Prot::WriteEnables, (ctx->depth.writeMask ? engine::kWriteDepth : 0) | (ctx->palette.paletteMask ? engine::kWritePalette : 0));
  if (fb & kFrameBufferPlaneMask) {
    // When only the depth state changed, the cached colorPlaneMask is emitted again. It is never
    // zeroed for GL_NEVER and so still holds the real mask.
    if (fb & kFrameBufferColorMask) {
      uint32_t m = 0;
      if (cb.colorWriteMask[0]) m |= 0xFF;
      if (cb.colorWriteMask[1]) m |= 0xFF00;
      if (cb.colorWriteMask[2]) m |= 0xFF0000;
      if (cb.colorWriteMask[3] && ctx->format.alphaBits) m |= 0xFF000000;
      ctx->colorPlaneMask = m;
    }
    prot.Add(engine::Prot::PlaneMask, ctx->colorPlaneMask);
  }
  if (fb & kFrameBufferPalette) prot.Add(engine::Prot::PaletteSelect, ctx->palette.currentPalette & engine::kPaletteIndexMask);
  w = prot.next;
  // A depth test that never passes: nothing may be written, closed record first.
  if (en.depthTest && ctx->depth.func == GL_NEVER) {
    *w++ = engine::LoadProtRegister(engine::Prot::WriteEnables, engine::Prot::PlaneMask);
    *w++ = 0;
    *w++ = 0;
    // The record above may have just stored the real masks in the image; the zeros must replace
    // them there as well as in the stream.
    ctx->prologueImage[ProtectedWord(int(engine::RegIndex(engine::Prot::WriteEnables)))] = 0;
    ctx->prologueImage[ProtectedWord(int(engine::RegIndex(engine::Prot::PlaneMask)))] = 0;
  }

  if (fb & kFrameBufferDrawBuffer) {
    ApplyDrawBuffer(ctx);
    *ctx->patchLink = int32_t((uint32_t(*ctx->patchLink) & 0xFF000000) | DwordIndex(ctx, w));
    // The links form a chain through the buffer: the low 24 bits of the previous link now hold
    // this record's dword index, and this record becomes the tail for the next one to patch.
    ctx->patchLink = reinterpret_cast<int32_t*>(w);
    *w++ = kPatchLinkTag | kPatchLinkEnd;
    *w++ = ctx->prologueImage[kProBufferSelect];
    *w++ = kLoadRasterMode;
    *w++ = RasterMode(ctx);
    // Needed a second time, since ApplyDrawBuffer changed the raster mode after the first update.
    UpdateBaseHeader(ctx);
  }
  ctx->commandWritePointer = w;

  RequestBufferHeader* h = BufferHeader(ctx);
  if (fb & kFrameBufferScissorState) {
    if (en.scissorTest) {
      h->clientFlags |= kClientScissor;
      h->changeFlags |= kChangeMaskRect;
      const ScissorState& s = ctx->scissor;
      h->maskRect = {s.scissorBox[0], s.scissorTop, s.scissorBox[2], s.scissorBox[3]};
    } else {
      h->clientFlags &= ~kClientScissor;
    }
  }
  if (raster & kRasterPolygonStipple) {
    h->changeFlags |= kChangeStipple;
    bool ones = true;
    for (int i = 0; i < 32; ++i) {
      h->stippleWords[i] = ctx->polygonStipple.rows[i];
      ones = ones && ctx->polygonStipple.rows[i] == 0xFFFFFFFF;
    }
    // A stipple of all ones masks nothing, so the flag below stays off for it even when stippling
    // is enabled.
    ctx->stippleAllOnes = ones;
  }
  bool stipple = en.polygonStipple && (ctx->polygon.frontMode == GL_FILL || ctx->polygon.backMode == GL_FILL) &&
                 !ctx->stippleAllOnes;
  ctx->stateFlags = stipple ? ctx->stateFlags | kFlagPolygonStipple : ctx->stateFlags & ~kFlagPolygonStipple;
}

void EmitSmoothLineRegister(RenderContext* ctx) {
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  // Edits the image in place, so the function code stored by the blend step is kept and only the
  // narrow bit goes.
  uint32_t& smooth = ctx->prologueImage[kProSmoothLineRegister];
  smooth &= ~engine::kSmoothLineNarrow;
  w[0] = engine::LoadRegister(engine::Reg::SmoothLine);
  w[1] = smooth;
  ctx->commandWritePointer = w + 2;
}

void ValidateTransform(RenderContext* ctx) {
  const uint32_t t = ctx->dirtyWords[kDirtyTransform];
  const WindowTransform wt = WindowOf(ctx);
  const bool matrixChanged = (t & kTransformMatrices) != 0;
  if (matrixChanged) {
    MatrixStackEntry* mv = ctx->modelviewTop;
    if (t & kTransformModelview) {
      mv->valid = 0;
      RefreshInverseTranspose(mv);
      const float* it = mv->inverseTranspose;
      bool perspective = it[12] == 0.0f && it[13] == 0.0f && it[14] != 0.0f && it[15] != 1.0f;
      ctx->stateFlags = perspective ? ctx->stateFlags | kFlagPerspectiveInverse
                                    : ctx->stateFlags & ~kFlagPerspectiveInverse;
      for (int i = 0; i < 6; ++i)
        if (ctx->enable.clipPlaneMask & (1u << i))
          ObjectPlane(ctx->transform.eyeClipPlanes[i], mv->matrix, ctx->transform.objectClipPlanes[i]);
    }
    MultMatrix4x4(mv->matrix, ctx->projectionTop->matrix, ctx->objectToClip);
    const float* c = ctx->objectToClip;
    // The last row is 0, 0, 0, 1, so w passes through unchanged and needs no divide for w of 1.
    // The window transform can then be folded into a single matrix.
    if (c[3] == 0.0f && c[7] == 0.0f && c[11] == 0.0f && c[15] == 1.0f) {
      const float window[16] = {wt.sx, 0, 0, 0, 0, wt.sy, 0, 0, 0, 0, wt.sz, 0, wt.tx, wt.ty, wt.tz, 1};
      MultMatrix4x4(ctx->objectToClip, window, ctx->objectToWindow);
      ctx->objectToWindow[12] -= 0.5f;
      ctx->objectToWindow[13] -= 0.5f;
      ctx->stateFlags &= ~kFlagProjective;
      ctx->stateTable = VertexStateMachineAffine;
    } else {
      // objectToWindow is not updated on this path, so it must not be used while kFlagProjective
      // is set.
      ctx->stateFlags |= kFlagProjective;
      ctx->stateTable = VertexStateMachineProjective;
    }
  }
  const bool affine = !(ctx->stateFlags & kFlagProjective);
  if (t & kTransformViewport) {
    RequestBufferHeader* h = BufferHeader(ctx);
    const ViewportState& vp = ctx->viewport;
    // The edges are summed in 64 bits because an origin plus a size may exceed 32.
    int64_t x0 = int32_t(vp.viewport[0]), y0 = vp.viewportTop;
    int64_t x1 = x0 + int32_t(vp.viewport[2]), y1 = y0 + int32_t(vp.viewport[3]);
    BufferRect& box = h->dirtyBox;
    if (box.x > x0) box.x = int32_t(x0);
    if (box.y > y0) box.y = int32_t(y0);
    if (box.x + int64_t(box.width) < x1) box.width = int32_t(x1 - box.x);
    if (box.y + int64_t(box.height) < y1) box.height = int32_t(y1 - box.y);
    h->changeFlags |= kChangeDirtyBox;
    // Entries 0 to 2 are the lower bounds and 3 to 5 the upper. As sy is negative, ty + sy is the
    // smaller y: a full 480-high viewport gives 4095.5 and 4575.5.
    ctx->clipBounds[0] = wt.tx - wt.sx - 0.5f;
    ctx->clipBounds[1] = wt.ty + wt.sy - 0.5f;
    ctx->clipBounds[3] = wt.tx + wt.sx - 0.5f;
    ctx->clipBounds[4] = wt.ty - wt.sy - 0.5f;
    ctx->viewportScale[0] = wt.sx;
    ctx->viewportScale[1] = wt.sy;
    ctx->viewportOffset[0] = wt.tx - 0.5f;
    ctx->viewportOffset[1] = wt.ty - 0.5f;
    // A matrix change has already rebuilt the whole product with the new window values; otherwise
    // only the rows that depend on the viewport are redone.
    if (affine && !matrixChanged) {
      WindowRow(ctx, 0, wt.sx, wt.tx, 0.5f);
      WindowRow(ctx, 1, wt.sy, wt.ty, 0.5f);
    }
  }
  if (t & kTransformDepthRange) {
    ctx->viewportScale[2] = wt.sz;
    ctx->viewportOffset[2] = wt.tz;
    ctx->clipBounds[2] = wt.tz - wt.sz;
    ctx->clipBounds[5] = wt.tz + wt.sz;
    if (affine && !matrixChanged) WindowRow(ctx, 2, wt.sz, wt.tz, 0.0f);
  }
  // When the modelview changed, ValidateTransform has already redone every enabled plane above, so
  // this handles planes edited on their own, by their own dirty bits.
  if ((t & kTransformClipPlanes) && !(t & kTransformModelview) && (ctx->enable.clipPlaneMask & kUserClipPlanes)) {
    for (int i = 0; i < 6; ++i)
      if ((ctx->enable.clipPlaneMask & (1u << i)) && (t & (kTransformClipPlane0 << i)))
        ObjectPlane(ctx->transform.eyeClipPlanes[i], ctx->modelviewTop->matrix,
                    ctx->transform.objectClipPlanes[i]);
  }
}

void ValidateState(RenderContext* ctx) {
  // Whatever is derived now is derived for the client area as it is now.
  FollowWindowSize(ctx);
  NoteDeletedTextures(ctx);
  const uint32_t* d = ctx->dirtyWords;
  const uint32_t s = d[kDirtySummary], t = d[kDirtyTransform], l = d[kDirtyLighting];
  const uint32_t r = d[kDirtyRaster], x = d[kDirtyTexture], fb = d[kDirtyFrameBuffer];
  if (s & (kSummaryTransform | kSummaryLighting)) {
    ctx->current.lightingCursor->flags = 0;
    ctx->current.lightingCursor->normal->flags = 0;
  }
  // Taken before any step runs, so that the XOR below yields the net change: a flag cleared and
  // set again does not count.
  const uint32_t before = ctx->stateFlags;
  // Scissor box and polygon stipple live in the half's header: start a new half.
  if ((fb & kFrameBufferScissorState) || (r & kRasterPolygonStipple)) ctx->flushProc(ctx);
  if ((r & kRasterEmitted) || (fb & kFrameBufferEmitted)) EmitRasterState(ctx);
  if (t & kTransformWindowInputs) ValidateTransform(ctx);
  // Must follow ValidateTransform, which refreshes the inverse transpose when the modelview
  // changes.
  if ((l & kLightingValidated) || (t & kTransformModelview)) ValidateLighting(ctx, before);
  if (x) ValidateTexture(ctx);
  ctx->stateFlagsChanged = ctx->stateFlags ^ before;
  // Two-sided lighting tells faces apart only while lighting is on.
  if ((t & kTransformClassInputs) || (l & (kLightingTwoSide | kLightingEnable)) ||
      (ctx->stateFlagsChanged & kFlagProjective))
    ComputePrimitiveClass(ctx);
  // Comes last because its inputs include flags that the raster, lighting and texture steps may
  // have changed.
  if ((ctx->stateFlagsChanged & kFlagsIndexInputs) || (r & kRasterIndexInputs) || (t & kTransformRenderMode) ||
      (l & kLightingFogEnable))
    PickRasterizerIndices(ctx);
}

}  // namespace kmx::icd
