// The window system's one font: fixed 5x7 glyphs in cells of kFontAdvance by
// kFontHeight pixels, the glyph's top row kFontTop below the cell's top.
#pragma once

#include <cstdint>

namespace kmx::user {

constexpr int kFontAdvance = 7;
constexpr int kFontHeight = 16;
constexpr int kFontTop = 4;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows, bit 4 the leftmost pixel.
const uint8_t* GlyphRows(unsigned char c);

}  // namespace kmx::user
