// The steps of the vertex step program. One template per table position,
// instantiated for the uniform, tagged and four-component groups from their
// traits; each instance is straight-line code with its own name. A step packs
// the vertex glVertex has just stored (ring position 0) and the ones before
// it, installs the step for the next vertex, and rotates the ring.
#include <GL/gl.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "hwvertex/steps.h"
#include "hwvertex/stream.h"
#include "kmx/geometry.h"

namespace kmx::icd {

namespace {

using geometry::Primitive;

// ---- Group traits -----------------------------------------------------------------

struct UniformGroup {
  static constexpr uint32_t kGroup = kUniformGroup;
  static constexpr bool kTagged = false, kXyzw = false;
  static constexpr uint32_t kLimit = geometry::kUniformMaxVertices;
  static constexpr ptrdiff_t kOpenRoom = 2528;      // the longest uniform record and its block header
  static constexpr ptrdiff_t kLoopCloseRoom = 116;  // the two-vertex record closing a loop
  static constexpr int kSlot = 1;                   // vertexProcs entry the row's steps occupy
};
struct TaggedGroup {
  static constexpr uint32_t kGroup = kTaggedGroup;
  static constexpr bool kTagged = true, kXyzw = false;
  static constexpr uint32_t kLimit = geometry::kTaggedMaxVertices;
  static constexpr ptrdiff_t kOpenRoom = 3928;
  static constexpr ptrdiff_t kLoopCloseRoom = 400;
  static constexpr int kSlot = 1;
};
struct XyzwGroup {
  static constexpr uint32_t kGroup = kXyzwGroup;
  static constexpr bool kTagged = true, kXyzw = true;
  static constexpr uint32_t kLimit = geometry::kTaggedMaxVertices;
  static constexpr ptrdiff_t kOpenRoom = 3928;
  static constexpr ptrdiff_t kLoopCloseRoom = 400;
  static constexpr int kSlot = 2;
};

constexpr uint32_t kAttributes = kChangedColor | kChangedNormal | kChangedEdgeFlag | kChangedTexCoord;
constexpr uint32_t kSentWithVertex = kChangedColor | kChangedNormal | kChangedTexCoord;  // 0xB
constexpr uint32_t kBothFaces = ChangedBoth(kChangedFaceMaterial);

// A both-faces change as the front and back changes it amounts to. Material
// sent again or later goes face by face from each face's own values: a later
// one-face change must not be undone by the front values of an earlier
// both-faces one.
constexpr uint32_t SplitBoth(uint32_t bits) {
  const uint32_t both = bits & kBothFaces;
  return (bits & ~kBothFaces) | both >> kChangedBothShift | both >> kChangedBackShift;
}

// ---- Context access ---------------------------------------------------------------

inline VertexRecord* Ring(RenderContext* ctx, int back) { return ctx->vertexRing[back]; }
inline uint32_t Mask(const RenderContext* ctx) { return ctx->hwAttributeMasks[ctx->primitiveMode]; }
inline bool Flat(const RenderContext* ctx) { return ctx->lighting.shadeModel == GL_FLAT; }

template <class G>
inline uint32_t& Cursor(RenderContext* ctx) {
  if constexpr (G::kXyzw)
    return ctx->hwStepCursorW;
  else
    return ctx->hwStepCursor;
}
template <class G>
inline uint32_t RowStart(const RenderContext* ctx) {
  return StepIndex(G::kGroup, ctx->primitiveMode, 0);
}

// The entry at the cursor goes into the group's slot; the cursor stays.
template <class G>
inline void InstallAtCursor(RenderContext* ctx) {
  ctx->vertexProcs[G::kSlot] = VertexStepTable[Cursor<G>(ctx)];
}
// The entry at the cursor goes into the group's slot and the cursor moves on;
// the other slots hold what the group's later vertices need.
template <class G>
inline void InstallNext(RenderContext* ctx) {
  ctx->vertexProcs[G::kSlot] = VertexStepTable[Cursor<G>(ctx)++];
  if constexpr (G::kXyzw) {
    ctx->vertexProcs[0] = &HwForwardVertex;
    ctx->vertexProcs[1] = &HwForwardVertex3;
  } else {
    ctx->vertexProcs[2] = &HwSwitchToXyzwGroup;
  }
}
template <class G>
inline void InstallRowStart(RenderContext* ctx) {
  const uint32_t start = RowStart<G>(ctx);
  ctx->vertexProcs[G::kSlot] = VertexStepTable[start];
  Cursor<G>(ctx) = start + 1;
}
// At a record's limit: the mode's emit (the entry in front of the cursor)
// opens the next record from the ring with the same vertex.
template <class G>
inline void RerunEmit(RenderContext* ctx) {
  const ContextProc emit = VertexStepTable[Cursor<G>(ctx) - 1];
  ctx->vertexProcs[G::kSlot] = emit;
  emit(ctx);
}

// ---- Writing words ----------------------------------------------------------------

inline ptrdiff_t RoomBytes(const RenderContext* ctx) {
  return reinterpret_cast<const uint8_t*>(ctx->commandLimit) -
         reinterpret_cast<const uint8_t*>(ctx->commandWritePointer);
}
inline void Put(RenderContext* ctx, uint32_t w) { *ctx->commandWritePointer++ = w; }
inline void PutFloat(RenderContext* ctx, float f) { Put(ctx, std::bit_cast<uint32_t>(f)); }
inline void PutFloats(RenderContext* ctx, const float* f, int n) {
  for (int i = 0; i < n; ++i) PutFloat(ctx, f[i]);
}

// Where each of the five properties stands in a face's material words.
constexpr int kPropertyAt[5] = {0, 4, 8, 12, 16};

const float* PropertyOf(int p, const MaterialColorRecord* c, const MaterialSpecularRecord* s) {
  switch (p) {
    case 0: return c->ambient;
    case 1: return c->diffuse;
    case 2: return s->specular;
    case 3: return s->emission;
    default: return &s->shininess;
  }
}

// The material parts of one face set (five bits: ambient, diffuse,
// specular, emission, shininess) from a face's records; `faces` (bit 0
// front, bit 1 back) are the engine's faces they land on.
void PutFaceParts(RenderContext* ctx, uint32_t parts, const MaterialColorRecord* c,
                  const MaterialSpecularRecord* s, uint32_t faces) {
  for (int p = 0; p < 5; ++p) {
    if (!(parts & (1u << p))) continue;
    const float* v = PropertyOf(p, c, s);
    const int n = p == 4 ? 1 : 4;
    PutFloats(ctx, v, n);
    for (int f = 0; f < 2; ++f)
      if (faces & (1u << f)) std::memcpy(&ctx->hwEngineMaterial[f][kPropertyAt[p]], v, sizeof(float) * n);
  }
}

// A vertex's words after its feature bits: colour, normal, texture
// coordinates, material (tagged records only), position.
template <class G>
void PutVertexData(RenderContext* ctx, const VertexRecord* v, uint32_t features) {
  if (features & kChangedColor) {
    const ColorRecord* c = v->colorRecord;
    PutFloat(ctx, c->r);
    PutFloat(ctx, c->g);
    PutFloat(ctx, c->b);
    if (*ctx->hwOpenRecord & geometry::kVertexColour4) PutFloat(ctx, c->a);
  }
  if (features & kChangedNormal) {
    const NormalRecord* n = v->lightInputRecord->normal;
    PutFloat(ctx, n->nx);
    PutFloat(ctx, n->ny);
    PutFloat(ctx, n->nz);
  }
  if (features & kChangedTexCoord) {
    const TexCoordRecord* t = v->texCoordRecord;
    PutFloat(ctx, t->s);
    PutFloat(ctx, t->t);
    PutFloat(ctx, t->q);
  }
  if constexpr (G::kTagged) {
    if (features & kChangedMaterial) {
      const LightInputRecord* in = v->lightInputRecord;
      PutFaceParts(ctx, features >> 4, in->frontColor, in->frontSpecular, 1);
      PutFaceParts(ctx, features >> 9, in->backColor, in->backSpecular, 2);
      PutFaceParts(ctx, features >> 14, in->frontColor, in->frontSpecular, 3);  // both faces: the front values
    }
  }
  PutFloats(ctx, v->object, G::kXyzw ? 4 : 3);
}

// One vertex: its nibble (uniform) or feature word (tagged), then its data.
template <class G>
void PutVertex(RenderContext* ctx, const VertexRecord* v, uint32_t features) {
  if constexpr (G::kTagged) {
    ctx->hwFeatureWord = ctx->commandWritePointer++;
    *ctx->hwFeatureWord = features;
    ctx->hwRecordChanges |= v->changedBits;
    // A change the mode does not send waits for a primitive that does.
    ctx->hwPendingMaterial |= SplitBoth(v->changedBits & kChangedMaterial) & ~Mask(ctx);
  } else {
    // Feature word j stands in front of the data of vertex 8j.
    if (ctx->hwFeatureShift == 32) {
      ctx->hwFeatureWord = ctx->commandWritePointer++;
      *ctx->hwFeatureWord = 0;
      ctx->hwFeatureShift = 0;
    }
    *ctx->hwFeatureWord |= (features & 0xF) << ctx->hwFeatureShift;
    ctx->hwFeatureShift += 4;
  }
  PutVertexData<G>(ctx, v, features);
  ++ctx->hwVertexCount;
}

// The edge that starts at the last vertex written is not drawn.
template <class G>
void ClearLastEdge(RenderContext* ctx) {
  if constexpr (G::kTagged)
    *ctx->hwFeatureWord &= ~geometry::kFeatureEdge;
  else
    *ctx->hwFeatureWord &= ~(geometry::kFeatureEdge << (ctx->hwFeatureShift - 4));
}

// ---- Feature bits -----------------------------------------------------------------

// The first vertex of a record sends every attribute the mode sends; a
// tagged record's first vertex also re-sends the primitive's material so far.
template <class G>
inline uint32_t FirstFeatures(const RenderContext* ctx, const VertexRecord* v) {
  if constexpr (G::kTagged)
    return Mask(ctx) & (v->changedBits | SplitBoth(ctx->hwRecordChanges) | 0xF);
  else
    return Mask(ctx) & 0xF;
}
template <class G>
inline uint32_t LaterFeatures(const RenderContext* ctx, const VertexRecord* v) {
  if constexpr (G::kTagged)
    return Mask(ctx) & v->changedBits;
  else
    return Mask(ctx) & v->changedBits & 0xF;
}
// Polygon records: the edge bit from the vertex's flag, not from the mask.
inline uint32_t Edged(uint32_t f) { return (f & ~kChangedEdgeFlag) | kChangedEdgeFlag; }
inline uint32_t EdgeOf(uint32_t f, const VertexRecord* v) { return v->edgeFlag ? f : f & ~kChangedEdgeFlag; }
// Point and line records carry no both-faces parts: they go as front parts.
inline uint32_t Folded(uint32_t f) { return (f & ~kBothFaces) | ((f & kBothFaces) >> (kChangedBothShift)); }
template <class G>
inline uint32_t LineFeatures(uint32_t f) {
  if constexpr (G::kTagged)
    return Folded(f);
  else
    return f;
}

// ---- Materials ----------------------------------------------------------------------

// A material change the mode sends; one it does not send stays pending.
inline uint32_t MaterialChange(RenderContext* ctx, const VertexRecord* v) {
  const uint32_t mask = Mask(ctx);
  ctx->hwPendingMaterial |= SplitBoth(v->changedBits & kChangedMaterial) & ~mask;
  return v->changedBits & kChangedMaterial & mask;
}

// The first vertex of a primitive carries the material changes earlier
// primitives could not send, and those the engine has not seen at all: made
// while primitives went to the host path, whose vertices it never sees.
inline void TakePendingMaterial(RenderContext* ctx, VertexRecord* v) {
  const LightInputRecord* in = v->lightInputRecord;
  const MaterialColorRecord* c[2] = {in->frontColor, in->backColor};
  const MaterialSpecularRecord* s[2] = {in->frontSpecular, in->backSpecular};
  uint32_t unseen = 0;
  for (int f = 0; f < 2; ++f)
    for (int p = 0; p < 5; ++p)
      if (std::memcmp(PropertyOf(p, c[f], s[f]), &ctx->hwEngineMaterial[f][kPropertyAt[p]],
                      sizeof(float) * (p == 4 ? 1 : 4)) != 0)
        unseen |= 1u << (4 + kChangedBackShift * f + p);
  // What the vertex's own changes send anyway needs no second load.
  ctx->hwPendingMaterial |= unseen & ~SplitBoth(v->changedBits & kChangedMaterial & Mask(ctx));
  const uint32_t taken = ctx->hwPendingMaterial & Mask(ctx);
  v->changedBits |= taken;
  ctx->hwPendingMaterial &= ~taken;
}

constexpr geometry::Face kFaces[3] = {geometry::Face::Front, geometry::Face::Back, geometry::Face::Both};
constexpr int kFaceShift[3] = {4, 4 + kChangedBackShift, 4 + kChangedBothShift};

// One load per material bit, front properties first, then back, then both
// faces; room for exactly what is written and the block header after it.
void WriteMaterialLoads(RenderContext* ctx, VertexRecord* v, uint32_t bits) {
  ptrdiff_t words = 1;
  for (int f = 0; f < 3; ++f)
    for (uint32_t p = 0; p < 5; ++p)
      if (bits & (1u << (kFaceShift[f] + p))) words += 1 + geometry::PropertyWords(geometry::Property(p));
  if (RoomBytes(ctx) < words * 4) ctx->flushProc(ctx);
  HwClosePassThroughBlock(ctx);
  const LightInputRecord* in = v->lightInputRecord;
  for (int f = 0; f < 3; ++f) {
    const bool back = kFaces[f] == geometry::Face::Back;
    const MaterialColorRecord* c = back ? in->backColor : in->frontColor;
    const MaterialSpecularRecord* s = back ? in->backSpecular : in->frontSpecular;
    for (uint32_t p = 0; p < 5; ++p) {
      if (!(bits & (1u << (kFaceShift[f] + p)))) continue;
      Put(ctx, geometry::MaterialHeader(kFaces[f], geometry::Property(p)));
      PutFaceParts(ctx, 1u << p, c, s, uint32_t(kFaces[f]));
    }
  }
  v->changedBits &= ~bits;  // sent
  ctx->hwBlockHeader = ctx->commandWritePointer++;
}

// The anchor of a loop, fan or polygon, with its attribute records copied.
void PinAnchor(RenderContext* ctx, const VertexRecord* v) {
  HwPinnedVertex& a = ctx->hwAnchor;
  a.vertex = *v;
  a.color = *v->colorRecord;
  a.texCoord = *v->texCoordRecord;
  const LightInputRecord* in = v->lightInputRecord;
  a.input = *in;
  a.normal = *in->normal;
  a.frontColor = *in->frontColor;
  a.backColor = *in->backColor;
  a.frontSpecular = *in->frontSpecular;
  a.backSpecular = *in->backSpecular;
  a.input.normal = &a.normal;
  a.input.frontColor = &a.frontColor;
  a.input.backColor = &a.backColor;
  a.input.frontSpecular = &a.frontSpecular;
  a.input.backSpecular = &a.backSpecular;
  a.vertex.colorRecord = &a.color;
  a.vertex.texCoordRecord = &a.texCoord;
  a.vertex.lightInputRecord = &a.input;
}

// ---- Records ------------------------------------------------------------------------

template <class G>
void OpenRecord(RenderContext* ctx, Primitive p, ContextProc end, ptrdiff_t room = G::kOpenRoom) {
  // Signed: the write pointer never stands past the limit.
  if (RoomBytes(ctx) < room) ctx->flushProc(ctx);
  HwClosePassThroughBlock(ctx);
  uint32_t bits = 0;
  if (ctx->stateFlags & kFlagAlpha) bits |= geometry::kVertexColour4;
  if (G::kXyzw) bits |= geometry::kVertexPosition4;
  uint32_t* h = ctx->commandWritePointer;
  h[0] = geometry::VertexHeader(p, G::kTagged, bits, 0);
  h[1] = 0;
  ctx->hwOpenRecord = h;
  ctx->hwVertexCount = 0;
  ctx->hwDrewRecords = 1;
  if constexpr (G::kTagged) {
    ctx->commandWritePointer = h + 2;
  } else {
    h[2] = 0;
    ctx->hwFeatureWord = h + 2;
    ctx->hwFeatureShift = 0;
    ctx->commandWritePointer = h + 3;
  }
  ctx->endProc = end;
}

template <class G>
void CloseRecord(RenderContext* ctx) {
  uint32_t* h = ctx->hwOpenRecord;
  if (!h) return;
  h[0] |= uint32_t(ctx->commandWritePointer - h - 1) & geometry::kLengthMask;
  h[1] = ctx->hwVertexCount;
  const uint32_t changes = ctx->hwRecordChanges;
  if constexpr (G::kTagged) {
    // Material sent with single vertices is loaded for good by the next primitive.
    ctx->hwPendingMaterial |= SplitBoth(changes & kChangedMaterial);
  } else {
    if (ctx->primitiveMode == GL_POLYGON && Flat(ctx)) ctx->hwPendingMaterial |= SplitBoth(changes & kChangedMaterial);
    if (!(changes & Mask(ctx) & (kChangedColor | kChangedNormal))) h[0] |= geometry::kVertexNoChanges;
  }
  // A strip record goes on at the parity its last triangle leaves.
  if (ctx->primitiveMode == GL_TRIANGLE_STRIP) ctx->hwStripOdd = ctx->hwVertexCount & 1;
  ctx->hwOpenRecord = nullptr;
  ctx->hwVertexCount = 0;
  ctx->hwReopened = 1;
  ctx->hwBlockHeader = ctx->commandWritePointer++;
}

// Closing a polygon record before the polygon ends: the edges back to and
// on from the anchor lie inside the polygon.
template <class G>
void ClosePolygonPart(RenderContext* ctx) {
  ClearLastEdge<G>(ctx);
  ctx->hwAnchor.vertex.edgeFlag = 0;
  CloseRecord<G>(ctx);
}

template <class G>
void CloseBeforeSwitch(RenderContext* ctx) {
  if (ctx->primitiveMode == GL_POLYGON)
    ClosePolygonPart<G>(ctx);
  else
    CloseRecord<G>(ctx);
  ctx->endProc = &IdleHandler;
}

template <class G>
constexpr ContextProc kCloser = G::kTagged ? &HwCloseRecord : &HwCloseRecordGroup0;
template <class G>
constexpr ContextProc kLoopEnd = G::kXyzw ? &HwLineLoopEndW : G::kTagged ? &HwLineLoopEndTagged : &HwLineLoopEnd;

inline void MarkContinued(RenderContext* ctx) {
  if (ctx->enable.lineStipple) *ctx->hwOpenRecord |= geometry::kVertexContinues;
}

// ---- Storing steps ------------------------------------------------------------------

template <class G>
void Store(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  if constexpr (!G::kTagged) {
    if (ctx->hwFirstVertex) TakePendingMaterial(ctx, v);
    if (const uint32_t change = MaterialChange(ctx, v)) {
      if (!ctx->hwFirstVertex) return HwSwitchToTaggedGroup(ctx);
      WriteMaterialLoads(ctx, v, change);
    }
  } else if constexpr (G::kXyzw) {
    if (ctx->hwFirstVertex) TakePendingMaterial(ctx, v);
  }
  InstallNext<G>(ctx);
  ctx->hwFirstVertex = 0;
  RotateVertexRing(ctx);
}

template <class G>
void Anchor(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  if (ctx->hwFirstVertex) TakePendingMaterial(ctx, v);
  if constexpr (!G::kTagged) {
    if (const uint32_t change = MaterialChange(ctx, v)) WriteMaterialLoads(ctx, v, change);
  }
  PinAnchor(ctx, v);
  InstallNext<G>(ctx);
  ctx->hwFirstVertex = 0;
  RotateVertexRing(ctx);
}

// ---- Points ---------------------------------------------------------------------------

template <class G>
void PointsFirst(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  if (ctx->hwFirstVertex) TakePendingMaterial(ctx, v);
  if constexpr (!G::kTagged) {
    if (const uint32_t change = MaterialChange(ctx, v)) {
      if (!ctx->hwFirstVertex) return HwSwitchToTaggedGroup(ctx);
      WriteMaterialLoads(ctx, v, change);
    }
  }
  OpenRecord<G>(ctx, Primitive::Points, kCloser<G>);
  PutVertex<G>(ctx, v, LineFeatures<G>(FirstFeatures<G>(ctx, v)));
  InstallAtCursor<G>(ctx);
  if constexpr (G::kXyzw) {
    ctx->vertexProcs[0] = &HwForwardVertex;
    ctx->vertexProcs[1] = &HwForwardVertex3;
  } else {
    ctx->vertexProcs[2] = &HwSwitchToXyzwGroup;
  }
  ctx->hwFirstVertex = 0;
  RotateVertexRing(ctx);
}

// ---- Appending steps ------------------------------------------------------------------

// Points, line loops and line strips of the tagged and four-component groups.
template <class G>
void AppendLine(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  if (ctx->hwVertexCount == G::kLimit) {
    if (ctx->primitiveMode != GL_POINTS) MarkContinued(ctx);
    CloseRecord<G>(ctx);
    return RerunEmit<G>(ctx);
  }
  PutVertex<G>(ctx, v, Folded(LaterFeatures<G>(ctx, v)));
  RotateVertexRing(ctx);
}

// Strips, fans and polygons of the tagged and four-component groups.
template <class G>
void AppendTriangle(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  const bool polygon = ctx->primitiveMode == GL_POLYGON;
  if (ctx->hwVertexCount == G::kLimit) {
    if (polygon)
      ClosePolygonPart<G>(ctx);
    else
      CloseRecord<G>(ctx);
    return RerunEmit<G>(ctx);
  }
  uint32_t f = Edged(LaterFeatures<G>(ctx, v));
  if (polygon) {
    f = EdgeOf(f, v);
    // A flat polygon takes its colour and material from the first vertex.
    if (G::kXyzw && Flat(ctx)) f &= ~(kChangedColor | kChangedMaterial);
  }
  PutVertex<G>(ctx, v, f);
  RotateVertexRing(ctx);
}

// The uniform group's append of points, loops, strips and fans.
void AppendUniform(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  if (ctx->hwVertexCount == UniformGroup::kLimit) {
    const uint32_t mode = ctx->primitiveMode;
    if (mode == GL_LINE_STRIP || mode == GL_LINE_LOOP) MarkContinued(ctx);
    CloseRecord<UniformGroup>(ctx);
    return RerunEmit<UniformGroup>(ctx);
  }
  ctx->hwRecordChanges |= v->changedBits;
  PutVertex<UniformGroup>(ctx, v, Edged(Mask(ctx) & v->changedBits & kSentWithVertex));
  RotateVertexRing(ctx);
}

void AppendPolygonUniform(RenderContext* ctx) {
  VertexRecord* v = Ring(ctx, 0);
  const bool flat = Flat(ctx);
  // A flat polygon's later material waits for the next primitive.
  if (!flat && MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  if (ctx->hwVertexCount == UniformGroup::kLimit) {
    ClosePolygonPart<UniformGroup>(ctx);
    return RerunEmit<UniformGroup>(ctx);
  }
  ctx->hwRecordChanges |= v->changedBits;
  uint32_t f = EdgeOf(Edged(Mask(ctx) & v->changedBits & kSentWithVertex), v);
  if (flat) f &= ~kChangedColor;
  PutVertex<UniformGroup>(ctx, v, f);
  RotateVertexRing(ctx);
}

// ---- Emits ------------------------------------------------------------------------------

template <class G>
void LinesEmit(RenderContext* ctx) {
  VertexRecord* first = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  if (ctx->hwVertexCount == G::kLimit) {
    MarkContinued(ctx);
    CloseRecord<G>(ctx);
  }
  uint32_t f1;
  if (ctx->hwOpenRecord) {
    if constexpr (!G::kTagged) ctx->hwRecordChanges |= first->changedBits | v->changedBits;
    f1 = LaterFeatures<G>(ctx, first);
  } else {
    OpenRecord<G>(ctx, Primitive::Lines, kCloser<G>);
    if constexpr (!G::kTagged) ctx->hwRecordChanges |= v->changedBits;
    f1 = FirstFeatures<G>(ctx, first);
  }
  PutVertex<G>(ctx, first, LineFeatures<G>(f1));
  PutVertex<G>(ctx, v, LineFeatures<G>(LaterFeatures<G>(ctx, v)));
  InstallRowStart<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G, bool kLoop>
void LineStripEmit(RenderContext* ctx) {
  VertexRecord* first = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  OpenRecord<G>(ctx, Primitive::LineStrip, kLoop ? kLoopEnd<G> : kCloser<G>);
  if constexpr (!G::kTagged) ctx->hwRecordChanges |= v->changedBits;
  PutVertex<G>(ctx, first, LineFeatures<G>(FirstFeatures<G>(ctx, first)));
  PutVertex<G>(ctx, v, LineFeatures<G>(LaterFeatures<G>(ctx, v)));
  InstallAtCursor<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G>
void TrianglesEmit(RenderContext* ctx) {
  VertexRecord* a = Ring(ctx, 2);
  VertexRecord* b = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  constexpr uint32_t kFull = G::kTagged ? G::kLimit : geometry::kUniformMaxTriangleVertices - 1;
  if (ctx->hwVertexCount >= kFull) CloseRecord<G>(ctx);
  const bool fresh = !ctx->hwOpenRecord;
  if (fresh) {
    OpenRecord<G>(ctx, Primitive::Triangles, kCloser<G>);
    if constexpr (!G::kTagged) ctx->hwRecordChanges = kAttributes;
  }
  const uint32_t fa = fresh ? FirstFeatures<G>(ctx, a) : LaterFeatures<G>(ctx, a);
  PutVertex<G>(ctx, a, EdgeOf(Edged(fa), a));
  PutVertex<G>(ctx, b, EdgeOf(Edged(LaterFeatures<G>(ctx, b)), b));
  PutVertex<G>(ctx, v, EdgeOf(Edged(LaterFeatures<G>(ctx, v)), v));
  InstallRowStart<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G, bool kFan>
void StripOrFanEmit(RenderContext* ctx) {
  // A fan's first vertex is the pinned anchor: the ring's copy may name
  // attribute records later vertices have reused.
  VertexRecord* a = kFan ? &ctx->hwAnchor.vertex : Ring(ctx, 2);
  VertexRecord* b = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  OpenRecord<G>(ctx, kFan ? Primitive::TriangleFan : Primitive::TriangleStrip, kCloser<G>);
  if constexpr (!G::kTagged) ctx->hwRecordChanges = kAttributes;
  PutVertex<G>(ctx, a, Edged(FirstFeatures<G>(ctx, a)));
  uint32_t fb = LaterFeatures<G>(ctx, b);
  // In a later record of a fan the second vertex follows the anchor, not its
  // own predecessor: it sends its values again.
  if (kFan && ctx->hwReopened) fb |= FirstFeatures<G>(ctx, b);
  if (!kFan && ctx->hwStripOdd) {
    // Restarted at an odd triangle: the repeated vertex makes a degenerate
    // first triangle, so the strip keeps its winding.
    PutVertex<G>(ctx, a, kChangedEdgeFlag);
    ctx->hwStripOdd = 0;
  }
  PutVertex<G>(ctx, b, Edged(fb));
  PutVertex<G>(ctx, v, Edged(LaterFeatures<G>(ctx, v)));
  InstallAtCursor<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G>
void QuadsEmit(RenderContext* ctx) {
  VertexRecord* q1 = Ring(ctx, 3);
  VertexRecord* q2 = Ring(ctx, 2);
  VertexRecord* q3 = Ring(ctx, 1);
  VertexRecord* q4 = Ring(ctx, 0);
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, q4)) return HwSwitchToTaggedGroup(ctx);
  if (ctx->hwVertexCount == G::kLimit) CloseRecord<G>(ctx);
  const bool fresh = !ctx->hwOpenRecord;
  if (fresh) {
    OpenRecord<G>(ctx, Primitive::Quads, kCloser<G>);
    if constexpr (!G::kTagged) ctx->hwRecordChanges = kAttributes;
    ctx->hwQuadResend = 0;
  }
  // Tagged vertices carry material too, which the engine keeps as it runs.
  const uint32_t mask = Mask(ctx) & (G::kTagged ? ~kChangedEdgeFlag : kSentWithVertex);
  if (Flat(ctx)) q3->colorRecord = q4->colorRecord;
  // The quad goes as Q1, Q2, Q4, Q3: each of Q4 and Q3 sends what changed at
  // the other, so the engine's running attributes stay right.
  const uint32_t c3 = q3->changedBits & mask;
  const uint32_t c4 = q4->changedBits & mask;
  q4->changedBits |= SplitBoth(c3 & ~c4);
  q3->changedBits |= SplitBoth(c4 & ~c3);
  // The next quad's Q1 follows Q3 in the stream but Q4 in the primitive.
  const uint32_t f1 = fresh ? FirstFeatures<G>(ctx, q1) : LaterFeatures<G>(ctx, q1) | (ctx->hwQuadResend & Mask(ctx));
  ctx->hwQuadResend = SplitBoth(c4);
  PutVertex<G>(ctx, q1, EdgeOf(Edged(f1), q1));
  PutVertex<G>(ctx, q2, EdgeOf(Edged(LaterFeatures<G>(ctx, q2)), q2));
  PutVertex<G>(ctx, q4, EdgeOf(Edged(LaterFeatures<G>(ctx, q4)), q4));
  PutVertex<G>(ctx, q3, EdgeOf(Edged(LaterFeatures<G>(ctx, q3)), q3));
  InstallRowStart<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G>
void QuadStripEmit(RenderContext* ctx) {
  VertexRecord* s[4] = {Ring(ctx, 3), Ring(ctx, 2), Ring(ctx, 1), Ring(ctx, 0)};
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, s[3])) return HwSwitchToTaggedGroup(ctx);
  OpenRecord<G>(ctx, Primitive::QuadStrip, kCloser<G>);
  if constexpr (!G::kTagged) ctx->hwRecordChanges = kChangedColor | kChangedNormal;
  PutVertex<G>(ctx, s[0], Edged(FirstFeatures<G>(ctx, s[0])));
  PutVertex<G>(ctx, s[1], Edged(LaterFeatures<G>(ctx, s[1])));
  PutVertex<G>(ctx, s[2], Edged(LaterFeatures<G>(ctx, s[2])));
  PutVertex<G>(ctx, s[3], Edged(LaterFeatures<G>(ctx, s[3])));
  InstallNext<G>(ctx);
  RotateVertexRing(ctx);
}

template <class G>
void QuadStripNext(RenderContext* ctx) {
  VertexRecord* p = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  // The switch steps the cursor back to the quad in progress.
  if constexpr (!G::kTagged)
    if (MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  if (ctx->hwVertexCount == G::kLimit) {
    CloseRecord<G>(ctx);
    Cursor<G>(ctx) -= 2;
    return RerunEmit<G>(ctx);  // the new record starts with the last four vertices
  }
  PutVertex<G>(ctx, p, Edged(LaterFeatures<G>(ctx, p)));
  PutVertex<G>(ctx, v, Edged(LaterFeatures<G>(ctx, v)));
  Cursor<G>(ctx) -= 2;
  InstallNext<G>(ctx);
  RotateVertexRing(ctx);
}

void PolygonStep1Uniform(RenderContext* ctx) {
  if (!Flat(ctx) && MaterialChange(ctx, Ring(ctx, 0))) return HwSwitchToTaggedGroup(ctx);
  InstallNext<UniformGroup>(ctx);
  RotateVertexRing(ctx);
}

template <class G>
void PolygonEmit(RenderContext* ctx) {
  VertexRecord* a = &ctx->hwAnchor.vertex;
  VertexRecord* b = Ring(ctx, 1);
  VertexRecord* v = Ring(ctx, 0);
  const bool flat = Flat(ctx);
  if constexpr (!G::kTagged)
    if (!flat && MaterialChange(ctx, v)) return HwSwitchToTaggedGroup(ctx);
  OpenRecord<G>(ctx, Primitive::Polygon, kCloser<G>);
  if constexpr (!G::kTagged)
    ctx->hwRecordChanges = flat ? a->changedBits | b->changedBits | v->changedBits : kAttributes;
  uint32_t fb = LaterFeatures<G>(ctx, b);
  if (ctx->hwReopened) fb |= FirstFeatures<G>(ctx, b);  // it follows the anchor, as in a fan
  fb = Edged(fb);
  uint32_t fv = Edged(LaterFeatures<G>(ctx, v));
  if (flat) {
    // The first vertex's colour and material hold for the whole polygon.
    const uint32_t off = G::kTagged ? kChangedColor | kChangedMaterial : kChangedColor;
    fb &= ~off;
    fv &= ~off;
  }
  PutVertex<G>(ctx, a, EdgeOf(Edged(FirstFeatures<G>(ctx, a)), a));
  PutVertex<G>(ctx, b, EdgeOf(fb, b));
  PutVertex<G>(ctx, v, EdgeOf(fv, v));
  InstallAtCursor<G>(ctx);
  RotateVertexRing(ctx);
}

// ---- Line-loop end procedures --------------------------------------------------------

template <class G>
void LineLoopEnd(RenderContext* ctx) {
  VertexRecord* anchor = &ctx->hwAnchor.vertex;
  if (!ctx->hwOpenRecord) return;
  const uint32_t mask = Mask(ctx);
  // The anchor sends its own values again; a tagged one also the material
  // the loop changed since.
  const uint32_t anchorFeatures =
      G::kTagged ? Folded(mask & (0xF | SplitBoth(ctx->hwRecordChanges & kChangedMaterial))) : mask & 0xF;
  if (ctx->hwVertexCount < G::kLimit) {
    if constexpr (!G::kTagged) ctx->hwRecordChanges |= mask & 0xF;
    PutVertex<G>(ctx, anchor, anchorFeatures);
  } else {
    VertexRecord* last = Ring(ctx, 1);
    MarkContinued(ctx);
    CloseRecord<G>(ctx);
    OpenRecord<G>(ctx, Primitive::LineStrip, &IdleHandler, G::kLoopCloseRoom);
    if constexpr (!G::kTagged) ctx->hwRecordChanges = mask & 0xF;
    PutVertex<G>(ctx, last, LineFeatures<G>(FirstFeatures<G>(ctx, last)));
    PutVertex<G>(ctx, anchor, anchorFeatures);
  }
  CloseRecord<G>(ctx);
}

}  // namespace

// ---- Named instances ----------------------------------------------------------------------

void HwStepStore(RenderContext* ctx) { Store<UniformGroup>(ctx); }
void HwStepAnchor(RenderContext* ctx) { Anchor<UniformGroup>(ctx); }
void HwPointsFirst(RenderContext* ctx) { PointsFirst<UniformGroup>(ctx); }
void HwStepAppend(RenderContext* ctx) { AppendUniform(ctx); }
void HwLinesEmit(RenderContext* ctx) { LinesEmit<UniformGroup>(ctx); }
void HwLineStripEmit(RenderContext* ctx) { LineStripEmit<UniformGroup, false>(ctx); }
void HwLineLoopEmit(RenderContext* ctx) { LineStripEmit<UniformGroup, true>(ctx); }
void HwTrianglesEmit(RenderContext* ctx) { TrianglesEmit<UniformGroup>(ctx); }
void HwTriangleStripEmit(RenderContext* ctx) { StripOrFanEmit<UniformGroup, false>(ctx); }
void HwTriangleFanEmit(RenderContext* ctx) { StripOrFanEmit<UniformGroup, true>(ctx); }
void HwQuadsEmit(RenderContext* ctx) { QuadsEmit<UniformGroup>(ctx); }
void HwQuadStripEmit(RenderContext* ctx) { QuadStripEmit<UniformGroup>(ctx); }
void HwQuadStripNext(RenderContext* ctx) { QuadStripNext<UniformGroup>(ctx); }
void HwPolygonStep1(RenderContext* ctx) { PolygonStep1Uniform(ctx); }
void HwPolygonEmit(RenderContext* ctx) { PolygonEmit<UniformGroup>(ctx); }
void HwPolygonAppend(RenderContext* ctx) { AppendPolygonUniform(ctx); }
void HwLineLoopEnd(RenderContext* ctx) { LineLoopEnd<UniformGroup>(ctx); }

void HwStepStoreTagged(RenderContext* ctx) { Store<TaggedGroup>(ctx); }
void HwLinesEmitTagged(RenderContext* ctx) { LinesEmit<TaggedGroup>(ctx); }
void HwLineLoopEmitTagged(RenderContext* ctx) { LineStripEmit<TaggedGroup, true>(ctx); }
void HwLineStripEmitTagged(RenderContext* ctx) { LineStripEmit<TaggedGroup, false>(ctx); }
void HwTrianglesEmitTagged(RenderContext* ctx) { TrianglesEmit<TaggedGroup>(ctx); }
void HwTriangleStripEmitTagged(RenderContext* ctx) { StripOrFanEmit<TaggedGroup, false>(ctx); }
void HwTriangleFanEmitTagged(RenderContext* ctx) { StripOrFanEmit<TaggedGroup, true>(ctx); }
void HwQuadsEmitTagged(RenderContext* ctx) { QuadsEmit<TaggedGroup>(ctx); }
void HwQuadStripEmitTagged(RenderContext* ctx) { QuadStripEmit<TaggedGroup>(ctx); }
void HwQuadStripNextTagged(RenderContext* ctx) { QuadStripNext<TaggedGroup>(ctx); }
void HwPolygonEmitTagged(RenderContext* ctx) { PolygonEmit<TaggedGroup>(ctx); }
void HwStepAppendTagged(RenderContext* ctx) { AppendTriangle<TaggedGroup>(ctx); }
void HwStepAppendLineTagged(RenderContext* ctx) { AppendLine<TaggedGroup>(ctx); }
void HwLineLoopEndTagged(RenderContext* ctx) { LineLoopEnd<TaggedGroup>(ctx); }

void HwStepStoreW(RenderContext* ctx) { Store<XyzwGroup>(ctx); }
void HwStepAnchorW(RenderContext* ctx) { Anchor<XyzwGroup>(ctx); }
void HwPointsFirstW(RenderContext* ctx) { PointsFirst<XyzwGroup>(ctx); }
void HwLinesEmitW(RenderContext* ctx) { LinesEmit<XyzwGroup>(ctx); }
void HwLineLoopEmitW(RenderContext* ctx) { LineStripEmit<XyzwGroup, true>(ctx); }
void HwLineStripEmitW(RenderContext* ctx) { LineStripEmit<XyzwGroup, false>(ctx); }
void HwTrianglesEmitW(RenderContext* ctx) { TrianglesEmit<XyzwGroup>(ctx); }
void HwTriangleStripEmitW(RenderContext* ctx) { StripOrFanEmit<XyzwGroup, false>(ctx); }
void HwTriangleFanEmitW(RenderContext* ctx) { StripOrFanEmit<XyzwGroup, true>(ctx); }
void HwQuadsEmitW(RenderContext* ctx) { QuadsEmit<XyzwGroup>(ctx); }
void HwQuadStripEmitW(RenderContext* ctx) { QuadStripEmit<XyzwGroup>(ctx); }
void HwQuadStripNextW(RenderContext* ctx) { QuadStripNext<XyzwGroup>(ctx); }
void HwPolygonEmitW(RenderContext* ctx) { PolygonEmit<XyzwGroup>(ctx); }
void HwPolygonAppendW(RenderContext* ctx) { AppendTriangle<XyzwGroup>(ctx); }
void HwStepAppendW(RenderContext* ctx) { AppendTriangle<XyzwGroup>(ctx); }
void HwStepAppendLineW(RenderContext* ctx) { AppendLine<XyzwGroup>(ctx); }
void HwLineLoopEndW(RenderContext* ctx) { LineLoopEnd<XyzwGroup>(ctx); }
void HwForwardVertex(RenderContext* ctx) { ctx->vertexProcs[2](ctx); }
void HwForwardVertex3(RenderContext* ctx) { ctx->vertexProcs[2](ctx); }

void HwCloseRecordGroup0(RenderContext* ctx) { CloseRecord<UniformGroup>(ctx); }
void HwCloseRecord(RenderContext* ctx) { CloseRecord<TaggedGroup>(ctx); }

// A material change after the first vertex: the rest of the primitive goes
// in tagged records, from the step now running.
void HwSwitchToTaggedGroup(RenderContext* ctx) {
  // Points have no tagged opener of their own: they go on as
  // four-component tagged points, w being 1 for shorter vertex calls.
  if (ctx->primitiveMode == GL_POINTS) return HwSwitchToXyzwGroup(ctx);
  if (ctx->hwOpenRecord) {
    CloseBeforeSwitch<UniformGroup>(ctx);
    // Back to the quad in progress, once: the tagged emit writes it again.
    if (ctx->primitiveMode == GL_QUAD_STRIP) ctx->hwStepCursor -= 2;
  }
  const uint32_t step = ctx->hwStepCursor - 1 + kStepsPerGroup;
  ctx->vertexProcs[1] = VertexStepTable[step];
  ctx->hwStepCursor = step + 1;
  VertexStepTable[step](ctx);
}

// The first four-component vertex call: the rest of the primitive goes in
// four-component records.
void HwSwitchToXyzwGroup(RenderContext* ctx) {
  const bool tagged = ctx->hwStepCursor >= kStepsPerGroup;
  if (ctx->hwOpenRecord) {
    if (tagged)
      CloseBeforeSwitch<TaggedGroup>(ctx);
    else
      CloseBeforeSwitch<UniformGroup>(ctx);
    if (ctx->primitiveMode == GL_QUAD_STRIP) ctx->hwStepCursor -= 2;
  }
  const uint32_t step = StepIndex(kXyzwGroup, 0, 0) + (ctx->hwStepCursor - 1) % kStepsPerGroup;
  ctx->vertexProcs[2] = VertexStepTable[step];
  ctx->hwStepCursorW = step + 1;
  ctx->vertexProcs[0] = &HwForwardVertex;
  ctx->vertexProcs[1] = &HwForwardVertex3;
  VertexStepTable[step](ctx);
}

}  // namespace kmx::icd
