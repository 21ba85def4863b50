// Banded regions and the clip objects built from them. A region is a set of
// pixels kept as rectangles in bands: top to bottom, each band a run of
// rectangles with the same top and bottom, left to right, not touching; equal
// neighbouring bands are merged. Drivers' containment tests rely on that order.
#pragma once

#include <kmx/ddi.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kmx::gdi {

class Region {
 public:
  Region() = default;
  // An empty or inverted rectangle gives the empty region.
  explicit Region(const RECTL& rect);
  // The union of the rectangles.
  Region(std::initializer_list<RECTL> rects);

  Region Union(const Region& other) const;
  Region Intersect(const Region& other) const;
  Region Subtract(const Region& other) const;
  Region Offset(LONG dx, LONG dy) const;

  bool Empty() const { return rects_.empty(); }
  // {0, 0, 0, 0} for the empty region.
  RECTL Bounds() const;
  bool Contains(LONG x, LONG y) const;
  const std::vector<RECTL>& Rects() const { return rects_; }
  bool operator==(const Region& other) const;

 private:
  enum class Op { kUnion, kIntersect, kSubtract };
  Region Combine(const Region& other, Op op) const;
  std::vector<RECTL> rects_;
};

struct EngClip;

// An engine clip object. Trivial: no clipping at all (bounds say where the
// drawing goes). A region of one rectangle gives DC_RECT, more give DC_COMPLEX,
// the empty region a DC_RECT with empty bounds.
class ClipObject {
 public:
  static ClipObject Trivial(const RECTL& bounds);
  explicit ClipObject(const Region& region);
  ClipObject(ClipObject&&) noexcept;
  ClipObject& operator=(ClipObject&&) noexcept;
  ~ClipObject();

  CLIPOBJ* get() const;
  operator CLIPOBJ*() const { return get(); }
  void SetRegion(const Region& region);  // new uniqueness value
  const Region& region() const;

 private:
  ClipObject();
  std::unique_ptr<EngClip> clip_;
};

// The rectangles of a clip object, enumerated the way the drivers do (batches
// of eight), for tests that check what a driver sees.
std::vector<RECTL> EnumerateClip(CLIPOBJ* pco, ULONG direction = CD_ANY);

}  // namespace kmx::gdi
