// Tri packets: every vertex after the second makes a triangle with the two
// before it. Pixels are sampled at their centres, with the OpenGL fill rule
// (top-left): a centre on a left or horizontal top edge is inside, one on a
// right or bottom edge is not, so triangles that share an edge cover each
// pixel along it once. Edges step exactly in 1/256-pixel fixed point; the
// attributes step linearly along each span, texture coordinates divided by
// the interpolated q per pixel (perspective-correct).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "raster_internal.h"

namespace kmx::raster {

namespace {

constexpr int kSubBits = 8;
constexpr int64_t kSub = int64_t{1} << kSubBits;

int64_t CeilDiv(int64_t a, int64_t b) { return a / b + ((a % b) > 0 ? 1 : 0); }

// floor(a / b) for b > 0 without a 64-bit division: the quotient estimated
// in double precision and truncated (off by at most a few units; no call to
// floor), then made exact.
int64_t FloorDivPositive(int64_t a, int64_t b) {
  int64_t q = static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
  while (q * b > a) --q;
  while ((q + 1) * b <= a) ++q;
  return q;
}
int64_t CeilDivPositive(int64_t a, int64_t b) { return -FloorDivPositive(-a, b); }

// A vertex in screen space (pixel centres at integers). Left unset until
// Convert fills it: the packet loop sets up one per vertex.
struct TriVertex {
  bool valid;
  int64_t X, Y;          // fixed point, kSubBits fraction bits
  double attr[kAttrs];   // z, r, g, b, a, s, t, q
};

// std::llround for |v| < 2^52 without the library call: there v - trunc(v)
// is exact, so halves go away from zero as llround has them.
int64_t RoundHalfAway(double v) {
  const int64_t t = static_cast<int64_t>(v);
  const double f = v - static_cast<double>(t);
  return t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

void Convert(const Fragments& fr, const prim::Vertex& v, TriVertex& t) {
  const double x = fr.ScreenX(v.x), y = fr.ScreenY(v.y);
  t.valid = std::fabs(x) <= kCoordinateLimit && std::fabs(y) <= kCoordinateLimit;  // false for NaN too
  if (!t.valid) return;
  t.X = RoundHalfAway(x * kSub);  // |x * kSub| <= 2^26
  t.Y = RoundHalfAway(y * kSub);
  ReadAttributes(v, t.attr);
}

// The first pixel column whose centre lies at or right of an edge, row by
// row: x = X0 + (Y - Y0) dX / dY kept as quotient and remainder.
struct Edge {
  int64_t i = 0, rem = 0, den = 1, stepQ = 0, stepR = 0;
  void Start(const TriVertex& top, const TriVertex& bottom, int64_t row) {
    const int64_t dY = bottom.Y - top.Y, dX = bottom.X - top.X;
    den = kSub * dY;  // dY > 0: the edge spans a pixel row
    const int64_t num = top.X * dY + (row * kSub - top.Y) * dX;
    i = CeilDivPositive(num, den);
    rem = i * den - num;
    const int64_t step = kSub * dX;
    stepQ = FloorDivPositive(step, den);
    stepR = step - stepQ * den;
  }
  // Without a branch: the carry is all ones where the remainder went
  // negative, and where it goes so is no pattern a predictor learns.
  void Step() {
    rem -= stepR;
    const int64_t carry = rem >> 63;
    rem += den & carry;
    i += stepQ - carry;
  }
};

// What does not change across one packet's triangles.
struct TriSetup {
  const Fragments* fr;
  const Sampler* sampler;
  uint32_t constantDepth;  // formats without z: the point-depth register
  // Direct spans: no masking-plane, eye or alpha test, the colour stored
  // without blending, no buffer choice per pixel. The flags say which planes a fragment
  // that passes writes; the others go through Fragments::Write.
  bool direct = false;
  bool depthTest = false, depthWrite = false, writeA = false, writeB = false, writePalette = false,
       writeSelect = false;

  TriSetup(const Fragments* f, const Sampler* s, uint32_t depth) : fr(f), sampler(s), constantDepth(depth) {
    const Fragments& x = *f;
    direct = x.eyeRow < 0 && (x.maskTests == 0 || !x.t.mask.base) && x.alphaFunc == 7 && x.code == 0x63 &&
             !x.writeShown;
    depthTest = x.depthTest && x.t.depth.base;
    depthWrite = depthTest && x.depthWrite;
    writeA = x.writeA && x.t.colorA.base;
    writeB = x.writeB && x.t.colorB.base;
    writePalette = x.writePalette && x.t.palette.base;
    writeSelect = x.writeSelect && x.t.select.base;
  }
};

// A plane's address at (x, y), stepped one pixel at a time along a span.
template <typename T>
struct Cursor {
  uint8_t* at = nullptr;
  ptrdiff_t step = 0;
  Cursor() = default;
  Cursor(const Plane<T>& p, int64_t x, int64_t y)
      : at(p.base ? p.base + static_cast<ptrdiff_t>(y) * p.rowStep + static_cast<ptrdiff_t>(x) * p.pixelStep : nullptr),
        step(p.pixelStep) {}
  T& operator*() const { return *reinterpret_cast<T*>(at); }
  void Next() { at += step; }
};

template <typename T>
void Prefetch(const Plane<T>& p, int64_t x0, int64_t x1, int64_t y) {
  const uint8_t* at = p.base + static_cast<ptrdiff_t>(y) * p.rowStep + static_cast<ptrdiff_t>(x0) * p.pixelStep;
  const uint8_t* end = at + static_cast<ptrdiff_t>(x1 - x0) * p.pixelStep;
  for (; at < end; at += 64) __builtin_prefetch(at, 1);
  __builtin_prefetch(end, 1);
}

// The colour of the fragment at the current attribute values.
template <typename Traits>
Rgba SpanColor(const TriSetup& su, const double (&a)[kAttrs], const double (&ax)[kAttrs],
               const double (&ay)[kAttrs], double tw, double th, bool lod, Rgba flat) {
  Rgba c = Traits::shaded ? AttributeColor(a) : flat;
  if constexpr (Traits::texture) {
    const double q = a[kQ];
    const double s = a[kS] / q, t = a[kT] / q;
    double rho = 0;
    if (lod) {
      const double sx = (ax[kS] - s * ax[kQ]) / q * tw, tx = (ax[kT] - t * ax[kQ]) / q * th;
      const double sy = (ay[kS] - s * ay[kQ]) / q * tw, ty = (ay[kT] - t * ay[kQ]) / q * th;
      rho = std::max(std::sqrt(sx * sx + tx * tx), std::sqrt(sy * sy + ty * ty));
    }
    c = su.sampler->Apply(c, su.sampler->Sample(s, t, rho));
  }
  return c;
}

// Whether a routine instance reads attribute k at all.
template <typename Traits>
constexpr bool Uses(int k) {
  return k == kZ ? Traits::depth : k <= kA ? Traits::shaded : Traits::texture;
}

// a = at + ax dx + ay dy for the attributes the routine reads, unrolled.
template <typename Traits, int... K>
void StartAttributes(double (&a)[kAttrs], const double (&at)[kAttrs], const double (&ax)[kAttrs],
                     const double (&ay)[kAttrs], double dx, double dy, std::integer_sequence<int, K...>) {
  ((Uses<Traits>(K) ? (a[K] = at[K] + ax[K] * dx + ay[K] * dy) : 0.0), ...);
}

template <typename Traits>
void StepAttributes(double (&a)[kAttrs], const double (&ax)[kAttrs]) {
  if constexpr (Traits::depth) a[kZ] += ax[kZ];
  if constexpr (Traits::shaded) {
    a[kR] += ax[kR];
    a[kG] += ax[kG];
    a[kB] += ax[kB];
    a[kA] += ax[kA];
  }
  if constexpr (Traits::texture) {
    a[kS] += ax[kS];
    a[kT] += ax[kT];
    a[kQ] += ax[kQ];
  }
}

// The colour of a shaded, untextured span, two components a vector where
// the machine has them: stepped and converted lane for lane as AttributeColor
// and StepAttributes do one component at a time, so every pixel is the same.
#ifdef __SSE2__
struct SpanRgba {
  __m128d rg, ba;
  const __m128d drg, dba;
  SpanRgba(const double (&a)[kAttrs], const double (&ax)[kAttrs])
      : rg(_mm_loadu_pd(&a[kR])), ba(_mm_loadu_pd(&a[kB])), drg(_mm_loadu_pd(&ax[kR])), dba(_mm_loadu_pd(&ax[kB])) {}
  static __m128i Bytes(__m128d c) {
    const __m128d clamped = _mm_min_pd(_mm_max_pd(c, _mm_setzero_pd()), _mm_set1_pd(1.0));  // NaN: 0, as Clamp01
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(clamped, _mm_set1_pd(255.0)), _mm_set1_pd(0.5)));
  }
  uint32_t Packed() const {
    const __m128i v = _mm_unpacklo_epi64(Bytes(rg), Bytes(ba));  // r, g, b, a as 32-bit lanes, each 0-255
    const __m128i w = _mm_packs_epi32(v, v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
  }
  void Step() {
    rg = _mm_add_pd(rg, drg);
    ba = _mm_add_pd(ba, dba);
  }
};
#else
struct SpanRgba {
  double c[4];
  const double* d;
  SpanRgba(const double (&a)[kAttrs], const double (&ax)[kAttrs]) : c{a[kR], a[kG], a[kB], a[kA]}, d(&ax[kR]) {}
  uint32_t Packed() const { return Pack({ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3])}); }
  void Step() {
    for (int k = 0; k < 4; ++k) c[k] += d[k];
  }
};
#endif

// One span of a direct packet: the same writes as Fragments::Write, the
// plane addresses stepped instead of multiplied out per pixel. kFunc is the
// depth function, or -1 where no depth test runs.
template <typename Traits, int kFunc>
void DirectSpan(const TriSetup& su, int64_t i0, int64_t i1, int64_t j, double (&a)[kAttrs], const double (&ax)[kAttrs],
                const double (&ay)[kAttrs], double tw, double th, bool lod, Rgba flat) {
  constexpr bool kDepthTest = kFunc >= 0;
  const Target& t = su.fr->t;
  // Only the planes the span touches: a row of a small triangle is a few
  // pixels, so their addresses cost about as much as the pixels.
  Cursor<uint32_t> depth, ca, cb;
  Cursor<uint8_t> palette, select;
  if (kDepthTest) depth = Cursor<uint32_t>(t.depth, i0, j);
  if (su.writeA) ca = Cursor<uint32_t>(t.colorA, i0, j);
  if (su.writeB) cb = Cursor<uint32_t>(t.colorB, i0, j);
  if (su.writePalette) palette = Cursor<uint8_t>(t.palette, i0, j);
  if (su.writeSelect) select = Cursor<uint8_t>(t.select, i0, j);
  const uint8_t paletteValue = su.fr->paletteValue, selectValue = su.fr->selectValue;
  const uint32_t keep = ~su.fr->planeMask;
  // One pixel at depth z: the depth test and write, then the planes, with
  // the colour asked for only when the pixel passes. Every plane written (the
  // usual case) takes no read of the old colour, whose cache miss the store
  // would otherwise wait for.
  const auto pixel = [&](uint32_t z, auto color) {
    if constexpr (kDepthTest) {
      uint32_t& stored = *depth;
      if (!Compare(static_cast<uint32_t>(kFunc), z, stored)) return;
      if (su.depthWrite) stored = z;
    }
    const uint32_t packed = color() & ~keep;
    if (su.writeA) *ca = keep == 0 ? packed : packed | (*ca & keep);
    if (su.writeB) *cb = keep == 0 ? packed : packed | (*cb & keep);
    if (su.writePalette) *palette = paletteValue;
    if (su.writeSelect) *select = selectValue;
  };
  const auto next = [&] {
    if constexpr (kDepthTest) depth.Next();
    ca.Next();
    cb.Next();
    palette.Next();
    select.Next();
  };
  if constexpr (Traits::shaded && !Traits::texture) {
    SpanRgba color(a, ax);
    double zAttr = a[kZ];
    for (int64_t i = i0; i < i1; ++i) {
      pixel(Traits::depth ? DepthWord(zAttr) : su.constantDepth, [&] { return color.Packed(); });
      color.Step();
      if constexpr (Traits::depth) zAttr += ax[kZ];
      next();
    }
    return;
  }
  for (int64_t i = i0; i < i1; ++i) {
    pixel(Traits::depth ? DepthWord(a[kZ]) : su.constantDepth,
          [&] { return Pack(SpanColor<Traits>(su, a, ax, ay, tw, th, lod, flat)); });
    StepAttributes<Traits>(a, ax);
    next();
  }
}

template <typename Traits>
void DirectSpanWithDepth(const TriSetup& su, int64_t i0, int64_t i1, int64_t j, double (&a)[kAttrs],
                         const double (&ax)[kAttrs], const double (&ay)[kAttrs], double tw, double th, bool lod,
                         Rgba flat) {
  switch (su.fr->depthFunc & 7) {
    case 0: return DirectSpan<Traits, 0>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 1: return DirectSpan<Traits, 1>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 2: return DirectSpan<Traits, 2>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 3: return DirectSpan<Traits, 3>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 4: return DirectSpan<Traits, 4>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 5: return DirectSpan<Traits, 5>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    case 6: return DirectSpan<Traits, 6>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
    default: return DirectSpan<Traits, 7>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
  }
}

template <typename Traits>
void DrawTriangle(const TriSetup& su, const TriVertex& p0, const TriVertex& p1, const TriVertex& p2, Rgba flat) {
  const Fragments& fr = *su.fr;
  // Stable order by Y: vertices on one row keep their order.
  const TriVertex* v[3] = {&p0, &p1, &p2};
  if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
  if (v[2]->Y < v[1]->Y) {
    std::swap(v[1], v[2]);
    if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
  }
  const TriVertex& top = *v[0];
  const TriVertex& mid = *v[1];
  const TriVertex& bot = *v[2];
  const int64_t cross = (bot.X - top.X) * (mid.Y - top.Y) - (bot.Y - top.Y) * (mid.X - top.X);
  if (cross == 0) return;  // no area
  const bool longIsLeft = cross < 0;

  // Attribute planes a(x, y) = a0 + ax (x - x0) + ay (y - y0) from the top vertex.
  const double x0 = double(top.X) / kSub, y0 = double(top.Y) / kSub;
  const double e1x = double(mid.X - top.X) / kSub, e1y = double(mid.Y - top.Y) / kSub;
  const double e2x = double(bot.X - top.X) / kSub, e2y = double(bot.Y - top.Y) / kSub;
  const double det = e1x * e2y - e2x * e1y;
  double ax[kAttrs] = {}, ay[kAttrs] = {};
  for (int k = 0; k < kAttrs; ++k) {
    if (!Uses<Traits>(k)) continue;
    const double d1 = mid.attr[k] - top.attr[k], d2 = bot.attr[k] - top.attr[k];
#ifdef __SSE2__
    // Both slopes in one division, each lane the scalar form's operations.
    const __m128d num = _mm_sub_pd(_mm_mul_pd(_mm_setr_pd(d1, d2), _mm_setr_pd(e2y, e1x)),
                                   _mm_mul_pd(_mm_setr_pd(d2, d1), _mm_setr_pd(e1y, e2x)));
    const __m128d slopes = _mm_div_pd(num, _mm_set1_pd(det));
    _mm_storel_pd(&ax[k], slopes);
    _mm_storeh_pd(&ay[k], slopes);
#else
    ax[k] = (d1 * e2y - d2 * e1y) / det;
    ay[k] = (d2 * e1x - d1 * e2x) / det;
#endif
  }

  const int64_t height = fr.t.height, width = fr.t.width;
  const int64_t rowTop = CeilDiv(top.Y, kSub), rowMid = CeilDiv(mid.Y, kSub), rowEnd = CeilDiv(bot.Y, kSub);
  const int64_t first = std::max<int64_t>(rowTop, 0), last = std::min<int64_t>(rowEnd, height);
  if (first >= last) return;
  Edge longEdge, shortEdge;
  longEdge.Start(top, bot, first);
  bool upper = first < rowMid;
  if (upper)
    shortEdge.Start(top, mid, first);
  else
    shortEdge.Start(mid, bot, first);

  const double tw = su.sampler ? su.sampler->width() : 1, th = su.sampler ? su.sampler->height() : 1;
  const bool lod = Traits::texture && su.sampler->Mipmapped();
  for (int64_t j = first; j < last; ++j) {
    if (upper && j >= rowMid) {
      upper = false;
      shortEdge.Start(mid, bot, j);
    }
    const int64_t l = longIsLeft ? longEdge.i : shortEdge.i;
    const int64_t r = longIsLeft ? shortEdge.i : longEdge.i;
    const int64_t i0 = std::max<int64_t>(l, 0), i1 = std::min<int64_t>(r, width);
    if (i0 < i1) {
      double a[kAttrs] = {};
      const double dx = double(i0) - x0, dy = double(j) - y0;
      StartAttributes<Traits>(a, top.attr, ax, ay, dx, dy, std::make_integer_sequence<int, kAttrs>());
      if (su.direct && su.depthTest) {
        // The next row's span lies about where this one does, a whole row of
        // the frame buffer away: ask for its depth while this row is drawn.
        if (j + 1 < last) Prefetch(fr.t.depth, i0, i1, j + 1);
        DirectSpanWithDepth<Traits>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
      } else if (su.direct) {
        DirectSpan<Traits, -1>(su, i0, i1, j, a, ax, ay, tw, th, lod, flat);
      } else {
        for (int64_t i = i0; i < i1; ++i) {
          const uint32_t depth = Traits::depth ? DepthWord(a[kZ]) : su.constantDepth;
          fr.Write(static_cast<int>(i), static_cast<int>(j), depth,
                   SpanColor<Traits>(su, a, ax, ay, tw, th, lod, flat));
          StepAttributes<Traits>(a, ax);
        }
      }
    }
    longEdge.Step();
    shortEdge.Step();
  }
}

using TriRoutine = void (*)(const TriSetup&, const TriVertex&, const TriVertex&, const TriVertex&, Rgba);

// Index: bit 0 depth, bit 1 shaded, bit 2 textured.
struct NamedTri {
  const char* name;
  TriRoutine fn;
};
constexpr NamedTri kTriRoutines[8] = {
    {"TriFlat", &DrawTriangle<FormatTraits<false, false, false>>},
    {"TriFlatDepth", &DrawTriangle<FormatTraits<true, false, false>>},
    {"TriShaded", &DrawTriangle<FormatTraits<false, true, false>>},
    {"TriShadedDepth", &DrawTriangle<FormatTraits<true, true, false>>},
    {"TriFlatTextured", &DrawTriangle<FormatTraits<false, false, true>>},
    {"TriFlatDepthTextured", &DrawTriangle<FormatTraits<true, false, true>>},
    {"TriShadedTextured", &DrawTriangle<FormatTraits<false, true, true>>},
    {"TriShadedDepthTextured", &DrawTriangle<FormatTraits<true, true, true>>},
};

// One packet's vertices in a format fixed at compile time, so that reading
// each vertex folds to its loads instead of a walk through the format's
// fields: one instance per format field value (header bits 16-22), the
// reads inlined into it.
template <uint32_t kFormatBits>
[[gnu::flatten]] void DrawPacket(const TriSetup& su, TriRoutine draw, bool shaded, const uint32_t* p, size_t vertices, uint32_t color) {
  static constexpr prim::Format f = prim::DecodeFormat(kFormatBits << 16);
  TriVertex ring[3];
  for (size_t k = 0; k < vertices; ++k, p += f.stride) {
    Convert(*su.fr, prim::ReadVertex(f, p, color), ring[k % 3]);
    if (k < 2) continue;
    const TriVertex& a = ring[(k - 2) % 3];
    const TriVertex& b = ring[(k - 1) % 3];
    const TriVertex& n = ring[k % 3];
    if (!a.valid || !b.valid || !n.valid) continue;
    draw(su, a, b, n, shaded ? Rgba{} : AttributeColor(n.attr));  // flat: the newest vertex's colour
  }
}

using PacketRoutine = void (*)(const TriSetup&, TriRoutine, bool, const uint32_t*, size_t, uint32_t);
constexpr uint32_t kFormatFieldShift = 16, kFormatFieldValues = 0x80;

template <uint32_t... B>
constexpr auto PacketRoutines(std::integer_sequence<uint32_t, B...>) {
  return std::array<PacketRoutine, sizeof...(B)>{&DrawPacket<B>...};
}
constexpr auto kPacketRoutines = PacketRoutines(std::make_integer_sequence<uint32_t, kFormatFieldValues>());

}  // namespace

ptrdiff_t ExecuteTri(const Context& c, const uint32_t* words, size_t count) {
  if (count == 0 || (words[0] >> 24) != prim::kTriCommand) return kNotMine;
  const prim::Measured m = prim::Measure(words, count);
  if (m.status != prim::Status::Complete) return kUnfinished;
  const uint32_t h = words[0];
  const prim::Format f = prim::DecodeFormat(h);
  const Fragments fr(c, h);
  if (m.vertices < 3 || fr.t.width <= 0 || fr.t.height <= 0) return static_cast<ptrdiff_t>(m.length);
  const bool flat = (fr.mode & prim::kModeFlat) != 0;
  const bool shaded = f.color != 0 && !flat;
  std::optional<Sampler> sampler;  // read from its registers only for textured formats
  if (f.texture) sampler.emplace(c);
  const TriSetup su{&fr, sampler ? &*sampler : nullptr, c.plain[kRegPointDepth]};
  const TriRoutine draw = kTriRoutines[(f.depth ? 1 : 0) | (shaded ? 2 : 0) | (f.texture ? 4 : 0)].fn;
  kPacketRoutines[(h >> kFormatFieldShift) & (kFormatFieldValues - 1)](su, draw, shaded, words + 1, m.vertices,
                                                                        c.plain[kRegColor]);
  return static_cast<ptrdiff_t>(m.length);
}

}  // namespace kmx::raster
