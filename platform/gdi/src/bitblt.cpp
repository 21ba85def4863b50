// The reference renderer's block transfers: EngBitBlt, EngCopyBits, EngPaint.
// Device surfaces are read and written through the driver's DrvCopyBits on
// the calling thread.
#include <algorithm>
#include <cstring>

#include "pixels.h"

namespace kmx::gdi {
namespace {

// Equal edges are not inverted. The entry points let such a rectangle through, and Blt then
// returns TRUE without drawing.
bool Inverted(const RECTL& r) { return r.right < r.left || r.bottom < r.top; }
// Also true for an inverted rectangle, which is what Intersect returns for two that lie apart.
bool EmptyRect(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
// The result is not normalised: x ranges 0..10 and 20..30 give left 20 and right 10. Test it with
// EmptyRect before using its width or height.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
RECTL Shift(const RECTL& r, LONG dx, LONG dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
RECTL Extent(const SURFOBJ* pso) { return {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

// Built on first use and shared by all later calls. The static owns the object, so callers must
// not free it.
XLATEOBJ* TrivialXlate() {
  static Xlate trivial = Xlate::Trivial();
  return trivial.get();
}

}  // namespace

// A bitmap without pvScan0 counts as a device surface, as there are no bits to address directly.
// Null gives false, so callers check for it themselves.
bool IsDeviceSurface(const SURFOBJ* pso) {
  return pso != nullptr && (pso->iType != STYPE_BITMAP || pso->pvScan0 == nullptr);
}

// The lock is released before the bitmap is deleted. Both steps are conditional because Read can
// return before it has made either one. Pixels changed since Read are lost unless WriteBack ran.
DeviceWindow::~DeviceWindow() {
  if (temp_) EngUnlockSurface(temp_);
  if (handle_) EngDeleteSurface(handle_);
}

// Copies the area into a temporary top-down bitmap of the device's own format, with the area's top
// left corner at (0, 0): {10, 20, 30, 25} gives a 20 by 5 bitmap, and device pixel (12, 21) is at
// (2, 1). After a failure the destructor frees whatever was made.
bool DeviceWindow::Read(SURFOBJ* device, const RECTL& area) {
  auto copy = DeviceFunction<PFN_DrvCopyBits>(device->hdev, INDEX_DrvCopyBits);
  if (copy == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  device_ = device;
  area_ = area;
  SIZEL size = {area.right - area.left, area.bottom - area.top};
  handle_ = EngCreateBitmap(size, 0, device->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (handle_ == 0) return false;
  temp_ = EngLockSurface(handle_);
  RECTL whole = {0, 0, size.cx, size.cy};
  POINTL from = {area.left, area.top};
  if (!copy(temp_, device, nullptr, TrivialXlate(), &whole, &from)) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  return true;
}

// Needs an earlier successful Read, which set the device, area and bitmap. The whole area goes
// back, not just the pixels that were drawn.
bool DeviceWindow::WriteBack() {
  auto copy = DeviceFunction<PFN_DrvCopyBits>(device_->hdev, INDEX_DrvCopyBits);
  RECTL dst = area_;
  POINTL from = {0, 0};
  if (copy == nullptr || !copy(device_, temp_, nullptr, TrivialXlate(), &dst, &from)) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  return true;
}

// The whole of EngBitBlt on checked arguments.
static BOOL Blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                const RECTL& target, const POINTL* pptlSrc, const POINTL* pptlMask, BRUSHOBJ* pbo,
                const POINTL* pptlBrush, ROP4 rop4) {
  // The low byte applies where the mask is 1 and the high byte where it is 0. With 0xAACC, mask 1
  // copies the source and mask 0 keeps the destination. Equal bytes make the mask irrelevant.
  ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  bool needSource = Rop3NeedsSource(fore) || Rop3NeedsSource(back);
  bool needPattern = Rop3NeedsPattern(fore) || Rop3NeedsPattern(back);
  bool needMask = fore != back;

  BrushSource brush;
  if (needPattern && !brush.Init(pbo, pptlBrush)) return Fail(ERROR_INVALID_PARAMETER);
  if (needSource && (psoSrc == nullptr || pptlSrc == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
  // Without a mask surface the brush's own mask serves. That requires a rop which uses the
  // pattern, since otherwise brush.Init was never called.
  bool brushMask = needMask && psoMask == nullptr;
  if (brushMask && !(needPattern && brush.HasMask())) return Fail(ERROR_INVALID_PARAMETER);
  if (needMask && psoMask != nullptr && psoMask->iBitmapFormat != BMF_1BPP)
    return Fail(ERROR_INVALID_PARAMETER);

  // What may be drawn: the target rectangle within the target, and where a
  // source or mask is read, within them too.
  RECTL area = Intersect(target, Extent(psoTrg));
  POINTL srcOffset = {0, 0}, maskOffset = {0, 0};
  if (needSource) {
    // Added to a target coordinate, the offset gives the source coordinate. With target.left 100
    // and source x 30 it is -70, so a source 50 wide covers target columns 70 to 119 and the
    // drawing stops before 120.
    srcOffset = {pptlSrc->x - target.left, pptlSrc->y - target.top};
    area = Intersect(area, Shift(Extent(psoSrc), -srcOffset.x, -srcOffset.y));
  }
  if (needMask && psoMask != nullptr) {
    POINTL m = pptlMask ? *pptlMask : POINTL{0, 0};
    maskOffset = {m.x - target.left, m.y - target.top};
    area = Intersect(area, Shift(Extent(psoMask), -maskOffset.x, -maskOffset.y));
  }
  if (EmptyRect(area)) return TRUE;
  std::vector<RECTL> rects;
  if (!ClipRects(pco, area, rects)) return Fail(ERROR_INVALID_PARAMETER);
  if (rects.empty()) return TRUE;
  // The bounding box of the clip rectangles. Source pixels and the device window are fetched for
  // all of it, gaps included, and indexed from its corner.
  RECTL work = rects.front();
  for (const RECTL& r : rects)
    work = {std::min(work.left, r.left), std::min(work.top, r.top), std::max(work.right, r.right),
            std::max(work.bottom, r.bottom)};
  LONG w = work.right - work.left, h = work.bottom - work.top;

  // A plain copy between bitmaps of one byte-sized format moves whole rows.
  EngXlate* engine = XlateRegistry().Find(pxlo);
  bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) ||
                 (engine != nullptr && engine->kind == XlateKind::kTrivial);
  // The rop4 test must come first: 0xCCCC needs a source, so psoSrc was checked above, while other
  // rops may arrive here with it null.
  bool rowCopy = rop4 == 0xCCCC && trivial && psoSrc->iBitmapFormat == psoTrg->iBitmapFormat &&
                 BitsPerPixel(psoTrg->iBitmapFormat) >= 8;
  // Zero for formats under 8 bpp, so it may be used only when rowCopy is set.
  size_t pixelBytes = BitsPerPixel(psoTrg->iBitmapFormat) / 8;

  // The source, translated, is taken before anything is written: source and
  // target may be the same bitmap.
  std::vector<ULONG> source;
  std::vector<BYTE> sourceRows;
  if (needSource) {
    RECTL from = Shift(work, srcOffset.x, srcOffset.y);
    DeviceWindow srcWindow;
    Bitmap src;
    LONG sx = from.left, sy = from.top;
    // The window holds just the wanted part, so reading starts at its (0, 0). It is released at
    // the end of this block, by which time the pixels are in one of the two vectors.
    if (IsDeviceSurface(psoSrc)) {
      if (!srcWindow.Read(psoSrc, from)) return FALSE;
      src.Attach(srcWindow.Temp());
      sx = sy = 0;
    } else if (!src.Attach(psoSrc)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    if (rowCopy) {
      size_t rowBytes = size_t(w) * pixelBytes;
      sourceRows.resize(rowBytes * size_t(h));
      for (LONG y = 0; y < h; ++y)
        std::memcpy(sourceRows.data() + size_t(y) * rowBytes,
                    src.Row(sy + y) + size_t(sx) * pixelBytes, rowBytes);
    } else {
      source.resize(size_t(w) * size_t(h));
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
          ULONG v = src.Get(sx + x, sy + y);
          // Engine translations are applied directly, and a translation the registry doesn't know
          // goes through XLATEOBJ_iXlate. The drawing loop then works with target pixel values
          // only.
          if (!trivial) v = engine ? TranslateColor(*engine, v) : XLATEOBJ_iXlate(pxlo, v);
          source[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    }
  }
  Bitmap mask;
  if (needMask && psoMask != nullptr && !mask.Attach(psoMask)) return Fail(ERROR_INVALID_PARAMETER);

  DeviceWindow dstWindow;
  Bitmap dst;
  LONG dx = 0, dy = 0;  // target coordinates to bitmap coordinates
  // The target is read even when the rop ignores it, because WriteBack returns the whole window
  // and pixels between the clip rectangles must keep their values.
  if (IsDeviceSurface(psoTrg)) {
    if (!dstWindow.Read(psoTrg, work)) return FALSE;
    dst.Attach(dstWindow.Temp());
    dx = -work.left;
    dy = -work.top;
  } else if (!dst.Attach(psoTrg)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }

  ULONG bits = dst.Mask();
  if (rowCopy) {
    size_t rowBytes = size_t(w) * pixelBytes;
    for (const RECTL& r : rects)
      for (LONG y = r.top; y < r.bottom; ++y)
        std::memcpy(dst.Row(y + dy) + size_t(r.left + dx) * pixelBytes,
                    sourceRows.data() + size_t(y - work.top) * rowBytes +
                        size_t(r.left - work.left) * pixelBytes,
                    size_t(r.right - r.left) * pixelBytes);
    // Leaves the pixel loop below with nothing to do, while a device target still reaches its
    // WriteBack.
    rects.clear();
  }
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        ULONG rop3 = fore;
        if (needMask) {
          ULONG m = brushMask ? brush.MaskAt(x, y) : mask.Get(x + maskOffset.x, y + maskOffset.y);
          rop3 = m ? fore : back;
        }
        ULONG p = needPattern ? brush.At(x, y) : 0;
        // Source values are stored relative to work with w per row: with work at (40, 10) and w
        // 20, target pixel (43, 12) is entry 2 * 20 + 3 = 43.
        ULONG s = needSource ? source[size_t(y - work.top) * size_t(w) + size_t(x - work.left)] : 0;
        ULONG d = dst.Get(x + dx, y + dy);
        dst.Put(x + dx, y + dy, ApplyRop3(rop3, p, s, d) & bits);
      }
    }
  }
  if (IsDeviceSurface(psoTrg) && !dstWindow.WriteBack()) return FALSE;
  return TRUE;
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  // Only two rop3 bytes are accepted, so higher bits are an error. Source, mask and brush may be
  // null here; Blt rejects the call if the rop needs one.
  if (psoTrg == nullptr || prclTrg == nullptr || rop4 > 0xFFFF || Inverted(*prclTrg))
    return Fail(ERROR_INVALID_PARAMETER);
  return Blt(psoTrg, psoSrc, psoMask, pco, pxlo, *prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL EngCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                 POINTL* pptlSrc) {
  if (psoDst == nullptr || psoSrc == nullptr || prclDst == nullptr || pptlSrc == nullptr ||
      Inverted(*prclDst))
    return Fail(ERROR_INVALID_PARAMETER);
  // SRCCOPY's rop3 in both bytes, so neither a mask nor a brush is needed.
  return Blt(psoDst, psoSrc, nullptr, pco, pxlo, *prclDst, pptlSrc, nullptr, nullptr, nullptr,
             0xCCCC);
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  ULONG fore = mix & 0xFF;
  // Only the low byte of the mix counts. A clip object is required, as its bounds serve as the
  // target rectangle.
  if (pso == nullptr || pco == nullptr || fore < R2_BLACK || fore > R2_WHITE ||
      Inverted(pco->rclBounds))
    return Fail(ERROR_INVALID_PARAMETER);
  ULONG rop3 = Rop3OfMix(fore);
  // The same rop3 in both bytes keeps Blt from asking for a mask: 0xF0, a plain brush copy,
  // becomes 0xF0F0. Mixes involve only pen and destination, so the source stays null.
  return Blt(pso, nullptr, nullptr, pco, nullptr, pco->rclBounds, nullptr, nullptr, pbo,
             pptlBrushOrg, rop3 | (rop3 << 8));
}

}  // extern "C"
