// Masking planes on the simulated board: window masks from visible regions
// and scissors, the plane cache, the stipple plane and the GDI mask in plane 0.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "kmx/engine.h"
#include "kmx/region.h"
#include "mask.h"

namespace {

using kmx::gdi::Region;
using kmxtest::Config;
using kmxtest::Device;
using kmxtest::Mode;
namespace eng = kmx::engine;

// Window objects need a change callback. This one does nothing, so a mask changes here only when a
// test calls Set() again.
void NoChange(WNDOBJ*, FLONG) {}

// Right and bottom are exclusive: {100, 100, 200, 180} covers x 100 to 199 and y 100 to 179, so
// rectangles that share an edge share no pixel.
bool Inside(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Each test gets a freshly enabled 640 x 480 screen at 32 bits per pixel and so starts with no
// window plane taken. That is why the tests can name the exact plane number they expect.
class Masking : public ::testing::Test {
 protected:
  explicit Masking(kmx::BoardConfig config = Config(201)) : d(config) {}
  void SetUp() override { ASSERT_TRUE(d.Enable(Mode(640, 480, 32))); }
  void TearDown() override {
    // The window objects go before the fixture's members are destroyed, so the device they were
    // created on still exists here.
    for (WNDOBJ* w : windows) kmx::gdi::DeleteWindowObject(w);
  }

  // The handle is derived from the number of windows made so far: 100, then 101 and so on, which
  // keeps them distinct within a test. The fixture owns the result and deletes it in TearDown(),
  // so a test must not delete it.
  WNDOBJ* Window(const RECTL& client, const Region& visible) {
    WNDOBJ* w = kmx::gdi::CreateWindowObject(d.so, HWND(100 + windows.size()), NoChange, 0, 1, client, visible);
    windows.push_back(w);
    return w;
  }

  ULONG Set(const RECTL& box, ULONG kinds, WNDOBJ* pwo, ULONG scissorId = 0, RECTL scissor = {},
            ULONG stippleId = 0, const ULONG* stipple = nullptr, POINTL origin = {}, ULONG screen = 0) {
    // The lock is held for the whole driver call and is released on return, before a test drains
    // the board or reads pixels. The result is the number of the plane that holds the window mask,
    // or kNoMaskingPlane.
    CritSecLock lock;
    return ZqSetMaskingPlane(d.pdev, screen, &box, kinds, pwo, scissorId, &scissor, stippleId, stipple, &origin);
  }

  // Plane bit of every pixel of `area` against expected(x, y).
  void ExpectPlane(int screen, ULONG plane, const RECTL& area, const std::function<bool(LONG, LONG)>& expected) {
    // Pixels are read only after the queued words have run; otherwise the comparison could see the
    // plane as it was before the mask was written.
    d.board->Drain(screen);
    int wrong = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
      for (LONG x = area.left; x < area.right; ++x) {
        // A pixel's mask value has one bit per plane, with plane n in bit n. A mask of 4 therefore
        // means that plane 2 is set and the others are clear.
        const bool set = (d.board->Pixel(screen, x, y).mask >> plane) & 1;
        // The count rises for each wrong pixel but only the first four are printed, so a wholly
        // wrong plane does not flood the log.
        if (set != expected(x, y) && ++wrong <= 4)
          ADD_FAILURE() << "plane " << plane << " at (" << x << ", " << y << ") is " << set;
      }
    EXPECT_EQ(wrong, 0);
  }

  Device d;
  std::vector<WNDOBJ*> windows;
};

const RECTL kBox = {100, 100, 200, 180};
const RECTL kLeftPart = {100, 100, 150, 180};
// Together with kLeftPart this leaves two hidden areas in kBox: the columns 150 to 159 over the
// full height, and the rows 100 to 119 above this part.
const RECTL kRightPart = {160, 120, 200, 180};

TEST_F(Masking, AWindowPlaneIsOpenOnlyWhereTheWindowShows) {
  WNDOBJ* w = Window(kBox, Region{kLeftPart, kRightPart});
  // Plane 2 is the first plane used for window masks. A set bit closes a pixel, so the bits are
  // expected where the box is not covered by a visible part. The checked area is 10 pixels wider
  // on each side to catch writes outside the box.
  EXPECT_EQ(Set(kBox, kMaskClip, w), 2u);
  ExpectPlane(0, 2, {90, 90, 210, 190}, [](LONG x, LONG y) {
    return Inside(kBox, x, y) && !Inside(kLeftPart, x, y) && !Inside(kRightPart, x, y);
  });
  ExpectPlane(0, 3, {90, 90, 210, 190}, [](LONG, LONG) { return false; });

  // Emptying the log first makes the check below prove a cache hit: both calls must return plane 2
  // without sending the board a single word.
  d.board->ClearWordLog(0);
  EXPECT_EQ(Set(kBox, kMaskClip, w), 2u);
  EXPECT_EQ(Set({120, 110, 140, 150}, kMaskClip, w), 2u) << "a box inside the cached one";
  EXPECT_TRUE(d.board->WordLog(0).empty()) << d.board->DescribeWordLog(0);

  // The cached mask was made for the old region and no longer matches, so a new one must be built.
  // Plane 2 is still occupied over the same box, which leaves plane 3.
  kmx::gdi::SetWindowRegion(w, kBox, Region(kLeftPart));  // new uniqueness value
  EXPECT_EQ(Set(kBox, kMaskClip, w), 3u) << "the old mask still holds plane 2 there";
  ExpectPlane(0, 3, kBox, [](LONG x, LONG y) { return !Inside(kLeftPart, x, y); });
}

// Masks can share a plane as long as their boxes do not overlap. Windows a, b and e are apart and
// all fit in plane 2, while c overlaps a in x and y 40 to 59 and needs plane 3.
TEST_F(Masking, WindowsShareAPlaneUntilTheyOverlap) {
  const RECTL a = {10, 10, 60, 60}, b = {300, 10, 360, 60}, c = {40, 40, 90, 90}, e = {50, 200, 80, 230};
  WNDOBJ* wa = Window(a, Region(a));
  WNDOBJ* wb = Window(b, Region(b));
  WNDOBJ* wc = Window(c, Region(c));
  WNDOBJ* we = Window(e, Region(e));
  EXPECT_EQ(Set(a, kMaskClip, wa), 2u);
  EXPECT_EQ(Set(b, kMaskClip, wb), 2u);
  EXPECT_EQ(Set(c, kMaskClip, wc), 3u);
  EXPECT_EQ(Set(e, kMaskClip, we), 2u);
  // Both planes are taken over a and c: the least recently used gives way.
  EXPECT_EQ(Set(a, kMaskClip, wa), 2u);
  // This box overlaps a in plane 2 and c in plane 3, so one mask has to go. Window a was just used
  // again, which makes plane 3 the older one. Asking for c afterwards finds its mask gone, and
  // plane 2 is by then the less recently used.
  const RECTL f = {20, 20, 70, 70};
  WNDOBJ* wf = Window(f, Region(f));
  EXPECT_EQ(Set(f, kMaskClip, wf), 3u);
  EXPECT_EQ(Set(c, kMaskClip, wc), 2u) << "c's mask went with plane 3; plane 2 is now the older";
}

TEST_F(Masking, ScissorBandsStayInsideTheBox) {
  const RECTL other = {420, 100, 480, 180};
  const RECTL box = {300, 100, 400, 180};
  // This window lies between the box and the scissor tested next. It is fully visible, so its
  // pixels in plane 2 are clear and a band running on from x 400 to x 500 would show up as wrong
  // bits at x 420 to 479.
  EXPECT_EQ(Set(other, kMaskClip, Window(other, Region(other))), 2u);
  WNDOBJ* w = Window(box, Region(box));
  // A scissor right of the box: its left band would run to x 500.
  EXPECT_EQ(Set(box, kMaskClip | kMaskScissor, w, 7, {500, 100, 600, 180}), 2u);
  // The scissor does not touch the box, so no pixel may be drawn and the whole box is closed,
  // although the window itself is fully visible.
  ExpectPlane(0, 2, {290, 90, 610, 190}, [&](LONG x, LONG y) { return Inside(box, x, y); });

  // The scissor starts above the box, so only its overlap counts: x 320 to 349 and y 100 to 149
  // stay open.
  const RECTL scissor = {320, 90, 350, 150};
  EXPECT_EQ(Set(box, kMaskClip | kMaskScissor, w, 8, scissor), 3u) << "a new scissor id: a new mask";
  ExpectPlane(0, 3, {290, 90, 610, 190},
              [&](LONG x, LONG y) { return Inside(box, x, y) && !Inside(scissor, x, y); });
}

TEST_F(Masking, ScissorOnlyMaskOpensTheScissoredPart) {
  const RECTL box = {200, 200, 260, 240}, scissor = {210, 190, 230, 220};
  // The visible region is a mere 5 x 5 pixels, yet Set() is called without kMaskClip. The region
  // must then have no effect: the open part is x 210 to 229, y 200 to 219, where scissor and box
  // overlap.
  WNDOBJ* w = Window(box, Region(RECTL{200, 200, 205, 205}));
  EXPECT_EQ(Set(box, kMaskScissor, w, 3, scissor), 2u);
  ExpectPlane(0, 2, {190, 190, 270, 250},
              [&](LONG x, LONG y) { return Inside(box, x, y) && !Inside(scissor, x, y); });
}

// The stipple a mask should show: word k is the row k above the origin, bit
// j the column j right of it, both modulo 32.
bool StippleOne(const ULONG* stipple, POINTL origin, LONG x, LONG y) {
  // Rows count upwards from the origin. With origin (100, 139), y 139 uses word 0, y 138 word 1
  // and y 100 word 39 & 31 = 7. The subtraction is unsigned, so an origin near the ends of the
  // LONG range wraps instead of overflowing.
  return (stipple[(ULONG(origin.y) - ULONG(y)) & 31] >> ((ULONG(x) - ULONG(origin.x)) & 31)) & 1;
}

// The rows are irregular, so a pattern shifted by some rows or columns, or walked in the wrong
// direction, does not pass for the right one.
void FillStipple(ULONG* stipple) {
  for (ULONG k = 0; k < 32; ++k) stipple[k] = (0x9E3779B9u * (k + 1)) ^ (0x85EBCA6Bu >> k);
}

struct StippleCase {
  const char* name;
  POINTL origin;
};

class StipplePhase : public Masking, public ::testing::WithParamInterface<StippleCase> {};

TEST_P(StipplePhase, TheStipplePlaneIsClearWhereTheStippleHasOnes) {
  const POINTL origin = GetParam().origin;
  ULONG stipple[32];
  FillStipple(stipple);
  // At 50 x 40 the box exceeds the 32 x 32 stipple both ways, so the repeat is tested as well as
  // the phase.
  const RECTL box = {100, 100, 150, 140};
  // With no window and no clip the call still returns 2, although the pattern goes to plane 1. The
  // last check confirms that plane 2 stays clear over the box, so testing against it closes
  // nothing.
  EXPECT_EQ(Set(box, kMaskStipple, nullptr, 0, {}, 5, stipple, origin), 2u);
  ExpectPlane(0, 1, {96, 96, 154, 144},
              [&](LONG x, LONG y) { return Inside(box, x, y) && !StippleOne(stipple, origin, x, y); });
  ExpectPlane(0, 2, {96, 96, 154, 144}, [](LONG, LONG) { return false; });
}

// The request code passes the box's left column and last row.
INSTANTIATE_TEST_SUITE_P(Origins, StipplePhase,
                         ::testing::Values(StippleCase{"left_column_last_row", {100, 139}},
                                           StippleCase{"above_left", {90, 95}},
                                           StippleCase{"inside", {110, 103}},
                                           StippleCase{"far_right_below", {185, 177}},
                                           StippleCase{"far_left_above", {37, 20}},
                                           // From a client's header: the offsets to the box wrap.
                                           StippleCase{"most_negative", {LONG(0x80000000), LONG(0x80000063)}},
                                           StippleCase{"most_positive", {0x7FFFFFFF, 0x7FFFFFF0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A visible part that starts on the box's last row takes the stipple's row
// 0 there, as the part above it does when it reaches that row.
TEST_F(Masking, StippleWithClipIsWrittenOnlyWhereTheWindowShows) {
  ULONG stipple[32];
  FillStipple(stipple);
  const RECTL upper = {100, 100, 200, 179}, lastRow = {120, 179, 170, 180};
  WNDOBJ* w = Window(kBox, Region{upper, lastRow});
  // The origin is on y 179, so the one-row part takes word 0 and the last row of the upper part, y
  // 178, takes word 1. Starting afresh at each part's own bottom row would give the upper part the
  // wrong phase.
  const POINTL origin = {kBox.left, kBox.bottom - 1};
  EXPECT_EQ(Set(kBox, kMaskClip | kMaskStipple, w, 0, {}, 9, stipple, origin), 2u);
  ExpectPlane(0, 1, {90, 90, 210, 190}, [&](LONG x, LONG y) {
    const bool shown = Inside(upper, x, y) || Inside(lastRow, x, y);
    // Hidden pixels stay clear in plane 1 whatever the stipple holds there. Closing them is the
    // job of plane 2, which is checked next.
    return shown && !StippleOne(stipple, origin, x, y);
  });
  ExpectPlane(0, 2, {90, 90, 210, 190}, [&](LONG x, LONG y) {
    return Inside(kBox, x, y) && !Inside(upper, x, y) && !Inside(lastRow, x, y);
  });
}

// ---- No window plane -----------------------------------------------------------------

class FewPlanes : public Masking {
 protected:
  // Two planes means that just 0 and 1 exist, so there is none for a window mask. The function is
  // static because its result is needed to construct the base class.
  static kmx::BoardConfig TwoPlanes() {
    kmx::BoardConfig c = Config(201);
    c.screenInfo[0].maskPlaneCount = 2;
    return c;
  }
  FewPlanes() : Masking(TwoPlanes()) {}
};

TEST_F(FewPlanes, MaskingFallsBackWithoutTouchingAMissingPlane) {
  WNDOBJ* w = Window(kBox, Region(kLeftPart));
  d.board->ClearWordLog(0);
  // Neither clip nor scissor can be held without a window plane, so the call must report this and
  // send nothing at all.
  EXPECT_EQ(Set(kBox, kMaskClip | kMaskScissor, w, 4, {0, 0, 120, 120}), kNoMaskingPlane);
  EXPECT_TRUE(d.board->WordLog(0).empty()) << d.board->DescribeWordLog(0);

  ULONG stipple[32];
  for (ULONG& s : stipple) s = 0xFFFFFFFF;
  // A stipple lives in plane 1, which this board does have. It is therefore still written, while
  // the return value tells the caller that the clip was not.
  EXPECT_EQ(Set(kBox, kMaskClip | kMaskStipple, w, 0, {}, 6, stipple, {100, 179}), kNoMaskingPlane);
  for (ULONG plane = 2; plane < 6; ++plane)
    ExpectPlane(0, plane, {90, 90, 210, 190}, [](LONG, LONG) { return false; });
  const std::vector<uint32_t> log = d.board->WordLog(0);
  // The words are indexed below, so the length is checked first. The first word loads four
  // registers and their values follow in order, which puts WriteEnables in log[3]. Its value 2 is
  // 1 << 1, plane 1 alone.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::BufferSelect));
  EXPECT_EQ(log[3], 2u) << "only the stipple plane is written";
}

// ---- Plane 0: the GDI mask ------------------------------------------------------------

struct PatternCase {
  const char* name;
  uint32_t screens;
  RECTL rect;       // desktop
  POINTL source;    // mask pixel of rect's top-left corner
};

// A 64 x 16 mask with an irregular pattern; pixel (x, y) is bit 7 - (x & 7)
// of byte x >> 3 of row y.
bool MaskBit(int x, int y) { return ((x * 7 + y * 3) % 5 == 0) || ((x ^ y) & 4); }

// The bitmap stays locked for the whole test, because the driver calls take the locked SURFOBJ and
// not the handle.
class PatternMask : public ::testing::TestWithParam<PatternCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
    bitmap = EngCreateBitmap({64, 16}, 8, BMF_1BPP, 0, nullptr);
    mask = EngLockSurface(HSURF(bitmap));
    ASSERT_NE(mask, nullptr);
    for (int y = 0; y < 16; ++y) {
      BYTE* row = static_cast<BYTE*>(mask->pvScan0) + ptrdiff_t(y) * mask->lDelta;
      // Pixels are added by OR, so each row has to start at zero. Eight bytes hold the 64 pixels:
      // x 13, for example, is 0x04 in byte 1.
      std::memset(row, 0, 8);
      for (int x = 0; x < 64; ++x)
        if (MaskBit(x, y)) row[x >> 3] = BYTE(row[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  // Unlocking comes before deletion. Both are guarded because TearDown() also runs when an
  // assertion in SetUp() stopped it early.
  void TearDown() override {
    if (mask) EngUnlockSurface(mask);
    if (bitmap) EngDeleteSurface(HSURF(bitmap));
  }

  // Calls check(screen, x, y, desktop x, inside the rectangle, mask bit) for
  // a 40 x 40 area at the edge between the screens.
  template <typename F>
  void ForArea(F check) {
    const PatternCase& c = GetParam();
    for (uint32_t s = 0; s < c.screens; ++s) {
      d.board->Drain(int(s));
      for (int y = 0; y < 40; ++y)
        for (int sx = 0; sx < 40; ++sx) {
          // The area is x 600 to 639 on screen 0 and x 0 to 39 on screen 1, which together are the
          // desktop columns 600 to 679.
          const int x = s == 0 ? 600 + sx : sx;
          const LONG desktopX = x + LONG(s) * 640;
          const bool in = Inside(c.rect, desktopX, y);
          // Outside the rectangle the bit is false and the pattern is not consulted. Inside, the
          // offset from the rectangle's corner is added to the source: for {610, 4} and {13, 2},
          // desktop (612, 5) is mask pixel (15, 3).
          const bool bit = in && MaskBit(c.source.x + (desktopX - c.rect.left), c.source.y + (y - c.rect.top));
          check(int(s), x, y, in, bit);
        }
    }
  }

  Device d{Config(201, GetParam().screens)};
  HBITMAP bitmap = 0;
  SURFOBJ* mask = nullptr;
};

TEST_P(PatternMask, PlaneZeroHoldsTheMaskInTheRectangleOnly) {
  kmx::BoardPixel all;
  // All six plane bits start set, so both a stray clear outside the rectangle and a write to
  // planes 1 to 5 can be seen.
  all.mask = 0x3F;
  ForArea([&](int s, int x, int y, bool, bool) { d.board->SetPixel(s, x, y, all); });
  RECTL rect = GetParam().rect;
  POINTL source = GetParam().source;
  {
    CritSecLock lock;
    ASSERT_TRUE(ZqSetPatternMask(d.pdev, mask, &rect, &source));
  }
  int wrong = 0;
  ForArea([&](int s, int x, int y, bool in, bool bit) {
    const uint8_t m = d.board->Pixel(s, x, y).mask;
    // Outside the rectangle plane 0 must keep its 1; inside it must equal the mask bit. The bits
    // 0x3E are planes 1 to 5 and must survive everywhere.
    if (((m & 1) != (in ? bit : true) || (m & 0x3E) != 0x3E) && ++wrong <= 4)
      ADD_FAILURE() << "screen " << s << " (" << x << ", " << y << "): mask " << int(m);
  });
  EXPECT_EQ(wrong, 0);
}

TEST_P(PatternMask, MaskedFillPaintsOnlyThroughTheMask) {
  ForArea([&](int s, int x, int y, bool, bool) { d.board->FillColor(s, x, y, 1, 1, 0x00404040); });
  RECTL rect = GetParam().rect;
  POINTL source = GetParam().source;
  {
    CritSecLock lock;
    ASSERT_TRUE(ZqSolidFillMask(mask, &source, d.pdev, nullptr, &rect, 0x00C0FFEE, kFnCopy));
  }
  int wrong = 0;
  // Because the bit is false outside the rectangle, this one comparison also proves that the fill
  // stays inside it.
  ForArea([&](int s, int x, int y, bool, bool bit) {
    const uint32_t got = d.board->Color(s, kmx::Buffer::A, x, y);
    if (got != (bit ? 0x00C0FFEEu : 0x00404040u) && ++wrong <= 4)
      ADD_FAILURE() << "screen " << s << " (" << x << ", " << y << "): " << std::hex << got;
  });
  EXPECT_EQ(wrong, 0);
}

// Source x 13 starts at bit 5 of byte 1. A 32 pixel row from source 0 fills one word exactly. The
// rectangle from 637 to 660 has 3 columns on the left screen, so the right one must begin at mask
// x 24. Desktop x 645 is x 5 on the right screen.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, PatternMask,
    ::testing::Values(PatternCase{"bit_offset_5", 1, {610, 4, 633, 13}, {13, 2}},
                      PatternCase{"whole_words", 1, {604, 0, 636, 3}, {0, 0}},
                      PatternCase{"across_both_screens", 2, {637, 5, 660, 9}, {21, 3}},
                      PatternCase{"right_screen_only", 2, {645, 1, 670, 15}, {3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Plane 0 rebuilt for a GDI mask leaves a window plane alone and the reverse.
TEST_F(Masking, PlaneZeroAndWindowPlanesDoNotShareTheirWrites) {
  HBITMAP bitmap = EngCreateBitmap({32, 8}, 4, BMF_1BPP, 0, nullptr);
  SURFOBJ* mask = EngLockSurface(HSURF(bitmap));
  // 0xF0 in each byte gives four set pixels and then four clear ones, which is what the test (x -
  // 100) & 7 < 4 below expresses.
  for (int y = 0; y < 8; ++y) std::memset(static_cast<BYTE*>(mask->pvScan0) + ptrdiff_t(y) * mask->lDelta, 0xF0, 4);
  RECTL rect = {100, 100, 132, 108};
  POINTL source = {0, 0};
  {
    CritSecLock lock;
    ASSERT_TRUE(ZqSetPatternMask(d.pdev, mask, &rect, &source));
  }
  WNDOBJ* w = Window(kBox, Region(kLeftPart));
  EXPECT_EQ(Set(kBox, kMaskClip, w), 2u);
  // Plane 0 is read only now, after the window mask was written over the same pixels, so it shows
  // that the later write left it alone.
  ExpectPlane(0, 0, rect, [](LONG x, LONG) { return ((x - 100) & 7) < 4; });
  ExpectPlane(0, 2, kBox, [](LONG x, LONG y) { return !Inside(kLeftPart, x, y); });

  // Painting through plane 0: only the mask's 1 pixels take the colour.
  d.board->FillColor(0, 100, 100, 32, 8, 0);
  // The values after each load word belong to the registers it names, in that order. The fill
  // itself covers the full 32 x 8 rectangle, so any pixel left at 0 was held back by the mask.
  d.board->Execute(0, {eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::ModeEnables, eng::Prot::PlaneMask, eng::Prot::BufferSelect), 0x01000000, 0, 0xFFFFFFFF, 0x12, eng::LoadRegister(eng::Reg::Color, eng::Reg::RasterFunction),
                       0x00ABCDEF, 0x63, eng::kRecFill, eng::Pack(100, 100), eng::Pack(32, 8)});
  for (LONG x = 100; x < 132; ++x)
    EXPECT_EQ(d.board->Color(0, kmx::Buffer::A, x, 104), ((x - 100) & 7) < 4 ? 0x00ABCDEFu : 0u) << x;
  EngUnlockSurface(mask);
  EngDeleteSurface(HSURF(bitmap));
}

TEST(MaskIds, SerialAndResourceIdsOnlyGrow) {
  // The starting values are read and not assumed, since other tests in the process may have drawn
  // ids. Taking one of each before the second round also shows that the two counters do not
  // advance each other.
  const ULONG s = ZqGetMaskSerialID(), r = ZqGetMaskResourceID();
  EXPECT_GE(s, 1u);
  EXPECT_GE(r, 1u);
  EXPECT_EQ(ZqGetMaskSerialID(), s + 1);
  EXPECT_EQ(ZqGetMaskResourceID(), r + 1);
}

}  // namespace
