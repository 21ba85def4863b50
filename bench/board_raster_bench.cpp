// Filled pixels per second of the board's triangle rasterizer, for small and
// large triangles, flat and Gouraud, with and without depth and texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kmx/board_raster.h"
#include "kmx/engine.h"
#include "kmx/engine_primitives.h"

namespace {

namespace prim = kmx::engine::primitive;
using kmx::raster::Context;
using kmx::raster::Plane;

// The planes share one array of pixel structs, so a pixel's colour, depth and mask lie side by
// side. A Context from Ctx points into these members: the Board must outlive it, and its vectors
// must not be resized meanwhile.
struct Board {
  static constexpr int kW = 1280, kH = 1024;
  struct Pixel {
    uint32_t a = 0, b = 0, depth = 0xFFFFFFFF;
    uint8_t select = 0, palette = 0, mask = 0;
  };
  std::vector<Pixel> pixels = std::vector<Pixel>(static_cast<size_t>(kW) * kH);
  std::vector<uint32_t> texels = std::vector<uint32_t>(256 * 256, 0xFF808080u);
  uint32_t plain[16] = {0x00FFFFFF, 0, 0, 0, 0xFFFF, 0x10F, 0x700, 1, 0x63, 0x100, 0x6363, 0, 0x500088, 0, 0, 0};
  uint32_t prot[16] = {0, 0x00620210, 0x03007FFF, 0x4000, 0xFFFFFFFF, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0};

  template <typename T>
  Plane<T> View(T Pixel::*field) {
    // The field's address in pixel 0, then the steps to the next pixel and the next row. With a
    // 16-byte Pixel a row is 16 * 1280 = 20480 bytes, whichever field is viewed.
    return {reinterpret_cast<uint8_t*>(&(pixels[0].*field)), sizeof(Pixel), static_cast<ptrdiff_t>(sizeof(Pixel)) * kW};
  }
  Context Ctx() {
    Context c;
    c.target.width = kW;
    c.target.height = kH;
    c.target.colorA = View(&Pixel::a);
    c.target.colorB = View(&Pixel::b);
    c.target.depth = View(&Pixel::depth);
    c.target.select = View(&Pixel::select);
    c.target.palette = View(&Pixel::palette);
    c.target.mask = View(&Pixel::mask);
    c.texture = {texels.data(), 256, 256, 256, kmx::raster::MipLayout::None};
    c.plain = plain;
    c.prot = prot;
    return c;
  }
};

// A strip of `count` right triangles of legs `size` across the screen.
std::vector<uint32_t> Strip(uint32_t format, int size, int count, bool depth, bool texture) {
  std::vector<uint32_t> w{kmx::engine::Tri(format, prim::kModeOwnMode | (depth ? prim::kModeDepthTest : 0u))};
  const int perRow = (Board::kW - 2) / size;
  // The first two vertices complete no triangle, so 2000 triangles take 2002 vertices.
  for (int k = 0; k < count + 2; ++k) {
    // Two vertices share each column, size apart in y. For size 8, perRow is 159, so k = 319 gives
    // col 0, row 8 and y = 4096 + 1.5 + 8 + 8 = 4113.5. The modulus keeps row + size below kH.
    const int col = (k / 2) % perRow, row = ((k / 2) / perRow) * size % (Board::kH - size - 1);
    const float x = 4096.0f + 1.25f + col * size, y = 4096.0f + 1.5f + row + (k % 2) * size;
    w.push_back(prim::FloatWord(x));
    w.push_back(prim::FloatWord(y));
    if (depth) w.push_back(prim::FloatWord(1.0e9f - k));
    if (texture) {
      for (float f : {float(k % 2), float(k / 2 % 2), 1.0f}) w.push_back(prim::FloatWord(f));
    }
    // Periods of 3, 5 and 7 give neighbouring vertices different colours, each channel from 0 to
    // 1.
    for (float f : {float(k % 3) / 2, float(k % 5) / 4, float(k % 7) / 6}) w.push_back(prim::FloatWord(f));
  }
  w.push_back(prim::kVertexEnd);
  return w;
}

void Triangles(benchmark::State& state, int size, bool depth, bool texture) {
  Board board;
  const Context c = board.Ctx();
  const int count = size >= 128 ? 16 : 2000;
  // The format must declare the same depth and texture flags as Strip gets, since Strip pushes
  // those words only when asked.
  const uint32_t format = prim::FormatBits(2, depth, texture, 2, false);
  const std::vector<uint32_t> words = Strip(format, size, count, depth, texture);
  for (auto _ : state) {
    // Using the result and clobbering memory keep the compiler from dropping the work. Pixels are
    // not reset, so each pass starts from what the last one left.
    benchmark::DoNotOptimize(kmx::raster::ExecuteTri(c, words.data(), words.size()));
    benchmark::ClobberMemory();
  }
  // Each pair of triangles fills a size x size square.
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(count) * size * size / 2,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Triangles, small_shaded, 8, false, false);
BENCHMARK_CAPTURE(Triangles, small_depth, 8, true, false);
BENCHMARK_CAPTURE(Triangles, small_textured, 8, true, true);
BENCHMARK_CAPTURE(Triangles, large_shaded, 256, false, false);
BENCHMARK_CAPTURE(Triangles, large_depth, 256, true, false);
BENCHMARK_CAPTURE(Triangles, large_textured, 256, true, true);

}  // namespace
