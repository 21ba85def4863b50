// Engine services and objects: surfaces, palettes, translations, paths,
// strings and window objects, with their bad inputs.
#include <gtest/gtest.h>
#include <kmx/engine_private.h>

#include <cstring>

using kmx::gdi::Path;
using kmx::gdi::Region;
using kmx::gdi::String;
using kmx::gdi::Xlate;

namespace {

// Each row breaks one argument and leaves the rest usable, so a failure points to one check. The
// row name is printed with a failed expectation, and the loop goes on to the next row.
TEST(EngCreateBitmap, BadArgumentsFail) {
  struct Case {
    const char* name;
    // 65536 x 65536 pixels of 4 bytes come to 2^34 bytes, more than a 32-bit byte count such as
    // cjBits can hold.
    SIZEL size;
    // Stride in bytes, where 0 lets the engine choose. Nine 1 bpp pixels need two bytes, so 1 is
    // refused; four 24 bpp pixels need 12, so 11 is refused.
    LONG width;
    ULONG format;
  } cases[] = {
      {"zero width", {0, 4}, 0, BMF_8BPP},
      {"negative height", {4, -1}, 0, BMF_8BPP},
      {"unknown format", {4, 4}, 0, 0},
      {"run-length format", {4, 4}, 0, BMF_8RLE},
      {"stride below a row", {9, 4}, 1, BMF_1BPP},
      {"stride below a row, 24 bpp", {4, 4}, 11, BMF_24BPP},
      {"too large", {65536, 65536}, 0, BMF_32BPP},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that an error code left by the row before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(c.size, c.width, c.format, BMF_TOPDOWN, nullptr), 0u) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name;
  }
}

TEST(EngCreateBitmap, LayoutOfEngineAndCallerBits) {
  // Engine bits: rows padded to 32 bits, zeroed.
  HBITMAP h = EngCreateBitmap({5, 3}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  ASSERT_NE(so, nullptr);
  // Five pixels of 3 bytes are 15 bytes, padded to 16; three such rows give the 48 bytes below.
  EXPECT_EQ(so->lDelta, 16);
  EXPECT_EQ(so->cjBits, 48u);
  // Top-down rows start at the beginning of the buffer, so the first scan line and the buffer
  // share an address.
  EXPECT_EQ(so->pvScan0, so->pvBits);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->hsurf, h);
  const BYTE* bits = static_cast<const BYTE*>(so->pvBits);
  for (ULONG i = 0; i < so->cjBits; ++i) ASSERT_EQ(bits[i], 0);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(h));
  // Caller bits with the exact stride of an 8x8 pattern, as the hatch
  // surfaces are made.
  BYTE pattern[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0x81};
  // A stride of 1 is accepted here although engine rows are padded to 4 bytes. The surface works
  // directly on the array, which must therefore outlive it.
  h = EngCreateBitmap({8, 8}, 1, BMF_1BPP, BMF_TOPDOWN, pattern);
  so = EngLockSurface(h);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->pvBits, pattern);
  EXPECT_EQ(so->lDelta, 1);
  EXPECT_EQ(so->fjBitmap & BMF_USERMEM, BMF_USERMEM);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(h));
}

TEST(EngSurfaces, HandlesAndLocks) {
  SetLastError(0);
  EXPECT_EQ(EngLockSurface(0x12345), nullptr);
  // Read straight after the failed lock, because the calls below may set the error again.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(EngDeleteSurface(0x12345));
  EXPECT_FALSE(EngAssociateSurface(0x12345, 0x23456, HOOK_BITBLT));
  EXPECT_EQ(EngCreateSurface(nullptr, {0, 10}, BMF_8BPP), 0u);
  EXPECT_EQ(EngCreateSurface(nullptr, {10, 10}, 99), 0u);
  // A surface deleted while locked stays readable until unlocked.
  HBITMAP h = EngCreateBitmap({4, 4}, 0, BMF_8BPP, 0, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  ASSERT_TRUE(EngDeleteSurface(h));
  // Deletion closes the handle to new locks at once, while the lock already held keeps the object
  // alive.
  EXPECT_EQ(EngLockSurface(h), nullptr);
  EXPECT_EQ(so->sizlBitmap.cx, 4);
  // A write shows that the pixel memory, not just the header, has survived the deletion.
  static_cast<BYTE*>(so->pvBits)[0] = 1;
  // This drops the last lock, so neither the object nor its bits may be touched afterwards.
  EngUnlockSurface(so);
  EXPECT_FALSE(EngDeleteSurface(h));
}

TEST(EngPalettes, CreateAndRead) {
  ULONG colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  SetLastError(0);
  // The refused calls are, in order: a count of 0, a missing colour table, an empty green mask,
  // red and green masks that overlap, and an unknown mode.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, colors, 0, 0, 0), 0u);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 3, nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0, 0xFF0000), 0u);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0xFF, 0xFF0000), 0u);
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  HPALETTE h = EngCreatePalette(PAL_INDEXED, 3, colors, 0, 0, 0);
  PALOBJ* po = kmx::gdi::PaletteObject(h);
  ASSERT_NE(po, nullptr);
  // Filled with 9 so that entries the call leaves alone can be told from those it writes.
  ULONG out[4] = {9, 9, 9, 9};
  EXPECT_EQ(PALOBJ_cGetColors(po, 1, 4, out), 2u);  // only two from index 1
  EXPECT_EQ(out[0], 0x00FF00u);
  EXPECT_EQ(out[1], 0xFF0000u);
  EXPECT_EQ(out[2], 9u);
  // A start index equal to the number of colours is already past the end and yields 0.
  EXPECT_EQ(PALOBJ_cGetColors(po, 3, 1, out), 0u);
  // A zeroed object that the engine did not create must be refused, not read.
  PALOBJ foreign = {};
  EXPECT_EQ(PALOBJ_cGetColors(&foreign, 0, 1, out), 0u);
  EXPECT_TRUE(EngDeletePalette(h));
  // The lookup goes through the handle, so it gives null after deletion; the old object pointer
  // must not be used any more.
  EXPECT_EQ(kmx::gdi::PaletteObject(h), nullptr);
  EXPECT_FALSE(EngDeletePalette(h));
}

TEST(EngXlate, VectorsDriversRead) {
  Xlate trivial = Xlate::Trivial();
  // Even an identity translation offers a vector, in which entry i holds i, so a driver can index
  // it without a special case.
  ASSERT_NE(XLATEOBJ_piVector(trivial), nullptr);
  EXPECT_EQ(XLATEOBJ_piVector(trivial)[0], 0u);
  EXPECT_EQ(XLATEOBJ_piVector(trivial)[1], 1u);
  EXPECT_EQ(trivial.get()->flXlate, XO_TRIVIAL);
  Xlate mono = Xlate::ToMono(0x123456);
  EXPECT_EQ(mono.get()->flXlate, XO_TO_MONO);
  // For a mono translation the vector holds the one colour that maps to 1; any other colour tried,
  // even one off by a single unit, gives 0.
  EXPECT_EQ(XLATEOBJ_piVector(mono)[0], 0x123456u);
  EXPECT_EQ(XLATEOBJ_iXlate(mono, 0x123456), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(mono, 0x123457), 0u);
  Xlate table = Xlate::Table({7, 8});
  EXPECT_EQ(table.get()->pulXlate, XLATEOBJ_piVector(table));
  EXPECT_EQ(table.get()->cEntries, 2u);
  EXPECT_EQ(XLATEOBJ_iXlate(table, 1), 8u);
  EXPECT_EQ(XLATEOBJ_iXlate(table, 2), 0u);  // past the table
  // A caller's table object is read through its public fields only.
  ULONG entries[2] = {3, 4};
  XLATEOBJ foreign = {0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 2, entries};
  EXPECT_EQ(XLATEOBJ_iXlate(&foreign, 1), 4u);
  EXPECT_EQ(XLATEOBJ_iXlate(&foreign, 5), 0u);
  EXPECT_EQ(XLATEOBJ_piVector(&foreign), entries);
  // A null translation means identity: the index comes back unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 77), 77u);
}

TEST(PathObject, RecordsFlagsAndBounds) {
  Path path;
  // AddSubpath takes coordinates in sixteenths of a pixel as they are, while AddPolyline takes
  // whole pixels: its {2, 2} is read back as 32.
  path.AddSubpath({{16, 32}, {-40, 8}, {100, 50}}, true).AddPolyline({{1, 1}, {2, 2}}, false, false);
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  ASSERT_TRUE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.flags, PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.pptfx[1].x, -40);
  // FALSE marks the last record, which is filled all the same, so a caller must handle the data
  // before it tests the result.
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.flags, PD_BEGINSUBPATH | PD_ENDSUBPATH);
  EXPECT_EQ(pd.pptfx[1].y, 32);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 0u);
  RECTFX b;
  PATHOBJ_vGetBounds(path, &b);
  EXPECT_EQ(b.xLeft, -40);
  // The polyline spans 16 to 32 after scaling, so the top edge comes from the 8 of the first
  // subpath.
  EXPECT_EQ(b.yTop, 8);
  EXPECT_EQ(b.xRight, 100);
  EXPECT_EQ(b.yBottom, 50);
  // Long subpaths in records of two: begin on the first, end on the last.
  path.SetRecordLimit(2);
  PATHOBJ_vEnumStart(path);
  // With two points to a record, the three-point subpath takes records of 2 and 1, and the
  // polyline fits in a third.
  FLONG flags[3];
  for (FLONG& f : flags) {
    PATHOBJ_bEnum(path, &pd);
    f = pd.flags;
  }
  EXPECT_EQ(flags[0], PD_BEGINSUBPATH | PD_RESETSTYLE);
  EXPECT_EQ(flags[1], PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(flags[2], PD_BEGINSUBPATH | PD_ENDSUBPATH);
  PATHOBJ foreign = {};
  EXPECT_FALSE(PATHOBJ_bEnum(&foreign, &pd));
  EXPECT_FALSE(PATHOBJ_bEnum(path, nullptr));
}

TEST(StringObject, WholeArrayOrBatches) {
  std::vector<String::Glyph> glyphs;
  for (LONG i = 0; i < 5; ++i)
    glyphs.push_back({{10 * i, 20}, {0, -3}, {9, 2}, {BYTE(0x80 | i), 0x80, 0x01, 0x00}});
  // Glyph i stands at x = 10 * i and carries i in its first byte, so a mixed-up glyph shows in its
  // bits.
  String whole(glyphs, 10);
  STROBJ* so = whole.get();
  EXPECT_EQ(so->cGlyphs, 5u);
  EXPECT_EQ(so->ulCharInc, 10u);
  EXPECT_EQ(so->rclBkGround.left, 0);
  // Position 20 plus origin -3 gives top 17, and two rows give bottom 19. The last glyph starts at
  // 40 and is 9 wide, hence right 49.
  EXPECT_EQ(so->rclBkGround.top, 17);
  EXPECT_EQ(so->rclBkGround.right, 49);
  EXPECT_EQ(so->rclBkGround.bottom, 19);
  ASSERT_NE(so->pgp, nullptr);
  GLYPHBITS* gb = so->pgp[3].pgdf->pgb;
  EXPECT_EQ(gb->sizlBitmap.cx, 9);
  EXPECT_EQ(gb->ptlOrigin.y, -3);
  // Nine pixels need two bytes a row, so aj[2] begins the second row.
  EXPECT_EQ(gb->aj[0], 0x83);  // rows of two bytes, unpadded
  EXPECT_EQ(gb->aj[2], 0x01);
  ULONG count;
  GLYPHPOS* pos;
  STROBJ_vEnumStart(so);
  EXPECT_FALSE(STROBJ_bEnum(so, &count, &pos));
  EXPECT_EQ(count, 5u);

  String batched(glyphs, 0, false, 2);
  so = batched.get();
  // A null array tells the driver that it has to enumerate the glyphs.
  EXPECT_EQ(so->pgp, nullptr);
  STROBJ_vEnumStart(so);
  std::vector<ULONG> counts;
  BOOL more;
  // The body runs before the test because the final batch arrives together with FALSE; five glyphs
  // in twos give 2, 2 and 1.
  do {
    more = STROBJ_bEnum(so, &count, &pos);
    counts.push_back(count);
  } while (more);
  EXPECT_EQ(counts, (std::vector<ULONG>{2, 2, 1}));
  // The pointer still refers to the last batch, whose single glyph is number 4, at x = 40.
  EXPECT_EQ(pos[0].ptl.x, 40);
  EXPECT_FALSE(STROBJ_bEnum(nullptr, &count, &pos));
  EXPECT_EQ(count, 0u);
}

// ---- Window objects --------------------------------------------------------
struct Seen {
  FLONG code;
  std::vector<RECTL> rects;
  RECTL client;
};
std::vector<Seen> g_seen;

void RecordChange(WNDOBJ* pwo, FLONG fl) {
  Seen s{fl, {}, pwo->rclClient};
  // A limit of 0 asks for no count. The enumeration has to be started inside the callback, where
  // it covers the region being notified.
  WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
  ENUMRECTS8 batch;
  BOOL more;
  do {
    more = WNDOBJ_bEnum(pwo, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    // Appended before the loop condition is tested, so the rectangles that come with FALSE are
    // kept.
    s.rects.insert(s.rects.end(), batch.arcl, batch.arcl + batch.c);
  } while (more);
  g_seen.push_back(s);
}

WNDOBJ* g_created = nullptr;
WNDOBJ* CreateForTest(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int format) {
  // Null means that the window already has an object, which callers can tell from WNDOBJ_FAILED.
  if (g_created != nullptr) return nullptr;  // one object per window
  // The region {0, 0, 30, 30} sticks out of the client rectangle on purpose; clipped to it, {10,
  // 10, 30, 30} remains.
  g_created = kmx::gdi::CreateWindowObject(pso, hwnd, pfn, fl, format, {10, 10, 50, 40},
                                           Region(RECTL{0, 0, 30, 30}));
  return g_created;
}

TEST(WindowObject, CreatedThroughTheWindowSystem) {
  HBITMAP h = EngCreateBitmap({64, 64}, 0, BMF_8BPP, 0, nullptr);
  SURFOBJ* pso = EngLockSurface(h);
  kmx::gdi::SetCreateWndHandler(nullptr);
  EXPECT_EQ(EngCreateWnd(pso, 7, RecordChange, WO_RGN_CLIENT, 1), WNDOBJ_FAILED);
  kmx::gdi::SetCreateWndHandler(CreateForTest);
  // A null surface has to be turned down before an object is made, or g_created would be set and
  // the next call would get null.
  EXPECT_EQ(EngCreateWnd(nullptr, 7, RecordChange, WO_RGN_CLIENT, 1), WNDOBJ_FAILED);
  WNDOBJ* pwo = EngCreateWnd(pso, 7, RecordChange, WO_RGN_CLIENT | WO_RGN_CLIENT_DELTA, 2);
  ASSERT_NE(pwo, nullptr);
  ASSERT_NE(pwo, WNDOBJ_FAILED);
  EXPECT_EQ(EngCreateWnd(pso, 7, RecordChange, WO_RGN_CLIENT, 2), nullptr);
  EXPECT_EQ(kmx::gdi::WindowOfObject(pwo), 7u);
  EXPECT_EQ(kmx::gdi::PixelFormatOfObject(pwo), 2);
  EXPECT_EQ(kmx::gdi::WindowObjects(pso), std::vector<WNDOBJ*>{pwo});
  // The visible region is kept inside the client rectangle.
  EXPECT_EQ(pwo->coClient.iDComplexity, DC_RECT);
  EXPECT_EQ(pwo->coClient.rclBounds.left, 10);
  EXPECT_EQ(pwo->coClient.rclBounds.right, 30);
  WNDOBJ_vSetConsumer(pwo, &g_seen);
  EXPECT_EQ(pwo->pvConsumer, &g_seen);

  g_seen.clear();
  ULONG uniq = pwo->coClient.iUniq;
  // The two rectangles form a band from 10 to 20 with two pieces and a band from 20 to 40 with
  // one, three rectangles in total.
  kmx::gdi::SetWindowRegion(pwo, {20, 10, 60, 40},
                            Region{RECTL{20, 10, 30, 40}, RECTL{40, 10, 60, 20}});
  EXPECT_NE(pwo->coClient.iUniq, uniq);
  EXPECT_EQ(pwo->coClient.iDComplexity, DC_COMPLEX);
  Region delta(RECTL{10, 10, 20, 40});
  // The delta lies left of the new client area and is still reported whole: during this call it
  // replaces the client region in the enumeration.
  kmx::gdi::NotifyWindow(pwo, WOC_RGN_CLIENT_DELTA, &delta);
  kmx::gdi::NotifyWindow(pwo, WOC_RGN_CLIENT);
  kmx::gdi::NotifyWindow(pwo, WOC_RGN_SURFACE);  // not asked for
  // WOC_CHANGED arrives although no creation flag asks for it, which makes three records with the
  // two requested codes.
  kmx::gdi::NotifyWindow(pwo, WOC_CHANGED);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].code, WOC_RGN_CLIENT_DELTA);
  ASSERT_EQ(g_seen[0].rects.size(), 1u);
  EXPECT_EQ(g_seen[0].rects[0].right, 20);
  EXPECT_EQ(g_seen[1].code, WOC_RGN_CLIENT);
  EXPECT_EQ(g_seen[1].rects.size(), 3u);  // two bands: 2 + 1
  EXPECT_EQ(g_seen[1].client.left, 20);
  EXPECT_EQ(g_seen[2].code, WOC_CHANGED);
  // Outside a notification the window's own region is enumerated.
  EXPECT_EQ(kmx::gdi::EnumerateClip(&pwo->coClient).size(), 3u);

  kmx::gdi::DeleteWindowObject(pwo);
  EXPECT_TRUE(kmx::gdi::WindowObjects(pso).empty());
  // A deleted window object is refused with the same value as an unknown count.
  EXPECT_EQ(WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0), 0xFFFFFFFFu);
  kmx::gdi::SetCreateWndHandler(nullptr);
  // The handler and this pointer are global, so both are reset to let the test run again in the
  // same process.
  g_created = nullptr;
  EngUnlockSurface(pso);
  EngDeleteSurface(h);
}

}  // namespace
