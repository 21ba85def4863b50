// The geometry engine's record stream: the words a client writes into a half
// of its command buffer on boards with the second engine, the window record
// the display driver puts in front, their builders, a measurer that checks
// every record against its header and limits, and a printable decoding. One
// description for the client, the display driver, the simulated board and
// the tests. Header-only, standard library only.
//
// Every record starts with a header word whose bits 24-31 are the opcode;
// "length" is the number of words after the header. Floats are IEEE single
// precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kmx/engine.h"
#include "kmx/keyed_table.h"

namespace kmx::geometry {

// ---- Record kinds ---------------------------------------------------------------
// Dense, so a kind indexes kKindCodes; Classify maps an opcode to its kind.
enum class Kind : int {
  Unknown = -1,
  PassThrough = 0,
  Uniform,   // vertex record, one feature nibble per vertex
  Tagged,    // vertex record, one feature word per vertex
  Window,
  ModeBits,
  Transform,
  Texture,
  Material,
  Lights,
  LightModelAmbient,
  End,
  PointSize,
  LineState,
  Fog,
};
constexpr int kKindCount = 14;

struct KindCode {
  Kind kind;
  uint32_t opcode;  // the first opcode of the kind
  uint32_t fixedHeader;  // the whole header word where it never varies, else 0
  const char* name;
};
constexpr KindCode kKindList[] = {
    {Kind::PassThrough, 0x00, 0, "PassThrough"},
    {Kind::Uniform, 0x02, 0, "Vertices"},
    {Kind::Tagged, 0x0B, 0, "TaggedVertices"},
    {Kind::Window, 0x83, 0, "Window"},
    {Kind::ModeBits, 0x84, 0x84000002, "ModeBits"},
    {Kind::Transform, 0x85, 0, "Transform"},
    {Kind::Texture, 0x86, 0, "Texture"},
    {Kind::Material, 0x87, 0, "Material"},
    {Kind::Lights, 0x88, 0, "Lights"},
    {Kind::LightModelAmbient, 0x89, 0x89000003, "LightModelAmbient"},
    {Kind::End, 0x8A, 0x8A000001, "End"},
    {Kind::PointSize, 0x8B, 0x8B000001, "PointSize"},
    {Kind::LineState, 0x8C, 0x8C000003, "LineState"},
    {Kind::Fog, 0x8D, 0x8D000006, "Fog"},
};
constexpr auto kKindCodes = IndexBy<kKindCount>(kKindList, [](const KindCode& c) { return static_cast<int>(c.kind); });

constexpr uint32_t Opcode(uint32_t header) { return header >> 24; }
constexpr uint32_t kLengthMask = 0xFFF;  // header bits 0-11: the words after the header
constexpr uint32_t LengthField(uint32_t header) { return header & kLengthMask; }

constexpr Kind Classify(uint32_t header) {
  const uint32_t op = Opcode(header);
  if (op == 0x00) return Kind::PassThrough;
  if (op >= 0x02 && op <= 0x0A) return Kind::Uniform;
  if (op >= 0x0B && op <= 0x13) return Kind::Tagged;
  for (const KindCode& c : kKindList)
    if (c.opcode >= 0x83 && c.opcode == op) return c.kind;
  return Kind::Unknown;
}
constexpr const char* KindName(Kind k) { return k == Kind::Unknown ? "Unknown" : kKindCodes[static_cast<int>(k)].name; }

// ---- Vertex records -----------------------------------------------------------------
// Primitive of a vertex record: its opcode less 0x02 (uniform) or 0x0B (tagged).
enum class Primitive : uint32_t {
  Points = 0,
  Lines,
  LineStrip,  // line strips and line loops
  Triangles,
  TriangleFan,
  TriangleStrip,
  Quads,
  QuadStrip,
  Polygon,
};
constexpr const char* kPrimitiveNames[] = {"points",     "lines", "line-strip", "triangles", "triangle-fan",
                                           "triangle-strip", "quads", "quad-strip", "polygon"};
constexpr uint32_t kUniformBase = 0x02;
constexpr uint32_t kTaggedBase = 0x0B;

// Header bits of vertex records.
constexpr uint32_t kVertexContinues = 0x880000;   // stippled lines go on in the next record
constexpr uint32_t kVertexNoChanges = 0x040000;   // uniform: no colour or normal change follows
constexpr uint32_t kVertexMarker = 0x008000;      // always set
constexpr uint32_t kVertexPosition4 = 0x002000;   // positions x, y, z, w
constexpr uint32_t kVertexColour4 = 0x001000;     // colours r, g, b, a

// Vertex limits per record.
constexpr uint32_t kUniformMaxVertices = 20;
constexpr uint32_t kUniformMaxTriangleVertices = 21;
constexpr uint32_t kTaggedMaxVertices = 12;

constexpr Primitive PrimitiveOf(uint32_t header) {
  const uint32_t op = Opcode(header);
  return static_cast<Primitive>(op >= kTaggedBase ? op - kTaggedBase : op - kUniformBase);
}
constexpr uint32_t MaxVertices(uint32_t header) {
  if (Classify(header) == Kind::Tagged) return kTaggedMaxVertices;
  return PrimitiveOf(header) == Primitive::Triangles ? kUniformMaxTriangleVertices : kUniformMaxVertices;
}

// Feature bits: a uniform record's nibble, the low bits of a tagged feature word.
constexpr uint32_t kFeatureColour = 0x1;
constexpr uint32_t kFeatureNormal = 0x2;
constexpr uint32_t kFeatureEdge = 0x4;  // the edge that starts at this vertex is drawn
constexpr uint32_t kFeatureTexture = 0x8;
// Tagged feature words: material parts, front at bit 4, back at 9, both faces at
// 14; within each, ambient, diffuse, specular, emission (4 words), shininess (1).
constexpr uint32_t kFeatureFrontShift = 4;
constexpr uint32_t kFeatureBackShift = 9;
constexpr uint32_t kFeatureBothShift = 14;
constexpr uint32_t kFeatureKnown = 0x7FFFF;

constexpr uint32_t VertexHeader(Primitive p, bool tagged, uint32_t bits, uint32_t length) {
  return ((static_cast<uint32_t>(p) + (tagged ? kTaggedBase : kUniformBase)) << 24) | kVertexMarker |
         (bits & (kVertexContinues | kVertexNoChanges | kVertexPosition4 | kVertexColour4)) | (length & kLengthMask);
}
// The nibble of vertex k in its feature word (word k / 8 of the record's feature words).
constexpr uint32_t Nibble(uint32_t featureWord, uint32_t k) { return (featureWord >> (4 * (k % 8))) & 0xF; }

// Words of one vertex's data (feature word excluded) under a header and features.
constexpr uint32_t VertexDataWords(uint32_t header, uint32_t features) {
  uint32_t n = 3 + ((header & kVertexPosition4) ? 1 : 0);
  if (features & kFeatureColour) n += (header & kVertexColour4) ? 4 : 3;
  if (features & kFeatureNormal) n += 3;
  if (features & kFeatureTexture) n += 3;
  for (uint32_t shift : {kFeatureFrontShift, kFeatureBackShift, kFeatureBothShift})
    for (uint32_t p = 0; p < 5; ++p)
      if (features & (1u << (shift + p))) n += p < 4 ? 4 : 1;
  return n;
}

// ---- Window record (display driver) -------------------------------------------------
struct WindowRecord {
  uint32_t header;         // 0x83000005 | screen index << 12
  uint32_t deviceAddress;  // the context's first device word
  int32_t x, y;            // window origin on that screen
  uint32_t width, height;
};
static_assert(sizeof(WindowRecord) == 24);
static_assert(offsetof(WindowRecord, deviceAddress) == 4 && offsetof(WindowRecord, x) == 8 &&
              offsetof(WindowRecord, width) == 16 && offsetof(WindowRecord, height) == 20);
constexpr uint32_t kWindowHeader = 0x83000005;
constexpr uint32_t kMaxScreens = 2;
constexpr uint32_t WindowHeader(uint32_t screen) { return kWindowHeader | ((screen & 0xFFF) << 12); }
constexpr uint32_t WindowScreen(uint32_t header) { return (header >> 12) & 0xFFF; }
// Bytes in front of a half's first client record: window record, prologue block
// header, 24-word register prologue.
constexpr uint32_t kWindowRecordBytes = 24;
constexpr uint32_t kHalfLeadBytes = 124;
constexpr uint32_t kPrologueWords = 24;

// ---- Pass-through blocks --------------------------------------------------------------
// Engine command words of the host path, unchanged. The length takes bits 0-23.
constexpr uint32_t kPassThroughLengthMask = 0xFFFFFF;
constexpr uint32_t PassThroughHeader(uint32_t length) { return length & kPassThroughLengthMask; }

// ---- State loads ---------------------------------------------------------------------
constexpr uint32_t kPartMask = 0xF000;
// Transform parts, in stream order.
constexpr uint32_t kTransformModelview = 0x1000;   // 16 words
constexpr uint32_t kTransformProjection = 0x2000;  // 16 words
constexpr uint32_t kTransformViewport = 0x4000;    // x, y (int), near (float), width, height (int), far (float)
constexpr uint32_t kTransformClipPlanes = 0x8000;  // enables << 16 | changed planes, 4 words per changed plane
constexpr uint32_t kViewportWords = 6;
// The clip-planes part's first word: the enabled planes in bits 16-21, the
// planes whose four words follow in bits 0-5 (bit i plane i).
constexpr uint32_t kClipPlaneBits = 0x3F;
constexpr uint32_t kClipPlanesWordReserved = ~(kClipPlaneBits << 16 | kClipPlaneBits);
constexpr uint32_t ClipPlanesWord(uint32_t enabled, uint32_t changed) {
  return (enabled & kClipPlaneBits) << 16 | (changed & kClipPlaneBits);
}
constexpr uint32_t ClipPlanesEnabled(uint32_t word) { return (word >> 16) & kClipPlaneBits; }
constexpr uint32_t ClipPlanesChanged(uint32_t word) { return word & kClipPlaneBits; }
// Texture parts, in stream order.
constexpr uint32_t kTextureGeneration = 0x1000;  // selector, then planes of eye- and object-linear coordinates
constexpr uint32_t kTextureMatrix = 0x2000;      // 16 words
// Texture-generation selector nibble of s, t, r, q (bits 0-3, 4-7, 8-11, 12-15).
constexpr uint32_t kGenOff = 0, kGenEyeLinear = 1, kGenObjectLinear = 2, kGenSphereMap = 3;

constexpr uint32_t TransformHeader(uint32_t parts, uint32_t length) { return 0x85000000 | (parts & kPartMask) | (length & kLengthMask); }
constexpr uint32_t TextureHeader(uint32_t parts, uint32_t length) { return 0x86000000 | (parts & 0x3000) | (length & kLengthMask); }

// Lights: selector bits 0-7 the lights sent, bits 16-23 the lights enabled.
struct LightWords {
  float ambient[3], diffuse[3], specular[3];
  float position[4];        // eye space
  float spotDirection[4];   // eye space, fourth word derived by the client
  float spotExponent, spotCutoff;
  float constantAttenuation, linearAttenuation, quadraticAttenuation;
};
static_assert(sizeof(LightWords) == 88);
static_assert(offsetof(LightWords, position) == 36 && offsetof(LightWords, spotDirection) == 52 &&
              offsetof(LightWords, spotExponent) == 68 && offsetof(LightWords, quadraticAttenuation) == 84);
constexpr uint32_t kLightWords = 22;
constexpr uint32_t kMaxLights = 8;
constexpr uint32_t LightsHeader(uint32_t length) { return 0x88000000 | (length & kLengthMask); }

// Material loads: register = face (1 front, 2 back, 3 both) + 4 x property.
enum class Face : uint32_t { Front = 1, Back = 2, Both = 3 };
enum class Property : uint32_t { Ambient = 0, Diffuse, Specular, Emission, Shininess };
constexpr uint32_t PropertyWords(Property p) { return p == Property::Shininess ? 1 : 4; }
constexpr uint32_t MaterialRegister(Face f, Property p) { return static_cast<uint32_t>(f) + 4 * static_cast<uint32_t>(p); }
constexpr uint32_t MaterialHeader(Face f, Property p) { return 0x87000000 | (MaterialRegister(f, p) << 12) | PropertyWords(p); }
constexpr uint32_t MaterialRegisterOf(uint32_t header) { return (header >> 12) & 0xFFF; }

// Mode bits record: field mask, then field values.
constexpr uint32_t kModeLighting = 0x1;
constexpr uint32_t kModeLocalViewer = 0x2;
constexpr uint32_t kModeTwoSided = 0x4;
constexpr uint32_t kModeCull = 0x8;
constexpr uint32_t kModeCullFront = 0x10;
constexpr uint32_t kModeFrontCW = 0x20;
constexpr uint32_t kModeColourMaterial = 0x40;
constexpr uint32_t kModeColourMaterialFaceShift = 7;   // 2 bits: Face
constexpr uint32_t kModeColourMaterialModeShift = 9;   // 3 bits: Property, 5 ambient and diffuse
constexpr uint32_t kModeColourMaterialFields = 0xF80;
constexpr uint32_t kColourMaterialAmbientAndDiffuse = 5;
constexpr uint32_t kModeFogShift = 12;                 // 3 bits: 0 off, 1 linear, 2 exp, 3 exp2
constexpr uint32_t kModeFogField = 0x7000;
constexpr uint32_t kModeSmooth = 0x8000;
constexpr uint32_t kModeNormalize = 0x10000;
constexpr uint32_t kModeLineSmooth = 0x20000;
constexpr uint32_t kModeLineStipple = 0x40000;
constexpr uint32_t kModeTexture = 0x80000;
constexpr uint32_t kModeDepthTest = 0x100000;
constexpr uint32_t kModeAlphaTest = 0x200000;
constexpr uint32_t kModeFrontLine = 0x400000, kModeFrontPoint = 0x800000;
constexpr uint32_t kModeBackLine = 0x1000000, kModeBackPoint = 0x2000000;
constexpr uint32_t kModeKnown = 0x3FFFFFF;

constexpr uint32_t kModeBitsHeader = kKindCodes[static_cast<int>(Kind::ModeBits)].fixedHeader;
constexpr uint32_t kLightModelAmbientHeader = kKindCodes[static_cast<int>(Kind::LightModelAmbient)].fixedHeader;
constexpr uint32_t kEndHeader = kKindCodes[static_cast<int>(Kind::End)].fixedHeader;
constexpr uint32_t kPointSizeHeader = kKindCodes[static_cast<int>(Kind::PointSize)].fixedHeader;
constexpr uint32_t kLineStateHeader = kKindCodes[static_cast<int>(Kind::LineState)].fixedHeader;
constexpr uint32_t kFogHeader = kKindCodes[static_cast<int>(Kind::Fog)].fixedHeader;

struct FogWords {
  float density, colour[3], start, end;
};
static_assert(sizeof(FogWords) == 24 && offsetof(FogWords, start) == 16);
struct LineStateWords {
  float width;
  uint32_t repeat;   // zero-extended 16-bit factor
  uint32_t pattern;
};
static_assert(sizeof(LineStateWords) == 12 && offsetof(LineStateWords, pattern) == 8);

// ---- Context words -----------------------------------------------------------------------
// A rendering context as the engine keeps it in device memory, and as the
// display driver saves it word for word into the client's save area. The
// client writes kFreshContext into word 0 of a new save area; the engine
// sets up the OpenGL defaults when it first meets that mark and replaces it
// with kLiveContext. Any other word 0 is a bad context tag.
constexpr uint32_t kFreshContext = 0x82000000;
constexpr uint32_t kLiveContext = 0x82000001;
constexpr uint32_t kMaterialWords = 17;  // ambient, diffuse, specular, emission (4 each), shininess

struct ContextWords {
  uint32_t tag;
  float modelview[16];  // column-major, as the client stores its matrices
  float projection[16];
  uint32_t viewport[kViewportWords];  // as sent: x, y, near, width, height, far
  uint32_t clipEnables;               // planes 0-5 in bits 0-5
  float clipPlanes[6][4];
  uint32_t texGenSelector;
  float texGenPlanes[4][4];           // s, t, r, q: the plane of the selected mode
  float textureMatrix[16];
  uint32_t lightsEnabled;             // lights 0-7 in bits 0-7
  LightWords lights[kMaxLights];
  float lightModelAmbient[3];
  uint32_t modeBits;
  float pointSize;
  LineStateWords line;
  FogWords fog;
  float material[2][kMaterialWords];  // front, back
};
constexpr uint32_t kContextWords = sizeof(ContextWords) / 4;
static_assert(sizeof(ContextWords) == 322 * 4);
static_assert(offsetof(ContextWords, modelview) == 4 && offsetof(ContextWords, projection) == 68 &&
              offsetof(ContextWords, viewport) == 132 && offsetof(ContextWords, clipEnables) == 156 &&
              offsetof(ContextWords, texGenSelector) == 256 && offsetof(ContextWords, textureMatrix) == 324 &&
              offsetof(ContextWords, lightsEnabled) == 388 && offsetof(ContextWords, lightModelAmbient) == 1096 &&
              offsetof(ContextWords, modeBits) == 1108 && offsetof(ContextWords, line) == 1116 &&
              offsetof(ContextWords, fog) == 1128 && offsetof(ContextWords, material) == 1152);

// ---- Measuring and checking -------------------------------------------------------------
enum class Fault : int {
  None = 0,
  UnknownOpcode,
  PastTransfer,      // the record's length reaches past the words given
  CountBeyondLimit,  // vertex count 0 or above the record's limit, or too many planes or lights
  BodyMismatch,      // the body the header describes is not the length it gives
  PacketSplit,       // a pass-through block ends inside an engine packet
  BadWindow,         // a window record not of the display driver's form
  BadHeader,         // a fixed header with other bits, a bad register or part
};
constexpr const char* kFaultNames[] = {"none",         "unknown opcode", "length past the transfer",
                                       "count beyond the limits", "body size not matching the header",
                                       "pass-through block ends inside a packet", "bad window record",
                                       "bad header"};
constexpr const char* FaultName(Fault f) { return kFaultNames[static_cast<int>(f)]; }

struct Measured {
  Kind kind = Kind::Unknown;
  Fault fault = Fault::None;
  size_t length = 0;  // words, header included; valid when fault is None
};

namespace detail {
constexpr int PopCount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}
constexpr Measured Bad(Kind k, Fault f) { return {k, f, 0}; }

// A uniform record's body walked vertex by vertex; its words must be exactly
// `body`.
constexpr Fault WalkUniform(uint32_t header, const uint32_t* w, size_t body) {
  if (body < 2) return Fault::BodyMismatch;
  const uint32_t count = w[0];
  if (count == 0 || count > MaxVertices(header)) return Fault::CountBeyondLimit;
  size_t pos = 1;
  uint32_t feature = 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (k % 8 == 0) {
      if (pos >= body) return Fault::BodyMismatch;
      feature = w[pos++];
    }
    pos += VertexDataWords(header, Nibble(feature, k));
    if (pos > body) return Fault::BodyMismatch;
  }
  return pos == body ? Fault::None : Fault::BodyMismatch;
}

constexpr Fault WalkTagged(uint32_t header, const uint32_t* w, size_t body) {
  if (body < 1) return Fault::BodyMismatch;
  const uint32_t count = w[0];
  if (count == 0 || count > kTaggedMaxVertices) return Fault::CountBeyondLimit;
  size_t pos = 1;
  for (uint32_t k = 0; k < count; ++k) {
    if (pos >= body) return Fault::BodyMismatch;
    const uint32_t feature = w[pos++];
    if (feature & ~kFeatureKnown) return Fault::BadHeader;
    pos += VertexDataWords(header, feature);
    if (pos > body) return Fault::BodyMismatch;
  }
  return pos == body ? Fault::None : Fault::BodyMismatch;
}

// Every engine packet of a pass-through block ends inside it.
inline Fault WalkPassThrough(const uint32_t* w, size_t body) {
  size_t pos = 0;
  while (pos < body) {
    const engine::Packet p = engine::DecodePacket(w + pos, body - pos);
    if (p.status == engine::PacketStatus::Unknown) return Fault::UnknownOpcode;
    if (p.status == engine::PacketStatus::NeedMore || p.length == 0) return Fault::PacketSplit;
    pos += p.length;
  }
  return Fault::None;
}
}  // namespace detail

// The record at words[0] of `available` words (at least the header), checked.
inline Measured Measure(const uint32_t* words, size_t available) {
  using detail::Bad;
  if (available == 0) return Bad(Kind::Unknown, Fault::PastTransfer);
  const uint32_t h = words[0];
  const Kind k = Classify(h);
  if (k == Kind::Unknown) return Bad(k, Fault::UnknownOpcode);
  const uint32_t fixed = kKindCodes[static_cast<int>(k)].fixedHeader;
  if (fixed != 0 && h != fixed) return Bad(k, Fault::BadHeader);
  const size_t body = k == Kind::PassThrough ? (h & kPassThroughLengthMask) : LengthField(h);
  if (body >= available) return Bad(k, Fault::PastTransfer);
  const uint32_t* w = words + 1;
  Fault f = Fault::None;
  switch (k) {
    case Kind::PassThrough:
      f = detail::WalkPassThrough(w, body);
      break;
    case Kind::Uniform:
      f = detail::WalkUniform(h, w, body);
      break;
    case Kind::Tagged:
      f = detail::WalkTagged(h, w, body);
      break;
    case Kind::Window:
      if ((h & ~0xFFF000u) != kWindowHeader || WindowScreen(h) >= kMaxScreens) f = Fault::BadWindow;
      break;
    case Kind::Transform: {
      if (h & 0x00FF0000) return Bad(k, Fault::BadHeader);
      size_t need = 0;
      if (h & kTransformModelview) need += 16;
      if (h & kTransformProjection) need += 16;
      if (h & kTransformViewport) need += kViewportWords;
      if (h & kTransformClipPlanes) {
        if (need >= body) return Bad(k, Fault::BodyMismatch);
        const uint32_t planes = w[need];
        if (planes & kClipPlanesWordReserved) f = Fault::CountBeyondLimit;
        need += 1 + 4 * static_cast<size_t>(detail::PopCount(ClipPlanesChanged(planes)));
      }
      if (f == Fault::None && need != body) f = Fault::BodyMismatch;
      break;
    }
    case Kind::Texture: {
      if (h & 0x00FFC000) return Bad(k, Fault::BadHeader);
      size_t need = 0;
      if (h & kTextureGeneration) {
        if (body == 0) return Bad(k, Fault::BodyMismatch);
        const uint32_t sel = w[0];
        if (sel & 0xFFFF0000) return Bad(k, Fault::BadHeader);
        need = 1;
        for (int c = 0; c < 4; ++c) {
          const uint32_t mode = (sel >> (4 * c)) & 0xF;
          if (mode > kGenSphereMap) return Bad(k, Fault::BadHeader);
          if (mode == kGenEyeLinear || mode == kGenObjectLinear) need += 4;
        }
      }
      if (h & kTextureMatrix) need += 16;
      if (need != body) f = Fault::BodyMismatch;
      break;
    }
    case Kind::Material: {
      const uint32_t reg = MaterialRegisterOf(h);
      const uint32_t face = reg & 3, property = reg >> 2;
      if (face == 0 || property > 4) return Bad(k, Fault::BadHeader);
      if (body != PropertyWords(static_cast<Property>(property))) f = Fault::BodyMismatch;
      break;
    }
    case Kind::Lights: {
      if (h & 0x00FFF000) return Bad(k, Fault::BadHeader);
      if (body == 0) return Bad(k, Fault::BodyMismatch);
      const uint32_t sel = w[0];
      if (sel & 0xFF00FF00) f = Fault::CountBeyondLimit;
      else if (body != 1 + kLightWords * static_cast<size_t>(detail::PopCount(sel & 0xFF))) f = Fault::BodyMismatch;
      break;
    }
    default:  // fixed headers: the length is the header's
      break;
  }
  if (f != Fault::None) return Bad(k, f);
  return {k, Fault::None, 1 + body};
}

// ---- Printable decoding ------------------------------------------------------------------
inline std::string Describe(const uint32_t* words, size_t available) {
  const Measured m = Measure(words, available);
  const uint32_t h = available ? words[0] : 0;
  std::string s = engine::Hex(h) + " " + KindName(m.kind);
  auto add = [&s](const char* t) { s += ' '; s += t; };
  char b[64];
  switch (m.kind) {
    case Kind::Uniform:
    case Kind::Tagged:
      add(kPrimitiveNames[static_cast<uint32_t>(PrimitiveOf(h))]);
      if (available > 1) {
        std::snprintf(b, sizeof b, "count=%u", words[1]);
        add(b);
      }
      if (h & kVertexContinues) add("continues");
      if (h & kVertexNoChanges) add("no-changes");
      if (h & kVertexPosition4) add("xyzw");
      if (h & kVertexColour4) add("rgba");
      break;
    case Kind::Window:
      std::snprintf(b, sizeof b, "screen=%u", WindowScreen(h));
      add(b);
      if (available >= 6) {
        std::snprintf(b, sizeof b, "context=0x%X at (%d,%d) %ux%u", words[1], static_cast<int32_t>(words[2]),
                      static_cast<int32_t>(words[3]), words[4], words[5]);
        add(b);
      }
      break;
    case Kind::Transform:
      if (h & kTransformModelview) add("modelview");
      if (h & kTransformProjection) add("projection");
      if (h & kTransformViewport) add("viewport");
      if (h & kTransformClipPlanes) add("clip-planes");
      break;
    case Kind::Texture:
      if (h & kTextureGeneration) add("generation");
      if (h & kTextureMatrix) add("matrix");
      break;
    case Kind::Material: {
      constexpr const char* faces[] = {"?", "front", "back", "both"};
      constexpr const char* props[] = {"ambient", "diffuse", "specular", "emission", "shininess", "?", "?", "?"};
      const uint32_t reg = MaterialRegisterOf(h);
      add(faces[reg & 3]);
      add(props[(reg >> 2) & 7]);
      break;
    }
    case Kind::Lights:
    case Kind::ModeBits:
      if (available > 2) {
        std::snprintf(b, sizeof b, "%s=0x%08X", m.kind == Kind::Lights ? "selector" : "mask", words[1]);
        add(b);
      }
      break;
    default:
      break;
  }
  if (m.fault != Fault::None) {
    s += " !";
    s += FaultName(m.fault);
  } else {
    std::snprintf(b, sizeof b, "(%zu words)", m.length);
    add(b);
  }
  return s;
}

// One line per record until the end record, a fault or the end of the words.
inline std::string DescribeStream(const uint32_t* words, size_t count) {
  std::string out;
  size_t pos = 0;
  while (pos < count) {
    const Measured m = Measure(words + pos, count - pos);
    out += Describe(words + pos, count - pos);
    out += '\n';
    if (m.fault != Fault::None || m.kind == Kind::End) break;
    pos += m.length;
  }
  return out;
}

}  // namespace kmx::geometry
