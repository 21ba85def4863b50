// Packet formats of the engine's primitive commands: Tri strips and Vec lines
// in every vertex format, PutPix points in every colour format, the mode bits
// of their headers and the closing words. Header-only, standard library only;
// engine.h's stream decoder calls Measure and Describe for these commands.
//
// Header word: bits 24-31 the command (0x01 Vec, 0x02 Tri, 0x06 PutPix),
// bits 16-22 the vertex format (PutPix: bits 20-22 only), bits 0-15 the mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kmx::engine::primitive {

constexpr uint32_t kVecCommand = 0x01;
constexpr uint32_t kTriCommand = 0x02;
constexpr uint32_t kPutPixCommand = 0x06;

// Closing words. kVertexEnd stands where a vertex's first word would be (a
// float NaN pattern, never a coordinate); kPointEnd where a position word
// (or a packed coordinate-format-0 vertex) would be.
constexpr uint32_t kVertexEnd = 0x7FF80000;
constexpr uint32_t kPointEnd = 0x80000000;

// Stream coordinates carry this bias in x and y; pixel (i, j) of the window
// has its centre at stream (i + 4096, j + 4096).
constexpr double kBias = 4096.0;

// ---- Mode bits (header bits 0-15) --------------------------------------------
constexpr uint32_t kModeAntiAliased = 0x0001;
constexpr uint32_t kModeSegments = 0x0002;  // Vec: independent vertex pairs
constexpr uint32_t kModeStippled = 0x0004;
constexpr uint32_t kModeBit4 = 0x0010;
constexpr uint32_t kModeFlat = 0x0040;
constexpr uint32_t kModeDepthTest = 0x0400;
constexpr uint32_t kModeStippleContinues = 0x4000;  // keep register 5's position
constexpr uint32_t kModeOwnMode = 0x8000;
// Mode bits a Vec of points (zero-length segments) clears: no line stipple,
// and bit 4 off.
constexpr uint32_t kModePointVecClears = kModeStippled | kModeBit4;

// The mode a packet draws with. With bit 15 set the header's bits 0-13 count
// only where the mode enables (protected register 2) allow them; clear, the
// raster mode (protected register 1) gives them. Bit 14 is the packet's own.
constexpr uint32_t EffectiveMode(uint32_t header, uint32_t rasterMode, uint32_t modeEnables) {
  const uint32_t features = (header & kModeOwnMode) ? (header & modeEnables) : rasterMode;
  return (features & 0x3FFF) | (header & kModeStippleContinues);
}

// ---- Vertex formats ---------------------------------------------------------------
// Coordinate format (bits 16-17): 0 one packed word (x bits 0-15, y bits
// 16-31, signed window pixels, unbiased), z an unsigned depth word, s and t
// two floats (q is 1); 1 x and y as signed 16.16 fixed point in stream
// units, z an unsigned depth word, s, t, q floats; 2 floats throughout (z on
// the depth scale 0 .. 4294967040); 3 doubles throughout.
// Colour format (bits 20-21): 0 none (the colour register draws), 1 one
// packed word (alpha 24-31, blue 16-23, green 8-15, red 0-7), 2 three floats
// 0 .. 1, 3 three doubles. Bit 22 adds alpha: a float after format 2, a
// double after format 3; a packed colour always holds its alpha.
// Fields follow each other in the order x, y, [z], [s, t, q], [colour], [alpha].
struct Format {
  uint32_t coordinates = 2;
  bool depth = false;
  bool texture = false;
  uint32_t color = 0;
  bool alpha = false;  // a separate alpha field is present
  // Word offsets within one vertex, and the vertex's size in words.
  uint32_t zAt = 0, texAt = 0, colorAt = 0, alphaAt = 0, stride = 1;
};

constexpr Format DecodeFormat(uint32_t header) {
  Format f;
  f.coordinates = (header >> 16) & 3;
  f.depth = ((header >> 18) & 1) != 0;
  f.texture = ((header >> 19) & 1) != 0;
  f.color = (header >> 20) & 3;
  f.alpha = ((header >> 22) & 1) != 0 && f.color >= 2;
  constexpr uint32_t xy[4] = {1, 2, 2, 4};
  constexpr uint32_t z[4] = {1, 1, 1, 2};
  constexpr uint32_t tex[4] = {2, 3, 3, 6};
  constexpr uint32_t color[4] = {0, 1, 3, 6};
  constexpr uint32_t alpha[4] = {0, 0, 1, 2};
  uint32_t at = xy[f.coordinates];
  f.zAt = at;
  if (f.depth) at += z[f.coordinates];
  f.texAt = at;
  if (f.texture) at += tex[f.coordinates];
  f.colorAt = at;
  at += color[f.color];
  f.alphaAt = at;
  if (f.alpha) at += alpha[f.color];
  f.stride = at;
  return f;
}

// The format field (bits 16-22, as the sub-operation: shift left by 16 or
// hand to engine::Vec, Tri or PutPix) of the fields a vertex carries; the
// inverse of DecodeFormat.
constexpr uint32_t FormatBits(uint32_t coordinates, bool depth, bool texture, uint32_t color, bool alpha) {
  return (coordinates & 3) | (depth ? 0x4u : 0u) | (texture ? 0x8u : 0u) | ((color & 3) << 4) | (alpha ? 0x40u : 0u);
}
constexpr uint32_t FormatBits(const Format& f) {
  return FormatBits(f.coordinates, f.depth, f.texture, f.color, f.alpha);
}
// The PutPix colour formats: a packed colour word, float r, g, b, and an alpha.
constexpr uint32_t PointFormatBits(uint32_t color, bool alpha) { return FormatBits(0, false, false, color, alpha); }

// The closing word of a Tri or Vec packet of this header.
constexpr uint32_t VertexCloser(uint32_t header) { return ((header >> 16) & 3) == 0 ? kPointEnd : kVertexEnd; }

// PutPix: a position word, then the colour words of bits 20-22.
constexpr uint32_t PointStride(uint32_t header) {
  return DecodeFormat(header & 0x00700000).stride;
}

// A point reads as a coordinate-format-0 vertex: its position word, then its
// colour fields.
constexpr Format PointFormat(uint32_t header) { return DecodeFormat(header & 0x00700000); }

// Which packets the OpenGL half of the engine draws: every Tri, Vec with
// float (non-packed) coordinates, and PutPix with float or double colours or
// an alpha bit. Integer polylines and plain PutPix are the GDI forms.
constexpr bool IsRasterForm(uint32_t header) {
  const uint32_t op = header >> 24;
  if (op == kTriCommand) return true;
  if (op == kVecCommand) return ((header >> 16) & 3) != 0;
  if (op == kPutPixCommand) return ((header >> 20) & 3) >= 2 || ((header >> 22) & 1) != 0;
  return false;
}

// ---- Vertex values ---------------------------------------------------------------
// One vertex read out of the stream, in stream units (x, y biased), depth
// on the 32-bit scale, colour 0 .. 1.
struct Vertex {
  double x = 0, y = 0, z = 0;
  double s = 0, t = 0, q = 1;
  double r = 0, g = 0, b = 0, a = 1;
};

inline float WordFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}
inline double WordsDouble(const uint32_t* p) {
  uint64_t bits = static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint32_t FloatWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// Packed colour word to the four components.
inline void UnpackColor(uint32_t c, Vertex& v) {
  v.r = (c & 0xFF) / 255.0;
  v.g = ((c >> 8) & 0xFF) / 255.0;
  v.b = ((c >> 16) & 0xFF) / 255.0;
  v.a = (c >> 24) / 255.0;
}

// Reads the vertex at p (f.stride words). `color` is the colour register,
// used when the format carries no colour.
inline Vertex ReadVertex(const Format& f, const uint32_t* p, uint32_t color) {
  Vertex v;
  auto scalar = [&](uint32_t at) -> double {
    return f.coordinates == 3 ? WordsDouble(p + at) : static_cast<double>(WordFloat(p[at]));
  };
  switch (f.coordinates) {
    case 0:
      v.x = static_cast<int16_t>(p[0] & 0xFFFF) + kBias;
      v.y = static_cast<int16_t>(p[0] >> 16) + kBias;
      break;
    case 1:
      v.x = static_cast<int32_t>(p[0]) / 65536.0;
      v.y = static_cast<int32_t>(p[1]) / 65536.0;
      break;
    case 2:
      v.x = WordFloat(p[0]);
      v.y = WordFloat(p[1]);
      break;
    default:
      v.x = WordsDouble(p);
      v.y = WordsDouble(p + 2);
      break;
  }
  if (f.depth) v.z = f.coordinates <= 1 ? static_cast<double>(p[f.zAt]) : scalar(f.zAt);
  if (f.texture) {
    const uint32_t step = f.coordinates == 3 ? 2 : 1;
    if (f.coordinates == 3) {
      v.s = WordsDouble(p + f.texAt);
      v.t = WordsDouble(p + f.texAt + 2);
      v.q = WordsDouble(p + f.texAt + 4);
    } else {
      v.s = WordFloat(p[f.texAt]);
      v.t = WordFloat(p[f.texAt + step]);
      v.q = f.coordinates == 0 ? 1.0 : static_cast<double>(WordFloat(p[f.texAt + 2]));
    }
  }
  switch (f.color) {
    case 0: UnpackColor(color, v); break;
    case 1: UnpackColor(p[f.colorAt], v); break;
    case 2:
      v.r = WordFloat(p[f.colorAt]);
      v.g = WordFloat(p[f.colorAt + 1]);
      v.b = WordFloat(p[f.colorAt + 2]);
      v.a = f.alpha ? static_cast<double>(WordFloat(p[f.alphaAt])) : 1.0;
      break;
    default:
      v.r = WordsDouble(p + f.colorAt);
      v.g = WordsDouble(p + f.colorAt + 2);
      v.b = WordsDouble(p + f.colorAt + 4);
      v.a = f.alpha ? WordsDouble(p + f.alphaAt) : 1.0;
      break;
  }
  return v;
}

// ---- Packet measure ------------------------------------------------------------------
enum class Status {
  Complete,   // `length` words, header and closing word included
  NeedMore,   // no closing word within the words available
  NotPrimitive,
};

struct Measured {
  Status status = Status::NotPrimitive;
  size_t length = 0;
  size_t vertices = 0;  // vertices or points before the closing word
};

// The Tri, Vec or PutPix packet at words[0], given `available` words. The
// closing word is looked for only where a vertex or point would start.
inline Measured Measure(const uint32_t* words, size_t available) {
  if (available == 0) return {Status::NeedMore, 0, 0};
  const uint32_t h = words[0];
  const uint32_t op = h >> 24;
  uint32_t stride, closer;
  if (op == kTriCommand || op == kVecCommand) {
    stride = DecodeFormat(h).stride;
    closer = VertexCloser(h);
  } else if (op == kPutPixCommand) {
    stride = PointStride(h);
    closer = kPointEnd;
  } else {
    return {};
  }
  size_t n = 0;
  for (size_t p = 1; p < available; p += stride, ++n) {
    if (words[p] == closer) return {Status::Complete, p + 1, n};
  }
  return {Status::NeedMore, 0, n};
}

// ---- Printable decoding ------------------------------------------------------------------
inline std::string ModeText(uint32_t header) {
  static constexpr struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{kModeAntiAliased, "aa"},    {kModeSegments, "pairs"},  {kModeStippled, "stipple"},
                {kModeFlat, "flat"},         {kModeDepthTest, "depth"}, {kModeStippleContinues, "continue"},
                {kModeOwnMode, "own"}};
  std::string s;
  for (const auto& n : kNames) {
    if (!(header & n.bit)) continue;
    if (!s.empty()) s += ' ';
    s += n.name;
  }
  return s.empty() ? "-" : s;
}

// printf-style formatting appended to s, however long the result (a depth
// or colour taken from stream words may print hundreds of digits).
template <typename... Args>
inline void AppendFormat(std::string& s, const char* format, Args... args) {
  char b[64];
  const int n = std::snprintf(b, sizeof b, format, args...);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof b) {
    s.append(b, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, args...);
  s.append(big.data(), static_cast<size_t>(n));
}

// One vertex as text: window coordinates (bias removed), then what it carries.
inline std::string VertexText(const Format& f, const uint32_t* p) {
  const Vertex v = ReadVertex(f, p, 0);
  std::string s;
  AppendFormat(s, "(%g,%g", v.x - kBias, v.y - kBias);
  if (f.depth) AppendFormat(s, " z=%.0f", v.z);
  if (f.texture) AppendFormat(s, " stq=%g,%g,%g", v.s, v.t, v.q);
  if (f.color == 1) AppendFormat(s, " c=0x%08X", p[f.colorAt]);
  if (f.color >= 2) AppendFormat(s, " rgb=%g,%g,%g", v.r, v.g, v.b);
  if (f.alpha) AppendFormat(s, " a=%g", v.a);
  s += ')';
  return s;
}

// "Tri format 0x62 mode own flat: (10,20 rgb=1,0,0 a=1) ..." for a measured
// packet of `length` words (or what is available).
inline std::string Describe(const uint32_t* words, size_t length) {
  if (length == 0) return "";
  const uint32_t h = words[0];
  const uint32_t op = h >> 24;
  const char* name = op == kTriCommand ? "Tri" : op == kVecCommand ? "Vec" : op == kPutPixCommand ? "PutPix" : nullptr;
  if (!name) return "";
  std::string s;
  AppendFormat(s, "%s format 0x%02X mode %s:", name, (h >> 16) & 0x7F, ModeText(h).c_str());
  const bool points = op == kPutPixCommand;
  const Format f = points ? PointFormat(h) : DecodeFormat(h);
  const uint32_t closer = points ? kPointEnd : VertexCloser(h);
  size_t p = 1;
  for (; p + f.stride <= length && words[p] != closer; p += f.stride) {
    s += ' ';
    s += VertexText(f, words + p);
  }
  if (p >= length || words[p] != closer) s += " ...";
  return s;
}

}  // namespace kmx::engine::primitive
