// Texture parameters of the current objects, the texture environment and
// texture-coordinate generation, with the per-vertex coordinate procedures.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "core/gl_entries.h"
#include "core/matrix.h"
#include "core/render_context.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "state/state_entry.h"
#include "state/texture_objects.h"

namespace kmx::icd {

namespace {

using namespace dirty;

// Setters come here after storing their value, and error paths return earlier, so a rejected call
// marks nothing dirty.
void MarkTexture(RenderContext* ctx, uint32_t bits) { MarkDirty(ctx, kDirtyTexture, bits, kSummaryTexture); }

// How each argument type reads as an enum, a colour component and a plane or
// priority value.
struct FloatArgs {
  using T = GLfloat;
  // A non-finite argument becomes -1, which equals no accepted enum, so the caller's ordinary
  // check reports it.
  static int64_t Enum(T v) { return std::isfinite(v) ? int64_t(v) : -1; }
  static float Color(T v) { return v; }
  static float Value(T v) { return v; }
};
// Doubles are accepted for coordinate generation only, and plane values are narrowed to float on
// the way in.
struct DoubleArgs {
  using T = GLdouble;
  // Converting a double outside the 64-bit range is undefined, hence the bound ahead of the cast.
  // Fractions are cut off, so 9729.7 reads as 9729.
  static int64_t Enum(T v) { return std::isfinite(v) && std::fabs(v) < 9e18 ? int64_t(v) : -1; }
  static float Color(T v) { return float(v); }
  static float Value(T v) { return float(v); }
};
// Only colour components go through IntColor. Planes and priorities convert by value, so an
// integer 2 is a coefficient of 2.0.
struct IntArgs {
  using T = GLint;
  static int64_t Enum(T v) { return v; }
  static float Color(T v) { return IntColor(v); }
  static float Value(T v) { return float(v); }
};

// Admits the parameters that consist of one value. The border colour is left out because
// TexParameter would read four values behind the address of a single argument.
bool IsScalarParam(GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_PRIORITY_EXT:
      return true;
    default:
      return false;
  }
}

// Each filter, wrap or border value is written twice, to the context's copy for the target and to
// the bound object, so that the two agree. An unknown target is rejected before `pname` is looked
// at.
template <typename A>
void TexParameter(GLenum target, GLenum pname, const typename A::T* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // This has to come before currentTexture1D and currentTexture2D are read below, so that the
  // object changed is the one bound after the refresh.
  RefreshTextureBindings(ctx);
  TextureParams* copy;
  TextureObject* object;
  if (target == GL_TEXTURE_1D) {
    copy = &ctx->texture.texParams1D;
    object = ctx->currentTexture1D;
  } else if (target == GL_TEXTURE_2D) {
    copy = &ctx->texture.texParams2D;
    object = ctx->currentTexture2D;
  } else {
    return SetError(ctx, GL_INVALID_ENUM);
  }
  switch (pname) {
    case GL_TEXTURE_BORDER_COLOR:
      for (int i = 0; i < 4; ++i) copy->borderColor[i] = object->params.borderColor[i] = ClampUnitBits(A::Color(params[i]));
      return MarkTexture(ctx, kTextureBorderColor);
    case GL_TEXTURE_MAG_FILTER: {
      const int64_t v = A::Enum(params[0]);
      // Magnification has no mipmap variants, so only the two plain filters pass.
      if (v != GL_NEAREST && v != GL_LINEAR) return SetError(ctx, GL_INVALID_ENUM);
      copy->magFilter = object->params.magFilter = uint32_t(v);
      return MarkTexture(ctx, kTextureMagFilter);
    }
    case GL_TEXTURE_MIN_FILTER: {
      const int64_t v = A::Enum(params[0]);
      // The four mipmap filters have consecutive enum values, which is why a range test covers
      // them.
      if (v != GL_NEAREST && v != GL_LINEAR && (v < GL_NEAREST_MIPMAP_NEAREST || v > GL_LINEAR_MIPMAP_LINEAR))
        return SetError(ctx, GL_INVALID_ENUM);
      // Queued primitives were drawn with the old filter.
      ctx->flushProc(ctx);
      copy->minFilter = object->params.minFilter = uint32_t(v);
      return MarkTexture(ctx, kTextureMinFilter);
    }
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
      const int64_t v = A::Enum(params[0]);
      if (v != GL_CLAMP && v != GL_REPEAT) return SetError(ctx, GL_INVALID_ENUM);
      if (pname == GL_TEXTURE_WRAP_S)
        copy->wrapS = object->params.wrapS = uint32_t(v);
      else
        copy->wrapT = object->params.wrapT = uint32_t(v);
      // Both axes share one dirty bit, so a change to either wrap mode counts as a change to the
      // pair.
      return MarkTexture(ctx, kTextureWrap);
    }
    case GL_TEXTURE_PRIORITY_EXT: {
      // Priority takes the route of the name-based entry point, as an array of one. Neither the
      // context's copy nor a dirty bit is touched here.
      const GLuint name = object->name;
      const GLclampf priority = A::Value(params[0]);
      return ExecPrioritizeTextures(1, &name, &priority);
    }
    default:
      return SetError(ctx, GL_INVALID_ENUM);
  }
}

// The mode reads one value from `params` and the colour reads four, which is why the scalar entry
// points let only the mode through.
template <typename A>
void TexEnv(GLenum target, GLenum pname, const typename A::T* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (target != GL_TEXTURE_ENV) return SetError(ctx, GL_INVALID_ENUM);
  TextureState& t = ctx->texture;
  if (pname == GL_TEXTURE_ENV_MODE) {
    const int64_t v = A::Enum(params[0]);
    // PickTextureEnvProc depends on this check, as it treats every mode other than modulate and
    // blend as decal.
    if (v != GL_MODULATE && v != GL_DECAL && v != GL_BLEND) return SetError(ctx, GL_INVALID_ENUM);
    t.texEnvMode = uint32_t(v);
    return MarkTexture(ctx, kTextureEnvMode);
  }
  if (pname == GL_TEXTURE_ENV_COLOR) {
    for (int i = 0; i < 4; ++i) t.texEnvColor[i] = ClampUnitBits(A::Color(params[i]));
    return MarkTexture(ctx, kTextureEnvColor);
  }
  SetError(ctx, GL_INVALID_ENUM);
}

template <typename A>
void TexGen(GLenum coord, GLenum pname, const typename A::T* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // GL_S to GL_Q are consecutive, so the difference from GL_S is an index from 0 to 3 into texGen.
  if (coord < GL_S || coord > GL_Q) return SetError(ctx, GL_INVALID_ENUM);
  TexGenState& g = ctx->texture.texGen[coord - GL_S];
  switch (pname) {
    case GL_TEXTURE_GEN_MODE: {
      const int64_t v = A::Enum(params[0]);
      // Eye linear, object linear and sphere map are consecutive values. Sphere map is refused for
      // R and Q because it yields two coordinates only; TexGenProc relies on that in its last
      // branch.
      if (v < GL_EYE_LINEAR || v > GL_SPHERE_MAP || (v == GL_SPHERE_MAP && coord >= GL_R))
        return SetError(ctx, GL_INVALID_ENUM);
      g.mode = uint32_t(v);
      break;
    }
    case GL_OBJECT_PLANE:
      // Object planes are stored as given, because TexGenProc applies them to the untransformed
      // vertex.
      for (int i = 0; i < 4; ++i) g.objectPlane[i] = A::Value(params[i]);
      break;
    case GL_EYE_PLANE: {
      float plane[4];
      for (int i = 0; i < 4; ++i) plane[i] = A::Value(params[i]);
      // The plane is transformed by the modelview matrix in force now. Later matrix changes leave
      // the stored plane alone, so the order of glTexGen and matrix calls matters to the result.
      TransformByInverseModelview(ctx, plane, g.eyePlane);
      break;
    }
    default:
      return SetError(ctx, GL_INVALID_ENUM);
  }
  MarkTexture(ctx, kTextureGen);
}

// The vertex's eye-space normal, computed once per normal record.
const float* EyeNormal(RenderContext* ctx, NormalRecord* n) {
  // A valid flag returns the stored result without looking at the matrix or the normalize switch.
  // Whatever changes the inputs of a record still in use must therefore clear the flag.
  if (n->flags & kNormalEyeValid) return n->eyeNormal;
  MatrixStackEntry* top = ctx->modelviewTop;
  // The inverse transpose is refreshed before it is read, as the stack entry may hold one from an
  // earlier matrix.
  RefreshInverseTranspose(top);
  const float* t = top->inverseTranspose;
  float* e = n->eyeNormal;
  for (int r = 0; r < 3; ++r) e[r] = t[r] * n->nx + t[4 + r] * n->ny + t[8 + r] * n->nz + t[12 + r];
  if (ctx->enable.normalize) {
    const float q = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    // A zero normal stays zero instead of being divided by its length.
    if (q > 0.0f) {
      const float len = std::sqrt(q);
      for (int r = 0; r < 3; ++r) e[r] /= len;
    }
  }
  n->flags |= kNormalEyeValid;
  return e;
}

}  // namespace

// Reflects the unit vector from the eye to the vertex about the eye-space normal and maps the
// reflection to S and T. `vertex->eye` must be filled beforehand, as TexGenProc does.
void SphereMapCoords(RenderContext* ctx, VertexRecord* vertex, float* out) {
  float u[3] = {vertex->eye[0], vertex->eye[1], vertex->eye[2]};
  const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  // A vector already of unit length needs no square root, and one at the eye itself has no
  // direction to normalize.
  if (uu != 1.0f && uu != 0.0f) {
    const float len = std::sqrt(uu);
    for (float& c : u) c /= len;
  }
  const float* n = EyeNormal(ctx, vertex->lightInputRecord->normal);
  // With the eye vector (0, 0, -1) and normal (0, 0, 1), nu2 is -2, the reflection is (0, 0, 1)
  // and m is 4, so both coordinates become 0.5, the middle of the map.
  const float nu2 = 2.0f * (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]);
  const float r[3] = {u[0] - nu2 * n[0], u[1] - nu2 * n[1], u[2] - nu2 * n[2]};
  const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
  // A reflection of (0, 0, -1) makes m zero. The middle of the map is used there, which keeps a
  // division by zero out of the coordinates.
  if (m != 0.0f) {
    out[0] = r[0] / m + 0.5f;
    out[1] = r[1] / m + 0.5f;
  } else {
    out[0] = out[1] = 0.5f;
  }
}

// Builds all four coordinates in `generatedTexCoord` and points `drawTexCoord` at them. The
// application's own coordinate record is read but not changed.
void TexGenProc(RenderContext* ctx, VertexRecord* vertex) {
  float* st = vertex->generatedTexCoord;
  vertex->drawTexCoord = st;
  const float* obj = vertex->object;
  // The eye position is computed at most once per vertex and shared through the flag. It must be
  // ready before the loop, since eye linear and sphere map both read it.
  if (!(vertex->flags & kVertexEyeValid)) {
    const float* m = ctx->modelviewTop->matrix;
    for (int r = 0; r < 4; ++r)
      vertex->eye[r] = m[r] * obj[0] + m[4 + r] * obj[1] + m[8 + r] * obj[2] + m[12 + r] * obj[3];
    vertex->flags |= kVertexEyeValid;
  }
  const float* eye = vertex->eye;
  const TexCoordRecord* cur = vertex->texCoordRecord;
  const float given[4] = {cur->s, cur->t, cur->r, cur->q};
  float sphere[2];
  bool sphereDone = false;
  // A separate array is needed because every row of the texture matrix reads all four inputs, so
  // none may be overwritten early.
  float out[4];
  for (int i = 0; i < 4; ++i) {
    const TexGenState& g = ctx->texture.texGen[i];
    if (!ctx->enable.texGen[i]) {
      out[i] = given[i];
    } else if (g.mode == GL_EYE_LINEAR) {
      out[i] = g.eyePlane[0] * eye[0] + g.eyePlane[1] * eye[1] + g.eyePlane[2] * eye[2] + g.eyePlane[3] * eye[3];
    } else if (g.mode == GL_OBJECT_LINEAR) {
      out[i] = g.objectPlane[0] * obj[0] + g.objectPlane[1] * obj[1] + g.objectPlane[2] * obj[2] +
               g.objectPlane[3] * obj[3];
    } else {  // sphere map, S and T only
      // S and T come from the same reflection, so the second of them reuses the first one's
      // result.
      if (!sphereDone) {
        SphereMapCoords(ctx, vertex, sphere);
        sphereDone = true;
      }
      out[i] = sphere[i & 1];
    }
  }
  // With the flag clear the matrix multiply is skipped and the coordinates are copied as they are.
  if (ctx->stateFlags & kFlagTextureMatrix) {
    const float* m = ctx->textureTop->matrix;
    for (int r = 0; r < 4; ++r)
      st[r] = m[r] * out[0] + m[4 + r] * out[1] + m[8 + r] * out[2] + m[12 + r] * out[3];
  } else {
    for (int r = 0; r < 4; ++r) st[r] = out[r];
  }
}

// No copy is made, so the record must remain unchanged while the vertex is in use, and its
// components must lie contiguously from `s` on, like the array TexGenProc supplies.
void TexCoordPassThrough(RenderContext*, VertexRecord* vertex) { vertex->drawTexCoord = &vertex->texCoordRecord->s; }

void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) { TexParameter<FloatArgs>(target, pname, params); }
void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) { TexParameter<IntArgs>(target, pname, params); }
void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  if (!IsScalarParam(pname)) {
    // Without a context there is nowhere to record the error, so the call simply returns.
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexParameter<FloatArgs>(target, pname, &param);
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
  if (!IsScalarParam(pname)) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexParameter<IntArgs>(target, pname, &param);
}

void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) { TexEnv<FloatArgs>(target, pname, params); }
void glTexEnviv(GLenum target, GLenum pname, const GLint* params) { TexEnv<IntArgs>(target, pname, params); }
// Only the mode fits in one argument; the colour would make TexEnv read past `param`.
void glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  if (pname != GL_TEXTURE_ENV_MODE) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexEnv<FloatArgs>(target, pname, &param);
}
void glTexEnvi(GLenum target, GLenum pname, GLint param) {
  if (pname != GL_TEXTURE_ENV_MODE) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexEnv<IntArgs>(target, pname, &param);
}

void glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) { TexGen<FloatArgs>(coord, pname, params); }
void glTexGendv(GLenum coord, GLenum pname, const GLdouble* params) { TexGen<DoubleArgs>(coord, pname, params); }
void glTexGeniv(GLenum coord, GLenum pname, const GLint* params) { TexGen<IntArgs>(coord, pname, params); }
// The planes take four coefficients, so the scalar forms accept nothing but the mode.
void glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
  if (pname != GL_TEXTURE_GEN_MODE) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexGen<FloatArgs>(coord, pname, &param);
}
void glTexGend(GLenum coord, GLenum pname, GLdouble param) {
  if (pname != GL_TEXTURE_GEN_MODE) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexGen<DoubleArgs>(coord, pname, &param);
}
void glTexGeni(GLenum coord, GLenum pname, GLint param) {
  if (pname != GL_TEXTURE_GEN_MODE) {
    if (RenderContext* ctx = StateContext()) SetError(ctx, GL_INVALID_ENUM);
    return;
  }
  TexGen<IntArgs>(coord, pname, &param);
}

}  // namespace kmx::icd
