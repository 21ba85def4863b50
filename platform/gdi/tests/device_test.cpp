// Drawing on a device surface goes through the driver's own entry points, on
// the calling thread: a small driver whose "board memory" is an engine bitmap.
#include <kmx/engine_private.h>

#include <thread>

#include "test_bitmaps.h"

using kmx::gdi::Brush;
using kmx::gdi::ClipObject;
using kmx::gdi::Path;
using kmx::gdi::Region;
using kmx::gdi::test::TestBitmap;

namespace {

// What the driver callbacks record and what they are told to do. The engine calls them as plain
// functions with no context argument for the test, so they find this object through g_driver.
struct FakeDriver {
  TestBitmap* screen = nullptr;  // what the board shows
  // The locked device surface. The callbacks compare surface pointers with it to tell the screen
  // from an ordinary bitmap.
  SURFOBJ* device = nullptr;
  int copies = 0;
  DWORD copyThread = 0;
  int realizes = 0;
  BOOL realizeResult = TRUE;
  ULONG lastHatch = 0;
};
FakeDriver* g_driver = nullptr;

// The driver hands both directions back to the engine over its board memory,
// as a driver without acceleration would: a re-entrant engine call.
BOOL FakeCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                  POINTL* pptlSrc) {
  ++g_driver->copies;
  g_driver->copyThread = GetCurrentThreadId();
  // The device surface is swapped for the bitmap behind it before the engine is called again.
  // Passing the device itself back would ask the driver for the same copy again. Both sides are
  // checked because in a screen to screen copy each of them can be the device.
  SURFOBJ* dst = psoDst == g_driver->device ? g_driver->screen->get() : psoDst;
  SURFOBJ* src = psoSrc == g_driver->device ? g_driver->screen->get() : psoSrc;
  return EngCopyBits(dst, src, pco, pxlo, prclDst, pptlSrc);
}

BOOL FakeRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*,
                      XLATEOBJ* pxlo, ULONG iHatch) {
  ++g_driver->realizes;
  g_driver->lastHatch = iHatch;
  EXPECT_EQ(psoTarget, g_driver->device);
  // The brushes in these tests are made with no translation, yet the driver must still be given
  // one with a table it can read.
  EXPECT_NE(XLATEOBJ_piVector(pxlo), nullptr);
  // The refusal comes after the counters are updated but before anything is allocated, so a
  // refused brush leaves no block behind.
  if (!g_driver->realizeResult) return FALSE;
  auto* block = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 16));
  if (block == nullptr) return FALSE;
  block[0] = 0xB0B0;
  // Storing the pattern width lets the test see that the right pattern arrived and that the block
  // handed out later is this one.
  block[1] = ULONG(psoPattern->sizlBitmap.cx);
  return TRUE;
}

// Builds a device with two driver functions, a device surface on it and a 32 bpp bitmap as its
// memory. The surface is associated with the device before it is locked, and the tests draw on the
// locked SURFOBJ.
class DeviceSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    g_driver = &driver_;
    driver_.screen = &screen_;
    DRVFN fns[] = {DrvFnRow<INDEX_DrvCopyBits>(&FakeCopyBits), DrvFnRow<INDEX_DrvRealizeBrush>(&FakeRealizeBrush)};
    DRVENABLEDATA ded = {DDI_DRIVER_VERSION, 2, fns};
    hdev_ = kmx::gdi::CreateDevice(ded);
    ASSERT_NE(hdev_, 0u);
    kmx::gdi::SetDevicePdev(hdev_, &driver_);
    hsurf_ = EngCreateSurface(&driver_, {8, 6}, BMF_32BPP);
    ASSERT_NE(hsurf_, 0u);
    ASSERT_TRUE(EngAssociateSurface(hsurf_, hdev_, HOOK_BITBLT | HOOK_COPYBITS));
    driver_.device = EngLockSurface(hsurf_);
    // Each pixel encodes its own position: (4, 3) holds 0x304. A copy from the wrong place
    // therefore shows where it came from.
    screen_.Paint([](LONG x, LONG y) { return ULONG(0x100 * y + x); });
  }
  // Undoes SetUp in reverse: the lock goes before the surface, and the surface before the device
  // it is associated with.
  void TearDown() override {
    EngUnlockSurface(driver_.device);
    EngDeleteSurface(hsurf_);
    kmx::gdi::DeleteDevice(hdev_);
    g_driver = nullptr;
  }
  FakeDriver driver_;
  TestBitmap screen_{8, 6, BMF_32BPP};
  HDEV hdev_ = 0;
  HSURF hsurf_ = 0;
};

TEST_F(DeviceSurface, IsTheDriversSurface) {
  SURFOBJ* so = driver_.device;
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(*reinterpret_cast<void**>(so), &driver_);  // driver handle first
  EXPECT_EQ(so->dhpdev, &driver_);
  EXPECT_EQ(so->hdev, hdev_);
  EXPECT_EQ(kmx::gdi::SurfaceHooks(hsurf_), HOOK_BITBLT | HOOK_COPYBITS);
  // There is no pixel memory to reach directly, which is why drawing has to go through the
  // driver's functions.
  EXPECT_EQ(so->pvScan0, nullptr);
}

TEST_F(DeviceSurface, CopyFromTheScreenCallsTheDriverOnTheCallingThread) {
  TestBitmap dst(3, 2, BMF_32BPP);
  RECTL r = {0, 0, 3, 2};
  POINTL from = {4, 3};
  ASSERT_TRUE(EngCopyBits(dst, driver_.device, nullptr, nullptr, &r, &from));
  EXPECT_GE(driver_.copies, 1);
  EXPECT_EQ(driver_.copyThread, GetCurrentThreadId());
  EXPECT_EQ(dst.At(0, 0), 0x304u);
  EXPECT_EQ(dst.At(2, 1), 0x406u);
  // From another thread the driver runs on that thread.
  DWORD worker = 0;
  std::thread t([&] {
    worker = GetCurrentThreadId();
    EXPECT_TRUE(EngCopyBits(dst, driver_.device, nullptr, nullptr, &r, &from));
  });
  // The join must come before worker is read, since the thread writes it through a reference.
  t.join();
  EXPECT_EQ(driver_.copyThread, worker);
  EXPECT_NE(worker, GetCurrentThreadId());
}

TEST_F(DeviceSurface, BlitOntoTheScreenReadsAndWritesBackThroughTheDriver) {
  Brush pen = Brush::Solid(0xFF0000);
  ClipObject clip(Region{RECTL{1, 1, 3, 3}, RECTL{5, 2, 7, 3}});
  RECTL r = {0, 0, 8, 6};
  // 0x5A5A is pattern xor destination, so the old pixels must be fetched from the driver before
  // the result can be stored. The table has no blit function, so both steps arrive as copies.
  ASSERT_TRUE(EngBitBlt(driver_.device, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, pen,
                        nullptr, 0x5A5A));
  // The clip has two rectangles, but the count must stay at two copies and not grow with the
  // rectangles.
  EXPECT_EQ(driver_.copies, 2);  // one read, one write-back
  for (LONG y = 0; y < 6; ++y)
    for (LONG x = 0; x < 8; ++x) {
      ULONG before = ULONG(0x100 * y + x);
      bool inside = clip.region().Contains(x, y);
      EXPECT_EQ(screen_.At(x, y), inside ? before ^ 0xFF0000 : before) << x << "," << y;
    }
}

TEST_F(DeviceSurface, ScreenToScreenBlitAndStroke) {
  // Source and target both the screen, overlapping: a copy one pixel right.
  RECTL r = {1, 0, 8, 1};
  POINTL from = {0, 0};
  // Pixel x of row 0 holds x, so after the shift pixel 7 must hold 6. Copying left to right in
  // place would spread the 0 over the whole row instead.
  ASSERT_TRUE(EngBitBlt(driver_.device, driver_.device, nullptr, nullptr, nullptr, &r, &from,
                        nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(screen_.At(0, 0), 0u);
  EXPECT_EQ(screen_.At(1, 0), 0u);
  EXPECT_EQ(screen_.At(7, 0), 6u);
  // A line on the screen.
  Brush pen = Brush::Solid(0xABCDEF);
  Path path;
  path.AddPolyline({{0, 5}, {3, 5}});
  ASSERT_TRUE(EngStrokePath(driver_.device, path, nullptr, nullptr, pen, nullptr, nullptr,
                            R2_COPYPEN));
  EXPECT_EQ(screen_.At(3, 5), 0xABCDEFu);
  // The line ends on (3, 5) and covers it; the next pixel still has its original 0x504.
  EXPECT_EQ(screen_.At(4, 5), 0x504u);
}

TEST_F(DeviceSurface, BrushRealizationAsksTheDriverOnce) {
  TestBitmap pattern(8, 8, BMF_1BPP);
  Brush brush = Brush::Pattern(pattern, nullptr, driver_.device, 3);
  void* first = BRUSHOBJ_pvGetRbrush(brush);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<ULONG*>(first)[0], 0xB0B0u);
  EXPECT_EQ(static_cast<ULONG*>(first)[1], 8u);
  EXPECT_EQ(brush.get()->pvRbrush, first);
  // The second request must return the stored block, so the driver's count stays at one.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), first);
  EXPECT_EQ(driver_.realizes, 1);
  EXPECT_EQ(driver_.lastHatch, 3u);
  // A brush the driver refuses is not asked for again.
  driver_.realizeResult = FALSE;
  Brush refused = Brush::Pattern(pattern, nullptr, driver_.device);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(refused), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(refused), nullptr);
  // The brush's own count is used because the driver's total already includes the first brush.
  EXPECT_EQ(refused.realizeCalls(), 1);
  // Solid brushes have no realization.
  Brush solid = Brush::Solid(5);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(solid, 0), nullptr);
}

// A device whose driver offers no functions at all. The engine then has no way to read the source
// pixels, and the copy must fail with ERROR_NOT_SUPPORTED instead of reporting success.
TEST(DeviceWithoutCopyBits, DrawingFails) {
  int pdev = 0;
  DRVENABLEDATA ded = {DDI_DRIVER_VERSION, 0, nullptr};
  HDEV hdev = kmx::gdi::CreateDevice(ded);
  HSURF hsurf = EngCreateSurface(&pdev, {4, 4}, BMF_8BPP);
  ASSERT_TRUE(EngAssociateSurface(hsurf, hdev, HOOK_BITBLT));
  SURFOBJ* device = EngLockSurface(hsurf);
  TestBitmap dst(4, 4, BMF_8BPP);
  RECTL r = {0, 0, 4, 4};
  POINTL from = {0, 0};
  SetLastError(0);
  EXPECT_FALSE(EngCopyBits(dst, device, nullptr, nullptr, &r, &from));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EngUnlockSurface(device);
  EXPECT_TRUE(EngDeleteSurface(hsurf));
  EXPECT_TRUE(kmx::gdi::DeleteDevice(hdev));
  // The handle died with the first deletion, so a second one must be refused.
  EXPECT_FALSE(kmx::gdi::DeleteDevice(hdev));
}

}  // namespace
