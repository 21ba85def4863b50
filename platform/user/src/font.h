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

// The dialog font: the same glyphs, each as wide as its pixels plus one
// column of space, in cells kDialogFontHeight high with the glyph's top row
// kDialogFontTop below the cell's top. Its average width and height are the
// dialog base units.
constexpr int kDialogFontHeight = 13;
constexpr int kDialogFontTop = 3;
constexpr int kDialogSpaceWidth = 3;
struct GlyphColumns {
  int first;  // leftmost lit column
  int width;  // lit columns, first to last
};
GlyphColumns DialogGlyph(unsigned char c);
int DialogAdvance(unsigned char c);
// The average advance of the 52 letters, rounded.
int DialogAverageWidth();

enum class FontKind { Fixed, Dialog };
int CellHeight(FontKind font);
int Advance(FontKind font, unsigned char c);
int TextWidth(FontKind font, const char* text, int count);

}  // namespace kmx::user
