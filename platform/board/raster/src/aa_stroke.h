// The engine's anti-aliased segment, stage by stage: a reduced-precision
// floating point front end (doubles cut to a 24-bit fraction), a 20.12 fixed
// point line set-up with the end adjustment, and an interpolator that steps
// one pixel along the major axis at a time, spreading each step over two or
// three pixels across the line. Every rounding below is the engine's, so a
// host that steps the same way draws the same pixels.
//
// Coverage across the line is the area of the pixel under a rectangle one
// pixel wide (falling to zero one pixel from the line's centre), so a column
// sums to one pixel; the partly covered first and last pixels push the
// footprint outward. The two-pixel footprint takes the row the centre lies
// in and the next one (floor and floor + 1), the three-pixel footprint the
// nearest row and both neighbours. Pixels of zero coverage are not drawn.
#pragma once

#include <bit>
#include <cstdint>

namespace kmx::raster::aa {

// A segment end in stream units; colours 0..256 per unit (or bytes), as the
// interpolator takes them.
struct End {
  float x, y, z, r, g, b, a;
};

// ---- Reduced-precision floating point ------------------------------------------------

inline double Cut(double v) { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~uint64_t{0x0FFFFFFF}); }
inline int BiasedExponent(double v) { return static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF); }

// a − b with the smaller operand's fraction bits lost that an aligning shift
// pushes out of the 24.
inline double Sub(double a, double b) {
  a = Cut(a);
  b = Cut(b);
  const int ea = BiasedExponent(a), eb = BiasedExponent(b);
  const int d = ea > eb ? ea - eb : eb - ea;
  if (d > 24) return ea > eb ? a : -b;
  double& small = ea > eb ? b : a;
  if (d > 0) {
    const uint64_t lost = ((uint64_t{1} << d) - 1) << 28;
    small = std::bit_cast<double>(std::bit_cast<uint64_t>(small) & ~lost);
  }
  return Cut(a - b);
}
inline double Mult(double a, double b) { return Cut(a * b); }
inline double Inv(double a) {
  if (a == 0) return std::bit_cast<double>(uint64_t{0x47DFFFF160000000});
  return Cut(1.0 / a);
}

// The cut value as m · 2^(e − 24): m the signed 25-bit significand.
struct Split {
  bool zero;
  int64_t m;
  int e;
};
inline Split SplitOf(double v) {
  v = Cut(v);
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) return {true, 0, 0};  // zero (and what is too small to matter)
  int64_t m = static_cast<int64_t>(((bits >> 28) & 0xFFFFFF) | (uint64_t{1} << 24));
  if (bits >> 63) m = -m;
  return {false, m, biased - 1023};
}

// 20.12, rounding half up, saturating.
inline int32_t Fix(double v) {
  const Split p = SplitOf(v);
  if (p.zero) return 0;
  const int s = 12 - p.e;
  if (s > 25) return 0;
  if (s > 0) return static_cast<int32_t>(((p.m >> (s - 1)) + 1) >> 1);
  if (s >= -6) return static_cast<int32_t>(p.m * (int64_t{1} << -s));
  return p.m < 0 ? static_cast<int32_t>(0x80000001u) : 0x7FFFFFFF;
}
// 20.12 without saturation: what does not fit is lost above bit 31.
inline int32_t FixNc(double v) {
  const Split p = SplitOf(v);
  if (p.zero) return 0;
  const int s = 12 - p.e;
  if (s > 25 || s < -31) return 0;
  if (s > 0) return static_cast<int32_t>(((p.m >> (s - 1)) + 1) >> 1);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p.m) << -s));
}
// Depth times 2^24, rounded to a multiple of 2^12.
inline int64_t DepthFixNc(double v) {
  const Split p = SplitOf(v);
  if (p.zero || p.e > 60 || p.e < -28) return 0;
  const uint64_t raw = p.e >= 0 ? static_cast<uint64_t>(p.m) << p.e : static_cast<uint64_t>(p.m >> -p.e);
  return static_cast<int64_t>((raw + 0x800) & ~uint64_t{0xFFF});
}

// ---- Fixed point ------------------------------------------------------------------------

inline int32_t Mult32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(((static_cast<int64_t>(a) * b >> 11) + 1) >> 1));
}

// Depth (64-bit, times 2^24) and four 20.12 colour channels.
struct Colorz {
  int64_t depth;
  int32_t c[4];  // red, green, blue, alpha
};

inline Colorz Scaled(Colorz p, int32_t s) {
  const uint64_t d = static_cast<uint64_t>(p.depth);
  const int64_t low = static_cast<int64_t>((d & 0xFFFFFFFF) >> 12) * s;
  const int64_t high = static_cast<int64_t>(static_cast<int32_t>(d >> 32)) * s;
  p.depth = static_cast<int64_t>((static_cast<uint64_t>(low) + (static_cast<uint64_t>(high) << 20) + 0x800) &
                                 ~uint64_t{0xFFF});
  for (int32_t& c : p.c)
    c = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(c) * s + 0x800) >> 12)));
  return p;
}

inline void Add(Colorz& p, const Colorz& q) {
  p.depth = static_cast<int64_t>(static_cast<uint64_t>(p.depth) + static_cast<uint64_t>(q.depth));
  for (int i = 0; i < 4; ++i) p.c[i] = static_cast<int32_t>(static_cast<uint32_t>(p.c[i]) + static_cast<uint32_t>(q.c[i]));
}

// Channels kept in 0 .. 0xFFFFF and depth in 0 .. 2^56 − 2^12, as signed
// values (a test of a few high bits alone would let 2.0, 0x200000, through).
constexpr int64_t kDepthMax = 0x00FFFFFFFFFFF000;
inline void Clamp(Colorz& p) {
  for (int32_t& c : p.c) c = c < 0 ? 0 : (c > 0xFFFFF ? 0xFFFFF : c);
  p.depth = p.depth < 0 ? 0 : (p.depth > kDepthMax ? kDepthMax : p.depth);
}

// ---- Line set-up -------------------------------------------------------------------------

struct Setup {
  bool yMajor = false, decreasing = false;
  int32_t slope = 0;  // 20.12 minor change per major step
  int step = 1;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t startOffset = 0;
  int32_t count = 0;
  int startFrac = 0, endFrac = 0;
};

inline Setup LineSetup(const End& s, const End& e) {
  Setup su;
  const double dx = Sub(e.x, s.x), dy = Sub(e.y, s.y);
  su.x0 = Fix(Sub(s.x, 0));
  su.y0 = Fix(Sub(s.y, 0));
  su.x1 = Fix(Sub(e.x, 0));
  su.y1 = Fix(Sub(e.y, 0));
  su.yMajor = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);  // a tie is x-major
  double slope = su.yMajor ? Mult(dx, Inv(dy)) : Mult(dy, Inv(dx));
  if ((su.yMajor ? dy : dx) < 0) {
    su.decreasing = true;
    slope = -slope;
    su.step = -1;
  }
  su.slope = Fix(slope);

  // End adjustment: the major start moves to its pixel's centre and the
  // minor start with it; the uncovered parts of both end pixels in eighths.
  int32_t& m0 = su.yMajor ? su.y0 : su.x0;
  int32_t& n0 = su.yMajor ? su.x0 : su.y0;
  const int32_t m1 = su.yMajor ? su.y1 : su.x1;
  const int32_t a = m0 + 0x800, b = m1 + 0x800;
  const int32_t first = a >> 12, last = b >> 12;
  int32_t fs = a & 0xFFF, fe = b & 0xFFF, r = 0x800 - fs;
  if (!su.decreasing) {
    fe = 0xFFF - fe;
    su.count = last - first;
  } else {
    fs = 0xFFF - fs;
    su.count = first - last;
    r = -r;
  }
  m0 = a;
  n0 += Mult32(r, su.slope);
  su.startOffset = r;
  su.startFrac = fs >> 9;
  su.endFrac = fe >> 9;
  return su;
}

// Per-step derivatives of depth and colour, and the start's attributes.
inline Colorz Derivatives(const End& s, const End& e, const Setup& su) {
  double d = su.yMajor ? Sub(e.y, s.y) : Sub(e.x, s.x);
  if (su.decreasing) d = -d;
  const double inv = Inv(d);
  return {DepthFixNc(Mult(Sub(e.z, s.z), inv)),
          {FixNc(Mult(Sub(e.r, s.r), inv)), FixNc(Mult(Sub(e.g, s.g), inv)), FixNc(Mult(Sub(e.b, s.b), inv)),
           FixNc(Mult(Sub(e.a, s.a), inv))}};
}
inline Colorz StartAttributes(const End& s) {
  return {DepthFixNc(s.z), {FixNc(s.r), FixNc(s.g), FixNc(s.b), FixNc(s.a)}};
}

// ---- Interpolator --------------------------------------------------------------------------

// Coverage in 256ths of a pixel at signed distance k (sixteenths of a pixel)
// from the line's centre.
inline uint32_t Coverage(int k) {
  const int d = k < 0 ? -k : k;
  return d >= 16 ? 0 : static_cast<uint32_t>(256 - 16 * d);
}

inline uint32_t PackedColor(const Colorz& p) {
  return static_cast<uint32_t>((p.c[3] >> 12) & 0xFF) << 24 | static_cast<uint32_t>((p.c[2] >> 12) & 0xFF) << 16 |
         static_cast<uint32_t>((p.c[1] >> 12) & 0xFF) << 8 | static_cast<uint32_t>((p.c[0] >> 12) & 0xFF);
}
inline uint32_t DepthWord(const Colorz& p) { return static_cast<uint32_t>(static_cast<uint64_t>(p.depth) >> 24); }

// Stroke s..e. The sink is told each major step (`Step()`, false: the step is
// stippled away) and each pixel of the footprint with non-zero coverage:
// `Pixel(x, y, packed, depth)`, x and y in stream units, packed the colour
// with the coverage-weighted alpha.
template <typename Sink>
void Stroke(const End& s, const End& e, bool twoPixels, Sink& sink) {
  Setup su = LineSetup(s, e);
  Colorz p = StartAttributes(s);
  const Colorz dp = Derivatives(s, e, su);
  Add(p, Scaled(dp, su.startOffset));
  Clamp(p);

  int32_t major = (su.yMajor ? su.y0 : su.x0) >> 12;
  int32_t minor = (su.yMajor ? su.x0 : su.y0) + 0x800;
  int w = su.startFrac;
  auto footprint = [&](uint32_t packed, uint32_t depth) {
    if (!sink.Step()) return;
    const int g = w + (w >> 1);
    const uint32_t a = packed >> 24, rgb = packed & 0xFFFFFF;
    auto put = [&](int32_t across, int k) {
      const uint32_t cover = Coverage(k);
      if (cover == 0) return;
      const uint32_t alpha = (cover * a) >> 8;
      if (su.yMajor)
        sink.Pixel(across, major, rgb | alpha << 24, depth);
      else
        sink.Pixel(major, across, rgb | alpha << 24, depth);
    };
    if (twoPixels) {
      // The row the centre lies in and the next.
      const int32_t n = minor - 0x800;
      const int f = (n >> 8) & 0xF;
      put(n >> 12, f + g);
      put((n >> 12) + 1, f - g - 16);
    } else {
      const int f = ((minor >> 8) & 0xF) - 8;
      put((minor >> 12) - 1, f + g + 16);
      put(minor >> 12, (f < 0 ? -f : f) + g);
      put((minor >> 12) + 1, f - g - 16);
    }
  };
  for (int32_t i = 0; i < su.count; ++i) {
    footprint(PackedColor(p), DepthWord(p));
    Add(p, dp);
    Clamp(p);
    major += su.step;
    minor += su.slope;
    w = 0;
  }
  w += su.endFrac;
  footprint(PackedColor(p), DepthWord(p));
}

}  // namespace kmx::raster::aa
