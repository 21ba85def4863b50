// A surface the engine draws on: the display's device surface, with the
// driver's entry points where its hook flags ask for them, or an engine bitmap
// (a memory context's bitmap, the headless desktop), drawn by the engine's own
// renderer. Coordinates are the surface's.
#pragma once

#include <map>
#include <vector>

#include "kmx/engine_private.h"
#include "kmx/region.h"
#include "kmx/user.h"
#include "font.h"

namespace kmx::user {

// The window system keeps its visible regions in the engine's banded regions.
using kmx::gdi::Region;

inline bool EmptyRect(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool SameRect(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct GdiObject;

class SurfaceCanvas {
 public:
  SurfaceCanvas() = default;
  // `driver` is the display driver's function table for the device surface,
  // null for an engine bitmap. `palette`: the device palette at 8 bits per pixel.
  SurfaceCanvas(SURFOBJ* pso, const std::map<ULONG, PFN>* driver, FLONG hooks,
                std::vector<PALETTEENTRY> palette = {});

  SURFOBJ* surface() const { return pso_; }
  int width() const { return pso_ ? pso_->sizlBitmap.cx : 0; }
  int height() const { return pso_ ? pso_->sizlBitmap.cy : 0; }
  int bitsPerPixel() const;
  // While dropped (the display is switched away) nothing is drawn.
  void SetDropped(bool dropped) { dropped_ = dropped; }

  void Fill(const Region& clip, const RECTL& box, DWORD rop, const GdiObject* brush, COLORREF text, COLORREF bk,
            POINT brushOrigin);
  // From `src` (this surface or another of the same format) at `from` to `dest`.
  void Copy(const Region& clip, const RECTL& dest, const SurfaceCanvas& src, POINT from, DWORD rop);
  void Line(const Region& clip, const POINT* points, int count, const GdiObject& pen, int mix);
  // (x, y) is the top left of the first cell; `underline` marks one character
  // (an index into text, or -1).
  void Text(const Region& clip, int x, int y, const char* text, int count, COLORREF fg, COLORREF bk, bool opaque,
            FontKind font = FontKind::Fixed, int underline = -1);
  COLORREF Pixel(int x, int y) const;

  ULONG DevicePixel(COLORREF color) const;
  const std::vector<PALETTEENTRY>& palette() const { return palette_; }
  COLORREF ColorOf(ULONG pixel) const;

 private:
  template <typename F>
  F Hooked(FLONG hook, ULONG index) const {
    if (!driver_ || !(hooks_ & hook)) return nullptr;
    auto it = driver_->find(index);
    return it == driver_->end() ? nullptr : reinterpret_cast<F>(it->second);
  }
  kmx::gdi::Brush MakeBrush(const GdiObject* brush, COLORREF text, COLORREF bk) const;
  bool Dropped() const { return dropped_ || !pso_; }

  SURFOBJ* pso_ = nullptr;
  const std::map<ULONG, PFN>* driver_ = nullptr;
  FLONG hooks_ = 0;
  std::vector<PALETTEENTRY> palette_;
  bool dropped_ = false;
};

}  // namespace kmx::user
