// The geometry board's flush: the half's stream ends with the end record and
// leaves with the vertex-buffer escape; halves follow the driver's toggle.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "../../core/tests/current_context.h"
#include "core/command_buffer.h"
#include "kmx/geometry.h"

namespace kmx::icd::test {
namespace {

class GeometryFlush : public CurrentContext {
 protected:
  void SetUp() override {
    Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine);
    display.answerOther = [this](const RecordedCommand& c) {
      if (c.sub == GlCmdFlushVertexBuffer && toggle) BufferHeader(ctx)->bufferState ^= kStateHalf2Next;
      return ULONG(1);
    };
  }
  // What a host-path writer leaves in the half.
  void WriteHostWords(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) *ctx->commandWritePointer++ = w;
  }
  std::vector<RecordedCommand> Flushes() const {
    std::vector<RecordedCommand> out;
    for (const RecordedCommand& c : display.commands)
      if (c.sub == GlCmdFlushVertexBuffer) out.push_back(c);
    return out;
  }
  bool toggle = true;
};

TEST_F(GeometryFlush, HostOnlyHalfTravelsAsOnePassThroughBlockBehindTheEndRecord) {
  uint32_t* start = ctx->halfStart;
  WriteHostWords({0x11111111, 0x22222222, 0x33333333});
  kmx::icd::glFlush();
  const std::vector<RecordedCommand> f = Flushes();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].flags, 1u);
  // Three host words and the two of the end record, behind the 124 lead bytes.
  EXPECT_EQ(f[0].payload, (std::vector<uint32_t>{ctx->bufferId, 204800, 124 + 5 * 4}));
  EXPECT_EQ(f[0].inSize, 28u);
  EXPECT_EQ(start[-25], 24u + 3u);  // the prologue block wraps the host words too
  EXPECT_EQ(std::vector<uint32_t>(start, start + 5),
            (std::vector<uint32_t>{0x11111111, 0x22222222, 0x33333333, 0x8A000001, 0}));
}

TEST_F(GeometryFlush, FlushAfterAFlushSendsNothing) {
  WriteHostWords({1});
  kmx::icd::glFlush();
  kmx::icd::glFlush();
  kmx::icd::glFinish();
  EXPECT_EQ(Flushes().size(), 1u);
}

TEST_F(GeometryFlush, HalvesAlternateOnlyAsTheDriversToggleSays) {
  uint32_t* const half1 = ctx->half1Start;
  uint32_t* const half2 = ctx->half2Start;
  ASSERT_EQ(ctx->halfStart, half1);
  const bool toggles[] = {true, true, false, true};
  uint32_t* const expected[] = {half2, half1, half1, half2};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    toggle = toggles[i];
    WriteHostWords({0xA0 + uint32_t(i)});
    kmx::icd::glFlush();
    ASSERT_EQ(ctx->halfStart, expected[i]);
    EXPECT_EQ(ctx->commandWritePointer, expected[i]);
    // The new half's prologue stands behind its reserved block header.
    EXPECT_EQ(std::memcmp(expected[i] - 24, ctx->prologueImage, 96), 0);
    EXPECT_EQ(ctx->hwBlockHeader, expected[i] - 25);
  }
  EXPECT_EQ(Flushes().size(), 4u);
}

TEST_F(GeometryFlush, HostOnlyBoardStillUsesTheHostFlush) {
  CurrentContext::TearDown();
  Open();
  *ctx->commandWritePointer++ = 0;
  kmx::icd::glFlush();
  ASSERT_FALSE(display.commands.empty());
  EXPECT_EQ(display.commands.back().sub, GlCmdFlushBuffer);
}

}  // namespace
}  // namespace kmx::icd::test
