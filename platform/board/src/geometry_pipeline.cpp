// The second engine's vertex pipeline. The client's host path is the
// reference: matrices are combined in extended precision and rounded to
// single, vertices are transformed, clip-coded, faced, culled and clipped in
// the same order, lights are summed in the same order with the same power
// and exponential tables, and the packets have the host rasterizers' vertex
// order, so the screen's engine draws the same pixels from either path.
#include "geometry_pipeline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "kmx/checked_convert.h"
#include "kmx/engine.h"

namespace kmx::board {

namespace g = geometry;
namespace prim = engine::primitive;

namespace {

// ---- Tables ---------------------------------------------------------------------------
// e^-t and ln x in 1024 steps, as the client's tables: powers and fog
// factors read them, so both paths round alike.
struct Tables {
  float ln[1024];
  float exp[1024];
  Tables() {
    ln[0] = -896.0f;
    const long double step = 0.00097751710f;  // 1/1023 as a float
    for (int i = 1; i < 1023; ++i) ln[i] = float(std::log(i * step));
    ln[1023] = 0.0f;
    const long double k = -0.0068426197f;  // -7/1023 as a float
    for (int i = 0; i < 1024; ++i) exp[i] = float(std::exp(i * k));
  }
};
const Tables& LookupTables() {
  static const Tables t;
  return t;
}
constexpr float kLnScale = 1023.0f;
constexpr float kExpFloor = -7.0f;
constexpr float kExpScale = -146.142853f;

int TableIndex(float x) { return x >= 1023.0f ? 1023 : x > 0.0f ? int(x) : 0; }
float ExpOfNegative(float e) {
  if (!(e >= kExpFloor)) return 0.0f;
  return LookupTables().exp[TableIndex(e * kExpScale + 0.5f)];
}
float ExpLookup(float t) { return ExpOfNegative(-t); }
float PowerLookup(float x, float s) { return ExpOfNegative(LookupTables().ln[TableIndex(x * kLnScale + 0.5f)] * s); }

// ---- Matrices -------------------------------------------------------------------------------
// Column-major; result = b x a, summed in extended precision.
void MultMatrix(const float* a, const float* b, float* result) {
  float out[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      long double sum = 0;
      for (int k = 0; k < 4; ++k) sum += (long double)b[4 * k + r] * a[4 * c + k];
      out[4 * c + r] = float(sum);
    }
  std::memcpy(result, out, sizeof out);
}

void Invert(const float* source, float* result) {
  float work[4][4], inv[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      work[i][j] = source[4 * i + j];
      inv[i][j] = i == j ? 1.0f : 0.0f;
    }
  for (int j = 0; j < 4; ++j) {
    int pivot = j;
    for (int r = j + 1; r < 4; ++r)
      if (std::fabs(work[r][j]) > std::fabs(work[pivot][j])) pivot = r;
    if (pivot != j)
      for (int c = 0; c < 4; ++c) {
        std::swap(work[pivot][c], work[j][c]);
        std::swap(inv[pivot][c], inv[j][c]);
      }
    if (work[j][j] == 0.0f) break;  // singular: the partial result stands
    const float scale = 1.0f / work[j][j];
    for (int c = 0; c < 4; ++c) {
      work[j][c] *= scale;
      inv[j][c] *= scale;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == j) continue;
      const float f = work[r][j];
      for (int c = 0; c < 4; ++c) {
        work[r][c] -= f * work[j][c];
        inv[r][c] -= f * inv[j][c];
      }
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result[4 * i + j] = inv[i][j];
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Left as is when the squared length is 0, exactly 1 or not a number.
void Normalise3(float* v) {
  const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (q == 0.0f || q == 1.0f || !(q > 0.0f)) return;
  const float k = 1.0f / std::sqrt(q);
  v[0] *= k;
  v[1] *= k;
  v[2] *= k;
}

float Row(const float* m, const float* o, int r) {
  return m[r] * o[0] + m[4 + r] * o[1] + m[8 + r] * o[2] + m[12 + r] * o[3];
}

float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// ---- Derived state of one record ------------------------------------------------------------
// The top of the depth range: window z of the far plane.
constexpr double kDepthTop = 0xFFFFFF00u;

constexpr uint32_t kFront = 0, kBack = 1;

struct Light {
  float ambient[3], diffuse[3], specular[3];
  float position[4];
  float spotDirection[3];
  float spotExponent, cosCutoff;
  float constantAttenuation, linearAttenuation, quadraticAttenuation;
  float attenuationConstant;
  bool spot, attenuationVaries;
  float direction[3], halfVector[3];
};

struct Material {
  float sceneColour[3];
  float ambient[3], diffuse[3], specular[3];
  float diffuseAlpha;
  float shininess;
};

struct Derived {
  const g::ContextWords* ctx;
  uint32_t mode;
  float objectToClip[16], objectToWindow[16], inverseTranspose[16];
  bool affine;
  bool perspectiveInverse;  // the plane-normal procedures light
  bool general;             // positional or spot lights, or a local viewer
  float clipBounds[6], viewportScale[3], viewportOffset[3];
  float objectPlanes[6][4];
  uint32_t clipEnables;
  Light lights[g::kMaxLights];
  int lightCount;  // in the order they are summed
  float faceSign;
};

void DeriveWindow(Derived& d, uint32_t windowHeight) {
  const g::ContextWords& c = *d.ctx;
  const float x0 = float(int32_t(c.viewport[0])), y0 = float(int32_t(c.viewport[1]));
  const float w = float(int32_t(c.viewport[3])), h = float(int32_t(c.viewport[4]));
  const double n = AsFloat(c.viewport[2]), f = AsFloat(c.viewport[5]);
  const float halfWidth = w / 2.0f, halfHeight = h / 2.0f;
  const float centreX = x0 + 4096.0f + w / 2.0f;
  const float centreY = y0 + 4096.0f + h / 2.0f;
  const float sx = halfWidth, tx = centreX, sy = -halfHeight;
  // centreY carries the bias: the flip takes the unbiased centre.
  const float ty = float(windowHeight) - (centreY - 4096.0f) + 4096.0f;
  const float sz = float((f - n) * kDepthTop / 2), tz = float((n + f) * kDepthTop / 2);
  MultMatrix(c.modelview, c.projection, d.objectToClip);
  const float* m = d.objectToClip;
  d.affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
  const float window[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
  MultMatrix(d.objectToClip, window, d.objectToWindow);
  d.objectToWindow[12] -= 0.5f;
  d.objectToWindow[13] -= 0.5f;
  d.clipBounds[0] = tx - sx - 0.5f;
  d.clipBounds[1] = ty + sy - 0.5f;
  d.clipBounds[3] = tx + sx - 0.5f;
  d.clipBounds[4] = ty - sy - 0.5f;
  d.clipBounds[2] = tz - sz;
  d.clipBounds[5] = tz + sz;
  d.viewportScale[0] = sx;
  d.viewportScale[1] = sy;
  d.viewportScale[2] = sz;
  d.viewportOffset[0] = tx - 0.5f;
  d.viewportOffset[1] = ty - 0.5f;
  d.viewportOffset[2] = tz;
}

void DeriveLights(Derived& d) {
  const g::ContextWords& c = *d.ctx;
  float inverse[16];
  Invert(c.modelview, inverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d.inverseTranspose[4 * i + j] = inverse[4 * j + i];
  const float* it = d.inverseTranspose;
  d.perspectiveInverse = it[12] == 0.0f && it[13] == 0.0f && it[14] != 0.0f && it[15] != 1.0f;
  bool spotOrPositional = false;
  d.lightCount = 0;
  // Summed from the highest enabled light down, as the host's light list runs.
  for (int i = int(g::kMaxLights) - 1; i >= 0; --i) {
    if (!(c.lightsEnabled & (1u << i))) continue;
    const g::LightWords& s = c.lights[i];
    Light& l = d.lights[d.lightCount++];
    for (int k = 0; k < 3; ++k) {
      l.ambient[k] = s.ambient[k];
      l.diffuse[k] = s.diffuse[k];
      l.specular[k] = s.specular[k];
    }
    for (int k = 0; k < 4; ++k) l.position[k] = s.position[k];
    const float* e = s.spotDirection;
    const float q = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const float sk = (q == 1.0f || q == 0.0f) ? 1.0f : 1.0f / std::sqrt(q);
    for (int k = 0; k < 3; ++k) l.spotDirection[k] = e[k] * sk;
    l.spotExponent = s.spotExponent;
    l.constantAttenuation = s.constantAttenuation;
    l.linearAttenuation = s.linearAttenuation;
    l.quadraticAttenuation = s.quadraticAttenuation;
    l.cosCutoff = std::cos(s.spotCutoff * 0.017453292f);
    l.spot = s.spotCutoff != 180.0f;
    l.attenuationVaries = true;
    l.attenuationConstant = 0.0f;
    if (s.linearAttenuation == 0.0f && s.quadraticAttenuation == 0.0f) {
      l.attenuationConstant = s.constantAttenuation != 0.0f ? 1.0f / s.constantAttenuation : 0.0f;
      l.attenuationVaries = false;
    }
    if (l.position[3] == 0.0f) {
      l.attenuationConstant = 1.0f;
      l.attenuationVaries = false;
    }
    if (l.spot || l.position[3] != 0.0f) {
      spotOrPositional = true;
    } else {
      for (int k = 0; k < 3; ++k) l.direction[k] = l.position[k];
      Normalise3(l.direction);
      l.halfVector[0] = l.direction[0];
      l.halfVector[1] = l.direction[1];
      l.halfVector[2] = l.direction[2] + 1.0f;
      Normalise3(l.halfVector);
    }
  }
  d.general = (d.mode & g::kModeLocalViewer) || spotOrPositional;
}

void DeriveClipPlanes(Derived& d) {
  const g::ContextWords& c = *d.ctx;
  d.clipEnables = c.clipEnables & g::kClipPlaneBits;
  const float* m = c.modelview;
  for (int i = 0; i < 6; ++i) {
    if (!(d.clipEnables & (1u << i))) continue;
    const float* e = c.clipPlanes[i];
    for (int j = 0; j < 4; ++j)
      d.objectPlanes[i][j] = e[0] * m[4 * j + 0] + e[1] * m[4 * j + 1] + e[2] * m[4 * j + 2] + e[3] * m[4 * j + 3];
  }
}

Material MaterialOf(const g::ContextWords& c, const float* m) {
  Material r;
  for (int i = 0; i < 3; ++i) {
    r.ambient[i] = m[i];
    r.diffuse[i] = m[4 + i];
    r.specular[i] = m[8 + i];
    r.sceneColour[i] = c.lightModelAmbient[i] * m[i] + m[12 + i];
  }
  const float a = m[7];
  r.diffuseAlpha = a > 1.0f ? 1.0f : a >= 0.0f ? a : 0.0f;
  r.shininess = m[16];
  return r;
}

// ---- Vertices --------------------------------------------------------------------------------
struct Vertex {
  float object[4];
  float colour[4];
  float normal[3];
  float texCoord[4];
  bool edge;
  Material material[2];  // front, back: what was in force at this vertex
  float eye[4];
  bool eyeValid = false;
  float clip[4];
  float window[3];
  uint32_t codes = 0;
  float lit[2][4];
  bool litValid[2] = {false, false};
  float fogFactor = 0.0f;
  bool fogValid = false;
};

constexpr uint32_t kPropertyOffset[5] = {0, 4, 8, 12, 16};

// Colour material: the vertex colour replaces the tracked property.
void TrackColour(g::ContextWords& c, const float* colour) {
  const uint32_t face = (c.modeBits >> g::kModeColourMaterialFaceShift) & 3;
  const uint32_t property = (c.modeBits >> g::kModeColourMaterialModeShift) & 7;
  for (uint32_t f = 0; f < 2; ++f) {
    if (!(face & (1u << f))) continue;
    float* m = c.material[f];
    if (property == g::kColourMaterialAmbientAndDiffuse) {
      std::memcpy(m + kPropertyOffset[0], colour, 16);
      std::memcpy(m + kPropertyOffset[1], colour, 16);
    } else if (property < 4) {
      std::memcpy(m + kPropertyOffset[property], colour, 16);
    }
  }
}

// Material parts of a tagged feature word, applied to the context words.
const uint32_t* ApplyMaterialParts(g::ContextWords& c, uint32_t features, const uint32_t* w) {
  for (uint32_t shift : {g::kFeatureFrontShift, g::kFeatureBackShift, g::kFeatureBothShift}) {
    const uint32_t faces = shift == g::kFeatureFrontShift ? 1 : shift == g::kFeatureBackShift ? 2 : 3;
    for (uint32_t p = 0; p < 5; ++p) {
      if (!(features & (1u << (shift + p)))) continue;
      const uint32_t n = p < 4 ? 4 : 1;
      for (uint32_t f = 0; f < 2; ++f)
        if (faces & (1u << f)) std::memcpy(c.material[f] + kPropertyOffset[p], w, n * 4);
      w += n;
    }
  }
  return w;
}

// Reads the record's vertices (the record is measured, so every word is there); their count.
int ReadVertices(g::ContextWords& c, VertexCurrent& current, const uint32_t* record, Vertex* out) {
  const uint32_t h = record[0];
  const bool tagged = g::Classify(h) == g::Kind::Tagged;
  const uint32_t count = record[1];
  const uint32_t* w = record + 2;
  uint32_t featureWord = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t features;
    if (tagged) {
      features = *w++;
    } else {
      if (k % 8 == 0) featureWord = *w++;
      features = g::Nibble(featureWord, k);
    }
    Vertex& v = out[k];
    if (features & g::kFeatureColour) {
      const int n = (h & g::kVertexColour4) ? 4 : 3;
      for (int i = 0; i < n; ++i) current.colour[i] = AsFloat(*w++);
      if (n == 3) current.colour[3] = 1.0f;
      if (c.modeBits & g::kModeColourMaterial) TrackColour(c, current.colour);
    }
    if (features & g::kFeatureNormal)
      for (float& f : current.normal) f = AsFloat(*w++);
    if (features & g::kFeatureTexture) {  // s, t, q: r is not sent
      current.texCoord[0] = AsFloat(*w++);
      current.texCoord[1] = AsFloat(*w++);
      current.texCoord[3] = AsFloat(*w++);
    }
    if (tagged) w = ApplyMaterialParts(c, features, w);
    for (int i = 0; i < 3; ++i) v.object[i] = AsFloat(*w++);
    v.object[3] = (h & g::kVertexPosition4) ? AsFloat(*w++) : 1.0f;
    std::memcpy(v.colour, current.colour, sizeof v.colour);
    std::memcpy(v.normal, current.normal, sizeof v.normal);
    std::memcpy(v.texCoord, current.texCoord, sizeof v.texCoord);
    v.edge = (features & g::kFeatureEdge) != 0;
    v.material[kFront] = MaterialOf(c, c.material[0]);
    v.material[kBack] = MaterialOf(c, c.material[1]);
  }
  return int(count);
}

// Clip codes: bits 0-5 outside the view volume's bounds, 6-11 outside user
// clip plane 0-5.
constexpr uint32_t UserPlaneCode(int plane) { return 1u << (6 + plane); }
constexpr uint32_t kUserPlaneCodes = g::kClipPlaneBits << 6;

uint32_t UserPlaneCodes(const Derived& d, const float* o) {
  uint32_t codes = 0;
  for (int i = 0; i < 6; ++i) {
    if (!(d.clipEnables & (1u << i))) continue;
    const float* p = d.objectPlanes[i];
    // not(>= 0): a NaN distance is outside.
    if (!(p[0] * o[0] + p[1] * o[1] + p[2] * o[2] + p[3] * o[3] >= 0.0f)) codes |= UserPlaneCode(i);
  }
  return codes;
}

void Transform(const Derived& d, bool projective, Vertex& v) {
  const float* o = v.object;
  if (!projective) {
    // Window coordinates at once; w is 1 on this path.
    const float p[4] = {o[0], o[1], o[2], 1.0f};
    uint32_t codes = UserPlaneCodes(d, p);
    const float* m = d.objectToWindow;
    for (int r = 0; r < 3; ++r) v.window[r] = m[r] * o[0] + m[4 + r] * o[1] + m[8 + r] * o[2] + m[12 + r];
    for (int a = 0; a < 3; ++a) {
      if (d.clipBounds[a] > v.window[a]) codes |= 1u << a;
      if (!(v.window[a] <= d.clipBounds[3 + a])) codes |= 1u << (3 + a);
    }
    v.clip[3] = 1.0f;
    v.codes = codes;
    return;
  }
  uint32_t codes = UserPlaneCodes(d, o);
  for (int r = 0; r < 4; ++r) v.clip[r] = Row(d.objectToClip, o, r);
  const float cw = v.clip[3];
  for (int a = 0; a < 3; ++a) {
    if (-cw > v.clip[a]) codes |= 1u << a;
    if (!(v.clip[a] <= cw)) codes |= 1u << (3 + a);
  }
  v.codes = codes;
}

void WindowFromClip(const Derived& d, Vertex& v) {
  const float inv = 1.0f / v.clip[3];
  for (int a = 0; a < 3; ++a) v.window[a] = v.clip[a] * d.viewportScale[a] * inv + d.viewportOffset[a];
}

// ---- Lighting and fog --------------------------------------------------------------------------
const float* Eye(const Derived& d, Vertex& v) {
  if (!v.eyeValid) {
    for (int r = 0; r < 4; ++r) v.eye[r] = Row(d.ctx->modelview, v.object, r);
    v.eyeValid = true;
  }
  return v.eye;
}

void TransformNormal(const Derived& d, const float* n, float w, float* t) {
  const float* it = d.inverseTranspose;
  for (int r = 0; r < 3; ++r) t[r] = it[r] * n[0] + it[4 + r] * n[1] + it[8 + r] * n[2] + it[12 + r] * w;
  if (d.mode & g::kModeNormalize) {
    const float q = Dot3(t, t);
    if (q > 0.0f) {
      const float k = 1.0f / std::sqrt(q);
      t[0] *= k;
      t[1] *= k;
      t[2] *= k;
    }
  }
}

struct Face {
  const Material* m;
  float sign;
};

void LightDirectional(const Derived& d, const Face& f, const float* t, float* colour) {
  for (int c = 0; c < 3; ++c) colour[c] = f.m->sceneColour[c];
  colour[3] = f.m->diffuseAlpha;
  const bool specular = f.m->specular[0] != 0.0f || f.m->specular[1] != 0.0f || f.m->specular[2] != 0.0f;
  for (int i = 0; i < d.lightCount; ++i) {
    const Light& l = d.lights[i];
    for (int c = 0; c < 3; ++c) colour[c] += l.ambient[c] * f.m->ambient[c];
    const float nd = f.sign * Dot3(t, l.direction);
    if (!(nd > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) colour[c] += nd * l.diffuse[c] * f.m->diffuse[c];
    const float nh = f.sign * Dot3(t, l.halfVector);
    if (specular && nh > 0.0f) {
      const float p = PowerLookup(nh, f.m->shininess);
      for (int c = 0; c < 3; ++c) colour[c] += p * l.specular[c] * f.m->specular[c];
    }
  }
}

void LightGeneral(const Derived& d, const Face& f, const float* t, const float* eye, float* colour) {
  float viewer[3] = {0.0f, 0.0f, 1.0f};
  if (d.mode & g::kModeLocalViewer) {
    const float k = eye[3] != 0.0f ? 1.0f / eye[3] : 1.0f;
    for (int c = 0; c < 3; ++c) viewer[c] = -eye[c] * k;
    Normalise3(viewer);
  }
  for (int c = 0; c < 3; ++c) colour[c] = f.m->sceneColour[c];
  colour[3] = f.m->diffuseAlpha;
  const bool specular = f.m->specular[0] != 0.0f || f.m->specular[1] != 0.0f || f.m->specular[2] != 0.0f;
  const bool vertexAtInfinity = eye[3] == 0.0f;
  for (int i = 0; i < d.lightCount; ++i) {
    const Light& l = d.lights[i];
    const float* p = l.position;
    float vp[3];
    if (p[3] == 0.0f) {
      for (int c = 0; c < 3; ++c) vp[c] = vertexAtInfinity ? p[c] - eye[c] : p[c];
    } else if (vertexAtInfinity) {
      for (int c = 0; c < 3; ++c) vp[c] = -eye[c];
    } else {
      for (int c = 0; c < 3; ++c) vp[c] = p[c] / p[3] - eye[c] / eye[3];
    }
    const float d2 = Dot3(vp, vp);
    Normalise3(vp);
    float factor = l.attenuationConstant;
    if (l.attenuationVaries) {
      const float dist = std::sqrt(d2);
      factor = 1.0f / (l.constantAttenuation + dist * (l.linearAttenuation + dist * l.quadraticAttenuation));
    }
    if (l.spot) {
      float k = -Dot3(vp, l.spotDirection);
      if (!(k > 0.0f)) k = 0.0f;
      factor = k < l.cosCutoff ? 0.0f : factor * PowerLookup(k, l.spotExponent);
    }
    if (factor == 0.0f) continue;
    float term[3];
    for (int c = 0; c < 3; ++c) term[c] = l.ambient[c] * f.m->ambient[c];
    const float nvp = f.sign * Dot3(t, vp);
    if (nvp > 0.0f) {
      for (int c = 0; c < 3; ++c) term[c] += nvp * l.diffuse[c] * f.m->diffuse[c];
      if (specular) {
        float hv[3];
        for (int c = 0; c < 3; ++c) hv[c] = vp[c] + viewer[c];
        Normalise3(hv);
        const float nh = f.sign * Dot3(t, hv);
        if (nh > 0.0f) {
          const float pw = PowerLookup(nh, f.m->shininess);
          for (int c = 0; c < 3; ++c) term[c] += pw * l.specular[c] * f.m->specular[c];
        }
      }
    }
    for (int c = 0; c < 3; ++c) colour[c] += term[c] * factor;
  }
}

float EyeW(const Derived& d, const Vertex& v) {
  if (v.eyeValid) return v.eye[3];
  return Row(d.ctx->modelview, v.object, 3);
}

// The colour of the vertex for the face being drawn: lit, or its own.
const float* ColourOf(const Derived& d, Vertex& v, bool backFace) {
  if (!(d.mode & g::kModeLighting)) return v.colour;
  // One-sided lighting lights a back face as a front face.
  const bool back = backFace && (d.mode & g::kModeTwoSided);
  const uint32_t slot = back ? kBack : kFront;
  if (v.litValid[slot]) return v.lit[slot];
  const Face f{&v.material[slot], back ? -1.0f : 1.0f};
  float t[3];
  // The modelview's inverse with a perspective bottom row takes the normal as
  // a plane through the vertex.
  const float w = d.perspectiveInverse ? -(v.object[0] * v.normal[0] + v.object[1] * v.normal[1] +
                                            v.object[2] * v.normal[2])
                                       : 1.0f;
  TransformNormal(d, v.normal, w, t);
  if (d.general || EyeW(d, v) == 0.0f)
    LightGeneral(d, f, t, Eye(d, v), v.lit[slot]);
  else
    LightDirectional(d, f, t, v.lit[slot]);
  v.litValid[slot] = true;
  return v.lit[slot];
}

float Clamp01(float c) { return c > 1.0f ? 1.0f : c >= 0.0f ? c : 0.0f; }

float FogFactor(const Derived& d, Vertex& v) {
  if (v.fogValid) return v.fogFactor;
  const g::FogWords& fog = d.ctx->fog;
  const float* m = d.ctx->modelview;
  const float z = v.eyeValid ? v.eye[2] : Row(m, v.object, 2);
  float f = 0.0f;
  switch ((d.mode & g::kModeFogField) >> g::kModeFogShift) {
    case 2: f = ExpLookup(fog.density * std::fabs(z)); break;
    case 3: {
      const float dz = fog.density * z;
      f = ExpLookup(dz * dz);
      break;
    }
    default:
      if (fog.start != fog.end) {
        const float r = (fog.end - std::fabs(z)) / (fog.end - fog.start);
        f = r > 0.0f ? r : 0.0f;
      }
      break;
  }
  v.fogFactor = f < 1.0f ? f : 1.0f;
  v.fogValid = true;
  return v.fogFactor;
}

bool FogOn(const Derived& d) { return (d.mode & g::kModeFogField) != 0; }

void Fogged(const Derived& d, Vertex& v, const float* colour, float* out) {
  const float f = FogFactor(d, v);
  const float* fog = d.ctx->fog.colour;
  for (int c = 0; c < 3; ++c) out[c] = fog[c] * (1.0f - f) + Clamp01(colour[c]) * f;
  out[3] = Clamp01(colour[3]);
}

// s and t of a sphere map: the eye direction reflected about the eye-space
// normal.
std::array<float, 2> SphereMap(const Derived& d, Vertex& v) {
  const float* eye = Eye(d, v);
  float u[3] = {eye[0], eye[1], eye[2]};
  const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  if (uu != 1.0f && uu != 0.0f) {
    const float len = std::sqrt(uu);
    for (float& c : u) c /= len;
  }
  const float* t = d.inverseTranspose;
  float n[3];
  for (int r = 0; r < 3; ++r) n[r] = t[r] * v.normal[0] + t[4 + r] * v.normal[1] + t[8 + r] * v.normal[2] + t[12 + r];
  if (d.mode & g::kModeNormalize) {
    const float q = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (q > 0.0f) {
      const float len = std::sqrt(q);
      for (float& c : n) c /= len;
    }
  }
  const float nu2 = 2.0f * (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]);
  const float r[3] = {u[0] - nu2 * n[0], u[1] - nu2 * n[1], u[2] - nu2 * n[2]};
  const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
  if (m == 0.0f) return {0.5f, 0.5f};
  return {r[0] / m + 0.5f, r[1] / m + 0.5f};
}

// The texture coordinates a vertex draws with: generated where the
// selector says, then through the texture matrix unless it is the identity.
void TexCoordOf(const Derived& d, Vertex& v, float* st) {
  const g::ContextWords& c = *d.ctx;
  float out[4];
  for (int i = 0; i < 4; ++i) {
    const uint32_t mode = (c.texGenSelector >> (4 * i)) & 0xF;
    const float* p = c.texGenPlanes[i];
    if (mode == g::kGenEyeLinear) {
      const float* eye = Eye(d, v);
      out[i] = p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3];
    } else if (mode == g::kGenObjectLinear) {
      const float* o = v.object;
      out[i] = p[0] * o[0] + p[1] * o[1] + p[2] * o[2] + p[3] * o[3];
    } else if (mode == g::kGenSphereMap) {
      out[i] = SphereMap(d, v)[i & 1];
    } else {
      out[i] = v.texCoord[i];
    }
  }
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float* m = c.textureMatrix;
  if (std::memcmp(m, kIdentity, sizeof kIdentity) != 0) {
    for (int r = 0; r < 4; ++r) st[r] = m[r] * out[0] + m[4 + r] * out[1] + m[8 + r] * out[2] + m[12 + r] * out[3];
  } else {
    std::memcpy(st, out, sizeof out);
  }
}

// Texture words as the host path scales them: offsets from the reference
// vertex's s and t (hardware textures repeat), all of s, t and q times
// 100 x the primitive's smallest w over the vertex's own w.
struct TextureScale {
  float offsetS = 0.0f, offsetT = 0.0f, scale = 1.0f;
  void Prepare(float refS, float refT, float wmin) {
    offsetS = std::floor(refS);
    offsetT = std::floor(refT);
    scale = 100.0f * wmin;
  }
  void Words(const float* st, float w, float* out) const {
    const float factor = Bits(w) == Bits(1.0f) ? scale : scale / w;
    out[0] = (st[0] - offsetS) * factor;
    out[1] = (st[1] - offsetT) * factor;
    out[2] = st[3] * factor;
  }
};

// ---- Packets -----------------------------------------------------------------------------------
struct Packets {
  std::vector<uint32_t>& out;
  uint32_t base;   // mode bits of the raster mode, as the host path's packet headers carry them
  uint32_t format;
  bool depth, alpha, texture;

  void Open() { out.push_back(engine::Tri(format, 0) | base); }
  void Put(float x, float y, float z, const float* rgba, const float* stq = nullptr) {
    out.push_back(Bits(x));
    out.push_back(Bits(y));
    if (depth) out.push_back(Bits(z));
    if (texture)
      for (int c = 0; c < 3; ++c) out.push_back(Bits(stq[c]));
    for (int c = 0; c < 3; ++c) out.push_back(Bits(rgba[c]));
    if (alpha) out.push_back(Bits(rgba[3]));
  }
  void Close() { out.push_back(prim::kVertexEnd); }
};

// Vertex formats of the packets: float positions and colours, depth when
// the depth test is on (and with texture coordinates), alpha when the record
// carries it.
constexpr uint32_t FormatOf(bool depth, bool alpha, bool texture) {
  return prim::FormatBits(2, depth || texture, texture, 2, alpha);
}

// ---- Clipping ----------------------------------------------------------------------------------
struct ClipVertex {
  float x, y, z, w;
  float weight[4];
  bool edge;  // the edge that starts here is drawn (outlines)
};
constexpr int kClipSlots = 32;
constexpr int kClipPool = 64;

struct ClipList {
  ClipVertex* v[kClipSlots];
  int count = 0;
  bool overflow = false;
  void Append(ClipVertex* c) {
    if (count >= kClipSlots - 1) {
      overflow = true;
      return;
    }
    v[count++] = c;
  }
};

inline bool Inside(float d) { return std::bit_cast<uint32_t>(d) <= 0x80000000u; }

void Mix(ClipVertex* n, float t, const ClipVertex* a, const ClipVertex* b) {
  const float u = 1.0f - t;
  n->x = t * a->x + u * b->x;
  n->y = t * a->y + u * b->y;
  n->z = t * a->z + u * b->z;
  n->w = t * a->w + u * b->w;
  for (int j = 0; j < 4; ++j) n->weight[j] = t * a->weight[j] + u * b->weight[j];
}

struct Clipper {
  ClipVertex pool[kClipPool];
  int used = 0;
  ClipList lists[2];

  ClipVertex* Spare() { return used < kClipPool ? &pool[used++] : nullptr; }

  // One Sutherland-Hodgman pass; false when fewer than three vertices (two
  // for a segment) stay.
  template <class Distance>
  bool Pass(ClipList*& in, ClipList*& out, Distance distance) {
    out->count = 0;
    out->overflow = false;
    if (in->count == 2) {
      ClipVertex *s = in->v[0], *e = in->v[1];
      const float dS = distance(s), dE = distance(e);
      const bool sIn = Inside(dS), eIn = Inside(dE);
      if (!sIn && !eIn) return false;
      ClipVertex* n = nullptr;
      if (!(sIn && eIn)) {
        n = Spare();
        if (!n) return false;
        if (eIn)
          Mix(n, dE / (dE - dS), s, e);
        else
          Mix(n, dS / (dS - dE), e, s);
        n->edge = true;
      }
      out->Append(sIn ? s : n);
      out->Append(sIn && !eIn ? n : e);
      std::swap(in, out);
      return true;
    }
    out->overflow = false;
    ClipVertex* s = in->v[in->count - 1];
    float dS = distance(s);
    for (int k = 0; k < in->count; ++k) {
      ClipVertex* e = in->v[k];
      const float dE = distance(e);
      const bool sIn = Inside(dS), eIn = Inside(dE);
      if (sIn && eIn) {
        out->Append(e);
      } else if (sIn || eIn) {
        ClipVertex* n = Spare();
        if (!n) return false;
        if (eIn) {  // entering: continues the cut edge
          Mix(n, dE / (dE - dS), s, e);
          n->edge = s->edge;
        } else {  // leaving: the new edge along the plane is a boundary
          Mix(n, dS / (dS - dE), e, s);
          n->edge = true;
        }
        out->Append(n);
        if (eIn) out->Append(e);
      }
      if (out->overflow) return false;
      s = e;
      dS = dE;
    }
    std::swap(in, out);
    return in->count >= 3;
  }
};

struct ViewPlane {
  int bit, axis;
  bool max;
};
constexpr ViewPlane kViewPlanes[6] = {{0, 0, false}, {3, 0, true}, {1, 1, false},
                                      {4, 1, true},  {2, 2, false}, {5, 2, true}};

// N vertices, newest first, clipped into `list` (drawing order); its count,
// 0 when nothing is left.
template <int N>
int ClipPolygon(const Derived& d, bool projective, Vertex* const (&v)[4], Clipper& cl, ClipVertex** list) {
  static_assert(N >= 2 && N <= 4);
  uint32_t orCodes = 0;
  for (int i = 0; i < N; ++i) orCodes |= v[i]->codes;
  const bool userPlanes = (orCodes & kUserPlaneCodes) != 0;
  ClipList* in = &cl.lists[0];
  ClipList* out = &cl.lists[1];
  in->count = 0;
  for (int k = 0; k < N; ++k) {
    const Vertex* src = v[N - 1 - k];
    ClipVertex* c = cl.Spare();
    const float* p = userPlanes ? src->object : (projective ? src->clip : src->window);
    c->x = p[0];
    c->y = p[1];
    c->z = p[2];
    c->w = projective ? p[3] : 1.0f;
    for (float& w : c->weight) w = 0.0f;
    c->weight[N - 1 - k] = 1.0f;
    c->edge = N == 2 || src->edge;
    in->Append(c);
  }
  if (userPlanes) {
    for (int i = 0; i < 6; ++i) {
      if (!(orCodes & UserPlaneCode(i))) continue;
      const float* plane = d.objectPlanes[i];
      auto distance = [&](const ClipVertex* c) {
        return plane[0] * c->x + plane[1] * c->y + plane[2] * c->z + plane[3] * (projective ? c->w : 1.0f);
      };
      if (!cl.Pass(in, out, distance)) return 0;
    }
    for (int k = 0; k < in->count; ++k) {
      ClipVertex* c = in->v[k];
      float pos[4] = {0, 0, 0, 0};
      for (int j = 0; j < N; ++j)
        for (int a = 0; a < (projective ? 4 : 3); ++a) pos[a] += c->weight[j] * (projective ? v[j]->clip[a] : v[j]->window[a]);
      c->x = pos[0];
      c->y = pos[1];
      c->z = pos[2];
      c->w = projective ? pos[3] : 1.0f;
    }
  }
  for (const ViewPlane& p : kViewPlanes) {
    if (!(orCodes & (1u << p.bit))) continue;
    auto distance = [&](const ClipVertex* c) {
      const float x = p.axis == 0 ? c->x : p.axis == 1 ? c->y : c->z;
      if (projective) return p.max ? c->w - x : c->w + x;
      return p.max ? d.clipBounds[3 + p.axis] - x : x - d.clipBounds[p.axis];
    };
    if (!cl.Pass(in, out, distance)) return 0;
  }
  if (projective) {
    for (int k = 0; k < in->count; ++k) {
      ClipVertex* c = in->v[k];
      const float inv = 1.0f / c->w;
      c->x = c->x * d.viewportScale[0] * inv + d.viewportOffset[0];
      c->y = c->y * d.viewportScale[1] * inv + d.viewportOffset[1];
      c->z = c->z * d.viewportScale[2] * inv + d.viewportOffset[2];
    }
  }
  for (int k = 0; k < in->count; ++k) list[k] = in->v[k];
  return in->count;
}

// ---- Lines and points --------------------------------------------------------------------------
// Thin lines send y lowered by 4097 / 2^24, as the host path's.
constexpr uint32_t kLineBiasBits = 0x39800800;
float LoweredY(float y) { return float(double(y) - double(std::bit_cast<float>(kLineBiasBits))); }

// Whole pixels of a size: at least 1, rounded, at most 2048.
int32_t PixelSize(float v) {
  constexpr float kMax = 2048.0f;
  if (!(v >= 1.0f)) return 1;
  const double rounded = double(v) + 0.5;
  return rounded >= double(kMax) ? int32_t(kMax) : int32_t(rounded);
}

bool NonFinite(float f) { return (Bits(f) & 0x7F800000) == 0x7F800000; }
// Less `less` pixels; a window position at the ends of the range saturates.
int32_t Unbiased(float biased, int32_t less = 0) { return SaturatingCast<int32_t>(double(biased) - 4096.0 - less); }

// The integer part of z + 0.5, saturated to the depth register.
uint32_t DepthWord(float z) {
  const double v = double(z + 0.5f);
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

uint32_t PackedColour(const float* rgba) {
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = Bits(rgba[i]);
    float c = rgba[i];
    if (bits > 0x80000000u)
      c = 0.0f;
    else if (bits > 0x3F800000u && bits < 0x80000000u)
      c = 1.0f;
    packed |= uint32_t(c * 255.0f + 0.5f) << (8 * i);
  }
  return packed;
}

// Component i of the texture coordinates mixed by a clip vertex's weights.
float MixTex(const ClipVertex* p, const float (*tc)[4], int i) {
  return p->weight[0] * tc[0][i] + p->weight[1] * tc[1][i] + p->weight[2] * tc[2][i] + p->weight[3] * tc[3][i];
}
float SmallestW(ClipVertex* const* list, int n) {
  float w = list[0]->w;
  for (int k = 0; k < n; ++k)
    if (list[k]->w < w) w = list[k]->w;
  return w;
}

// Vec packets of lines and outlines, PutPix runs and fills of points. One
// packet stays open while the next primitive can extend it.
struct Strokes {
  const Derived& d;
  std::vector<uint32_t>& out;
  uint32_t base;  // packet mode bits
  bool depth, alpha, texture;
  uint32_t open = 0;  // header of the open packet, 0 when none
  uint32_t closer = 0;

  void Close() {
    if (open) out.push_back(closer);
    open = 0;
  }
  // Opens a packet of this header unless it is the open one.
  void Open(uint32_t header, uint32_t end, bool extend) {
    if (extend && open == header) return;
    Close();
    out.push_back(header);
    open = header;
    closer = end;
  }
  uint32_t VecFormat() const { return prim::FormatBits(2, depth || texture, texture, 2, alpha); }
  uint32_t VecHeader(uint32_t extra) const { return base | extra | engine::Vec(VecFormat(), 0); }
  void Put(float x, float y, float z, const float* rgba, const float* stq) {
    out.push_back(Bits(x));
    out.push_back(Bits(y));
    if (depth || texture) out.push_back(Bits(z));
    if (texture)
      for (int c = 0; c < 3; ++c) out.push_back(Bits(stq[c]));
    for (int c = 0; c < 3; ++c) out.push_back(Bits(rgba[c]));
    if (alpha) out.push_back(Bits(rgba[3]));
  }
  void PutThin(const float* window, const float* rgba, const float* stq) {
    Put(window[0], LoweredY(window[1]), window[2], rgba, stq);
  }

  // A wide segment: parallel lines displaced along the minor axis, as
  // independent pairs of one packet.
  // `stipple`: each parallel line starts the pattern at the same place,
  // reloaded into register 5 in front of it.
  void Wide(uint32_t extra, int32_t width, const float* s, const float* sc, const float* ss, const float* e,
            const float* ec, const float* es, const uint32_t* stipple = nullptr) {
    const float dx = e[0] - s[0], dy = e[1] - s[1];
    const bool xMajor = std::fabs(dy) <= std::fabs(dx);
    float sx = s[0], sy = s[1], ex = e[0], ey = e[1];
    float* minorS = xMajor ? &sy : &sx;
    float* minorE = xMajor ? &ey : &ex;
    const float offset = float(uint32_t((width - 1) >> 1));
    *minorS -= offset;
    *minorE -= offset;
    const uint32_t header = VecHeader(extra | prim::kModeSegments);
    Open(header, prim::kVertexEnd, true);
    for (int32_t i = 0; i < width; ++i) {
      if (stipple) {
        out.insert(out.end(), {prim::kVertexEnd, engine::LoadRegister(engine::Reg::StippleControl), *stipple, header});
      }
      Put(sx, sy, s[2], sc, ss);
      Put(ex, ey, e[2], ec, es);
      *minorS += 1.0f;
      *minorE += 1.0f;
    }
  }

  // A point at window coordinates `w`: a pixel of a PutPix run, or the
  // fill of a square of `size` pixels.
  // A clipped polygon's points (`listed`) round y to nearest, halfway rows
  // down; a point of its own takes halfway rows to the smaller y.
  // A textured point is a zero-length segment of independent pairs, a wider
  // one a four-corner Tri strip with one set of texture words.
  void Point(const float* w, const float* rgba, const float* stq, int32_t size, bool listed = false) {
    const float nearestY = listed ? std::floor(w[1] + 0.5f) : std::ceil(w[1] + 0.5f) - 1.0f;
    if (texture && size <= 1) {
      const float px = std::floor(w[0] + 0.5f), py = nearestY;
      Open((base & ~prim::kModePointVecClears) | engine::Vec(VecFormat(), prim::kModeSegments), prim::kVertexEnd,
           true);
      Put(px, py, w[2], rgba, stq);
      Put(px, py, w[2], rgba, stq);
      return;
    }
    if (texture) {
      Close();
      const bool even = (size & 1) == 0;
      const float px = even ? std::floor(w[0] + 1.0f) : std::floor(w[0] + 0.5f);
      const float py = even ? std::ceil(w[1]) : nearestY;
      const float x0 = px - float(size >> 1), y0 = py - float(size >> 1);
      const float x1 = x0 + float(size + 1), y1 = y0 + float(size + 1);
      out.insert(out.end(), {engine::LoadRegister(engine::Reg::Color), PackedColour(rgba)});
      out.push_back(base | engine::Tri(prim::FormatBits(2, true, true, 0, false), 0));
      const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
      for (const auto& c : corners)
        out.insert(out.end(), {Bits(c[0]), Bits(c[1]), Bits(w[2]), Bits(stq[0]), Bits(stq[1]), Bits(stq[2])});
      out.push_back(prim::kVertexEnd);
      return;
    }
    if (size <= 1) {
      const float px = std::floor(w[0] + 0.5f), py = nearestY;
      const uint32_t position = engine::Pack(Unbiased(px), Unbiased(py));
      const uint32_t header = base | engine::PutPix(prim::PointFormatBits(2, alpha), 0);
      if (depth) {
        Close();
        out.insert(out.end(), {engine::LoadRegister(engine::Reg::Depth), DepthWord(w[2]), header, position});
      } else {
        Open(header, prim::kPointEnd, true);
        out.push_back(position);
      }
      for (int c = 0; c < (alpha ? 4 : 3); ++c) out.push_back(Bits(rgba[c]));
      if (depth) out.push_back(prim::kPointEnd);
      return;
    }
    Close();
    const bool even = (size & 1) == 0;
    const float px = even ? std::floor(w[0] + 1.0f) : std::floor(w[0] + 0.5f);
    const float py = even ? std::ceil(w[1]) : nearestY;
    const int32_t x0 = Unbiased(px, size >> 1), y0 = Unbiased(py, size >> 1);
    out.insert(out.end(), {engine::LoadRegister(engine::Reg::Color), PackedColour(rgba)});
    if (depth) out.insert(out.end(), {engine::LoadRegister(engine::Reg::Depth), DepthWord(w[2])});
    out.insert(out.end(), {engine::RecFill(base), engine::Pack(x0, y0), engine::Pack(size, size)});
  }

  // The clipper's list as outlines: every run of flagged entries one
  // polyline of those entries and the entry after the run.
  // `tc` holds the four arguments' texture coordinates when textured.
  void Outline(ClipVertex* const* list, int n, const float (*c)[4], const float (*tc)[4]) {
    const uint32_t h = VecHeader(0);
    Close();
    TextureScale ts;
    if (texture) ts.Prepare(MixTex(list[0], tc, 0), MixTex(list[0], tc, 1), SmallestW(list, n));
    auto put = [&](const ClipVertex* p) {
      float rgba[4];
      for (int i = 0; i < 4; ++i)
        rgba[i] = p->weight[0] * c[0][i] + p->weight[1] * c[1][i] + p->weight[2] * c[2][i] + p->weight[3] * c[3][i];
      float stq[3] = {};
      if (texture) {
        const float raw[4] = {MixTex(p, tc, 0), MixTex(p, tc, 1), 0.0f, MixTex(p, tc, 3)};
        ts.Words(raw, p->w, stq);
      }
      Put(p->x, LoweredY(p->y), p->z, rgba, stq);
    };
    for (int k = 0; k < n; ++k) {
      const ClipVertex* cur = list[k];
      if (cur->edge && !open) {
        Open(h, prim::kVertexEnd, false);
        put(cur);
      } else if (cur->edge) {
        put(cur);
      } else if (open) {
        put(cur);
        Close();
      }
    }
  }
};

// ---- Primitives --------------------------------------------------------------------------------
enum class Family { Strip, Fan, Quad };

enum class PolygonMode { Fill, Line, Point };

struct Drawer {
  Derived& d;
  Packets& pk;
  Strokes& st;
  bool projective;
  bool flat;
  bool polygonFlat = false;  // flat polygons: the first vertex gives the colour
  Vertex* first = nullptr;
  int32_t pointSize = 1;
  TextureScale lineTexture;  // of the open polyline
  VertexCurrent* current = nullptr;
  uint32_t stippleControl = 0;  // register 5 as the half loaded it
  uint32_t stippleRepeat = 1;
  int32_t lineWidth = 1;

  // Register 5 where the next wide segment's pattern begins, and the
  // pattern pixels the segment from s to e uses after it.
  uint32_t StippleRegister() const {
    const uint32_t p = SaturateToUint32(current->stipplePosition);
    const uint32_t f = stippleRepeat > 1 ? stippleRepeat : 1u;
    const uint32_t q = p / f;
    return engine::StippleControlAt(stippleControl, q % 16, p - q * f);  // 16 pattern bits
  }
  void AdvanceStipple(const float* s, const float* e, bool continues) {
    const bool xMajor = std::fabs(e[0] - s[0]) >= std::fabs(e[1] - s[1]);
    const float a = xMajor ? s[0] : s[1], b = xMajor ? e[0] : e[1];
    float adv = std::fabs(std::floor(a) - std::floor(b));
    if (std::floor(b) == b) adv += 1.0f;
    if (std::floor(a) == a) adv -= 1.0f;
    current->stipplePosition = continues ? current->stipplePosition + adv : adv;
  }

  float Area(const Vertex* a, const Vertex* b, const Vertex* c) const {
    return (a->window[0] - c->window[0]) * (b->window[1] - c->window[1]) -
           (a->window[1] - c->window[1]) * (b->window[0] - c->window[0]);
  }
  template <int N>
  bool Back(Vertex* const* v) const {
    float area;
    if constexpr (N == 4) {
      area = Area(v[0], v[2], v[3]);
      if (!(area != 0.0f && area == area)) area = Area(v[0], v[1], v[2]);
    } else {
      area = Area(v[0], v[1], v[2]);
    }
    return !(area * d.faceSign > 0.0f);  // a zero area is a back face
  }
  bool Culled(bool back) const {
    if (!(d.mode & g::kModeCull)) return false;
    return back == !(d.mode & g::kModeCullFront);
  }
  PolygonMode ModeOf(bool back) const {
    const uint32_t line = back ? g::kModeBackLine : g::kModeFrontLine;
    const uint32_t point = back ? g::kModeBackPoint : g::kModeFrontPoint;
    return (d.mode & point) ? PolygonMode::Point : (d.mode & line) ? PolygonMode::Line : PolygonMode::Fill;
  }

  // The lit (or own) colour of a vertex, or of the first vertex of a flat polygon.
  const float* Lit(Vertex& v, bool back) { return polygonFlat ? ColourOf(d, *first, back) : ColourOf(d, v, back); }
  void Finish(Vertex& v, const float* c, float* out) {
    if (FogOn(d))
      Fogged(d, v, c, out);
    else
      std::memcpy(out, c, 16);
  }

  // The draw colours of the primitive's vertices (newest first, the first
  // one provoking), after fog.
  template <int N>
  void Colours(Vertex* const* v, bool back, float (*out)[4]) {
    const float* provoking = Lit(*v[0], back);
    for (int i = 0; i < N; ++i) Finish(*v[i], flat ? provoking : Lit(*v[i], back), out[i]);
  }

  // A segment from s to e of a polyline: opens a packet for its first
  // segment (s then e), extends it with e otherwise.
  // The texture words of a segment's end points, scaled as a first segment
  // from s (`prepare`) or with the scale of the packet's first segment.
  void SegmentTexture(Vertex& s, Vertex& e, bool prepare, float* ss, float* es) {
    if (!st.texture) return;
    float ts[4], te[4];
    TexCoordOf(d, e, te);
    if (prepare) {
      TexCoordOf(d, s, ts);
      lineTexture.Prepare(ts[0], ts[1], std::min(s.clip[3], e.clip[3]));
      lineTexture.Words(ts, s.clip[3], ss);
    }
    lineTexture.Words(te, e.clip[3], es);
  }

  // `source`: the vertex whose colour a flat segment takes (its end when null).
  void Segment(Vertex& s, Vertex& e, bool back, bool opens, uint32_t extra, Vertex* source = nullptr) {
    float cs[4], ce[4], ss[3] = {}, es[3] = {};
    const float* le = Lit(flat && source ? *source : e, back);
    Finish(e, le, ce);
    SegmentTexture(s, e, opens, ss, es);
    if (opens) {
      Finish(s, flat ? le : Lit(s, back), cs);
      st.Open(st.VecHeader(extra), prim::kVertexEnd, false);
      st.PutThin(s.window, cs, ss);
    }
    st.PutThin(e.window, ce, es);
  }

  // A wide outline edge: drawn as a first segment, the pattern from its start.
  void WideEdge(Vertex& s, Vertex& e, bool back, Vertex* source) {
    float cs[4], ce[4], ss[3] = {}, es[3] = {};
    const float* le = Lit(flat ? *source : e, back);
    Finish(e, le, ce);
    Finish(s, flat ? le : Lit(s, back), cs);
    SegmentTexture(s, e, true, ss, es);
    const bool stipple = (st.base & prim::kModeStippled) != 0;
    const uint32_t reg = stipple ? StippleRegister() : 0;
    if (stipple) AdvanceStipple(s.window, e.window, false);
    st.Wide(0, lineWidth, s.window, cs, ss, e.window, ce, es, stipple ? &reg : nullptr);
  }

  // `source`: the vertex whose colour a flat point takes (its own when null).
  void PointAt(Vertex& v, bool back, Vertex* source = nullptr) {
    float c[4], stq[3] = {};
    Finish(v, Lit(flat && source ? *source : v, back), c);
    if (st.texture) {
      // A point's own coordinates less their floor, at the base scale.
      float tc[4];
      TexCoordOf(d, v, tc);
      stq[0] = (tc[0] - std::floor(tc[0])) * 100.0f;
      stq[1] = (tc[1] - std::floor(tc[1])) * 100.0f;
      stq[2] = 100.0f;
    }
    st.Point(v.window, c, stq, pointSize);
  }

  template <int N>
  void Draw(Family family, Vertex* v0, Vertex* v1, Vertex* v2, Vertex* v3) {
    Vertex* const v[4] = {v0, v1, v2, v3};
    uint32_t orCodes = 0, andCodes = ~0u;
    for (int i = 0; i < N; ++i) {
      orCodes |= v[i]->codes;
      andCodes &= v[i]->codes;
    }
    bool back = false;
    if (!projective) {
      back = Back<N>(v);
      if (Culled(back)) return;
    }
    if (orCodes == 0) {
      if (projective) {
        for (int i = 0; i < N; ++i) WindowFromClip(d, *v[i]);
        back = Back<N>(v);
        if (Culled(back)) return;
      }
      for (int i = 0; i < N; ++i)
        if (NonFinite(v[i]->window[0]) || NonFinite(v[i]->window[1])) return;
      const PolygonMode mode = ModeOf(back);
      if (mode != PolygonMode::Fill) {
        // Oldest first; an unflagged edge breaks the outline. Flat edges
        // and points all take the provoking vertex's colour.
        Vertex* o[N];
        for (int k = 0; k < N; ++k) o[k] = v[N - 1 - k];
        if (mode == PolygonMode::Point) {
          for (Vertex* p : o)
            if (p->edge) PointAt(*p, back, v[0]);
          return;
        }
        bool opens = true;
        for (int k = 0; k < N; ++k) {
          if (!o[k]->edge) {
            opens = true;
            continue;
          }
          if (lineWidth > 1)
            WideEdge(*o[k], *o[(k + 1) % N], back, v[0]);
          else
            Segment(*o[k], *o[(k + 1) % N], back, opens, 0, v[0]);
          opens = false;
        }
        return;
      }
      float c[4][4];
      Colours<N>(v, back, c);
      static constexpr int kStrip[] = {2, 1, 0}, kFan[] = {1, 2, 0}, kQuad[] = {3, 2, 0, 1};
      const int* order = family == Family::Strip ? kStrip : family == Family::Fan ? kFan : kQuad;
      float stq[4][3] = {};
      if (pk.texture) {
        // The reference is the packet's first vertex.
        float tc[4][4];
        float wmin = v[0]->clip[3];
        for (int i = 0; i < N; ++i) {
          TexCoordOf(d, *v[i], tc[i]);
          if (v[i]->clip[3] < wmin) wmin = v[i]->clip[3];
        }
        TextureScale ts;
        ts.Prepare(tc[order[0]][0], tc[order[0]][1], projective ? wmin : 1.0f);
        for (int i = 0; i < N; ++i) ts.Words(tc[i], projective ? v[i]->clip[3] : 1.0f, stq[i]);
      }
      st.Close();
      pk.Open();
      for (int k = 0; k < N; ++k) {
        const Vertex* p = v[order[k]];
        pk.Put(p->window[0], p->window[1], p->window[2], c[order[k]], stq[order[k]]);
      }
      pk.Close();
      return;
    }
    if (andCodes != 0) return;
    Clipper cl;
    ClipVertex* list[kClipSlots];
    const int n = ClipPolygon<N>(d, projective, v, cl, list);
    if (n < 3) return;
    if (projective) {
      back = true;
      for (int k = 1; k + 1 < n; ++k) {
        const ClipVertex *a = list[0], *b = list[k], *e = list[k + 1];
        const float area = (b->y - a->y) * (e->x - a->x) - (b->x - a->x) * (e->y - a->y);
        if (area != 0.0f) {
          back = !(area * d.faceSign > 0.0f);
          break;
        }
      }
      if (Culled(back)) return;
    }
    for (int k = 0; k < n; ++k)
      if (NonFinite(list[k]->x) || NonFinite(list[k]->y)) return;
    // The four arguments; a triangle repeats its third vertex with weight 0.
    Vertex* args[4] = {v0, v1, v2, N == 4 ? v3 : v2};
    float c[4][4];
    Colours<4>(args, back, c);
    const PolygonMode mode = ModeOf(back);
    float tc[4][4] = {};
    if (st.texture)
      for (int i = 0; i < 4; ++i) TexCoordOf(d, *args[i], tc[i]);
    if (mode == PolygonMode::Line) {
      list[n] = list[0];  // closed
      if (lineWidth <= 1) {
        st.Outline(list, n + 1, c, tc);
        return;
      }
      // Wide: every flagged edge a wide segment, the pattern going on from
      // edge to edge.
      TextureScale ts;
      if (st.texture) ts.Prepare(MixTex(list[0], tc, 0), MixTex(list[0], tc, 1), SmallestW(list, n + 1));
      const bool stipple = (st.base & prim::kModeStippled) != 0;
      if (stipple) current->stipplePosition = 0.0f;
      auto entry = [&](const ClipVertex* p, float* w, float* rgba, float* stq) {
        w[0] = p->x;
        w[1] = p->y;
        w[2] = p->z;
        for (int i = 0; i < 4; ++i)
          rgba[i] = p->weight[0] * c[0][i] + p->weight[1] * c[1][i] + p->weight[2] * c[2][i] + p->weight[3] * c[3][i];
        if (st.texture) {
          const float raw[4] = {MixTex(p, tc, 0), MixTex(p, tc, 1), 0.0f, MixTex(p, tc, 3)};
          ts.Words(raw, p->w, stq);
        }
      };
      for (int k = 0; k < n; ++k) {
        if (!list[k]->edge) continue;
        float wa[3], wb[3], ca[4], cb[4], sa[3] = {}, sb[3] = {};
        entry(list[k], wa, ca, sa);
        entry(list[k + 1], wb, cb, sb);
        const uint32_t reg = stipple ? StippleRegister() : 0;
        if (stipple) AdvanceStipple(wa, wb, true);
        st.Wide(0, lineWidth, wa, ca, sa, wb, cb, sb, stipple ? &reg : nullptr);
      }
      return;
    }
    if (mode == PolygonMode::Point) {
      // One point per flagged entry; a list cut far outside is dropped whole.
      for (int k = 0; k < n; ++k)
        if (!(std::fabs(list[k]->x) <= 65536.0f && std::fabs(list[k]->y) <= 65536.0f)) return;
      st.Close();
      TextureScale ts;
      if (st.texture) ts.Prepare(MixTex(list[0], tc, 0), MixTex(list[0], tc, 1), SmallestW(list, n));
      for (int k = 0; k < n; ++k) {
        const ClipVertex* p = list[k];
        if (!p->edge) continue;
        float rgba[4], stq[3] = {};
        for (int i = 0; i < 4; ++i)
          rgba[i] = p->weight[0] * c[0][i] + p->weight[1] * c[1][i] + p->weight[2] * c[2][i] + p->weight[3] * c[3][i];
        if (st.texture) {
          const float raw[4] = {MixTex(p, tc, 0), MixTex(p, tc, 1), 0.0f, MixTex(p, tc, 3)};
          ts.Words(raw, p->w, stq);
        }
        const float w[3] = {p->x, p->y, p->z};
        st.Point(w, rgba, stq, pointSize, true);
      }
      return;
    }
    TextureScale ts;
    auto mixTex = [&](const ClipVertex* p, float* out) {
      for (int i : {0, 1, 3}) out[i] = MixTex(p, tc, i);
    };
    if (pk.texture) {
      float wmin = list[0]->w;
      for (int k = 0; k < n; ++k)
        if (list[k]->w < wmin) wmin = list[k]->w;
      float raw[4];
      mixTex(list[0], raw);
      ts.Prepare(raw[0], raw[1], wmin);
    }
    auto put = [&](const ClipVertex* p) {
      float rgba[4];
      for (int i = 0; i < 4; ++i)
        rgba[i] = p->weight[0] * c[0][i] + p->weight[1] * c[1][i] + p->weight[2] * c[2][i] + p->weight[3] * c[3][i];
      float stq[3] = {};
      if (pk.texture) {
        float raw[4];
        mixTex(p, raw);
        ts.Words(raw, p->w, stq);
      }
      pk.Put(p->x, p->y, p->z, rgba, stq);
    };
    // L1, L0, L2, L0, L3 ...: the strip draws the fan around L0.
    st.Close();
    pk.Open();
    put(list[1]);
    for (int k = 2; k < n; ++k) {
      put(list[0]);
      put(list[k]);
    }
    pk.Close();
  }

  // A segment of a line record; `opens` is whether it starts a packet,
  // returned for the next segment.
  bool Line(Vertex& s, Vertex& e, bool opens, uint32_t extra, int32_t width) {
    const uint32_t orCodes = s.codes | e.codes;
    if (orCodes == 0) {
      if (projective) {
        WindowFromClip(d, s);
        WindowFromClip(d, e);
      }
      if (NonFinite(s.window[0]) || NonFinite(s.window[1]) || NonFinite(e.window[0]) || NonFinite(e.window[1]))
        return opens;
      if (width > 1 || (extra & prim::kModeSegments)) {
        // Drawn as a first segment each: colours and texture from s and e.
        float cs[4], ce[4], ss[3] = {}, es[3] = {};
        const float* le = Lit(e, false);
        Finish(e, le, ce);
        Finish(s, flat ? le : Lit(s, false), cs);
        SegmentTexture(s, e, true, ss, es);
        if (width > 1) {
          const bool stipple = (st.base & prim::kModeStippled) != 0;
          const uint32_t reg = stipple ? StippleRegister() : 0;
          if (stipple) AdvanceStipple(s.window, e.window, (extra & prim::kModeStippleContinues) != 0);
          st.Wide(extra, width, s.window, cs, ss, e.window, ce, es, stipple ? &reg : nullptr);
        } else {
          st.Open(st.VecHeader(extra), prim::kVertexEnd, true);
          st.PutThin(s.window, cs, ss);
          st.PutThin(e.window, ce, es);
        }
        return true;
      }
      Segment(s, e, false, opens, extra);
      return false;
    }
    if (s.codes & e.codes) return opens;
    Clipper cl;
    ClipVertex* list[kClipSlots];
    Vertex* const v[4] = {&e, &s, nullptr, nullptr};
    if (ClipPolygon<2>(d, projective, v, cl, list) < 2) return true;
    Vertex* args[4] = {&e, &s, &s, &s};
    float c[4][4];
    Colours<4>(args, false, c);
    auto mixed = [&](const ClipVertex* p, float* rgba) {
      for (int i = 0; i < 4; ++i)
        rgba[i] = p->weight[0] * c[0][i] + p->weight[1] * c[1][i] + p->weight[2] * c[2][i] + p->weight[3] * c[3][i];
    };
    float ca[4], cb[4], sa[3] = {}, sb[3] = {};
    mixed(list[0], ca);
    mixed(list[1], cb);
    if (st.texture) {
      float tc[4][4];
      for (int i = 0; i < 4; ++i) TexCoordOf(d, *args[i], tc[i]);
      TextureScale ts;
      ts.Prepare(MixTex(list[0], tc, 0), MixTex(list[0], tc, 1), SmallestW(list, 2));
      for (int k = 0; k < 2; ++k) {
        const float raw[4] = {MixTex(list[k], tc, 0), MixTex(list[k], tc, 1), 0.0f, MixTex(list[k], tc, 3)};
        ts.Words(raw, list[k]->w, k ? sb : sa);
      }
    }
    const float a[3] = {list[0]->x, list[0]->y, list[0]->z}, b[3] = {list[1]->x, list[1]->y, list[1]->z};
    if (width > 1) {
      const bool stipple = (st.base & prim::kModeStippled) != 0;
      const uint32_t reg = stipple ? StippleRegister() : 0;
      if (stipple) AdvanceStipple(a, b, (extra & prim::kModeStippleContinues) != 0);
      st.Wide(extra, width, a, ca, sa, b, cb, sb, stipple ? &reg : nullptr);
    } else {
      st.Open(st.VecHeader(extra), prim::kVertexEnd, false);
      st.PutThin(a, ca, sa);
      st.PutThin(b, cb, sb);
    }
    return true;
  }

  void Point(Vertex& v) {
    const float* o = v.object;
    for (int i = 0; i < 6; ++i) {
      if (!(d.clipEnables & (1u << i))) continue;
      const float* p = d.objectPlanes[i];
      if (!(p[0] * o[0] + p[1] * o[1] + p[2] * o[2] + p[3] * (projective ? o[3] : 1.0f) >= 0.0f)) return;
    }
    if (projective) {
      for (int r = 0; r < 4; ++r) v.clip[r] = Row(d.objectToClip, o, r);
      const float cw = v.clip[3];
      for (int a = 0; a < 3; ++a)
        if (!(-cw <= v.clip[a] && v.clip[a] <= cw)) return;
      WindowFromClip(d, v);
    } else {
      const float* m = d.objectToWindow;
      for (int r = 0; r < 3; ++r) v.window[r] = m[r] * o[0] + m[4 + r] * o[1] + m[8 + r] * o[2] + m[12 + r];
      for (int a = 0; a < 3; ++a)
        if (!(d.clipBounds[a] <= v.window[a] && v.window[a] <= d.clipBounds[3 + a])) return;
    }
    if (NonFinite(v.window[0]) || NonFinite(v.window[1])) return;
    PointAt(v, false);
  }
};

}  // namespace

void RunVertexRecord(g::ContextWords& ctx, VertexCurrent& current, const PipelineTarget& target,
                     const uint32_t* record, std::vector<uint32_t>& out) {
  const uint32_t h = record[0];
  Vertex v[g::kUniformMaxTriangleVertices];
  const int n = ReadVertices(ctx, current, record, v);
  Derived d;
  d.ctx = &ctx;
  d.mode = ctx.modeBits;
  DeriveWindow(d, target.windowHeight);
  DeriveLights(d);
  DeriveClipPlanes(d);
  const g::Primitive p = g::PrimitiveOf(h);
  // A four-component record leaves the affine shortcut.
  const bool projective = !d.affine || (h & g::kVertexPosition4);
  if (p != g::Primitive::Points)
    for (int i = 0; i < n; ++i) Transform(d, projective, v[i]);

  const bool depth = (d.mode & g::kModeDepthTest) != 0;
  const bool alpha = (h & g::kVertexColour4) != 0;
  // The packets carry their own mode: the screen's raster mode, with the depth
  // test, flat shading and line stipple of this context (the prologue that
  // loaded the raster mode may be older than the last mode-bits record).
  uint32_t base = target.rasterMode & (engine::kHostDrawing - 1) &
                  ~(prim::kModeDepthTest | prim::kModeFlat | prim::kModeStippled | prim::kModeSegments |
                    prim::kModeStippleContinues);
  if (depth) base |= prim::kModeDepthTest;
  if (!(d.mode & g::kModeSmooth) && !FogOn(d)) base |= prim::kModeFlat;
  // The line stipple bit rides on every packet, as on the host path's.
  if ((d.mode & g::kModeLineStipple) && (ctx.line.pattern & 0xFFFF) != 0xFFFF) base |= prim::kModeStippled;
  base |= engine::kHostDrawing;
  const bool lineClass = p == g::Primitive::Lines || p == g::Primitive::LineStrip;
  const bool texture = (d.mode & g::kModeTexture) != 0;
  Packets pk{out, base, FormatOf(depth, alpha, texture), depth || texture, alpha, texture};
  Strokes st{d, out, base, depth, alpha, texture};
  const bool ccw = !(d.mode & g::kModeFrontCW);
  d.faceSign = (ccw != (p == g::Primitive::QuadStrip)) ? 1.0f : -1.0f;
  Drawer dr{d, pk, st, projective, !(d.mode & g::kModeSmooth), false, nullptr, 1, {}, &current,
            target.stippleControl, ctx.line.repeat};
  dr.first = &v[0];
  dr.pointSize = PixelSize(ctx.pointSize);
  dr.lineWidth = PixelSize(ctx.line.width);
  // Only independent triangles and quads and polygons keep their edge flags.
  if (p != g::Primitive::Triangles && p != g::Primitive::Quads && p != g::Primitive::Polygon)
    for (int i = 0; i < n; ++i) v[i].edge = true;
  switch (p) {
    case g::Primitive::Points:
      for (int i = 0; i < n; ++i) dr.Point(v[i]);
      break;
    case g::Primitive::Lines:
      for (int i = 0; i + 1 < n; i += 2) dr.Line(v[i], v[i + 1], true, prim::kModeSegments, PixelSize(ctx.line.width));
      break;
    case g::Primitive::LineStrip: {
      // A record that continues a stippled strip continues its pattern.
      uint32_t extra = current.lineContinues ? prim::kModeStippleContinues : 0;
      bool opens = true;
      for (int k = 1; k < n; ++k) {
        opens = dr.Line(v[k - 1], v[k], opens, extra, PixelSize(ctx.line.width));
        extra = prim::kModeStippleContinues;
      }
      break;
    }
    case g::Primitive::Triangles:
      for (int i = 0; i + 2 < n; i += 3) dr.Draw<3>(Family::Strip, &v[i + 2], &v[i + 1], &v[i], nullptr);
      break;
    case g::Primitive::TriangleStrip: {
      // The degenerate first triangle of a restarted strip only turns the
      // winding. Drawn (a back face, outlined or as points) it would add
      // edges and points the host path never draws; a strip that itself
      // starts with one vertex twice draws its own.
      int k = 2;
      auto same = [](const Vertex& a, const float* b) { return std::memcmp(a.object, b, sizeof a.object) == 0; };
      const StripTail& tail = current.stripTail;
      if (tail.valid && n >= 3 && same(v[0], tail.positions[0]) && same(v[1], tail.positions[0]) &&
          same(v[2], tail.positions[1])) {
        d.faceSign = -d.faceSign;
        k = 3;
      }
      for (; k < n; ++k) {
        dr.Draw<3>(Family::Strip, &v[k], &v[k - 1], &v[k - 2], nullptr);
        d.faceSign = -d.faceSign;
      }
      break;
    }
    case g::Primitive::TriangleFan:
      for (int k = 2; k < n; ++k) dr.Draw<3>(Family::Fan, &v[k], &v[k - 1], &v[0], nullptr);
      break;
    case g::Primitive::Polygon: {
      dr.polygonFlat = dr.flat;
      // Fan triangles around the first vertex: only the polygon's own edges
      // are outlined (the first one by the first triangle, the closing one by
      // the last).
      const bool firstEdge = v[0].edge;
      for (int k = 2; k < n; ++k) {
        const bool newest = v[k].edge;
        if (k + 1 < n) v[k].edge = false;
        v[0].edge = k == 2 && firstEdge;
        dr.Draw<3>(Family::Fan, &v[k], &v[k - 1], &v[0], nullptr);
        v[k].edge = newest;
      }
      break;
    }
    case g::Primitive::Quads:
      // Each quad comes as its first, second, fourth and third vertex.
      for (int i = 0; i + 3 < n; i += 4) dr.Draw<4>(Family::Quad, &v[i + 2], &v[i + 3], &v[i + 1], &v[i]);
      break;
    case g::Primitive::QuadStrip:
      for (int i = 0; 2 * i + 3 < n; ++i)
        dr.Draw<4>(Family::Quad, &v[2 * i + 3], &v[2 * i + 2], &v[2 * i], &v[2 * i + 1]);
      break;
  }
  st.Close();
  current.lineContinues = lineClass && (h & g::kVertexContinues) == g::kVertexContinues;
  StripTail& tail = current.stripTail;
  tail.valid = p == g::Primitive::TriangleStrip && n >= 2;
  if (tail.valid) {
    std::memcpy(tail.positions[0], v[n - 2].object, sizeof v[0].object);
    std::memcpy(tail.positions[1], v[n - 1].object, sizeof v[0].object);
  }
}

}  // namespace kmx::board
