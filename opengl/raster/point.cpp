// Points of GL_POINTS and of unclipped polygons in polygon mode GL_POINT: a
// pixel of an open PutPix run, a closed depth sequence, a zero-length Vec
// segment when textured; wide points as a RecFill rectangle or, textured, a
// four-corner Tri strip.
#include "raster/point.h"

namespace kmx::icd::raster {

namespace {

// Runs before any word is written, because both draw routines afterwards read drawColor and
// drawTexCoord from the record.
template <class F>
void PointHooks(RenderContext* ctx, VertexRecord* v) {
  if constexpr (F::kColor) {
    ColorHook(ctx, v);
    // Fog works on the colour in the record, so it follows the colour hook and must run once per
    // point.
    if (FogOn(ctx)) FogHook(ctx, v);
  }
  if constexpr (F::kTexture) TexCoordHook(ctx, v);
}

// The unnamed vertices only fit the signature the routine tables share.
template <class F>
void DrawPoint(RenderContext* ctx, VertexRecord* v, VertexRecord*, VertexRecord*, VertexRecord*) {
  // Converting a NaN or infinity to int32_t in Unbiased would be undefined.
  if (NonFiniteXY(v)) return DropPrimitive(ctx);
  PointHooks<F>(ctx, v);
  // Window (4106.5, 4110.5) gives column 4107 and row 4110, which unbias to 11 and 14.
  const PixelF p = PointPixel(v->window[0], v->window[1], false);
  const int32_t x = Unbiased(p.x), y = Unbiased(p.y);
  // A reference, so writing goes on from wherever a flush inside OpenRun or StartSequence leaves
  // the pointer.
  uint32_t*& w = ctx->commandWritePointer;
  if constexpr (F::kTexture) {
    using V = typename F::Vec;
    float stq[3];
    PointTexWords(ctx, v->drawTexCoord, stq);
    OpenRun(ctx, PointVecHeader<F>(ctx), kTriCloser, F::kTexturedBytes, 4 + F::kTexturedBytes);
    // Grown after the room check, since a flush there hands the buffer half over and the box must
    // go with the half that holds the point.
    GrowBoxThin(ctx, x, y);
    const float* rgba = F::kColor ? v->drawColor : nullptr;
    w = PutWords<V>(w, p.x, p.y, v->window[2], stq, rgba);
    // The same vertex again ends the segment where it began; kTexturedBytes counts both.
    w = PutWords<V>(w, p.x, p.y, v->window[2], stq, rgba);
  } else if constexpr (F::kDepth) {
    // Five words plus colour: depth load (two), header, position and closer, so 20 bytes without
    // colour and 36 with four colour words.
    StartSequence(ctx, F::kDepthBytes);
    GrowBoxThin(ctx, x, y);
    *w++ = kLoadDepthRegister;
    *w++ = DepthWord(v->window[2]);
    *w++ = PutPixHeader<F>(ctx);
    *w++ = PositionWord(x, y);
    w = PutColorWords<F>(w, v->drawColor);
    *w++ = kPutPixCloser;
  } else {
    OpenRun(ctx, PutPixHeader<F>(ctx), kPutPixCloser, F::kRunBytes, 4 + F::kRunBytes);
    GrowBoxThin(ctx, x, y);
    *w++ = PositionWord(x, y);
    w = PutColorWords<F>(w, v->drawColor);
  }
}

template <class F>
void DrawWidePoint(RenderContext* ctx, VertexRecord* v, VertexRecord*, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(v)) return DropPrimitive(ctx);
  PointHooks<F>(ctx, v);
  // With width 4, x 4106.3 becomes 4107, or 11 unbiased, and WideLeft moves it to 9, so columns 9
  // to 12 are filled.
  const PixelF p = PointPixel(v->window[0], v->window[1], EvenWidth(ctx));
  uint32_t*& w = ctx->commandWritePointer;
  StartSequence(ctx, F::kWideBytes);
  if constexpr (F::kTexture) {
    float stq[3];
    PointTexWords(ctx, v->drawTexCoord, stq);
    // The Tri takes biased floats; only the box needs unbiased integers.
    const float x0 = p.x - float(ctx->pointSizeClamped >> 1), y0 = p.y - float(ctx->eyePointSize >> 1);
    GrowBoxRect(ctx, Unbiased(x0), Unbiased(y0), ctx->pointSizeClamped, ctx->eyePointSize);
    // The strip's vertices carry no colour, so it goes through the register first.
    if constexpr (F::kColor) w = PutColorLoad(ctx, w, v->drawColor);
    w = PutWideTri(ctx, w, x0, y0, v->window[2], stq);
  } else {
    const int32_t x0 = WideLeft(ctx, Unbiased(p.x)), y0 = WideTop(ctx, Unbiased(p.y));
    GrowBoxRect(ctx, x0, y0, ctx->pointSizeClamped, ctx->eyePointSize);
    if constexpr (F::kColor) w = PutColorLoad(ctx, w, v->drawColor);
    if constexpr (F::kDepth) {
      *w++ = kLoadDepthRegister;
      *w++ = DepthWord(v->window[2]);
    }
    w = PutRecFill(ctx, w, x0, y0);
  }
}

}  // namespace

// Rows must keep the order of PointRow, as PointRowOf picks them by number.
const NamedRoutine kDrawPoint[kPointRows] = {
    {"DrawPointFlat", &DrawPoint<PointFlat>},
    {"DrawPointShaded", &DrawPoint<PointShaded>},
    {"DrawPointShadedAlt", &DrawPoint<PointShadedAlt>},
    {"DrawPointDepth", &DrawPoint<PointDepth>},
    {"DrawPointDepthShaded", &DrawPoint<PointDepthShaded>},
    {"DrawPointDepthShadedAlt", &DrawPoint<PointDepthShadedAlt>},
    {"DrawPointTextured", &DrawPoint<PointTextured>},
    {"DrawPointTexturedShaded", &DrawPoint<PointTexturedShaded>},
    {"DrawPointTexturedShadedAlt", &DrawPoint<PointTexturedShadedAlt>},
};

// Ordered as WidePointRow; index bytes 1 and 3 share the shaded row.
const NamedRoutine kDrawWidePoint[kWideRows] = {
    {"DrawWidePointFlat", &DrawWidePoint<PointFlat>},
    {"DrawWidePointShaded", &DrawWidePoint<PointShaded>},
    {"DrawWidePointDepth", &DrawWidePoint<PointDepth>},
    {"DrawWidePointDepthShaded", &DrawWidePoint<PointDepthShaded>},
    {"DrawWidePointTextured", &DrawWidePoint<PointTextured>},
    {"DrawWidePointTexturedShaded", &DrawWidePoint<PointTexturedShaded>},
};

}  // namespace kmx::icd::raster
