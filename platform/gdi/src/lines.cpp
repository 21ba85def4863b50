// The reference renderer's lines: EngStrokePath with the cosmetic line rule
// and cosmetic styles written down in README.md.
#include <algorithm>

#include <kmx/cosmetic_line.h>

#include "pixels.h"

namespace kmx::gdi {
namespace {

// Decides which covered pixels of the path are drawn, by style position.
class Styler {
 public:
  enum Kind { kSolid, kArray, kAlternate };

  // Reads the style and the start position. Absent, geometric or unstyled attributes leave the
  // styler solid; false means a bad style array.
  bool Init(const LINEATTRS* la) {
    if (la == nullptr || (la->fl & LA_GEOMETRIC)) return true;
    startGap_ = (la->fl & LA_STARTGAP) != 0;
    ULONG state = ULONG(la->elStyleState.l);
    if (la->fl & LA_ALTERNATE) {
      kind_ = kAlternate;
      position_ = (state >> 16) & 1;
      return true;
    }
    if (la->pstyle == nullptr || la->cstyle == 0) return true;
    int64_t sum = 0;
    for (ULONG k = 0; k < la->cstyle; ++k) {
      LONG units = la->pstyle[k].l;
      if (units < 0 || units > 0xFFFF) return false;
      sum += units;
      // One style unit is three pixels, and ends_ holds the running end of each entry in pixels:
      // {2, 1} gives 6, 9 and, after the second pass, 15, 18.
      ends_.push_back(sum * 3);
    }
    // An array of zeros would make period_ zero, and the remainders below would divide by it.
    if (sum == 0) return false;
    // Dashes and gaps alternate across the end of the array: two arrays make
    // one period.
    for (ULONG k = 0; k < la->cstyle; ++k) ends_.push_back(sum * 3 + ends_[k]);
    period_ = sum * 6;
    kind_ = kArray;
    // The high word counts whole style units and the low word the pixels beyond them: 0x00020001
    // is 2 * 3 + 1 = pixel 7.
    position_ = (int64_t(state >> 16) * 3 + (state & 0xFFFF)) % period_;
    return true;
  }

  void Reset() { position_ = 0; }
  int64_t Position() const { return position_; }
  // Keeps the position within one period, or within one bit for alternate pixels.
  void Advance(int64_t pixels) {
    position_ += pixels;
    if (kind_ == kArray) position_ %= period_;
    if (kind_ == kAlternate) position_ &= 1;
  }
  bool On(int64_t offset) const {
    if (kind_ == kSolid) return true;
    int64_t p = position_ + offset;
    if (kind_ == kAlternate) return ((p + (startGap_ ? 1 : 0)) & 1) == 0;
    p %= period_;
    // The first end above p names the entry holding p; even entries are dashes. With ends 6, 9,
    // 15, 18, p = 5 finds entry 0, a dash, and p = 6 finds entry 1, a gap. Entries of zero length
    // are never found.
    size_t entry = size_t(std::upper_bound(ends_.begin(), ends_.end(), p) - ends_.begin());
    bool dash = (entry & 1) == 0;
    return startGap_ ? !dash : dash;
  }
  // Packs the position the way Init unpacks it, so the next call can carry on the pattern: pixel 7
  // becomes units 2, rest 1. Solid lines leave the caller's state alone.
  void Store(LINEATTRS* la) const {
    if (la == nullptr || kind_ == kSolid) return;
    ULONG state = kind_ == kAlternate ? ULONG(position_ & 1) << 16
                                      : (ULONG(position_ / 3) << 16) | ULONG(position_ % 3);
    la->elStyleState.l = LONG(state);
  }

 private:
  Kind kind_ = kSolid;
  bool startGap_ = false;
  int64_t position_ = 0;
  int64_t period_ = 0;
  std::vector<int64_t> ends_;
};

struct Stroke {
  Bitmap* dst;
  LONG dx, dy;  // target to bitmap coordinates
  RECTL area;   // the drawable part of the target
  const std::vector<RECTL>* rects;
  BrushSource* brush;
  ULONG rop3;
  Styler* styler;

  void Plot(LONG x, LONG y) const {
    // A cheap test against the enclosing rectangle comes first; the list is then searched because
    // area may also span gaps between the clip rectangles.
    if (y < area.top || y >= area.bottom || x < area.left || x >= area.right) return;
    bool inside = false;
    for (const RECTL& r : *rects)
      if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) {
        inside = true;
        break;
      }
    if (!inside) return;
    ULONG d = dst->Get(x + dx, y + dy);
    // The brush is read in target coordinates and only the bitmap access is shifted, so the
    // pattern keeps its alignment when drawing into a window copy.
    ULONG p = brush->At(x, y);
    dst->Put(x + dx, y + dy, ApplyRop3(rop3, p, 0, d) & dst->Mask());
  }

  // The covered pixels of one segment, both end points included.
  void Segment(POINTL a, POINTL b) const {
    const CosmeticSegment line(a.x, a.y, b.x, b.y);
    // Only the steps whose major coordinate lies in the area are walked.
    int64_t first, last;
    if (line.YMajor())
      line.MajorRange(area.top, int64_t(area.bottom) - 1, first, last);
    else
      line.MajorRange(area.left, int64_t(area.right) - 1, first, last);
    for (int64_t i = first; i <= last; ++i)
      if (styler->On(i)) Plot(LONG(line.X(i)), LONG(line.Y(i)));
    // Advances by the whole segment, not just by the steps walked, so clipping does not shift the
    // dashes that follow.
    styler->Advance(line.Pixels());
  }
};

// The shift rounds down, so a negative fraction falls in the pixel to the left or above, not in
// pixel 0.
POINTL Pixel(const POINTFIX& p) { return {p.x >> FIX_SHIFT, p.y >> FIX_SHIFT}; }

}  // namespace

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  // Only the low byte, the foreground mix, is used.
  ULONG fore = mix & 0xFF;
  EngPath* path = PathRegistry().Find(ppo);
  if (pso == nullptr || path == nullptr || fore < R2_BLACK || fore > R2_WHITE)
    return Fail(ERROR_INVALID_PARAMETER);
  ULONG rop3 = Rop3OfMix(fore);
  BrushSource brush;
  // A mix that ignores the pattern is accepted even with a null brush.
  if (Rop3NeedsPattern(rop3) && !brush.Init(pbo, pptlBrushOrg)) return Fail(ERROR_INVALID_PARAMETER);
  Styler styler;
  if (!styler.Init(plineattrs)) return Fail(ERROR_INVALID_PARAMETER);
  if (path->points.empty()) return TRUE;

  // Everything the path may cover, within the target and the clip.
  LONG left = Pixel(path->points[0]).x, right = left, top = Pixel(path->points[0]).y, bottom = top;
  for (const POINTFIX& f : path->points) {
    POINTL p = Pixel(f);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Rectangles exclude their right and bottom edges, hence the + 1 to keep the outermost pixels.
  RECTL bounds = {left, top, right + 1, bottom + 1};
  RECTL extent = {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  RECTL area = {std::max(bounds.left, extent.left), std::max(bounds.top, extent.top),
                std::min(bounds.right, extent.right), std::min(bounds.bottom, extent.bottom)};
  std::vector<RECTL> rects;
  if (!ClipRects(pco, area, rects)) return Fail(ERROR_INVALID_PARAMETER);
  // Starts from the first rectangle, not from zeros, so the union does not stretch to the target's
  // origin.
  RECTL work = rects.empty() ? RECTL{0, 0, 0, 0} : rects.front();
  for (const RECTL& r : rects)
    work = {std::min(work.left, r.left), std::min(work.top, r.top), std::max(work.right, r.right),
            std::max(work.bottom, r.bottom)};

  DeviceWindow window;
  Bitmap dst;
  LONG dx = 0, dy = 0;
  bool device = IsDeviceSurface(pso) && !rects.empty();
  if (device) {
    // The current pixels are read first because the raster operation may combine with them, and
    // WriteBack returns the whole window, including pixels no line touched.
    if (!window.Read(pso, work)) return FALSE;
    dst.Attach(window.Temp());
    // Puts the window's top left corner at bitmap 0, 0: with work.left = 100, target x = 103
    // becomes column 3.
    dx = -work.left;
    dy = -work.top;
  } else if (!IsDeviceSurface(pso) && !dst.Attach(pso)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }

  // Styles run on through pixels outside the clip, so the walk is the same
  // with or without anything to draw.
  Stroke stroke{&dst, dx, dy, work, &rects, &brush, rop3, &styler};
  if (rects.empty()) stroke.area = {0, 0, 0, 0};
  POINTL current = {0, 0}, start = {0, 0};
  for (const EngPath::Record& r : path->records) {
    const POINTFIX* pts = path->points.data() + r.first;
    ULONG i = 0;
    // A record that begins a subpath supplies its own start point. Any other record goes on from
    // current, so the segment joining two records is drawn too. Without PD_RESETSTYLE the style
    // also runs on from the previous subpath.
    if (r.flags & PD_BEGINSUBPATH) {
      if (r.flags & PD_RESETSTYLE) styler.Reset();
      start = current = Pixel(pts[0]);
      i = 1;
    }
    for (; i < r.count; ++i) {
      POINTL next = Pixel(pts[i]);
      stroke.Segment(current, next);
      current = next;
    }
    // The closing line goes back to the start of the subpath, which may lie in an earlier record.
    if ((r.flags & PD_ENDSUBPATH) && (r.flags & PD_CLOSEFIGURE)) {
      stroke.Segment(current, start);
      current = start;
    }
  }
  // Reached only after the full walk; the error returns above leave the caller's style state as it
  // was.
  styler.Store(plineattrs);
  if (device && !window.WriteBack()) return FALSE;
  return TRUE;
}

}  // extern "C"
