// Text output on the board against the engine's renderer, and the glyph
// command words themselves.
#include <cstring>

#include "desk.h"
#include "textout.h"

// Checks DrvTextOut in two ways: by the pixels it leaves and by the command words it sends. For
// pixels, random strings go through the driver to the screen and through DrawReference to a second
// surface, and the two must agree for each helper set, text case, clip kind and start position.
// For words, the board's log is cleared, one string is drawn, and GlyphPackets cuts the log into
// packets that are compared with expected values. A last test covers the list of extra rectangles.
// Both renderings must get the same glyphs, clip object and colours, or the comparison means
// nothing.
extern "C" BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           MIX);

using namespace kmxtest;
using kmx::gdi::Brush;
using kmx::gdi::String;

namespace {

// charInc is used twice, by MakeGlyphs to space the glyphs and by the String handed to the driver,
// so the stated pitch and the actual positions agree.
struct TextCase {
  const char* name;
  ULONG charInc;    // 0: proportional
  bool wholeArray;  // else enumerated in batches of 3
  bool opaque;
  bool big;  // one glyph larger than the input FIFO
};
const TextCase kTextCases[] = {
    {"proportional_transparent", 0, true, false, false},
    {"proportional_opaque_batches", 0, false, true, false},
    {"fixed_pitch_opaque", 9, true, true, false},
    {"fixed_pitch_batches", 9, false, false, false},
    {"large_glyph_opaque", 0, true, true, true},
};

// Glyphs of random sizes and bits along a row starting at (x, y); fixed pitch
// puts each one charInc further on.
std::vector<String::Glyph> MakeGlyphs(std::mt19937& rng, const TextCase& c, LONG x, LONG y, int count) {
  std::vector<String::Glyph> glyphs;
  LONG at = x;
  for (int i = 0; i < count; ++i) {
    String::Glyph g;
    LONG w = 1 + LONG(rng() % 19), h = 1 + LONG(rng() % 13);
    // The random size is drawn first and then replaced. A 40 x 40 glyph takes 5 bytes a row, 200
    // bytes in all.
    if (c.big && i == 1) w = h = 40;
    g.size = SIZEL{w, h};
    // The bottom edge lands 0 to 2 rows below y, and the left edge up to one pixel either side of
    // the position, so neighbouring glyphs may overlap.
    g.origin = POINTL{LONG(rng() % 3) - 1, -h + LONG(rng() % 3)};
    g.position = POINTL{at, y};
    // Rows are padded to whole bytes, so a 19-pixel row takes 3. The padding bits are random too,
    // which shows up a renderer that draws past the glyph's width.
    for (LONG k = 0; k < h * ((w + 7) / 8); ++k) g.bits.push_back(BYTE(rng()));
    glyphs.push_back(g);
    at += c.charInc != 0 ? LONG(c.charInc) : w + LONG(rng() % 3);
  }
  return glyphs;
}

RECTL Bounds(const std::vector<String::Glyph>& glyphs) {
  // Starts inside out so that the first glyph sets all four edges; an empty list returns this
  // inverted rectangle unchanged.
  RECTL b{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  for (const String::Glyph& g : glyphs) {
    LONG l = g.position.x + g.origin.x, t = g.position.y + g.origin.y;
    b = {std::min(b.left, l), std::min(b.top, t), std::max(b.right, l + g.size.cx),
         std::max(b.bottom, t + g.size.cy)};
  }
  return b;
}

// The reference: the opaque rectangle, then every 1 bit as a one-pixel fill,
// both through the engine's renderer with the same clip object.
void DrawReference(Desk& desk, const std::vector<String::Glyph>& glyphs, CLIPOBJ* pco, const RECTL* opaque,
                   ULONG fore, ULONG back) {
  POINTL org{0, 0};
  if (opaque != nullptr) {
    Brush b = Brush::Solid(back);
    RECTL r = *opaque;
    ASSERT_TRUE(EngBitBlt(desk.reference(), nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, b, &org, 0xF0F0));
  }
  Brush f = Brush::Solid(fore);
  for (const String::Glyph& g : glyphs) {
    LONG l = g.position.x + g.origin.x, t = g.position.y + g.origin.y, rowBytes = (g.size.cx + 7) / 8;
    for (LONG y = 0; y < g.size.cy; ++y)
      for (LONG x = 0; x < g.size.cx; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 tests 0x20 in the row's second
        // byte.
        if (!(g.bits[size_t(y * rowBytes + x / 8)] & (0x80 >> (x % 8)))) continue;
        RECTL px{l + x, t + y, l + x + 1, t + y + 1};
        // Glyphs may hang over the edge of the desktop, so each pixel is cut to the surface before
        // the engine is asked to fill it.
        RECTL cut = ZqIntersect(px, desk.All());
        if (ZqEmpty(cut)) continue;
        ASSERT_TRUE(
            EngBitBlt(desk.reference(), nullptr, nullptr, pco, nullptr, &cut, nullptr, nullptr, f, &org, 0xF0F0));
      }
  }
}

class TextOnDesk : public ::testing::TestWithParam<Layout> {};

// Strings placed across the middle of the desktop (over the border of two
// screens) and near its corners, with every kind of clipping.
TEST_P(TextOnDesk, MatchesReference) {
  Desk desk(GetParam());
  const LONG w = LONG(desk.width), h = LONG(desk.height);
  const POINTL starts[] = {{w / 2 - 40, h / 2 + 4}, {-3, 8}, {w - 30, h + 2}, {w / 3, h / 2 - 1}};
  for (bool quick : desk.HelperSets()) {
    desk.UseHelpers(quick);
    for (const TextCase& c : kTextCases)
      for (ClipKind kind : kClipKinds)
        for (const POINTL& start : starts) {
          SCOPED_TRACE(::testing::Message() << c.name << " clip " << ClipName(kind) << " at " << start.x << ","
                                            << start.y << (quick ? " quick" : " full"));
          desk.Seed();
          std::vector<String::Glyph> glyphs = MakeGlyphs(desk.rng, c, start.x, start.y, 8);
          RECTL bk = Bounds(glyphs);
          RECTL area = ZqIntersect(bk, desk.All());
          if (ZqEmpty(area)) continue;
          // The engine clips what leaves the surface; trivial only when nothing does.
          ClipKind k = kind == ClipKind::kTrivial && (area.left != bk.left || area.top != bk.top ||
                                                      area.right != bk.right || area.bottom != bk.bottom)
                           ? ClipKind::kRect
                           : kind;
          // True only when a trivial clip was turned into a rectangle above. The clip is then
          // exactly the visible part of the text. For the start at x = -3, the first glyph's left
          // edge lies between -4 and -2, so that case comes here.
          Clip clip = k == ClipKind::kRect && kind == ClipKind::kTrivial
                          ? Clip{std::make_unique<kmx::gdi::ClipObject>(kmx::gdi::Region(area))}
                          : Clip::Make(k, bk, desk.width, desk.height);
          String str(glyphs, c.charInc, c.wholeArray, 3);
          ULONG fore = desk.RandomPixel(), back = desk.RandomPixel();
          Brush foreBrush = Brush::Solid(fore), backBrush = Brush::Solid(back);
          // The opaque rectangle is the text's bounds already cut to the desktop, and the
          // reference fills the same one.
          RECTL opaque = area;
          POINTL org{0, 0};
          // A null opaque rectangle makes the text transparent. The mix 0x0D0D is R2_COPYPEN for
          // both foreground and background.
          ASSERT_TRUE(DrvTextOut(desk.screen(), str, nullptr, clip.get(), nullptr, c.opaque ? &opaque : nullptr,
                                 foreBrush, backBrush, &org, 0x0D0D));
          DrawReference(desk, glyphs, clip.get(), c.opaque ? &opaque : nullptr, fore, back);
          EXPECT_TRUE(desk.SameAsReference());
          EXPECT_TRUE(desk.dev.board->TakeFaults().empty());
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TextOnDesk, ::testing::ValuesIn(kLayouts), LayoutName);

// ---- Command words ----------------------------------------------------------------
// The glyph commands screen 0 received: word 3 of each, with its data words.
struct GlyphPacket {
  ULONG position, size, image;
  std::vector<ULONG> data;
};
std::vector<GlyphPacket> GlyphPackets(const Desk& desk) {
  std::vector<GlyphPacket> out;
  std::vector<uint32_t> log = desk.dev.board->WordLog(0);
  for (size_t i = 0; i + 3 < log.size(); ++i) {
    // A packet is this header, then position, size and image words, then the data. The loop's
    // bound keeps those three words inside the log.
    if (log[i] != (kCmdPutBitMap | 0x8000)) continue;
    GlyphPacket p{log[i + 1], log[i + 2], log[i + 3], {}};
    // The low 24 bits of the image word count the data words. If the log ends early, the packet
    // keeps just the words that are there.
    size_t n = log[i + 3] & 0xFFFFFF;
    for (size_t k = 0; k < n && i + 4 + k < log.size(); ++k) p.data.push_back(log[i + 4 + k]);
    out.push_back(p);
    // With the loop's own increment this passes 4 + n words, so data that happens to equal the
    // header is not taken for a new packet.
    i += 3 + n;
  }
  return out;
}

struct WordCase {
  const char* name;
  LONG w, h;
  RECTL clip;  // desktop rectangle; the glyph's top-left is at (20, 10)
  ULONG position, size, image;
};
// Position and size hold y or height in the high half. The low three bits of the image word's top
// byte are the first bit used in each row. In the last case, 11 columns cut on the left skip one
// whole byte and leave bit 3; the 7 remaining pixels span 2 bytes, and two rows of them fill one
// word.
const WordCase kWordCases[] = {
    {"five_by_three_unclipped", 5, 3, {0, 0, 96, 64}, 10u << 16 | 20, 3u << 16 | 5, 0x40000001},
    {"three_pixels_cut_left", 12, 4, {23, 0, 96, 64}, 10u << 16 | 23, 4u << 16 | 9, 0x43000000 | 2},
    {"rows_cut_top_and_bottom", 16, 6, {0, 12, 96, 15}, 12u << 16 | 20, 3u << 16 | 16, 0x40000002},
    {"cut_eleven_left_two_right", 20, 2, {31, 0, 38, 64}, 10u << 16 | 31, 2u << 16 | 7, 0x43000001},
};

TEST(TextWords, GlyphCommandWords) {
  Desk desk(kLayouts[1]);
  for (bool quick : {false, true}) {
    desk.UseHelpers(quick);
    for (const WordCase& c : kWordCases) {
      SCOPED_TRACE(::testing::Message() << c.name << (quick ? " quick" : " full"));
      String::Glyph g;
      g.size = SIZEL{c.w, c.h};
      g.origin = POINTL{0, 0};
      g.position = POINTL{20, 10};
      for (LONG k = 0; k < c.h * ((c.w + 7) / 8); ++k) g.bits.push_back(BYTE(0x11 * (k + 1)));
      String str({g});
      kmx::gdi::ClipObject clip{kmx::gdi::Region(c.clip)};
      Brush fore = Brush::Solid(0x123456);
      // Cleared just before drawing, so that the single packet expected below can come from this
      // call alone.
      desk.ClearLogs();
      ASSERT_TRUE(DrvTextOut(desk.screen(), str, nullptr, clip, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
      std::vector<GlyphPacket> packets = GlyphPackets(desk);
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(packets[0].position, c.position);
      EXPECT_EQ(packets[0].size, c.size);
      EXPECT_EQ(packets[0].image, c.image);
    }
  }
}

// The 5x3 glyph's three bytes go bit-reversed into the low bytes of one word.
TEST(TextWords, PartialWordHoldsReversedBytes) {
  Desk desk(kLayouts[1]);
  // Mirrored, the rows 0x80, 0x40 and 0xF8 become 0x01, 0x02 and 0x1F. The first row takes the
  // lowest byte, which gives 0x1F0201 with the top byte zero.
  String::Glyph g{{4, 4}, {0, 0}, {5, 3}, {0x80, 0x40, 0xF8}};
  String str({g});
  Brush fore = Brush::Solid(0x1);
  desk.ClearLogs();
  ASSERT_TRUE(DrvTextOut(desk.screen(), str, nullptr, nullptr, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
  std::vector<GlyphPacket> packets = GlyphPackets(desk);
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0].data.size(), 1u);
  EXPECT_EQ(packets[0].data[0], 0x1F0201u);
}

// One clip rectangle holding the background: every glyph goes whole.
TEST(TextWords, ClipHoldingBackgroundCutsNothing) {
  Desk desk(kLayouts[1]);
  std::mt19937 rng(7);
  // The fixed seed matters: six glyphs of random width could reach x = 135, past the clip's right
  // edge at 90, and the whole-glyph checks below would then fail.
  std::vector<String::Glyph> glyphs = MakeGlyphs(rng, kTextCases[0], 10, 30, 6);
  String str(glyphs);
  kmx::gdi::ClipObject clip{kmx::gdi::Region(RECTL{0, 0, 90, 60})};
  Brush fore = Brush::Solid(0x2);
  desk.UseHelpers(true);
  desk.ClearLogs();
  ASSERT_TRUE(DrvTextOut(desk.screen(), str, nullptr, clip, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
  std::vector<GlyphPacket> packets = GlyphPackets(desk);
  ASSERT_EQ(packets.size(), glyphs.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    // 0x40 means that the rows start at bit 0, so nothing was cut from the left within a byte; the
    // size check rules out cuts on the other sides.
    EXPECT_EQ(packets[i].image >> 24, 0x40u) << i;
    EXPECT_EQ(packets[i].size, ULONG(glyphs[i].size.cy) << 16 | ULONG(glyphs[i].size.cx)) << i;
  }
}

// Underline bars: a list ended by an all-zero rectangle, in the text colour.
TEST(TextOut, ExtraRectanglesInTextColour) {
  Desk desk(kLayouts[1]);
  desk.Clear(0);
  String::Glyph g{{10, 10}, {0, 0}, {8, 2}, {0xFF, 0x81}};
  String str({g});
  // The third entry ends the list. The fourth is a real rectangle placed after it, to show that
  // reading stops there.
  RECTL extra[] = {{10, 14, 30, 15}, {40, 3, 42, 9}, {0, 0, 0, 0}, {50, 50, 60, 60}};
  Brush fore = Brush::Solid(0xABCDEF);
  ASSERT_TRUE(DrvTextOut(desk.screen(), str, nullptr, nullptr, extra, nullptr, fore, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(desk.ScreenPixel(10, 10), 0xABCDEFu);
  // The second row, 0x81, sets just x = 10 and x = 17, so this pixel between them keeps the
  // cleared value.
  EXPECT_EQ(desk.ScreenPixel(11, 11), 0u);
  EXPECT_EQ(desk.ScreenPixel(29, 14), 0xABCDEFu);
  EXPECT_EQ(desk.ScreenPixel(41, 8), 0xABCDEFu);
  EXPECT_EQ(desk.ScreenPixel(55, 55), 0u);  // past the terminator
}

}  // namespace
