// Lighting validation and the four lighting procedures of the host-transform
// path. Validation turns the GL lights into DerivedLight records linked into
// lightList; the procedures light one vertex for the face being drawn and
// cache the result so that vertices sharing their inputs are lit once.
#include "core/lighting.h"
#include "pixel/span_setup.h"

#include <GL/gl.h>

#include <cmath>

#include "core/command_buffer.h"
#include "core/matrix.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"

namespace kmx::icd {

namespace {

// Lights vertices in eye space, using state that ValidateLighting prepares from the dirty bits.
// Validation links the enabled lights into lightList, updates the state flags, picks the fog
// procedures and last picks vertexColorProc, whose index depends on those flags. Procedures 0 and
// 1 use LightDirectional with vectors computed in advance, while 2 and 3 use LightGeneral, which
// works out the light vector per vertex. Procedure 0 keeps its result in the shared
// LightInputRecord; the others keep it in the vertex. The flag bits on those records guard the
// caches, so a change of inputs must clear them.
constexpr float kDegreesToRadians = 0.017453292f;

// Normalises v in place, left as is when its squared length is 0 or exactly 1.
void Normalise3(float* v) {
  float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // The last test also turns back a NaN length, which the two comparisons before it let through.
  if (q == 0.0f || q == 1.0f || !(q > 0.0f)) return;
  float k = 1.0f / std::sqrt(q);
  v[0] *= k;
  v[1] *= k;
  v[2] *= k;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Precomputes what does not depend on the vertex, so that LightGeneral can often use a constant
// factor in place of a square root and a division.
void DeriveLight(const LightSource& s, DerivedLight& d) {
  for (int c = 0; c < 3; ++c) {
    d.ambient[c] = s.ambient[c];
    d.diffuse[c] = s.diffuse[c];
    d.specular[c] = s.specular[c];
  }
  for (int c = 0; c < 4; ++c) d.position[c] = s.eyePosition[c];
  d.spotExponent = s.spotExponent;
  d.constantAttenuation = s.constantAttenuation;
  d.linearAttenuation = s.linearAttenuation;
  d.quadraticAttenuation = s.quadraticAttenuation;
  d.cosCutoff = std::cos(s.spotCutoff * kDegreesToRadians);
  d.flags = (s.spotCutoff == 180.0f ? kLightNotSpot : 0) | kLightAttenuationVaries;
  if (s.linearAttenuation == 0.0f && s.quadraticAttenuation == 0.0f) {
    // A constant attenuation of 2 is stored as the factor 0.5. A constant of 0 stores 0, and
    // LightGeneral then skips the light.
    d.attenuationConstant = s.constantAttenuation != 0.0f ? 1.0f / s.constantAttenuation : 0.0f;
    d.flags &= ~kLightAttenuationVaries;
  }
  // A light at infinity has no distance to attenuate by, so this overrides the factor from the
  // block above.
  if (d.position[3] == 0.0f) {
    d.attenuationConstant = 1.0f;
    d.flags &= ~kLightAttenuationVaries;
  }
}

// A light that passes this test needs the vertex position, which forces the general procedures.
bool SpotOrPositional(const DerivedLight& d) { return !(d.flags & kLightNotSpot) || d.position[3] != 0.0f; }

// The modelview's row r applied to the object coordinates.
float EyeRow(const float* m, const float* o, int r) {
  // Matrices are stored by columns, so row 3 reads elements 3, 7, 11 and 15.
  return m[r] * o[0] + m[4 + r] * o[1] + m[8 + r] * o[2] + m[12 + r] * o[3];
}

const float* EyeCoordinates(RenderContext* ctx, VertexRecord* v) {
  if (!(v->flags & kVertexEyeValid)) {
    const float* m = ctx->modelviewTop->matrix;
    for (int r = 0; r < 4; ++r) v->eye[r] = EyeRow(m, v->object, r);
    // Sets the z flag too, so fog can reuse eye[2]. The reverse does not hold: after fog alone has
    // set the z flag, all four coordinates are still computed here.
    v->flags |= kVertexEyeValid | kVertexEyeZValid;
  }
  return v->eye;
}

// The inverse transpose's first three rows applied to (n, w).
void TransformNormal(RenderContext* ctx, const NormalRecord* n, float w, float* t) {
  MatrixStackEntry* mv = ctx->modelviewTop;
  if (!(mv->valid & kInverseTransposeValid)) RefreshInverseTranspose(mv);
  const float* it = mv->inverseTranspose;
  for (int r = 0; r < 3; ++r) t[r] = it[r] * n->nx + it[4 + r] * n->ny + it[8 + r] * n->nz + it[12 + r] * w;
  // The matrix may scale, so the length is corrected after the transform. A zero normal is left as
  // it is.
  if (ctx->enable.normalize) {
    float q = Dot3(t, t);
    if (q > 0.0f) {
      float k = 1.0f / std::sqrt(q);
      t[0] *= k;
      t[1] *= k;
      t[2] *= k;
    }
  }
}

// Procedures 0 and 2 transform a normal once and keep it in its record.
const float* CachedNormal(RenderContext* ctx, NormalRecord* n) {
  if (!(n->flags & kNormalEyeValid)) {
    // The w of 1 meets the bottom row of the inverse. Procedures 0 and 2 are chosen when that row
    // is not perspective, so the result does not depend on the vertex and can be cached.
    TransformNormal(ctx, n, 1.0f, n->eyeNormal);
    n->flags |= kNormalEyeValid;
  }
  return n->eyeNormal;
}

// Procedures 1 and 3 take the normal as a plane through the vertex.
void PlaneNormal(RenderContext* ctx, const VertexRecord* v, float* t) {
  const NormalRecord* n = v->lightInputRecord->normal;
  const float* o = v->object;
  // The fourth component makes the plane pass through the vertex: object (0, 0, 5) with normal (0,
  // 0, 1) gives w -5, and 5 - 5 = 0. The result depends on the position, so it is not stored in
  // the normal record.
  TransformNormal(ctx, n, -(o[0] * n->nx + o[1] * n->ny + o[2] * n->nz), t);
}

// The material of the face being lit. The sign is applied to dot products and not to the normal,
// so one cached eye normal serves both faces.
struct FaceInputs {
  const MaterialColorRecord* color;
  const MaterialSpecularRecord* specular;
  float sign;
};

// One-sided lighting lights a back face exactly as a front face: front
// material, normal as given. Only two-sided lighting turns the normal round
// and takes the back material, so only then is the back a face of its own
// (its own colour slot and cache bit too).
bool LightsBackFace(const RenderContext* ctx) { return ctx->currentFace == GL_BACK && ctx->lighting.twoSide; }

FaceInputs InputsOf(const LightInputRecord* in, bool back) {
  if (back) return {in->backColor, in->backSpecular, -1.0f};
  return {in->frontColor, in->frontSpecular, 1.0f};
}

bool HasSpecular(const MaterialSpecularRecord* s) {
  return s->specular[0] != 0.0f || s->specular[1] != 0.0f || s->specular[2] != 0.0f;
}

void StartColour(const FaceInputs& f, float* colour) {
  for (int c = 0; c < 3; ++c) colour[c] = f.color->sceneColor[c];
  // Alpha comes from the material alone; the lights add to the three colour components.
  colour[3] = f.color->diffuseAlpha;
}

// Directional, non-spot lights and an infinite viewer.
void LightDirectional(const RenderContext* ctx, const FaceInputs& f, const float* t, float* colour) {
  StartColour(f, colour);
  const bool specular = HasSpecular(f.specular);
  for (const DerivedLight* l = ctx->lightList; l; l = l->next) {
    // Ambient light is added before the facing test, so a surface turned away from the light still
    // receives it.
    for (int c = 0; c < 3; ++c) colour[c] += l->ambient[c] * f.color->ambient[c];
    float nd = f.sign * Dot3(t, l->direction);
    if (!(nd > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) colour[c] += nd * l->diffuse[c] * f.color->diffuse[c];
    // The half vector was computed by ValidateLighting for a viewer along +z, so no square root is
    // needed here.
    float nh = f.sign * Dot3(t, l->halfVector);
    if (specular && nh > 0.0f) {
      float p = PowerLookup(nh, f.specular->shininess);
      for (int c = 0; c < 3; ++c) colour[c] += p * l->specular[c] * f.specular->specular[c];
    }
  }
}

// Any lights: positional, spot, attenuated, with a local viewer.
void LightGeneral(const RenderContext* ctx, const FaceInputs& f, const float* t, const float* eye,
                  float* colour) {
  float viewer[3] = {0.0f, 0.0f, 1.0f};
  if (ctx->lighting.localViewer) {
    // Divides by w to get the real position; the viewer vector then points from the vertex to the
    // eye at the origin.
    float k = eye[3] != 0.0f ? 1.0f / eye[3] : 1.0f;
    for (int c = 0; c < 3; ++c) viewer[c] = -eye[c] * k;
    Normalise3(viewer);
  }
  StartColour(f, colour);
  const bool specular = HasSpecular(f.specular);
  const bool vertexAtInfinity = eye[3] == 0.0f;
  for (const DerivedLight* l = ctx->lightList; l; l = l->next) {
    const float* p = l->position;
    float vp[3];
    if (p[3] == 0.0f) {
      // A light with w 0 is a direction already. The vertex is subtracted only if it lies at
      // infinity as well.
      for (int c = 0; c < 3; ++c) vp[c] = vertexAtInfinity ? p[c] - eye[c] : p[c];
    } else if (vertexAtInfinity) {
      for (int c = 0; c < 3; ++c) vp[c] = -eye[c];
    } else {
      // A light at (2, 0, 0, 2) is really at (1, 0, 0), so for a vertex at (0, 0, -1, 1) the
      // vector is (1, 0, 1).
      for (int c = 0; c < 3; ++c) vp[c] = p[c] / p[3] - eye[c] / eye[3];
    }
    // Taken before Normalise3, which would lose the distance that attenuation needs.
    float d2 = Dot3(vp, vp);
    Normalise3(vp);
    float factor = l->attenuationConstant;
    if (l->flags & kLightAttenuationVaries) {
      float d = std::sqrt(d2);
      // With constant 1, linear 0, quadratic 0.25 and distance 2 this is 1 / (1 + 2 * 0.5) = 0.5.
      factor = 1.0f / (l->constantAttenuation + d * (l->linearAttenuation + d * l->quadraticAttenuation));
    }
    if (!(l->flags & kLightNotSpot)) {
      float k = -Dot3(vp, l->spotDirection);
      if (!(k > 0.0f)) k = 0.0f;
      // Both sides are cosines, so a smaller value means a wider angle. A cutoff of 60 degrees
      // gives 0.5, and a vertex at k 0.4 lies outside the cone.
      factor = k < l->cosCutoff ? 0.0f : factor * PowerLookup(k, l->spotExponent);
    }
    // Outside the cone the light's ambient part is dropped too, because the factor scales the
    // whole term.
    if (factor == 0.0f) continue;
    float term[3];
    for (int c = 0; c < 3; ++c) term[c] = l->ambient[c] * f.color->ambient[c];
    float nvp = f.sign * Dot3(t, vp);
    if (nvp > 0.0f) {
      for (int c = 0; c < 3; ++c) term[c] += nvp * l->diffuse[c] * f.color->diffuse[c];
      if (specular) {
        float h[3];
        for (int c = 0; c < 3; ++c) h[c] = vp[c] + viewer[c];
        Normalise3(h);
        float nh = f.sign * Dot3(t, h);
        if (nh > 0.0f) {
          float pw = PowerLookup(nh, f.specular->shininess);
          for (int c = 0; c < 3; ++c) term[c] += pw * l->specular[c] * f.specular->specular[c];
        }
      }
    }
    for (int c = 0; c < 3; ++c) colour[c] += term[c] * factor;
  }
}

// Points the vertex's draw colour at its own slot for the face being lit;
// the slot to light, or null when that face of the vertex is lit already.
float* ClaimVertexSlot(VertexRecord* v, bool back) {
  const uint32_t bit = back ? kVertexBackLit : kVertexFrontLit;
  float* slot = back ? v->backColor : v->frontColor;
  // Done before the cache test, because fog may have moved drawColor to its own copy since this
  // face was lit.
  v->drawColor = slot;
  if (v->flags & bit) return nullptr;
  v->flags |= bit;
  return slot;
}

// Computes the one row it needs without storing it, so a vertex that turns out to be cached costs
// no full transform.
float EyeW(const RenderContext* ctx, const VertexRecord* v) {
  if (v->flags & kVertexEyeValid) return v->eye[3];
  return EyeRow(ctx->modelviewTop->matrix, v->object, 3);
}

}  // namespace

// The result depends on material and normal but not on position, so vertices sharing a
// LightInputRecord share one colour. A vertex with eye w 0 breaks that assumption and goes to
// procedure 2, which stores its colour per vertex.
void LightVerticesProc0(RenderContext* ctx, VertexRecord* v) {
  if (EyeW(ctx, v) == 0.0f) return LightVerticesProc2(ctx, v);
  LightInputRecord* in = v->lightInputRecord;
  const bool back = LightsBackFace(ctx);
  float* colour = back ? in->litBack : in->litFront;
  uint32_t bit = back ? kInputBackLit : kInputFrontLit;
  v->drawColor = colour;
  if (in->flags & bit) return;
  LightDirectional(ctx, InputsOf(in, back), CachedNormal(ctx, in->normal), colour);
  in->flags |= bit;
}

// Like procedure 0, but the normal depends on the vertex position, so the colour is stored in the
// vertex and not in the shared record.
void LightVerticesProc1(RenderContext* ctx, VertexRecord* v) {
  if (EyeW(ctx, v) == 0.0f) return LightVerticesProc3(ctx, v);
  const bool back = LightsBackFace(ctx);
  float* colour = ClaimVertexSlot(v, back);
  if (!colour) return;
  float t[3];
  PlaneNormal(ctx, v, t);
  LightDirectional(ctx, InputsOf(v->lightInputRecord, back), t, colour);
}

void LightVerticesProc2(RenderContext* ctx, VertexRecord* v) {
  const bool back = LightsBackFace(ctx);
  float* colour = ClaimVertexSlot(v, back);
  if (!colour) return;
  const float* eye = EyeCoordinates(ctx, v);
  const float* t = CachedNormal(ctx, v->lightInputRecord->normal);
  LightGeneral(ctx, InputsOf(v->lightInputRecord, back), t, eye, colour);
}

void LightVerticesProc3(RenderContext* ctx, VertexRecord* v) {
  const bool back = LightsBackFace(ctx);
  float* colour = ClaimVertexSlot(v, back);
  if (!colour) return;
  const float* eye = EyeCoordinates(ctx, v);
  float t[3];
  PlaneNormal(ctx, v, t);
  LightGeneral(ctx, InputsOf(v->lightInputRecord, back), t, eye, colour);
}

// By bit 0 = a perspective bottom row in the modelview's inverse, bit 1 =
// local lighting.
const VertexFn LightingProcTable[4] = {&LightVerticesProc0, &LightVerticesProc1, &LightVerticesProc2,
                                       &LightVerticesProc3};

void ValidateLighting(RenderContext* ctx, uint32_t previousStateFlags) {
  using namespace dirty;
  const uint32_t l = ctx->dirtyWords[kDirtyLighting];
  const bool lighting = ctx->enable.lighting != 0;
  if (lighting && (l & (kLightingEnable | kLightingLightEnable | kLightingLights))) {
    // Rebuilt from nothing, which is why the loop also visits enabled lights that have not
    // changed.
    ctx->lightingModelFlags = 0;
    // Switching lighting on counts as a change of every light.
    const uint32_t changed = (l & kLightingEnable) ? 0xFFu : (l & kLightingLights) / kLightingLight0;
    DerivedLight* list = nullptr;
    for (int i = 0; i < 8; ++i) {
      if (!ctx->enable.light[i]) continue;
      DerivedLight& d = ctx->derivedLights[i];
      // Each light is put at the front, so with lights 0 and 3 enabled the list runs 3, then 0.
      d.next = list;
      list = &d;
      const bool lightChanged = (changed >> i) & 1;
      if (lightChanged) DeriveLight(ctx->lighting.lights[i], d);
      if (SpotOrPositional(d)) {
        ctx->lightingModelFlags |= kModelSpotOrPositional;
      } else if (lightChanged) {
        for (int c = 0; c < 3; ++c) d.direction[c] = d.position[c];
        Normalise3(d.direction);
        d.halfVector[0] = d.direction[0];
        d.halfVector[1] = d.direction[1];
        // Adds the viewer direction (0, 0, 1). A light along (1, 0, 0) gives (1, 0, 1), normalised
        // to about (0.707, 0, 0.707).
        d.halfVector[2] = d.direction[2] + 1.0f;
        Normalise3(d.halfVector);
      }
    }
    ctx->lightList = list;
  }

  if (lighting) {
    if (ctx->lighting.localViewer || (ctx->lightingModelFlags & kModelSpotOrPositional))
      ctx->stateFlags |= kFlagSpotOrLocal;
    ctx->stateFlags |= kFlagColorPerVertex;
  } else {
    ctx->stateFlags =
        ctx->enable.fog ? ctx->stateFlags | kFlagColorPerVertex : ctx->stateFlags & ~kFlagColorPerVertex;
  }

  if (l & (kLightingFogEnable | kLightingFogMode | kLightingShadeModel)) {
    // A reference: the edits below change the stored mode, and baseHeader is built from it
    // afterwards.
    uint32_t& mode = RasterMode(ctx);
    if (ctx->enable.fog) {
      switch (ctx->fog.mode) {
        case GL_EXP:
          ctx->fogProcs[0] = &FogExpProc;
          ctx->fogProcs[1] = &FogExpProc2;
          break;
        case GL_EXP2:
          ctx->fogProcs[0] = &FogExp2Proc;
          ctx->fogProcs[1] = &FogExp2Proc2;
          break;
        default:
          ctx->fogProcs[0] = &FogLinearProc;
          ctx->fogProcs[1] = &FogLinearProc2;
          break;
      }
      ctx->stateFlags |= kFlagColorPerVertex;
      // Fog can differ between the vertices of one flat primitive, so the engine has to
      // interpolate; kFlagFlatFog records that the shade model is still flat.
      mode &= ~kRasterFlatShade;
      ctx->stateFlags = ctx->lighting.shadeModel == GL_FLAT ? ctx->stateFlags | kFlagFlatFog
                                                            : ctx->stateFlags & ~kFlagFlatFog;
    } else {
      ctx->stateFlags &= ~kFlagFlatFog;
      // Without fog the engine shades flat by itself.
      mode = ctx->lighting.shadeModel != GL_SMOOTH ? mode | kRasterFlatShade : mode & ~kRasterFlatShade;
    }
    ctx->baseHeader = BaseHeaderOf(mode);
    ctx->textureSpanProc = reinterpret_cast<void*>(&PickTextureSpanProc);
    ctx->textureEnvProc = reinterpret_cast<void*>(&PickTextureEnvProc);
  }

  constexpr uint32_t kProcBits = kFlagPerspectiveInverse | kFlagSpotOrLocal;
  // The procedure depends on the lighting switch and two state flags, so it is picked again when
  // one of them changed. This has to come after the flag updates above.
  if ((l & kLightingEnable) || ((ctx->stateFlags ^ previousStateFlags) & kProcBits)) {
    if (!lighting) {
      ctx->vertexColorProc = &UnlitColorProc;
    } else {
      // A perspective inverse together with a local viewer gives 1 | 2 = 3, LightVerticesProc3.
      uint32_t index = ((ctx->stateFlags & kFlagPerspectiveInverse) ? 1 : 0) |
                       ((ctx->stateFlags & kFlagSpotOrLocal) ? 2 : 0);
      ctx->vertexColorProc = LightingProcTable[index];
    }
  }
}

}  // namespace kmx::icd
