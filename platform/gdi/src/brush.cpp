// Brush objects: solid colours and patterns, with the driver's realization.
#include <cstring>

#include "pixels.h"

namespace kmx::gdi {
namespace {

// An engine copy of a bitmap, locked; 0 on bad input.
HSURF CopyBitmap(SURFOBJ* pso, SURFOBJ** locked) {
  Bitmap from;
  if (!from.Attach(pso)) return 0;
  // The copy is top-down whichever way the source runs, so both sides go through Row(y), one row
  // at a time. RowBytes leaves out padding, which lets the two strides differ.
  HSURF h = EngCreateBitmap(pso->sizlBitmap, 0, pso->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (h == 0) return 0;
  // This lock is still held on return; FreeBitmap releases it.
  SURFOBJ* so = EngLockSurface(h);
  Bitmap to;
  to.Attach(so);
  ULONG rowBytes = RowBytes(from.format, from.cx);
  for (LONG y = 0; y < from.cy; ++y) std::memcpy(to.Row(y), from.Row(y), rowBytes);
  *locked = so;
  return h;
}

// Undoes CopyBitmap: drops its one lock, then deletes the surface. Handle 0 is accepted, so a
// brush without a mask needs no special case.
void FreeBitmap(HSURF h) {
  if (h == 0) return;
  if (EngSurface* s = FindSurface(h)) EngUnlockSurface(&s->so);
  EngDeleteSurface(h);
}

constexpr ULONG kMaxRealization = 1 << 20;

}  // namespace

Registry<EngBrush>& BrushRegistry() {
  static Registry<EngBrush> r;
  return r;
}

Brush::Brush() : brush_(std::make_unique<EngBrush>()) { brush_->bo = {}; }
Brush::Brush(Brush&&) noexcept = default;
// The old record moves into a local, whose destructor unregisters it and frees its bitmaps once
// the new record is in place.
Brush& Brush::operator=(Brush&& other) noexcept {
  Brush old(std::move(*this));
  brush_ = std::move(other.brush_);
  return *this;
}
Brush::~Brush() {
  if (!brush_) return;
  // The registries hold raw pointers, so both entries must go before brush_ frees the record.
  BrushRegistry().Remove(&brush_->bo);
  if (brush_->xlate) XlateRegistry().Remove(&brush_->xlate->xo);
  FreeBitmap(brush_->pattern);
  FreeBitmap(brush_->mask);
}
BRUSHOBJ* Brush::get() const { return brush_ ? &brush_->bo : nullptr; }
int Brush::realizeCalls() const { return brush_ ? brush_->realizeCalls : 0; }

Brush Brush::Solid(ULONG color) {
  Brush b;
  b.brush_->bo.iSolidColor = color;
  // The key is the heap record's address, which stays the same when the Brush itself is moved.
  BrushRegistry().Add(&b.brush_->bo, b.brush_.get());
  return b;
}

Brush Brush::Pattern(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* target, ULONG iHatch,
                     SURFOBJ* mask) {
  Brush b;
  EngBrush& e = *b.brush_;
  SURFOBJ* ignored = nullptr;
  e.pattern = CopyBitmap(pattern, &ignored);
  // Bad input gives an empty Brush, whose get() is null. Nothing has been registered at this
  // point, so dropping the record is enough.
  if (e.pattern == 0 || (mask != nullptr && mask->iBitmapFormat != BMF_1BPP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    FreeBitmap(e.pattern);
    b.brush_.reset();
    return b;
  }
  if (mask != nullptr) e.mask = CopyBitmap(mask, &ignored);
  // Translation and bitmaps are copied, but target is only borrowed and must still exist when the
  // brush is realized.
  e.xlate = CopyXlate(xlate);
  XlateRegistry().Add(&e.xlate->xo, e.xlate.get());
  e.target = target;
  e.hatch = iHatch;
  e.bo.iSolidColor = BRUSHOBJ_NOT_SOLID;
  BrushRegistry().Add(&e.bo, &e);
  return b;
}

bool BrushSource::Init(BRUSHOBJ* pbo, const POINTL* pptlBrush) {
  if (pbo == nullptr) return false;
  origin = pptlBrush ? *pptlBrush : POINTL{0, 0};
  // A solid brush is read from its public fields alone, so it needs no registry entry; a pattern
  // brush does.
  if (pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
    solid = true;
    color = pbo->iSolidColor;
    return true;
  }
  EngBrush* e = BrushRegistry().Find(pbo);
  if (e == nullptr) return false;
  EngSurface* p = FindSurface(e->pattern);
  if (p == nullptr || !pattern.Attach(&p->so)) return false;
  if (EngSurface* m = FindSurface(e->mask)) mask.Attach(&m->so);
  xlate = e->xlate.get();
  solid = false;
  return true;
}

// Remainder that is never negative, so the pattern also tiles left of and above the origin: v =
// -3, n = 8 gives -3 + 8 = 5. n must be positive.
static LONG Wrap(LONG v, LONG n) {
  LONG m = v % n;
  return m < 0 ? m + n : m;
}

ULONG BrushSource::At(LONG x, LONG y) const {
  if (solid) return color;
  ULONG v = pattern.Get(Wrap(x - origin.x, pattern.cx), Wrap(y - origin.y, pattern.cy));
  return xlate ? TranslateColor(*xlate, v) : v;
}

ULONG BrushSource::MaskAt(LONG x, LONG y) const {
  return mask.Get(Wrap(x - origin.x, mask.cx), Wrap(y - origin.y, mask.cy));
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  EngBrush* e = BrushRegistry().Find(pbo);
  if (e == nullptr || cj == 0 || cj > kMaxRealization) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Replaces any earlier block. The brush owns the memory, and BRUSHOBJ_pvGetRbrush publishes it
  // in pvRbrush once the driver reports success.
  e->realization.reset(new (std::nothrow) BYTE[cj]);
  if (!e->realization) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(e->realization.get(), 0, cj);
  return e->realization.get();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (pbo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pbo->pvRbrush != nullptr) return pbo->pvRbrush;
  EngBrush* e = BrushRegistry().Find(pbo);
  // Solid brushes are not realized, and a failure is remembered so that the driver is not asked
  // again for the same brush.
  if (e == nullptr || pbo->iSolidColor != BRUSHOBJ_NOT_SOLID || e->realizeFailed) return nullptr;
  if (e->target == nullptr) return nullptr;
  auto realize = DeviceFunction<PFN_DrvRealizeBrush>(e->target->hdev, INDEX_DrvRealizeBrush);
  EngSurface* pattern = FindSurface(e->pattern);
  EngSurface* mask = FindSurface(e->mask);
  if (realize == nullptr || pattern == nullptr) return nullptr;
  ++e->realizeCalls;
  BOOL ok = realize(pbo, e->target, &pattern->so, mask ? &mask->so : nullptr, &e->xlate->xo,
                    e->hatch);
  // Success takes both a true result and a block allocated through BRUSHOBJ_pvAllocRbrush during
  // the call.
  if (!ok || !e->realization) {
    e->realizeFailed = true;
    e->realization.reset();
    return nullptr;
  }
  pbo->pvRbrush = e->realization.get();
  return pbo->pvRbrush;
}

}  // extern "C"
