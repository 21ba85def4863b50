// Path and string objects.
#include "objects.h"

#include <algorithm>
#include <cstring>

namespace kmx::gdi {

// Builds path and string objects in memory and hands them out through the driver-side PATHOBJ and
// STROBJ calls. Path and String own a heap object that holds the public struct together with its
// points or glyphs, and register the struct's address, so the C functions get from a bare pointer
// back to the full object. Each object keeps one cursor, next, which the vEnumStart calls rewind
// and the bEnum calls advance.
Registry<EngPath>& PathRegistry() {
  static Registry<EngPath> r;
  return r;
}
Registry<EngString>& StringRegistry() {
  static Registry<EngString> r;
  return r;
}

// Splits each subpath into records of at most recordLimit points, or one record when the limit is
// 0. With a limit of 4, a subpath of 10 points gives records of 4, 4 and 2: the first carries the
// begin flags, the last the end flags. The cursor restarts because old positions no longer match.
void EngPath::Rebuild() {
  records.clear();
  for (const Subpath& s : subpaths) {
    if (s.count == 0) continue;
    size_t chunk = recordLimit == 0 ? s.count : recordLimit;
    for (size_t done = 0; done < s.count; done += chunk) {
      size_t n = std::min(chunk, s.count - done);
      FLONG flags = 0;
      if (done == 0) flags |= PD_BEGINSUBPATH | (s.reset ? PD_RESETSTYLE : 0);
      if (done + n == s.count) flags |= PD_ENDSUBPATH | (s.closed ? PD_CLOSEFIGURE : 0);
      // Records hold an index rather than a pointer, since points may reallocate as subpaths are
      // added.
      records.push_back({flags, s.first + done, ULONG(n)});
    }
  }
  po.cCurves = ULONG(points.size());
  next = 0;
}

Path::Path() : path_(std::make_unique<EngPath>()) {
  path_->po = {};
  PathRegistry().Add(&path_->po, path_.get());
}
Path::Path(Path&&) noexcept = default;
// The old entry leaves the registry before its object is freed. The incoming one needs no new
// entry: its heap address, the registry key, does not change.
Path& Path::operator=(Path&& other) noexcept {
  if (path_) PathRegistry().Remove(&path_->po);
  path_ = std::move(other.path_);
  return *this;
}
Path::~Path() {
  if (path_) PathRegistry().Remove(&path_->po);
}
// Null once the path has been moved from; AddSubpath and SetRecordLimit need a path that still
// owns its object.
PATHOBJ* Path::get() const { return path_ ? &path_->po : nullptr; }

Path& Path::AddSubpath(const std::vector<POINTFIX>& points, bool closed, bool resetStyle) {
  // The start index is taken before the points are appended. Subpaths of 3 and then 4 points start
  // at 0 and 3.
  path_->subpaths.push_back({path_->points.size(), points.size(), closed, resetStyle});
  path_->points.insert(path_->points.end(), points.begin(), points.end());
  path_->Rebuild();
  return *this;
}

Path& Path::AddPolyline(const std::vector<POINTL>& points, bool closed, bool resetStyle) {
  std::vector<POINTFIX> fix;
  for (const POINTL& p : points) fix.push_back({p.x * FIX_ONE, p.y * FIX_ONE});
  return AddSubpath(fix, closed, resetStyle);
}

void Path::SetRecordLimit(ULONG points) {
  path_->recordLimit = points;
  path_->Rebuild();
}

// ---- Strings ---------------------------------------------------------------
String::String(const std::vector<Glyph>& glyphs, ULONG charInc, bool wholeArray, ULONG batchSize)
    : string_(std::make_unique<EngString>()) {
  EngString& s = *string_;
  s.so = {};
  s.batch = batchSize == 0 ? 1 : batchSize;
  s.positions.resize(glyphs.size());
  // Sized up front because positions store pointers into defs, which must not reallocate during
  // the loop.
  s.defs.resize(glyphs.size());
  RECTL bk = {0, 0, 0, 0};
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    LONG cx = std::max<LONG>(g.size.cx, 0), cy = std::max<LONG>(g.size.cy, 0);
    size_t rowBytes = (size_t(cx) + 7) / 8;
    // A 10 by 3 glyph needs 2 bytes a row, so 6 bytes of bits after the header; the total is
    // rounded up to whole ULONGs.
    size_t bytes = offsetof(GLYPHBITS, aj) + std::max<size_t>(rowBytes * size_t(cy), 1);
    auto block = std::make_unique<ULONG[]>((bytes + 3) / 4);
    std::memset(block.get(), 0, (bytes + 3) / 4 * 4);
    auto* gb = reinterpret_cast<GLYPHBITS*>(block.get());
    gb->ptlOrigin = g.origin;
    gb->sizlBitmap = {cx, cy};
    // Short input leaves the remaining rows zero; excess input is cut off.
    size_t copied = std::min(g.bits.size(), rowBytes * size_t(cy));
    if (copied > 0) std::memcpy(gb->aj, g.bits.data(), copied);
    s.defs[i].pgb = gb;
    s.positions[i] = {HGLYPH(i + 1), &s.defs[i], g.position};
    s.bits.push_back(std::move(block));
    RECTL r = {g.position.x + g.origin.x, g.position.y + g.origin.y,
               g.position.x + g.origin.x + cx, g.position.y + g.origin.y + cy};
    // The first glyph seeds the bounds, otherwise the point (0, 0) would be drawn into them.
    if (i == 0) {
      bk = r;
    } else {
      bk = {std::min(bk.left, r.left), std::min(bk.top, r.top), std::max(bk.right, r.right),
            std::max(bk.bottom, r.bottom)};
    }
  }
  s.so.cGlyphs = ULONG(glyphs.size());
  s.so.flAccel = SO_HORIZONTAL;
  s.so.ulCharInc = charInc;
  s.so.rclBkGround = bk;
  // A null pgp is what makes STROBJ_bEnum deliver batches.
  s.so.pgp = wholeArray ? s.positions.data() : nullptr;
  StringRegistry().Add(&s.so, &s);
}
String::String(String&&) noexcept = default;
String& String::operator=(String&& other) noexcept {
  if (string_) StringRegistry().Remove(&string_->so);
  string_ = std::move(other.string_);
  return *this;
}
String::~String() {
  if (string_) StringRegistry().Remove(&string_->so);
}
STROBJ* String::get() const { return string_ ? &string_->so : nullptr; }

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (EngPath* p = PathRegistry().Find(ppo)) p->next = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  EngPath* p = PathRegistry().Find(ppo);
  if (p == nullptr || ppd == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (p->next >= p->records.size()) {
    *ppd = {0, 0, nullptr};
    return FALSE;
  }
  const EngPath::Record& r = p->records[p->next++];
  *ppd = {r.flags, r.count, p->points.data() + r.first};
  // The last record comes with FALSE, so callers must use the data before testing the result.
  return p->next < p->records.size();
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  if (prectfx == nullptr) return;
  *prectfx = {0, 0, 0, 0};
  EngPath* p = PathRegistry().Find(ppo);
  if (p == nullptr || p->points.empty()) return;
  RECTFX b = {p->points[0].x, p->points[0].y, p->points[0].x, p->points[0].y};
  for (const POINTFIX& pt : p->points) {
    b.xLeft = std::min(b.xLeft, pt.x);
    b.yTop = std::min(b.yTop, pt.y);
    b.xRight = std::max(b.xRight, pt.x);
    b.yBottom = std::max(b.yBottom, pt.y);
  }
  *prectfx = b;
}

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (EngString* s = StringRegistry().Find(pstro)) s->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  EngString* s = StringRegistry().Find(pstro);
  if (s == nullptr || pc == nullptr || ppgpos == nullptr) {
    if (pc) *pc = 0;
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (s->so.pgp != nullptr) {
    *pc = s->so.cGlyphs;
    *ppgpos = s->positions.data();
    return FALSE;
  }
  // Ten glyphs in batches of 4 come as 4, 4 and 2, the last with FALSE.
  size_t n = std::min<size_t>(s->batch, s->positions.size() - s->next);
  *pc = ULONG(n);
  *ppgpos = s->positions.data() + s->next;
  s->next += n;
  return s->next < s->positions.size();
}

}  // extern "C"
