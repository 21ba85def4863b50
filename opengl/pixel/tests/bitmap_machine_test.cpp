// Bitmaps on the simulated machine, through both drivers and the board: the 1
// bits land at the raster position in the raster colour, the 0 bits stay.
#include "../../tests/gl_window_test.h"
#include "kmx/engine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr uint32_t kPutBitMapOp = 0x14;

class BitmapMachine : public kmx::gltest::GlWindowTest {
 protected:
  BitmapMachine() : GlWindowTest(120, 90, kSize) {}
  void SwapAndRead() { GlWindowTest::SwapAndRead(kPutBitMapOp); }
};

// Row 0 (lowest): columns 0-3; row 1: columns 0 and 7.
constexpr GLubyte kBits[2] = {0xF0, 0x81};

struct Probe {
  int x, y;
  bool set;
};

TEST_F(BitmapMachine, OneBitsDrawInTheRasterColourAtTheRasterPosition) {
  struct Case {
    const char* name;
    float rasterX, xorig;
    int column;  // window column of the bitmap's first pixel
  };
  const Case cases[] = {
      {"on a pixel", 10.0f, 0.0f, 10},
      {"origin half a pixel left", 10.0f, 0.5f, 9},
      {"raster x rounds down", 10.7f, 0.0f, 10},
  };
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glColor3f(1.0f, 0.0f, 0.0f);
    glRasterPos2f(c.rasterX, 20.0f);
    glColor3f(0.0f, 0.0f, 1.0f);  // the raster colour was taken at glRasterPos
    glBitmap(8, 2, c.xorig, 0.0f, 0.0f, 0.0f, kBits);
    ASSERT_NO_FATAL_FAILURE(SwapAndRead()) << c.name;
    const Probe probes[] = {{0, 20, true},  {3, 20, true}, {4, 20, false}, {7, 20, false},
                            {0, 21, true},  {1, 21, false}, {7, 21, true}, {-1, 20, false},
                            {0, 19, false}, {0, 22, false}};
    for (const Probe& p : probes)
      EXPECT_EQ(Rgb(c.column + p.x, p.y), p.set ? 0xFF0000u : 0u) << c.name << " " << p.x << "," << p.y;
  }
}

TEST_F(BitmapMachine, SkipPixelsAndByteOrderPickTheFirstBit) {
  struct Case {
    const char* name;
    int skipPixels;
    bool lsbFirst;
    GLubyte bytes[2];
  };
  // Each row's first drawn pixel is the only one set.
  const Case cases[] = {
      {"skip 3", 3, false, {0x10, 0x00}},
      {"skip 8", 8, false, {0x00, 0x80}},
      {"lsb first", 0, true, {0x01, 0x00}},
      {"lsb first, skip 3", 3, true, {0x08, 0x00}},
  };
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
    glPixelStorei(GL_UNPACK_LSB_FIRST, c.lsbFirst ? GL_TRUE : GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 16);
    glColor3f(0.0f, 1.0f, 0.0f);
    glRasterPos2i(30, 30);
    glBitmap(4, 1, 0.0f, 0.0f, 0.0f, 0.0f, c.bytes);
    ASSERT_NO_FATAL_FAILURE(SwapAndRead()) << c.name;
    EXPECT_EQ(Rgb(30, 30), 0x00FF00u) << c.name;
    for (int x = 31; x < 34; ++x) EXPECT_EQ(Rgb(x, 30), 0u) << c.name << " " << x;
  }
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The words that reach the engine: the register loads, one packet with its
// rows top first and each byte read from its most significant bit, then the
// palette load back at the current palette.
TEST_F(BitmapMachine, PacketWords) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glColor3f(1.0f, 0.0f, 0.0f);
  glRasterPos2i(10, 20);
  glFinish();
  kmx::MachineBoard()->ClearWordLog(0);
  glBitmap(8, 2, 0.0f, 0.0f, 0.0f, 0.0f, kBits);
  glFinish();
  const std::vector<uint32_t> log = kmx::MachineBoard()->WordLog(0);
  const uint32_t loads[] = {kmx::engine::LoadRegister(kmx::engine::Reg::Color, kmx::engine::Reg::Depth, kmx::engine::Reg::RasterMode), 0xFF0000FF};
  auto at = std::search(log.begin(), log.end(), std::begin(loads), std::end(loads));
  ASSERT_NE(at, log.end()) << kmx::MachineBoard()->DescribeWordLog(0);
  ASSERT_GE(log.end() - at, 14);
  EXPECT_EQ(at[4], kmx::engine::LoadProtRegister(kmx::engine::Prot::PaletteSelect));  // palette at the raster palette
  EXPECT_EQ(at[6] >> 24, kPutBitMapOp);
  const uint32_t packet[] = {10u | uint32_t(kSize - 2 - 20) << 16, 8u | 2u << 16, 0xC0000002u, 0x81u, 0x0Fu};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at[7 + i], packet[i]) << i;
  EXPECT_EQ(at[12], kmx::engine::LoadProtRegister(kmx::engine::Prot::PaletteSelect));
}

// A bitmap hanging over the left and top edges keeps the part inside.
TEST_F(BitmapMachine, ClippedAtTheLeftAndTopEdges) {
  const GLubyte ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glColor3f(1.0f, 1.0f, 1.0f);
  glRasterPos2i(2, kSize - 2);
  glBitmap(8, 4, 4.0f, 0.0f, 0.0f, 0.0f, ones);  // columns -2..5, rows 62..65
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  EXPECT_EQ(Rgb(0, kSize - 1), 0xFFFFFFu);
  EXPECT_EQ(Rgb(5, kSize - 2), 0xFFFFFFu);
  EXPECT_EQ(Rgb(6, kSize - 2), 0u);
  EXPECT_EQ(Rgb(0, kSize - 3), 0u);
}

TEST_F(BitmapMachine, MovesTheRasterPositionOnlyWhenValid) {
  float pos[4];
  glRasterPos2i(10, 10);
  glBitmap(0, 0, 0.0f, 0.0f, 5.0f, -2.5f, nullptr);
  glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
  EXPECT_EQ(pos[0], 15.0f);
  EXPECT_EQ(pos[1], 7.5f);
  glBitmap(-1, 0, 0.0f, 0.0f, 5.0f, 0.0f, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
  EXPECT_EQ(pos[0], 15.0f);
  glRasterPos2i(-10, 10);  // invalid: keeps the window position 15, 7.5
  glBitmap(0, 0, 0.0f, 0.0f, 5.0f, 0.0f, nullptr);
  glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
  EXPECT_EQ(pos[0], 15.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

// Raster state a client can make hostile: fog switched on with no validation
// since, a raster position moved far beyond every range, and a valid position
// whose depth over a tiny w overflows. Each draws what it should, or nothing.
TEST_F(BitmapMachine, HostileRasterStateDrawsSafely) {
  const GLubyte one = 0x80;
  // Fog on right before the bitmap: eye z 0 fogs nothing away.
  glColor3f(1.0f, 0.0f, 0.0f);
  glRasterPos2i(10, 10);
  glEnable(GL_FOG);
  glBitmap(1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &one);
  glDisable(GL_FOG);
  // Moved to 2e30 and on: nothing of the next bitmap lands in the window.
  glRasterPos2i(20, 10);
  glBitmap(0, 0, 0.0f, 0.0f, 1e30f, 1e30f, nullptr);
  glBitmap(0, 0, 0.0f, 0.0f, 1e30f, -1e30f, nullptr);
  glBitmap(1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &one);
  glRasterPos2i(30, 10);
  glBitmap(0, 0, 0.0f, 0.0f, -3e38f, -3e38f, nullptr);
  glBitmap(0, 0, 0.0f, 0.0f, -3e38f, -3e38f, nullptr);  // -inf
  glBitmap(1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &one);
  // z / w = 1 with w = 1e-30: the near edge of the depth range; the depth
  // scale over w alone overflows, and times z = 0 it is not a number.
  struct DepthCase {
    float z, depth;
  } depths[] = {{1e-30f, 0.0f}, {-1e-30f, 1.0f}, {0.0f, 0.5f}};
  for (const DepthCase& d : depths) {
    glRasterPos4f(40.0f * 1e-30f, 10.0f * 1e-30f, d.z, 1e-30f);
    GLfloat position[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(position[2], d.depth) << d.z;
  }
  glRasterPos4f(40.0f * 1e-30f, 10.0f * 1e-30f, 1e-30f, 1e-30f);
  glBitmap(1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &one);
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  EXPECT_EQ(Rgb(10, 10), 0xFF0000u);
  EXPECT_EQ(Rgb(40, 10), 0xFF0000u);
  for (int x = 0; x < kSize; ++x)
    for (int y = 0; y < kSize; ++y)
      if (!(y == 10 && (x == 10 || x == 40))) {
        ASSERT_EQ(Rgb(x, y), 0u) << x << "," << y;
      }
}
