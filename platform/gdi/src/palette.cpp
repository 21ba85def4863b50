// Engine palettes and colour translation objects.
#include "objects.h"

#include <bit>
#include <map>

namespace kmx::gdi {
namespace {

// Guards g_palettes, which owns the palettes by handle. PaletteRegistry has its own lock and finds
// the same records by PALOBJ address; the two locks are not held together.
std::mutex g_mutex;
std::map<HPALETTE, std::unique_ptr<EngPalette>> g_palettes;

// An 8-bit component from a bit field: the top bits of wide fields, the high
// bits repeated in the low ones for narrow fields.
ULONG FieldToByte(ULONG value, FLONG mask) {
  // The arithmetic treats the mask as one run of adjacent bits. For a 5-bit value of 22 the loop
  // builds 22 * 32 + 22 = 726 in 10 bits, and dropping the lowest 2 gives 181. A full field thus
  // becomes 255 and an empty one 0.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int width = std::popcount(mask);
  ULONG v = (value & mask) >> shift;
  if (width >= 8) return v >> (width - 8);
  ULONG out = 0;
  for (int have = 0; have < 8; have += width) out = (out << width) | v;
  int total = ((8 + width - 1) / width) * width;
  return (out >> (total - 8)) & 0xFF;
}

// The reverse of FieldToByte. A narrow field keeps the top bits of the byte: 181 in 5 bits is 181
// >> 3 = 22, the value it came from.
ULONG ByteToField(ULONG byte, FLONG mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int width = std::popcount(mask);
  ULONG v = width >= 8 ? byte << (width - 8) : byte >> (8 - width);
  return (v << shift) & mask;
}

// Its own inverse for 24-bit colours, so one function serves both directions; bits 24 to 31 are
// cleared.
ULONG SwapRB(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Colour of a pixel value as 0x00BBGGRR (red in bits 0-7).
COLORREF ToRgb(const EngPalette& pal, ULONG value) {
  switch (pal.mode) {
    // An index beyond the palette reads as black.
    case PAL_INDEXED: return value < pal.colors.size() ? pal.colors[value] & 0xFFFFFF : 0;
    case PAL_BITFIELDS:
      return FieldToByte(value, pal.masks[0]) | (FieldToByte(value, pal.masks[1]) << 8) |
             (FieldToByte(value, pal.masks[2]) << 16);
    case PAL_RGB: return value & 0xFFFFFF;
    case PAL_BGR: return SwapRB(value);
    default: return 0;
  }
}

ULONG FromRgb(const EngPalette& pal, COLORREF c) {
  switch (pal.mode) {
    case PAL_INDEXED: {
      // Nearest entry, the first of equals.
      ULONG best = 0;
      long bestDistance = -1;
      for (size_t i = 0; i < pal.colors.size(); ++i) {
        long dr = long(GetRValue(c)) - GetRValue(pal.colors[i]);
        long dg = long(GetGValue(c)) - GetGValue(pal.colors[i]);
        long db = long(GetBValue(c)) - GetBValue(pal.colors[i]);
        long d = dr * dr + dg * dg + db * db;
        // The negative start value makes the first entry win unconditionally, and the strict
        // comparison keeps the lower index on a tie. For grey 128 with black and white entries the
        // distances are 3 * 128 * 128 = 49152 and 3 * 127 * 127 = 48387, so white is chosen.
        if (bestDistance < 0 || d < bestDistance) {
          bestDistance = d;
          best = ULONG(i);
        }
      }
      return best;
    }
    case PAL_BITFIELDS:
      return ByteToField(GetRValue(c), pal.masks[0]) | ByteToField(GetGValue(c), pal.masks[1]) |
             ByteToField(GetBValue(c), pal.masks[2]);
    case PAL_RGB: return c & 0xFFFFFF;
    case PAL_BGR: return SwapRB(c);
    default: return 0;
  }
}

// Points the public object at the record's own table. Call it once the table has its final size,
// and again after copying a record, because a copied xo still points into the source's table. For
// kinds that compute each colour it clears the pointer and the count.
void Fixup(EngXlate& x) {
  bool table = x.kind == XlateKind::kTable ||
               (x.kind == XlateKind::kPalettes && x.src.mode == PAL_INDEXED);
  x.xo.pulXlate = table ? x.table.data() : nullptr;
  x.xo.cEntries = table ? ULONG(x.table.size()) : 0;
}

std::vector<ULONG> Identity() {
  std::vector<ULONG> v(256);
  for (ULONG i = 0; i < 256; ++i) v[i] = i;
  return v;
}

}  // namespace

Registry<EngPalette>& PaletteRegistry() {
  static Registry<EngPalette> r;
  return r;
}
Registry<EngXlate>& XlateRegistry() {
  static Registry<EngXlate> r;
  return r;
}

// The lock covers only the lookup. The returned pointer is borrowed and ends with
// EngDeletePalette.
EngPalette* FindPalette(HPALETTE hpal) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_palettes.find(hpal);
  return it == g_palettes.end() ? nullptr : it->second.get();
}

PALOBJ* PaletteObject(HPALETTE hpal) {
  EngPalette* p = FindPalette(hpal);
  return p ? &p->po : nullptr;
}

// ---- Xlate -----------------------------------------------------------------
Xlate::Xlate() : xlate_(std::make_unique<EngXlate>()) {
  xlate_->xo = {};
  // A new number for each translation. The record is not registered here; the factory functions do
  // that once they have filled it in.
  xlate_->xo.iUniq = NextUniq();
}
Xlate::Xlate(Xlate&&) noexcept = default;
Xlate& Xlate::operator=(Xlate&& other) noexcept {
  // The old record must leave the registry before the assignment frees it. The incoming record
  // keeps its heap address, so its own entry stays valid.
  if (xlate_) XlateRegistry().Remove(&xlate_->xo);
  xlate_ = std::move(other.xlate_);
  return *this;
}
Xlate::~Xlate() {
  if (xlate_) XlateRegistry().Remove(&xlate_->xo);
}
XLATEOBJ* Xlate::get() const { return xlate_ ? &xlate_->xo : nullptr; }

Xlate Xlate::Trivial() {
  Xlate x;
  x.xlate_->kind = XlateKind::kTrivial;
  x.xlate_->xo.flXlate = XO_TRIVIAL;
  x.xlate_->vector = Identity();
  XlateRegistry().Add(&x.xlate_->xo, x.xlate_.get());
  return x;
}

Xlate Xlate::Table(std::vector<ULONG> table, USHORT srcType, USHORT dstType) {
  Xlate x;
  x.xlate_->kind = XlateKind::kTable;
  x.xlate_->xo.flXlate = XO_TABLE;
  x.xlate_->xo.iSrcType = srcType;
  x.xlate_->xo.iDstType = dstType;
  x.xlate_->table = std::move(table);
  x.xlate_->vector = x.xlate_->table;
  Fixup(*x.xlate_);
  XlateRegistry().Add(&x.xlate_->xo, x.xlate_.get());
  return x;
}

// The single table entry is the background colour, which TranslateColor compares against. Fixup is
// not called, so pulXlate stays null and XLATEOBJ_piVector answers from vector.
Xlate Xlate::ToMono(ULONG background) {
  Xlate x;
  x.xlate_->kind = XlateKind::kToMono;
  x.xlate_->xo.flXlate = XO_TO_MONO;
  x.xlate_->xo.iSrcType = PAL_RGB;
  x.xlate_->xo.iDstType = PAL_INDEXED;
  x.xlate_->table = {background};
  x.xlate_->vector = {background};
  XlateRegistry().Add(&x.xlate_->xo, x.xlate_.get());
  return x;
}

// Has neither table nor vector, so XLATEOBJ_piVector returns null for it; colours must go through
// TranslateColor.
Xlate Xlate::SwapRedBlue(USHORT srcType, USHORT dstType) {
  Xlate x;
  x.xlate_->kind = XlateKind::kSwapRedBlue;
  x.xlate_->xo.iSrcType = srcType;
  x.xlate_->xo.iDstType = dstType;
  XlateRegistry().Add(&x.xlate_->xo, x.xlate_.get());
  return x;
}

Xlate Xlate::FromPalettes(HPALETTE src, HPALETTE dst) {
  EngPalette* s = FindPalette(src);
  EngPalette* d = FindPalette(dst);
  if (s == nullptr || d == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    Xlate empty;
    // Failure is reported as an empty Xlate whose get() is null.
    empty.xlate_.reset();
    return empty;
  }
  Xlate x;
  EngXlate& e = *x.xlate_;
  e.kind = XlateKind::kPalettes;
  // Copies, so the translation keeps working after either palette is deleted.
  e.src = *s;
  e.dst = *d;
  e.xo.iSrcType = USHORT(s->mode);
  e.xo.iDstType = USHORT(d->mode);
  // Three cases: an indexed source is worked out once into a table, identical direct formats pass
  // through unchanged, and the rest are converted pixel by pixel in TranslateColor.
  if (s->mode == PAL_INDEXED) {
    e.table.resize(s->colors.size());
    // Each source entry goes by way of RGB to its match in the destination, so the nearest-colour
    // search runs once per entry and not once per pixel.
    for (size_t i = 0; i < e.table.size(); ++i) e.table[i] = FromRgb(*d, ToRgb(*s, ULONG(i)));
    e.vector = e.table;
    e.xo.flXlate = XO_TABLE;
  } else if (s->mode == d->mode && (s->mode != PAL_BITFIELDS ||
                                    (s->masks[0] == d->masks[0] && s->masks[1] == d->masks[1] &&
                                     s->masks[2] == d->masks[2]))) {
    e.xo.flXlate = XO_TRIVIAL;
    e.vector = Identity();
  }
  Fixup(e);
  XlateRegistry().Add(&e.xo, &e);
  return x;
}

// Table lookups answer 0 for an index past the end. To mono, the background colour becomes 1 and
// every other colour 0.
ULONG TranslateColor(const EngXlate& e, ULONG iColor) {
  switch (e.kind) {
    case XlateKind::kTrivial: return iColor;
    case XlateKind::kTable: return iColor < e.table.size() ? e.table[iColor] : 0;
    case XlateKind::kToMono: return iColor == e.table[0] ? 1 : 0;
    case XlateKind::kSwapRedBlue: return SwapRB(iColor);
    case XlateKind::kPalettes:
      if (e.src.mode == PAL_INDEXED) return iColor < e.table.size() ? e.table[iColor] : 0;
      // Set by FromPalettes when both formats match, which saves the trip through RGB.
      if (e.xo.flXlate & XO_TRIVIAL) return iColor;
      return FromRgb(e.dst, ToRgb(e.src, iColor));
  }
  return iColor;
}

// Handles three inputs: a registered object is copied whole, an unknown one with a table has that
// table copied, and anything else, null included, becomes the identity. The result is never null
// and is not registered; the caller does that if the copy must be found by address.
std::unique_ptr<EngXlate> CopyXlate(XLATEOBJ* pxlo) {
  auto copy = std::make_unique<EngXlate>();
  if (EngXlate* e = XlateRegistry().Find(pxlo)) {
    copy->xo = e->xo;
    copy->kind = e->kind;
    copy->table = e->table;
    copy->vector = e->vector;
    copy->src = e->src;
    copy->dst = e->dst;
  } else if (pxlo != nullptr && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr) {
    copy->xo = *pxlo;
    copy->kind = XlateKind::kTable;
    copy->table.assign(pxlo->pulXlate, pxlo->pulXlate + pxlo->cEntries);
    copy->vector = copy->table;
  } else {
    copy->xo = {};
    copy->xo.flXlate = XO_TRIVIAL;
    copy->kind = XlateKind::kTrivial;
    copy->vector = Identity();
  }
  // Without this the copy would still point at the table of the original, which may be freed
  // first.
  Fixup(*copy);
  return copy;
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue) {
  auto p = std::make_unique<EngPalette>();
  p->po = {};
  p->mode = iMode;
  switch (iMode) {
    case PAL_INDEXED:
      // An indexed palette of more than 8 bits has no pixel format to serve.
      if (cColors == 0 || cColors > 256 || pulColors == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      p->colors.assign(pulColors, pulColors + cColors);
      break;
    case PAL_BITFIELDS:
      // Each colour needs a field, and the fields must not overlap, since FromRgb joins them with
      // OR.
      if (flRed == 0 || flGreen == 0 || flBlue == 0 || (flRed & flGreen) || (flRed & flBlue) ||
          (flGreen & flBlue)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      p->masks[0] = flRed;
      p->masks[1] = flGreen;
      p->masks[2] = flBlue;
      break;
    case PAL_RGB:
    case PAL_BGR: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  HPALETTE h = NewEngineHandle();
  PaletteRegistry().Add(&p->po, p.get());
  std::lock_guard<std::mutex> lock(g_mutex);
  g_palettes[h] = std::move(p);
  return h;
}

BOOL EngDeletePalette(HPALETTE hpal) {
  // Ownership leaves the map under the lock, so of two concurrent deletes only one gets the
  // record. It is then unregistered, and freed when p goes out of scope.
  std::unique_ptr<EngPalette> p;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_palettes.find(hpal);
    if (it == g_palettes.end()) return Fail(ERROR_INVALID_HANDLE);
    p = std::move(it->second);
    g_palettes.erase(it);
  }
  PaletteRegistry().Remove(&p->po);
  return TRUE;
}

ULONG PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors) {
  EngPalette* p = PaletteRegistry().Find(ppalo);
  if (p == nullptr || (pulColors == nullptr && cColors > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Direct-colour palettes have no entries to report. The range test must come before the
  // subtraction below, which would wrap for a start past the end.
  if (p->mode != PAL_INDEXED || iStart >= p->colors.size()) return 0;
  // Cut to what is left: 16 colours from index 10 with 20 requested gives 6.
  ULONG n = std::min<ULONG>(cColors, ULONG(p->colors.size()) - iStart);
  for (ULONG i = 0; i < n; ++i) pulColors[i] = p->colors[iStart + i];
  return n;
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (pxlo == nullptr) return iColor;
  // Engine objects are translated by kind. Others are judged by their public fields: a table is
  // looked up, with 0 past its end, and without one the colour comes back unchanged.
  if (EngXlate* e = XlateRegistry().Find(pxlo)) return TranslateColor(*e, iColor);
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr)
    return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  return iColor;
}

ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  if (pxlo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (EngXlate* e = XlateRegistry().Find(pxlo)) {
    // The published table comes first, then the stored vector. Either one belongs to the
    // translation and is valid only as long as it lives.
    if (e->xo.pulXlate != nullptr) return e->xo.pulXlate;
    return e->vector.empty() ? nullptr : e->vector.data();
  }
  return pxlo->pulXlate;
}

}  // extern "C"
