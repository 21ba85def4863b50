// Vertex records, outcodes, segment clipping and stipple position for the
// software interpreter's line and triangle handlers.
#include "softclip.h"

#include <cmath>

#include "kmx/checked_convert.h"

namespace softclip {

// Only vertices with two coordinate words and a colour form other than 3 may be cut: the reader
// and sender below know just x and y as position and handle only colour forms 1 and 2, so any
// other vertex would lose words when sent again.
Layout LayoutOf(ULONG header) {
  Layout l;
  l.format = prim::DecodeFormat(header);
  l.cuttable = l.format.coordinates == 2 && l.format.color != 3;
  return l;
}

// The layout's offsets locate each optional field. The texture words stay raw bits because
// clipping never interpolates them. A packed colour is spread into floats from 0 to 255 so that it
// can be interpolated: 0x80FF4020 gives red 32, green 64, blue 255, alpha 128.
StreamVertex ReadStreamVertex(const Layout& l, const ULONG* p) {
  const prim::Format& f = l.format;
  StreamVertex v;
  v.x = prim::WordFloat(p[0]);
  v.y = prim::WordFloat(p[1]);
  if (f.depth) v.z = prim::WordFloat(p[f.zAt]);
  if (f.texture) {
    v.s = p[f.texAt];
    v.t = p[f.texAt + 1];
    v.q = p[f.texAt + 2];
    v.texturePresent = 1;
  }
  if (f.color == 1) {
    const ULONG c = p[f.colorAt];
    v.red = float(c & 0xFF);
    v.green = float((c >> 8) & 0xFF);
    v.blue = float((c >> 16) & 0xFF);
    v.alpha = float(c >> 24);
  } else if (f.color == 2) {
    v.red = prim::WordFloat(p[f.colorAt]);
    v.green = prim::WordFloat(p[f.colorAt + 1]);
    v.blue = prim::WordFloat(p[f.colorAt + 2]);
    if (f.alpha) v.alpha = prim::WordFloat(p[f.alphaAt]);
  }
  return v;
}

namespace {
ULONG PackByte(float v) { return kmx::SaturateToUint8(v + 0.5f); }
}  // namespace

// Emits the words in a fixed order (position, depth, texture, colour, alpha), whereas the reader
// goes by offsets. A change to either must keep both in step with the layout the header announces.
void SendStreamVertex(ScreenRecord* s, const Layout& l, const StreamVertex& v) {
  const prim::Format& f = l.format;
  Put(s, prim::FloatWord(v.x));
  Put(s, prim::FloatWord(v.y));
  if (f.depth) Put(s, prim::FloatWord(v.z));
  if (f.texture) {
    Put(s, v.s);
    Put(s, v.t);
    Put(s, v.q);
  }
  if (f.color == 1) {
    Put(s, PackByte(v.red) | PackByte(v.green) << 8 | PackByte(v.blue) << 16 | PackByte(v.alpha) << 24);
  } else if (f.color == 2) {
    Put(s, prim::FloatWord(v.red));
    Put(s, prim::FloatWord(v.green));
    Put(s, prim::FloatWord(v.blue));
    if (f.alpha) Put(s, prim::FloatWord(v.alpha));
  }
}

// Stream coordinates carry a bias of 4096: x 4106 with dx 100 is tested as 110. A point exactly on
// a bound counts as inside. The code is also stored in the vertex, where clipLine reads it, so
// this must run on both ends first.
ULONG Outcode(StreamVertex& v, const Bounds& b, SHORT dx, SHORT dy) {
  const float x = float(double(dx) + double(v.x) - 4096.0);
  const float y = float(double(dy) + double(v.y) - 4096.0);
  ULONG code = 0;
  if (x < b.left) code |= kOutLeft;
  if (x > b.right) code |= kOutRight;
  if (y < b.top) code |= kOutTop;
  if (y > b.bottom) code |= kOutBottom;
  v.outcode = code;
  return code;
}

// Returns 1 when the start moved, 2 for the end, 3 for both, 0 when nothing is left to draw.
// Texture words and stored outcodes keep their old values on a moved vertex.
int clipLine(StreamVertex& start, StreamVertex& end, float xmin, float ymin, float xmax, float ymax, int hasZ,
             int hasColour, int hasAlpha, int flat, int xoff, int yoff) {
  const float x0 = float(SHORT(xoff) + double(start.x) - 4096.0), y0 = float(SHORT(yoff) + double(start.y) - 4096.0);
  const float x1 = float(SHORT(xoff) + double(end.x) - 4096.0), y1 = float(SHORT(yoff) + double(end.y) - 4096.0);
  const float dx = x1 - x0, dy = y1 - y0, dz = end.z - start.z;
  const float dr = end.red - start.red, dg = end.green - start.green, db = end.blue - start.blue;
  const float da = end.alpha - start.alpha;
  // Each candidate is the parameter at which one edge is crossed; only
  // positive ones count, and an edge the segment runs along gives none.
  auto candidate = [](float num, float den) { return den != 0 ? num / den : 0.0f; };
  float t0 = 0, t1 = 0;
  auto take = [](float& t, float c) {
    if (c > t) t = c;
  };
  // t0 is measured forward from the start and t1 backward from the end; the largest crossing wins.
  // For x from 0 to 100 cut to 10..80, t0 is 0.1 and t1 is 0.2. A segment from -5 to -10 with xmin
  // 0 gives the start -1, which is ignored, and the end 2, which is rejected below.
  if (start.outcode & kOutLeft) take(t0, candidate(xmin - x0, dx));
  if (start.outcode & kOutRight) take(t0, candidate(x0 - xmax, -dx));
  if (start.outcode & kOutTop) take(t0, candidate(ymin - y0, dy));
  if (start.outcode & kOutBottom) take(t0, candidate(y0 - ymax, -dy));
  if (end.outcode & kOutLeft) take(t1, candidate(xmin - x1, -dx));
  if (end.outcode & kOutRight) take(t1, candidate(x1 - xmax, dx));
  if (end.outcode & kOutTop) take(t1, candidate(ymin - y1, -dy));
  if (end.outcode & kOutBottom) take(t1, candidate(y1 - ymax, dy));

  // Stream-unit differences, taken before either end moves.
  const StreamVertex s0 = start, e0 = end;
  // The parameter is a ratio, so it applies unchanged to the biased stream coordinates.
  auto moveStart = [&](float t) {
    StreamVertex v = s0;
    v.x = float(double(s0.x) + double(t) * (double(e0.x) - s0.x));
    v.y = float(double(s0.y) + double(t) * (double(e0.y) - s0.y));
    if (hasZ) v.z = float(s0.z + double(t) * dz);
    if (!flat) {
      if (hasColour) {
        v.red = float(s0.red + double(t) * dr);
        v.green = float(s0.green + double(t) * dg);
        v.blue = float(s0.blue + double(t) * db);
      }
      if (hasAlpha) v.alpha = float(s0.alpha + double(t) * da);
    }
    start = v;
  };
  auto moveEnd = [&](float t) {
    StreamVertex v = e0;
    v.x = float(double(e0.x) - double(t) * (double(e0.x) - s0.x));
    v.y = float(double(e0.y) - double(t) * (double(e0.y) - s0.y));
    if (hasZ) v.z = float(e0.z - double(t) * dz);
    if (!flat) {
      if (hasColour) {
        v.red = float(e0.red - double(t) * dr);
        v.green = float(e0.green - double(t) * dg);
        v.blue = float(e0.blue - double(t) * db);
      }
      if (hasAlpha) v.alpha = float(e0.alpha - double(t) * da);
    }
    end = v;
  };
  if (t0 != 0 && t1 != 0) {
    // What remains runs from t0 to 1 - t1. With t0 0.6 and t1 0.5 the cuts pass each other: the
    // segment misses the rectangle at a corner.
    if (!(t0 < 1 - t1)) return 0;
    moveStart(t0);
    moveEnd(t1);
    return 3;
  }
  if (t0 != 0) {
    if (!(t0 < 1)) return 0;
    moveStart(t0);
    return 1;
  }
  if (t1 != 0) {
    if (!(t1 < 1)) return 0;
    moveEnd(t1);
    return 2;
  }
  // An end between its outcode bound and the clip rectangle: nothing to
  // cut, and the segment is still on the screen.
  return kClipUnmoved;
}

// Counts the pixels between the original and the clipped start along the longer axis, so the
// stipple pattern can be advanced past the part cut away. Swapping the axes lets the rest treat x
// as the longer one; equal extents stay with x.
int ClipStippleLine(const StreamVertex& start, const StreamVertex& end, const StreamVertex& clippedStart, float xmin,
                    float ymin, float xmax, float ymax, int xoff, int yoff, int* skip) {
  double sx = start.x, sy = start.y, ex = end.x, ey = end.y, cx = clippedStart.x, cy = clippedStart.y;
  double lo = xmin, hi = xmax, off = SHORT(xoff);
  if (std::fabs(ey - sy) > std::fabs(ex - sx)) {
    std::swap(sx, sy);
    std::swap(ex, ey);
    std::swap(cx, cy);
    lo = ymin;
    hi = ymax;
    off = SHORT(yoff);
  }
  const double dx = ex - sx, dy = ey - sy, adx = std::fabs(dx), ady = std::fabs(dy);
  const double xi = std::trunc(sx), frac = sx - xi;
  // First whole coordinate in the direction of travel: from 4100.25 it is 4101 going up and 4100
  // going down.
  const double xs = frac == 0 ? sx : (dx >= 0 ? xi + 1 : xi);
  const double ys = dx != 0 ? sy + (xs - sx) * dy / dx : sy;
  const float cut = float(off + cx - 4096.0);
  int n;
  // A cut on a major-axis edge gives the count directly. Otherwise a minor-axis edge made the cut,
  // and the minor distance is scaled by the slope: with adx 20, ady 10, ys 4100 and cy 4104 the
  // result is 8. Testing ady here also keeps the division from meeting zero.
  if (cut == float(lo) || cut == float(hi) || ady == 0) {
    n = int(std::trunc(std::fabs(xs - cx)));
  } else {
    n = int(std::trunc(std::trunc((std::fabs(ys + 0.5 - cy) + 0.5) * adx) / ady));
  }
  if (skip) *skip = n;
  return n;
}

namespace {
// The major axis's two coordinates of the segment.
void Major(const StreamVertex& a, const StreamVertex& b, double* p, double* q) {
  const bool yMajor = std::fabs(double(b.y) - a.y) > std::fabs(double(b.x) - a.x);
  *p = yMajor ? a.y : a.x;
  *q = yMajor ? b.y : b.x;
}
}  // namespace

// Counts the whole coordinates from the lower to the upper end, both included, whatever the
// direction: 4100 to 4103.5 gives 4, 4100.25 to 4103.5 gives 3.
int CountLinePixels(const StreamVertex& start, const StreamVertex& end) {
  double p, q;
  Major(start, end, &p, &q);
  const double lo = std::min(p, q), hi = std::max(p, q);
  return int(std::trunc(hi) - std::trunc(lo)) + (std::trunc(lo) == lo ? 1 : 0);
}

// The two directions need different corrections to agree: 4100 to 4103 and its reverse both give
// 4.
int CountAALinePixels(const StreamVertex& start, const StreamVertex& end) {
  double p, q;
  Major(start, end, &p, &q);
  const int a = int(std::trunc(p - 0.5)), b = int(std::trunc(q));
  return q - p >= 0 ? b - a : a - b + 2;
}

namespace {
bool YMajor(const StreamVertex& a, const StreamVertex& b) {
  return std::fabs(double(b.y) - a.y) > std::fabs(double(b.x) - a.x);
}
// Halves round upward for negative values too, unlike std::round.
double Column(double v) { return std::floor(v + 0.5); }
}  // namespace

// The end's column is not counted, so joined segments don't count their shared vertex twice:
// 4100.2 to 4103.7 gives 4.
int EngineLinePixels(const StreamVertex& start, const StreamVertex& end) {
  const bool y = YMajor(start, end);
  return int(std::fabs(Column(y ? end.y : end.x) - Column(y ? start.y : start.x)));
}

// The axis comes from the uncut segment, since the cut piece alone could be too short to show it
// reliably.
int EngineSkip(const StreamVertex& start, const StreamVertex& end, const StreamVertex& cut) {
  const bool y = YMajor(start, end);
  return int(std::fabs(Column(y ? cut.y : cut.x) - Column(y ? start.y : start.x)));
}

// A line that does not continue the previous one starts the pattern at zero and keeps only the
// factor. Continuing, 0x02050300 gives factor 3, bit 5, count 2.
Stipple DecodeStipple(ULONG reg, bool continues) {
  Stipple st;
  st.factor = (reg >> 8) & 0xFF;
  st.bit = continues ? (reg >> 16) & 0x1F : 0;
  st.count = continues ? reg >> 24 : 0;
  return st;
}

ULONG StippleReloadValue(const Stipple& st, int n) {
  // A zero repeat factor advances nothing; it is counted as one pixel a bit
  // so that the division stays defined.
  const int f = st.factor == 0 ? 1 : int(st.factor);
  const int m = st.count == 0 ? n : n + int(st.count) - f;
  const float e = float(m) / float(f);
  ULONG bit, count;
  if (e == 0) {
    bit = (st.bit + 1) & 15;
    count = 0;
  } else if (e < 0) {
    bit = st.bit;
    count = ULONG(int(st.bit) + n);
  } else {
    // Whole repeats advance the bit, modulo 16, and the remainder becomes the count. Factor 3, bit
    // 5, count 0 and 7 pixels give bit 7, count 1. The added half matters because the float
    // quotient falls just short of 7/3 and would truncate to 0.
    const int k = int(std::trunc(e));
    bit = (st.bit + ULONG(k)) & 15;
    count = ULONG(std::trunc(double(f) * (double(e) - k) + 0.5));
  }
  return eng::StippleControl(0x0F, st.factor, bit, count);
}

ULONG ReadBack(ScreenRecord* s, ULONG command) {
  Put(s, command);
  ZqWaitReadBack(s);
  // One word is about to be consumed; the test keeps the unsigned tally from wrapping below zero.
  if (s->outputFifoReady != 0) --s->outputFifoReady;
  return ZqFifoRead(s);
}

}  // namespace softclip
