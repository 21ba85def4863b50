// Banded region of the window system: rectangles sorted top to bottom, then
// left to right, every band (rectangles sharing top and bottom) disjoint and
// maximal, so two equal regions have equal rectangle lists.
#pragma once

#include <cstdint>
#include <vector>

namespace kmx::user {

struct Box {
  int32_t left, top, right, bottom;  // right and bottom excluded
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Box&) const = default;
};

Box Intersect(const Box& a, const Box& b);

class Region {
 public:
  Region() = default;
  explicit Region(const Box& box);

  bool empty() const { return rects_.empty(); }
  const std::vector<Box>& rects() const { return rects_; }
  Box bounds() const;
  bool contains(int32_t x, int32_t y) const;

  Region united(const Region& other) const;
  Region intersected(const Region& other) const;
  Region subtracted(const Region& other) const;
  Region offset(int32_t dx, int32_t dy) const;

  bool operator==(const Region&) const = default;

 private:
  enum class Op { Union, Intersect, Subtract };
  Region combine(const Region& other, Op op) const;
  std::vector<Box> rects_;
};

}  // namespace kmx::user
