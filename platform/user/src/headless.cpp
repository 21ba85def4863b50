// The headless desktop: windows and device contexts without a machine. It
// draws into a plain 32-bit desktop image so tests of the context layer can
// look at pixels; escapes reach only the test hook.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "desktop.h"
#include "font.h"
#include "kmx/user_test.h"

using namespace kmx::user;

namespace {

std::vector<PIXELFORMATDESCRIPTOR>& Formats() {
  static std::vector<PIXELFORMATDESCRIPTOR> formats;
  return formats;
}

// Pixels are COLORREF values.
DWORD Rop3Pixel(ULONG rop3, DWORD p, DWORD s, DWORD dst) {
  DWORD out = 0;
  for (int bit = 0; bit < 24; ++bit) {
    const unsigned index = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((dst >> bit) & 1);
    out |= DWORD((rop3 >> index) & 1) << bit;
  }
  return out;
}

// The mix of a pen: R2_x is the rop3 whose pattern is the pen.
ULONG MixRop3(int mix) {
  const ULONG m = ULONG(mix - 1) & 0xF;  // bit (P << 1 | D) of the binary operation
  ULONG rop3 = 0;
  for (unsigned p = 0; p < 2; ++p)
    for (unsigned s = 0; s < 2; ++s)
      for (unsigned d = 0; d < 2; ++d) rop3 |= ((m >> ((p << 1) | d)) & 1) << ((p << 2) | (s << 1) | d);
  return rop3;
}

class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bitsPerPixel() const override { return 32; }

  ULONG Escape(const DeviceContext&, Window&, bool, ULONG, ULONG, void*, ULONG, void*) override { return 0; }

  int DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) override {
    const int count = int(Formats().size());
    if (pfd && format >= 1 && format <= count)
      std::memcpy(pfd, &Formats()[format - 1], std::min<size_t>(bytes, sizeof *pfd));
    return count;
  }
  BOOL SetPixelFormat(Window&, int) override { return TRUE; }
  BOOL SwapBuffers(Window& w) override {
    const int f = w.pixelFormat;
    return f >= 1 && f <= int(Formats().size()) && (Formats()[f - 1].dwFlags & PFD_DOUBLEBUFFER) ? TRUE : FALSE;
  }
  void WindowsChanged(const std::vector<Before>&, const Region&, const std::vector<Move>& moves) override {
    for (const Move& m : moves) {
      const Box b = m.area.bounds();
      Copy(m.area, b, POINT{b.left - m.dx, b.top - m.dy}, SRCCOPY);
    }
  }
  void WindowDestroyed(Window&) override {}

  void Fill(const Region& clip, const Box& box, DWORD rop, const GdiObject* brush, COLORREF text,
            COLORREF bk, POINT org) override {
    const Region area = clip.intersected(Region(box));
    for (const Box& r : area.rects())
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          DWORD& px = At(x, y);
          px = Rop3Pixel(Rop3Of(rop), BrushAt(brush, x - org.x, y - org.y, text, bk), 0, px);
        }
  }
  void Copy(const Region& clip, const Box& dest, POINT src, DWORD rop) override {
    const std::vector<DWORD> before = pixels_;  // overlap-safe
    const int dx = src.x - dest.left, dy = src.y - dest.top;
    const Region area = clip.intersected(Region(dest));
    for (const Box& r : area.rects())
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          const int sx = x + dx, sy = y + dy;
          const DWORD s = Inside(sx, sy) ? before[size_t(sy) * width_ + sx] : 0;
          DWORD& px = At(x, y);
          px = Rop3Pixel(Rop3Of(rop), 0, s, px);
        }
  }
  void Line(const Region& clip, const POINT* points, int count, const GdiObject& pen, int mix) override {
    const ULONG rop3 = MixRop3(mix);
    for (int i = 0; i + 1 < count; ++i) {
      // Integer DDA, last pixel excluded.
      int x0 = points[i].x, y0 = points[i].y;
      const int x1 = points[i + 1].x, y1 = points[i + 1].y;
      const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
      const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
      int err = dx + dy;
      while (x0 != x1 || y0 != y1) {
        if (clip.contains(x0, y0)) {
          DWORD& px = At(x0, y0);
          px = Rop3Pixel(rop3, pen.color, 0, px);
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x0 += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y0 += sy;
        }
      }
    }
  }
  void Text(const Region& clip, int x, int y, const char* text, int count, COLORREF fg, COLORREF bk,
            bool opaque) override {
    for (int i = 0; i < count; ++i) {
      const uint8_t* rows = GlyphRows(static_cast<unsigned char>(text[i]));
      const int left = x + kFontAdvance * i;
      for (int r = 0; r < kFontHeight; ++r)
        for (int c = 0; c < kFontAdvance; ++c) {
          const int gr = r - kFontTop, gc = c - 1;
          const bool on = gr >= 0 && gr < kGlyphHeight && gc >= 0 && gc < kGlyphWidth && (rows[gr] & (0x10 >> gc));
          if ((on || opaque) && clip.contains(left + c, y + r)) At(left + c, y + r) = on ? fg : bk;
        }
    }
  }
  COLORREF Pixel(int x, int y) override { return Inside(x, y) ? At(x, y) : CLR_INVALID; }
  void MovePointer(int, int) override {}

 private:
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  DWORD& At(int x, int y) { return pixels_[size_t(y) * width_ + x]; }
  static DWORD BrushAt(const GdiObject* b, int x, int y, COLORREF text, COLORREF bk) {
    if (!b) return 0;
    if (b->style == 2) return (b->pattern[unsigned(y) & 7] >> (7 - (unsigned(x) & 7))) & 1 ? text : bk;
    return b->color;
  }
  int width_, height_;
  std::vector<DWORD> pixels_;
};

}  // namespace

namespace kmx::test {

bool StartHeadlessDesktop(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::lock_guard lock(EngineLock());
  if (!StartDesktop(std::make_unique<HeadlessDisplay>(width, height))) return false;
  CurrentDesktop()->headless = true;
  return true;
}

void StopHeadlessDesktop() {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (CurrentDesktop() && CurrentDesktop()->headless) StopDesktop();
}

void SetHeadlessPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats) {
  std::lock_guard lock(EngineLock());
  Formats() = std::move(formats);
}

}  // namespace kmx::test
