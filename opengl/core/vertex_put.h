// The current-attribute and vertex stores behind the immediate-mode entries,
// for a context the caller already has: the GL entries look the context up
// and call these; display-list replay, which runs on one context throughout,
// calls them directly and so skips a look-up per record.
#pragma once

#include <atomic>
#include <GL/gl.h>

#include <bit>

#include "core/render_context.h"

namespace kmx::icd::vertex {

// Component conversions of colours and normals: the byte and short factors
// are single-precision constants, multiplied in double and rounded once.
inline constexpr double kByteFactor = double(std::bit_cast<float>(0x3B808081u));   // 1/255
inline constexpr double kShortFactor = double(std::bit_cast<float>(0x37800080u));  // 1/65535
inline constexpr double kIntFactor = 1.0 / 4294967295.0;

inline float Unit(GLbyte k) { return float((2 * int32_t(k) + 1) * kByteFactor); }
inline float Unit(GLubyte k) { return float(int32_t(k) * kByteFactor); }
inline float Unit(GLshort k) { return float((2 * int32_t(k) + 1) * kShortFactor); }
inline float Unit(GLushort k) { return float(int32_t(k) * kShortFactor); }
inline float Unit(GLint k) { return float((2.0 * double(k) + 1.0) * kIntFactor); }
inline float Unit(GLuint k) { return float(double(k) * kIntFactor); }
inline float Unit(GLfloat k) { return k; }
inline float Unit(GLdouble k) { return float(k); }

// Families of entries: how a component becomes a float, what the missing
// components default to, and where the four values go.
struct ColorFamily {
  static constexpr float kDefaults[4] = {0, 0, 0, 1};
  template <typename T>
  static float Convert(T k) { return Unit(k); }
  static void Store(RenderContext* ctx, int components, const float* c);
};
struct NormalFamily {
  static constexpr float kDefaults[4] = {0, 0, 0, 0};
  template <typename T>
  static float Convert(T k) { return Unit(k); }
  static void Store(RenderContext* ctx, int components, const float* c);
};
// Texture coordinates, vertices and raster positions take their values as
// they are, rounded to float.
struct CoordDefaults {
  static constexpr float kDefaults[4] = {0, 0, 0, 1};
  template <typename T>
  static float Convert(T k) { return float(k); }
};
struct TexCoordFamily : CoordDefaults {
  static void Store(RenderContext* ctx, int components, const float* c);
};
struct VertexFamily : CoordDefaults {
  static void Store(RenderContext* ctx, int components, const float* c);
};
struct RasterPosFamily : CoordDefaults {
  static void Store(RenderContext* ctx, int components, const float* c);
};

// Every entry but the edge flag and colour index: N components of type T,
// from the arguments, the application's array or a display-list record, for
// the context given (nothing without one).
template <class Family, int N, typename T>
inline void Put(RenderContext* ctx, const T* v) {
  if (!ctx) return;
  float c[4] = {Family::kDefaults[0], Family::kDefaults[1], Family::kDefaults[2], Family::kDefaults[3]};
  for (int i = 0; i < N; ++i) c[i] = Family::template Convert<T>(v[i]);
  Family::Store(ctx, N, c);
}
template <class Family, int N, typename T>
inline void Put(RenderContext* ctx, const T (&v)[N]) {
  Put<Family, N, T>(ctx, &v[0]);
}

inline void ColorFamily::Store(RenderContext* ctx, int, const float* c) {
  ColorRecord*& cursor = ctx->current.colorCursor;
  // The first colour after a vertex takes a fresh record; later ones before
  // the next vertex overwrite it, since no vertex refers to it yet.
  if (!(ctx->changedBits & kChangedColor)) {
    cursor = cursor->next;
    ctx->changedBits |= kChangedColor;
  }
  cursor->r = c[0];
  cursor->g = c[1];
  cursor->b = c[2];
  cursor->a = c[3];
  if (ctx->enable.colorMaterial) ctx->colorMaterialProc(ctx, &cursor->r);
}

inline void NormalFamily::Store(RenderContext* ctx, int, const float* c) {
  LightInputRecord*& input = ctx->current.lightingCursor;
  if (!(ctx->changedBits & kChangedNormal)) {
    NormalRecord* fresh = input->normal->next;
    if (ctx->changedBits & kChangedMaterial) {
      // A material setter already took a fresh input record since the vertex.
      input->normal = fresh;
    } else {
      LightInputRecord* prev = input;
      input = input->next;
      input->normal = fresh;
      input->frontColor = prev->frontColor;
      input->backColor = prev->backColor;
      input->frontSpecular = prev->frontSpecular;
      input->backSpecular = prev->backSpecular;
      input->flags = 0;
    }
    ctx->changedBits |= kChangedNormal;
  }
  NormalRecord* n = input->normal;
  n->nx = c[0];
  n->ny = c[1];
  n->nz = c[2];
  n->flags = 0;
}

inline void TexCoordFamily::Store(RenderContext* ctx, int, const float* c) {
  TexCoordRecord*& cursor = ctx->current.texCoordCursor;
  if (!(ctx->changedBits & kChangedTexCoord)) {
    cursor = cursor->next;
    ctx->changedBits |= kChangedTexCoord;
  }
  cursor->s = c[0];
  cursor->t = c[1];
  cursor->r = c[2];
  cursor->q = c[3];
}

// components: 2, 3 or 4, choosing the vertex procedure.
inline void VertexFamily::Store(RenderContext* ctx, int components, const float* c) {
  VertexRecord* v = ctx->vertexRing[0];
  v->changedBits = ctx->changedBits;
  for (int i = 0; i < 4; ++i) v->object[i] = c[i];
  // Three loads, not two wide ones the compiler would pair them into: the
  // attribute calls just stored these cursors one by one, and a wider load
  // over such a store waits for it to reach the cache.
  v->lightInputRecord = ctx->current.lightingCursor;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  v->texCoordRecord = ctx->current.texCoordCursor;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  v->colorRecord = ctx->current.colorCursor;
  v->edgeFlag = ctx->current.currentEdgeFlag;
  ctx->vertexProcs[components - 2](ctx);
  ctx->changedBits = 0;
}

inline void RasterPosFamily::Store(RenderContext* ctx, int components, const float* c) {
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  for (int i = 0; i < 4; ++i) ctx->rasterPosVertex.object[i] = c[i];
  ctx->rasterPosProcs[components - 2](ctx);
}

}  // namespace kmx::icd::vertex
