// The colour pointer drawn into the frame buffer: it shows where its mask is
// opaque, and every move and the removal leave the desktop as it was.
#include <cstring>

#include "desk.h"
#include "kmx/base_test.h"
#include "pointer.h"

using namespace kmxtest;

namespace {

constexpr LONG kW = 12, kH = 10, kHot = 3;

// Colour and palette index of every desktop pixel.
using Picture = std::vector<std::pair<ULONG, int>>;

Picture Take(const Desk& desk) {
  Picture out;
  for (LONG y = 0; y < LONG(desk.height); ++y)
    for (LONG x = 0; x < LONG(desk.width); ++x) {
      LONG sx = 0, sy = 0;
      int i = desk.ScreenOf(x, y, &sx, &sy);
      kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
      out.push_back({p.a & 0xFFFFFF, p.palette});
    }
  return out;
}

void Paint(Desk& desk, bool withIndex = true) {
  for (LONG y = 0; y < LONG(desk.height); ++y)
    for (LONG x = 0; x < LONG(desk.width); ++x) {
      LONG sx = 0, sy = 0;
      int i = desk.ScreenOf(x, y, &sx, &sy);
      kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
      p.a = desk.rng() & 0xFFFFFF;
      p.palette = withIndex ? uint8_t(desk.rng() & 7) : 0;
      desk.dev.board->SetPixel(i, sx, sy, p);
    }
}

bool Opaque(LONG x, LONG y) { return (x + 2 * y) % 3 != 0; }

// Mask of kW x 2kH (AND rows, then XOR rows) and a 32-bit colour shape whose
// pixel (x, y) is 0x00yyxx with a marker byte.
struct Shape {
  EngineBitmap mask{kW, 2 * kH, BMF_1BPP};
  EngineBitmap colour;
  explicit Shape(ULONG format = BMF_32BPP) : colour(kW, kH, format) {
    for (LONG y = 0; y < 2 * kH; ++y) std::memset(mask.Row(y), 0, size_t(mask.so->lDelta));
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x)
        if (!Opaque(x, y)) mask.Row(y)[x / 8] |= BYTE(0x80 >> (x % 8));
    if (format != BMF_32BPP) return;
    for (LONG y = 0; y < kH; ++y)
      for (LONG x = 0; x < kW; ++x) {
        ULONG v = 0x5A0000 | ULONG(y) << 8 | ULONG(x);
        std::memcpy(colour.Row(y) + 4 * x, &v, 4);
      }
  }
};

ULONG ImagePixel(LONG x, LONG y) { return 0x5A0000 | ULONG(y) << 8 | ULONG(x); }

// The desktop with the pointer (hot spot at (px, py)) over background bg;
// the pointer keeps the palette indexes under it.
Picture With(const Desk& desk, const Picture& bg, LONG px, LONG py, ULONG (*image)(LONG, LONG)) {
  Picture out = bg;
  for (LONG y = 0; y < kH; ++y)
    for (LONG x = 0; x < kW; ++x) {
      LONG dx = px - kHot + x, dy = py - kHot + y;
      if (!Opaque(x, y) || dx < 0 || dy < 0 || dx >= LONG(desk.width) || dy >= LONG(desk.height)) continue;
      out[size_t(dy) * desk.width + size_t(dx)].first = image(x, y);
    }
  return out;
}

class ColourPointer : public ::testing::TestWithParam<Layout> {};

// Small steps every way (bands restored beside and above or below), a jump,
// the same place again, across the screen boundary and past the desktop's
// edges; then hidden, and replaced by a hardware shape. Without palette
// indexes under it the pointer is written colour only.
TEST_P(ColourPointer, DrawnMovedAndHiddenWithoutTraces) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex ? "palette indexes" : "no palette indexes");
    Desk desk(GetParam());
    Paint(desk, withIndex);
    const Picture bg = Take(desk);
    Shape shape;
    RECTL out{};
    const LONG w = LONG(desk.width), h = LONG(desk.height);
    ASSERT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, nullptr, kHot, kHot, 20, 20, &out,
                                 SPS_CHANGE),
              SPS_ACCEPT_EXCLUDE);
    EXPECT_EQ(out.left, 20 - kHot);
    EXPECT_EQ(out.bottom, 20 - kHot + kH);
    EXPECT_STREQ(ZqMovePointerName(desk.pdev()), "vMoveSWPointer");
    for (ULONG i = 0; i < desk.pdev()->numScreens; ++i) EXPECT_FALSE(desk.dev.board->Cursor(int(i)).Visible());
    EXPECT_EQ(Take(desk), With(desk, bg, 20, 20, ImagePixel));
    EXPECT_EQ(desk.pdev()->colorSaveHasIndex, withIndex ? 1u : 0u);

    const POINTL path[] = {{22, 21},
                           {21, 23},
                           {18, 22},
                           {17, 19},
                           {17, 19},
                           {50, 40},
                           {w / 2 - 2, h / 2 - 1},
                           {w / 2 + 3, h / 2 + 2},
                           {1, 1},
                           {0, 0},
                           {w - 2, h - 1},
                           {w - 4, h - 3},
                           {30, 12}};
    for (const POINTL& p : path) {
      SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
      DrvMovePointer(desk.screen(), p.x, p.y, &out);
      EXPECT_EQ(out.left, p.x - kHot);
      EXPECT_EQ(out.top, p.y - kHot);
      ASSERT_EQ(Take(desk), With(desk, bg, p.x, p.y, ImagePixel));
    }
    DrvMovePointer(desk.screen(), -1, 0, nullptr);
    EXPECT_EQ(Take(desk), bg) << "hidden";
    DrvMovePointer(desk.screen(), 40, 30, nullptr);
    EXPECT_EQ(Take(desk), With(desk, bg, 40, 30, ImagePixel)) << "shown again";

    EXPECT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, nullptr, nullptr, 0, 0, 10, 10, nullptr, SPS_CHANGE),
              SPS_ACCEPT_NOEXCLUDE);
    EXPECT_EQ(Take(desk), bg) << "a hardware shape removes the colour pointer";
    EXPECT_EQ(desk.pdev()->colorBufferBytes, 0u);
    EXPECT_EQ(desk.pdev()->colorBackground, nullptr);
  }
}

// A new colour shape over a drawn one, bigger or not, restores the old
// background first; a declined shape removes the colour pointer too.
TEST_P(ColourPointer, ShapeChangesAndDecline) {
  Desk desk(GetParam());
  Paint(desk);
  const Picture bg = Take(desk);
  Shape shape;
  ASSERT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, nullptr, kHot, kHot, 30, 30, nullptr,
                               SPS_CHANGE),
            SPS_ACCEPT_EXCLUDE);
  ASSERT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, nullptr, kHot, kHot, 33, 31, nullptr,
                               SPS_CHANGE),
            SPS_ACCEPT_EXCLUDE);
  EXPECT_EQ(Take(desk), With(desk, bg, 33, 31, ImagePixel));
  // A wider and taller shape of the same colours beside it.
  EngineBitmap bigMask(2 * kW, 4 * kH, BMF_1BPP), bigColour(2 * kW, 2 * kH, BMF_32BPP);
  for (LONG y = 0; y < 4 * kH; ++y) std::memset(bigMask.Row(y), y < 2 * kH ? 0xFF : 0, size_t(bigMask.so->lDelta));
  ASSERT_EQ(DrvSetPointerShape(desk.screen(), bigMask.so, bigColour.so, nullptr, 0, 0, 35, 33, nullptr, SPS_CHANGE),
            SPS_ACCEPT_EXCLUDE);
  EXPECT_EQ(Take(desk), bg) << "all transparent";
  ASSERT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, nullptr, kHot, kHot, 30, 30, nullptr,
                               SPS_CHANGE),
            SPS_ACCEPT_EXCLUDE);
  EngineBitmap huge(80, 160, BMF_1BPP);
  EXPECT_EQ(DrvSetPointerShape(desk.screen(), huge.so, nullptr, nullptr, 0, 0, 30, 30, nullptr, SPS_CHANGE),
            SPS_DECLINE);
  EXPECT_EQ(Take(desk), bg);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColourPointer, ::testing::Values(kLayouts[1], kLayouts[2]), LayoutName);

ULONG Aa(LONG, LONG) { return 0xAA; }
ULONG Swapped(LONG x, LONG y) { return ULONG(x) << 16 | ULONG(y) << 8 | 0x5A; }
ULONG TableIndex(LONG x, LONG y) { return ULONG(x + y) % 6; }
ULONG Tabled(LONG x, LONG y) { return TableIndex(x, y) < 4 ? 0x111111 * (TableIndex(x, y) + 1) : 0; }

// How the colour surface's pixels become pointer pixels: a surface of
// another depth shows a block of 0xAA, a red-blue exchange, and a table whose
// values past its end give black.
TEST(ColourPointerImage, Translations) {
  ULONG table[4] = {0x111111, 0x222222, 0x333333, 0x444444};
  XLATEOBJ swap{0, 0x10, 0, 0, 0, nullptr};
  XLATEOBJ tab{0, XO_TABLE, PAL_INDEXED, 0, 4, table};
  struct Case {
    const char* name;
    ULONG format;
    XLATEOBJ* xlo;
    ULONG (*image)(LONG, LONG);
  } cases[] = {
      {"8bpp", BMF_8BPP, nullptr, Aa}, {"swap", BMF_32BPP, &swap, Swapped}, {"table", BMF_32BPP, &tab, Tabled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk(kLayouts[1]);
    Paint(desk);
    const Picture bg = Take(desk);
    Shape shape(c.format);
    if (c.format == BMF_32BPP && c.xlo == &tab)
      for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) {
          ULONG v = TableIndex(x, y);
          std::memcpy(shape.colour.Row(y) + 4 * x, &v, 4);
        }
    ASSERT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, c.xlo, kHot, kHot, 20, 20, nullptr,
                                 SPS_CHANGE),
              SPS_ACCEPT_EXCLUDE);
    EXPECT_EQ(Take(desk), With(desk, bg, 20, 20, c.image));
    DrvMovePointer(desk.screen(), -1, 0, nullptr);
    EXPECT_EQ(Take(desk), bg);
  }
}

}  // namespace

namespace {

// Without memory for its buffers the colour shape is declined (the engine
// draws the pointer) and nothing is drawn.
TEST(ColourPointerImage, NoMemoryDeclines) {
  Desk desk(kLayouts[1]);
  Paint(desk);
  const Picture bg = Take(desk);
  Shape shape;
  kmx::test::FailNthAllocation(1);
  EXPECT_EQ(DrvSetPointerShape(desk.screen(), shape.mask.so, shape.colour.so, nullptr, kHot, kHot, 20, 20, nullptr,
                               SPS_CHANGE),
            SPS_DECLINE);
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(Take(desk), bg);
  DrvMovePointer(desk.screen(), 30, 30, nullptr);
  EXPECT_EQ(Take(desk), bg);
}

}  // namespace
