// Triangle strips of the software interpreter, cut to one screen: runs of
// triangles on the screen stay strips, triangles off it are dropped, and
// triangles across an edge are cut on the host and sent as fans, so that the
// engine never sees a vertex off its screen.
#include <cstring>

#include "kmx/engine.h"
#include "softclip.h"

using namespace softclip;

namespace {

// Each of the four edges adds at most one vertex to a convex polygon, so a triangle grows to 3 + 4
// = 7 at most.
constexpr int kListSize = 7;
constexpr int kNewSize = 28;

// Tests the sign bit but lets negative zero, exactly 0x80000000, count as inside, so a vertex on
// the boundary is kept.
bool Outside(float d) {
  ULONG bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits > 0x80000000u;
}

// Weighted sum of two vertices; the caller passes weights that add up to 1. With flat shading the
// colour is copied from the provoking vertex, since blending would tint the cut corners.
StreamVertex Mix(const StreamVertex& a, float wa, const StreamVertex& b, float wb, bool texture, bool flat,
                 const StreamVertex& provoking) {
  auto lerp = [&](float x, float y) { return float(double(wa) * x + double(wb) * y); };
  StreamVertex v;
  v.x = lerp(a.x, b.x);
  v.y = lerp(a.y, b.y);
  v.z = lerp(a.z, b.z);
  if (texture) {
    const float as = prim::WordFloat(a.s), at = prim::WordFloat(a.t), aq = prim::WordFloat(a.q);
    v.s = prim::FloatWord(lerp(as, prim::WordFloat(b.s)));
    v.t = prim::FloatWord(lerp(at, prim::WordFloat(b.t)));
    v.q = prim::FloatWord(lerp(aq, prim::WordFloat(b.q)));
    v.texturePresent = 1;
  }
  if (flat) {
    v.red = provoking.red;
    v.green = provoking.green;
    v.blue = provoking.blue;
    v.alpha = provoking.alpha;
  } else {
    v.red = lerp(a.red, b.red);
    v.green = lerp(a.green, b.green);
    v.blue = lerp(a.blue, b.blue);
    v.alpha = lerp(a.alpha, b.alpha);
  }
  return v;
}

}  // namespace

// One step of cutting the polygon edge prev..cur against one boundary.
static void clip_edge(float dCur, float dPrev, const StreamVertex** outList, const StreamVertex* prev,
                      const StreamVertex* cur, int* outCount, const StreamVertex* provoking, bool flat,
                      StreamVertex* newVertex, int* newCount) {
  auto emit = [&](const StreamVertex* v) {
    if (*outCount < kListSize) outList[(*outCount)++] = v;
  };
  // New vertices live in the caller's array, because the lists hold only pointers and later edges
  // still read them. When the array is full the vertex is dropped.
  auto fresh = [&](const StreamVertex& v) -> const StreamVertex* {
    if (*newCount >= kNewSize) return nullptr;
    newVertex[*newCount] = v;
    return &newVertex[(*newCount)++];
  };
  const bool curOut = Outside(dCur), prevOut = Outside(dPrev);
  if (curOut) {
    if (prevOut) return;
    // f is the share of the way from the inside vertex to the outside one. Distances 3 and -1 give
    // f = 0.75, and 0.25 * 3 + 0.75 * -1 = 0 lies on the boundary.
    const float f = float(double(dPrev) / (double(dPrev) - dCur));
    const float g = float(1.0 - f);
    if (const StreamVertex* n = fresh(Mix(*prev, g, *cur, f, prev->texturePresent != 0, flat, *provoking))) emit(n);
    return;
  }
  if (prevOut) {
    // Measured from the inside vertex again, so an edge shared by two triangles is cut at the same
    // point whichever way each of them runs along it.
    const float f = float(double(dCur) / (double(dCur) - dPrev));
    const float g = float(1.0 - f);
    if (const StreamVertex* n = fresh(Mix(*prev, f, *cur, g, cur->texturePresent != 0, flat, *provoking))) emit(n);
  }
  emit(cur);
}

// Cuts the triangle p0, p1, p2 (outcodes set) to the rectangle and sends it
// as a fan of separate triangles. Flat shading takes p2's colour.
static void ClipTriangleAndSendVertices(ULONG header, ScreenRecord* s, const Layout& layout, StreamVertex* p0,
                                        StreamVertex* p1, StreamVertex* p2, float xmin, float ymin, float xmax,
                                        float ymax, SHORT dx, SHORT dy, bool flat) {
  const bool hasColour = layout.format.color != 0;
  if (flat && hasColour) {
    for (StreamVertex* v : {p0, p1}) {
      v->red = p2->red;
      v->green = p2->green;
      v->blue = p2->blue;
      v->alpha = p2->alpha;
    }
  }
  // Cut points lie between existing vertices, so an edge that no corner is beyond needs no pass.
  const ULONG codes = p0->outcode | p1->outcode | p2->outcode;
  StreamVertex fresh[kNewSize];
  int freshCount = 0;
  const StreamVertex* lists[2][kListSize] = {{p0, p1, p2}, {}};
  int count = 3, in = 0;
  const double ox = double(dx) - 4096.0, oy = double(dy) - 4096.0;
  // Signed distance to one edge, negative when off the screen. Vertex coordinates carry a bias of
  // 4096: with dx = 0 and xmin = 0, x = 4090 is -6 from the left edge.
  auto distance = [&](ULONG edge, const StreamVertex* v) -> float {
    switch (edge) {
      case kOutLeft: return float((double(dx) - xmin) + v->x - 4096.0);
      case kOutRight: return float(xmax - (ox + v->x));
      case kOutTop: return float((double(dy) + v->y) - ymin - 4096.0);
      default: return float(ymax - (oy + v->y));
    }
  };
  for (ULONG edge : {kOutLeft, kOutRight, kOutTop, kOutBottom}) {
    if (!(codes & edge)) continue;
    const StreamVertex** src = lists[in];
    const StreamVertex** dst = lists[in ^ 1];
    int out = 0;
    // Starting from the last vertex makes the first step cover the edge that closes the polygon.
    const StreamVertex* prev = src[count - 1];
    for (int i = 0; i < count; ++i) {
      const StreamVertex* cur = src[i];
      clip_edge(distance(edge, cur), distance(edge, prev), dst, prev, cur, &out, p2, flat, fresh, &freshCount);
      prev = cur;
    }
    count = out;
    in ^= 1;
    if (count < 3) return;
  }
  const StreamVertex** poly = lists[in];
  // The polygon is convex, so triangles from its first vertex cover it; five vertices give three
  // triangles.
  for (int k = 1; k + 1 < count; ++k) {
    if (poly[0]->texturePresent) {
      Put(s, eng::LoadRegister(eng::Reg::Background));
      Put(s, 0xFFFFFFFF);
    }
    Put(s, header);
    SendStreamVertex(s, layout, *poly[0]);
    SendStreamVertex(s, layout, *poly[k]);
    SendStreamVertex(s, layout, *poly[k + 1]);
    Put(s, prim::kVertexEnd);
  }
}

// Returns the words the packet takes up, even when nothing is drawn, so that the caller can step
// past it; -1 means the packet is not complete within `available`.
LONG ZqTri(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG* streamStart, SHORT dx, SHORT dy,
           ULONG screen) {
  const prim::Measured m = prim::Measure(packet, available);
  if (m.status != prim::Status::Complete || m.length > available) return -1;
  const LONG consumed = LONG(m.length);
  ScreenRecord* s = &ppdev->screens[screen & 1];
  const ULONG header = packet[0];
  const Layout layout = LayoutOf(header);
  if (m.vertices < 3) return consumed;
  if (!layout.cuttable) {
    // Layouts the host cannot cut go whole; the engine draws its own part.
    for (LONG i = 0; i < consumed; ++i) Put(s, packet[i]);
    return consumed;
  }
  const bool flat = (PacketMode(header, streamStart) & prim::kModeFlat) != 0;
  const LONG w = ScreenWidth(s), h = ScreenHeight(s);
  const Bounds bounds = ScreenBounds(w, h);
  const ULONG stride = layout.format.stride;

  StreamVertex ring[3];
  StreamVertex *p0 = &ring[0], *p1 = &ring[1], *p2 = &ring[2];
  const ULONG* v = packet + 1;
  *p0 = ReadStreamVertex(layout, v);
  *p1 = ReadStreamVertex(layout, v + stride);
  Outcode(*p0, bounds, dx, dy);
  Outcode(*p1, bounds, dx, dy);
  Put(s, header);
  // True while the open strip has no vertices yet. The next triangle drawn whole must then send
  // its two older vertices first.
  bool resend = true;
  for (size_t i = 2; i < m.vertices; ++i) {
    *p2 = ReadStreamVertex(layout, v + i * stride);
    Outcode(*p2, bounds, dx, dy);
    const ULONG all = p0->outcode & p1->outcode & p2->outcode;
    const ULONG any = p0->outcode | p1->outcode | p2->outcode;
    // A bit common to all three outcodes puts the triangle wholly beyond one edge. It is dropped,
    // as is one with a vertex that cannot be cut, and the strip is ended so the engine does not
    // join across the gap.
    if (all != 0 || !Cuttable(*p0) || !Cuttable(*p1) || !Cuttable(*p2)) {
      Put(s, prim::kVertexEnd);
      Put(s, header);
      resend = true;
    } else if (any != 0) {
      // The cut pieces are packets of their own, so the strip is closed before them and reopened
      // after. If only the second triangle of v0 to v4 crosses an edge, the engine gets v0 v1 v2,
      // the pieces, then v2 v3 v4.
      Put(s, prim::kVertexEnd);
      // The cut may overwrite colours; the strip's records keep theirs.
      StreamVertex c0 = *p0, c1 = *p1, c2 = *p2;
      ClipTriangleAndSendVertices(header, s, layout, &c0, &c1, &c2, 0.0f, 0.0f, float(w), float(h), dx, dy, flat);
      Put(s, header);
      resend = true;
    } else {
      if (resend) {
        SendStreamVertex(s, layout, *p0);
        SendStreamVertex(s, layout, *p1);
      }
      SendStreamVertex(s, layout, *p2);
      resend = false;
    }
    // The pointers rotate instead of the records: the oldest one is reused for the next vertex,
    // and p2 stays the newest, whose colour flat shading takes.
    StreamVertex* old = p0;
    p0 = p1;
    p1 = p2;
    p2 = old;
  }
  Put(s, prim::kVertexEnd);
  return consumed;
}
