// The OpenGL half of the simulated engine: triangle strips, float vectors and
// points with the per-fragment operations, drawn into pixel planes and read
// from texture memory that the board owns. The board's executor assembles a
// packet, then calls the entry function of its command with the packet's
// words; everything here runs on the caller's thread and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx::raster {

// One plane of per-pixel values: element (x, y) lives at
// base + y * rowStep + x * pixelStep bytes. The same view serves planes kept
// as separate arrays and fields of an array of pixel records.
template <typename T>
struct Plane {
  uint8_t* base = nullptr;
  ptrdiff_t pixelStep = sizeof(T);
  ptrdiff_t rowStep = 0;
  T& At(int x, int y) const {
    return *reinterpret_cast<T*>(base + static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(x) * pixelStep);
  }
};

// The pixel planes of one screen. Colour words hold alpha in bits 24-31,
// blue 16-23, green 8-15, red 0-7; at 8 bits per pixel (pixel kind 3) only
// the low byte is written. `select` 0 shows buffer A, 1 buffer B; `palette`
// is the 3-bit palette index; `mask` bit k is masking plane k.
struct Target {
  int width = 0, height = 0;
  Plane<uint32_t> colorA, colorB, depth;
  Plane<uint8_t> select, palette, mask;
};

// Where mip levels lie, given the level-0 address: the board's own layout.
enum class MipLayout {
  None,      // level 0 only
  Wide,      // 2048 x 4096 texels (board 202)
  Narrow,    // 1024 x 2048 texels (board 204 with texture memory)
};

// Texture memory: `width` x `height` 32-bit texels (packed colour words),
// row r starting at texels + r * rowStride. Null texels: the board has none.
struct TextureMemory {
  const uint32_t* texels = nullptr;
  uint32_t width = 0, height = 0;
  size_t rowStride = 0;
  MipLayout layout = MipLayout::None;
};

// Address word (texel column in bits 0-15, row in bits 16-31) of mip level
// `level` (>= 1) of the texture whose level 0 is at `base`.
uint32_t MipLevelAddress(MipLayout layout, uint32_t base, int level);

// Registers read here, as the executor keeps them (it owns the arrays and
// updates them on LoadRegister and LoadProtRegister). Plain: 0 colour, 2
// depth of points, 4 stipple pattern, 5 stipple control (written back by Vec
// so a read-back sees the position reached), 6 alpha test, 7 depth function,
// 8 blend or logic code, 10 anti-aliasing control, 11 texture base, 12
// texture mode. Protected: 0 origin, 1 raster mode, 2 mode enables, 3 write
// enables, 4 colour plane mask, 7 palette and select value, 8 pixel mode.
struct Context {
  Target target;
  TextureMemory texture;
  uint32_t* plain = nullptr;      // 16 words
  const uint32_t* prot = nullptr; // 16 words
};

// Results of the entry functions: the words consumed (header through closing
// word), or one of these.
constexpr ptrdiff_t kUnfinished = -1;  // no closing word within `count`
constexpr ptrdiff_t kNotMine = -2;     // not a packet this module draws

// `words` is the packet's first word, `count` the words available from it.
ptrdiff_t ExecuteTri(const Context& c, const uint32_t* words, size_t count);
ptrdiff_t ExecuteVec(const Context& c, const uint32_t* words, size_t count);
ptrdiff_t ExecutePutPix(const Context& c, const uint32_t* words, size_t count);
// Any of the three by its header (engine_primitives.h IsRasterForm).
ptrdiff_t Execute(const Context& c, const uint32_t* words, size_t count);

// The engine's sixteen logic operations (raster function low four bits) and
// its comparison functions (the OpenGL values AND 7), shared by the board's
// host drawing and the OpenGL fragment path.
inline uint32_t LogicOp(uint32_t op, uint32_t s, uint32_t d) {
  switch (op & 0xF) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & ~d;
    case 3: return s;
    case 4: return ~s & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return ~(s | d);
    case 9: return ~(s ^ d);
    case 10: return ~d;
    case 11: return s | ~d;
    case 12: return ~s;
    case 13: return ~s | d;
    case 14: return ~(s & d);
    default: return 0xFFFFFFFFu;
  }
}

// A raster-function code applied to a packed fragment colour and the word it
// lands on: blending below 0x60, a logic operation from it.
uint32_t BlendOrLogicOp(uint32_t code, uint32_t src, uint32_t dst);

inline bool Compare(uint32_t func, uint32_t fragment, uint32_t stored) {
  switch (func & 7) {
    case 0: return false;
    case 1: return fragment < stored;
    case 2: return fragment == stored;
    case 3: return fragment <= stored;
    case 4: return fragment > stored;
    case 5: return fragment != stored;
    case 6: return fragment >= stored;
    default: return true;
  }
}

}  // namespace kmx::raster
