// Drawing on a device surface or an engine bitmap.
#include "canvas.h"

#include <algorithm>
#include <cstring>

#include "desktop.h"
#include "font.h"

using namespace kmx::gdi;

namespace kmx::user {

namespace {

// Unclipped drawing gets a trivial clip object, as drivers expect most calls to.
ClipObject MakeClip(const Region& area, const RECTL& drawn) {
  // Equality means the clip removed nothing from drawn. If even one pixel is cut off, the driver
  // gets the real region.
  if (area == Region(drawn)) return ClipObject::Trivial(drawn);
  return ClipObject(area);
}

// The low byte is the foreground operation and the high byte the background one. No mask is passed
// here, so both are the same: 0xF0 becomes 0xF0F0.
ULONG Rop4(DWORD rop) {
  const ULONG r = Rop3Of(rop);
  return r | (r << 8);
}
// In a ternary code the high nibble holds the results where the pattern bit is 1 and the low
// nibble those where it is 0. Equal nibbles mean the pattern has no effect: 0xCC (source copy)
// gives false, 0xF0 (pattern copy) and 0x5A give true.
bool UsesPattern(DWORD rop) {
  const ULONG r = Rop3Of(rop);
  return ((r >> 4) & 0x0F) != (r & 0x0F);
}

// Style arrays of the cosmetic pens, in style units.
void PenStyle(int style, std::vector<FLOAT_LONG>& out) {
  // Lengths alternate between dash and gap, starting with a dash. Any other style leaves out
  // empty, which Line takes as a solid pen.
  std::vector<LONG> units;
  switch (style) {
    case PS_DASH: units = {18, 6}; break;
    case PS_DOT: units = {3, 3}; break;
    case PS_DASHDOT: units = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: units = {9, 3, 3, 3, 3, 3}; break;
    default: break;
  }
  for (LONG u : units) {
    FLOAT_LONG f;
    f.l = u;
    out.push_back(f);
  }
}

}  // namespace

// The palette only matters at 8 bpp, where DevicePixel and ColorOf map through it in opposite
// directions.
SurfaceCanvas::SurfaceCanvas(SURFOBJ* pso, const std::map<ULONG, PFN>* driver, FLONG hooks,
                             std::vector<PALETTEENTRY> palette)
    : pso_(pso), driver_(driver), hooks_(hooks), palette_(std::move(palette)) {}

int SurfaceCanvas::bitsPerPixel() const {
  if (!pso_) return 0;
  switch (pso_->iBitmapFormat) {
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
  }
}

// At 8 bpp this picks the palette entry with the smallest squared RGB distance; on a tie the
// lowest index wins. With only black and white entries, RGB(100,100,100) is 30000 from black and
// 72075 from white, so it maps to black. In other cases the low 24 bits pass through unchanged.
ULONG SurfaceCanvas::DevicePixel(COLORREF color) const {
  if (bitsPerPixel() != 8 || palette_.empty()) return color & 0xFFFFFF;
  ULONG best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette_.size(); ++i) {
    const PALETTEENTRY& e = palette_[i];
    const long dr = long(e.peRed) - GetRValue(color), dg = long(e.peGreen) - GetGValue(color),
               db = long(e.peBlue) - GetBValue(color);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = ULONG(i);
    }
  }
  return best;
}

// Only style 2 builds a pattern; any other brush is solid, and a null brush is black.
Brush SurfaceCanvas::MakeBrush(const GdiObject* brush, COLORREF text, COLORREF bk) const {
  if (!brush || brush->style != 2) return Brush::Solid(DevicePixel(brush ? brush->color : 0));
  // An 8x8 monochrome pattern: 1 bits take the text colour, 0 bits the background.
  BYTE rows[8 * 4] = {};
  // Scan lines are 4 bytes apart, so each pattern byte goes at the start of its own group of four.
  for (int r = 0; r < 8; ++r) rows[r * 4] = brush->pattern[r];
  const HBITMAP bm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, rows);
  SURFOBJ* pattern = EngLockSurface(bm);
  // The table is indexed by the bit value, so the background must come first.
  Xlate xlate = Xlate::Table({DevicePixel(bk), DevicePixel(text)});
  Brush b = Brush::Pattern(pattern, xlate, pso_);
  EngUnlockSurface(pattern);
  EngDeleteSurface(bm);
  return b;
}

void SurfaceCanvas::Fill(const Region& clip, const RECTL& box, DWORD rop, const GdiObject* brush, COLORREF text,
                         COLORREF bk, POINT brushOrigin) {
  if (Dropped()) return;
  // Only the clip object is narrowed; target stays the whole box.
  const Region area = clip.Intersect(Region(box));
  if (area.Empty()) return;
  ClipObject pco = MakeClip(area, box);
  RECTL target = box;
  POINTL origin{brushOrigin.x, brushOrigin.y};
  Brush b = MakeBrush(brush, text, bk);
  // The brush is withheld when the operation ignores it. pbo comes from b, so b has to stay alive
  // until the blit returns.
  BRUSHOBJ* pbo = UsesPattern(rop) ? b.get() : nullptr;
  if (auto bitBlt = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
    bitBlt(pso_, nullptr, nullptr, pco, nullptr, &target, nullptr, nullptr, pbo, &origin, Rop4(rop));
  else
    EngBitBlt(pso_, nullptr, nullptr, pco, nullptr, &target, nullptr, nullptr, pbo, &origin, Rop4(rop));
}

void SurfaceCanvas::Copy(const Region& clip, const RECTL& dest, const SurfaceCanvas& src, POINT from, DWORD rop) {
  // The copy uses a trivial translation, so pixel values are not converted and both surfaces need
  // the same depth.
  if (Dropped() || src.Dropped() || src.bitsPerPixel() != bitsPerPixel()) return;
  const Region area = clip.Intersect(Region(dest));
  if (area.Empty()) return;
  ClipObject pco = MakeClip(area, dest);
  // The target is not shrunk to the clip, so from needs no adjustment. With dest.left 10, from.x 0
  // and a clip starting at 15, column 15 still reads source column 5.
  RECTL target = dest;
  POINTL source{from.x, from.y};
  Xlate xlate = Xlate::Trivial();
  if (Rop3Of(rop) == Rop3Of(SRCCOPY)) {
    // The device's driver copies when it is either end and hooks copies.
    if (auto copyBits = Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits)) {
      copyBits(pso_, src.pso_, pco, xlate, &target, &source);
      return;
    }
    // On a copy within one surface the same hook was already tried above.
    if (&src != this)
      if (auto copyBits = src.Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits)) {
        copyBits(pso_, src.pso_, pco, xlate, &target, &source);
        return;
      }
  }
  // Reached by plain copies that neither end hooks and by every other operation. Here only the
  // destination's hook counts.
  if (auto bitBlt = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
    bitBlt(pso_, src.pso_, nullptr, pco, xlate, &target, &source, nullptr, nullptr, nullptr, Rop4(rop));
  else
    EngBitBlt(pso_, src.pso_, nullptr, pco, xlate, &target, &source, nullptr, nullptr, nullptr, Rop4(rop));
}

// points[0] is read before the loop, so count must be at least 1.
void SurfaceCanvas::Line(const Region& clip, const POINT* points, int count, const GdiObject& pen, int mix) {
  if (Dropped()) return;
  std::vector<POINTL> line;
  // Right and bottom are exclusive, hence the added 1. A line from (2,3) to (5,3) gives 2,3,6,4;
  // without it a horizontal line would have an empty box and never be drawn.
  RECTL bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
  for (int i = 0; i < count; ++i) {
    line.push_back(POINTL{points[i].x, points[i].y});
    bounds.left = std::min<int32_t>(bounds.left, points[i].x);
    bounds.top = std::min<int32_t>(bounds.top, points[i].y);
    bounds.right = std::max<int32_t>(bounds.right, points[i].x + 1);
    bounds.bottom = std::max<int32_t>(bounds.bottom, points[i].y + 1);
  }
  const Region area = clip.Intersect(Region(bounds));
  if (area.Empty()) return;
  ClipObject pco = MakeClip(area, bounds);
  Path path;
  path.AddPolyline(line);
  std::vector<FLOAT_LONG> style;
  PenStyle(pen.style, style);
  LINEATTRS la{};
  la.fl = style.empty() ? 0 : LA_STYLED;
  la.cstyle = ULONG(style.size());
  // This points into style, which must stay unchanged until the stroke call returns.
  la.pstyle = style.empty() ? nullptr : style.data();
  Brush b = Brush::Solid(DevicePixel(pen.color));
  POINTL origin{0, 0};
  // Foreground and background mixes share one value: mix 13 becomes 0x0D0D.
  const MIX m = MIX(mix) | (MIX(mix) << 8);
  if (auto stroke = Hooked<PFN_DrvStrokePath>(HOOK_STROKEPATH, INDEX_DrvStrokePath))
    stroke(pso_, path, pco, nullptr, b, &origin, &la, m);
  else
    EngStrokePath(pso_, path, pco, nullptr, b, &origin, &la, m);
}

// underline is the index of the character to underline; an index outside the text, such as -1,
// underlines nothing.
void SurfaceCanvas::Text(const Region& clip, int x, int y, const char* text, int count, COLORREF fg, COLORREF bk,
                         bool opaque, FontKind font, int underline) {
  if (count <= 0 || Dropped()) return;
  const bool dialog = font == FontKind::Dialog;
  const int top = dialog ? kDialogFontTop : kFontTop;
  const RECTL extent{x, y, x + TextWidth(font, text, count), y + CellHeight(font)};
  const Region area = clip.Intersect(Region(extent));
  if (area.Empty()) return;
  std::vector<String::Glyph> glyphs;
  int pen = x, underlineLeft = 0, underlineWidth = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const uint8_t* rows = GlyphRows(c);
    String::Glyph g;
    g.position = POINTL{pen, y + top + kGlyphHeight};  // on the baseline
    if (dialog) {
      const GlyphColumns cols = DialogGlyph(c);
      g.origin = POINTL{0, -kGlyphHeight};
      // A glyph with no columns still gets a width of one pixel.
      g.size = SIZEL{std::max(cols.width, 1), kGlyphHeight};
      // Shifting by 3 puts bit 4 of a row in the leftmost position, and cols.first more drops the
      // blank columns before the glyph. A row of 0x04 with first 2 becomes 0x80.
      for (int r = 0; r < kGlyphHeight; ++r) g.bits.push_back(BYTE(rows[r] << (3 + cols.first)));
    } else {
      // The fixed font keeps one blank column at the left of each cell.
      g.origin = POINTL{1, -kGlyphHeight};
      g.size = SIZEL{kGlyphWidth, kGlyphHeight};
      for (int r = 0; r < kGlyphHeight; ++r) g.bits.push_back(BYTE(rows[r] << 3));
    }
    if (i == underline) {
      underlineLeft = pen + g.origin.x;
      underlineWidth = g.size.cx;
    }
    pen += Advance(font, c);
    glyphs.push_back(g);
  }
  GdiObject solid;
  // One row high, with one blank row between it and the bottom of the glyphs.
  const RECTL underlineRect{underlineLeft, y + top + kGlyphHeight + 1, underlineLeft + underlineWidth,
                            y + top + kGlyphHeight + 2};
  if (auto textOut = Hooked<PFN_DrvTextOut>(HOOK_TEXTOUT, INDEX_DrvTextOut)) {
    ClipObject pco = MakeClip(area, extent);
    // An increment of 0 is given for the dialog font, whose characters differ in advance, so each
    // glyph's own position counts.
    String str(glyphs, dialog ? 0 : kFontAdvance);
    FONTOBJ fo{};
    // Drivers may cache glyphs by this number, so the two fonts need different values.
    fo.iUniq = dialog ? 2 : 1;
    fo.cxMax = dialog ? kGlyphWidth + 1 : kFontAdvance;
    RECTL opaqueRect = extent;
    POINTL origin{0, 0};
    Brush fore = Brush::Solid(DevicePixel(fg));
    Brush back = Brush::Solid(DevicePixel(bk));
    textOut(pso_, str, &fo, pco, nullptr, opaque ? &opaqueRect : nullptr, fore, back, &origin, 0x0D0D);
  } else {
    // Without the driver: the cell background, then each run of glyph pixels.
    if (opaque) {
      solid.color = bk;
      Fill(clip, extent, PATCOPY, &solid, fg, bk, POINT{0, 0});
    }
    solid.color = fg;
    for (const String::Glyph& g : glyphs) {
      const int left = g.position.x + g.origin.x, gtop = g.position.y + g.origin.y;
      for (int r = 0; r < kGlyphHeight; ++r)
        for (int c = 0; c < g.size.cx;) {
          if (!(g.bits[r] & (0x80 >> c))) {
            ++c;
            continue;
          }
          // Adjacent set bits are merged into one fill. Bits 0xD8 in a 5 pixel glyph give two
          // fills, columns 0 to 1 and 3 to 4.
          int end = c;
          while (end < g.size.cx && (g.bits[r] & (0x80 >> end))) ++end;
          Fill(clip, RECTL{left + c, gtop + r, left + end, gtop + r + 1}, PATCOPY, &solid, fg, bk, POINT{0, 0});
          c = end;
        }
    }
  }
  // Drawn last on both paths, so an opaque background cannot cover it.
  if (underlineWidth > 0) {
    solid.color = fg;
    Fill(clip, underlineRect, PATCOPY, &solid, fg, bk, POINT{0, 0});
  }
}

// The pixel is read by copying it into a 1x1 bitmap laid over value, which lets the driver supply
// it when it hooks copies. Points outside the surface give CLR_INVALID.
COLORREF SurfaceCanvas::Pixel(int x, int y) const {
  if (!pso_ || x < 0 || y < 0 || x >= width() || y >= height()) return CLR_INVALID;
  ULONG value = 0;
  const HBITMAP bm =
      EngCreateBitmap(SIZEL{1, 1}, 4, bitsPerPixel() == 8 ? BMF_8BPP : BMF_32BPP, BMF_TOPDOWN, &value);
  SURFOBJ* dst = EngLockSurface(bm);
  RECTL target{0, 0, 1, 1};
  POINTL source{x, y};
  if (auto copyBits = Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits))
    copyBits(dst, pso_, nullptr, nullptr, &target, &source);
  else
    EngCopyBits(dst, pso_, nullptr, nullptr, &target, &source);
  EngUnlockSurface(dst);
  EngDeleteSurface(bm);
  // At 8 bpp only the low byte is the pixel; the rest of the scan line is padding.
  return ColorOf(bitsPerPixel() == 8 ? value & 0xFF : value);
}

COLORREF SurfaceCanvas::ColorOf(ULONG pixel) const {
  if (bitsPerPixel() != 8) return pixel & 0xFFFFFF;
  // An index beyond the palette reads as black.
  if (pixel >= palette_.size()) return 0;
  const PALETTEENTRY& e = palette_[pixel];
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

}  // namespace kmx::user
