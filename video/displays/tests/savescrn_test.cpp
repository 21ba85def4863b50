// Saved screen bits: what a save reads comes back at a restore, colour and
// palette index, on one screen and across two.
#include "savescrn.h"

#include <cstring>

#include "desk.h"
#include "kmx/base_test.h"

using namespace kmxtest;

namespace {

// Every desktop pixel's colour and palette index.
std::vector<std::pair<ULONG, int>> Picture(const Desk& desk) {
  std::vector<std::pair<ULONG, int>> out;
  for (LONG y = 0; y < LONG(desk.height); ++y)
    for (LONG x = 0; x < LONG(desk.width); ++x) {
      LONG sx = 0, sy = 0;
      int i = desk.ScreenOf(x, y, &sx, &sy);
      kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
      // The colour is cut to the bits the mode stores, so that two pictures differ only where a
      // visible bit or the palette index does.
      out.push_back({p.a & desk.pixelMask, p.palette});
    }
  return out;
}

// Random colours, and palette indexes where withIndex asks for them.
void Paint(Desk& desk, bool withIndex) {
  for (LONG y = 0; y < LONG(desk.height); ++y)
    for (LONG x = 0; x < LONG(desk.width); ++x) {
      LONG sx = 0, sy = 0;
      int i = desk.ScreenOf(x, y, &sx, &sy);
      // The pixel is read first and written back with only colour and index replaced, which leaves
      // its other fields as they were.
      kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
      p.a = desk.RandomPixel();
      p.palette = withIndex ? uint8_t(desk.rng() & 7) : 0;
      desk.dev.board->SetPixel(i, sx, sy, p);
    }
}

void Scribble(Desk& desk, const RECTL& r) {
  // The rectangle is cut to the desktop because the cases reach past its edges and no pixel exists
  // there to look up.
  for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, LONG(desk.height)); ++y)
    for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, LONG(desk.width)); ++x) {
      LONG sx = 0, sy = 0;
      int i = desk.ScreenOf(x, y, &sx, &sy);
      kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
      // Inverting changes each pixel without fail, the index too (2 becomes 5), so a restore that
      // misses one cannot go unnoticed as it might with random values.
      p.a = ~p.a & desk.pixelMask;
      p.palette = uint8_t(~p.palette & 7);
      desk.dev.board->SetPixel(i, sx, sy, p);
    }
}

class SaveScreenBits : public ::testing::TestWithParam<Layout> {};

// Rectangles inside one screen, across the boundary of two, and partly off
// the desktop at the top-left and the bottom-right.
TEST_P(SaveScreenBits, RestoreGivesBackThePixels) {
  Desk desk(GetParam());
  const LONG w = LONG(desk.width), h = LONG(desk.height);
  const RECTL cases[] = {{3, 4, 20, 15},
                         {w / 2 - 7, h / 2 - 5, w / 2 + 9, h / 2 + 6},
                         {-5, -3, 11, 9},
                         {w - 10, h - 6, w + 4, h + 8},
                         {0, 0, w, h}};
  for (const RECTL& r : cases) {
    SCOPED_TRACE(::testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    Paint(desk, true);
    const auto before = Picture(desk);
    // A copy, since the entry point takes a pointer it could write through and r is const.
    RECTL rc = r;
    ULONG_PTR id = DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &rc);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Picture(desk), before) << "a save changes nothing on the screen";
    Scribble(desk, r);
    EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, id, &rc), 1u);
    EXPECT_EQ(Picture(desk), before);
    EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, id, &rc), 0u) << "a restore frees the block";
  }
}

// The block holds the rectangle row by row with its own width as stride,
// whichever screen each part came from.
TEST_P(SaveScreenBits, BlockLayoutAndIndexNote) {
  Desk desk(GetParam());
  const LONG w = LONG(desk.width), h = LONG(desk.height);
  // Four columns lie left of the desktop, and the rest crosses the middle in both directions, so
  // either arrangement of two screens is split.
  const RECTL r{-4, h / 2 - 3, w / 2 + 5, h / 2 + 4};
  const LONG bw = r.right - r.left, bh = r.bottom - r.top;
  for (bool withIndex : {false, true}) {
    SCOPED_TRACE(withIndex);
    Paint(desk, withIndex);
    // The fill value marks entries the save never wrote.
    std::vector<ULONG> block(size_t(bw * bh), 0xDEADBEEF);
    ULONG note;
    {
      // The worker is called directly here instead of through DrvSaveScreenBits, so the test takes
      // the lock itself, and only for that call.
      CritSecLock lock;
      note = ZqSaveScreenBits(desk.pdev(), &r, block.data());
    }
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = std::max<LONG>(r.left, 0); x < r.right; ++x) {
        LONG sx = 0, sy = 0;
        int i = desk.ScreenOf(x, y, &sx, &sy);
        kmx::BoardPixel p = desk.dev.board->Pixel(i, sx, sy);
        // The index counts from the rectangle's corner, not from the desktop's: desktop column 0
        // of the first row is entry 4, behind the four columns that are off the desktop.
        ULONG got = block[size_t((y - r.top) * bw + (x - r.left))];
        ASSERT_EQ(got & desk.pixelMask, p.a & desk.pixelMask) << x << "," << y;
        // The palette index travels in the top byte, above the colour.
        ASSERT_EQ(got >> 24, ULONG(p.palette)) << x << "," << y;
      }
    EXPECT_EQ(block[0], 0xDEADBEEFu) << "off the desktop nothing is written";
    // The note is 0 when all the indexes read were 0, which is what Paint leaves without
    // withIndex.
    EXPECT_EQ(note, withIndex ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SaveScreenBits, ::testing::ValuesIn(kLayouts), LayoutName);

TEST(SaveScreenBitsSlots, HandlesAndFailures) {
  Desk desk(kLayouts[2]);
  RECTL r{1, 1, 9, 9};
  std::vector<ULONG_PTR> ids;
  // Fills all the slots; the blocks stay allocated until they are freed below, so the next save
  // finds no room.
  for (ULONG i = 0; i < kSavedBitsSlots; ++i) {
    ULONG_PTR id = DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &r);
    ASSERT_NE(id, 0u);
    for (ULONG_PTR other : ids) EXPECT_NE(id, other);
    ids.push_back(id);
  }
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &r), 0u) << "the seventeenth save";
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_FREE, ids[3], &r), 1u);
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, ids[3], &r), 0u) << "freed";
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_FREE, 0x777777, &r), 1u) << "unknown id";
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, 0x777777, &r), 0u);
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, 0, &r), 0u) << "0 names no block";
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), 3, ids[0], &r), 0u) << "unknown mode";
  ids.push_back(DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &r));
  EXPECT_NE(ids.back(), 0u) << "the freed slot is used again";

  // ids[3] is freed a second time here, which does no harm: freeing an unknown id succeeds, as
  // checked above.
  for (auto& id : ids) DrvSaveScreenBits(desk.screen(), SS_FREE, id, &r);
  // Makes the next allocation fail; the call with 0 further down switches this off again.
  kmx::test::FailNthAllocation(1);
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &r), 0u) << "no memory";
  kmx::test::FailNthAllocation(0);
  // An id of 0 marks a free slot, so the failed save must not have left one claimed.
  for (const auto& slot : desk.pdev()->savedBits) EXPECT_EQ(slot.id, 0u) << "nothing kept";

  RECTL empty{5, 5, 5, 9}, inverted{9, 9, 1, 1};
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &empty), 0u);
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &inverted), 0u);
}

// Ids skip 0 when the counter wraps, and a restore to a larger rectangle
// puts back only what was saved.
TEST(SaveScreenBitsSlots, WrapAndLargerRestore) {
  Desk desk(kLayouts[1]);
  // The next id would be 0, which means failure to the caller and a free slot in the table, so the
  // save has to go on to 1.
  desk.pdev()->savedBitsSerial = 0xFFFFFFFF;
  Paint(desk, false);
  const auto before = Picture(desk);
  RECTL r{2, 2, 6, 6};
  ULONG_PTR id = DrvSaveScreenBits(desk.screen(), SS_SAVE, 0, &r);
  EXPECT_EQ(id, 1u);
  // The saved block is 4 by 4 and this rectangle 38 by 38. The restore must keep to the saved size
  // and stride; with the larger one it would read past the block's 16 entries and paint over
  // pixels that were never saved.
  RECTL larger{2, 2, 40, 40};
  Scribble(desk, r);
  EXPECT_EQ(DrvSaveScreenBits(desk.screen(), SS_RESTORE, id, &larger), 1u);
  EXPECT_EQ(Picture(desk), before);
}

}  // namespace
