// A small enabled desktop on the simulated board beside a reference bitmap of
// the same size and format: tests draw the same request through the driver
// and through the engine's renderer and compare every pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "device.h"
#include "kmx/region.h"

namespace kmxtest {

struct Layout {
  const char* name;
  ULONG bpp;
  uint32_t screens;
  uint32_t arrangement;
};

inline std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }

inline const Layout kLayouts[] = {
    {"one_8bpp", 8, 1, kmx::kArrangementSideBySide},
    {"one_32bpp", 32, 1, kmx::kArrangementSideBySide},
    {"side_by_side_32bpp", 32, 2, kmx::kArrangementSideBySide},
    {"stacked_8bpp", 8, 2, kmx::kArrangementStacked},
};

constexpr ULONG kScreenW = 96, kScreenH = 64;

// An engine bitmap with its surface object, freed with it.
struct EngineBitmap {
  HSURF h = 0;
  SURFOBJ* so = nullptr;
  EngineBitmap(LONG w, LONG h0, ULONG format) {
    h = EngCreateBitmap(SIZEL{w, h0}, 0, format, BMF_TOPDOWN, nullptr);
    so = h ? EngLockSurface(h) : nullptr;
  }
  ~EngineBitmap() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(h);
  }
  EngineBitmap(const EngineBitmap&) = delete;
  EngineBitmap& operator=(const EngineBitmap&) = delete;
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
  // Random bytes; 32-bit pixels keep their top byte clear, as screen words do.
  void Randomize(std::mt19937& rng) {
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG i = 0; i < so->lDelta; ++i)
        Row(y)[i] = (so->iBitmapFormat == BMF_32BPP && i % 4 == 3) ? 0 : BYTE(rng());
  }
};

struct Desk {
  Layout layout;
  Device dev;
  ULONG width = 0, height = 0;
  ULONG pixelMask = 0;
  std::unique_ptr<EngineBitmap> ref;
  std::mt19937 rng{12345};

  static kmx::BoardConfig ConfigOf(const Layout& l) {
    kmx::BoardConfig c = Config(201, l.screens, l.arrangement);
    c.modes = {{kScreenW, kScreenH, l.bpp, 60, kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS, 1, 320, 240}};
    return c;
  }

  explicit Desk(const Layout& l) : layout(l), dev(ConfigOf(l)) {
    EXPECT_TRUE(dev.Enable(Mode(kScreenW, kScreenH, l.bpp)));
    width = dev.pdev->desktopWidth;
    height = dev.pdev->desktopHeight;
    pixelMask = l.bpp == 8 ? 0xFF : 0xFFFFFF;
    ref = std::make_unique<EngineBitmap>(LONG(width), LONG(height), Format());
  }

  // Installs the Quick helper set (one screen only) or the full one.
  void UseHelpers(bool quick) {
    CritSecLock lock;
    ZqValidateGDIHelpers(pdev(), quick ? 0 : 1);
  }
  bool QuickHelpers() const { return pdev()->quickHelpersInstalled != 0; }
  // The helper sets a layout can run: the Quick set exists on one screen only.
  std::vector<bool> HelperSets() const {
    return layout.screens == 1 ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }

  ULONG Format() const { return layout.bpp == 8 ? BMF_8BPP : BMF_32BPP; }
  PDEV* pdev() const { return dev.pdev; }
  SURFOBJ* screen() const { return dev.so; }
  SURFOBJ* reference() const { return ref->so; }
  RECTL All() const { return {0, 0, LONG(width), LONG(height)}; }

  int ScreenOf(LONG x, LONG y, LONG* sx, LONG* sy) const {
    for (ULONG i = 0; i < pdev()->numScreens; ++i) {
      const RECTL& r = pdev()->screens[i].screenRect;
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        *sx = x - r.left;
        *sy = y - r.top;
        return int(i);
      }
    }
    return -1;
  }
  ULONG ScreenPixel(LONG x, LONG y) const {
    LONG sx = 0, sy = 0;
    int i = ScreenOf(x, y, &sx, &sy);
    return dev.board->Color(i, kmx::Buffer::A, sx, sy) & pixelMask;
  }
  void SetScreenPixel(LONG x, LONG y, ULONG v) {
    LONG sx = 0, sy = 0;
    int i = ScreenOf(x, y, &sx, &sy);
    kmx::BoardPixel p = dev.board->Pixel(i, sx, sy);
    p.a = v;
    dev.board->SetPixel(i, sx, sy, p);
  }
  ULONG RefPixel(LONG x, LONG y) const {
    const BYTE* row = ref->Row(y);
    if (layout.bpp == 8) return row[x];
    ULONG v;
    std::memcpy(&v, row + 4 * x, 4);
    return v & pixelMask;
  }
  void SetRefPixel(LONG x, LONG y, ULONG v) {
    BYTE* row = ref->Row(y);
    if (layout.bpp == 8)
      row[x] = BYTE(v);
    else
      std::memcpy(row + 4 * x, &v, 4);
  }

  ULONG RandomPixel() { return rng() & pixelMask; }
  // The same random picture on the screens and in the reference.
  void Seed() {
    for (LONG y = 0; y < LONG(height); ++y)
      for (LONG x = 0; x < LONG(width); ++x) {
        ULONG v = RandomPixel();
        SetScreenPixel(x, y, v);
        SetRefPixel(x, y, v);
      }
  }
  // Fills screens and reference with one value.
  void Clear(ULONG v) {
    for (LONG y = 0; y < LONG(height); ++y)
      for (LONG x = 0; x < LONG(width); ++x) {
        SetScreenPixel(x, y, v);
        SetRefPixel(x, y, v);
      }
  }

  // Every pixel of the screens equals the reference; the first differences
  // are listed.
  ::testing::AssertionResult SameAsReference() const {
    std::ostringstream out;
    int bad = 0;
    for (LONG y = 0; y < LONG(height); ++y)
      for (LONG x = 0; x < LONG(width); ++x) {
        ULONG s = ScreenPixel(x, y), r = RefPixel(x, y);
        if (s == r) continue;
        if (bad < 6) out << " (" << x << "," << y << ") screen " << std::hex << s << " ref " << r << std::dec;
        ++bad;
      }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << out.str();
  }

  RECTL RandomRect(LONG minSize = 1) {
    LONG w = LONG(width), h = LONG(height);
    LONG l = LONG(rng() % ULONG(w - minSize)), t = LONG(rng() % ULONG(h - minSize));
    LONG r = l + minSize + LONG(rng() % ULONG(w - l - minSize + 1));
    LONG b = t + minSize + LONG(rng() % ULONG(h - t - minSize + 1));
    return {l, t, r, b};
  }

  // True when the driver sent a screen read of its own (the refresh of a
  // hand-back) since the logs were cleared.
  bool HandedBack() const {
    for (ULONG i = 0; i < pdev()->numScreens; ++i)
      for (uint32_t w : dev.board->WordLog(int(i)))
        if (w == (0x34020000u | 0x8000u)) return true;
    return false;
  }
  void ClearLogs() {
    for (ULONG i = 0; i < pdev()->numScreens; ++i) dev.board->ClearWordLog(int(i));
  }
};

// Clip objects of every complexity around an area.
enum class ClipKind { kNone, kTrivial, kRect, kComplex };
inline const char* ClipName(ClipKind k) {
  switch (k) {
    case ClipKind::kNone: return "none";
    case ClipKind::kTrivial: return "trivial";
    case ClipKind::kRect: return "rect";
    case ClipKind::kComplex: return "complex";
  }
  return "?";
}
inline const ClipKind kClipKinds[] = {ClipKind::kNone, ClipKind::kTrivial, ClipKind::kRect, ClipKind::kComplex};

struct Clip {
  std::unique_ptr<kmx::gdi::ClipObject> obj;
  CLIPOBJ* get() const { return obj ? obj->get() : nullptr; }
  // Rectangles scattered over the desktop for complex clipping.
  static Clip Make(ClipKind kind, const RECTL& area, ULONG deskW, ULONG deskH) {
    Clip c;
    LONG w = LONG(deskW), h = LONG(deskH);
    switch (kind) {
      case ClipKind::kNone: break;
      case ClipKind::kTrivial:
        c.obj = std::make_unique<kmx::gdi::ClipObject>(kmx::gdi::ClipObject::Trivial(area));
        break;
      case ClipKind::kRect:
        c.obj = std::make_unique<kmx::gdi::ClipObject>(
            kmx::gdi::Region(RECTL{w / 5, h / 6, w - w / 4, h - h / 5}));
        break;
      case ClipKind::kComplex:
        c.obj = std::make_unique<kmx::gdi::ClipObject>(kmx::gdi::Region{
            RECTL{2, 3, w / 3, h / 2}, RECTL{w / 4, h / 3, w / 2 + 7, h - 4}, RECTL{w / 2 + 11, 1, w - 3, h / 3},
            RECTL{w - w / 5, h / 2, w, h}, RECTL{0, h - 9, w / 6, h}});
        break;
    }
    return c;
  }
};

}  // namespace kmxtest
