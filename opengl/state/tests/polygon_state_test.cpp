// Polygon and line state: the setters' stored values, dirty bits and errors,
// and the polygon stipple under the unpack modes.
#include <cstring>
#include <vector>

#include "core/command_buffer.h"
#include "state/polygon_state.h"
#include "state/state_entry.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

// Checks the line and polygon setters, and the stipple's path from client memory or a recorded
// list into the context and the command buffer header. The setter table starts each row from the
// same defaults and compares line and polygon state together, so a write to the wrong one shows.
// UnpackStipple is also tested without a context, against a reader that fetches one pixel at a
// time. Calls between begin and end must leave state, stipple and dirty words as they were.
struct PolygonLine {
  LineState line;
  PolygonState polygon;
};

// Fields are compared one by one, so a new member of either state needs a line here before the
// tests can notice it.
bool operator==(const PolygonLine& a, const PolygonLine& b) {
  return a.line.width == b.line.width && a.line.widthRounded == b.line.widthRounded &&
         a.line.stipplePattern == b.line.stipplePattern && a.line.stippleRepeat == b.line.stippleRepeat &&
         a.polygon.frontMode == b.polygon.frontMode && a.polygon.backMode == b.polygon.backMode &&
         a.polygon.cullFaceMode == b.polygon.cullFaceMode && a.polygon.frontFace == b.polygon.frontFace;
}

// Also has to match the state of a fresh context: the begin/end test compares against it without
// assigning it first.
constexpr PolygonLine kDefaults = {{1.0f, 1, 0xFFFF, 1}, {GL_FILL, GL_FILL, GL_BACK, GL_CCW}};

// word and bits name the one dirty word a call may mark besides the summary. Rows that mark
// nothing use zeros, which expect 0 everywhere whichever word index 0 is.
struct SetterCase {
  const char* what;
  void (*call)();
  GLenum error;
  void (*expect)(PolygonLine&);  // the change from the defaults
  int word;
  uint32_t bits;
  uint32_t summary;
};

void Unchanged(PolygonLine&) {}

using PolygonLineState = StateTest;

// The stipple factor is held to 1 to 255, so 0 and -7 become 1 and 1000 becomes 255. Dirty bits
// depend on the stored result: factor -7 with pattern 0xFFFF ends at the defaults and marks
// nothing.
TEST_F(PolygonLineState, SettersStoreAndMarkFromDefaults) {
  const SetterCase cases[] = {
      {"cull front", [] { glCullFace(GL_FRONT); }, GL_NO_ERROR, [](PolygonLine& s) { s.polygon.cullFaceMode = GL_FRONT; },
       kDirtyTransform, 0x4, 0x1},
      {"cull front and back is refused", [] { glCullFace(GL_FRONT_AND_BACK); }, GL_INVALID_ENUM, Unchanged, 0, 0, 0},
      {"cull back again changes nothing", [] { glCullFace(GL_BACK); }, GL_NO_ERROR, Unchanged, 0, 0, 0},
      {"front face cw", [] { glFrontFace(GL_CW); }, GL_NO_ERROR, [](PolygonLine& s) { s.polygon.frontFace = GL_CW; },
       kDirtyTransform, 0x10, 0x1},
      {"front face enum", [] { glFrontFace(GL_CCW + 1); }, GL_INVALID_ENUM, Unchanged, 0, 0, 0},
      {"both faces line", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_NO_ERROR,
       [](PolygonLine& s) { s.polygon.frontMode = s.polygon.backMode = GL_LINE; }, kDirtyTransform, 0x800, 0x1},
      {"front point", [] { glPolygonMode(GL_FRONT, GL_POINT); }, GL_NO_ERROR,
       [](PolygonLine& s) { s.polygon.frontMode = GL_POINT; }, kDirtyTransform, 0x800, 0x1},
      {"back line", [] { glPolygonMode(GL_BACK, GL_LINE); }, GL_NO_ERROR,
       [](PolygonLine& s) { s.polygon.backMode = GL_LINE; }, kDirtyTransform, 0x800, 0x1},
      {"fill is already both", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }, GL_NO_ERROR, Unchanged, 0, 0, 0},
      {"mode below point", [] { glPolygonMode(GL_FRONT, GL_POINT - 1); }, GL_INVALID_ENUM, Unchanged, 0, 0, 0},
      {"bad mode and bad face", [] { glPolygonMode(GL_LEFT, GL_FILL + 1); }, GL_INVALID_ENUM, Unchanged, 0, 0, 0},
      {"bad face", [] { glPolygonMode(GL_LEFT, GL_LINE); }, GL_INVALID_ENUM, Unchanged, 0, 0, 0},
      {"stipple factor 0 is 1", [] { glLineStipple(0, 0x00FF); }, GL_NO_ERROR,
       [](PolygonLine& s) { s.line.stipplePattern = 0x00FF; }, kDirtyRaster, 0x4, 0x4},
      {"stipple factor 1000 is 255", [] { glLineStipple(1000, 0x00FF); }, GL_NO_ERROR,
       [](PolygonLine& s) { s.line = {1.0f, 1, 0x00FF, 255}; }, kDirtyRaster, 0x4, 0x4},
      {"negative factor is 1", [] { glLineStipple(-7, 0xFFFF); }, GL_NO_ERROR, Unchanged, 0, 0, 0},
      {"factor only", [] { glLineStipple(3, 0xFFFF); }, GL_NO_ERROR, [](PolygonLine& s) { s.line.stippleRepeat = 3; },
       kDirtyRaster, 0x4, 0x4},
  };
  for (const SetterCase& c : cases) {
    ctx->line = kDefaults.line;
    ctx->polygon = kDefaults.polygon;
    ClearDirty();
    EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
    PolygonLine want = kDefaults;
    c.expect(want);
    EXPECT_TRUE((PolygonLine{ctx->line, ctx->polygon} == want)) << c.what;
    for (int w = 0; w < kDirtyWordCount; ++w) {
      // The summary word is tested first because it has its own expected value. For the cull front
      // row this gives 0x4 in the transform word, 0x1 in the summary and 0 in the rest.
      const uint32_t expected = w == kDirtySummary ? c.summary : w == c.word ? c.bits : 0;
      EXPECT_EQ(ctx->dirtyWords[w], expected) << c.what << ", dirty word " << w;
    }
  }
}

// The mask and record are all zeros while the context's rows are all ones, so a stipple written
// despite the error would show. The replay function returns 128 even when refused, which tells its
// caller the size of the record either way.
TEST_F(PolygonLineState, InsideBeginEndNothingChanges) {
  const uint8_t mask[128] = {};
  const uint8_t record[128] = {};
  const ErrorCase cases[] = {
      {"cull", [] { glCullFace(GL_FRONT); }, GL_INVALID_OPERATION},
      {"front face", [] { glFrontFace(GL_CW); }, GL_INVALID_OPERATION},
      {"polygon mode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_INVALID_OPERATION},
      {"line stipple", [] { glLineStipple(4, 0x0F0F); }, GL_INVALID_OPERATION},
      {"polygon stipple", [&] { glPolygonStipple(mask); }, GL_INVALID_OPERATION},
      {"replayed stipple", [&] { EXPECT_EQ(ListExecPolygonStipple(record), 128u); }, GL_INVALID_OPERATION},
  };
  ClearDirty();
  EnterBegin();
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
  LeaveBegin();
  EXPECT_TRUE((PolygonLine{ctx->line, ctx->polygon} == kDefaults));
  for (uint32_t row : ctx->polygonStipple.rows) EXPECT_EQ(row, 0xFFFFFFFFu);
  for (uint32_t w : ctx->dirtyWords) EXPECT_EQ(w, 0u);
}

// Pixel (x, y) of a client bitmap read one bit at a time.
bool ClientPixel(const PixelStoreModes& m, const uint8_t* src, int x, int y) {
  // A row length of 0 means the width of the image, 32 for a stipple.
  const int length = m.rowLength > 0 ? m.rowLength : 32;
  // Bytes per row, rounded up to the alignment. A length of 33 needs 5 bytes, which becomes 8 with
  // alignment 8 and stays 5 with alignment 1.
  const int stride = ((length + 7) / 8 + m.alignment - 1) / m.alignment * m.alignment;
  const int column = m.skipPixels + x;
  const uint8_t byte = src[(m.skipRows + y) * stride + column / 8];
  // Column 0 of a byte is bit 0 when LSB first and bit 7 otherwise. swapBytes is ignored, since
  // single bytes have no order to swap.
  return m.lsbFirst ? (byte >> (column % 8)) & 1 : (byte >> (7 - column % 8)) & 1;
}

// The furthest read is in the last case: stride 14, row 35 and byte 11 make offset 501, well
// inside the 2048 bytes. A new case with larger skips or row length has to stay within that too.
TEST(PolygonStippleUnpack, EveryModeAgainstAPixelReader) {
  std::vector<uint8_t> source(2048);
  // A fixed seed gives the same bytes on each run, so a failing pixel can be reproduced.
  uint32_t seed = 12345;
  for (uint8_t& b : source) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  const PixelStoreModes cases[] = {
      {0, 0, 0, 0, 0, 4},  {0, 1, 0, 0, 0, 4},  {0, 0, 0, 0, 3, 1},  {0, 1, 0, 0, 13, 1}, {0, 0, 40, 2, 5, 8},
      {0, 1, 37, 3, 7, 2}, {0, 0, 33, 0, 0, 1}, {0, 1, 33, 0, 0, 8}, {1, 0, 0, 1, 8, 4},  {0, 0, 100, 4, 60, 2},
  };
  for (const PixelStoreModes& m : cases) {
    uint32_t rows[32];
    UnpackStipple(m, source.data(), rows);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ((rows[y] >> x) & 1, uint32_t(ClientPixel(m, source.data(), x, y)))
            << "lsb " << int(m.lsbFirst) << " length " << m.rowLength << " skip " << m.skipRows << "/"
            << m.skipPixels << " align " << m.alignment << " at " << x << "," << y;
  }
}

TEST(PolygonStippleUnpack, FirstPixelBitAndSkippedPixels) {
  // Longer than a plain 128-byte stipple because skipping 3 pixels makes the last row end in byte
  // 128.
  uint8_t source[160] = {0x80};
  uint32_t rows[32];
  UnpackStipple({0, 0, 0, 0, 0, 4}, source, rows);
  EXPECT_EQ(rows[0], 0x01u) << "the first pixel of an MSB-first byte is bit 7";
  source[0] = 0xF8;
  source[1] = 0x01;
  // Bits 3 to 7 of 0xF8 become pixels 0 to 4 after the skip, and bit 0 of the next byte becomes
  // pixel 5: 0x1F + 0x20 = 0x3F.
  UnpackStipple({0, 1, 0, 0, 3, 1}, source, rows);
  EXPECT_EQ(rows[0] & 0xFF, 0x3Fu);
}

TEST_F(PolygonLineState, StippleUsesUnpackModesAndReachesTheHeader) {
  uint8_t mask[128];
  for (int i = 0; i < 128; ++i) mask[i] = uint8_t(i % 4 == 0 ? 0x80 : 0);  // pixel 0 of every row
  // Set before ClearDirty, since changing an unpack mode marks the raster word itself.
  glPixelStorei(GL_UNPACK_LSB_FIRST, 1);
  ClearDirty();
  glPolygonStipple(mask);
  for (uint32_t row : ctx->polygonStipple.rows) EXPECT_EQ(row, 0x80u) << "LSB first: bit 7 is pixel 7";
  EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPolygonStipple);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryRaster);
  // The header is filled by validation, so its words are read only after this step.
  Validate();
  for (uint32_t word : BufferHeader(ctx)->stippleWords) EXPECT_EQ(word, 0x80u);
  // Without this, bits left from the first call could hide whether the repeated stipple marks
  // anything.
  ClearDirty();
  glPolygonStipple(mask);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], 0u) << "the same stipple again";
}

// Recorded rows are already unpacked and must be copied as they are. Under the default MSB-first
// mode a second unpacking would turn row 0 from 0x01010101 into 0x80808080, which the comparison
// would catch.
TEST_F(PolygonLineState, ReplayedStippleTakesTheRecordedRows) {
  uint32_t record[32];
  for (int i = 0; i < 32; ++i) record[i] = 0x01010101u << (i % 8);
  ClearDirty();
  EXPECT_EQ(ListExecPolygonStipple(reinterpret_cast<const uint8_t*>(record)), 128u);
  EXPECT_EQ(std::memcmp(ctx->polygonStipple.rows, record, sizeof record), 0);
  EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPolygonStipple);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryRaster);
}

}  // namespace
}  // namespace kmx::icd::test
