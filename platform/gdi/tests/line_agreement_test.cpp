// The renderer's cosmetic lines against the board's integer Vec: the same
// polylines, exclusive-or drawn so that twice-written pixels show, must
// leave the same pixels.
#include <kmx/board.h>
#include <kmx/engine.h>
#include <kmx/engine_private.h>

#include <vector>

#include "test_bitmaps.h"

namespace {

using kmx::gdi::Brush;
using kmx::gdi::Path;
using kmx::gdi::test::TestBitmap;
using namespace kmx::engine;

constexpr int kWidth = 48, kHeight = 40;

class LineAgreement : public ::testing::Test {
 protected:
  static kmx::BoardConfig Config() {
    kmx::BoardConfig c;
    c.bootWidth = kWidth;
    c.bootHeight = kHeight;
    c.bootBitsPerPixel = 32;
    return c;
  }
  LineAgreement() : board_(Config()), bitmap_(kWidth, kHeight, BMF_32BPP) {
    // Origin 0, all planes, 32-bit colour into buffer A; colour 1, xor.
    board_.Execute(0, {kLoadProtectedState, 0, 0, 0x7FFF, 0x10C0, 0xFFFFFFFF, 0, 0, 0, 0x12});
    board_.Execute(0, {LoadRegister(Reg::Color, Reg::RasterFunction), 1, kFunctionXor});
  }

  // Draws the polyline both ways and compares every pixel.
  void Compare(const std::vector<POINTL>& points) {
    board_.FillColor(0, 0, 0, kWidth, kHeight, 0);
    bitmap_.Fill(0);
    std::vector<uint32_t> words = {Vec(0, kHostDrawing | kVecGdiMode)};
    for (const POINTL& p : points) words.push_back(Pack(p.x, p.y));
    words.push_back(kPointEnd);
    board_.Execute(0, words);
    Path path;
    path.AddPolyline(points);
    ASSERT_TRUE(EngStrokePath(bitmap_, path, nullptr, nullptr, pen_, nullptr, nullptr, R2_XORPEN));
    int differ = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (board_.Color(0, kmx::Buffer::A, x, y) != bitmap_.At(x, y) && differ++ < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << ": board "
                        << board_.Color(0, kmx::Buffer::A, x, y) << ", renderer " << bitmap_.At(x, y);
  }

  kmx::Board board_;
  TestBitmap bitmap_;
  Brush pen_ = Brush::Solid(1);
};

TEST_F(LineAgreement, SegmentsInEveryDirection) {
  // From the centre to every point of a square ring, and back: every octant,
  // exact diagonals and half-way ties in both directions of travel.
  const LONG c = 20;
  for (LONG a = -12; a <= 12; ++a)
    for (const POINTL end : {POINTL{c + a, c - 12}, POINTL{c + a, c + 12}, POINTL{c - 12, c + a},
                             POINTL{c + 12, c + a}, POINTL{c + a / 3, c + 7}, POINTL{c + 7, c + a / 3}}) {
      SCOPED_TRACE(testing::Message() << "to " << end.x << "," << end.y);
      Compare({{c, c}, end});
      Compare({end, {c, c}});
    }
}

TEST_F(LineAgreement, PolylinesWriteSharedVerticesTwice) {
  const std::vector<std::vector<POINTL>> cases = {
      {{0, 0}, {4, 2}, {4, 5}},
      {{1, 20}, {3, 13}, {9, 12}, {1, 20}},
      {{30, 2}, {30, 9}, {22, 1}, {40, 30}, {5, 33}},
      {{10, 10}, {10, 10}, {14, 10}},
  };
  for (const auto& points : cases) {
    SCOPED_TRACE(testing::Message() << "from " << points[0].x << "," << points[0].y);
    Compare(points);
  }
}

}  // namespace
