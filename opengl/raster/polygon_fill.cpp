// Polygon-fill family: the clipper's polygon L0 .. L(n-1) of a triangle or
// quad that crossed a clip boundary, written as one Tri packet L1, L0, L2, L0,
// L3 ... so that the engine's strip draws the fan around L0 with zero-area
// triangles between. Colours and texture coordinates of the list vertices are
// mixed from the four arguments with the clipper's weights, so the hooks run
// only for the primitive's own vertices.
#include "raster/raster_routines.h"

#include "raster/packet.h"

namespace kmx::icd::raster {

namespace {

struct Arguments {
  VertexRecord* p[4];
};

inline float Mix(const ClipVertex* c, float a0, float a1, float a2, float a3) {
  return c->weight0 * a0 + c->weight1 * a1 + c->weight2 * a2 + c->weight3 * a3;
}

template <class F>
void MixColor(const ClipVertex* c, const Arguments& a, float* rgba) {
  const float *c0 = a.p[0]->drawColor, *c1 = a.p[1]->drawColor, *c2 = a.p[2]->drawColor, *c3 = a.p[3]->drawColor;
  for (int i = 0; i < (F::kAlpha ? 4 : 3); ++i) rgba[i] = Mix(c, c0[i], c1[i], c2[i], c3[i]);
}

// s, t and q (the r coordinate is not used).
void MixTexCoord(const ClipVertex* c, const Arguments& a, float* stq) {
  const float *t0 = a.p[0]->drawTexCoord, *t1 = a.p[1]->drawTexCoord, *t2 = a.p[2]->drawTexCoord,
              *t3 = a.p[3]->drawTexCoord;
  stq[0] = Mix(c, t0[0], t1[0], t2[0], t3[0]);
  stq[1] = Mix(c, t0[1], t1[1], t2[1], t3[1]);
  stq[2] = Mix(c, t0[3], t1[3], t2[3], t3[3]);
}

// The words of one list vertex, kept while the routine may write it again.
template <class F>
struct ListVertex {
  const ClipVertex* c;
  float stq[3];
  float rgba[4];

  void Compute(const RenderContext* ctx, const ClipVertex* v, const Arguments& a) {
    c = v;
    if constexpr (F::kColor) MixColor<F>(v, a, rgba);
    if constexpr (F::kTexture) {
      float raw[3];
      MixTexCoord(v, a, raw);
      ScaleTexCoord(ctx, raw[0], raw[1], raw[2], TextureFactor(ctx->textureScale, v->w), stq);
    }
  }
  uint32_t* Put(uint32_t* w) const { return PutWords<F>(w, c->x, c->y, c->z, stq, rgba); }
};

template <class F>
void ArgumentColorHooks(RenderContext* ctx, const Arguments& a) {
  if constexpr (F::kColor) {
    FirstColorHooks<F>(ctx, a.p[0], a.p[3], a.p[2], a.p[1]);
    if constexpr (!F::kTexture) {
      if (FogOn(ctx)) {
        // A triangle passes its third vertex twice; fogging it twice would
        // fog its already fogged colour.
        for (int i = 0; i < 4; ++i) {
          bool seen = false;
          for (int j = 0; j < i; ++j) seen |= a.p[j] == a.p[i];
          if (!seen) FogHook(ctx, a.p[i]);
        }
      }
    }
  }
}

template <class F>
void DrawPolygonFill(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (n < 3 || !list) return;
  float wmin;
  if (!ScanClipList(ctx, list, n, &wmin)) return;
  const Arguments a{{p0, p1, p2, p3}};
  if constexpr (F::kTexture) ctx->textureScale = kTextureScaleBase * wmin;
  OpenTriPacket(ctx, F::kHeaderBits);
  ArgumentColorHooks<F>(ctx, a);
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, p0);
    TexCoordHook(ctx, p1);
    TexCoordHook(ctx, p2);
    TexCoordHook(ctx, p3);
  }
  uint32_t* w = ReserveCommandRoom(ctx, kPolygonRoomPerVertex<F> * uint32_t(n));

  ListVertex<F> l0, prev, next;
  if constexpr (F::kTexture) {
    float raw[3];
    MixTexCoord(list[0], a, raw);
    SetTextureOffsets(ctx, raw[0], raw[1]);
  }
  l0.Compute(ctx, list[0], a);
  prev.Compute(ctx, list[1], a);
  *w++ = ctx->openPacketHeader;
  w = prev.Put(w);
  for (int32_t k = 2; k < n; ++k) {
    if constexpr (F::kTexture) {
      if (Thin(l0.c->y, list[k]->y, prev.c->y)) {
        *w++ = kTriCloser;
        ctx->commandWritePointer = w;
        const uint32_t room = kPolygonReopenStep<F> * uint32_t(n - 1 - k) + kPolygonReopenBase<F>;
        w = ReserveCommandRoom(ctx, room);
        *w++ = kBlendReload;
        *w++ = BlendRegister(ctx);
        *w++ = ctx->openPacketHeader;
        w = prev.Put(w);
      }
    }
    next.Compute(ctx, list[k], a);
    w = l0.Put(w);
    w = next.Put(w);
    prev = next;
  }
  ctx->commandWritePointer = w;
}

}  // namespace

constinit const NamedRoutine kDrawPolygonFill[kFormatRows] = {
    {"DrawPolygonFillFlat", &DrawPolygonFill<Flat>},
    {"DrawPolygonFillShaded", &DrawPolygonFill<Shaded>},
    {"DrawPolygonFillShadedAlt", &DrawPolygonFill<ShadedAlt>},
    {"DrawPolygonFillDepth", &DrawPolygonFill<Depth>},
    {"DrawPolygonFillDepthAlt", &DrawPolygonFill<DepthAlt>},
    {"DrawPolygonFillTextured", &DrawPolygonFill<Textured>},
    {"DrawPolygonFillTexturedShaded", &DrawPolygonFill<TexturedShaded>},
    {"DrawPolygonFillTexturedShadedAlt", &DrawPolygonFill<TexturedShadedAlt>},
};

}  // namespace kmx::icd::raster
