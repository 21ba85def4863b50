// A small screen with separate planes, registers at the values a client's
// prologue gives them, and builders for packets in the float formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kmx/board_raster.h"
#include "kmx/engine.h"
#include "kmx/engine_primitives.h"

namespace kmx::raster::test {

namespace prim = kmx::engine::primitive;

inline uint32_t F(float f) { return prim::FloatWord(f); }

struct Screen {
  int w, h;
  std::vector<uint32_t> a, b, depth;
  std::vector<uint8_t> select, palette, mask;
  std::vector<uint32_t> texels;
  uint32_t texWidth = 0, texHeight = 0;
  MipLayout layout = MipLayout::None;
  uint32_t plain[16] = {};
  uint32_t prot[16] = {};

  explicit Screen(int width = 32, int height = 32)
      : w(width), h(height), a(w * h), b(w * h), depth(w * h), select(w * h), palette(w * h), mask(w * h) {
    // The client's prologue, with the window at the screen's corner.
    const uint32_t p[14] = {0x00FFFFFF, 0, 0, 0, 0x0000FFFF, 0x0000010F, 0x700, 1, 0x63, 0x100, 0x6363, 0, 0, 0};
    for (int i = 0; i < 14; ++i) plain[i] = p[i];
    prot[1] = 0x00620210;
    prot[2] = 0x03007FFF;
    prot[3] = 0x4000;
    prot[4] = 0xFFFFFFFF;
    prot[8] = 0x12;  // 32-bit colour into buffer A
  }

  template <typename T>
  static Plane<T> View(std::vector<T>& v, int width) {
    return {reinterpret_cast<uint8_t*>(v.data()), sizeof(T), static_cast<ptrdiff_t>(sizeof(T)) * width};
  }

  Context Ctx() {
    Context c;
    c.target.width = w;
    c.target.height = h;
    c.target.colorA = View(a, w);
    c.target.colorB = View(b, w);
    c.target.depth = View(depth, w);
    c.target.select = View(select, w);
    c.target.palette = View(palette, w);
    c.target.mask = View(mask, w);
    c.texture.texels = texels.empty() ? nullptr : texels.data();
    c.texture.width = texWidth;
    c.texture.height = texHeight;
    c.texture.rowStride = texWidth;
    c.texture.layout = layout;
    c.plain = plain;
    c.prot = prot;
    return c;
  }

  void Texture(uint32_t width, uint32_t height, MipLayout l = MipLayout::None) {
    texWidth = width;
    texHeight = height;
    layout = l;
    texels.assign(static_cast<size_t>(width) * height, 0);
  }

  uint32_t& A(int x, int y) { return a[y * w + x]; }
  uint32_t& B(int x, int y) { return b[y * w + x]; }
  uint32_t& Z(int x, int y) { return depth[y * w + x]; }

  ptrdiff_t Run(const std::vector<uint32_t>& words) { return Execute(Ctx(), words.data(), words.size()); }
};

// A packet: header, then vertex words as given (floats), then the closer.
inline std::vector<uint32_t> Packet(uint32_t header, std::initializer_list<std::vector<float>> vertices,
                                    uint32_t closer = prim::kVertexEnd) {
  std::vector<uint32_t> w{header};
  for (const auto& v : vertices)
    for (float f : v) w.push_back(F(f));
  w.push_back(closer);
  return w;
}

// A position word: x in bits 0-15, y in bits 16-31.
inline uint32_t Pos(int x, int y) {
  return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
}

// Window pixel (x, y) centre in stream units.
inline float Sx(double x) { return static_cast<float>(x + 4096.0); }

// Vertex-format headers (own mode, bit 15 set).
constexpr uint32_t kOwn = prim::kModeOwnMode;
constexpr uint32_t kTriRgb = engine::Tri(prim::FormatBits(2, false, false, 2, false), kOwn);       // x y r g b
constexpr uint32_t kTriRgba = engine::Tri(prim::FormatBits(2, false, false, 2, true), kOwn);       // x y r g b a
constexpr uint32_t kTriDepthRgb = engine::Tri(prim::FormatBits(2, true, false, 2, false), kOwn);   // x y z r g b
constexpr uint32_t kTriTexRgb = engine::Tri(prim::FormatBits(2, true, true, 2, false), kOwn);      // x y z s t q r g b
constexpr uint32_t kTriXY = engine::Tri(prim::FormatBits(2, false, false, 0, false), kOwn);        // x y
constexpr uint32_t kVecXY = engine::Vec(prim::FormatBits(2, false, false, 0, false), kOwn);
constexpr uint32_t kVecRgb = engine::Vec(prim::FormatBits(2, false, false, 2, false), kOwn);

inline uint32_t Rgb(int r, int g, int b, int a = 255) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(a) << 24);
}

}  // namespace kmx::raster::test
