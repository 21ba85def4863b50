// Geometry state loads: the records a pass writes for the dirty bits given.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "../../core/tests/current_context.h"
#include "kmx/geometry.h"

namespace kmx::icd::test {
namespace {

// Runs load passes on a context opened for a geometry-engine board. A test sets GL state, narrows
// the dirty words to the bits it wants, calls HwLoadGeometryState and compares the words between
// the old and the new write pointer with a literal record.
class GeometryLoad : public CurrentContext {
 protected:
  void SetUp() override { Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine); }
  // Runs one pass with only `bits` dirty in `word`; returns what it wrote.
  std::vector<uint32_t> Pass(int word, uint32_t bits) {
    for (uint32_t& w : ctx->dirtyWords) w = 0;
    ctx->dirtyWords[word] = bits;
    // An empty block reserved by an earlier pass is given back.
    uint32_t* from = ctx->commandWritePointer;
    // The pass before this one ended by reserving a header word, and the next load writes its
    // record over that word while the block is empty. Without the step back, the second Pass in
    // the texture generation test would lose its 0x86001005.
    if (ctx->hwBlockHeader + 1 == from) --from;
    HwLoadGeometryState(ctx);
    EXPECT_EQ(ctx->hwBlockHeader, ctx->commandWritePointer - 1);  // a reserved block header ends the pass
    // The last word written is the newly reserved header, not part of a record, so it stays out of
    // the result.
    return std::vector<uint32_t>(from, ctx->commandWritePointer - 1);
  }
  static std::vector<uint32_t> Words(const float* f, int n) {
    std::vector<uint32_t> w;
    for (int i = 0; i < n; ++i) w.push_back(std::bit_cast<uint32_t>(f[i]));
    return w;
  }
};

TEST_F(GeometryLoad, ModelviewAloneWritesOneTransformRecord) {
  kmx::icd::glTranslatef(1.0f, 2.0f, 3.0f);
  uint32_t* prologueHeader = ctx->hwBlockHeader;
  ASSERT_EQ(prologueHeader, ctx->halfStart - 25);
  // The low bits of the header count the words behind it: 0x10 is the 16 floats of the matrix.
  const std::vector<uint32_t> got = Pass(kDirtyTransform, dirty::kTransformModelview);
  std::vector<uint32_t> want{0x85001010};
  for (uint32_t w : Words(ctx->modelviewTop->matrix, 16)) want.push_back(w);
  EXPECT_EQ(got, want);
  // Until a record follows it, the block header at halfStart - 25 is only reserved. The 24 words
  // between it and halfStart are its final length here, since no host words were added.
  EXPECT_EQ(*prologueHeader, 24u);  // the first record of the half closes the prologue block
}

TEST_F(GeometryLoad, ProjectionAndViewportFollowTheModelviewInPartOrder) {
  kmx::icd::glViewport(10, 20, 300, 150);
  kmx::icd::glDepthRange(0.25, 0.75);
  const std::vector<uint32_t> got =
      Pass(kDirtyTransform, dirty::kTransformProjection | dirty::kTransformViewport);
  // One header covers both parts: 16 matrix words and 6 viewport words, hence the 22 in its low
  // bits. The viewport's x, y, width and height travel as integers, and the two depths as float
  // bits after y and after the height.
  ASSERT_EQ(got.size(), 1u + 16 + 6);
  EXPECT_EQ(got[0], 0x85006000u + 22);
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 1, got.begin() + 17), Words(ctx->projectionTop->matrix, 16));
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 17, got.end()),
            (std::vector<uint32_t>{10, 20, std::bit_cast<uint32_t>(0.25f), 300, 150, std::bit_cast<uint32_t>(0.75f)}));
}

TEST_F(GeometryLoad, TextureMatrixComesFirstInItsOwnRecord) {
  const std::vector<uint32_t> got = Pass(kDirtyTexture, dirty::kTextureMatrix);
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(got[0], 0x86002010u);
}

TEST_F(GeometryLoad, ChangedModesWriteTheirFieldsOnly) {
  kmx::icd::glEnable(GL_LIGHTING);
  kmx::icd::glEnable(GL_FOG);
  kmx::icd::glFogi(GL_FOG_MODE, GL_EXP2);
  kmx::icd::glColorMaterial(GL_BACK, GL_AMBIENT_AND_DIFFUSE);
  kmx::icd::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  // The words are cleared here instead of through Pass, which can mark bits in only one dirty
  // word. This load needs both the lighting and the transform word to show that their modes share
  // one record.
  for (uint32_t& w : ctx->dirtyWords) w = 0;
  ctx->dirtyWords[kDirtyLighting] = dirty::kLightingEnable | dirty::kLightingFogEnable | dirty::kLightingColorMaterial;
  ctx->dirtyWords[kDirtyTransform] = dirty::kTransformPolygonMode;
  uint32_t* from = ctx->commandWritePointer;
  HwLoadGeometryState(ctx);
  // Two words follow the header: a mask of the fields to change, then their values. Each value bit
  // lies under the mask, for instance 2 << 7 and 5 << 9 both under 0xF80.
  EXPECT_EQ(std::vector<uint32_t>(from, ctx->commandWritePointer - 1),
            (std::vector<uint32_t>{0x84000002, 0x1 | 0xF80 | 0x7000 | 0x3C00000,
                                   0x1 | (2u << 7) | (5u << 9) | (3u << 12) | 0x400000 | 0x1000000}));
}

TEST_F(GeometryLoad, PointSizeAndLineStateLoads) {
  kmx::icd::glPointSize(4.0f);
  kmx::icd::glLineWidth(2.0f);
  kmx::icd::glLineStipple(3, 0xF0F0);
  for (uint32_t& w : ctx->dirtyWords) w = 0;
  // The line width has no bit of its own here: the line stipple bit alone brings the record of
  // three words with width, repeat factor and pattern.
  ctx->dirtyWords[kDirtyRaster] = dirty::kRasterPointSize | dirty::kRasterLineStipple;
  uint32_t* from = ctx->commandWritePointer;
  HwLoadGeometryState(ctx);
  EXPECT_EQ(std::vector<uint32_t>(from, ctx->commandWritePointer - 1),
            (std::vector<uint32_t>{0x8B000001, std::bit_cast<uint32_t>(4.0f), 0x8C000003,
                                   std::bit_cast<uint32_t>(2.0f), 3, 0xF0F0}));
}

TEST_F(GeometryLoad, AllEightLightsChangedMake178Words) {
  kmx::icd::glEnable(GL_LIGHT0);
  kmx::icd::glEnable(GL_LIGHT5);
  const std::vector<uint32_t> got = Pass(kDirtyLighting, dirty::kLightingLights);
  // Each light takes 22 words. Eight make 176, and the header and the selector word bring the
  // total to 178, while the header's own count leaves itself out and is 177.
  ASSERT_EQ(got.size(), 2u + 8 * 22);
  EXPECT_EQ(got[0], 0x88000000u + 1 + 8 * 22);
  // The high half names the enabled lights, 0x21 being bits 0 and 5. The low half names the lights
  // whose data follows, which is all eight whether enabled or not.
  EXPECT_EQ(got[1], (0x21u << 16) | 0xFF);
  const LightSource& l0 = ctx->lighting.lights[0];
  EXPECT_EQ(got[2 + 3], std::bit_cast<uint32_t>(l0.diffuse[0]));
  EXPECT_EQ(got[2 + 9 + 3], std::bit_cast<uint32_t>(l0.eyePosition[3]));
  EXPECT_EQ(got[2 + 21], std::bit_cast<uint32_t>(l0.quadraticAttenuation));
}

TEST_F(GeometryLoad, TextureGenerationSelectorAndPlanes) {
  const float plane[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  kmx::icd::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  kmx::icd::glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
  kmx::icd::glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  kmx::icd::glEnable(GL_TEXTURE_GEN_S);
  kmx::icd::glEnable(GL_TEXTURE_GEN_T);
  const std::vector<uint32_t> want{0x86001005, 0x32, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(2.0f),
                                   std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(4.0f)};
  // Five words follow the header: one selector for both coordinates and the plane of S. T uses a
  // sphere map, which has no plane, so none is sent for it.
  EXPECT_EQ(Pass(kDirtyTexture, dirty::kTextureGenEnable), want);
  EXPECT_EQ(Pass(kDirtyTexture, dirty::kTextureGen), want);  // a plane change alone
}

TEST_F(GeometryLoad, NothingDirtyWritesNoRecord) {
  // The pass still reserves its block header, which Pass checks and then leaves out, so the result
  // is empty although the write pointer may have moved.
  EXPECT_TRUE(Pass(kDirtyTransform, 0).empty());
}

TEST_F(GeometryLoad, ShortRoomFlushesFirstAndTheLoadOpensTheNewHalf) {
  // Ten words are left, but the modelview record takes 17 and the reserved header one more. The
  // load must therefore flush before it writes anything, and ends at halfStart + 18 in the half
  // that follows.
  ctx->commandWritePointer = ctx->commandLimit - 10;  // what earlier writers left
  for (uint32_t& w : ctx->dirtyWords) w = 0;
  ctx->dirtyWords[kDirtyTransform] = dirty::kTransformModelview;
  HwLoadGeometryState(ctx);
  ASSERT_EQ(display.Subs().back(), GlCmdFlushVertexBuffer);
  EXPECT_EQ(ctx->halfStart[-25], 24u);
  EXPECT_EQ(ctx->halfStart[0], 0x85001010u);
  EXPECT_EQ(ctx->commandWritePointer, ctx->halfStart + 18);
  EXPECT_LE(ctx->commandWritePointer, ctx->commandLimit);
}

}  // namespace
}  // namespace kmx::icd::test
