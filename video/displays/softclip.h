// What the software interpreter's line and triangle handlers share:
// the working vertex record, outcodes, the segment clipper and the stipple
// position arithmetic. Vertices are re-emitted in the layout their header
// gives; only float coordinates (coordinate format 2) are cut, the other
// layouts are passed on whole and each engine draws its own part.
#pragma once

#include "kmx/engine_primitives.h"
#include "parse.h"

namespace softclip {

namespace prim = kmx::engine::primitive;

constexpr ULONG kOutLeft = 0x80000000;
constexpr ULONG kOutRight = 0x40000000;
constexpr ULONG kOutTop = 0x20000000;
constexpr ULONG kOutBottom = 0x10000000;

// Working record of one vertex, in stream units. A packed colour is held as
// four 0..255 values so that cutting can interpolate it.
struct StreamVertex {
  float x = 0, y = 0, z = 0;
  float red = 0, green = 0, blue = 0, alpha = 0;
  ULONG s = 0, t = 0, q = 0;
  ULONG texturePresent = 0;
  ULONG outcode = 0;
};

// Vertices the handlers may cut: x and y within this of zero (stream units,
// several desktops wide) and z finite. NaN, infinities and coordinates
// beyond it would make the cut weights, pixel counts and stipple positions
// meaningless or overflow, so the triangle or segment is skipped instead.
constexpr float kCuttableCoordinateLimit = 65536.0f;
inline bool Cuttable(const StreamVertex& v) {
  return v.x >= -kCuttableCoordinateLimit && v.x <= kCuttableCoordinateLimit && v.y >= -kCuttableCoordinateLimit &&
         v.y <= kCuttableCoordinateLimit && v.z - v.z == 0;  // false for NaN and infinities
}

// Which fields a packet's vertices carry and where.
struct Layout {
  prim::Format format;
  bool cuttable = false;  // float coordinates: the handlers can cut it
};
Layout LayoutOf(ULONG header);

// Reads the vertex at p (layout.format.stride words). Fields the packet
// lacks are zero.
StreamVertex ReadStreamVertex(const Layout& layout, const ULONG* p);
// Sends v to the screen's FIFO in the packet's layout.
void SendStreamVertex(ScreenRecord* s, const Layout& layout, const StreamVertex& v);

struct Bounds {
  float left, top, right, bottom;
};
// Bound sets against the screen's width W and height H.
inline Bounds ScreenBounds(LONG w, LONG h) { return {0.0f, 0.0f, float(w - 1), float(h - 1)}; }
// Anti-aliased segments: the engine draws a segment only inside the safe
// bounds (stippled strips: the stippled bounds); beyond the outer bounds it
// touches nothing; within the near bounds it needs no cut.
inline Bounds SafeAABounds(LONG w, LONG h) { return {1.5f, 1.5f, float(w) - 2.5f, float(h) - 2.5f}; }
inline Bounds StippledAABounds(LONG w, LONG h) { return {1.0f, 1.0f, float(w) - 2.0f, float(h) - 2.0f}; }
inline Bounds OuterAABounds(LONG w, LONG h) { return {-1.5f, -1.5f, float(w) + 0.5f, float(h) + 0.5f}; }
inline Bounds NearAABounds(LONG w, LONG h) { return {-1.0f, -1.0f, float(w), float(h)}; }

// Outcode of v (stored in v.outcode and returned).
ULONG Outcode(StreamVertex& v, const Bounds& b, SHORT dx, SHORT dy);

// Cuts start..end to the rectangle (screen-relative). Returns 1 start
// moved, 2 end moved, 3 both, 0 nothing left, kClipUnmoved when the ends
// carry outcodes but neither needed to move (drawn as they stand).
constexpr int kClipUnmoved = 4;
int clipLine(StreamVertex& start, StreamVertex& end, float xmin, float ymin, float xmax, float ymax, int hasZ,
             int hasColour, int hasAlpha, int flat, int xoff, int yoff);

// Pixels cut from the front of start..end when its start was moved to
// clippedStart, and the pixel counts of a segment, as a first-pixel-at-ceiling
// engine steps them. This board's engine rounds to the nearest column
// instead; the aliased line handler steps with EngineLinePixels/EngineSkip.
int ClipStippleLine(const StreamVertex& start, const StreamVertex& end, const StreamVertex& clippedStart, float xmin,
                    float ymin, float xmax, float ymax, int xoff, int yoff, int* skip);

int CountLinePixels(const StreamVertex& start, const StreamVertex& end);
int CountAALinePixels(const StreamVertex& start, const StreamVertex& end);

// The engine's own steps: the columns (rows, y-major) from the rounded start
// up to, not including, the rounded end; and the steps cut from the front
// when the start moved to cut.
int EngineLinePixels(const StreamVertex& start, const StreamVertex& end);
int EngineSkip(const StreamVertex& start, const StreamVertex& end, const StreamVertex& cut);

// Rasterizes start..end as the engine draws an anti-aliased segment and
// sends each pixel with its coverage as a one-point packet, dropping pixels
// outside left..right − 1, top..bottom − 1 (screen coordinates). dx, dy: the
// window's origin on the screen. flat: the end's colour throughout.
// footprint: 1 two pixels across, else three. scaleColour 1: colours are 0..1.
void ZquornSWAAVec(const StreamVertex& start, const StreamVertex& end, LONG left, LONG top, LONG right, LONG bottom,
                   SHORT dx, SHORT dy, int flat, int footprint, int scaleColour, ScreenRecord* s);

// Stipple control register fields, as read when a packet began.
struct Stipple {
  ULONG factor = 0, bit = 0, count = 0;
};
Stipple DecodeStipple(ULONG reg, bool continues);
// The register value for a position n pixels past the one read.
ULONG StippleReloadValue(const Stipple& st, int n);

// Sends one word, reserving its FIFO slot first.
inline void Put(ScreenRecord* s, ULONG w) { ZqStreamWord(s, w); }
// Writes a register read command and returns the value read back.
ULONG ReadBack(ScreenRecord* s, ULONG command);

inline LONG ScreenWidth(const ScreenRecord* s) { return s->screenRect.right - s->screenRect.left; }
inline LONG ScreenHeight(const ScreenRecord* s) { return s->screenRect.bottom - s->screenRect.top; }

// The packet's mode after the prologue's raster mode and mode enables.
inline ULONG PacketMode(ULONG header, const ULONG* streamStart) {
  return prim::EffectiveMode(header, streamStart[16], streamStart[17]);
}

}  // namespace softclip
