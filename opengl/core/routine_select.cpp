// The class byte, the index bytes and the wide-line, stereo and point-size
// fields that select rasterizer routines.
#include <GL/gl.h>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/state_flags.h"
#include "core/validate.h"
#include "pixel/span_setup.h"

namespace kmx::icd {

namespace {

// A width of 1 or less is stored as 1. The two halves add up to the stored width minus 1, and
// lineHalf takes the larger share when they differ: width 4 gives 1 and 2.0, width 5 gives 2 and
// 2.0.
void SetLineWidthFields(RenderContext* ctx, int32_t width) {
  if (width > 1) {
    ctx->lineSteps[0] = ctx->lineSteps[1] = 0;
    ctx->lineSteps[2] = width;
    ctx->lineHalfLow = (width - 1) >> 1;
    ctx->lineHalf = float(width >> 1);
  } else {
    ctx->lineSteps[0] = ctx->lineSteps[1] = 0;
    ctx->lineSteps[2] = 1;
    ctx->lineHalfLow = 0;
    ctx->lineHalf = 0.0f;
  }
}

// Field values of the line drawn for each eye.
void SetEyeFields(RenderContext* ctx, int32_t width) {
  // Without the one-eye flag the eye fields are plain copies, so SetLineWidthFields must already
  // have run for this width.
  if (!(ctx->stateFlags & kFlagOneEye)) {
    for (int i = 0; i < 3; ++i) ctx->eyeLineSteps[i] = ctx->lineSteps[i];
    ctx->eyeHalf = ctx->lineHalf;
    ctx->eyeSplit = 0;
    ctx->eyeHalfLow = ctx->lineHalfLow;
    return;
  }
  int32_t n = width + 1;
  if (ctx->stateFlags & (kFlagTexture | kFlagAlpha)) {
    ctx->eyeSplit = 0;
    ctx->eyeLineSteps[0] = ctx->eyeLineSteps[1] = 0;
    ctx->eyeLineSteps[2] = n;
  } else {
    ctx->eyeSplit = 1;
    // Breaks n into threes, counted in [0], and twos, counted in [1], with no single left over. A
    // remainder of 1 gives back one three to make two twos: width 6 gives n = 7, q = 2, r = 1,
    // hence one three and two twos. This relies on width being at least 1, which keeps q - 1 from
    // going negative.
    int32_t q = n / 3, r = n % 3;
    ctx->eyeLineSteps[0] = r == 1 ? q - 1 : q;
    ctx->eyeLineSteps[1] = r == 1 ? 2 : r == 2 ? 1 : 0;
    ctx->eyeLineSteps[2] = 0;
  }
  ctx->eyeHalfLow = (n - 1) >> 1;
  ctx->eyeHalf = float(n >> 1);
}

void SetPointFields(RenderContext* ctx) {
  int32_t size = ctx->point.sizeRounded;
  ctx->pointSizeClamped = size < 2048 ? size : 2048;
  // The extra unit is added after the clamp, so eyePointSize can reach 2049.
  ctx->eyePointSize = ctx->pointSizeClamped + ((ctx->stateFlags & kFlagOneEye) ? 1 : 0);
}

}  // namespace

void ComputePrimitiveClass(RenderContext* ctx) {
  uint8_t cls = 0;
  const PolygonState& poly = ctx->polygon;
  if (ctx->enable.cullFace || (ctx->lighting.twoSide && ctx->enable.lighting) || poly.frontMode != poly.backMode)
    cls = kClassFaces;
  // The AND equals GL_FILL only when both faces are filled: GL_FILL & GL_LINE is 0x1B02 & 0x1B01 =
  // 0x1B00. Front fill with back line therefore gives at least class 3, or 1 under GL_SELECT. This
  // function sets kFlagUnfilledMet but does not clear it when both modes return to fill.
  if ((poly.frontMode & poly.backMode) != GL_FILL && ctx->renderMode != GL_SELECT) {
    ctx->stateFlags |= kFlagUnfilledMet;
    cls |= kClassUnfilled;
  }
  if (ctx->stateFlags & kFlagProjective) cls |= kClassProjective;
  ctx->indexBytes[kIndexClass] = cls;
}

void PickRasterizerIndices(RenderContext* ctx) {
  uint8_t* idx = ctx->indexBytes;
  // Texturing and polygon smoothing pick the host span procedure.
  ctx->textureSpanProc = reinterpret_cast<void*>(&PickTextureSpanProc);
  // The line, eye and point-size fields keep their earlier values on this path. Points can take
  // the line rows because the fixed rows start at 0x80 in both sub-tables.
  if (ctx->renderMode == GL_FEEDBACK || ctx->renderMode == GL_SELECT) {
    bool select = ctx->renderMode == GL_SELECT;
    idx[kIndexTriangle] = idx[kIndexTriangle2] = select ? kRowTriangleSelect : kRowTriangleFeedback;
    idx[kIndexLine] = idx[kIndexLine2] = idx[kIndexPoint] = select ? kRowLineSelect : kRowLineFeedback;
    return;
  }
  const uint32_t flags = ctx->stateFlags;
  const int32_t width = ctx->line.widthRounded;
  const bool oneEye = (flags & kFlagOneEye) != 0;

  // Software texturing, or texturing combined with fog, takes the special rows whatever the other
  // feature bits say. Of the line fields only the halves are written here; the step counts stay as
  // they were.
  if ((flags & kFlagTexture) && (!(flags & kFlagHwTexture) || ctx->enable.fog)) {
    idx[kIndexTriangle] = kRowTriangleSpecial;
    idx[kIndexTriangle2] = kRowTriangleSpecialContinued;
    idx[kIndexLine] = idx[kIndexPoint] = kRowLineSpecial;
    idx[kIndexLine2] = kRowLineSpecialContinued;
    ctx->lineHalfLow = (width - 1) >> 1;
    ctx->lineHalf = float(width >> 1);
    SetPointFields(ctx);
    if (oneEye) {
      // Matches what SetEyeFields computes from n = width + 1: width 4 gives 2 and 2.0.
      ctx->eyeHalfLow = width >> 1;
      ctx->eyeHalf = float((width + 1) >> 1);
    } else {
      ctx->eyeHalfLow = ctx->lineHalfLow;
      ctx->eyeHalf = ctx->lineHalf;
    }
    return;
  }

  // Feature bits must stay below the fixed rows: they reach at most 0x1F for triangles and 0x7F
  // for lines and points, just under 0x20 and 0x80.
  uint8_t base = 0;
  if (flags & kFlagColorPerVertex) base |= kRowColorPerVertex;
  if (flags & kFlagAlpha) base |= kRowAlpha;
  if (flags & kFlagDepth) base |= kRowDepth;
  if (flags & kFlagHwTexture) base |= kRowHwTexture;
  // With flat fog both bytes of a pair are equal. Otherwise colour per vertex plus depth gives
  // 0x05 and 0x15.
  const uint8_t cont = (flags & kFlagFlatFog) ? 0 : kRowContinuation;

  if (ctx->enable.polygonSmooth) {
    idx[kIndexTriangle] = kRowTriangleSpecial;
    idx[kIndexTriangle2] = kRowTriangleSpecialContinued;
  } else {
    idx[kIndexTriangle] = base;
    idx[kIndexTriangle2] = base | cont;
  }

  uint8_t line = base | (oneEye ? kRowOneEye : 0);
  if (ctx->enable.lineSmooth) {
    if (flags & kFlagTexture) {
      idx[kIndexLine] = kRowLineSpecial;
      idx[kIndexLine2] = kRowLineSpecialContinued;
      ctx->baseHeader &= ~engine::kModeAntiAliased;
    } else {
      EmitSmoothLineRegister(ctx);
      ctx->baseHeader |= engine::kModeAntiAliased;
      RasterMode(ctx) |= kRasterSmoothLine;
      ctx->stateFlags |= kFlagWideLines;
      // The one-eye bit selects the wide family, which reads the wide-line fields.
      if (oneEye) {
        SetLineWidthFields(ctx, width);
        SetEyeFields(ctx, width);
      }
      // A smooth line never carries kRowWide, even for a width above 1, although kFlagWideLines is
      // set for it at any width.
      idx[kIndexLine] = line;
      idx[kIndexLine2] = line | cont;
    }
  } else {
    if (width > 1) {
      ctx->stateFlags |= kFlagWideLines;
      line |= kRowWide;
    } else {
      ctx->stateFlags &= ~kFlagWideLines;
    }
    ctx->baseHeader &= ~engine::kModeAntiAliased;
    RasterMode(ctx) &= ~kRasterSmoothLine;
    SetLineWidthFields(ctx, width);
    SetEyeFields(ctx, width);
    idx[kIndexLine] = line;
    idx[kIndexLine2] = line | cont;
  }

  if (ctx->enable.pointSmooth) {
    // The point sub-table ends at 0x85, so it holds this special row but no continued one.
    idx[kIndexPoint] = kRowLineSpecial;
  } else {
    idx[kIndexPoint] = base | (oneEye ? kRowOneEye : 0) | (ctx->point.sizeRounded > 1 ? kRowWide : 0);
  }
  SetPointFields(ctx);
}

}  // namespace kmx::icd
