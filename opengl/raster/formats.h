// Vertex formats of the triangle-class rasterizers and the byte counts each
// routine reserves. A format is the vertex-format byte of its Tri header; the
// words a vertex carries follow from its bits.
#pragma once

#include <cstdint>

#include "kmx/engine.h"

namespace kmx::icd::raster {

// The vertex layout is the stream decoder's: one description of a format
// for the writers here and every reader of the stream.
template <uint8_t FormatByte>
struct VertexFormat {
  static constexpr uint8_t kByte = FormatByte;
  static constexpr engine::primitive::Format kLayout = engine::primitive::DecodeFormat(uint32_t(FormatByte) << 16);
  // The rasterizers write float coordinates and float colours, or none.
  static_assert(kLayout.coordinates == 2 && (kLayout.color == 0 || kLayout.color == 2));
  static_assert(engine::primitive::FormatBits(kLayout) == FormatByte);
  static constexpr bool kDepth = kLayout.depth;
  static constexpr bool kTexture = kLayout.texture;
  static constexpr bool kColor = kLayout.color == 2;
  static constexpr bool kAlpha = kLayout.alpha;
  // x, y, [z], [s, t, q], [r, g, b], [a]
  static constexpr uint32_t kWords = kLayout.stride;
  static constexpr uint32_t kHeaderBits = engine::Tri(FormatByte, 0);

  // Triangle and fan families. A textured first triangle may be preceded by
  // the two-word blend reload; a textured continuation may reopen its packet
  // (closer, reload, header, two re-sent vertices) before its new vertex.
  static constexpr uint32_t kTrianglePacket = 4 * (1 + 3 * kWords);
  static constexpr uint32_t kTriangleRoom = kTrianglePacket + (kTexture ? 8 : 0);
  static constexpr uint32_t kStripContRoom = kTexture ? 4 * (4 + 3 * kWords) : 4 * kWords;
  static constexpr uint32_t kFanContRoom = kTexture ? 4 * (4 + 3 * kWords) : 4 * 2 * kWords;

  // Quad family: a textured quad may split after its third vertex; a
  // textured continuation may reopen before and split after its first.
  static constexpr uint32_t kQuadRoom = kTexture ? 4 * (7 + 6 * kWords) : 4 * (1 + 4 * kWords);
  static constexpr uint32_t kQuadContRoom = kTexture ? 4 * (8 + 6 * kWords) : 4 * 2 * kWords;
};

using Flat = VertexFormat<0x02>;
using Shaded = VertexFormat<0x22>;
using ShadedAlt = VertexFormat<0x62>;
using Depth = VertexFormat<0x26>;
using DepthAlt = VertexFormat<0x66>;
using Textured = VertexFormat<0x0E>;
using TexturedShaded = VertexFormat<0x2E>;
using TexturedShadedAlt = VertexFormat<0x6E>;

// Polygon-fill room per vertex of the clipped polygon, and per remaining fan
// step plus a constant at a thin-triangle reopening (textured formats).
template <class F>
constexpr uint32_t kPolygonRoomPerVertex = 0;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<Flat> = 16;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<Shaded> = 48;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<ShadedAlt> = 48;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<Depth> = 48;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<DepthAlt> = 64;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<Textured> = 48;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<TexturedShaded> = 72;
template <> inline constexpr uint32_t kPolygonRoomPerVertex<TexturedShadedAlt> = 80;

template <class F>
constexpr uint32_t kPolygonReopenStep = 8 * F::kWords;  // the two vertices of one fan step
template <class F>
constexpr uint32_t kPolygonReopenBase = 16 * F::kWords;

// ---- The byte counts against the documented tables ---------------------------

struct TriangleBytes {
  uint32_t packet, room, stripCont, fanCont;
};
template <class F>
constexpr bool Matches(TriangleBytes b) {
  return F::kTrianglePacket == b.packet && F::kTriangleRoom == b.room && F::kStripContRoom == b.stripCont &&
         F::kFanContRoom == b.fanCont;
}
static_assert(Matches<Flat>({28, 28, 8, 16}));
static_assert(Matches<Shaded>({64, 64, 20, 40}));
static_assert(Matches<ShadedAlt>({76, 76, 24, 48}));
static_assert(Matches<Depth>({76, 76, 24, 48}));
static_assert(Matches<DepthAlt>({88, 88, 28, 56}));
static_assert(Matches<Textured>({76, 84, 88, 88}));
static_assert(Matches<TexturedShaded>({112, 120, 124, 124}));
static_assert(Matches<TexturedShadedAlt>({124, 132, 136, 136}));

template <class F>
constexpr bool QuadMatches(uint32_t first, uint32_t cont) {
  return F::kQuadRoom == first && F::kQuadContRoom == cont;
}
static_assert(QuadMatches<Flat>(36, 16));
static_assert(QuadMatches<Shaded>(84, 40));
static_assert(QuadMatches<ShadedAlt>(100, 48));
static_assert(QuadMatches<Depth>(100, 48));
static_assert(QuadMatches<DepthAlt>(116, 56));
static_assert(QuadMatches<Textured>(172, 176));
static_assert(QuadMatches<TexturedShaded>(244, 248));
static_assert(QuadMatches<TexturedShadedAlt>(268, 272));

static_assert(kPolygonReopenBase<Textured> == 96 && kPolygonReopenStep<Textured> == 48);
static_assert(kPolygonReopenBase<TexturedShaded> == 144 && kPolygonReopenStep<TexturedShaded> == 72);
static_assert(kPolygonReopenBase<TexturedShadedAlt> == 160 && kPolygonReopenStep<TexturedShadedAlt> == 80);
// A plain polygon of n vertices is 1 + 2(n - 2) vertices and a header: the
// per-vertex room covers it.
template <class F>
constexpr bool PolygonFits(uint32_t n) {
  return 4 * (1 + F::kWords * (2 * n - 3)) <= kPolygonRoomPerVertex<F> * n;
}
static_assert(PolygonFits<Flat>(3) && PolygonFits<Shaded>(3) && PolygonFits<DepthAlt>(3) &&
              PolygonFits<TexturedShadedAlt>(3) && PolygonFits<Shaded>(16));

// Format row of an index byte (bits 0 colour, 1 alpha, 2 depth, 3 texture):
// alpha needs colour to travel, depth always brings colour, texture always z.
enum FormatRow : int {
  kRowFlat, kRowShaded, kRowShadedAlt, kRowDepth, kRowDepthAlt,
  kRowTextured, kRowTexturedShaded, kRowTexturedShadedAlt, kFormatRows
};
constexpr int FormatRowOf(int index) {
  const bool color = index & 1, alpha = index & 2, depth = index & 4, texture = index & 8;
  if (texture) return !color ? kRowTextured : alpha ? kRowTexturedShadedAlt : kRowTexturedShaded;
  if (depth) return alpha ? kRowDepthAlt : kRowDepth;
  if (color) return alpha ? kRowShadedAlt : kRowShaded;
  return kRowFlat;
}
static_assert(FormatRowOf(2) == kRowFlat && FormatRowOf(5) == kRowDepth && FormatRowOf(6) == kRowDepthAlt &&
              FormatRowOf(14) == kRowTextured && FormatRowOf(13) == kRowTexturedShaded &&
              FormatRowOf(15) == kRowTexturedShadedAlt && FormatRowOf(3) == kRowShadedAlt);

}  // namespace kmx::icd::raster
