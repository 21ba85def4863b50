// Which primitives the geometry engine takes in which state, the attribute
// masks they get, and the slots glBegin leaves behind.
#include "hwvertex/begin_validate.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../../core/tests/current_context.h"
#include "core/state_flags.h"

namespace kmx::icd::test {
namespace {

// Bit n stands for primitive mode n, 0 to 9.
constexpr uint32_t kAll = 0x3FF;  // every primitive mode
constexpr uint32_t kPointMode = 1u << GL_POINTS;
constexpr uint32_t kLineModes = (1u << GL_LINES) | (1u << GL_LINE_LOOP) | (1u << GL_LINE_STRIP);
constexpr uint32_t kPolygonModes = kAll & ~kPointMode & ~kLineModes;
// Spelled out here rather than taken from the validator, so that a wrong edge-flag rule there
// shows up as a failure.
constexpr uint32_t kEdgeModes = (1u << GL_TRIANGLES) | (1u << GL_QUADS) | (1u << GL_POLYGON);

// The state a context has before a case changes it.
std::unique_ptr<RenderContext> Defaults() {
  // The fields set below are those for which zero would upset the cases: a rounded width of 0
  // refuses lines, and a polygon mode other than GL_FILL asks for edge flags.
  auto ctx = std::make_unique<RenderContext>();
  ctx->renderMode = GL_RENDER;
  ctx->line.widthRounded = 1;
  ctx->polygon.frontMode = ctx->polygon.backMode = GL_FILL;
  ctx->lighting.colorMaterialFace = GL_FRONT_AND_BACK;
  ctx->lighting.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  return ctx;
}

// One row of the table: a change to the default state, the modes still accepted and the masks
// expected of them. A mask of a refused mode is never compared, so those entries carry no meaning.
struct ValidatorCase {
  const char* name;
  std::function<void(RenderContext*)> set;
  uint32_t accepted;                 // modes the engine takes
  uint32_t mask, edgeMask, polygonMask;  // point and line modes; triangles, quads, polygons; other polygon modes
};

// Works on bare contexts and calls the two decision functions directly, without glBegin, so no
// slot or dirty word plays a part.
TEST(BeginValidators, StateDecidesEngineOrHostAndTheAttributeMask) {
  const uint32_t ready = kFlagHwTexture | kFlagTexture;
  // The lit masks add up from the hwattr bits: normal 0x2, front material 0x1f0 and both-faces
  // material 0x7c000 give 0x7c1f2. Back material, 0x3e00, makes that 0x7fff2, and the vertex
  // colour adds 1.
  const ValidatorCase cases[] = {
      {"lighting off", [](RenderContext*) {}, kAll, 1, 1, 1},
      {"lighting on", [](RenderContext* c) { c->enable.lighting = 1; }, kAll, 0x7c1f2, 0x7c1f2, 0x7c1f2},
      {"lighting, two-sided polygons",
       [](RenderContext* c) {
         // Points and lines have no back face, so two-sided lighting leaves their mask as it was.
         c->enable.lighting = 1;
         c->lighting.twoSide = 1;
       },
       kAll, 0x7c1f2, 0x7fff2, 0x7fff2},
      {"colour material, ambient and diffuse of both faces",
       [](RenderContext* c) {
         // Face and mode come from Defaults. Ambient and diffuse are 0x30 for the front, 0x600 for
         // the back and 0xc000 for both faces; all of them drop out because the vertex colour
         // supplies them.
         c->enable.lighting = c->enable.colorMaterial = 1;
       },
       kAll, 0x7c1f3 & ~0x630u & ~0xc000u, 0x7c1f3 & ~0x630u & ~0xc000u, 0x7c1f3 & ~0x630u & ~0xc000u},
      {"colour material, front diffuse, two-sided",
       [](RenderContext* c) {
         // Front diffuse is 0x20 and its both-faces bit 0x8000. The back diffuse bit, 0x400,
         // stays, since the back face does not follow the colour.
         c->enable.lighting = c->enable.colorMaterial = c->lighting.twoSide = 1;
         c->lighting.colorMaterialFace = GL_FRONT;
         c->lighting.colorMaterialMode = GL_DIFFUSE;
       },
       kAll, 0x7c1f3 & ~0x20u & ~0x8000u, 0x7fff3 & ~0x20u & ~0x8000u, 0x7fff3 & ~0x20u & ~0x8000u},
      {"colour material, back emission, two-sided",
       [](RenderContext* c) {
         // Emission is 0x80, which gives 0x1000 for the back and 0x20000 for both faces. Points
         // and lines never had the back bit, so only the second is taken from their mask.
         c->enable.lighting = c->enable.colorMaterial = c->lighting.twoSide = 1;
         c->lighting.colorMaterialFace = GL_BACK;
         c->lighting.colorMaterialMode = GL_EMISSION;
       },
       kAll, 0x7c1f3 & ~0x20000u, 0x7fff3 & ~0x1000u & ~0x20000u, 0x7fff3 & ~0x1000u & ~0x20000u},
      {"unfilled front", [](RenderContext* c) { c->polygon.frontMode = GL_LINE; }, kAll, 1, 5, 1},
      {"unfilled back without two-sided lighting", [](RenderContext* c) { c->polygon.backMode = GL_POINT; }, kAll, 1,
       1, 1},
      {"unfilled back, two-sided",
       [](RenderContext* c) {
         // The back mode counts only together with two-sided lighting; 5 is the colour bit plus
         // the edge flag.
         c->polygon.backMode = GL_LINE;
         c->lighting.twoSide = 1;
       },
       kAll, 1, 5, 1},
      {"ready texture", [ready](RenderContext* c) {
         c->enable.texture2D = 1;
         c->stateFlags |= ready;
       }, kAll, 9, 9, 9},
      {"ready texture, s t q generated",
       [ready](RenderContext* c) {
         c->enable.texture2D = 1;
         c->stateFlags |= ready;
         // With s, t and q all generated, the vertex has no texture coordinate left to send.
         c->enable.texGen[0] = c->enable.texGen[1] = c->enable.texGen[3] = 1;
       },
       kAll, 1, 1, 1},
      {"ready texture, s t r generated",
       [ready](RenderContext* c) {
         c->enable.texture2D = 1;
         c->stateFlags |= ready;
         // Generating r does not make up for q, so the coordinate is still sent.
         c->enable.texGen[0] = c->enable.texGen[1] = c->enable.texGen[2] = 1;
       },
       kAll, 9, 9, 9},
      {"point size 5", [](RenderContext* c) { c->point.size = 5.0f, c->point.sizeRounded = 5; }, kAll, 1, 1, 1},
      {"wide plain lines", [](RenderContext* c) { c->line.widthRounded = 3; }, kAll, 1, 1, 1},
      {"smooth lines of width 1", [](RenderContext* c) { c->enable.lineSmooth = 1; }, kAll, 1, 1, 1},
      {"blended lines of width 1", [](RenderContext* c) { c->enable.blend = 1; }, kAll, 1, 1, 1},
      {"polygon stipple", [](RenderContext* c) { c->enable.polygonStipple = 1; }, kAll, 1, 1, 1},
      // Refusals.
      {"feedback", [](RenderContext* c) { c->renderMode = GL_FEEDBACK; }, 0, 0, 0, 0},
      {"selection", [](RenderContext* c) { c->renderMode = GL_SELECT; }, 0, 0, 0, 0},
      {"clip plane 5", [](RenderContext* c) { c->enable.clipPlaneMask = 1u << 5; }, 0, 0, 0, 0},
      {"texture not ready", [](RenderContext* c) { c->enable.texture1D = 1; }, 0, 0, 0, 0},
      {"half-ready texture",
       [](RenderContext* c) {
         // One of the two flags is not enough for the engine to take a textured primitive.
         c->enable.texture2D = 1;
         c->stateFlags |= kFlagTexture;
       },
       0, 0, 0, 0},
      {"ready texture with fog",
       [ready](RenderContext* c) {
         // Fog alone is accepted; it is the combination with a texture that is refused.
         c->enable.texture2D = c->enable.fog = 1;
         c->stateFlags |= ready;
       },
       0, 0, 0, 0},
      {"point smooth", [](RenderContext* c) { c->enable.pointSmooth = 1; }, kAll & ~kPointMode, 1, 1, 1},
      {"wide smooth lines",
       [](RenderContext* c) {
         c->line.widthRounded = 2;
         c->enable.lineSmooth = 1;
       },
       kAll & ~kLineModes, 1, 1, 1},
      {"wide blended lines",
       [](RenderContext* c) {
         c->line.widthRounded = 2;
         c->enable.blend = 1;
       },
       kAll & ~kLineModes, 1, 1, 1},
      {"line width rounded to 0", [](RenderContext* c) { c->line.widthRounded = 0; }, kAll & ~kLineModes, 1, 1, 1},
      {"polygon smooth", [](RenderContext* c) { c->enable.polygonSmooth = 1; }, kAll & ~kPolygonModes, 1, 1, 1},
      {"polygon smooth with stipple and point smooth in point mode",
       [](RenderContext* c) {
         // Drawing polygons as points does not turn them into the point family: they are still
         // refused for polygon smoothing, and real points for point smoothing. Only the line modes
         // remain.
         c->enable.polygonSmooth = c->enable.polygonStipple = c->enable.pointSmooth = 1;
         c->polygon.frontMode = GL_POINT;
       },
       kLineModes, 1, 5, 1},
  };
  for (const ValidatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context for each row keeps one case's state out of the next.
    auto ctx = Defaults();
    c.set(ctx.get());
    for (uint32_t mode = 0; mode < 10; ++mode) {
      SCOPED_TRACE(mode);
      const bool accepted = (c.accepted >> mode) & 1;
      // Fatal on a mismatch, because the mask is defined for accepted modes only.
      ASSERT_EQ(HwBeginAccepts(ctx.get(), mode), accepted);
      if (!accepted) continue;
      const uint32_t bit = 1u << mode;
      // The edge modes are tested first, being a subset of the polygon modes.
      const uint32_t want = (bit & kEdgeModes) ? c.edgeMask : (bit & kPolygonModes) ? c.polygonMask : c.mask;
      EXPECT_EQ(HwAttributeMask(ctx.get(), mode), want);
    }
  }
}

// Runs the real glBegin on a context opened with the geometry-engine flag, so that validation,
// state loads and slot changes work together.
class GeometryBoardBegin : public CurrentContext {
 protected:
  void SetUp() override { Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine); }
  void Begin(GLenum mode) {
    kmx::icd::glBegin(mode);
    // glEnd is called only if glBegin really entered a primitive.
    if (InsideBeginEnd(ctx)) kmx::icd::glEnd();
  }
};

TEST_F(GeometryBoardBegin, AcceptedModesSetUpTheEngineRefusedOnesTakeTheHostProcedure) {
  Begin(GL_TRIANGLES);
  EXPECT_EQ(ctx->beginProcs[GL_TRIANGLES], &HwBeginSetup);
  EXPECT_EQ(ctx->hwAttributeMasks[GL_TRIANGLES], 1u);
  // A validator replaces just its own slot, so the line mode keeps its validator until its first
  // glBegin.
  EXPECT_EQ(ctx->beginProcs[GL_LINES], &HwBeginLines);  // not yet begun

  // Lighting is among the tested states: the next glBegin puts the validators back, and the mask
  // is computed anew although the slot ends up the same.
  kmx::icd::glEnable(GL_LIGHTING);
  Begin(GL_TRIANGLES);
  EXPECT_EQ(ctx->beginProcs[GL_TRIANGLES], &HwBeginSetup);
  EXPECT_EQ(ctx->hwAttributeMasks[GL_TRIANGLES], 0x7c1f2u);

  // The engine takes no mode while a clip plane is enabled.
  kmx::icd::glEnable(GL_CLIP_PLANE0);
  Begin(GL_TRIANGLES);
  EXPECT_EQ(ctx->beginProcs[GL_TRIANGLES], PrimitiveBeginTable[GL_TRIANGLES]);
  Begin(GL_TRIANGLES);  // the choice sticks without a change
  EXPECT_EQ(ctx->beginProcs[GL_TRIANGLES], PrimitiveBeginTable[GL_TRIANGLES]);

  kmx::icd::glDisable(GL_CLIP_PLANE0);
  Begin(GL_TRIANGLES);
  EXPECT_EQ(ctx->beginProcs[GL_TRIANGLES], &HwBeginSetup);
}

// Only the face or property changes between the two glBegin calls, no enable. A stale mask would
// still lack the diffuse bits, 0x20 and 0x8000, instead of the specular ones, 0x40 and 0x10000.
TEST_F(GeometryBoardBegin, ColourMaterialFaceOrModeChangeRecomputesTheMask) {
  kmx::icd::glEnable(GL_LIGHTING);
  kmx::icd::glEnable(GL_COLOR_MATERIAL);
  kmx::icd::glColorMaterial(GL_FRONT, GL_DIFFUSE);
  Begin(GL_LINES);
  EXPECT_EQ(ctx->hwAttributeMasks[GL_LINES], 0x7c1f3u & ~0x20u & ~0x8000u);
  kmx::icd::glColorMaterial(GL_FRONT, GL_SPECULAR);
  Begin(GL_LINES);
  EXPECT_EQ(ctx->hwAttributeMasks[GL_LINES], 0x7c1f3u & ~0x40u & ~0x10000u);
}

TEST_F(GeometryBoardBegin, HostOnlyBoardKeepsTheHostBeginProcedures) {
  // SetUp has already opened a geometry-engine context, which has to go before a plain one is
  // opened.
  CurrentContext::TearDown();
  Open();
  // Checked without any glBegin: the host procedures stand in the slots from the start, with no
  // validator in front.
  for (int mode = 0; mode < 10; ++mode) EXPECT_EQ(ctx->beginProcs[mode], PrimitiveBeginTable[mode]);
}

}  // namespace
}  // namespace kmx::icd::test
