// Lighting and material state: the defaults of a new context, the light,
// light-model, material, colour-material and shade-model entry points, and
// the material-property setters.
#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

#include "core/gl_entries.h"
#include "core/render_context.h"
#include "core/services.h"
#include "state/material.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {
// Stores light, light-model and material state and keeps the values derived from it in step. Light
// and model calls validate, convert to float, store in the context and mark a dirty word. Material
// calls work differently: face and property pick one of 18 template setters, which take fresh
// linked records when the current vertex has none of its own and note the change in a per-context
// word. When colour material tracks a property that was just set, the current colour is written
// over it. Model ambient, material ambient and emission feed one scene colour, recomputed when one
// of them is set.
void Set4(float* v, float a, float b, float c, float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}

// ---- Material setters ----------------------------------------------------------

enum Property : int { kSpecular, kDiffuse, kAmbient, kEmission, kAmbientAndDiffuse, kShininess };
// The values are used in arithmetic: kFront and kBack index the two-element record arrays and
// scale the shift of the change bits, and each value times six is the start of a table row.
enum Face : int { kFront, kBack, kBoth };

// Front change bits of each property.
constexpr uint32_t kFrontBits[6] = {kChangedSpecular, kChangedDiffuse,  kChangedAmbient,
                                    kChangedEmission, kChangedAmbient | kChangedDiffuse, kChangedShininess};

// Emission counts as a write to the colour record as well, because sceneColor, which includes it,
// is stored there.
constexpr bool WritesColorRecord(int p) { return p != kSpecular && p != kShininess; }
constexpr bool WritesSpecularRecord(int p) { return p == kSpecular || p == kShininess || p == kEmission; }
constexpr bool WritesScene(int p) { return p == kAmbient || p == kEmission || p == kAmbientAndDiffuse; }
constexpr bool WritesDiffuse(int p) { return p == kDiffuse || p == kAmbientAndDiffuse; }

// A record already belongs to the current vertex when it carries a change bit
// of a property the record holds, of its face or of both faces.
constexpr uint32_t kColorHeld = kChangedAmbient | kChangedDiffuse | kChangedEmission;
constexpr uint32_t kSpecularHeld = kChangedSpecular | kChangedEmission | kChangedShininess;
constexpr uint32_t kColorFresh[2] = {kColorHeld | ChangedBoth(kColorHeld),
                                     ChangedBack(kColorHeld) | ChangedBoth(kColorHeld)};
constexpr uint32_t kSpecularFresh[2] = {kSpecularHeld | ChangedBoth(kSpecularHeld),
                                        ChangedBack(kSpecularHeld) | ChangedBoth(kSpecularHeld)};

// Written so that NaN fails both comparisons and gives 0; 1.5 gives 1 and -0.5 gives 0.
float DiffuseAlpha(float a) { return a > 1.0f ? 1.0f : a >= 0.0f ? a : 0.0f; }

// Red, green and blue only; the alpha of sceneColor is left alone. With model ambient 0.2, ambient
// 0.5 and emission 0.1 a component becomes 0.2 * 0.5 + 0.1 = 0.2.
void UpdateScene(const RenderContext* ctx, MaterialColorRecord* c, const MaterialSpecularRecord* s) {
  const float* m = ctx->lighting.modelAmbient;
  for (int i = 0; i < 3; ++i) c->sceneColor[i] = m[i] * c->ambient[i] + s->emission[i];
}


// Updates the change word for properties P of face F (kFront, kBack, kBoth).
void MarkChanged(uint32_t& w, int face, uint32_t front) {
  // The both-faces bit replaces the single ones, so a property is not marked in both forms at
  // once.
  if (face == kBoth) {
    w |= ChangedBoth(front);
    w &= ~(front | ChangedBack(front));
    return;
  }
  w |= front << (kChangedBackShift * face);
  // Where a property carried the both-faces bit, the mark is split: the other face gets its own
  // bit and the shared one is cleared. After both-faces diffuse, a front diffuse call leaves the
  // front and back diffuse bits set. Properties outside this call keep their shared bit.
  for (uint32_t bit = kChangedAmbient; bit <= kChangedShininess; bit <<= 1) {
    if (!(front & bit) || !(w & ChangedBoth(bit))) continue;
    w |= bit << (kChangedBackShift * (1 - face));
    w &= ~ChangedBoth(bit);
  }
}

// Sets property P on face F in three steps: take records this vertex does not own yet, link them
// into the lighting entry, then write the values. Taking a record instead of overwriting leaves
// the one used by earlier vertices as it was. v must hold four floats, except for shininess, which
// reads one.
template <int F, int P>
uint32_t SetMaterial(RenderContext* ctx, const float* v) {
  uint32_t& w = ctx->changedBits;
  LightInputRecord* entry = ctx->current.lightingCursor;
  MaterialColorRecord* color[2] = {entry->frontColor, entry->backColor};
  MaterialSpecularRecord* spec[2] = {entry->frontSpecular, entry->backSpecular};
  const int first = F == kBoth ? 0 : F, last = F == kBoth ? 1 : F;
  bool taken = false;
  for (int f = first; f <= last; ++f) {
    // The change word still holds the state from before this call, so these tests must precede
    // MarkChanged.
    if (WritesColorRecord(P) && !(w & kColorFresh[f])) {
      color[f] = TakeNextRecord(color[f]);
      taken = true;
    }
    if (WritesSpecularRecord(P) && !(w & kSpecularFresh[f])) {
      spec[f] = TakeNextRecord(spec[f]);
      taken = true;
    }
  }
  // A new record needs an entry to hang from, so the cursor moves to the next entry unless the
  // change word already has a kChangedLightingEntry bit; the normal is carried along because only
  // the material changes.
  if (taken && !(w & kChangedLightingEntry)) {
    LightInputRecord* next = entry->next;
    next->normal = entry->normal;
    entry = next;
    ctx->current.lightingCursor = entry;
  }
  // All four pointers are written, so a face or kind that took no record goes on sharing the one
  // of the previous entry.
  entry->frontColor = color[0];
  entry->backColor = color[1];
  entry->frontSpecular = spec[0];
  entry->backSpecular = spec[1];

  for (int f = first; f <= last; ++f) {
    MaterialColorRecord* c = color[f];
    MaterialSpecularRecord* s = spec[f];
    switch (P) {
      case kSpecular:
        for (int i = 0; i < 4; ++i) s->specular[i] = v[i];
        break;
      case kDiffuse:
        for (int i = 0; i < 4; ++i) c->diffuse[i] = v[i];
        break;
      case kAmbient:
        for (int i = 0; i < 4; ++i) c->ambient[i] = v[i];
        break;
      case kEmission:
        for (int i = 0; i < 4; ++i) s->emission[i] = v[i];
        break;
      case kAmbientAndDiffuse:
        for (int i = 0; i < 4; ++i) c->ambient[i] = c->diffuse[i] = v[i];
        break;
      case kShininess:
        s->shininess = v[0];
        break;
    }
    // Has to follow the switch, since it reads back the ambient or emission just stored.
    if (WritesScene(P)) UpdateScene(ctx, c, s);
    if (WritesDiffuse(P)) c->diffuseAlpha = DiffuseAlpha(v[3]);
  }
  entry->flags = 0;
  MarkChanged(w, F, kFrontBits[P]);
  // The bits are returned in the layout of colorMaterialMask, front low and back five places
  // higher, so that ApplyMaterial can test them against it; a both-faces call returns the two
  // single-face groups, not the shared form of the change word.
  return F == kBoth ? kFrontBits[P] | kFrontBits[P] << 5 : kFrontBits[P] << (5 * F);
}

// The index packs face and property: 15 gives face 2 and property 3, both-faces emission. The
// returned bits are dropped, since the colour need not be applied again after itself.
template <int I>
void ColorMaterialSetter(RenderContext* ctx, const float* rgba) {
  SetMaterial<I / 6, I % 6>(ctx, rgba);
}

}  // namespace

// The order within a row has to match the Property enum, because the tables are indexed by face
// base plus property.
#define KMX_MATERIAL_ROW(face, f)                                                              \
  &SetMaterial<f, kSpecular>, &SetMaterial<f, kDiffuse>, &SetMaterial<f, kAmbient>,            \
      &SetMaterial<f, kEmission>, &SetMaterial<f, kAmbientAndDiffuse>, &SetMaterial<f, kShininess>
const MaterialSetter MaterialSetterTable[18] = {KMX_MATERIAL_ROW(Front, kFront), KMX_MATERIAL_ROW(Back, kBack),
                                                KMX_MATERIAL_ROW(FrontAndBack, kBoth)};
#undef KMX_MATERIAL_ROW

const ColorMaterialFn ColorMaterialSetterTable[18] = {
    &ColorMaterialSetter<0>,  &ColorMaterialSetter<1>,  &ColorMaterialSetter<2>,  &ColorMaterialSetter<3>,
    &ColorMaterialSetter<4>,  &ColorMaterialSetter<5>,  &ColorMaterialSetter<6>,  &ColorMaterialSetter<7>,
    &ColorMaterialSetter<8>,  &ColorMaterialSetter<9>,  &ColorMaterialSetter<10>, &ColorMaterialSetter<11>,
    &ColorMaterialSetter<12>, &ColorMaterialSetter<13>, &ColorMaterialSetter<14>, &ColorMaterialSetter<15>,
    &ColorMaterialSetter<16>, &ColorMaterialSetter<17>};

const char* const MaterialSetterNames[18] = {
    "SetMaterialFrontSpecular",         "SetMaterialFrontDiffuse",
    "SetMaterialFrontAmbient",          "SetMaterialFrontEmission",
    "SetMaterialFrontAmbientAndDiffuse", "SetMaterialFrontShininess",
    "SetMaterialBackSpecular",          "SetMaterialBackDiffuse",
    "SetMaterialBackAmbient",           "SetMaterialBackEmission",
    "SetMaterialBackAmbientAndDiffuse", "SetMaterialBackShininess",
    "SetMaterialFrontAndBackSpecular",  "SetMaterialFrontAndBackDiffuse",
    "SetMaterialFrontAndBackAmbient",   "SetMaterialFrontAndBackEmission",
    "SetMaterialFrontAndBackAmbientAndDiffuse", "SetMaterialFrontAndBackShininess"};

// Bases are six apart, one step per property, so GL_BACK with GL_EMISSION gives 6 + 3 = 9;
// dividing a valid base by six gives the Face value.
int MaterialFaceBase(uint32_t face) {
  switch (face) {
    case GL_FRONT: return 0;
    case GL_BACK: return 6;
    case GL_FRONT_AND_BACK: return 12;
    default: return -1;
  }
}

int MaterialPropertyIndex(uint32_t pname) {
  switch (pname) {
    case GL_SPECULAR: return kSpecular;
    case GL_DIFFUSE: return kDiffuse;
    case GL_AMBIENT: return kAmbient;
    case GL_EMISSION: return kEmission;
    case GL_AMBIENT_AND_DIFFUSE: return kAmbientAndDiffuse;
    case GL_SHININESS: return kShininess;
    default: return -1;
  }
}

// Needs the lighting cursor and its four material records in place. It writes the state directly,
// without dirty marks or change bits.
void InitLightingState(RenderContext* ctx) {
  LightingState& l = ctx->lighting;
  Set4(l.modelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
  LightInputRecord* in = ctx->current.lightingCursor;
  for (MaterialColorRecord* m : {in->frontColor, in->backColor}) {
    Set4(m->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    Set4(m->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    // The value UpdateScene would give for these defaults, 0.2 * 0.2 + 0, so it has to change
    // along with them.
    Set4(m->sceneColor, 0.04f, 0.04f, 0.04f, 1.0f);
    m->diffuseAlpha = 1.0f;
  }
  for (MaterialSpecularRecord* m : {in->frontSpecular, in->backSpecular}) {
    Set4(m->specular, 0.0f, 0.0f, 0.0f, 1.0f);
    Set4(m->emission, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  for (int i = 0; i < 8; ++i) {
    LightSource& s = l.lights[i];
    float lit = i == 0 ? 1.0f : 0.0f;
    Set4(s.ambient, 0, 0, 0, 1);
    Set4(s.diffuse, lit, lit, lit, 1);
    Set4(s.specular, lit, lit, lit, 1);
    Set4(s.position, 0, 0, 1, 0);
    Set4(s.eyePosition, 0, 0, 1, 0);
    Set4(s.spotDirection, 0, 0, -1, 0);
    s.spotExponent = 0.0f;
    s.spotCutoff = 180.0f;
    s.constantAttenuation = 1.0f;
    s.linearAttenuation = s.quadraticAttenuation = 0.0f;
    ctx->derivedLights[i].position[2] = 1.0f;
    ctx->derivedLights[i].spotDirection[2] = -1.0f;
  }
  l.colorMaterialFace = GL_FRONT_AND_BACK;
  l.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  l.shadeModel = GL_SMOOTH;
}

// ---- Lights --------------------------------------------------------------------

namespace {

// Scalar light parameters after their range checks; NaN fails every one.
bool ScalarAccepted(uint32_t pname, float v) {
  switch (pname) {
    case GL_SPOT_EXPONENT: return v >= 0.0f && v <= 128.0f;
    // 180 is the one value accepted above 90, so 120 is refused.
    case GL_SPOT_CUTOFF: return v == 180.0f || (v >= 0.0f && v <= 90.0f);
    default: return v >= 0.0f;  // the three attenuations
  }
}

// Stores one light parameter; values already converted to float.
void StoreLight(RenderContext* ctx, int i, uint32_t pname, const float* v) {
  LightSource& s = ctx->lighting.lights[i];
  const float* m = ctx->modelviewTop->matrix;
  switch (pname) {
    case GL_AMBIENT:
      for (int c = 0; c < 4; ++c) s.ambient[c] = v[c];
      break;
    case GL_DIFFUSE:
      for (int c = 0; c < 4; ++c) s.diffuse[c] = v[c];
      break;
    case GL_SPECULAR:
      for (int c = 0; c < 4; ++c) s.specular[c] = v[c];
      break;
    case GL_POSITION:
      for (int c = 0; c < 4; ++c) s.position[c] = v[c];
      // The matrix is column-major and is applied now, so later modelview changes do not move the
      // light. With a translation of -5 along z, the point (0, 0, 1, 1) goes to z = 1 - 5 = -4,
      // while w = 0 keeps the direction (0, 0, 1).
      for (int r = 0; r < 4; ++r) s.eyePosition[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
      break;
    case GL_SPOT_DIRECTION: {
      // A direction: the modelview's upper 3 x 3 carries it to eye space.
      for (int r = 0; r < 3; ++r) s.spotDirection[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
      s.spotDirection[3] = 0.0f;
      float* d = ctx->derivedLights[i].spotDirection;
      const float* e = s.spotDirection;
      float q = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
      // Zero length keeps a factor of 1 to avoid dividing by zero. An eye direction (0, 3, 4)
      // gives q = 25 and k = 0.2, hence (0, 0.6, 0.8).
      float k = (q == 1.0f || q == 0.0f) ? 1.0f : 1.0f / std::sqrt(q);
      for (int c = 0; c < 3; ++c) d[c] = e[c] * k;
      break;
    }
    case GL_SPOT_EXPONENT: s.spotExponent = v[0]; break;
    case GL_SPOT_CUTOFF: s.spotCutoff = v[0]; break;
    case GL_CONSTANT_ATTENUATION: s.constantAttenuation = v[0]; break;
    case GL_LINEAR_ATTENUATION: s.linearAttenuation = v[0]; break;
    case GL_QUADRATIC_ATTENUATION: s.quadraticAttenuation = v[0]; break;
  }
  // One bit per light, shifted up from that of light 0, so only the light touched is marked.
  MarkDirty(ctx, kDirtyLighting, dirty::kLightingLight0 << i, dirty::kSummaryLighting);
}

bool IsScalarLightParam(uint32_t pname) { return pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION; }

// The light's index, or -1 with GL_INVALID_ENUM recorded.
int LightIndex(RenderContext* ctx, uint32_t light) {
  if (light >= GL_LIGHT0 && light <= GL_LIGHT7) return int(light - GL_LIGHT0);
  SetError(ctx, GL_INVALID_ENUM);
  return -1;
}

}  // namespace

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  int i = LightIndex(ctx, light);
  if (i < 0) return;
  if (IsScalarLightParam(pname)) {
    if (!ScalarAccepted(pname, params[0])) return SetError(ctx, GL_INVALID_VALUE);
  } else if (pname < GL_AMBIENT || pname > GL_SPOT_DIRECTION) {
    return SetError(ctx, GL_INVALID_ENUM);
  }
  StoreLight(ctx, i, pname, params);
}

void glLightiv(GLenum light, GLenum pname, const GLint* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  int i = LightIndex(ctx, light);
  if (i < 0) return;
  float v[4];
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
      for (int c = 0; c < 4; ++c) v[c] = IntColor(params[c]);
      break;
    case GL_POSITION:
      for (int c = 0; c < 4; ++c) v[c] = float(params[c]);
      break;
    case GL_SPOT_DIRECTION:
      // Three integers are all the caller has to supply; v[3] stays unset, and StoreLight does not
      // read it for this property.
      for (int c = 0; c < 3; ++c) v[c] = float(params[c]);
      break;
    default:
      if (!IsScalarLightParam(pname)) return SetError(ctx, GL_INVALID_ENUM);
      v[0] = float(params[0]);
      if (!ScalarAccepted(pname, v[0])) return SetError(ctx, GL_INVALID_VALUE);
      break;
  }
  StoreLight(ctx, i, pname, v);
}

void glLightf(GLenum light, GLenum pname, GLfloat param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // Vector properties are refused here because glLightfv would read past the single value.
  if (!IsScalarLightParam(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glLightfv(light, pname, &param);
}

void glLighti(GLenum light, GLenum pname, GLint param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsScalarLightParam(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glLightiv(light, pname, &param);
}

// ---- Light model -----------------------------------------------------------------

namespace {

void StoreLightModel(RenderContext* ctx, uint32_t pname, bool flag, const float* ambient) {
  LightingState& l = ctx->lighting;
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      l.localViewer = flag;
      MarkDirty(ctx, kDirtyLighting, dirty::kLightingLocalViewer, dirty::kSummaryLighting);
      return;
    case GL_LIGHT_MODEL_TWO_SIDE:
      l.twoSide = flag;
      MarkDirty(ctx, kDirtyLighting, dirty::kLightingTwoSide, dirty::kSummaryLighting);
      return;
    case GL_LIGHT_MODEL_AMBIENT: {
      for (int c = 0; c < 4; ++c) l.modelAmbient[c] = ambient[c];
      LightInputRecord* in = ctx->current.lightingCursor;
      // The scene colours of the current records include the model ambient, so they are recomputed
      // in place; without this they would stay on the old value until the next ambient or emission
      // call.
      UpdateScene(ctx, in->frontColor, in->frontSpecular);
      UpdateScene(ctx, in->backColor, in->backSpecular);
      MarkDirty(ctx, kDirtyLighting, dirty::kLightingModelAmbient, dirty::kSummaryLighting);
      return;
    }
  }
}

bool IsLightModelParam(uint32_t pname) {
  return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE ||
         pname == GL_LIGHT_MODEL_AMBIENT;
}
bool IsLightModelFlag(uint32_t pname) {
  return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE;
}

}  // namespace

void glLightModelfv(GLenum pname, const GLfloat* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsLightModelParam(pname)) return SetError(ctx, GL_INVALID_ENUM);
  // params reaches StoreLightModel even for the flags, where only its first value may exist; it is
  // read there for GL_LIGHT_MODEL_AMBIENT alone. NaN counts as true.
  StoreLightModel(ctx, pname, pname != GL_LIGHT_MODEL_AMBIENT && params[0] != 0.0f, params);
}

void glLightModeliv(GLenum pname, const GLint* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsLightModelParam(pname)) return SetError(ctx, GL_INVALID_ENUM);
  float ambient[4] = {};
  if (pname == GL_LIGHT_MODEL_AMBIENT)
    for (int c = 0; c < 4; ++c) ambient[c] = IntColor(params[c]);
  StoreLightModel(ctx, pname, pname != GL_LIGHT_MODEL_AMBIENT && params[0] != 0, ambient);
}

void glLightModelf(GLenum pname, GLfloat param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsLightModelFlag(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glLightModelfv(pname, &param);
}

void glLightModeli(GLenum pname, GLint param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsLightModelFlag(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glLightModeliv(pname, &param);
}

// ---- Materials -------------------------------------------------------------------

namespace {

// Materials are accepted inside Begin/End.
void ApplyMaterial(RenderContext* ctx, int index, const float* v) {
  // The setter runs first and the tracked colour second, so colour material wins. With front
  // diffuse tracked, a front ambient-and-diffuse call keeps its ambient but has its diffuse
  // replaced by the current colour.
  uint32_t bits = MaterialSetterTable[index](ctx, v);
  if (bits & ctx->lighting.colorMaterialMask) ctx->colorMaterialProc(ctx, &ctx->current.colorCursor->r);
}

// Setter index for face and pname, -1 when nothing is to be set (with the
// error recorded, or for GL_COLOR_INDEXES none).
int MaterialIndex(RenderContext* ctx, uint32_t face, uint32_t pname) {
  int base = MaterialFaceBase(face);
  if (base < 0) {
    SetError(ctx, GL_INVALID_ENUM);
    return -1;
  }
  // Tested before the property lookup, which would return -1 for it and lead to an error.
  if (pname == GL_COLOR_INDEXES) return -1;
  int p = MaterialPropertyIndex(pname);
  if (p < 0) SetError(ctx, GL_INVALID_ENUM);
  return p < 0 ? -1 : base + p;
}

}  // namespace

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  int index = MaterialIndex(ctx, face, pname);
  if (index < 0) return;
  // Written as a negated range so that NaN is refused too.
  if (pname == GL_SHININESS && !(params[0] >= 0.0f && params[0] <= 128.0f)) return SetError(ctx, GL_INVALID_VALUE);
  ApplyMaterial(ctx, index, params);
}

void glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  int index = MaterialIndex(ctx, face, pname);
  if (index < 0) return;
  float v[4] = {};
  if (pname == GL_SHININESS) {
    if (params[0] < 0 || params[0] > 128) return SetError(ctx, GL_INVALID_VALUE);
    v[0] = float(params[0]);
  } else {
    for (int c = 0; c < 4; ++c) v[c] = IntColor(params[c]);
  }
  ApplyMaterial(ctx, index, v);
}

void glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (pname != GL_SHININESS) return SetError(ctx, GL_INVALID_ENUM);
  glMaterialfv(face, pname, &param);
}

void glMateriali(GLenum face, GLenum pname, GLint param) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (pname != GL_SHININESS) return SetError(ctx, GL_INVALID_ENUM);
  glMaterialiv(face, pname, &param);
}

void glColorMaterial(GLenum face, GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  int base = MaterialFaceBase(face);
  int p = MaterialPropertyIndex(mode);
  // Shininess has a property index but cannot be tracked by a colour.
  if (base < 0 || p < 0 || p == kShininess) return SetError(ctx, GL_INVALID_ENUM);
  LightingState& l = ctx->lighting;
  if (ctx->enable.colorMaterial) {
    // The properties tracked until now count as changed for this vertex.
    int oldFace = MaterialFaceBase(l.colorMaterialFace) / 6;
    int oldProp = MaterialPropertyIndex(l.colorMaterialMode);
    if (oldFace >= 0 && oldProp >= 0 && oldProp != kShininess) {
      uint32_t front = kFrontBits[oldProp];
      MarkChanged(ctx->changedBits, oldFace, front);
    }
    l.colorMaterialFace = face;
    l.colorMaterialMode = mode;
    uint32_t front = kFrontBits[p];
    l.colorMaterialMask = face == GL_FRONT ? front : face == GL_BACK ? front << 5 : front | front << 5;
    ctx->colorMaterialProc = ColorMaterialSetterTable[base + p];
    // The current colour is loaded at once, so the newly tracked property does not wait for the
    // next colour call.
    ctx->colorMaterialProc(ctx, &ctx->current.colorCursor->r);
  } else {
    // While colour material is off only the face and mode are stored; the mask and the setter
    // pointer are not touched here.
    l.colorMaterialFace = face;
    l.colorMaterialMode = mode;
  }
  MarkDirty(ctx, kDirtyLighting, dirty::kLightingColorMaterial, dirty::kSummaryLighting);
}

void glShadeModel(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode != GL_FLAT && mode != GL_SMOOTH) return SetError(ctx, GL_INVALID_ENUM);
  ctx->lighting.shadeModel = mode;
  MarkDirty(ctx, kDirtyLighting, dirty::kLightingShadeModel, dirty::kSummaryLighting);
}

}  // namespace kmx::icd
