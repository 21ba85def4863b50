#include "../src/region.h"

#include <gtest/gtest.h>

namespace kmx::user {
namespace {

struct RegionCase {
  const char* name;
  std::vector<Box> a, b;
  char op;  // '|', '&', '-'
  std::vector<Box> expected;
};

Region Make(const std::vector<Box>& boxes) {
  Region r;
  for (const Box& b : boxes) r = r.united(Region(b));
  return r;
}

TEST(Region, OperationsGiveBandedRectangles) {
  const RegionCase cases[] = {
      {"disjoint union keeps both", {{0, 0, 10, 10}}, {{20, 0, 30, 10}}, '|', {{0, 0, 10, 10}, {20, 0, 30, 10}}},
      {"touching union merges", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, '|', {{0, 0, 20, 10}}},
      {"stacked equal spans merge", {{0, 0, 10, 5}}, {{0, 5, 10, 10}}, '|', {{0, 0, 10, 10}}},
      {"overlap union splits into bands",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       '|',
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {"intersection", {{0, 0, 10, 10}}, {{5, 5, 15, 15}}, '&', {{5, 5, 10, 10}}},
      {"hole punched in the middle",
       {{0, 0, 30, 30}},
       {{10, 10, 20, 20}},
       '-',
       {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
      {"subtract everything", {{0, 0, 10, 10}}, {{-5, -5, 20, 20}}, '-', {}},
      {"empty rectangle is nothing", {{5, 5, 5, 10}}, {}, '|', {}},
  };
  for (const RegionCase& c : cases) {
    const Region a = Make(c.a), b = Make(c.b);
    const Region r = c.op == '|' ? a.united(b) : c.op == '&' ? a.intersected(b) : a.subtracted(b);
    EXPECT_EQ(r.rects(), c.expected) << c.name;
  }
}

TEST(Region, OffsetAndContains) {
  const Region r = Region(Box{0, 0, 4, 4}).offset(10, 20);
  EXPECT_TRUE(r.contains(10, 20));
  EXPECT_TRUE(r.contains(13, 23));
  EXPECT_FALSE(r.contains(14, 23));
  EXPECT_EQ(r.bounds(), (Box{10, 20, 14, 24}));
}

}  // namespace
}  // namespace kmx::user
