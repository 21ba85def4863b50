/*
 * Does set arithmetic on areas kept as banded lists of half-open rectangles. Union, intersection
 * and subtraction all go through combine, which cuts both operands into strips at every rectangle
 * edge, decides each x interval of a strip with SpansIn and Inside, and joins equal strips again.
 * Results are new regions and the operands stay unchanged. Other code relies on the order combine
 * keeps: bounds takes its top from the first rectangle, and equality is a plain comparison of
 * lists.
 */
#include "region.h"

#include <algorithm>

namespace kmx::user {

Box Intersect(const Box& a, const Box& b) {
  Box r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom)};
  // Boxes that do not meet come out inverted, such as left 20 and right 10; they become all zeros
  // so that empty results compare equal.
  if (r.empty()) return Box{0, 0, 0, 0};
  return r;
}

Region::Region(const Box& box) {
  // An empty box leaves the list empty, which is what empty() tests.
  if (!box.empty()) rects_.push_back(box);
}

Box Region::bounds() const {
  if (rects_.empty()) return Box{0, 0, 0, 0};
  // The first rectangle is in the highest band, so its top is the region's and the loop leaves top
  // alone.
  Box b = rects_.front();
  for (const Box& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool Region::contains(int32_t x, int32_t y) const {
  for (const Box& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

Region Region::united(const Region& other) const { return combine(other, Op::Union); }
Region Region::intersected(const Region& other) const { return combine(other, Op::Intersect); }
Region Region::subtracted(const Region& other) const { return combine(other, Op::Subtract); }

Region Region::offset(int32_t dx, int32_t dy) const {
  // Shifting every rectangle alike keeps the order and the bands, so no recombining is needed.
  Region r = *this;
  for (Box& b : r.rects_) {
    b.left += dx;
    b.right += dx;
    b.top += dy;
    b.bottom += dy;
  }
  return r;
}

namespace {

using Spans = std::vector<std::pair<int32_t, int32_t>>;

// The x spans of a banded rectangle list inside the band [y0, y1), which lies
// wholly inside or outside each of its bands.
Spans SpansIn(const std::vector<Box>& rects, int32_t y0, int32_t y1) {
  Spans spans;
  for (const Box& r : rects)
    if (r.top <= y0 && r.bottom >= y1) spans.push_back({r.left, r.right});
  return spans;
}

bool Inside(const Spans& spans, int32_t x) {
  for (const auto& s : spans)
    if (x >= s.first && x < s.second) return true;
  return false;
}

}  // namespace

Region Region::combine(const Region& other, Op op) const {
  std::vector<int32_t> ys;
  for (const Box& r : rects_) ys.insert(ys.end(), {r.top, r.bottom});
  for (const Box& r : other.rects_) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  // Between two neighbouring edges neither operand changes, so each strip can be decided as a
  // whole.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  Region out;
  Spans previous;
  size_t previousStart = 0;  // first rectangle of the previous band in out
  int32_t previousBottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int32_t y0 = ys[i], y1 = ys[i + 1];
    const Spans a = SpansIn(rects_, y0, y1);
    const Spans b = SpansIn(other.rects_, y0, y1);
    std::vector<int32_t> xs;
    for (const auto& s : a) xs.insert(xs.end(), {s.first, s.second});
    for (const auto& s : b) xs.insert(xs.end(), {s.first, s.second});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans band;
    // Spans [0,10) and [5,15) give the edges 0, 5, 10, 15: union joins to [0,15), intersection is
    // [5,10), subtraction [0,5). Testing an interval's left end is enough, since every span edge
    // is in xs.
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      const bool inA = Inside(a, xs[k]), inB = Inside(b, xs[k]);
      const bool in = op == Op::Union ? (inA || inB) : op == Op::Intersect ? (inA && inB) : (inA && !inB);
      if (!in) continue;
      if (!band.empty() && band.back().second == xs[k])
        band.back().second = xs[k + 1];
      else
        band.push_back({xs[k], xs[k + 1]});
    }
    if (band.empty()) {
      // A gap ends the run, so an equal band further down starts new rectangles.
      previous.clear();
      continue;
    }
    if (band == previous && previousBottom == y0) {
      // Same spans as the band just above: extend it downwards.
      for (size_t k = previousStart; k < out.rects_.size(); ++k) out.rects_[k].bottom = y1;
    } else {
      previousStart = out.rects_.size();
      for (const auto& s : band) out.rects_.push_back(Box{s.first, y0, s.second, y1});
      previous = band;
    }
    previousBottom = y1;
  }
  return out;
}

}  // namespace kmx::user
