// Vec packets with float vertices: a polyline, or independent pairs with
// header bit 1. A segment steps its major axis one pixel column (or row) at a
// time and draws the columns whose centres lie from its start up to, but not
// including, its end, each rounded to the nearest position across: the
// OpenGL diamond-exit rule, so a polyline draws every joint once. Stipple
// steps once per column; anti-aliased segments spread each column over a
// footprint of two or three pixels across, coverage in the alpha.
#include <algorithm>
#include <cmath>

#include "aa_stroke.h"
#include "raster_internal.h"

namespace kmx::raster {

namespace {

struct LineVertex {
  bool valid = false;
  double x = 0, y = 0;
  double attr[kAttrs] = {};
  aa::End smooth{};  // as the anti-aliasing interpolator takes it
};

// Bytes (the colour register, a packed colour) go to the interpolator as they
// are, float colours 0..1 scaled by 256.
LineVertex Convert(const Fragments& fr, const prim::Format& f, const prim::Vertex& v) {
  LineVertex l;
  l.x = fr.ScreenX(v.x);
  l.y = fr.ScreenY(v.y);
  l.valid = std::fabs(l.x) <= kCoordinateLimit && std::fabs(l.y) <= kCoordinateLimit;
  ReadAttributes(v, l.attr);
  auto channel = [&](double c) {
    return f.color >= 2 ? static_cast<float>(c) * 256.0f : static_cast<float>(std::lround(c * 255.0));
  };
  l.smooth = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), channel(v.r),
              channel(v.g),            channel(v.b),            channel(v.a)};
  return l;
}

// Line stipple: pattern register 4, control register 5 (bits 0-7 the index
// of the last pattern bit, 8-15 the repeat factor, 16-20 the bit in use,
// 24-31 the repeats spent on it). Pattern bit 0 comes first.
struct Stipple {
  uint32_t pattern = 0xFFFF, length = 16, factor = 1, index = 0, count = 0;
  Stipple(uint32_t pat, uint32_t control, bool continues) {
    pattern = pat;
    length = (control & 0xFF) % 32 + 1;
    factor = (control >> 8) & 0xFF;
    if (factor == 0) factor = 1;  // a zero factor repeats each bit once
    index = continues ? ((control >> 16) & 0x1F) % length : 0;
    count = continues ? ((control >> 24) & 0xFF) % factor : 0;
  }
  bool Step() {
    const bool on = ((pattern >> index) & 1) != 0;
    if (++count >= factor) {
      count = 0;
      index = (index + 1) % length;
    }
    return on;
  }
  uint32_t Store(uint32_t control) const { return (control & 0x00E0FFFFu) | (index << 16) | (count << 24); }
};

struct LineSetup {
  const Fragments* fr;
  const Sampler* sampler;
  uint32_t constantDepth;
  bool antiAliased;
  int footprint;       // pixels across an anti-aliased segment: 2 or 3
  uint32_t aaCode;     // blend code of anti-aliased fragments (register 10)
};

// Anti-aliased: the interpolator's pixels, in stream units, through the
// fragment operations with the anti-aliasing blend code. Texture is not
// applied to anti-aliased segments; without z they carry the point depth.
struct SmoothSink {
  const LineSetup& su;
  Stipple* stipple;
  bool depth;
  bool Step() { return !stipple || stipple->Step(); }
  void Pixel(int32_t x, int32_t y, uint32_t packed, uint32_t z) {
    const Fragments& fr = *su.fr;
    const int64_t sx = int64_t{x} - prim::kBias + fr.ox, sy = int64_t{y} - prim::kBias + fr.oy;
    if (sx < 0 || sy < 0 || sx >= fr.t.width || sy >= fr.t.height) return;
    fr.WriteWithCode(static_cast<int>(sx), static_cast<int>(sy), depth ? z : su.constantDepth,
                     {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24}, su.aaCode);
  }
};

template <typename Traits>
void DrawSmoothSegment(const LineSetup& su, const LineVertex& a, const LineVertex& b, Stipple* stipple) {
  aa::End start = a.smooth;
  const aa::End& end = b.smooth;
  if (!Traits::shaded) {
    start.r = end.r;
    start.g = end.g;
    start.b = end.b;
    start.a = end.a;
  }
  SmoothSink sink{su, stipple, Traits::depth};
  aa::Stroke(start, end, su.footprint == 2, sink);
}

template <typename Traits>
void DrawSegment(const LineSetup& su, const LineVertex& a, const LineVertex& b, Rgba flat, Stipple* stipple) {
  if (su.antiAliased) return DrawSmoothSegment<Traits>(su, a, b, stipple);
  const Fragments& fr = *su.fr;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const double ma = xMajor ? a.x : a.y, mb = xMajor ? b.x : b.y;
  const double na = xMajor ? a.y : a.x, nb = xMajor ? b.y : b.x;
  const double len = mb - ma;
  if (len == 0) return;
  const int64_t step = len > 0 ? 1 : -1;
  int64_t first = len > 0 ? static_cast<int64_t>(std::floor(ma + 0.5)) : static_cast<int64_t>(std::ceil(ma - 0.5));
  int64_t end = len > 0 ? static_cast<int64_t>(std::floor(mb + 0.5)) : static_cast<int64_t>(std::ceil(mb - 0.5));
  const int64_t majorSize = xMajor ? fr.t.width : fr.t.height, minorSize = xMajor ? fr.t.height : fr.t.width;
  if (!stipple) {
    // Without a pattern to keep in step, only the columns on the screen matter.
    if (step > 0) {
      first = std::max<int64_t>(first, 0);
      end = std::min<int64_t>(end, majorSize);
      if (first >= end) return;
    } else {
      first = std::min<int64_t>(first, majorSize - 1);
      end = std::max<int64_t>(end, -1);
      if (first <= end) return;
    }
  }
  if (first == end) return;

  // Per column: the minor position and the attributes, stepped.
  const double t0 = (double(first) - ma) / len, dt = double(step) / len;
  double n = na + (nb - na) * t0;
  const double dn = (nb - na) * dt;
  double v[kAttrs], dv[kAttrs];
  for (int k = 0; k < kAttrs; ++k) {
    v[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t0;
    dv[k] = (b.attr[k] - a.attr[k]) * dt;
  }
  const double tw = su.sampler ? su.sampler->width() : 1, th = su.sampler ? su.sampler->height() : 1;
  const bool lod = Traits::texture && su.sampler->Mipmapped();

  for (int64_t m = first; m != end; m += step) {
    const bool on = !stipple || stipple->Step();
    if (on && m >= 0 && m < majorSize) {
      const uint32_t depth = Traits::depth ? DepthWord(v[kZ]) : su.constantDepth;
      Rgba c = Traits::shaded ? AttributeColor(v) : flat;
      if constexpr (Traits::texture) {
        const double q = v[kQ], s = v[kS] / q, t = v[kT] / q;
        double rho = 0;
        if (lod) {
          // Texels per pixel along the major axis, one column being one pixel.
          const double sm = (dv[kS] - s * dv[kQ]) / q * tw, tm = (dv[kT] - t * dv[kQ]) / q * th;
          rho = std::sqrt(sm * sm + tm * tm);
        }
        c = su.sampler->Apply(c, su.sampler->Sample(s, t, rho));
      }
      auto put = [&](int64_t minor, uint32_t alpha, uint32_t code) {
        if (minor < 0 || minor >= minorSize) return;
        Rgba f = c;
        f.a = alpha;
        const int x = static_cast<int>(xMajor ? m : minor), y = static_cast<int>(xMajor ? minor : m);
        fr.WriteWithCode(x, y, depth, f, code);
      };
      put(static_cast<int64_t>(std::floor(n + 0.5)), c.a, fr.code);
    }
    n += dn;
    if constexpr (Traits::depth) v[kZ] += dv[kZ];
    if constexpr (Traits::shaded) {
      v[kR] += dv[kR];
      v[kG] += dv[kG];
      v[kB] += dv[kB];
      v[kA] += dv[kA];
    }
    if constexpr (Traits::texture) {
      v[kS] += dv[kS];
      v[kT] += dv[kT];
      v[kQ] += dv[kQ];
    }
  }
}

using SegmentRoutine = void (*)(const LineSetup&, const LineVertex&, const LineVertex&, Rgba, Stipple*);

struct NamedSegment {
  const char* name;
  SegmentRoutine fn;
};
// Index: bit 0 depth, bit 1 shaded, bit 2 textured.
constexpr NamedSegment kSegmentRoutines[8] = {
    {"VecFlat", &DrawSegment<FormatTraits<false, false, false>>},
    {"VecFlatDepth", &DrawSegment<FormatTraits<true, false, false>>},
    {"VecShaded", &DrawSegment<FormatTraits<false, true, false>>},
    {"VecShadedDepth", &DrawSegment<FormatTraits<true, true, false>>},
    {"VecFlatTextured", &DrawSegment<FormatTraits<false, false, true>>},
    {"VecFlatDepthTextured", &DrawSegment<FormatTraits<true, false, true>>},
    {"VecShadedTextured", &DrawSegment<FormatTraits<false, true, true>>},
    {"VecShadedDepthTextured", &DrawSegment<FormatTraits<true, true, true>>},
};

}  // namespace

ptrdiff_t ExecuteVec(const Context& c, const uint32_t* words, size_t count) {
  if (count == 0 || (words[0] >> 24) != prim::kVecCommand || ((words[0] >> 16) & 3) == 0) return kNotMine;
  const prim::Measured m = prim::Measure(words, count);
  if (m.status != prim::Status::Complete) return kUnfinished;
  const uint32_t h = words[0];
  const prim::Format f = prim::DecodeFormat(h);
  const Fragments fr(c, h);
  const bool flat = (fr.mode & prim::kModeFlat) != 0;
  const bool shaded = f.color != 0 && !flat;
  const bool pairs = (fr.mode & prim::kModeSegments) != 0;
  const bool stippled = (fr.mode & prim::kModeStippled) != 0;
  const Sampler sampler(c);
  LineSetup su{&fr, f.texture ? &sampler : nullptr, c.plain[kRegPointDepth], (fr.mode & prim::kModeAntiAliased) != 0,
               (c.plain[kRegAntiAlias] & kAntiAliasNarrow) ? 2 : 3, c.plain[kRegAntiAlias] & 0x7F};
  const SegmentRoutine draw = kSegmentRoutines[(f.depth ? 1 : 0) | (shaded ? 2 : 0) | (f.texture ? 4 : 0)].fn;
  const uint32_t color = c.plain[kRegColor];
  const Stipple entry(c.plain[kRegStipplePattern], c.plain[kRegStippleControl],
                      (fr.mode & prim::kModeStippleContinues) != 0);
  Stipple stipple = entry;
  auto vertex = [&](size_t k) { return Convert(fr, f, prim::ReadVertex(f, words + 1 + k * f.stride, color)); };
  const bool draws = fr.t.width > 0 && fr.t.height > 0;
  if (pairs) {
    // Each pair begins the pattern where the packet began it.
    for (size_t k = 0; k + 1 < m.vertices; k += 2) {
      const LineVertex a = vertex(k), b = vertex(k + 1);
      stipple = entry;
      if (draws && a.valid && b.valid) draw(su, a, b, AttributeColor(b.attr), stippled ? &stipple : nullptr);
    }
  } else if (m.vertices >= 2) {
    LineVertex a = vertex(0);
    for (size_t k = 1; k < m.vertices; ++k) {
      const LineVertex b = vertex(k);
      if (draws && a.valid && b.valid) draw(su, a, b, AttributeColor(b.attr), stippled ? &stipple : nullptr);
      a = b;
    }
  }
  if (stippled) c.plain[kRegStippleControl] = stipple.Store(c.plain[kRegStippleControl]);
  return static_cast<ptrdiff_t>(m.length);
}

}  // namespace kmx::raster
