// Text over an OpenGL window goes into the buffer each pixel shows.
#include "gldesktop.h"
#include "kmx/engine_private.h"

extern "C" BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           MIX);

using namespace kmxtest;

namespace {

TEST(TextOverGL, DrawsIntoTheShownBuffer) {
  for (uint32_t screens : {1u, 2u}) {
    SCOPED_TRACE(screens);
    GLDesktop g(Config(201, screens));
    ASSERT_TRUE(g.ok);
    // On two screens the window straddles the border at 640.
    const LONG left = screens == 2 ? 630 : 100;
    HWND w = g.Add(RECTL{left, 100, left + 100, 200}, true);
    ASSERT_TRUE(g.Swap(w));  // the window shows B
    for (LONG x = left - 10; x < left + 20; ++x) {
      kmx::BoardPixel p = g.Px(x, 120);
      p.a = p.b = 0;
      g.SetPx(x, 120, p);
    }
    // One row of 24 set pixels from 8 left of the window into it.
    kmx::gdi::String::Glyph glyph{{left - 8, 120}, {0, 0}, {24, 1}, {0xFF, 0xFF, 0xFF}};
    kmx::gdi::String str({glyph});
    kmx::gdi::Brush fore = kmx::gdi::Brush::Solid(0x445566);
    ASSERT_TRUE(DrvTextOut(g.device.so, str, nullptr, nullptr, nullptr, nullptr, fore, nullptr, nullptr, 0x0D0D));
    EXPECT_STREQ(ZqHelperName(reinterpret_cast<const void*>(g.device.pdev->TextOut)), "ZqTextOut");
    for (LONG x = left - 8; x < left + 16; ++x) {
      kmx::BoardPixel p = g.Px(x, 120);
      const bool inWindow = x >= left;
      EXPECT_EQ(p.select, inWindow ? 1 : 0) << x;
      EXPECT_EQ(inWindow ? p.b : p.a, 0x445566u) << x;
      EXPECT_EQ(inWindow ? p.a : p.b, 0u) << x;
    }
    EXPECT_EQ(g.Px(left - 9, 120).a, 0u);
    EXPECT_EQ(g.Px(left + 16, 120).b, 0u);
  }
}

}  // namespace
