// Light, light-model, material, colour-material and shade-model state.
#include <cmath>

#include "state/material.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;
// NaN compares false with any number, so a range test written as "below the minimum or above the
// maximum" would let it through. The NaN rows below demand GL_INVALID_VALUE for it.
constexpr float kNan = NAN;

// The tests issue GL calls and then read the results straight from ctx: light values from the
// lights array, material values through the entry at lightingCursor. Tests that compare whole
// dirty words call ClearDirty first, since set-up calls such as glTranslatef may leave bits of
// their own.
class LightingState : public StateTest {
 protected:
  LightSource& L(int i) { return ctx->lighting.lights[i]; }
  // Read the cursor afresh after each glMaterial call: the first one of a vertex moves it to the
  // next entry, and a pointer kept from before stays on the old one.
  LightInputRecord* Entry() { return ctx->current.lightingCursor; }
};

// Both sides of each limit are pinned: a cutoff of 90 or exactly 180 passes while 91 fails, and an
// exponent or shininess of 128 passes while 129 fails. The scalar entry points refuse pnames that
// take a vector, such as GL_AMBIENT.
TEST_F(LightingState, SetterErrors) {
  const float v4[4] = {1, 2, 3, 4};
  const GLint iv[4] = {0, 0, 0, 0};
  ExpectErrors({
      {"cutoff 180", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180); }, GL_NO_ERROR},
      {"cutoff 90", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90); }, GL_NO_ERROR},
      {"cutoff 91", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 91); }, GL_INVALID_VALUE},
      {"cutoff -1", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1); }, GL_INVALID_VALUE},
      {"cutoff nan", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, kNan); }, GL_INVALID_VALUE},
      {"integer cutoff 91", [] { glLighti(GL_LIGHT0, GL_SPOT_CUTOFF, 91); }, GL_INVALID_VALUE},
      {"exponent 128", [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 128); }, GL_NO_ERROR},
      {"exponent 129", [] { glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, 129); }, GL_INVALID_VALUE},
      {"exponent nan", [] { glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, kNan); }, GL_INVALID_VALUE},
      {"negative attenuation", [] { glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -0.5f); }, GL_INVALID_VALUE},
      {"nan attenuation", [] { glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, kNan); }, GL_INVALID_VALUE},
      {"light 8", [&] { glLightfv(GL_LIGHT0 + 8, GL_AMBIENT, v4); }, GL_INVALID_ENUM},
      {"unknown pname", [&] { glLightfv(GL_LIGHT0, GL_SHININESS, v4); }, GL_INVALID_ENUM},
      {"vector pname to glLightf", [] { glLightf(GL_LIGHT0, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"integer colour", [&] { glLightiv(GL_LIGHT1, GL_DIFFUSE, iv); }, GL_NO_ERROR},
      {"model ambient to glLightModelf", [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"unknown light model", [&] { glLightModelfv(GL_SHININESS, v4); }, GL_INVALID_ENUM},
      {"shininess 128", [] { glMaterialf(GL_FRONT, GL_SHININESS, 128); }, GL_NO_ERROR},
      {"shininess 129", [] { glMateriali(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE},
      {"shininess nan", [] { glMaterialf(GL_FRONT, GL_SHININESS, kNan); }, GL_INVALID_VALUE},
      {"glMaterialf ambient", [] { glMaterialf(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"colour indexes", [&] { glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, v4); }, GL_NO_ERROR},
      {"material face", [&] { glMaterialfv(GL_LEFT, GL_AMBIENT, v4); }, GL_INVALID_ENUM},
      {"colour material shininess", [] { glColorMaterial(GL_FRONT, GL_SHININESS); }, GL_INVALID_ENUM},
      {"colour material face", [] { glColorMaterial(GL_LEFT, GL_DIFFUSE); }, GL_INVALID_ENUM},
      {"shade model", [] { glShadeModel(GL_LINE); }, GL_INVALID_ENUM},
  });
  // These are the last accepted values. The rows after cutoff 90 tried 91, -1 and NaN, so a
  // refused call that stored its argument would show here; linear attenuation was only ever given
  // -0.5 and keeps its 0.
  EXPECT_EQ(L(0).spotCutoff, 90.0f);
  EXPECT_EQ(L(0).spotExponent, 128.0f);
  EXPECT_EQ(L(0).linearAttenuation, 0.0f);
}

TEST_F(LightingState, ErrorsChangeNothingAndInsideBeginOnlyMaterialsWork) {
  ClearDirty();
  glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 91);
  // A refused value must not mark the light dirty either.
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], 0u);
  EnterBegin();
  const float red[4] = {1, 0, 0, 1};
  EXPECT_EQ(ErrorOf([&] { glLightfv(GL_LIGHT0, GL_DIFFUSE, red); }), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ErrorOf([] { glShadeModel(GL_FLAT); }), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ErrorOf([&] { glMaterialfv(GL_FRONT, GL_DIFFUSE, red); }), GLenum(GL_NO_ERROR));
  LeaveBegin();
  // Red has a green component of 0, which tells the outcomes apart: light 0 keeps its default 1,
  // so the light call was refused, while the front material reads 0, so glMaterialfv took effect
  // between Begin and End.
  EXPECT_EQ(L(0).diffuse[1], 1.0f);
  EXPECT_EQ(ctx->lighting.shadeModel, GLenum(GL_SMOOTH));
  EXPECT_EQ(Entry()->frontColor->diffuse[1], 0.0f);
}

TEST_F(LightingState, LightParametersAndTheirDirtyBits) {
  // The translation comes before the light, because a position is transformed by the modelview
  // matrix current at the glLightfv call, and before ClearDirty, so that its own dirty bits don't
  // count.
  glTranslatef(1, 2, 3);
  ClearDirty();
  const float pos[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT3, GL_POSITION, pos);
  // Each light has its own bit, the one of light 0 shifted left by the light's number. The
  // equality also proves that no other lighting bit was set.
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], dirty::kLightingLight0 << 3);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryLighting);
  // With w = 1 the translation applies in full: (1+1, 1+2, 1+3) gives (2, 3, 4). The position as
  // given is kept beside it.
  const float eye[4] = {2, 3, 4, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(L(3).eyePosition[i], eye[i]);
  EXPECT_EQ(L(3).position[0], 1.0f);
  // The smallest GLint is written as a difference because 2147483648 does not fit in an int.
  const GLint big[4] = {2147483647, 0, -2147483647 - 1, 2147483647};
  glLightiv(GL_LIGHT7, GL_SPECULAR, big);
  EXPECT_EQ(L(7).specular[0], 1.0f);
  // Integer colours map by (2c + 1) / (2^32 - 1). The two extremes land exactly on 1 and -1, but 0
  // becomes 1 / 4294967295, about 2.3e-10, and not zero.
  EXPECT_NEAR(L(7).specular[1], 2.3e-10, 1e-11);
  EXPECT_EQ(L(7).specular[2], -1.0f);
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], (dirty::kLightingLight0 << 3) | (dirty::kLightingLight0 << 7));
}

struct SpotCase {
  const char* what;
  float scale[3];
  float given[3];
  float eye[3];  // normalised, in the derived light
};

// The expected values are read from derivedLights right after the call, with no draw in between.
// Scaling (1, 1, 0) by 2 in x gives (2, 1, 0) of length sqrt(5), hence (2, 1, 0) / sqrt(5); the
// inverse transpose used for normals would shrink x instead. A zero vector has no length to divide
// by and must stay zero, not turn into NaN.
TEST_F(LightingState, SpotDirectionGoesThroughTheUpperThreeByThree) {
  const SpotCase cases[] = {
      {"unit and identity: unchanged", {1, 1, 1}, {0, 0.6f, -0.8f}, {0, 0.6f, -0.8f}},
      {"zero: no division", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {"normalised", {1, 1, 1}, {0, 3, 4}, {0, 0.6f, 0.8f}},
      {"non-uniform scale stretches it", {2, 1, 1}, {1, 1, 0}, {2 / std::sqrt(5.0f), 1 / std::sqrt(5.0f), 0}},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.what);
    // glScalef multiplies onto the current matrix, so without the reset each case would inherit
    // the scale of the one before.
    glLoadIdentity();
    glScalef(c.scale[0], c.scale[1], c.scale[2]);
    glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, c.given);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(ctx->derivedLights[1].spotDirection[i], c.eye[i]) << i;
  }
}

TEST_F(LightingState, LightModel) {
  ClearDirty();
  // Negative zero equals 0 but has its sign bit set, so testing the raw bits for non-zero would
  // wrongly switch the local viewer on.
  glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, -0.0f);
  EXPECT_EQ(ctx->lighting.localViewer, 0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 5);
  EXPECT_EQ(ctx->lighting.twoSide, 1);
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], dirty::kLightingLocalViewer | dirty::kLightingTwoSide);
  // The scene colours of the current records follow at once.
  const float ambient[4] = {0.5f, 1, 0, 1};
  const float emission[4] = {0.1f, 0, 0, 1};
  glMaterialfv(GL_BACK, GL_EMISSION, emission);
  // Fetched after the emission call, which may itself have moved the cursor to new records. The
  // model ambient call below must update these two in place.
  MaterialColorRecord* front = Entry()->frontColor;
  MaterialColorRecord* back = Entry()->backColor;
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_EQ(Entry()->frontColor, front);
  // Scene colour is emission plus material ambient times model ambient. Front red is 0 + 0.2 * 0.5
  // = 0.1, front green 0 + 0.2 * 1 = 0.2, and back red 0.1 + 0.2 * 0.5 = 0.2.
  EXPECT_FLOAT_EQ(front->sceneColor[0], 0.1f);
  EXPECT_FLOAT_EQ(front->sceneColor[1], 0.2f);
  EXPECT_FLOAT_EQ(back->sceneColor[0], 0.2f);
  EXPECT_NE(ctx->dirtyWords[kDirtyLighting] & dirty::kLightingModelAmbient, 0u);
}

TEST_F(LightingState, MaterialCopyOnWrite) {
  ctx->changedBits = 0;  // a new vertex
  LightInputRecord* entry = Entry();
  MaterialColorRecord* oldFront = entry->frontColor;
  const float v[4] = {0.1f, 0.2f, 0.3f, 1.5f};
  const float w[4] = {0.9f, 0.8f, 0.7f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
  // A new vertex's first material takes a new entry with new records; the
  // old ones keep their values for the vertices that hold them.
  EXPECT_EQ(Entry(), entry->next);
  EXPECT_EQ(Entry()->normal, entry->normal);
  EXPECT_NE(Entry()->frontColor, oldFront);
  EXPECT_EQ(oldFront->ambient[0], 0.2f);
  EXPECT_EQ(Entry()->frontColor->diffuse[0], 0.8f);  // carried over
  EXPECT_EQ(ctx->changedBits, 0x4000u);
  MaterialColorRecord* front = Entry()->frontColor;
  glMaterialfv(GL_FRONT, GL_AMBIENT, w);
  EXPECT_EQ(Entry()->frontColor, front);  // already this vertex's
  // The front-only write replaces the both-faces bit 0x4000 by one bit for each face, 0x10 for
  // front ambient and 0x200 for back ambient, as the two no longer share a value.
  EXPECT_EQ(ctx->changedBits, 0x210u);
  EXPECT_EQ(front->ambient[0], 0.9f);
  EXPECT_EQ(Entry()->backColor->ambient[0], 0.1f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, v);
  EXPECT_EQ(Entry()->frontColor, front);
  // The diffuse colour keeps its alpha of 1.5 unclamped, while diffuseAlpha holds it clamped to 1.
  EXPECT_EQ(front->diffuse[3], 1.5f);
  EXPECT_EQ(front->diffuseAlpha, 1.0f);
  EXPECT_FLOAT_EQ(front->sceneColor[0], 0.2f * 0.9f);
}

TEST_F(LightingState, BothFacesWritesWithinOneVertexStayOnItsRecords) {
  ctx->changedBits = 0;
  const float v[4] = {0.5f, 0.5f, 0.5f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
  MaterialColorRecord* front = Entry()->frontColor;
  // Colour and specular records are taken separately. The ambient call gave the vertex a new
  // colour record, but this specular record is still replaced by the first call that needs its
  // own.
  MaterialSpecularRecord* spec = Entry()->frontSpecular;
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, v);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, v);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 7);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, v);
  EXPECT_EQ(Entry()->frontColor, front);
  EXPECT_NE(Entry()->frontSpecular, spec);  // taken once, by the emission
  spec = Entry()->frontSpecular;
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, v);
  EXPECT_EQ(Entry()->frontSpecular, spec);
  EXPECT_EQ(spec->shininess, 7.0f);
  // Five both-faces parameters were set, one bit each from 0x4000 up to 0x40000, which add up to
  // 0x7C000.
  EXPECT_EQ(ctx->changedBits, 0x7C000u);
}

TEST_F(LightingState, ColorMaterialTracksTheCurrentColour) {
  ColorRecord* colour = ctx->current.colorCursor;
  colour->r = 0.25f;
  colour->g = 0.5f;
  colour->b = 0.75f;
  colour->a = 1.0f;
  // The selection is made while tracking is off; enabling then sets the mask and copies the
  // current colour into the material at once.
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  EXPECT_EQ(ctx->lighting.colorMaterialMask, 0x20u);
  EXPECT_EQ(ctx->colorMaterialProc, ColorMaterialSetterTable[1]);
  EXPECT_EQ(Entry()->frontColor->diffuse[0], 0.25f);
  const float v[4] = {0.9f, 0.9f, 0.9f, 0.9f};
  // A tracked parameter ignores glMaterial, so front diffuse stays 0.25. The back face is not
  // tracked yet and takes 0.9.
  glMaterialfv(GL_FRONT, GL_DIFFUSE, v);
  EXPECT_EQ(Entry()->frontColor->diffuse[0], 0.25f);
  glMaterialfv(GL_BACK, GL_DIFFUSE, v);
  EXPECT_EQ(Entry()->backColor->diffuse[0], 0.9f);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  // 0x630 joins 0x210, ambient of both faces, and 0x420, diffuse of both faces. Changing the
  // selection while enabled copies the colour right away, so back ambient blue is 0.75.
  EXPECT_EQ(ctx->lighting.colorMaterialMask, 0x630u);
  EXPECT_EQ(Entry()->backColor->ambient[2], 0.75f);
  glDisable(GL_COLOR_MATERIAL);
  EXPECT_EQ(ctx->lighting.colorMaterialMask, 0u);
  EXPECT_EQ(ctx->colorMaterialProc, ColorMaterialSetterTable[16]);
}

// A setter covering several parameters or faces returns the union of the single bits: 0x30 is 0x20
// | 0x10, and 0x840 is 0x40 | 0x800. The order of the table matters, as the expected values and
// the names are matched to it by index.
TEST_F(LightingState, SetterReturnsItsFaceBits) {
  const uint32_t want[18] = {0x40,  0x20,  0x10,  0x80,   0x30,  0x100,  0x800, 0x400, 0x200,
                             0x1000, 0x600, 0x2000, 0x840, 0x420, 0x210, 0x1080, 0x630, 0x2100};
  const float v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(MaterialSetterTable[i](ctx, v), want[i]) << MaterialSetterNames[i];
}

TEST_F(LightingState, ShadeModel) {
  ClearDirty();
  glShadeModel(GL_FLAT);
  EXPECT_EQ(ctx->lighting.shadeModel, GLenum(GL_FLAT));
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], dirty::kLightingShadeModel);
}

}  // namespace
}  // namespace kmx::icd::test
