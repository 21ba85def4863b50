// glReadPixels against a fake display driver that fills the pixel buffer:
// the read request, row order and clipping, the packing of every type, the
// transfer paths, and what happens when no pixels come back.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "pixel/pixel_rect.h"
#include "pixel_fixture.h"

namespace kmx::icd::test {
namespace {

// Runs glReadPixels against the fixture's fake display driver and compares the client bytes. A
// test sets screen to describe the window, Read makes the call into a prefilled vector, and the
// driver's requests collect in reads, so both the request and the conversion can be checked. Pixel
// store, transfer and buffer settings persist in the context, so table-driven tests set them again
// for each case. Rgba does not mask its arguments: a component above 255 would spill into the next
// one.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

class ReadPixels : public PixelTest {
 protected:
  // The base call opens the context, so it must come before any GL call. Pack alignment 1 removes
  // row padding, which lets the tests size their vectors by pixels alone.
  void SetUp() override {
    PixelTest::SetUp();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    reads.clear();
  }
  // Elements that keep the fill value were not written. GL cannot see the vector's length, so
  // count must cover the whole packed image.
  template <typename T>
  std::vector<T> Read(int x, int y, int w, int h, GLenum format, GLenum type, size_t count, T fill = T(0x5A)) {
    std::vector<T> out(count, fill);
    glReadPixels(x, y, w, h, format, type, out.data());
    return out;
  }
};

TEST_F(ReadPixels, RowsComeBottomFirstFromTheTopFirstBuffer) {
  // Device row r holds red = 10 + r, column c green = c.
  screen = [](int32_t x, int32_t y, uint32_t) { return Rgba(uint32_t(10 + y), uint32_t(x), 0, 255); };
  const auto px = Read<uint8_t>(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 16);
  // GL counts rows from the bottom and the device from the top, so GL row 0 is device row
  // windowHeight - 1.
  const int32_t bottom = DeviceRow(0), above = DeviceRow(1);
  const std::vector<uint8_t> want = {uint8_t(10 + bottom), 0, 0, 255, uint8_t(10 + bottom), 1, 0, 255,
                                     uint8_t(10 + above),  0, 0, 255, uint8_t(10 + above),  1, 0, 255};
  EXPECT_EQ(px, want);
  ASSERT_EQ(reads.size(), 1u);
  // The default read buffer of a double-buffered format is the back buffer.
  EXPECT_EQ(reads[0].mode, kReadKindColor | kmx::kReadBack);
  EXPECT_EQ(reads[0].x, 0);
  // The request names its top device row, which is the higher of the two GL rows.
  EXPECT_EQ(reads[0].y, above);
  EXPECT_EQ(reads[0].width, 2);
  EXPECT_EQ(reads[0].height, 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ReadPixels, RectangleCutAtTheWindowsLeftAndTopEdges) {
  // Red is the column plus one, so column 0 is distinguishable from an empty pixel.
  screen = [](int32_t x, int32_t, uint32_t) { return Rgba(uint32_t(x + 1), 0, 0, 0); };
  // x = -1: the client's first column stays; the rest starts at column 0.
  auto px = Read<uint8_t>(-1, 0, 3, 1, GL_RED, GL_UNSIGNED_BYTE, 3);
  EXPECT_EQ(px, (std::vector<uint8_t>{0x5A, 1, 2}));
  // Two rows above the top: the client's two top rows stay.
  const int h = ctx->viewport.windowHeight;
  // GL row h - 1 is device row 0; the two rows after it lie above the window, so only the first
  // client row is filled.
  px = Read<uint8_t>(0, h - 1, 1, 3, GL_RED, GL_UNSIGNED_BYTE, 3);
  EXPECT_EQ(px, (std::vector<uint8_t>{1, 0x5A, 0x5A}));
  EXPECT_EQ(reads.back().y, 0);
  EXPECT_EQ(reads.back().height, 1);
  // Wholly left of the window: no request at all.
  const size_t before = reads.size();
  // Columns -5 to -2 all miss the window.
  px = Read<uint8_t>(-5, 0, 4, 1, GL_RED, GL_UNSIGNED_BYTE, 4);
  EXPECT_EQ(reads.size(), before);
  EXPECT_EQ(px, std::vector<uint8_t>(4, 0x5A));
}

TEST_F(ReadPixels, ColourStoresByTypeAndPath) {
  struct Case {
    const char* what;
    uint32_t word;
    GLenum format, type;
    bool swap;
    float redScale;
    std::vector<uint8_t> bytes;
  };
  // Luminance is the sum of red, green and blue, clamped: 3 x 200 gives 255, and 1 + 2 + 3 gives
  // 6. Unsigned types use their full range, so red 128 as a short is 128 x 257 = 0x8080, the same
  // with its bytes swapped. Signed types end at their positive maximum, so 255 becomes 127 as a
  // byte. A scale of 0.5 gives 127.5, which rounds to 128. Expected bytes are in little-endian
  // memory order unless swapped.
  const Case cases[] = {
      {"luminance fast", Rgba(200, 200, 200, 9), GL_LUMINANCE, GL_UNSIGNED_BYTE, false, 1.0f, {255}},
      {"luminance general", Rgba(200, 200, 200, 9), GL_LUMINANCE, GL_UNSIGNED_SHORT, false, 1.0f, {0xFF, 0xFF}},
      {"luminance-alpha", Rgba(1, 2, 3, 9), GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, false, 1.0f, {6, 9}},
      {"red 255 swapped short", Rgba(255, 0, 0, 0), GL_RED, GL_UNSIGNED_SHORT, true, 1.0f, {0xFF, 0xFF}},
      {"red 128 swapped short", Rgba(128, 0, 0, 0), GL_RED, GL_UNSIGNED_SHORT, true, 1.0f, {0x80, 0x80}},
      {"red 128 short", Rgba(128, 0, 0, 0), GL_RED, GL_UNSIGNED_SHORT, false, 1.0f, {0x80, 0x80}},
      {"red 255 byte", Rgba(255, 0, 0, 0), GL_RED, GL_BYTE, false, 1.0f, {127}},
      {"red 255 int", Rgba(255, 0, 0, 0), GL_RED, GL_INT, false, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"red 255 int swapped", Rgba(255, 0, 0, 0), GL_RED, GL_INT, true, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"red 255 unsigned int", Rgba(255, 0, 0, 0), GL_RED, GL_UNSIGNED_INT, false, 1.0f, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"red 255 short", Rgba(255, 0, 0, 0), GL_RED, GL_SHORT, false, 1.0f, {0xFF, 0x7F}},
      {"red 255 float", Rgba(255, 0, 0, 0), GL_RED, GL_FLOAT, false, 1.0f, {0, 0, 0x80, 0x3F}},
      {"red scale 0.5", Rgba(255, 0, 0, 0), GL_RED, GL_UNSIGNED_BYTE, false, 0.5f, {128}},
      {"red scale 4 clamps", Rgba(100, 0, 0, 0), GL_RED, GL_UNSIGNED_BYTE, false, 4.0f, {255}},
      {"red scale -1 clamps", Rgba(100, 0, 0, 0), GL_RED, GL_FLOAT, false, -1.0f, {0, 0, 0, 0}},
      {"RGB bytes", Rgba(1, 2, 3, 4), GL_RGB, GL_UNSIGNED_BYTE, false, 1.0f, {1, 2, 3}},
      {"RGB general", Rgba(255, 0, 255, 4), GL_RGB, GL_BYTE, false, 1.0f, {127, 0, 127}},
      {"blue", Rgba(1, 2, 3, 4), GL_BLUE, GL_UNSIGNED_BYTE, false, 1.0f, {3}},
      {"alpha", Rgba(1, 2, 3, 4), GL_ALPHA, GL_UNSIGNED_BYTE, false, 1.0f, {4}},
  };
  for (const Case& c : cases) {
    // The lambda refers to this pass's case, so it is replaced on each pass before the read.
    screen = [&](int32_t, int32_t, uint32_t) { return c.word; };
    glPixelStorei(GL_PACK_SWAP_BYTES, c.swap);
    glPixelTransferf(GL_RED_SCALE, c.redScale);
    // One byte beyond the pixel is allocated as a guard, checked below.
    const auto px = Read<uint8_t>(5, 5, 1, 1, c.format, c.type, c.bytes.size() + 1);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.end() - 1), c.bytes) << c.what;
    EXPECT_EQ(px.back(), 0x5A) << c.what << ": wrote past the pixel";
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ReadPixels, NaNTransferGivesClampedValues) {
  screen = [](int32_t, int32_t, uint32_t) { return Rgba(10, 0, 0, 0); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  glPixelTransferf(GL_RED_BIAS, nan);
  auto px = Read<uint8_t>(0, 0, 1, 1, GL_RED, GL_UNSIGNED_BYTE, 1);
  EXPECT_EQ(px[0], 255);  // a positive not-a-number clamps to 1
  // Negation flips only the sign bit, yet the result moves from the top of the range to 0.
  // Comparisons with a not-a-number are false either way, so the clamp cannot rest on them alone.
  glPixelTransferf(GL_RED_BIAS, -nan);
  px = Read<uint8_t>(0, 0, 1, 1, GL_RED, GL_UNSIGNED_INT, 4);
  EXPECT_EQ(px, std::vector<uint8_t>(4, 0));
}

TEST_F(ReadPixels, DepthFastAndScaled) {
  // Other read kinds return 0, so a request for the wrong kind fails the comparison.
  screen = [](int32_t, int32_t, uint32_t kind) { return kind == kmx::kReadDepth ? 0xFFFFFF00u : 0u; };
  struct Case {
    const char* what;
    float scale, bias;
    GLenum type;
    uint32_t want;
  };
  // The largest 24-bit depth sits in the upper bits of the word and counts as 1.0. Unscaled
  // unsigned reads return that word with its low byte still zero; scale 0.5 gives half the 32-bit
  // range. For GL_FLOAT the expected value is the bit pattern of 1.0f.
  const Case cases[] = {
      {"fast", 1.0f, 0.0f, GL_UNSIGNED_INT, 0xFFFFFF00u},
      {"fast, bias -0", 1.0f, -0.0f, GL_UNSIGNED_INT, 0xFFFFFF00u},
      {"scale 0.5", 0.5f, 0.0f, GL_UNSIGNED_INT, 0x80000000u},
      {"huge bias clamps", 1.0f, 3.0e38f, GL_UNSIGNED_INT, 0xFFFFFFFFu},
      {"float", 1.0f, 0.0f, GL_FLOAT, 0x3F800000u},
  };
  for (const Case& c : cases) {
    glPixelTransferf(GL_DEPTH_SCALE, c.scale);
    glPixelTransferf(GL_DEPTH_BIAS, c.bias);
    const auto px = Read<uint32_t>(3, 4, 1, 1, GL_DEPTH_COMPONENT, c.type, 1);
    EXPECT_EQ(px[0], c.want) << c.what;
    // Only the kind bits are compared, since the mode also carries the buffer bits.
    EXPECT_EQ(reads.back().mode & (kmx::kReadKindMask << kmx::kReadKindShift), kReadKindDepth) << c.what;
  }
}

TEST_F(ReadPixels, PaletteIndexesWrapModuloEight) {
  // The high bits are set on purpose: only the low three, value 5, may count.
  screen = [](int32_t, int32_t, uint32_t kind) { return kind == kmx::kReadPalette ? 0xFFFFFFF5u : 0u; };
  struct Case {
    const char* what;
    int shift, offset;
    GLenum type;
    uint32_t want;
  };
  // Results are taken modulo 8: 5 + 4 = 9 gives 1, and 5 << 1 = 10 gives 2. The huge offset sums
  // to 0x80000004, leaving 4, and 5 << 31 has no low bits left.
  const Case cases[] = {
      {"fast", 0, 0, GL_UNSIGNED_BYTE, 5},
      {"offset 4", 0, 4, GL_UNSIGNED_BYTE, 1},
      {"shift 1", 1, 0, GL_UNSIGNED_BYTE, 2},
      {"shift -1 truncates", -1, 0, GL_UNSIGNED_BYTE, 2},
      {"huge offset", 0, 0x7FFFFFFF, GL_UNSIGNED_INT, 4},
      {"shift 40 clamps to 31", 40, 0, GL_UNSIGNED_INT, 0},
  };
  for (const Case& c : cases) {
    glPixelTransferi(GL_INDEX_SHIFT, c.shift);
    glPixelTransferi(GL_INDEX_OFFSET, c.offset);
    const auto px = Read<uint32_t>(0, 0, 1, 1, kPaletteIndexFormat, c.type, 1, 0u);
    // A byte read fills only the lowest byte of the word, so the rest is masked away.
    EXPECT_EQ(px[0] & (c.type == GL_UNSIGNED_BYTE ? 0xFFu : ~0u), c.want) << c.what;
  }
}

TEST_F(ReadPixels, PixelBufferReusedWhenSmallerReplacedWhenLarger) {
  std::vector<uint8_t> out(64 * 64 * 4);
  glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  const uint32_t firstId = reads.back().id, firstSize = reads.back().size;
  // Nine rows of 32 bytes round up to one page.
  EXPECT_EQ(firstSize, uint32_t(KMX_PAGE_SIZE));
  // A smaller rectangle keeps the same mapping, and the request still names the mapping's full
  // size, not the size needed now.
  glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(reads.back().id, firstId);
  EXPECT_EQ(reads.back().size, firstSize);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_NE(reads.back().id, firstId);
  // The buffer has one row more than the rectangle: 65 x 64 x 4 = 16,640 bytes, rounded up to
  // whole pages.
  EXPECT_EQ(reads.back().size, uint32_t(65 * 64 * 4 + KMX_PAGE_SIZE - 1) / KMX_PAGE_SIZE * KMX_PAGE_SIZE);
  // Replacing the buffer must also tell the display driver to release the old mapping id.
  bool released = false;
  for (const RecordedCommand& c : display.commands)
    released |= c.sub == kmx::GlCmdReleaseMappingId && c.payload.at(0) == firstId;
  EXPECT_TRUE(released);
  // Colour and palette reads take two words a pixel.
  PixelRectRequest rq{};
  rq.width = 64;
  rq.height = 64;
  // Called directly so the test can name the two-word kind; the same 64 x 64 rectangle now needs
  // 65 x 64 x 8 = 33,280 bytes before rounding.
  ReadFramebufferRect(ctx, &rq, kReadKindColorPalette);
  EXPECT_EQ(reads.back().size, uint32_t(65 * 64 * 8 + KMX_PAGE_SIZE - 1) / KMX_PAGE_SIZE * KMX_PAGE_SIZE);
  EXPECT_NE(rq.pixelBuffer, nullptr);
}

TEST_F(ReadPixels, RefusedReadWritesNothing) {
  screen = [](int32_t, int32_t, uint32_t) { return Rgba(1, 2, 3, 4); };
  auto px = Read<uint8_t>(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 16);
  ASSERT_EQ(px[0], 1);
  // The buffer still holds that read; a refused one must not be converted.
  readAnswer = 0;
  px = Read<uint8_t>(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 16);
  EXPECT_EQ(px, std::vector<uint8_t>(16, 0x5A));
  // Four luminance floats also take 16 bytes; a second format checks that the refusal holds for
  // another conversion too.
  px = Read<uint8_t>(0, 0, 2, 2, GL_LUMINANCE, GL_FLOAT, 16);
  EXPECT_EQ(px, std::vector<uint8_t>(16, 0x5A));
}

TEST_F(ReadPixels, ReadBufferBits) {
  // Bit 0 selects the back buffer and bit 4 the right one. Names that leave a side open fall to
  // front or left, so GL_RIGHT is front right and GL_BACK is back left.
  const struct {
    uint32_t buffer, bits;
  } cases[] = {{GL_FRONT_LEFT, 0}, {GL_FRONT, 0}, {GL_LEFT, 0}, {GL_FRONT_RIGHT, 0x10}, {GL_RIGHT, 0x10},
               {GL_BACK_LEFT, 1},  {GL_BACK, 1},  {GL_BACK_RIGHT, 0x11}};
  for (const auto& c : cases) EXPECT_EQ(ReadBufferBits(c.buffer), c.bits) << std::hex << c.buffer;
  glReadBuffer(GL_FRONT);
  Read<uint8_t>(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4);
  // Front left adds no bits, so the mode is the bare read kind.
  EXPECT_EQ(reads.back().mode, kReadKindColor);
}

TEST_F(ReadPixels, ArgumentErrors) {
  std::vector<uint8_t> out(64);
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  const Case cases[] = {
      {"negative width", [&] { glReadPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data()); }, GL_INVALID_VALUE},
      {"RGBA bitmap", [&] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_BITMAP, out.data()); }, GL_INVALID_ENUM},
      {"colour index on RGBA", [&] { glReadPixels(0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, out.data()); },
       GL_INVALID_OPERATION},
      {"unknown format", [&] { glReadPixels(0, 0, 1, 1, 0x190B, GL_UNSIGNED_BYTE, out.data()); }, GL_INVALID_ENUM},
      {"unknown type", [&] { glReadPixels(0, 0, 1, 1, GL_RGBA, 0x1407, out.data()); }, GL_INVALID_ENUM},
      {"size past 64 bits",
       [&] {
         // A row of about 2^35 bytes skipped INT32_MAX times needs about 2^66 bytes, though only
         // one pixel is read.
         glPixelStorei(GL_PACK_ROW_LENGTH, INT32_MAX);
         glPixelStorei(GL_PACK_SKIP_ROWS, INT32_MAX);
         glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, out.data());
         // Without this reset, the valid reads at the end of the test would fail with the same
         // size error.
         glPixelStorei(GL_PACK_ROW_LENGTH, 0);
         glPixelStorei(GL_PACK_SKIP_ROWS, 0);
       },
       GL_INVALID_VALUE},
      {"inside begin/end",
       [&] {
         EnterBegin();
         glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
         LeaveBegin();
       },
       GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    reads.clear();
    // GL keeps the first error until it is read, so a leftover would hide this case's own.
    ctx->errorCode = 0;
    c.call();
    EXPECT_EQ(ctx->errorCode, c.error) << c.what;
    // Arguments are checked before the driver is asked, so a refused call sends no read request.
    EXPECT_TRUE(reads.empty()) << c.what;
  }
  ctx->errorCode = 0;
  // The palette-index format needs no buffer of its own; stencil needs stencil bits (the format has 8).
  glReadPixels(0, 0, 1, 1, kPaletteIndexFormat, GL_UNSIGNED_BYTE, out.data());
  glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace kmx::icd::test
