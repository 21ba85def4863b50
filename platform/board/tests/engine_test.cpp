// Hand-written word streams against the frame buffer.
#include <gtest/gtest.h>

#include <vector>

#include "kmx/board.h"
#include "kmx/engine.h"

namespace kmx {
namespace {

using namespace kmx::engine;

constexpr uint32_t P(int x, int y) { return Pack(x, y); }

// A 64x48 board at 32 bits per pixel with the GDI state loaded: origin 0,
// write buffer A, all planes, palette index writes as the desktop does.
class EngineTest : public ::testing::Test {
 protected:
  static BoardConfig Config() {
    BoardConfig c;
    c.bootWidth = 64;
    c.bootHeight = 48;
    c.bootBitsPerPixel = 32;
    return c;
  }
  EngineTest() : board_(Config()) {
    Exec({kLoadProtectedState, 0, 0, 0x7FFF, 0x10C0, 0xFFFFFFFF, 0, 0, 0, 0x12});
    Exec({LoadRegister(Reg::RasterFunction), 0x63});
  }
  void Exec(std::initializer_list<uint32_t> w) { board_.Execute(0, w); }
  void Exec(const std::vector<uint32_t>& w) { board_.Execute(0, w); }
  uint32_t A(int x, int y) { return board_.Color(0, Buffer::A, x, y); }
  std::vector<uint32_t> Drain() {
    std::vector<uint32_t> out;
    while (board_.OutputAvailable(0)) out.push_back(board_.Load(0));
    return out;
  }

  Board board_;
};

// With s = 0x33333333 and d = 0x55555555 each nibble of the result is the
// logic operation's own number.
TEST_F(EngineTest, FillAppliesEachLogicOperation) {
  struct Case {
    uint32_t op;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x0, 0x00000000}, {0x1, 0x11111111}, {0x2, 0x22222222}, {0x3, 0x33333333}, {0x4, 0x44444444},
      {0x5, 0x55555555}, {0x6, 0x66666666}, {0x7, 0x77777777}, {0x8, 0x88888888}, {0x9, 0x99999999},
      {0xA, 0xAAAAAAAA}, {0xB, 0xBBBBBBBB}, {0xC, 0xCCCCCCCC}, {0xD, 0xDDDDDDDD}, {0xE, 0xEEEEEEEE},
      {0xF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    board_.FillColor(0, 0, 0, 8, 8, 0x55555555);
    Exec({LoadRegister(Reg::Color, Reg::RasterFunction), 0x33333333, 0x60 | c.op});
    Exec({kRecFill | kHostDrawing, P(2, 3), P(4, 2)});
    EXPECT_EQ(A(2, 3), c.expected) << "op " << c.op;
    EXPECT_EQ(A(5, 4), c.expected) << "op " << c.op;
    EXPECT_EQ(A(6, 3), 0x55555555u) << "right edge excluded, op " << c.op;
    EXPECT_EQ(A(2, 5), 0x55555555u) << "bottom edge excluded, op " << c.op;
  }
}

TEST_F(EngineTest, FastFillCopiesWhateverTheRasterFunctionAndHonoursPlaneMask) {
  board_.FillColor(0, 0, 0, 8, 8, 0x12345678);
  Exec({LoadRegister(Reg::Color, Reg::RasterFunction), 0xAABBCCDD, 0x66});
  Exec({LoadProtRegister(Prot::PlaneMask), 0x00FF00FF});
  Exec({kFastRecFill, P(0, 0), P(2, 2)});
  EXPECT_EQ(A(1, 1), 0x12BB56DDu);
}

TEST_F(EngineTest, OriginIsAddedToEveryPosition) {
  Exec({LoadProtRegister(Prot::Origin), 0x00050003 | 0});
  Exec({LoadRegister(Reg::Color), 0xFF});
  Exec({kRecFill, P(1, 1), P(1, 1)});
  EXPECT_EQ(A(4, 6), 0xFFu);
  // A negative origin (13-bit fields) moves drawing up and left.
  Exec({LoadProtRegister(Prot::Origin), (0x1FFEu << 16) | 0x1FFF});
  Exec({kRecFill, P(10, 10), P(1, 1)});
  EXPECT_EQ(A(9, 8), 0xFFu);
}

// Each pixel holds x + 100 y; a block moved onto itself by (dx, dy) must
// show the old source everywhere in the destination.
TEST_F(EngineTest, BitBltIsOverlapSafeInBothDirections) {
  struct Case {
    int dx, dy;
  };
  for (const Case c : {Case{2, 1}, Case{-2, -1}, Case{3, 0}, Case{0, -2}}) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) board_.FillColor(0, x, y, 1, 1, static_cast<uint32_t>(x + 100 * y));
    Exec({kBitBlt | kHostDrawing, P(5, 5), P(8, 6), P(5 + c.dx, 5 + c.dy)});
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(A(5 + c.dx + x, 5 + c.dy + y), static_cast<uint32_t>(5 + x + 100 * (5 + y)))
            << "move " << c.dx << "," << c.dy << " at " << x << "," << y;
    EXPECT_EQ(A(15, 15), 15u + 1500u);
  }
}

TEST_F(EngineTest, BitBltCopiesVisibleBufferIntoBufferA) {
  // The exposure copy: read what the select bit shows, write buffer A.
  BoardPixel p;
  p.a = 1;
  p.b = 2;
  p.select = 1;
  board_.SetPixel(0, 0, 0, p);
  Exec({LoadProtRegister(Prot::BufferSelect), 0x102 | kPixelWriteA});
  Exec({kBitBlt, P(0, 0), P(1, 1), P(0, 0)});
  EXPECT_EQ(A(0, 0), 2u);
}

// Put a block in one pixel kind, read it back with the matching get.
TEST_F(EngineTest, PutGetRoundTripForEveryPixelKind) {
  struct Case {
    const char* name;
    uint32_t writeMode, readMode, writes;  // protected 8 for the put and the get, protected 3
    uint32_t put, get;
    int words;  // per pixel
  };
  const Case cases[] = {
      {"colour 32 A", 0x12, 0x02, 0x10C0, kPutBlk32, kGetBlk32, 1},
      {"colour 32 B", 0x22, 0x82, 0x10C0, kPutBlk32, kGetBlk32, 1},
      {"colour 8", 0x13, 0x03, 0x10C0, kPutBlk32, kGetBlk32, 1},
      {"depth", 0x09, 0x09, 0x4000, kPutBlk32, kGetBlk32, 1},
      {"masking planes", 0x08, 0x08, 0x3F, kPutBlk32, kGetBlk32, 1},
      {"colour and depth", 0x12, 0x02, 0x4000, kPutBlk32x, kGetBlk32x, 2},
      {"colour and palette index", 0x2012, 0x2002, 0x10C0, kPutBlk32x, kGetBlk32x, 2},
      {"host forms of the words", 0x12, 0x02, 0x10C0, kPutBlk32 | kHostDrawing, kGetBlk32 | kHostDrawing, 1},
      {"shown buffer", 0x142, 0x102, 0x10C0, kPutBlk32, kGetBlk32, 1},
  };
  for (const Case& c : cases) {
    const int w = 3, h = 2;
    std::vector<uint32_t> data;
    for (int i = 0; i < w * h; ++i) {
      uint32_t v = 0x01020304u * static_cast<uint32_t>(i + 1);
      if (c.writeMode == 0x13) v &= 0xFF;
      if (c.writeMode == 0x08) v &= 0x3F;
      data.push_back(v);
      if (c.words == 2) data.push_back(c.writeMode & kPixelWithIndex ? static_cast<uint32_t>(i % 8) : 0x1000u + i);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BoardPixel p;
        p.select = static_cast<uint8_t>(x & 1);
        board_.SetPixel(0, 10 + x, 10 + y, p);
      }
    Exec({LoadProtRegister(Prot::WriteEnables, Prot::BufferSelect), c.writes, c.writeMode});
    std::vector<uint32_t> put = {c.put, P(10, 10), P(w, h), static_cast<uint32_t>(data.size())};
    put.insert(put.end(), data.begin(), data.end());
    Exec(put);
    Exec({LoadProtRegister(Prot::BufferSelect), c.readMode});
    Exec({c.get, P(10, 10), P(w, h)});
    EXPECT_EQ(Drain(), data) << c.name;
  }
  // The shown-buffer put went to B where the select bit is 1.
  EXPECT_EQ(board_.Pixel(0, 11, 10).b, 0x01020304u * 2);
  EXPECT_EQ(board_.Pixel(0, 11, 10).a, 0u);
}

TEST_F(EngineTest, EightBitBlocksCarryFourPixelsAWordWithPaddedRows) {
  Exec({LoadProtRegister(Prot::BufferSelect), 0x13});
  // 3 pixels wide: one word a row, its top byte padding.
  Exec({kPutBlk8, P(1, 1), P(3, 2), 2 | 0xC0000000, 0xEE030201, 0xEE060504});
  EXPECT_EQ(A(1, 1), 1u);
  EXPECT_EQ(A(3, 1), 3u);
  EXPECT_EQ(A(4, 1), 0u);
  EXPECT_EQ(A(3, 2), 6u);
  Exec({LoadProtRegister(Prot::BufferSelect), 0x03});
  Exec({kGetBlk8, P(1, 1), P(3, 2)});
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{0x00030201, 0x00060504}));
}

// The 1-bit image of a 5x3 source at x = 13: offset 5, two bytes a row (or
// offset 13 in word-aligned rows).
TEST_F(EngineTest, BitmapsOpaqueAndTransparentWithBitOffset) {
  // Rows as sent (leftmost pixel in bit 0 after bit reversal), bits 5-9 used:
  // row 0 pixels 1 0 1 0 1, row 1 0 1 1 1 0, row 2 1 1 1 1 1.
  auto row = [](int a, int b, int c, int d, int e) {
    return static_cast<uint32_t>((a << 5) | (b << 6) | (c << 7) | (d << 8) | (e << 9));
  };
  const uint32_t r0 = row(1, 0, 1, 0, 1), r1 = row(0, 1, 1, 1, 0), r2 = row(1, 1, 1, 1, 1);
  struct Case {
    const char* name;
    uint32_t command, image;
    std::vector<uint32_t> data;
    bool opaque;
  };
  const Case cases[] = {
      {"packed rows", kPutBitMap | kHostDrawing | kBitMapOpaque, 0x45000002, {r0 | (r1 << 16), r2}, true},
      {"padded rows", kPutBitMap | kBitMapOpaque, 0xC5000003, {r0, r1, r2}, true},
      {"transparent", kPutBitMap, 0xC5000003, {r0, r1, r2}, false},
      {"offset 13, padded rows", kPutBitMap | kBitMapOpaque, 0xCD000003, {r0 << 8, r1 << 8, r2 << 8}, true},
  };
  const int expect[3][5] = {{1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    board_.FillColor(0, 0, 0, 16, 16, 0x77);
    Exec({LoadRegister(Reg::Color, Reg::Background), 0xF0, 0x0B});
    std::vector<uint32_t> w = {c.command, P(2, 2), P(5, 3), c.image};
    w.insert(w.end(), c.data.begin(), c.data.end());
    Exec(w);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(A(2 + x, 2 + y), expect[y][x] ? 0xF0u : (c.opaque ? 0x0Bu : 0x77u))
            << c.name << " at " << x << "," << y;
    EXPECT_EQ(A(7, 2), 0x77u) << c.name;
  }
}

// Plane 0 passes where its bit is 1; plane 2 passes where its bit is 0.
TEST_F(EngineTest, MaskedFillThroughMaskingPlanes) {
  // Mask memory: a 4x1 bitmap 1 0 1 1 into plane 0, written opaque with no
  // colour set up (the bits themselves are written).
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0, 0x2000, 1, 8});
  Exec({kPutBitMap | kHostDrawing | kBitMapOpaque, P(0, 0), P(4, 1), 0x40000001, 0x0D});
  Exec({LoadProtRegister(Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0x01000000, 0x10C0, 0x12});
  Exec({LoadRegister(Reg::Color), 0xABCDEF});
  Exec({kRecFill, P(0, 0), P(4, 1)});
  EXPECT_EQ(A(0, 0), 0xABCDEFu);
  EXPECT_EQ(A(1, 0), 0u);
  EXPECT_EQ(A(2, 0), 0xABCDEFu);
  EXPECT_EQ(A(3, 0), 0xABCDEFu);
  // The transparent form clears plane 0 where its bits are 0 just the same.
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0, 0x2000, 1, 8});
  Exec({kPutBitMap, P(0, 0), P(4, 1), 0x40000001, 0x01});
  EXPECT_EQ(board_.Pixel(0, 0, 0).mask, 1u);
  EXPECT_EQ(board_.Pixel(0, 2, 0).mask, 0u);

  // Plane 2 set on pixel 1 only: with its test on, pixel 1 is masked out.
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0, 0x2000, 4, 8});
  Exec({LoadRegister(Reg::Color), 0x3F});
  Exec({kFastRecFill, P(1, 1), P(1, 1)});
  Exec({LoadProtRegister(Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0x04000000, 0x10C0, 0x12});
  Exec({LoadRegister(Reg::Color), 0x123});
  Exec({kRecFill, P(0, 1), P(3, 1)});
  EXPECT_EQ(A(0, 1), 0x123u);
  EXPECT_EQ(A(1, 1), 0u);
  EXPECT_EQ(board_.Pixel(0, 1, 1).mask, 4u);
}

// A depth-tested fill into masking-plane memory sets plane 0 only where the
// fill's depth passes against the stored depth; elsewhere the bit stays.
TEST_F(EngineTest, DepthTestedFillIntoMaskMemorySetsOnlyPassingPixels) {
  const uint32_t depths[] = {10, 20, 30, 40};
  for (int x = 0; x < 4; ++x) {
    BoardPixel p = board_.Pixel(0, x, 0);
    p.depth = depths[x];
    p.mask = x == 0 ? 1 : 0;
    board_.SetPixel(0, x, 0, p);
  }
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), 0, 0x2400, 1, 8});    // mask memory, plane 0, depth test on
  Exec({LoadRegister(Reg::Color, Reg::Depth, Reg::DepthFunction, Reg::RasterFunction), 0xFFFFFF, 25, 1, 0x63});  // depth 25, function "less"
  Exec({kRecFill, P(0, 0), P(4, 1)});
  const uint8_t want[] = {1, 0, 1, 1};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(board_.Pixel(0, x, 0).mask, want[x]) << x;
  for (int x = 0; x < 4; ++x) EXPECT_EQ(board_.Pixel(0, x, 0).depth, depths[x]) << x;
}

// A fill of whole rows runs through each plane in one go; split into two
// rectangles it goes row by row. Both must leave every plane of every pixel
// the same, whatever test or plane the register state picks.
TEST(EngineFill, WholeRowsAndPartRowsWriteTheSamePixels) {
  struct Case {
    const char* what;
    uint32_t raster, writes, planeMask, pixel, color, depthFunc;
  };
  const Case cases[] = {
      {"colour, depth and index, no test", 0, 0x5000, 0xFFFFFFFF, 0x32, 0x12345678, 7},
      {"black into both buffers", 0, 0x5000, 0xFFFFFFFF, 0x32, 0, 7},
      {"plane mask", 0, 0x4000, 0x00FF00FF, 0x12, 0x12345678, 7},
      {"depth test less", 0x400, 0x4000, 0xFFFFFFFF, 0x12, 0xA0B0C0D0, 1},
      {"masking planes 0 and 2 tested", 0x05000000, 0x1400, 0xFFFFFFFF, 0x12, 0x0BADF00D, 7},
      {"shown buffer", 0, 0x4000, 0xFFFFFFFF, 0x42, 0x11223344, 7},
      {"mask memory, depth tested", 0x400, 0x06, 0xFFFFFFFF, 0x08, 0x3F, 1},
      {"depth memory", 0, 0, 0xFFFFFFFF, 0x09, 0x00ABCDEF, 7},
  };
  constexpr int kW = 61, kH = 9, kSplit = 29;  // odd widths: partial four-word groups on both sides
  BoardConfig config;
  config.bootWidth = kW;
  config.bootHeight = kH;
  config.bootBitsPerPixel = 32;
  for (const Case& c : cases) {
    Board whole(config), parts(config);
    for (Board* b : {&whole, &parts}) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          BoardPixel p;
          p.a = 0x01010101u * uint32_t(x + y);
          p.b = ~p.a;
          p.depth = uint32_t(x * 7 + y * 13) % 50;
          p.select = uint8_t((x + y) & 1);
          p.palette = uint8_t(x % 8);
          p.mask = uint8_t((x * 3 + y) % 64);
          b->SetPixel(0, x, y, p);
        }
      b->Execute(0, {LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask,
                                      Prot::PaletteSelect, Prot::BufferSelect),
                     0, c.raster, c.writes, c.planeMask, (1u << 16) | 5, c.pixel});
      b->Execute(0, {LoadRegister(Reg::Color, Reg::Depth, Reg::DepthFunction, Reg::RasterFunction), c.color, 25,
                     c.depthFunc, 0x63});
    }
    whole.Execute(0, {kRecFill, P(0, 1), P(kW, kH - 2)});
    parts.Execute(0, {kRecFill, P(0, 1), P(kSplit, kH - 2), kRecFill, P(kSplit, 1), P(kW - kSplit, kH - 2)});
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const BoardPixel a = whole.Pixel(0, x, y), b = parts.Pixel(0, x, y);
        ASSERT_TRUE(a.a == b.a && a.b == b.b && a.depth == b.depth && a.select == b.select &&
                    a.palette == b.palette && a.mask == b.mask)
            << c.what << " at " << x << "," << y;
      }
    // The rows around the fill are untouched, the rows inside written.
    EXPECT_EQ(whole.Pixel(0, 3, 0).depth, 3u * 7 % 50) << c.what;
  }
}

TEST_F(EngineTest, PlainRegister3KeepsTheWindowMaskingPlaneBits) {
  Exec({LoadProtRegister(Prot::RasterMode), 0x0C000400});
  Exec({LoadRegister(Reg::RasterMode), 0x03000001});
  EXPECT_EQ(board_.ProtectedRegister(0, 1), 0x0F000001u);
  EXPECT_EQ(board_.PlainRegister(0, 3), 0x0F000001u);
}

TEST_F(EngineTest, ReadRegistersReturnValuesInMaskOrder) {
  Exec({LoadRegister(Reg::Color, Reg::StippleControl, Reg::SmoothLine), 0x11, 0x22, 0x33});
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::PlaneMask, Prot::BufferSelect), 0x10000, 0x2, 0xFFFFFFFF, 0x12});
  Exec({ReadRegister(Reg::Color, Reg::StippleControl, Reg::SmoothLine)});
  Exec({ReadProtRegister(Prot::Origin, Prot::RasterMode, Prot::PlaneMask, Prot::BufferSelect)});
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x10000, 0x2, 0xFFFFFFFF, 0x12}));
}

// Both end points are drawn; a diagonal step is taken when the error is 0.
TEST_F(EngineTest, IntegerPolylineDrawsEverySegmentWithBothEnds) {
  Exec({LoadRegister(Reg::Color), 0x5});
  Exec({Vec(0, kHostDrawing | kVecGdiMode), P(0, 0), P(4, 2), P(4, 5), kPointEnd});
  const int pixels[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
  int count = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) count += A(x, y) == 5u;
  EXPECT_EQ(count, 8);
  for (const auto& p : pixels) EXPECT_EQ(A(p[0], p[1]), 5u) << p[0] << "," << p[1];

  // Exclusive-or shows the shared vertex written twice.
  Exec({LoadRegister(Reg::Color, Reg::RasterFunction), 0xF, 0x66});
  Exec({Vec(0, kHostDrawing | kVecGdiMode), P(0, 10), P(3, 10), P(3, 12), kPointEnd});
  EXPECT_EQ(A(2, 10), 0xFu);
  EXPECT_EQ(A(3, 10), 0u);
  EXPECT_EQ(A(3, 11), 0xFu);
}

TEST_F(EngineTest, StyledPolylineFollowsTheStyleRegisterAcrossPackets) {
  // Pattern bits 0 and 1 on of a 4-bit pattern, one pixel a bit: on on off off.
  Exec({LoadRegister(Reg::Color, Reg::StipplePattern, Reg::StippleControl), 0x9, 0x3, 0x103});
  Exec({Vec(0, kHostDrawing | kVecGdiMode | kModeStippled | kModeStippleContinues), P(0, 0), P(5, 0), kPointEnd});
  Exec({Vec(0, kHostDrawing | kVecGdiMode | kModeStippled | kModeStippleContinues), P(0, 1), P(5, 1), kPointEnd});
  const uint32_t row0[] = {9, 9, 0, 0, 9, 9};
  const uint32_t row1[] = {0, 0, 9, 9, 0, 0};  // continues after six pixels
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(A(x, 0), row0[x]) << x;
    EXPECT_EQ(A(x, 1), row1[x]) << x;
  }
  // Without bit 14 the pattern starts again.
  Exec({Vec(0, kHostDrawing | kVecGdiMode | kModeStippled), P(0, 2), P(3, 2), kPointEnd});
  EXPECT_EQ(A(0, 2), 9u);
  EXPECT_EQ(A(2, 2), 0u);
  // Solid header: the stipple is off.
  Exec({Vec(0, kHostDrawing | kVecGdiMode), P(0, 3), P(3, 3), kPointEnd});
  EXPECT_EQ(A(2, 3), 9u);
  // Bit 15: the header's stipple bit counts only where the mode enables allow it.
  Exec({LoadProtRegister(Prot::ModeEnables), 0x7FFB});
  Exec({Vec(0, kHostDrawing | kVecGdiMode | kModeStippled), P(0, 4), P(3, 4), kPointEnd});
  EXPECT_EQ(A(2, 4), 9u);
  // Without bit 15 the raster mode alone decides.
  Exec({LoadProtRegister(Prot::RasterMode, Prot::ModeEnables), 0x4, 0x7FFF});
  Exec({Vec(0, kVecGdiMode), P(0, 5), P(3, 5), kPointEnd});
  EXPECT_EQ(A(2, 5), 0u);
}

TEST_F(EngineTest, PointsTakeTheForegroundOrTheirOwnColour) {
  Exec({LoadRegister(Reg::Color), 0x44});
  Exec({PutPix(0, kHostDrawing | kPutPixGdiMode), P(1, 1), P(2, 3), kPointEnd});
  Exec({PutPix(primitive::PointFormatBits(1, false), 0), P(5, 5), 0x99, kPointEnd});
  EXPECT_EQ(A(1, 1), 0x44u);
  EXPECT_EQ(A(2, 3), 0x44u);
  EXPECT_EQ(A(5, 5), 0x99u);
}

TEST_F(EngineTest, SelectAndPaletteFillsLeaveColourAlone) {
  board_.FillColor(0, 0, 0, 4, 4, 0x55);
  // The select-bit fill of a swap: writes 0x400, plane mask 0, value frontBuffer << 16.
  Exec({LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask, Prot::Prot5, Prot::Prot6, Prot::PaletteSelect, Prot::BufferSelect), 0, 0, 0x400, 0, 0, 0, 1 << 16, 2});
  Exec({kFastRecFill, P(0, 0), P(2, 2)});
  EXPECT_EQ(board_.Pixel(0, 1, 1).select, 1u);
  EXPECT_EQ(board_.Pixel(0, 2, 2).select, 0u);
  EXPECT_EQ(A(1, 1), 0x55u);
  Exec({LoadProtRegister(Prot::WriteEnables, Prot::PlaneMask, Prot::PaletteSelect, Prot::BufferSelect), 0x1000, 0, 5, 0x12});
  Exec({kRecFill, P(0, 0), P(1, 1)});
  EXPECT_EQ(board_.Pixel(0, 0, 0).palette, 5u);
}

TEST_F(EngineTest, PaletteLoadFillsOnePaletteFromItsStartAddress) {
  Exec({kLoadPalette, 3 << 8, 2, 0x0000FF, 0x00FF00});
  EXPECT_EQ(board_.PaletteEntry(0, 3, 0), 0x0000FFu);
  EXPECT_EQ(board_.PaletteEntry(0, 3, 1), 0x00FF00u);
  EXPECT_EQ(board_.PaletteEntry(0, 3, 2), 0x020202u);  // boot ramp untouched
  EXPECT_EQ(board_.PaletteEntry(0, 0, 0), 0u);
}

TEST_F(EngineTest, TexelsGoToTextureMemoryAtTheBaseRegister) {
  BoardConfig c = Config();
  c.boardId = 202;
  Board b(c);
  b.Execute(0, {LoadProtRegister(Prot::BufferSelect), 0x802, LoadRegister(Reg::TextureBase), (128u << 16) | 1024u % 256});
  b.Execute(0, {kPutBlk32, P(0, 0), P(2, 1), 2, 0xA, 0xB});
  EXPECT_EQ(b.Texel(0, 128), 0xAu);
  EXPECT_EQ(b.Texel(1, 128), 0xBu);
  EXPECT_EQ(b.Pixel(0, 0, 0).a, 0u);
  EXPECT_EQ(b.config().textureHeight, 4096u);
}

}  // namespace
}  // namespace kmx

namespace kmx {
namespace {

uint32_t F(float f) { return engine::primitive::FloatWord(f); }

// The OpenGL forms go to the raster half of the engine, on the same pixels.
TEST_F(EngineTest, TrianglesReachTheFrameBuffer) {
  // A client's register prologue, colour 0x00FF8040.
  Exec({kLoadPlainState, 0x00FF8040, 0, 0, 0xFFFF, 0x10F, 0x700, 1, 0x63, 0x100, 0x6363, 0, 0, 0});
  Exec({kLoadProtectedState, 0, 0x00620210, kModeEnablesAll, 0x4000, 0xFFFFFFFF, 0, 0, 0, 0x12});
  const float b = 4096.0f;
  Exec({engine::Tri(primitive::FormatBits(2, false, false, 0, false), 0), F(b + 1), F(b + 1), F(b + 9), F(b + 1), F(b + 1), F(b + 9), engine::kVertexEnd});
  EXPECT_EQ(A(2, 2) & 0xFFFFFF, 0xFF8040u);
  EXPECT_EQ(A(8, 8), 0u);
  EXPECT_NE(board_.DescribeWordLog(0).find("Tri format 0x02"), std::string::npos);
}

// Words given the engine in blocks run packets where they lie; the same
// words given one at a time go through packet assembly. Whatever the block
// boundaries (inside a packet, between them, after a word that starts none),
// pixels, registers, read-back, faults and the word log come out the same.
TEST(EngineBlocks, AnyBlockBoundariesRunTheSameAsWordByWord) {
  const float b = 4096.0f;
  const std::vector<uint32_t> stream = {
      kLoadPlainState, 0x00FF8040, 0, 0, 0xFFFF, 0x10F, 0x700, 1, 0x63, 0x100, 0x6363, 0, 0, 0,
      kLoadProtectedState, 0, 0x00620210, kModeEnablesAll, 0x4000, 0xFFFFFFFF, 0, 0, 0, 0x12,
      LoadRegister(Reg::Color), 0x00112233,
      kRecFill | kHostDrawing, P(1, 1), P(20, 10),
      0xFF000000u,  // starts no packet
      engine::Tri(primitive::FormatBits(2, false, false, 0, false), 0), F(b + 1), F(b + 1), F(b + 9), F(b + 1),
      F(b + 1), F(b + 9), F(b + 12), F(b + 12), engine::kVertexEnd,
      kPutBlk32 | kHostDrawing, P(30, 2), P(3, 2), 6, 1, 2, 3, 4, 5, 6,
      ReadRegister(Reg::Color),
      kBitBlt | kHostDrawing, P(0, 0), P(8, 8), P(40, 20),
      ReadProtRegister(Prot::RasterMode, Prot::BufferSelect),
  };
  BoardConfig config;
  config.bootWidth = 64;
  config.bootHeight = 48;
  config.bootBitsPerPixel = 32;
  config.abortOnFaults = false;
  Board single(config);
  for (uint32_t w : stream) single.Execute(0, &w, 1);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{13}, size_t{27}, size_t{29}, size_t{30}, size_t{31}, size_t{36}, size_t{45},
                     size_t{50}, stream.size()}) {
    Board blocks(config);
    blocks.Execute(0, stream.data(), cut);
    blocks.Execute(0, stream.data() + cut, stream.size() - cut);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(blocks.Color(0, Buffer::A, x, y), single.Color(0, Buffer::A, x, y)) << "cut " << cut << " at " << x << "," << y;
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(blocks.PlainRegister(0, r), single.PlainRegister(0, r)) << "cut " << cut;
      EXPECT_EQ(blocks.ProtectedRegister(0, r), single.ProtectedRegister(0, r)) << "cut " << cut;
    }
    EXPECT_EQ(blocks.WordLog(0), single.WordLog(0)) << "cut " << cut;
    std::vector<uint32_t> got, want;
    while (blocks.OutputAvailable(0)) got.push_back(blocks.Load(0));
    Board reference(config);
    reference.Execute(0, stream);
    while (reference.OutputAvailable(0)) want.push_back(reference.Load(0));
    EXPECT_EQ(got, want) << "cut " << cut;
    EXPECT_EQ(want, (std::vector<uint32_t>{0x00112233, 0x00620210, 0x12}));
    const std::vector<Fault> faults = blocks.TakeFaults();
    ASSERT_EQ(faults.size(), 1u) << "cut " << cut;
    EXPECT_EQ(faults[0].kind, FaultKind::UnknownCommand);
    reference.TakeFaults();
  }
  EXPECT_EQ(single.TakeFaults().size(), 1u);
  EXPECT_EQ(single.Color(0, Buffer::A, 30, 2), 1u);
  EXPECT_EQ(single.Color(0, Buffer::A, 42, 22), single.Color(0, Buffer::A, 2, 2));
}

}  // namespace
}  // namespace kmx
