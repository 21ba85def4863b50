// Routine selection: state in, class byte, index bytes and the wide-line,
// stereo and point-size fields out; the routine table's slots.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/routine_table.h"
#include "core/state_flags.h"
#include "current_context.h"

namespace kmx::icd::test {
namespace {

// Fills the context fields that routine selection reads, calls PickRasterizerIndices or
// ComputePrimitiveClass directly, and checks the index bytes, class byte and line and point fields
// they leave in the context. Going around full validation keeps the flags set by a test from being
// derived again from GL state. The selection functions also write to stateFlags, so a second call
// without Reset starts from what the first one left. The RoutineTable tests at the end look at the
// table those bytes index and need no context.
class Selection : public CurrentContext {
 protected:
  void SetUp() override { Open(); }
  // Puts back inputs only. Results such as the index bytes, eyeSplit, baseHeader and the raster
  // mode keep their last values, and some tests rely on that.
  void Reset() {
    ctx->stateFlags = 0;
    ctx->renderMode = GL_RENDER;
    ctx->enable.lineSmooth = ctx->enable.pointSmooth = ctx->enable.polygonSmooth = ctx->enable.fog = 0;
    ctx->line.widthRounded = ctx->point.sizeRounded = 1;
  }
};

// One row of inputs with the five bytes expected from them; triangles and lines have two bytes
// each, points one.
struct IndexCase {
  const char* what;
  uint32_t mode;
  uint32_t flags;
  bool lineSmooth, pointSmooth, polygonSmooth, fog;
  int32_t width, size;
  uint8_t tri, tri2, line, line2, point;
};

TEST_F(Selection, IndexBytes) {
  // These two flags together make up the 0x05 of the plain lit rows, while alpha with a hardware
  // texture gives 0x0A. In rows drawn the ordinary way the second byte adds 0x10 to the first,
  // except under flat fog, where both are equal.
  const uint32_t lit = kFlagColorPerVertex | kFlagDepth;
  const IndexCase cases[] = {
      {"feedback", GL_FEEDBACK, lit | kFlagTexture, true, true, false, true, 5, 5, 0x20, 0x20, 0x80, 0x80, 0x80},
      {"selection", GL_SELECT, lit, false, false, false, false, 1, 1, 0x22, 0x22, 0x82, 0x82, 0x82},
      {"lit depth smooth", GL_RENDER, lit, false, false, false, false, 1, 1, 0x05, 0x15, 0x05, 0x15, 0x05},
      {"flat with fog", GL_RENDER, lit | kFlagFlatFog, false, false, false, true, 1, 1, 0x05, 0x05, 0x05, 0x05,
       0x05},
      {"alpha textured", GL_RENDER, kFlagAlpha | kFlagTexture | kFlagHwTexture, false, false, false, false, 1, 1,
       0x0A, 0x1A, 0x0A, 0x1A, 0x0A},
      {"wide line and point", GL_RENDER, 0, false, false, false, false, 3, 4, 0x00, 0x10, 0x20, 0x30, 0x20},
      {"one eye", GL_RENDER, kFlagOneEye, false, false, false, false, 1, 1, 0x00, 0x10, 0x40, 0x50, 0x40},
      {"polygon smooth", GL_RENDER, 0, false, false, true, false, 1, 1, 0x24, 0x26, 0x00, 0x10, 0x00},
      {"point smooth", GL_RENDER, 0, false, true, false, false, 1, 1, 0x00, 0x10, 0x00, 0x10, 0x84},
      {"software texture", GL_RENDER, kFlagTexture, false, false, false, false, 1, 1, 0x24, 0x26, 0x84, 0x86,
       0x84},
      {"hardware texture with fog", GL_RENDER, kFlagTexture | kFlagHwTexture, false, false, false, true, 1, 1,
       0x24, 0x26, 0x84, 0x86, 0x84},
      {"smooth textured line", GL_RENDER, kFlagTexture | kFlagHwTexture, true, false, false, false, 1, 1, 0x08,
       0x18, 0x84, 0x86, 0x08},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ctx->renderMode = c.mode;
    ctx->stateFlags = c.flags;
    ctx->enable.lineSmooth = c.lineSmooth;
    ctx->enable.pointSmooth = c.pointSmooth;
    ctx->enable.polygonSmooth = c.polygonSmooth;
    ctx->enable.fog = c.fog;
    ctx->line.widthRounded = c.width;
    ctx->point.sizeRounded = c.size;
    PickRasterizerIndices(ctx);
    const uint8_t* b = ctx->indexBytes;
    EXPECT_EQ(b[kIndexTriangle], c.tri);
    EXPECT_EQ(b[kIndexTriangle2], c.tri2);
    EXPECT_EQ(b[kIndexLine], c.line);
    EXPECT_EQ(b[kIndexLine2], c.line2);
    EXPECT_EQ(b[kIndexPoint], c.point);
  }
}

// An ordinary line of width 3 takes three whole steps and reaches (3 - 1) / 2 = 1 pixel to the
// side; without the one-eye flag the eye fields get the same step count and no split.
TEST_F(Selection, WideLineFields) {
  Reset();
  ctx->line.widthRounded = 3;
  PickRasterizerIndices(ctx);
  EXPECT_NE(ctx->stateFlags & kFlagWideLines, 0u);
  EXPECT_EQ(ctx->lineSteps[0], 0);
  EXPECT_EQ(ctx->lineSteps[1], 0);
  EXPECT_EQ(ctx->lineSteps[2], 3);
  EXPECT_EQ(ctx->lineHalfLow, 1);
  EXPECT_EQ(ctx->lineHalf, 1.0f);
  EXPECT_EQ(ctx->eyeSplit, 0u);
  EXPECT_EQ(ctx->eyeLineSteps[2], 3);

  // No Reset in between: the wide-line flag is still set from width 3, and this call has to clear
  // it.
  ctx->line.widthRounded = 1;
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->stateFlags & kFlagWideLines, 0u);
  EXPECT_EQ(ctx->lineSteps[2], 1);
  EXPECT_EQ(ctx->lineHalf, 0.0f);
}

// The steps add up to half the width rounded up, and an even width puts one of them in the first
// slot: 6 gives 1 + 2, 3 gives 0 + 2. halfLow rounds half the width down and half rounds it up, so
// width 3 gives 1 and 2.
TEST_F(Selection, OneEyeLinesAreSplitIntoStripes) {
  struct Case {
    int32_t width;
    int32_t steps[3];
    int32_t halfLow;
    float half;
  } cases[] = {{2, {1, 0, 0}, 1, 1.0f}, {3, {0, 2, 0}, 1, 2.0f}, {4, {1, 1, 0}, 2, 2.0f}, {6, {1, 2, 0}, 3, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Reset();
    ctx->stateFlags = kFlagOneEye;
    ctx->line.widthRounded = c.width;
    PickRasterizerIndices(ctx);
    EXPECT_EQ(ctx->eyeSplit, 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->eyeLineSteps[i], c.steps[i]) << i;
    EXPECT_EQ(ctx->eyeHalfLow, c.halfLow);
    EXPECT_EQ(ctx->eyeHalf, c.half);
  }
  // With alpha the one-eye line is drawn whole, one pixel wider.
  Reset();
  ctx->stateFlags = kFlagOneEye | kFlagAlpha;
  ctx->line.widthRounded = 2;
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->eyeSplit, 0u);
  EXPECT_EQ(ctx->eyeLineSteps[2], 3);
}

TEST_F(Selection, SmoothLinesUseTheAntiAliasingRegister) {
  Reset();
  ctx->enable.lineSmooth = 1;
  // Taken before the call, so that only the records this call writes are decoded.
  uint32_t* from = ctx->commandWritePointer;
  PickRasterizerIndices(ctx);
  DecodedStream d = Decode(from, ctx->commandWritePointer);
  EXPECT_EQ(d.plain[10], 0x6363u);  // bit 16 cleared
  EXPECT_EQ(ctx->baseHeader & 1, 1u);
  EXPECT_EQ(RasterMode(ctx) & kRasterSmoothLine, kRasterSmoothLine);
  // The width is 1 here; smoothing alone is enough to set the wide-line flag.
  EXPECT_NE(ctx->stateFlags & kFlagWideLines, 0u);

  // One eye: the line byte selects the wide family, whose fields must be set.
  Reset();
  ctx->enable.lineSmooth = 1;
  ctx->stateFlags = kFlagOneEye;
  ctx->line.widthRounded = 2;
  // A value that selection does not produce in these tests, so the 1 expected below proves that
  // the call wrote the field.
  ctx->eyeSplit = 7;
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->indexBytes[kIndexLine], 0x40);
  EXPECT_EQ(ctx->lineSteps[2], 2);
  EXPECT_EQ(ctx->eyeSplit, 1u);
  EXPECT_EQ(ctx->eyeLineSteps[0], 1);

  // Smoothing off again clears the engine's anti-aliasing bits.
  Reset();
  // baseHeader and the raster mode still carry the smoothing bits of the calls above, since Reset
  // leaves them alone; this call has to take them out.
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->baseHeader & 1, 0u);
  EXPECT_EQ(RasterMode(ctx) & kRasterSmoothLine, 0u);
}

TEST_F(Selection, PointSizeIsClampedTo2048) {
  Reset();
  ctx->point.sizeRounded = 3000;
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->pointSizeClamped, 2048);
  EXPECT_EQ(ctx->eyePointSize, 2048);
  // The size is still 3000. The extra pixel for one eye is added after the clamp, which is why
  // 2049 may exceed 2048.
  ctx->stateFlags = kFlagOneEye;
  PickRasterizerIndices(ctx);
  EXPECT_EQ(ctx->eyePointSize, 2049);
}

// The byte is a sum of bits: 1 when the facing matters (culling, two-sided lighting, or different
// front and back modes), 2 for unfilled polygons, 4 for a projective transform. Front lines with
// filled backs give 2 + 1 = 3, while points on both sides need no facing and give 2.
TEST_F(Selection, ClassByte) {
  struct Case {
    const char* what;
    bool cull, twoSide, lighting;
    GLenum front, back, mode;
    uint32_t flags;
    uint8_t cls;
  } cases[] = {
      {"plain", false, false, false, GL_FILL, GL_FILL, GL_RENDER, 0, 0},
      {"culling", true, false, false, GL_FILL, GL_FILL, GL_RENDER, 0, 1},
      {"two-sided lit", false, true, true, GL_FILL, GL_FILL, GL_RENDER, 0, 1},
      {"two-sided unlit", false, true, false, GL_FILL, GL_FILL, GL_RENDER, 0, 0},
      {"front lines", false, false, false, GL_LINE, GL_FILL, GL_RENDER, 0, 3},
      {"both points", false, false, false, GL_POINT, GL_POINT, GL_RENDER, 0, 2},
      {"selection ignores unfilled", false, false, false, GL_LINE, GL_LINE, GL_SELECT, 0, 0},
      {"projective", false, false, false, GL_FILL, GL_FILL, GL_RENDER, kFlagProjective, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->enable.cullFace = c.cull;
    ctx->lighting.twoSide = c.twoSide;
    ctx->enable.lighting = c.lighting;
    ctx->polygon.frontMode = c.front;
    ctx->polygon.backMode = c.back;
    ctx->renderMode = c.mode;
    ctx->stateFlags = c.flags;
    ComputePrimitiveClass(ctx);
    EXPECT_EQ(ctx->indexBytes[kIndexClass], c.cls);
    // The unfilled flag has to follow bit 2 of the byte in both directions, so a stale flag from
    // an earlier case is caught too.
    EXPECT_EQ((ctx->stateFlags & kFlagUnfilledMet) != 0, (c.cls & 2) != 0);
  }
}

TEST(RoutineTable, EverySlotIsFilledAndFixedRoutinesStandInPairs) {
  std::set<PrimitiveFn> distinct;
  for (int slot = 0; slot < kPrimitiveRoutineSlots; ++slot) {
    // Stops at a null entry, because the next line passes the routine on to the name lookup.
    ASSERT_NE(PrimitiveRoutineTable[slot], nullptr) << slot;
    ASSERT_NE(PrimitiveRoutineName(PrimitiveRoutineTable[slot]), nullptr) << slot;
    distinct.insert(PrimitiveRoutineTable[slot]);
  }
  // The offsets are the special index bytes seen in IndexBytes: 128 is the 0x80 of feedback lines
  // and 32 the 0x20 of feedback triangles. The low bit makes no difference there, so the slot and
  // its neighbour must hold the same routine.
  struct Pair {
    int base, fixed;
  } pairs[] = {{kLineRoutines, 128}, {kLineRoutines, 134}, {kPointRoutines, 132}, {kTriangleRoutines, 32},
               {kFanRoutines, 38},   {kQuadRoutines, 34},  {kPolygonFillRoutines, 36},
               {kOutlineRoutines, 130}, {kPointListRoutines, 128}};
  for (const Pair& p : pairs)
    EXPECT_EQ(PrimitiveRoutineTable[p.base + p.fixed], PrimitiveRoutineTable[p.base + p.fixed + 1]) << p.base;
  // 0x81 is the odd neighbour of 0x80, so this also reaches the feedback routine through the
  // second slot of its pair.
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kLineRoutines + 0x81]), "FeedbackLine");
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kTriangleStageRoutines + 5]), "ClipDispatchTriangle<5>");
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kPointListRoutines + 133]), "SpecialPathPointList");
}

// Every slot holds a routine that draws, reports or selects.
TEST(RoutineTable, NoSlotIsPending) {
  for (int slot = 0; slot < kPrimitiveRoutineSlots; ++slot) {
    const std::string name = PrimitiveRoutineName(PrimitiveRoutineTable[slot]);
    // A bracket in a routine's name is what this test takes as the mark of a slot without a real
    // routine.
    EXPECT_EQ(name.find('['), std::string::npos) << slot << " " << name;
  }
}

}  // namespace
}  // namespace kmx::icd::test
