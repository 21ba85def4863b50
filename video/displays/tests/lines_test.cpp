// Cosmetic lines through DrvStrokePath against the engine's renderer, on one
// screen and across two, with every clip complexity; the engine words of the
// unclipped paths; the parametric clipper.
#include <algorithm>

#include "desk.h"
#include "lines.h"

using namespace kmxtest;
using kmx::gdi::Brush;
using kmx::gdi::Path;

namespace {

// Line attributes with their own style array.
struct Style {
  // Appears in failure messages, and also tells the tests which styles are walked in software:
  // "units_40" is picked out by its text, so renaming it changes which pictures get compared.
  const char* name;
  FLONG fl;
  std::vector<LONG> units;  // empty: no array
};
const Style kSolid{"solid", 0, {}};
// The arrays count style units, not pixels; DashPatterns shows one unit covering three pixels.
// Arrays of two, three and four entries are all here because an odd count swaps dash and gap on
// each repeat.
const Style kStyles[] = {
    kSolid,
    {"alternate", LA_ALTERNATE, {}},
    {"alternate_gap", LA_ALTERNATE | LA_STARTGAP, {}},
    {"dash_1_1", 0, {1, 1}},
    {"dash_2_1_1", 0, {2, 1, 1}},
    {"gap_3_1_2", LA_STARTGAP, {3, 1, 2}},
    {"units_40", 0, {15, 5, 12, 8}},
};

// The LINEATTRS for one stroke together with the storage its pstyle points into, so an Attrs has
// to outlive the calls that use it. Stroking advances la.elStyleState, which is why tests give the
// driver and the renderer one Attrs each.
struct Attrs {
  std::vector<FLOAT_LONG> array;
  LINEATTRS la{};
  explicit Attrs(const Style& s, LONG state = 0) {
    for (LONG u : s.units) array.push_back(FLOAT_LONG{.l = u});
    la.fl = s.fl;
    la.cstyle = ULONG(array.size());
    // Taken only after the loop has filled the vector, since push_back can move the elements. An
    // empty style gets a null pointer and a count of zero.
    la.pstyle = array.empty() ? nullptr : array.data();
    la.elStyleState.l = state;
  }
  // A memberwise copy would leave pstyle pointing into the other object's vector, so the copy is
  // pointed at its own array. The style state is copied as it stands.
  Attrs(const Attrs& o) : array(o.array), la(o.la) { la.pstyle = array.empty() ? nullptr : array.data(); }
  LINEATTRS* get() { return &la; }
};

// Paths in desktop pixels, scaled to the desktop so that they reach both
// screens of a dual desktop.
struct PathCase {
  const char* name;
  // Takes the desktop's width and height and builds a new path for each call. The table's lambdas
  // capture nothing, so they convert to this plain function pointer.
  Path (*make)(LONG w, LONG h);
};
const PathCase kPaths[] = {
    {"star", [](LONG w, LONG h) {
       Path p;
       p.AddPolyline({{3, 2}, {w - 4, h / 3}, {w / 5, h - 3}, {w / 2, 1}, {w - 7, h - 2}}, true);
       return p;
     }},
    {"steep_and_flat", [](LONG w, LONG h) {
       Path p;
       p.AddPolyline({{w / 3, 0}, {w / 3 + 5, h - 1}, {w - 1, h - 6}, {0, h / 2 + 1}});
       p.AddPolyline({{w / 2, h / 4}, {w / 2 + 3, h / 4}, {w / 2 + 3, h / 4 + 3}}, false, false);
       return p;
     }},
    {"records_of_three", [](LONG w, LONG h) {
       Path p;
       // The figure has six points, so with three to a record it cannot arrive in one piece, and
       // the closing line has to reach back to a point from an earlier record.
       p.SetRecordLimit(3);
       p.AddPolyline({{1, 1}, {w / 4, h - 2}, {w / 2, 2}, {3 * w / 4, h - 5}, {w - 2, 4}, {w - 9, h / 2}}, true);
       return p;
     }},
    {"far_off_desktop", [](LONG w, LONG h) {
       Path p;
       // The ends lie thousands of pixels outside the desktop, so the visible part comes from
       // clipping long segments, where an error in the slope would show.
       p.AddPolyline({{-4000, h / 3}, {w + 3000, h / 2}, {w / 2, -2500}, {w / 3, h + 2600}});
       return p;
     }},
    {"fractional_points", [](LONG w, LONG h) {
       Path p;
       // These are raw fixed-point values with four fraction bits: FIX(w * 16 - 3) is 3/16 of a
       // pixel short of w, FIX(h * 8 + 9) is h/2 + 9/16, and the start at -5 is 5/16 of a pixel
       // left of the desktop.
       p.AddSubpath({{-5, 7}, {FIX(w * 16 - 3), FIX(h * 8 + 9)}, {FIX(w * 4 + 15), FIX(h * 16 - 1)}}, true);
       return p;
     }},
    {"small_on_first_screen", [](LONG, LONG) {
       Path p;
       p.AddPolyline({{10, 12}, {40, 20}, {22, 44}}, true);
       return p;
     }},
    {"small_on_last_screen", [](LONG w, LONG h) {
       Path p;
       p.AddPolyline({{w - 50, h - 40}, {w - 8, h - 30}, {w - 20, h - 5}, {w - 45, h - 12}}, true);
       return p;
     }},
};

// The copy mix overwrites, so a pixel drawn twice looks right; XOR cancels itself there and shows
// the double hit.
const MIX kMixes[] = {R2_COPYPEN, R2_XORPEN};

class Lines : public ::testing::TestWithParam<Layout> {};

// The software paths walk the renderer's pixels and style positions; only
// the engine's line-style register (a style that fits it, nothing clipped,
// the path on one screen) draws its own pattern, tested below.
TEST_P(Lines, PathsMatchTheRenderer) {
  Desk desk(GetParam());
  const LONG w = LONG(desk.width), h = LONG(desk.height);
  for (bool quick : desk.HelperSets())
    for (const PathCase& pc : kPaths) {
      // One picture for all the cases of a path: each draws over the last.
      desk.UseHelpers(quick);
      // Seeded once per path and helper set, not per case. The driver's picture and the reference
      // therefore have to stay in step through all the styles, clips and mixes that follow.
      desk.Seed();
      for (const Style& st : kStyles)
        for (ClipKind ck : kClipKinds)
          for (MIX mix : kMixes) {
            // Styles with an array run with XOR alone. The solid and alternate styles have no
            // units and run with both mixes.
            if (mix != R2_XORPEN && !st.units.empty()) continue;
            SCOPED_TRACE(::testing::Message() << (quick ? "quick " : "full ") << pc.name << ", " << st.name
                                              << ", clip " << ClipName(ck) << ", mix " << mix);
            Path path = pc.make(w, h);
            RECTFX fx{};
            PATHOBJ_vGetBounds(path, &fx);
            // Turns the fixed-point bounds into a pixel rectangle with exclusive right and bottom.
            // The shift rounds down, for negative values too, and the 1 makes room for the last
            // pixel: an xRight of 640 is pixel 40 and gives 41.
            RECTL bounds{fx.xLeft >> 4, fx.yTop >> 4, (fx.xRight >> 4) + 1, (fx.yBottom >> 4) + 1};
            bool onOneScreen = false;
            for (ULONG i = 0; i < desk.pdev()->numScreens; ++i) {
              const RECTL& s = desk.pdev()->screens[i].screenRect;
              // True as soon as one screen holds the whole rectangle. A path that straddles two
              // screens, or leaves the desktop, stays false and is compared in every style.
              onOneScreen |= bounds.left >= s.left && bounds.top >= s.top && bounds.right <= s.right &&
                             bounds.bottom <= s.bottom;
            }
            // Comparing with a std::string compares the characters; two const char pointers would
            // compare addresses. units_40 is left out because its dashes are walked in software
            // even when nothing clips them.
            const bool byRegister = st.units.size() != 0 && st.name != std::string("units_40");
            const bool unclipped = ck == ClipKind::kNone || ck == ClipKind::kTrivial;
            // Skips the cases where the line-style register may draw a pattern unlike the
            // renderer's. Leaving before either side draws keeps both pictures equal for the next
            // case.
            if (onOneScreen && unclipped && (byRegister || (st.fl & LA_ALTERNATE))) continue;

            Clip clip = Clip::Make(ck, desk.All(), desk.width, desk.height);
            Brush brush = Brush::Solid(desk.RandomPixel());
            // Starts partway into the pattern, with both halves of the state nonzero, so a driver
            // that ignored the incoming state would differ. theirs is copied before any drawing
            // and begins from the same state.
            Attrs mine(st, 0x00010002), theirs(mine);
            desk.ClearLogs();
            ASSERT_TRUE(DrvStrokePath(desk.screen(), path, clip.get(), nullptr, brush, nullptr, mine.get(), mix));
            ASSERT_TRUE(EngStrokePath(desk.reference(), path, clip.get(), nullptr, brush, nullptr, theirs.get(), mix));
            // The driver has to draw these itself; a stroke passed on to the engine would match
            // the reference without testing anything.
            EXPECT_FALSE(desk.HandedBack());
            EXPECT_EQ(mine.la.elStyleState.l, theirs.la.elStyleState.l);
            // Fatal on purpose: the picture is shared by the later cases, so one wrong pixel would
            // make them fail as well.
            ASSERT_TRUE(desk.SameAsReference());
          }
    }
}

// A dashed outline drawn in three calls goes on where the last call stopped,
// clipped or not, on one screen or across two.
TEST_P(Lines, StyleStateCarriesAcrossCalls) {
  Desk desk(GetParam());
  const LONG w = LONG(desk.width), h = LONG(desk.height);
  // Four corners give the three segments corners[k] to corners[k + 1], along the top, down the
  // right side and back along the bottom.
  const POINTL corners[] = {{2, 3}, {w - 3, 5}, {w - 6, h - 2}, {4, h - 7}};
  for (const Style& st : kStyles)
    for (ClipKind ck : {ClipKind::kNone, ClipKind::kRect, ClipKind::kComplex}) {
      SCOPED_TRACE(::testing::Message() << st.name << ", clip " << ClipName(ck));
      desk.Clear(0);
      Clip clip = Clip::Make(ck, desk.All(), desk.width, desk.height);
      Brush brush = Brush::Solid(0x5A);
      // Both live outside the loop, so the style state left by one call is what the next one
      // starts from, although each call gets a new path.
      Attrs mine(st), theirs(st);
      for (int k = 0; k < 3; ++k) {
        Path p;
        p.AddPolyline({corners[k], corners[k + 1]}, false, false);
        ASSERT_TRUE(DrvStrokePath(desk.screen(), p, clip.get(), nullptr, brush, nullptr, mine.get(), R2_COPYPEN));
        ASSERT_TRUE(EngStrokePath(desk.reference(), p, clip.get(), nullptr, brush, nullptr, theirs.get(), R2_COPYPEN));
        EXPECT_EQ(mine.la.elStyleState.l, theirs.la.elStyleState.l) << "call " << k;
      }
      // Unclipped, a segment on one screen may go to the line-style register.
      const bool software = (st.units.empty() && !(st.fl & LA_ALTERNATE)) || st.name == std::string("units_40");
      if (software || ck != ClipKind::kNone) {
        EXPECT_TRUE(desk.SameAsReference());
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Lines, ::testing::ValuesIn(kLayouts), LayoutName);

// ---- Dashes by the line-style register and by the walk ----------------------------
// Row 5 of the last screen after one horizontal line of `length` pixels
// from its left edge, from style state 0: '#' on.
std::string DrawnRow(Desk& desk, const Style& st, ClipKind ck, LONG length) {
  desk.Clear(0);
  // With a single screen this is that screen; with two it is the second, whose left or top edge is
  // not at the desktop's origin.
  const RECTL& screen = desk.pdev()->screens[desk.pdev()->numScreens - 1].screenRect;
  const LONG x0 = screen.left, y = screen.top + 5;
  Clip clip = Clip::Make(ck, desk.All(), desk.width, desk.height);
  // The rectangle cuts one pixel off the end, so the line is clipped.
  const bool cut = ck == ClipKind::kRect;
  // Replaces the rectangle Clip::Make chose. Its right edge is exclusive, so for a length of 24
  // the line covers x0 to x0 + 24, the clip removes that last pixel, and the 24 read back are all
  // inside.
  if (cut) clip.obj = std::make_unique<kmx::gdi::ClipObject>(kmx::gdi::Region(RECTL{x0, y - 5, x0 + length, y + 50}));
  Path p;
  p.AddPolyline({{x0, y}, {cut ? x0 + length : x0 + length - 1, y}});
  Attrs a(st);
  Brush brush = Brush::Solid(0x33);
  EXPECT_TRUE(DrvStrokePath(desk.screen(), p, clip.get(), nullptr, brush, nullptr, a.get(), R2_COPYPEN));
  std::string row;
  // The desk was cleared to 0, so whatever is not the brush colour counts as a gap.
  for (LONG x = 0; x < length; ++x) row += desk.ScreenPixel(x0 + x, y) == 0x33 ? '#' : '.';
  return row;
}

// Register and walk differ for an odd number of units. With {2, 1, 1} the register starts over
// with a dash, so the last 1 and the next 2 join into nine pixels on. The walk carries on
// alternating: 6 on, 3 off, 3 on, then 6 off, 3 on, 3 off. The 40-unit style is walked without a
// clip: 45 on, 15 off, then the first 6 of the next dash. The case named "again" follows a line
// that stopped in mid-pattern and must still begin with a full dash.
TEST(StyledLines, DashPatterns) {
  struct Case {
    const char* name;
    Style style;
    ClipKind clip;
    const char* row;
  } cases[] = {
      {"register_1_1", {"", 0, {1, 1}}, ClipKind::kNone, "###...###...###...###..."},
      {"register_1_1_short", {"", 0, {1, 1}}, ClipKind::kNone, "###.."},
      {"register_1_1_again", {"", 0, {1, 1}}, ClipKind::kNone, "###...###"},
      {"register_1_1_gap", {"", LA_STARTGAP, {1, 1}}, ClipKind::kNone, "...###...###...###...###"},
      {"register_2_1_1", {"", 0, {2, 1, 1}}, ClipKind::kNone, "######...#########...###"},
      {"walk_1_1", {"", 0, {1, 1}}, ClipKind::kRect, "###...###...###...###..."},
      {"walk_2_1_1", {"", 0, {2, 1, 1}}, ClipKind::kRect, "######...###......###...######...###"},
      {"register_alternate", {"", LA_ALTERNATE, {}}, ClipKind::kNone, "#.#.#.#.#"},
      {"register_alternate_gap", {"", LA_ALTERNATE | LA_STARTGAP, {}}, ClipKind::kNone, ".#.#.#.#."},
      {"walk_alternate", {"", LA_ALTERNATE, {}}, ClipKind::kRect, "#.#.#.#.#"},
      {"walk_40_units", {"", 0, {15, 5, 12, 8}}, ClipKind::kNone,
       "#############################################...............######"},
  };
  for (const Layout& l : {kLayouts[1], kLayouts[2], kLayouts[3]}) {
    Desk desk(l);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << l.name << ", " << c.name);
      // The expected string also sets the line's length, one character per pixel.
      EXPECT_EQ(DrawnRow(desk, c.style, c.clip, LONG(std::string(c.row).size())), c.row);
    }
  }
}

// Drawn by the walk (two clip rectangles, the line inside one of them).
TEST(StyledLines, AlternateOfFivePixelsLeavesParityOne) {
  Desk desk(kLayouts[1]);
  desk.Clear(0);
  kmx::gdi::ClipObject clip(kmx::gdi::Region{RECTL{0, 0, 90, 6}, RECTL{0, 6, 50, 60}});
  // If the two rectangles merged into a simple clip, the line could go to the register and the
  // test would no longer cover the walk.
  ASSERT_EQ(clip.get()->iDComplexity, DC_COMPLEX);
  Path p;
  p.AddPolyline({{0, 5}, {4, 5}});
  Attrs a({"", LA_ALTERNATE, {}});
  Brush brush = Brush::Solid(0x33);
  ASSERT_TRUE(DrvStrokePath(desk.screen(), p, clip.get(), nullptr, brush, nullptr, a.get(), R2_COPYPEN));
  std::string row;
  // Reads one pixel past the end of the line: x = 0 to 4 are drawn as on, off, on, off, on, and x
  // = 5 is background.
  for (LONG x = 0; x < 6; ++x) row += desk.ScreenPixel(x, 5) == 0x33 ? '#' : '.';
  EXPECT_EQ(row, "#.#.#.");
  // The parity sits in the high half of the state: five pixels flip it an odd number of times,
  // from 0 to 1.
  EXPECT_EQ(a.la.elStyleState.l, 0x10000);
}

// ---- Engine words --------------------------------------------------------------------
std::vector<uint32_t> Log(Desk& desk, int screen) { return desk.dev.board->WordLog(screen); }

// Looks for the run as consecutive words anywhere in the log, so other words may come before and
// after it but not in between.
bool Contains(const std::vector<uint32_t>& log, const std::vector<uint32_t>& run) {
  return std::search(log.begin(), log.end(), run.begin(), run.end()) != log.end();
}

// Unclipped solid paths on the second screen move the origin register to
// the screen's corner, one row lower with the y offset, and put it back.
TEST(SolidLines, SecondScreenShiftsTheOriginAndRestoresIt) {
  for (const Layout& l : {kLayouts[2], kLayouts[3]})
    for (bool yOffset : {false, true}) {
      SCOPED_TRACE(::testing::Message() << l.name << (yOffset ? ", y offset" : ""));
      Desk desk(l);
      const RECTL& s1 = desk.pdev()->screens[1].screenRect;
      Path p;
      p.AddPolyline({{s1.left + 3, s1.top + 4}, {s1.left + 20, s1.top + 9}});
      Brush brush = Brush::Solid(0x77);
      Attrs a(kSolid);
      if (yOffset) desk.pdev()->flags |= PDEV_Y_OFFSET;
      desk.ClearLogs();
      ASSERT_TRUE(DrvStrokePath(desk.screen(), p, nullptr, nullptr, brush, nullptr, a.get(), R2_COPYPEN));
      // The origin is minus the screen's corner, so the points in the packet can stay in desktop
      // coordinates, y in the high half and x in the low half. The y offset adds one row.
      const uint32_t origin = kmx::engine::OriginWord(-s1.left, -s1.top + (yOffset ? 1 : 0));
      const uint32_t base = desk.pdev()->drawCommandBase;
      std::vector<uint32_t> log = Log(desk, 1);
      EXPECT_TRUE(Contains(log, {kCmdLoadOrigin, origin, kCmdVec | base,
                                 uint32_t(s1.top + 4) << 16 | uint32_t(s1.left + 3),
                                 uint32_t(s1.top + 9) << 16 | uint32_t(s1.left + 20), kPointEnd, kCmdLoadOrigin,
                                 desk.pdev()->stateWords[0]}))
          << desk.dev.board->DescribeWordLog(1);
      // The path lies wholly on the second screen, so the first screen's engine must get no words
      // at all.
      EXPECT_TRUE(Log(desk, 0).empty());
      desk.pdev()->flags &= ~PDEV_Y_OFFSET;
      // With the offset set the line lands one row lower, so its pixels are read back only in the
      // plain case.
      if (!yOffset) {
        EXPECT_EQ(desk.ScreenPixel(s1.left + 3, s1.top + 4), 0x77u);
        EXPECT_EQ(desk.ScreenPixel(s1.left + 20, s1.top + 9), 0x77u);
      }
    }
}

TEST(SolidLines, ClosedFigureGoesBackToItsStart) {
  Desk desk(kLayouts[1]);
  Path p;
  p.AddPolyline({{5, 5}, {30, 5}, {30, 20}}, true);
  Brush brush = Brush::Solid(0x42);
  Attrs a(kSolid);
  desk.ClearLogs();
  ASSERT_TRUE(DrvStrokePath(desk.screen(), p, nullptr, nullptr, brush, nullptr, a.get(), R2_COPYPEN));
  const uint32_t base = desk.pdev()->drawCommandBase;
  // The first point is sent again as the fourth vertex, which draws the closing side.
  EXPECT_TRUE(Contains(Log(desk, 0), {kCmdVec | base, 5 << 16 | 5, 5 << 16 | 30, 20 << 16 | 30, 5 << 16 | 5,
                                      kPointEnd}));
  // From (5, 5) to (30, 20) the slope is 15/25, so at x = 17 the line is at 5 + 7.2, row 12.
  EXPECT_EQ(desk.ScreenPixel(17, 12), 0x42u);  // on the closing diagonal
}

// A first subpath of one point stops the whole path, clipped or not.
TEST(SolidLines, SinglePointFirstSubpathDrawsNothing) {
  Desk desk(kLayouts[2]);
  for (ClipKind ck : kClipKinds) {
    SCOPED_TRACE(ClipName(ck));
    desk.Clear(0);
    Path p;
    p.AddPolyline({{10, 10}});
    p.AddPolyline({{3, 3}, {150, 40}});
    Clip clip = Clip::Make(ck, desk.All(), desk.width, desk.height);
    Brush brush = Brush::Solid(0x11);
    Attrs a(kSolid);
    ASSERT_TRUE(DrvStrokePath(desk.screen(), p, clip.get(), nullptr, brush, nullptr, a.get(), R2_COPYPEN));
    // Nothing is drawn into the reference here, so a match means the driver left the cleared
    // screen alone, even though it returned success and the second subpath is a visible line.
    EXPECT_TRUE(desk.SameAsReference());
  }
}

TEST(SolidLines, WideLinesGoToTheEngine) {
  Desk desk(kLayouts[2]);
  desk.Seed();
  Path p;
  p.AddPolyline({{4, 6}, {170, 50}, {90, 2}});
  Brush brush = Brush::Solid(0x123456);
  Attrs mine(kSolid), theirs(kSolid);
  mine.la.fl = theirs.la.fl = LA_GEOMETRIC;
  // Geometric lines take their width from the float member of the union, cosmetic ones from the
  // integer member.
  mine.la.elWidth.e = theirs.la.elWidth.e = 5.0f;
  desk.ClearLogs();
  ASSERT_TRUE(DrvStrokePath(desk.screen(), p, nullptr, nullptr, brush, nullptr, mine.get(), R2_COPYPEN));
  ASSERT_TRUE(EngStrokePath(desk.reference(), p, nullptr, nullptr, brush, nullptr, theirs.get(), R2_COPYPEN));
  EXPECT_TRUE(desk.HandedBack());
  EXPECT_TRUE(desk.SameAsReference());
}

// Style arrays that cannot be walked are the engine's to refuse.
TEST(StyledLines, UnusableArraysAreRefusedByTheEngine) {
  // The first array adds up to zero, so a walk would never move along the line; the second holds a
  // negative length. The call must fail and leave the screen as it was cleared.
  const Style cases[] = {{"all_zero", 0, {0, 0}}, {"negative", 0, {2, -1}}};
  Desk desk(kLayouts[1]);
  for (const Style& st : cases) {
    SCOPED_TRACE(st.name);
    desk.Clear(0);
    Path p;
    p.AddPolyline({{1, 1}, {50, 30}});
    Brush brush = Brush::Solid(0x99);
    Attrs a(st);
    EXPECT_FALSE(DrvStrokePath(desk.screen(), p, nullptr, nullptr, brush, nullptr, a.get(), R2_COPYPEN));
    EXPECT_TRUE(desk.SameAsReference());
  }
}

// ---- Segments clipped pixel by pixel ------------------------------------------------
struct PixelWords {
  ULONG header = 0;
  std::vector<uint32_t> pixels;
  bool terminated = false;
};
// Collects the words between the first packet with this header and its end marker. Without such a
// header the result is empty and not terminated; a log that ends before the marker gives the
// pixels but leaves terminated false.
PixelWords PutPixPacket(const std::vector<uint32_t>& log, uint32_t header) {
  PixelWords w;
  auto at = std::find(log.begin(), log.end(), header);
  if (at == log.end()) return w;
  w.header = *at;
  for (++at; at != log.end() && *at != kPointEnd; ++at) w.pixels.push_back(*at);
  w.terminated = at != log.end();
  return w;
}

TEST(ClippedSegments, LongRowSendsOnlyThePixelsInside) {
  Desk desk(kLayouts[1]);
  const uint32_t base = desk.pdev()->drawCommandBase;
  CritSecLock lock;
  // The path and the array are temporaries that live until the end of this statement, which covers
  // the whole call.
  ZqClippedLines(desk.pdev(), 0, Path().AddPolyline({{-5000, 10}, {5000, 10}}), 1, std::array{RECTL{0, 0, 90, 60}}.data());
  PixelWords w = PutPixPacket(Log(desk, 0), kCmdPutPix | base);
  ASSERT_TRUE(w.terminated);
  ASSERT_EQ(w.pixels.size(), 90u);
  // Checks the order as well as the count: of the 10001 pixels of the row, x = 0 to 89 arrive once
  // each, from left to right.
  for (uint32_t x = 0; x < 90; ++x) EXPECT_EQ(w.pixels[x], 10u << 16 | x);
}

TEST(ClippedSegments, WhatTheRectangleSeesOfEachSegment) {
  // The counts follow from the 90 by 60 rectangle. From (80, 50) to (100, 70) the pixels up to
  // (89, 59) are inside, which makes 10. The two corner cases have bounds that overlap the
  // rectangle: along x + y = -1 no pixel is inside, along x + y = 1 just (0, 1) and (1, 0) are.
  struct Case {
    const char* name;
    LONG x0, y0, x1, y1;
    size_t pixels;  // PutPix words; SIZE_MAX: one Vec and no PutPix
  } cases[] = {
      {"left_of_it", -30, 5, -2, 40, 0},
      {"below_it", 10, 70, 80, 61, 0},
      {"inside", 3, 4, 60, 50, SIZE_MAX},
      {"in_from_the_left", -20, 10, 9, 10, 10},
      {"out_at_the_bottom_right", 80, 50, 100, 70, 10},
      {"past_a_corner", -10, 9, 9, -10, 0},
      {"through_a_corner", -10, 11, 11, -10, 2},
  };
  Desk desk(kLayouts[1]);
  const uint32_t base = desk.pdev()->drawCommandBase;
  const RECTL r{0, 0, 90, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.ClearLogs();
    {
      CritSecLock lock;
      ZqClippedLines(desk.pdev(), 0, Path().AddPolyline({{c.x0, c.y0}, {c.x1, c.y1}}), 1, &r);
    }
    std::vector<uint32_t> log = Log(desk, 0);
    PixelWords w = PutPixPacket(log, kCmdPutPix | base);
    if (c.pixels == SIZE_MAX) {
      // Compares the whole log, so a segment that needs no clipping must go out as one vector
      // packet with nothing around it.
      EXPECT_EQ(log, (std::vector<uint32_t>{kCmdVec | base, 4 << 16 | 3, 50 << 16 | 60, kPointEnd}));
      continue;
    }
    EXPECT_EQ(w.pixels.size(), c.pixels);
    if (c.pixels == 0) {
      // A segment that misses the rectangle must send nothing, not even a header with no pixels.
      EXPECT_TRUE(log.empty());
    }
    for (uint32_t word : w.pixels) {
      // The halves are unsigned, so a negative coordinate fails here too: -1 would read as 65535.
      EXPECT_LT(word & 0xFFFF, 90u);
      EXPECT_LT(word >> 16, 60u);
    }
  }
}

// Clip2D changes the ends in place and returns 0 when nothing is left. The order of the ends is
// kept, as the backwards row shows. In corner_miss the line x + y = -30 passes outside the corner
// at (-10, -10), though its bounds overlap the rectangle.
TEST(Clip2D, MovesTheEndsOntoTheRectangle) {
  struct Case {
    const char* name;
    LONG x0, y0, x1, y1;
    ULONG result;
    LONG cx0, cy0, cx1, cy1;
  } cases[] = {
      {"row_across", -3000, 10, 3000, 10, 1, -10, 10, 110, 10},
      {"row_across_backwards", 3000, 10, -3000, 10, 1, 110, 10, -10, 10},
      {"column_down", 50, -5000, 50, 5000, 1, 50, -10, 50, 110},
      {"inside", 1, 2, 30, 40, 1, 1, 2, 30, 40},
      {"above", -50, -20, 200, -11, 0, 0, 0, 0, 0},
      {"right_vertical", 120, 0, 120, 50, 0, 0, 0, 0, 0},
      {"corner_miss", -40, 10, 10, -40, 0, 0, 0, 0, 0},
  };
  const RECTL r{-10, -10, 110, 110};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    ASSERT_EQ(Clip2D(r, x0, y0, x1, y1), c.result);
    // The ends of a rejected segment are not checked, so the zeros in those rows mean nothing.
    if (c.result == 0) continue;
    // A pixel of tolerance leaves room for rounding in the float arithmetic.
    EXPECT_NEAR(x0, c.cx0, 1);
    EXPECT_NEAR(y0, c.cy0, 1);
    EXPECT_NEAR(x1, c.cx1, 1);
    EXPECT_NEAR(y1, c.cy1, 1);
  }
}

// The edge is crossed at t = n / d. A positive d raises tE, so 1/4 moves it from 0.1 to 0.25; a
// negative d lowers tL, so -1/-4 moves it from 0.5 to 0.25. Crossing the other end rejects: 3/4 is
// past 0.5, and 0.05 is before 0.1. With d zero the line is parallel and the sign of n decides,
// positive being outside. Negative zero has to count as parallel, since dividing 0 by it gives no
// number.
TEST(Clip2D, EdgeTestTightensOneEnd) {
  struct Case {
    const char* name;
    float d, n;
    ULONG result;
    float tE, tL;
  } cases[] = {
      {"entering", 4, 1, 1, 0.25f, 0.5f},     {"entering_after_leaving", 4, 3, 0, 0.1f, 0.5f},
      {"leaving", -4, -1, 1, 0.1f, 0.25f},  {"leaving_before_entering", -4, -0.2f, 0, 0.1f, 0.5f},
      {"parallel_inside", 0, -3, 1, 0.1f, 0.5f}, {"parallel_outside", 0, 2, 0, 0.1f, 0.5f},
      {"negative_zero", -0.0f, 0, 1, 0.1f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float tE = 0.1f, tL = 0.5f;
    ASSERT_EQ(ClipT(c.d, c.n, tE, tL), c.result);
    if (c.result == 0) continue;
    EXPECT_FLOAT_EQ(tE, c.tE);
    EXPECT_FLOAT_EQ(tL, c.tL);
  }
}

}  // namespace
