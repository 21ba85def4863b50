// Points of a clipped polygon in polygon mode GL_POINT: one point per flagged
// entry of the clipper's list, with the packets of the point routines, one
// room check for the whole list, and colours and texture coordinates mixed
// from the four arguments with the clipper's weights.
#include "raster/point.h"

#include <array>

#include "core/routine_table.h"

namespace kmx::icd::raster {

namespace {

struct Arguments {
  VertexRecord* p[4];
};

inline float Mix(const ClipVertex* c, float a0, float a1, float a2, float a3) {
  return c->weight0 * a0 + c->weight1 * a1 + c->weight2 * a2 + c->weight3 * a3;
}

// r, g, b, a of an entry.
inline void MixColor(const ClipVertex* c, const Arguments& a, float* rgba) {
  const float *c0 = a.p[0]->drawColor, *c1 = a.p[1]->drawColor, *c2 = a.p[2]->drawColor, *c3 = a.p[3]->drawColor;
  for (int i = 0; i < 4; ++i) rgba[i] = Mix(c, c0[i], c1[i], c2[i], c3[i]);
}

// s, t and q of an entry (the r coordinate is not used).
inline void MixTexCoord(const ClipVertex* c, const Arguments& a, float* stq) {
  const float *t0 = a.p[0]->drawTexCoord, *t1 = a.p[1]->drawTexCoord, *t2 = a.p[2]->drawTexCoord,
              *t3 = a.p[3]->drawTexCoord;
  stq[0] = Mix(c, t0[0], t1[0], t2[0], t3[0]);
  stq[1] = Mix(c, t0[1], t1[1], t2[1], t3[1]);
  stq[2] = Mix(c, t0[3], t1[3], t2[3], t3[3]);
}

template <class F>
void ColorHooks(RenderContext* ctx, const Arguments& a) {
  FirstColorHooks<F>(ctx, a.p[0], a.p[1], a.p[2], a.p[3]);
  if constexpr (!F::kTexture) {
    if (FogOn(ctx)) {
      // A triangle passes its third vertex twice; fogging it twice would fog
      // its already fogged colour.
      for (int i = 0; i < 4; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen |= a.p[j] == a.p[i];
        if (!seen) FogHook(ctx, a.p[i]);
      }
    }
  }
}

inline void TexCoordHooks(RenderContext* ctx, const Arguments& a) {
  for (VertexRecord* v : a.p) TexCoordHook(ctx, v);
}

// Textured lists scale by the smallest w and take the repeat offsets from the
// first entry, drawn or not.
inline void PrepareListTexture(RenderContext* ctx, ClipVertex* const* list, float wmin, const Arguments& a) {
  ctx->textureScale = kTextureScaleBase * wmin;
  float stq[3];
  MixTexCoord(list[0], a, stq);
  SetTextureOffsets(ctx, stq[0], stq[1]);
}

inline void EntryTexWords(const RenderContext* ctx, const ClipVertex* c, const Arguments& a, float* stq) {
  float raw[3];
  MixTexCoord(c, a, raw);
  ScaleTexCoord(ctx, raw[0], raw[1], raw[2], TextureFactor(ctx->textureScale, c->w), stq);
}

template <class F>
void DrawPointList(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  ClipVertex* const* list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (n <= 0 || !list) return;
  float wmin;
  if (!ScanPointList(ctx, list, n, &wmin)) return;
  const Arguments a{{p0, p1, p2, p3}};
  const uint32_t count = uint32_t(n);
  if constexpr (F::kTexture) {
    // The colour formats reserve one word more per entry when they open.
    const uint32_t open = F::kColor ? (F::kTexturedBytes + 4) * count : F::kTexturedBytes * count + 4;
    OpenRun(ctx, PointVecHeader<F>(ctx), kTriCloser, F::kTexturedBytes * count, open);
  } else if constexpr (F::kDepth) {
    StartSequence(ctx, F::kDepthBytes * count);
  } else {
    OpenRun(ctx, PutPixHeader<F>(ctx), kPutPixCloser, F::kRunBytes * count, F::kRunBytes * count + 4);
  }
  if constexpr (F::kColor) ColorHooks<F>(ctx, a);
  if constexpr (F::kTexture) {
    TexCoordHooks(ctx, a);
    PrepareListTexture(ctx, list, wmin, a);
  }
  uint32_t*& w = ctx->commandWritePointer;
  for (int32_t i = 0; i < n; ++i) {
    const ClipVertex* c = list[i];
    if (!c->edgeFlag) continue;
    float rgba[4] = {};
    if constexpr (F::kColor) MixColor(c, a, rgba);
    const PixelF p = ListPixel(c->x, c->y, false);
    if constexpr (F::kTexture) {
      float stq[3];
      EntryTexWords(ctx, c, a, stq);
      w = PutWords<typename F::Vec>(w, p.x, p.y, c->z, stq, rgba);
      w = PutWords<typename F::Vec>(w, p.x, p.y, c->z, stq, rgba);
    } else if constexpr (F::kDepth) {
      *w++ = kLoadDepthRegister;
      *w++ = DepthWord(c->z);
      *w++ = PutPixHeader<F>(ctx);
      *w++ = PositionWord(Unbiased(p.x), Unbiased(p.y));
      w = PutColorWords<F>(w, rgba);
      *w++ = kPutPixCloser;
    } else {
      *w++ = PositionWord(Unbiased(p.x), Unbiased(p.y));
      w = PutColorWords<F>(w, rgba);
    }
  }
}

// Bounds of the drawn rectangles; with nothing drawn they leave the box as it
// is (as long as it starts within the window range).
struct Bounds {
  float minX = 2048.0f, minY = 2048.0f, maxX = -2048.0f, maxY = -2048.0f;
  void Add(float x0, float y0, float x1, float y1) {
    if (x0 < minX) minX = x0;
    if (y0 < minY) minY = y0;
    if (x1 > maxX) maxX = x1;
    if (y1 > maxY) maxY = y1;
  }
};

template <class F>
void DrawWidePointList(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  ClipVertex* const* list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (n <= 0 || !list) return;
  float wmin;
  if (!ScanPointList(ctx, list, n, &wmin)) return;
  const Arguments a{{p0, p1, p2, p3}};
  StartSequence(ctx, F::kWideBytes * uint32_t(n));
  if constexpr (F::kTexture) TexCoordHooks(ctx, a);
  if constexpr (F::kColor) ColorHooks<F>(ctx, a);
  if constexpr (F::kTexture) PrepareListTexture(ctx, list, wmin, a);
  const bool even = EvenWidth(ctx);
  const int32_t width = ctx->pointSizeClamped, height = ctx->eyePointSize;
  uint32_t*& w = ctx->commandWritePointer;
  [[maybe_unused]] Bounds b;
  [[maybe_unused]] int32_t minX = 2048, minY = 2048, maxX = -2048, maxY = -2048;
  for (int32_t i = 0; i < n; ++i) {
    const ClipVertex* c = list[i];
    if (!c->edgeFlag) continue;
    float rgba[4];
    if constexpr (F::kColor) MixColor(c, a, rgba);
    const PixelF p = ListPixel(c->x, c->y, even);
    if constexpr (F::kTexture) {
      float stq[3];
      EntryTexWords(ctx, c, a, stq);
      const float x0 = p.x - float(width >> 1), y0 = p.y - float(height >> 1);
      b.Add(x0 - float(kBias), y0 - float(kBias), x0 + float(width + 1) - float(kBias),
            y0 + float(height + 1) - float(kBias));
      if constexpr (F::kColor) w = PutColorLoad(ctx, w, rgba);
      w = PutWideTri(ctx, w, x0, y0, c->z, stq);
    } else {
      const int32_t x0 = WideLeft(ctx, Unbiased(p.x)), y0 = WideTop(ctx, Unbiased(p.y));
      if (x0 < minX) minX = x0;
      if (y0 < minY) minY = y0;
      if (x0 + width > maxX) maxX = x0 + width;
      if (y0 + height > maxY) maxY = y0 + height;
      if constexpr (F::kColor) w = PutColorLoad(ctx, w, rgba);
      if constexpr (F::kDepth) {
        *w++ = kLoadDepthRegister;
        *w++ = DepthWord(c->z);
      }
      w = PutRecFill(ctx, w, x0, y0);
    }
  }
  if constexpr (F::kTexture)
    GrowBoxRect(ctx, int32_t(b.minX), int32_t(b.minY), int32_t(b.maxX - b.minX + 1.0f),
                int32_t(b.maxY - b.minY + 1.0f));
  else
    GrowBoxRect(ctx, minX, minY, maxX + 1 - minX, maxY + 1 - minY);
}

}  // namespace

const NamedRoutine kDrawPointList[kPointRows] = {
    {"DrawPointListFlat", &DrawPointList<PointFlat>},
    {"DrawPointListShaded", &DrawPointList<PointShaded>},
    {"DrawPointListShadedAlt", &DrawPointList<PointShadedAlt>},
    {"DrawPointListDepth", &DrawPointList<PointDepth>},
    {"DrawPointListDepthShaded", &DrawPointList<PointDepthShaded>},
    {"DrawPointListDepthShadedAlt", &DrawPointList<PointDepthShadedAlt>},
    {"DrawPointListTextured", &DrawPointList<PointTextured>},
    {"DrawPointListTexturedShaded", &DrawPointList<PointTexturedShaded>},
    {"DrawPointListTexturedShadedAlt", &DrawPointList<PointTexturedShadedAlt>},
};

const NamedRoutine kDrawWidePointList[kWideRows] = {
    {"DrawWidePointListFlat", &DrawWidePointList<PointFlat>},
    {"DrawWidePointListShaded", &DrawWidePointList<PointShaded>},
    {"DrawWidePointListDepth", &DrawWidePointList<PointDepth>},
    {"DrawWidePointListDepthShaded", &DrawWidePointList<PointDepthShaded>},
    {"DrawWidePointListTextured", &DrawWidePointList<PointTextured>},
    {"DrawWidePointListTexturedShaded", &DrawWidePointList<PointTexturedShaded>},
};

// Rows 0-127 of the point and point-list sub-tables: bit 4 selects nothing,
// bits 5 and 6 the wide routines (one eye always draws wide).
std::span<const RoutineSlot> PointClassRoutineSlots() {
  static const auto slots = [] {
    std::array<RoutineSlot, 2 * 128> s{};
    size_t k = 0;
    for (int index = 0; index < 128; ++index) {
      const int low = index & 15;
      const bool wide = index >= 32;
      s[k++] = {kPointRoutines + index, wide ? kDrawWidePoint[WidePointRowOf(low)] : kDrawPoint[PointRowOf(low)]};
      s[k++] = {kPointListRoutines + index,
                wide ? kDrawWidePointList[WidePointRowOf(low)] : kDrawPointList[PointRowOf(low)]};
    }
    return s;
  }();
  return slots;
}

}  // namespace kmx::icd::raster
