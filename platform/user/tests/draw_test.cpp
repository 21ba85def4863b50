// What dialogs draw with: formatted text in the dialog font, rectangles with
// wide pens, stretched bitmaps, object queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kmx/machine.h"
#include "kmx/user_test.h"

namespace {

// Puts a white 200x100 popup at the desktop's origin before each test, with the dialog font
// selected into its context. The fixture is destroyed after TearDown, so the desktop outlives the
// window and the context.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    window_ = CreateWindowExA(0, "plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
    dc_ = GetDC(window_);
    RECT all{0, 0, 200, 100};
    FillRect(dc_, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT));
  }
  void TearDown() override {
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  int Width(const char* text) {
    SIZE s{};
    GetTextExtentPoint32A(dc_, text, int(std::strlen(text)), &s);
    return s.cx;
  }
  // Columns [first, last] that hold a pixel of `color` within rows [top, bottom).
  std::pair<int, int> Columns(int top, int bottom, COLORREF color) {
    // Both start values lie outside the scanned columns 0 to 199. If no pixel matches, the result
    // is {1000, -1}, so a test that expects ink near a left edge fails when nothing was drawn.
    int first = 1000, last = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 200; ++x)
        if (GetPixel(dc_, x, y) == color) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return {first, last};
  }
  kmx::test::HeadlessDesktop desktop_{320, 240};
  HWND window_ = 0;
  HDC dc_ = 0;
};

TEST_F(Drawing, DialogFontBaseUnits) {
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
  // Dialog templates count in quarters of the average character width and eighths of the height,
  // so with 6 and 13 a control 40 units wide is 40 * 6 / 4 = 60 pixels.
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  // Proportional: narrow letters take less room than wide ones.
  EXPECT_LT(Width("iiii"), Width("mmmm"));
}

TEST_F(Drawing, TextIsAlignedInItsRectangle) {
  struct Case {
    UINT format;
    int left;  // where the text's box starts
  };
  const int w = Width("Less");
  // The box is 180 pixels wide. Were "Less" 24 pixels wide, its left edge would be 10, 10 + 156 /
  // 2 = 88 or 190 - 24 = 166.
  const Case cases[] = {{DT_LEFT, 10}, {DT_CENTER, 10 + (180 - w) / 2}, {DT_RIGHT, 190 - w}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RECT all{0, 0, 200, 100};
    // Wipes the text of the case before, whose black pixels Columns would otherwise count.
    FillRect(dc_, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    RECT r{10, 20, 190, 40};
    DrawTextA(dc_, "Less", -1, &r, c.format | DT_SINGLELINE | DT_VCENTER);
    const auto [first, last] = Columns(20, 40, 0);
    EXPECT_GE(first, c.left);
    EXPECT_LE(last, c.left + w);
    // Allows one blank column in front of the first glyph. This bound also catches a call that
    // drew nothing.
    EXPECT_LE(first, c.left + 1);
  }
}

TEST_F(Drawing, PrefixesUnderlineAndDoubleAmpersandsShowOne) {
  RECT measured{0, 0, 200, 20};
  DrawTextA(dc_, "a&&b", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
  // DT_CALCRECT draws nothing and sets the right edge. As the rectangle starts at 0, that edge is
  // the width itself.
  EXPECT_EQ(measured.right, Width("a&b"));
  RECT r{0, 0, 200, 13};
  DrawTextA(dc_, "&Set", -1, &r, DT_LEFT | DT_SINGLELINE);
  // The underline sits below the glyphs, under the S only.
  const auto [first, last] = Columns(11, 12, 0);
  // The scan covers row 11 alone, as its bottom bound is exclusive. An underline running on below
  // the "e" would reach Width("S") or more.
  EXPECT_EQ(first, 0);
  EXPECT_LT(last, Width("S"));
  RECT clip{0, 30, 200, 43};
  // Uses rows 30 to 42, clear of the first text. With DT_NOPREFIX the ampersand is a glyph like
  // the others, so the ink spans four characters, less up to two columns at the right end.
  DrawTextA(dc_, "&Set", -1, &clip, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(Columns(30, 43, 0).first, 0);
  EXPECT_GE(Columns(30, 43, 0).second, Width("&Set") - 2);
}

TEST_F(Drawing, WordBreakWrapsAtTheWidth) {
  // One spare pixel lets "Less more" fit, while the last word has to wrap, which gives two lines
  // of 13.
  RECT r{0, 0, Width("Less more") + 1, 100};
  const int height = DrawTextA(dc_, "Less more less", -1, &r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(height, 2 * 13);
}

TEST_F(Drawing, WidePenOutlinesInside) {
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc_, pen);
  SelectObject(dc_, brush);
  // Right and bottom are exclusive, so the figure covers columns 10 to 39 and rows 10 to 29. The
  // pen takes columns 10 to 12 on the left, and the fill starts at 13.
  ASSERT_TRUE(Rectangle(dc_, 10, 10, 40, 30));
  EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 12, 20), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 13, 20), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 39, 29), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 40, 30), RGB(255, 255, 255));
  // GDI does not delete a pen or brush that is still selected into a context, so stock objects
  // take their place first.
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST_F(Drawing, StretchBltScalesByNearestPixels) {
  HDC memory = CreateCompatibleDC(dc_);
  HBITMAP bitmap = CreateCompatibleBitmap(dc_, 2, 1);
  SelectObject(memory, bitmap);
  SetPixel(memory, 0, 0, RGB(255, 0, 0));
  SetPixel(memory, 1, 0, RGB(0, 255, 0));
  BITMAP info{};
  EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 1);
  // Two source pixels become eight, four columns for each: 50 to 53 are red, 54 to 57 green, and
  // 58 is outside the target.
  ASSERT_TRUE(StretchBlt(dc_, 50, 50, 8, 4, memory, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 53, 53), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 54, 50), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 58, 50), RGB(255, 255, 255));
  // The context goes first, so the bitmap is no longer selected when it is deleted.
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST(EscapeObserver, SeesWhatTheDriverAnswers) {
  kmx::Machine machine;
  ASSERT_TRUE(machine.ok());
  std::vector<std::pair<ULONG, ULONG>> seen;
  kmx::test::SetEscapeObserver([&](const kmx::test::EscapeCall& c, ULONG result) {
    seen.push_back({c.escape, result});
  });
  HDC dc = GetDC(0);
  const DWORD query = 0x544C4F58;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&query), 0, nullptr), 1);
  ReleaseDC(0, dc);
  // The observer holds a reference to the local vector, so it is removed before that vector goes
  // out of scope.
  kmx::test::SetEscapeObserver({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, ULONG(QUERYESCSUPPORT));
  EXPECT_EQ(seen[0].second, 1u);
}

}  // namespace
