// Rules every triangle-class rasterizer follows when it writes engine
// commands: opening and closing Tri packets, the room rule, the drop of a
// primitive with a non-finite window coordinate, the per-vertex hooks and the
// texture-coordinate preparation.
#pragma once

#include <GL/gl.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/render_context.h"
#include "raster/formats.h"

namespace kmx::icd::raster {

constexpr uint32_t kTriCloser = engine::kVertexEnd;
constexpr uint32_t kBlendReload = engine::LoadRegister(engine::Reg::RasterFunction);
constexpr uint32_t kWOne = 0x3F800000;          // 1.0f
constexpr int32_t kRescaleFactor = 0x43000000;  // 128.0f
constexpr float kTextureScaleBase = 100.0f;

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Eight exponent bits all set: infinite or undefined.
inline bool NonFinite(float f) { return (Bits(f) & 0x7F800000) == 0x7F800000; }
inline bool NonFiniteXY(const VertexRecord* v) { return NonFinite(v->window[0]) || NonFinite(v->window[1]); }
inline bool NonFiniteXY(const ClipVertex* v) { return NonFinite(v->x) || NonFinite(v->y); }

inline float WindowW(const VertexRecord* v) { return v->clip[3]; }
inline uint32_t BlendRegister(const RenderContext* ctx) { return ctx->prologueImage[kProBlendLogic]; }

// Closes the open packet and drops the rest of the primitive: glVertex does
// nothing until the next glBegin.
void DropPrimitive(RenderContext* ctx);

// Scans a clipper's output list before it is drawn: drops the primitive on a
// non-finite entry (false), otherwise gives the smallest w (textured formats
// scale by it).
inline bool ScanClipList(RenderContext* ctx, ClipVertex* const* list, int32_t n, float* wmin) {
  *wmin = list[0]->w;
  for (int32_t i = 0; i < n; ++i) {
    if (NonFiniteXY(list[i])) {
      DropPrimitive(ctx);
      return false;
    }
    if (list[i]->w < *wmin) *wmin = list[i]->w;
  }
  return true;
}

// A first-index routine never appends: it closes what is open and opens its
// own packet.
inline void OpenTriPacket(RenderContext* ctx, uint32_t headerBits) {
  if (ctx->openPacketHeader) *ctx->commandWritePointer++ = ctx->openPacketEnd;
  ctx->openPacketHeader = ctx->baseHeader | headerBits;
  ctx->openPacketEnd = kTriCloser;
}

inline bool RoomShort(const RenderContext* ctx, uint32_t bytes) {
  return reinterpret_cast<const uint8_t*>(ctx->commandWritePointer) + bytes >
         reinterpret_cast<const uint8_t*>(ctx->commandLimit);
}

// A continuation short of room ends the packet, hands the half over and starts
// the same packet again at the new half. Returns where to write.
inline uint32_t* ReopenAfterFlush(RenderContext* ctx) {
  *ctx->commandWritePointer++ = kTriCloser;
  ctx->flushProc(ctx);
  uint32_t* w = ctx->commandWritePointer;
  *w++ = ctx->openPacketHeader;
  return w;
}

// Ends the packet and starts it again behind a blend-register reload.
inline uint32_t* ReopenBehindReload(RenderContext* ctx, uint32_t* w) {
  *w++ = kTriCloser;
  *w++ = kBlendReload;
  *w++ = BlendRegister(ctx);
  *w++ = ctx->openPacketHeader;
  return w;
}

inline bool Smooth(const RenderContext* ctx) { return ctx->lighting.shadeModel == GL_SMOOTH; }
inline bool FogOn(const RenderContext* ctx) { return ctx->enable.fog != 0; }
inline void ColorHook(RenderContext* ctx, VertexRecord* v) { ctx->vertexColorProc(ctx, v); }
inline void FogHook(RenderContext* ctx, VertexRecord* v) { ctx->fogProcs[0](ctx, v); }
inline void TexCoordHook(RenderContext* ctx, VertexRecord* v) { ctx->texCoordProc(ctx, v); }

// The colours of a clipped primitive's vertices `p`: the first coloured, the
// others coloured too when smooth, given the first one's when flat.
inline void ColorClipSources(RenderContext* ctx, VertexRecord* const* p) {
  ColorHook(ctx, p[0]);
  for (int k = 1; k < 4; ++k) {
    if (Smooth(ctx))
      ColorHook(ctx, p[k]);
    else
      p[k]->drawColor = p[0]->drawColor;
  }
}

// A value at the clip vertex `c`, mixed from the primitive's vertices `p` by
// the clipper's weights; `field` reads it from one vertex.
template <class F>
float MixByClipWeights(const ClipVertex* c, VertexRecord* const* p, F field) {
  const float wt[4] = {c->weight0, c->weight1, c->weight2, c->weight3};
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) sum += wt[k] * field(p[k]);
  return sum;
}

inline void MixClipColor(const ClipVertex* c, VertexRecord* const* p, float* rgba) {
  for (int i = 0; i < 4; ++i) rgba[i] = MixByClipWeights(c, p, [i](const VertexRecord* v) { return v->drawColor[i]; });
}

// A clip vertex as a vertex record of its own: position and w from the
// clipper, colour and fog factor mixed from the primitive's vertices; the
// texture coordinates are the caller's.
struct ClipRecord {
  VertexRecord record;
  float color[4];
};

inline void BuildClipRecord(const RenderContext* ctx, const ClipVertex* c, VertexRecord* const* p, ClipRecord* out) {
  VertexRecord& r = out->record;
  r.window[0] = c->x, r.window[1] = c->y, r.window[2] = c->z;
  r.clip[3] = c->w;
  MixClipColor(c, p, out->color);
  r.drawColor = out->color;
  r.fogFactor = FogOn(ctx) ? MixByClipWeights(c, p, [](const VertexRecord* v) { return v->fogFactor; }) : 1.0f;
}

// Thin: both other vertices lie within 1.0 in y of the reference.
inline bool Thin(float yRef, float ya, float yb) { return std::fabs(yRef - ya) <= 1.0f && std::fabs(yRef - yb) <= 1.0f; }
inline bool Thin(const VertexRecord* ref, const VertexRecord* a, const VertexRecord* b) {
  return Thin(ref->window[1], a->window[1], b->window[1]);
}

// A factor (or scaled q) above 128.0; compared as signed words, so a
// negative value never is.
inline bool AboveRescaleLimit(float f) { return std::bit_cast<int32_t>(f) > kRescaleFactor; }

inline float TextureFactor(float scale, float w) { return Bits(w) == kWOne ? scale : scale / w; }

// The repeat offsets from the reference vertex's s and t.
inline void SetTextureOffsets(RenderContext* ctx, float s, float t) {
  const TextureObject* tex = ctx->activeTexture;
  ctx->textureOffsetS = tex && tex->params.wrapS == GL_REPEAT ? std::floor(s) : 0.0f;
  ctx->textureOffsetT = tex && tex->params.wrapT == GL_REPEAT ? std::floor(t) : 0.0f;
}

inline void ScaleTexCoord(const RenderContext* ctx, float s, float t, float q, float factor, float* out) {
  out[0] = (s - ctx->textureOffsetS) * factor;
  out[1] = (t - ctx->textureOffsetT) * factor;
  out[2] = q * factor;
}

// Scales a vertex's coordinates into its record; returns the factor.
inline float ScaleVertex(const RenderContext* ctx, VertexRecord* v) {
  const float factor = TextureFactor(ctx->textureScale, WindowW(v));
  const float* tc = v->drawTexCoord;
  ScaleTexCoord(ctx, tc[0], tc[1], tc[3], factor, v->scaledTexCoord);
  return factor;
}

// Offsets from the reference vertex, scale from the smallest w, then every
// vertex's values.
template <class... V>
inline void PrepareTexture(RenderContext* ctx, VertexRecord* ref, V*... vs) {
  SetTextureOffsets(ctx, ref->drawTexCoord[0], ref->drawTexCoord[1]);
  float wmin = WindowW(ref);
  ((wmin = WindowW(vs) < wmin ? WindowW(vs) : wmin), ...);
  ctx->textureScale = kTextureScaleBase * wmin;
  ScaleVertex(ctx, ref);
  (ScaleVertex(ctx, vs), ...);
}

// Vertex words of a format.
template <class F>
inline uint32_t* PutWords(uint32_t* w, float x, float y, float z, const float* stq, const float* rgba) {
  *w++ = Bits(x);
  *w++ = Bits(y);
  if constexpr (F::kDepth) *w++ = Bits(z);
  if constexpr (F::kTexture) {
    *w++ = Bits(stq[0]);
    *w++ = Bits(stq[1]);
    *w++ = Bits(stq[2]);
  }
  if constexpr (F::kColor) {
    *w++ = Bits(rgba[0]);
    *w++ = Bits(rgba[1]);
    *w++ = Bits(rgba[2]);
  }
  if constexpr (F::kAlpha) *w++ = Bits(rgba[3]);
  return w;
}

template <class F>
inline uint32_t* PutVertex(uint32_t* w, const VertexRecord* v) {
  const float* rgba = nullptr;
  if constexpr (F::kColor) rgba = v->drawColor;
  return PutWords<F>(w, v->window[0], v->window[1], v->window[2], v->scaledTexCoord, rgba);
}

// Colour hooks of a first-index routine: the provoking vertex first; under
// GL_SMOOTH the others in the given order, otherwise they share its colour.
template <class F, class... V>
inline void FirstColorHooks(RenderContext* ctx, VertexRecord* provoking, V*... others) {
  if constexpr (F::kColor) {
    ColorHook(ctx, provoking);
    if (Smooth(ctx))
      (ColorHook(ctx, others), ...);
    else
      ((others->drawColor = provoking->drawColor), ...);
  }
}

}  // namespace kmx::icd::raster
