/*
 * Tests device contexts on a headless desktop: escapes, pixel formats, drawing, memory bitmaps,
 * brushes and text. Each test starts with a fresh 64 by 48 popup and its context, plus a hook that
 * records each escape and returns a value the test picks, so both directions of an escape can be
 * checked. Drawing is judged by reading single pixels back, through the same context or another
 * one on the same surface. The hook and the pixel format list are set through free functions
 * rather than held by the fixture, so teardown resets both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "kmx/user_test.h"

namespace {

// The input bytes are copied while the hook runs, so a test can read them after the escape has
// returned without relying on the pointer in the call.
struct Recorded {
  kmx::test::EscapeCall call;
  std::vector<unsigned char> in;
};

class Contexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    kmx::test::SetEscapeHook([this](const kmx::test::EscapeCall& c) {
      const auto* p = static_cast<const unsigned char*>(c.in);
      calls_.push_back({c, std::vector<unsigned char>(p, p + c.inSize)});
      // Read at the time of the call, so a test can change the answer after SetUp has installed
      // the hook.
      return answer_;
    });
    window_ = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 48, 0, 0, 0, nullptr);
    dc_ = GetDC(window_);
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and must be gone before the fixture is.
    kmx::test::SetEscapeHook(nullptr);
    kmx::test::SetHeadlessPixelFormats({});
  }
  kmx::test::HeadlessDesktop desktop_{200, 150};
  std::vector<Recorded> calls_;
  ULONG answer_ = 1;
  HWND window_ = 0;
  HDC dc_ = 0;
};

TEST_F(Contexts, WindowFromDcAndRelease) {
  EXPECT_EQ(WindowFromDC(dc_), window_);
  HDC screen = GetDC(0);
  EXPECT_EQ(WindowFromDC(screen), GetDesktopWindow());
  EXPECT_EQ(ReleaseDC(window_, screen), 1);  // the context decides, not the window argument
  // The first release ended the handle, so a second one fails and the context no longer maps to a
  // window.
  EXPECT_EQ(ReleaseDC(0, screen), 0);
  EXPECT_EQ(WindowFromDC(screen), 0u);
  // An unknown window gives no context. Only 0 stands for the whole screen.
  EXPECT_EQ(GetDC(0x1234), 0u);
}

TEST_F(Contexts, EscapeReachesTheDriverSideOnTheCallingThread) {
  const DWORD query[1] = {0x1100};
  char out[8] = {};
  // All bits set in the unsigned answer come back as -1 from the signed result, so the answer is
  // passed on as it is and not reduced to success or failure.
  answer_ = 0xFFFFFFFFu;
  EXPECT_EQ(ExtEscape(dc_, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(query), 8, out), -1);
  ASSERT_EQ(calls_.size(), 1u);
  const auto& c = calls_[0].call;
  EXPECT_FALSE(c.draw);
  EXPECT_EQ(c.dc, dc_);
  EXPECT_EQ(c.window, window_);
  EXPECT_EQ(c.escape, ULONG(QUERYESCSUPPORT));
  EXPECT_EQ(c.inSize, 4u);
  EXPECT_EQ(c.outSize, 8u);
  EXPECT_EQ(c.out, out);
  EXPECT_EQ(std::memcmp(calls_[0].in.data(), query, 4), 0);

  // Both calls arrive at the same hook and are told apart by the draw flag. This one takes no
  // output buffer, so the recorded output size is 0.
  EXPECT_EQ(DrawEscape(dc_, 0x544C4F58, 4, reinterpret_cast<LPCSTR>(query)), -1);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_TRUE(calls_[1].call.draw);
  EXPECT_EQ(calls_[1].call.outSize, 0u);
}

TEST_F(Contexts, EscapeHeadCarriesOnlyTheEngineWindowObject) {
  // The caller's own pointer bytes never reach the driver, and its buffer is untouched.
  for (DWORD flags : {0u, 1u}) {
    calls_.clear();
    unsigned char head[20];
    // The filler makes any changed byte visible. Bytes 0 to 3 and 4 to 7 are then overwritten with
    // the two values, bytes 8 to 15 must arrive as zero for either flag, and byte 16 must still be
    // filler, which marks the end of the replaced range.
    std::memset(head, 0xAB, sizeof head);
    const DWORD sub = 0x20008;
    std::memcpy(head, &sub, 4);
    std::memcpy(head + 4, &flags, 4);
    ASSERT_EQ(ExtEscape(dc_, 4352, sizeof head, reinterpret_cast<LPCSTR>(head), 0, nullptr), 1);
    ASSERT_EQ(calls_.size(), 1u);
    const auto& in = calls_[0].in;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(in[i], 0) << "byte " << i << " flags " << flags;
    EXPECT_EQ(in[16], 0xAB);
    EXPECT_EQ(head[8], 0xAB);
  }
}

TEST_F(Contexts, EscapeSizesPassAsGivenAndBadInputFails) {
  const char in[4] = {};
  ASSERT_EQ(ExtEscape(dc_, 4352, 3, in, 0, nullptr), 1);  // short: the driver judges it
  EXPECT_EQ(calls_.back().call.inSize, 3u);
  ASSERT_EQ(ExtEscape(dc_, 4352, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(calls_.back().call.inSize, 0u);
  // Far more than any escape needs: all of it reaches the driver unchanged.
  std::vector<char> big(1 << 20, 0x3C);
  ASSERT_EQ(ExtEscape(dc_, 4352, int(big.size()), big.data(), 0, nullptr), 1);
  ASSERT_EQ(calls_.back().in.size(), big.size());
  EXPECT_EQ(calls_.back().in.back(), 0x3C);
  // Byte 16 is the first one past the range that the head test expects to be replaced, so it must
  // still be the caller's.
  EXPECT_EQ(calls_.back().in[16], 0x3C);

  struct Bad {
    HDC dc;
    int inSize;
    const char* in;
    int outSize;
    DWORD error;
  };
  const Bad bad[] = {
      {0x4321, 4, in, 0, ERROR_INVALID_HANDLE},
      {dc_, -1, in, 0, ERROR_INVALID_PARAMETER},
      {dc_, 4, nullptr, 0, ERROR_INVALID_PARAMETER},
      {dc_, 4, in, 8, ERROR_INVALID_PARAMETER},  // output size without a buffer
  };
  // No row may reach the hook, so the number of recorded calls has to be the same after the loop.
  const size_t before = calls_.size();
  for (const Bad& b : bad) {
    // Three rows expect the same error, so without this reset a code left by one row could satisfy
    // the next.
    SetLastError(0);
    EXPECT_EQ(ExtEscape(b.dc, 8, b.inSize, b.in, b.outSize, nullptr), 0);
    EXPECT_EQ(GetLastError(), b.error);
  }
  EXPECT_EQ(calls_.size(), before);
}

TEST_F(Contexts, ExtremeCoordinatesAreClippedNotOverflowed) {
  constexpr int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  // A black window makes any stray white pixel from the next two calls show up.
  PatBlt(dc_, 0, 0, 64, 48, BLACKNESS);
  // Here x plus width is far above the largest int. If the sum wrapped round, the rectangle could
  // land in the window or be taken for a flipped one.
  EXPECT_TRUE(PatBlt(dc_, big - 5, small, big, big, WHITENESS));
  // The right edge is -2147483648 + 2147483647 = -1, so column 0 stays outside and the pixel read
  // next must still be black.
  EXPECT_TRUE(PatBlt(dc_, small, small, big, big, WHITENESS));  // reaches just short of 0
  EXPECT_EQ(GetPixel(dc_, 0, 0), 0u);
  // The offset from destination to source is itself too large for an int here, so clipping one
  // side against the other must not overflow either.
  EXPECT_TRUE(BitBlt(dc_, small, 0, big, 10, dc_, big, big, SRCCOPY));
  EXPECT_TRUE(TextOutA(dc_, big, big, "x", 1));
  const POINT far[2] = {{small, small}, {big, big}};
  EXPECT_TRUE(Polyline(dc_, far, 2));
  EXPECT_EQ(GetPixel(dc_, big, big), CLR_INVALID);

  HWND huge = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, big, small, big, big, 0, 0, 0, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(huge, &r));
  // Position and size are each limited to 32767 in magnitude, which puts the right edge at 32767 +
  // 32767 = 65534.
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.top, -32767);
  EXPECT_EQ(r.right, 65534);
  // A negative width is taken as 0 instead of giving a right edge to the left of the left one.
  ASSERT_TRUE(SetWindowPos(huge, 0, small, 0, small, small, SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(huge, &r));
  EXPECT_EQ(r.left, r.right);  // no size
  DestroyWindow(huge);
}

TEST_F(Contexts, ContextOfADestroyedWindowFailsUntilReleased) {
  const char in[4] = {};
  DestroyWindow(window_);
  SetLastError(0);
  // The context handle outlives its window: using it fails and the hook is not called, yet
  // ReleaseDC still accepts it once, so the holder has to release it as usual.
  EXPECT_EQ(ExtEscape(dc_, 8, 4, in, 0, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(GetPixelFormat(dc_), 0);
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 1, 1, BLACKNESS));
  EXPECT_EQ(ReleaseDC(window_, dc_), 1);
}

PIXELFORMATDESCRIPTOR Format(DWORD flags, BYTE depth) {
  // Value initialisation leaves the fields not set below at zero.
  PIXELFORMATDESCRIPTOR p{};
  p.nSize = sizeof p;
  p.nVersion = 1;
  p.dwFlags = flags;
  p.cColorBits = 32;
  p.cDepthBits = depth;
  return p;
}

TEST_F(Contexts, PixelFormatsAreChosenSetOnceAndSwapped) {
  constexpr DWORD gl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  // Formats are numbered from 1 in list order: 1 is double-buffered with depth 24, 2 is
  // single-buffered with depth 24, and 3 is single-buffered with depth 16.
  kmx::test::SetHeadlessPixelFormats({Format(gl | PFD_DOUBLEBUFFER, 24), Format(gl, 24), Format(gl, 16)});
  // A null descriptor just asks for the count. A successful query returns the count too, while
  // index 4, one past the end, gives 0.
  EXPECT_EQ(DescribePixelFormat(dc_, 0, 0, nullptr), 3);
  PIXELFORMATDESCRIPTOR p{};
  EXPECT_EQ(DescribePixelFormat(dc_, 2, sizeof p, &p), 3);
  EXPECT_EQ(p.dwFlags, gl);
  EXPECT_EQ(DescribePixelFormat(dc_, 4, sizeof p, &p), 0);

  PIXELFORMATDESCRIPTOR single = Format(gl, 24);
  // Formats 2 and 3 are both single-buffered, so the requested depth of 24 decides for 2.
  EXPECT_EQ(ChoosePixelFormat(dc_, &single), 2);
  PIXELFORMATDESCRIPTOR dbl = Format(gl | PFD_DOUBLEBUFFER, 16);
  // Format 3 has the exact depth of 16, but double buffering weighs more, so format 1 is chosen
  // although its depth is 24.
  EXPECT_EQ(ChoosePixelFormat(dc_, &dbl), 1);

  // Choosing a format does not set it: the window still has none, and swapping fails until it has
  // one.
  EXPECT_EQ(GetPixelFormat(dc_), 0);
  // A number past the end fails without using up the one setting a window allows.
  EXPECT_FALSE(SetPixelFormat(dc_, 4, &p));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
  EXPECT_FALSE(SwapBuffers(dc_));
  ASSERT_TRUE(SetPixelFormat(dc_, 2, &p));
  // Once format 2 is set, another number is refused, while setting 2 again succeeds.
  EXPECT_FALSE(SetPixelFormat(dc_, 1, &p));
  EXPECT_TRUE(SetPixelFormat(dc_, 2, &p));
  EXPECT_EQ(GetPixelFormat(dc_), 2);
  HDC other = GetWindowDC(window_);
  EXPECT_EQ(GetPixelFormat(other), 2);  // the format belongs to the window
  EXPECT_FALSE(SwapBuffers(other));     // single-buffered
  ReleaseDC(window_, other);
  // The screen's context cannot be given a format.
  EXPECT_FALSE(SetPixelFormat(GetDC(0), 1, &p));
}

TEST_F(Contexts, DrawingUsesTheContextOriginAndObjects) {
  // The popup has no border or caption, so its window and client contexts share an origin and the
  // same coordinates name the same pixel in both.
  HDC window = GetWindowDC(window_);
  SelectObject(window, GetStockObject(BLACK_BRUSH));
  PatBlt(window, 0, 0, 64, 48, PATCOPY);
  EXPECT_EQ(GetPixel(dc_, 0, 0), 0u);
  // Covers x 2 to 5 and y 3 to 7, so (5,7) is the last pixel inside and (6,7) the first one
  // outside.
  PatBlt(dc_, 2, 3, 4, 5, WHITENESS);
  EXPECT_EQ(GetPixel(window, 2, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(window, 5, 7), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(window, 6, 7), 0u);
  // From (5,7) with extents of -2 the rectangle covers x 3 to 4 and y 5 to 6. Pixel (3,5) turns
  // from white to black, and the given corner (5,7) is left out.
  PatBlt(dc_, 5, 7, -2, -2, DSTINVERT);  // negative extents flip the rectangle
  EXPECT_EQ(GetPixel(dc_, 3, 5), 0u);
  EXPECT_EQ(GetPixel(dc_, 5, 7), RGB(255, 255, 255));
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 1, 1, SRCCOPY));  // needs a source

  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 255, 0));
  SelectObject(dc_, pen);
  MoveToEx(dc_, 10, 20, nullptr);
  LineTo(dc_, 20, 20);
  EXPECT_EQ(GetPixel(dc_, 10, 20), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 19, 20), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 20, 20), RGB(0, 255, 0));  // both end points, as the board draws them
  EXPECT_EQ(GetPixel(dc_, 21, 20), 0u);
  EXPECT_TRUE(DeleteObject(pen));         // selected: deleted on release

  // Source and destination are the same surface. The white pixel at (2,3) lands at (32,3).
  BitBlt(dc_, 30, 0, 10, 10, dc_, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(dc_, 32, 3), RGB(255, 255, 255));
  ReleaseDC(window_, window);
}

TEST_F(Contexts, MemoryContextsDrawIntoTheirBitmap) {
  HDC mem = CreateCompatibleDC(dc_);
  ASSERT_NE(mem, 0u);
  HBITMAP bm = CreateCompatibleBitmap(dc_, 16, 8);
  ASSERT_NE(bm, 0u);
  // The handle that SelectObject returns is the object selected before, so a non-zero value shows
  // that a new memory context already holds a bitmap.
  const HGDIOBJ first = SelectObject(mem, bm);
  EXPECT_NE(first, 0u);  // the 1x1 bitmap it started with
  EXPECT_EQ(WindowFromDC(mem), 0u);
  EXPECT_EQ(ReleaseDC(0, mem), 0);  // memory contexts are deleted, not released

  SelectObject(mem, GetStockObject(WHITE_BRUSH));
  PatBlt(mem, 0, 0, 16, 8, PATCOPY);
  // Leaves a black stripe in columns 4 to 7 on white. Reading x 16 is one past the width and gives
  // CLR_INVALID, not a colour.
  PatBlt(mem, 4, 0, 4, 8, BLACKNESS);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mem, 5, 7), 0u);
  EXPECT_EQ(GetPixel(mem, 16, 0), CLR_INVALID);

  // Bitmap to window and back.
  ASSERT_TRUE(BitBlt(dc_, 10, 10, 16, 8, mem, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(255, 255, 255));
  // Window x 14 is bitmap x 4, the first column of the stripe.
  EXPECT_EQ(GetPixel(dc_, 14, 10), 0u);
  PatBlt(dc_, 0, 0, 2, 2, WHITENESS);
  // The white 2 by 2 corner of the window goes over the top of the stripe, so (5,1) changes from
  // black to white.
  ASSERT_TRUE(BitBlt(mem, 4, 0, 2, 2, dc_, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mem, 5, 1), RGB(255, 255, 255));

  // The bits as an application sees them: COLORREF-ordered 32-bit pixels.
  std::vector<DWORD> bits(16 * 8);
  EXPECT_EQ(GetBitmapBits(bm, LONG(bits.size() * 4), bits.data()), LONG(bits.size() * 4));
  EXPECT_EQ(bits[0] & 0xFFFFFF, 0xFFFFFFu);
  // Row 7, column 6 is index 7 * 16 + 6 = 118, inside the stripe and below the two rows just
  // overwritten. The mask leaves the top byte out of the comparison.
  EXPECT_EQ(bits[7 * 16 + 6] & 0xFFFFFF, 0u);
  bits[3] = RGB(10, 20, 30);
  SetBitmapBits(bm, DWORD(bits.size() * 4), bits.data());
  // Index 3 turns up as pixel (3,0), so the first row in memory is the top one.
  EXPECT_EQ(GetPixel(mem, 3, 0), RGB(10, 20, 30));

  // One context at a time; deleting a selected bitmap waits for its context.
  HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, bm), 0u);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(GetPixel(mem, 3, 0), RGB(10, 20, 30));
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_EQ(GetBitmapBits(bm, 4, bits.data()), 0);  // gone with its context
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(dc_));  // window contexts are released

  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), 0u);  // not the display's format
  EXPECT_EQ(CreateCompatibleBitmap(dc_, 0, 4), 0u);
  // The temporary vector lives only until the end of this statement. The pixel read further down
  // shows that the bitmap took its own copy.
  HBITMAP made = CreateBitmap(2, 1, 1, 32, std::vector<DWORD>{RGB(1, 2, 3), RGB(4, 5, 6)}.data());
  HDC m2 = CreateCompatibleDC(0);
  SelectObject(m2, made);
  EXPECT_EQ(GetPixel(m2, 1, 0), RGB(4, 5, 6));
  DeleteDC(m2);
  DeleteObject(made);
}

TEST_F(Contexts, BlitSourcesAreReadOnlyInsideTheirSurface) {
  HDC mem = CreateCompatibleDC(dc_);
  HBITMAP bm = CreateCompatibleBitmap(dc_, 8, 8);
  SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 8, 8, WHITENESS);
  struct Case {
    const char* name;
    int srcX, srcY;
    POINT white, black;  // window points the copy must and must not reach
  };
  // With source -4,-4 window pixel (4,4) reads bitmap pixel (0,0), and (3,3) would need (-1,-1),
  // so it stays black. With source 4,4 window pixel (3,3) reads the last bitmap pixel (7,7), and
  // (4,4) would need (8,8).
  const Case cases[] = {
      {"starts above and left", -4, -4, {4, 4}, {3, 3}},
      {"runs off the bottom right", 4, 4, {3, 3}, {4, 4}},
      {"wholly outside", 1 << 20, -(1 << 20), {-1, -1}, {0, 0}},
  };
  for (const Case& c : cases) {
    PatBlt(dc_, 0, 0, 32, 32, BLACKNESS);
    ASSERT_TRUE(BitBlt(dc_, 0, 0, 32, 32, mem, c.srcX, c.srcY, SRCCOPY)) << c.name;
    // A negative white point marks the case in which nothing is copied. The blit itself still has
    // to report success.
    if (c.white.x >= 0) {
      EXPECT_EQ(GetPixel(dc_, c.white.x, c.white.y), RGB(255, 255, 255)) << c.name;
    }
    EXPECT_EQ(GetPixel(dc_, c.black.x, c.black.y), 0u) << c.name;
    EXPECT_EQ(GetPixel(dc_, 20, 20), 0u) << c.name;  // beyond the bitmap's 8x8
  }
  // The context goes first, so the bitmap is no longer selected when it is deleted.
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST_F(Contexts, PatternBrushTakesTextAndBackgroundColours) {
  const BYTE rows[8] = {0x80, 0x40, 0, 0, 0, 0, 0, 0x01};
  HBRUSH pattern = KmxCreatePatternBrush(rows);
  ASSERT_NE(pattern, 0u);
  SetTextColor(dc_, RGB(255, 0, 0));
  SetBkColor(dc_, RGB(0, 0, 255));
  RECT r{0, 0, 16, 16};
  FillRect(dc_, &r, pattern);
  // Set bits take the text colour, clear bits the background colour, and the highest bit of a
  // row's byte is leftmost: 0x80 colours x 0 of row 0 and leaves x 1 blue.
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 7, 7), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 8, 8), RGB(255, 0, 0));  // the pattern repeats every 8 pixels
  EXPECT_EQ(GetPixel(dc_, 9, 8), RGB(0, 0, 255));
  EXPECT_TRUE(DeleteObject(pattern));
  EXPECT_EQ(KmxCreatePatternBrush(nullptr), 0u);
}

TEST_F(Contexts, TextUsesTheBuiltInFontAndBackgroundMode) {
  // "I": its top row covers cell columns 2-4, four rows into the 7x16 cell.
  struct Case {
    int mode;
    int x, y;
    COLORREF expected;
  };
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), before = RGB(0, 255, 0);
  // The cell spans x 0 to 6 and y 0 to 15, so in opaque mode (6,15) is its last blue pixel and
  // (7,0) keeps the green from before. Transparent mode leaves green wherever the glyph has no
  // ink.
  const Case cases[] = {
      {TRANSPARENT, 2, 4, red}, {TRANSPARENT, 4, 4, red}, {TRANSPARENT, 1, 4, before}, {TRANSPARENT, 0, 0, before},
      {OPAQUE, 3, 10, red},     {OPAQUE, 1, 4, blue},     {OPAQUE, 6, 15, blue},       {OPAQUE, 7, 0, before},
  };
  for (const Case& c : cases) {
    // Each case repaints the window first, so that text or background from the case before cannot
    // decide the result.
    HBRUSH green = CreateSolidBrush(before);
    RECT all{0, 0, 64, 48};
    FillRect(dc_, &all, green);
    DeleteObject(green);
    SetTextColor(dc_, red);
    SetBkColor(dc_, blue);
    SetBkMode(dc_, c.mode);
    ASSERT_TRUE(TextOutA(dc_, 0, 0, "I", 1));
    EXPECT_EQ(GetPixel(dc_, c.x, c.y), c.expected) << c.mode << " at " << c.x << "," << c.y;
  }
  EXPECT_FALSE(TextOutA(dc_, 0, 0, nullptr, 3));
}

}  // namespace
