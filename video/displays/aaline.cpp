// Software anti-aliased segments for the interpreter's line handler: the
// segments that come near a screen edge are rasterized here, step by step in
// the engine's own arithmetic (doubles cut to a 24-bit fraction, 20.12 fixed
// point set-up, a stepped depth and colour), so that they come out as the
// engine would have drawn them. Each pixel goes to the FIFO as a one-point
// packet at its depth, its coverage in the alpha; pixels off the screen are
// dropped. Coverage is that of a rectangle one pixel wide across the line,
// so a column sums to one pixel; pixels of zero coverage are not sent.
#include <bit>
#include <cstring>

#include "softclip.h"

using namespace softclip;

namespace {

// ---- Reduced-precision floating point -------------------------------------------------

double glDP_cut(double v) { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~uint64_t{0x0FFFFFFF}); }
int biasedExponent(double v) { return int((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF); }

double glDP_sub(double a, double b) {
  a = glDP_cut(a);
  b = glDP_cut(b);
  const int ea = biasedExponent(a), eb = biasedExponent(b);
  const int d = ea > eb ? ea - eb : eb - ea;
  if (d > 24) return ea > eb ? a : -b;
  // The operand with the smaller exponent loses what an aligning shift by d
  // pushes out of its 24 fraction bits.
  double& smaller = ea > eb ? b : a;
  if (d > 0) smaller = std::bit_cast<double>(std::bit_cast<uint64_t>(smaller) & ~(((uint64_t{1} << d) - 1) << 28));
  return glDP_cut(a - b);
}
double glDP_mult(double a, double b) { return glDP_cut(a * b); }
double glDP_inv(double a) {
  if (a == 0) return std::bit_cast<double>(uint64_t{0x47DFFFF160000000});
  return glDP_cut(1.0 / a);
}
double glDP_ss(double a, double b, double s) { return glDP_mult(glDP_sub(a, b), s); }

// The cut value as m · 2^(e − 24), m the signed 25-bit significand.
struct Significand {
  bool zero;
  int64_t m;
  int e;
};
Significand significandOf(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(glDP_cut(v));
  const int biased = int((bits >> 52) & 0x7FF);
  if (biased == 0) return {true, 0, 0};
  int64_t m = int64_t(((bits >> 28) & 0xFFFFFF) | (uint64_t{1} << 24));
  if (bits >> 63) m = -m;
  return {false, m, biased - 1023};
}

int32_t glDP_fix(double v) {
  const Significand p = significandOf(v);
  if (p.zero) return 0;
  const int s = 12 - p.e;
  if (s > 25) return 0;
  if (s > 0) return int32_t(((p.m >> (s - 1)) + 1) >> 1);
  if (s >= -6) return int32_t(p.m * (int64_t{1} << -s));
  return p.m < 0 ? int32_t(0x80000001u) : 0x7FFFFFFF;
}
int32_t glDP_fix_nc(double v) {
  const Significand p = significandOf(v);
  if (p.zero) return 0;
  const int s = 12 - p.e;
  if (s > 25 || s < -31) return 0;
  if (s > 0) return int32_t(((p.m >> (s - 1)) + 1) >> 1);
  return int32_t(uint32_t(uint64_t(p.m) << -s));
}
int64_t glDP_dbl_fix_nc(double v) {
  const Significand p = significandOf(v);
  if (p.zero || p.e > 60 || p.e < -28) return 0;
  const uint64_t raw = p.e >= 0 ? uint64_t(p.m) << p.e : uint64_t(p.m >> -p.e);
  return int64_t((raw + 0x800) & ~uint64_t{0xFFF});
}

// ---- Fixed point ----------------------------------------------------------------------

// Depth times 2^24 and red, green, blue, alpha in 20.12.
struct Colorz {
  int64_t depth;
  int32_t c[4];
};

int32_t glFP_mult_32(int32_t a, int32_t b) { return int32_t(uint32_t(((int64_t(a) * b >> 11) + 1) >> 1)); }

void glFP_mult_Colorz(Colorz& p, int32_t s) {
  const uint64_t d = uint64_t(p.depth);
  const int64_t low = int64_t((d & 0xFFFFFFFF) >> 12) * s, high = int64_t(int32_t(d >> 32)) * s;
  p.depth = int64_t((uint64_t(low) + (uint64_t(high) << 20) + 0x800) & ~uint64_t{0xFFF});
  for (int32_t& c : p.c) c = int32_t(uint32_t(uint64_t((int64_t(c) * s + 0x800) >> 12)));
}

void glGE_SP_add_Colorz(Colorz& p, const Colorz& q) {
  p.depth = int64_t(uint64_t(p.depth) + uint64_t(q.depth));
  for (int i = 0; i < 4; ++i) p.c[i] = int32_t(uint32_t(p.c[i]) + uint32_t(q.c[i]));
}

// Channels in 0 .. 0xFFFFF and depth in 0 .. 2^56 − 2^12, tested as signed
// values: a test of two high bits alone lets a colour of 2.0 (0x200000) pass
// unclamped and draw dark.
constexpr int64_t kDepthMax = 0x00FFFFFFFFFFF000;
void clampColorz(Colorz& p) {
  for (int32_t& c : p.c) c = c < 0 ? 0 : (c > 0xFFFFF ? 0xFFFFF : c);
  p.depth = p.depth < 0 ? 0 : (p.depth > kDepthMax ? kDepthMax : p.depth);
}
void glGE_SP_clamp_Colorz(Colorz& p) { clampColorz(p); }
void glIZ_add_Colorz(Colorz& p, const Colorz& q) {
  glGE_SP_add_Colorz(p, q);
  clampColorz(p);
}

// ---- Segment state: the two ends, the set-up, the current pixel --------------------------

struct GeVertex {
  float x, y, z, red, green, blue, alpha;
};

struct Setup {
  ULONG flags = 0;  // kDecreasing, kYMajor
  int32_t slope = 0;
  double slopeValue = 0;
  int step = 1;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t startOffset = 0;
  int32_t count = 0;
  int startFrac = 0, endFrac = 0;
};
constexpr ULONG kDecreasing = 0x2, kYMajor = 0x4;

// Stroke state of the segment being drawn; nothing survives it.
struct Stroke {
  GeVertex glGE_ver[2];
  Setup su;
  ULONG glIZ_low = 0, glIZ_high = 0;
  LONG left, top, right, bottom;
  SHORT dx, dy;
  ScreenRecord* s;
};

void glGE_fp_setup(Stroke& st) {
  const GeVertex &a = st.glGE_ver[0], &b = st.glGE_ver[1];
  Setup& su = st.su;
  const double dx = glDP_sub(b.x, a.x), dy = glDP_sub(b.y, a.y);
  su.x0 = glDP_fix(glDP_sub(a.x, 0));
  su.y0 = glDP_fix(glDP_sub(a.y, 0));
  su.x1 = glDP_fix(glDP_sub(b.x, 0));
  su.y1 = glDP_fix(glDP_sub(b.y, 0));
  const bool yMajor = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);  // a tie is x-major
  double slope = yMajor ? glDP_mult(dx, glDP_inv(dy)) : glDP_mult(dy, glDP_inv(dx));
  su.flags = yMajor ? kYMajor : 0;
  if ((yMajor ? dy : dx) < 0) {
    su.flags |= kDecreasing;
    slope = -slope;
    su.step = -1;
  }
  su.slopeValue = slope;
  su.slope = glDP_fix(slope);
}

// Per-step derivatives of depth and colour.
Colorz glGE_vec_derivs(const Stroke& st) {
  const GeVertex &a = st.glGE_ver[0], &b = st.glGE_ver[1];
  const bool yMajor = st.su.flags & kYMajor;
  double d = yMajor ? glDP_sub(b.y, a.y) : glDP_sub(b.x, a.x);
  if (st.su.flags & kDecreasing) d = -d;
  const double inv = glDP_inv(d);
  return {glDP_dbl_fix_nc(glDP_ss(b.z, a.z, inv)),
          {glDP_fix_nc(glDP_ss(b.red, a.red, inv)), glDP_fix_nc(glDP_ss(b.green, a.green, inv)),
           glDP_fix_nc(glDP_ss(b.blue, a.blue, inv)), glDP_fix_nc(glDP_ss(b.alpha, a.alpha, inv))}};
}

Colorz glDP_fix_color(const GeVertex& v) {
  return {glDP_dbl_fix_nc(v.z), {glDP_fix_nc(v.red), glDP_fix_nc(v.green), glDP_fix_nc(v.blue), glDP_fix_nc(v.alpha)}};
}

// Moves the major start to its pixel's centre, the minor start with it, and
// takes the uncovered parts of both end pixels in eighths.
void glGE_SP_aa_endadj(Setup& su) {
  const bool yMajor = su.flags & kYMajor;
  int32_t& m0 = yMajor ? su.y0 : su.x0;
  int32_t& n0 = yMajor ? su.x0 : su.y0;
  const int32_t m1 = yMajor ? su.y1 : su.x1;
  const int32_t a = m0 + 0x800, b = m1 + 0x800;
  const int32_t first = a >> 12, last = b >> 12;
  int32_t fs = a & 0xFFF, fe = b & 0xFFF, r = 0x800 - fs;
  if (!(su.flags & kDecreasing)) {
    fe = 0xFFF - fe;
    su.count = last - first;
  } else {
    fs = 0xFFF - fs;
    su.count = first - last;
    r = -r;
  }
  m0 = a;
  n0 += glFP_mult_32(r, su.slope);
  su.startOffset = r;
  su.startFrac = fs >> 9;
  su.endFrac = fe >> 9;
}

void sendPixel(const Stroke& st, LONG x, LONG y, ULONG low) {
  const LONG xs = x + st.dx - 4096, ys = y + st.dy - 4096;
  if (xs < st.left || xs >= st.right || ys < st.top || ys >= st.bottom) return;
  Put(st.s, eng::LoadRegister(eng::Reg::Depth));
  Put(st.s, st.glIZ_high);
  Put(st.s, eng::PutPix(prim::PointFormatBits(1, true), 0));
  Put(st.s, eng::Pack(int(x - 4096), int(y - 4096)));
  Put(st.s, low);
  Put(st.s, prim::kPointEnd);
}

// Coverage in 256ths at k sixteenths of a pixel from the line's centre.
ULONG coverage(int k) {
  const int d = k < 0 ? -k : k;
  return d >= 16 ? 0 : ULONG(256 - 16 * d);
}

void footprintPixel(const Stroke& st, LONG x, LONG y, int k) {
  const ULONG cover = coverage(k);
  if (cover == 0) return;
  const ULONG alpha = (cover * (st.glIZ_low >> 24)) >> 8;
  sendPixel(st, x, y, (st.glIZ_low & 0xFFFFFF) | alpha << 24);
}

// The row (column) the line's centre lies in and the next.
void aa_point_2p(const Stroke& st, LONG X, LONG Y, int sx, int sy, int32_t minor, int w) {
  const int g = w + (w >> 1);
  const int32_t n = minor - 0x800;
  const int f = (n >> 8) & 0xF;
  const LONG shift = (n >> 12) - (minor >> 12);  // 0 or −1 from the nearest row
  X += sx * shift;
  Y += sy * shift;
  footprintPixel(st, X, Y, f + g);
  footprintPixel(st, X + sx, Y + sy, f - g - 16);
}

// The nearest row (column) and both neighbours.
void aa_point_3p(const Stroke& st, LONG X, LONG Y, int sx, int sy, int32_t minor, int w) {
  const int g = w + (w >> 1);
  const int f = ((minor >> 8) & 0xF) - 8;
  footprintPixel(st, X - sx, Y - sy, f + g + 16);
  footprintPixel(st, X, Y, (f < 0 ? -f : f) + g);
  footprintPixel(st, X + sx, Y + sy, f - g - 16);
}

void setCurrent(Stroke& st, const Colorz& p) {
  st.glIZ_low = ULONG((p.c[3] >> 12) & 0xFF) << 24 | ULONG((p.c[2] >> 12) & 0xFF) << 16 |
                ULONG((p.c[1] >> 12) & 0xFF) << 8 | ULONG((p.c[0] >> 12) & 0xFF);
  st.glIZ_high = ULONG(uint64_t(p.depth) >> 24);
}

void glGE_aa_stroke_ss(Stroke& st, int footprint) {
  glGE_fp_setup(st);
  const Colorz dP = glGE_vec_derivs(st);
  Colorz P = glDP_fix_color(st.glGE_ver[0]);
  glGE_SP_aa_endadj(st.su);
  Colorz T = dP;
  glFP_mult_Colorz(T, st.su.startOffset);
  glGE_SP_add_Colorz(P, T);
  glGE_SP_clamp_Colorz(P);

  auto point = footprint == 1 ? &aa_point_2p : &aa_point_3p;
  const bool yMajor = st.su.flags & kYMajor;
  LONG major = (yMajor ? st.su.y0 : st.su.x0) >> 12;
  int32_t minor = (yMajor ? st.su.x0 : st.su.y0) + 0x800;
  const int sx = yMajor ? 1 : 0, sy = yMajor ? 0 : 1;
  int w = st.su.startFrac;
  auto draw = [&] {
    setCurrent(st, P);
    if (yMajor)
      point(st, minor >> 12, major, sx, sy, minor, w);
    else
      point(st, major, minor >> 12, sx, sy, minor, w);
  };
  for (int32_t i = 0; i < st.su.count; ++i) {
    draw();
    glIZ_add_Colorz(P, dP);
    major += st.su.step;
    minor += st.su.slope;
    w = 0;
  }
  w += st.su.endFrac;
  draw();
}

}  // namespace

void softclip::ZquornSWAAVec(const StreamVertex& start, const StreamVertex& end, LONG left, LONG top, LONG right, LONG bottom,
                   SHORT dx, SHORT dy, int flat, int footprint, int scaleColour, ScreenRecord* s) {
  // Cut segments and those the handlers let through stay within a few
  // screens of the origin; anything else would overflow the 20.12 set-up.
  if (!Cuttable(start) || !Cuttable(end)) return;
  Stroke st{};
  st.left = left;
  st.top = top;
  st.right = right;
  st.bottom = bottom;
  st.dx = dx;
  st.dy = dy;
  st.s = s;
  const float scale = scaleColour == 1 ? 256.0f : 1.0f;
  const StreamVertex* ends[2] = {&start, &end};
  for (int i = 0; i < 2; ++i) {
    const StreamVertex& v = *ends[i];
    st.glGE_ver[i] = {v.x, v.y, v.z, v.red * scale, v.green * scale, v.blue * scale, v.alpha * scale};
  }
  if (flat) {
    st.glGE_ver[0].red = st.glGE_ver[1].red;
    st.glGE_ver[0].green = st.glGE_ver[1].green;
    st.glGE_ver[0].blue = st.glGE_ver[1].blue;
    st.glGE_ver[0].alpha = st.glGE_ver[1].alpha;
  }
  glGE_aa_stroke_ss(st, footprint);
}
