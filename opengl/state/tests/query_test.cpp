// State queries: the values of a fresh context and after setters, the
// conversions between value kinds, the accepted names and the errors.
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "state/display_list.h"
#include "state/query.h"
#include "state/state_entry.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

using Queries = StateTest;

// Every slot starts at -99, so a query that writes too little or nothing leaves a visible mark.
// The caller's n must be at least the number of values the name yields, because glGetDoublev is
// told no length and would write past the vector.
std::vector<double> Doubles(GLenum pname, int n) {
  std::vector<double> v(n, -99.0);
  glGetDoublev(pname, v.data());
  return v;
}
// Integer twin of Doubles with the same -99 filler and the same demand on n. The two differ in the
// conversion they exercise: a line width of 2.5 comes back as 3 here and would stay 2.5 there.
std::vector<GLint> Ints(GLenum pname, int n) {
  std::vector<GLint> v(n, -99);
  glGetIntegerv(pname, v.data());
  return v;
}

// One row of the defaults table. The length of values is itself an expectation, since the test
// also checks that the query writes no further element.
struct ValueCase {
  const char* what;
  GLenum pname;
  std::vector<double> values;
};

// 32-bit RGBA, 8 alpha, 24 depth, 8 stencil, double-buffered, 320 x 200.
TEST_F(Queries, DefaultsOfAFreshContext) {
  // The table is built inside the test body because some rows read ctx, which the fixture has to
  // open first. Comparison is exact, so a fractional value must be written as the float the state
  // holds: 0.2f widened to double matches the stored ambient colour, while a plain 0.2 would not.
  const std::vector<ValueCase> cases = {
      {"current colour", GL_CURRENT_COLOR, {1, 1, 1, 1}},
      {"current index", GL_CURRENT_INDEX, {1}},
      {"current normal", GL_CURRENT_NORMAL, {0, 0, 1}},
      {"current texture coords", GL_CURRENT_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"raster colour", GL_CURRENT_RASTER_COLOR, {1, 1, 1, 1}},
      {"raster index in RGBA", GL_CURRENT_RASTER_INDEX, {1}},
      {"raster position", GL_CURRENT_RASTER_POSITION, {0, 0, 0, 1}},
      {"raster valid", GL_CURRENT_RASTER_POSITION_VALID, {1}},
      {"raster texture coords", GL_CURRENT_RASTER_TEXTURE_COORDS, {0, 0, 0, 1}},
      {"point size", GL_POINT_SIZE, {1}},
      {"point size range", GL_POINT_SIZE_RANGE, {kPointSizeRange[0], kPointSizeRange[1]}},
      {"line width range", GL_LINE_WIDTH_RANGE, {kLineWidthRange[0], kLineWidthRange[1]}},
      {"line granularity", GL_LINE_WIDTH_GRANULARITY, {1}},
      {"stipple pattern", GL_LINE_STIPPLE_PATTERN, {0xFFFF}},
      {"stipple repeat", GL_LINE_STIPPLE_REPEAT, {1}},
      {"list mode before any list", GL_LIST_MODE, {0}},
      {"list index", GL_LIST_INDEX, {0}},
      {"list nesting", GL_MAX_LIST_NESTING, {64}},
      {"polygon mode", GL_POLYGON_MODE, {GL_FILL, GL_FILL}},
      {"edge flag", GL_EDGE_FLAG, {1}},
      {"cull face mode", GL_CULL_FACE_MODE, {GL_BACK}},
      {"front face", GL_FRONT_FACE, {GL_CCW}},
      {"shade model", GL_SHADE_MODEL, {GL_SMOOTH}},
      {"light model ambient", GL_LIGHT_MODEL_AMBIENT, {0.2f, 0.2f, 0.2f, 1}},
      {"colour material face", GL_COLOR_MATERIAL_FACE, {GL_FRONT_AND_BACK}},
      {"colour material parameter", GL_COLOR_MATERIAL_PARAMETER, {GL_AMBIENT_AND_DIFFUSE}},
      {"fog mode", GL_FOG_MODE, {GL_EXP}},
      {"fog density", GL_FOG_DENSITY, {1}},
      {"fog end", GL_FOG_END, {1}},
      {"depth range", GL_DEPTH_RANGE, {0, 1}},
      {"depth write mask", GL_DEPTH_WRITEMASK, {1}},
      {"depth clear", GL_DEPTH_CLEAR_VALUE, {1}},
      {"depth func", GL_DEPTH_FUNC, {GL_LESS}},
      {"stencil func", GL_STENCIL_FUNC, {GL_ALWAYS}},
      {"stencil fail", GL_STENCIL_FAIL, {GL_KEEP}},
      {"matrix mode", GL_MATRIX_MODE, {GL_MODELVIEW}},
      {"viewport", GL_VIEWPORT, {0, 0, 320, 200}},
      {"scissor box", GL_SCISSOR_BOX, {0, 0, 320, 200}},
      {"modelview depth", GL_MODELVIEW_STACK_DEPTH, {1}},
      {"projection depth", GL_PROJECTION_STACK_DEPTH, {1}},
      {"texture depth", GL_TEXTURE_STACK_DEPTH, {1}},
      {"identity", GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"attrib depth", GL_ATTRIB_STACK_DEPTH, {0}},
      {"name depth", GL_NAME_STACK_DEPTH, {0}},
      {"alpha func", GL_ALPHA_TEST_FUNC, {GL_ALWAYS}},
      {"dither on", GL_DITHER, {1}},
      {"blend off", GL_BLEND, {0}},
      {"blend src", GL_BLEND_SRC, {GL_ONE}},
      {"blend dst", GL_BLEND_DST, {GL_ZERO}},
      {"blend equation", GL_BLEND_EQUATION_EXT, {GL_FUNC_ADD_EXT}},
      {"logic op", GL_LOGIC_OP_MODE, {GL_COPY}},
      {"draw buffer", GL_DRAW_BUFFER, {GL_BACK}},
      {"read buffer", GL_READ_BUFFER, {GL_BACK}},
      {"colour write mask", GL_COLOR_WRITEMASK, {1, 1, 1, 1}},
      {"index mode", GL_INDEX_MODE, {0}},
      {"rgba mode", GL_RGBA_MODE, {1}},
      {"double buffer", GL_DOUBLEBUFFER, {1}},
      {"stereo", GL_STEREO, {0}},
      {"render mode", GL_RENDER_MODE, {GL_RENDER}},
      {"fog hint", GL_FOG_HINT, {GL_DONT_CARE}},
      {"pixel map size", GL_PIXEL_MAP_R_TO_R_SIZE, {1}},
      {"unpack alignment", GL_UNPACK_ALIGNMENT, {4}},
      {"pack alignment", GL_PACK_ALIGNMENT, {4}},
      {"red scale", GL_RED_SCALE, {1}},
      {"depth bias", GL_DEPTH_BIAS, {0}},
      {"zoom y", GL_ZOOM_Y, {1}},
      {"constants", GL_MAX_EVAL_ORDER, {30}},
      {"lights", GL_MAX_LIGHTS, {8}},
      {"clip planes", GL_MAX_CLIP_PLANES, {6}},
      {"pixel map table", GL_MAX_PIXEL_MAP_TABLE, {65536}},
      {"attrib stack", GL_MAX_ATTRIB_STACK_DEPTH, {16}},
      {"modelview stack", GL_MAX_MODELVIEW_STACK_DEPTH, {32}},
      {"name stack", GL_MAX_NAME_STACK_DEPTH, {128}},
      {"projection stack", GL_MAX_PROJECTION_STACK_DEPTH, {10}},
      {"texture stack", GL_MAX_TEXTURE_STACK_DEPTH, {10}},
      {"subpixel bits", GL_SUBPIXEL_BITS, {3}},
      {"texture size", GL_MAX_TEXTURE_SIZE, {double(MaxTextureSize)}},
      {"viewport dims", GL_MAX_VIEWPORT_DIMS, {2048, 2048}},
      {"index bits", GL_INDEX_BITS, {0}},
      {"red bits", GL_RED_BITS, {8}},
      {"alpha bits", GL_ALPHA_BITS, {8}},
      {"depth bits", GL_DEPTH_BITS, {24}},
      {"stencil bits as told", GL_STENCIL_BITS, {double(ReportedStencilBits(ctx))}},
      {"accum bits", GL_ACCUM_RED_BITS, {double(ReportedAccumBits(ctx) >> 2)}},
      {"map1 grid domain", GL_MAP1_GRID_DOMAIN, {0, 1}},
      {"map1 grid segments", GL_MAP1_GRID_SEGMENTS, {1}},
      {"map2 grid domain", GL_MAP2_GRID_DOMAIN, {0, 1, 0, 1}},
      {"map2 grid segments", GL_MAP2_GRID_SEGMENTS, {1, 1}},
      {"2-D binding", GL_TEXTURE_2D_BINDING_EXT, {0}},
      {"palettes", GL_PALETTE_COUNT_XOLT, {8}},
      {"palette colours", GL_MAX_PALETTE_COLORS_XOLT, {256}},
      {"palette mask", GL_PALETTE_MASK_XOLT, {0}},
  };
  for (const ValueCase& c : cases) {
    // One slot more than expected is requested. For the viewport that is five slots: four are
    // compared and the fifth must still hold -99. The identity matrix gets 17 slots for its 16
    // elements.
    std::vector<double> got = Doubles(c.pname, int(c.values.size()) + 1);
    for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(got[k], c.values[k]) << c.what << " [" << k << "]";
    EXPECT_EQ(got.back(), -99.0) << c.what << ": one value too many";
  }
  // GL keeps the first error until it is read, so one check after the loop covers all the queries
  // above it.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// One row of the setter table: set changes the state, then pname is read back as integers and
// compared with values.
struct IntCase {
  const char* what;
  // Receives the context of the current case as an argument. Some rows write its fields directly
  // instead of going through a GL call, for example to place the raster position or to plant a
  // list under construction.
  std::function<void(RenderContext*)> set;
  GLenum pname;
  std::vector<GLint> values;
};

TEST_F(Queries, IntegersAfterSetters) {
  // Two float conversions meet here. Colours and normals map 1.0 to 2147483647 and drop the
  // fraction, so 0.5 gives 1073741823.5 and then 1073741823. Other floats round to the nearest
  // integer, so the 0.75 alpha reference reads 1. The colour buffer's clear value belongs to the
  // second group, with 0.4 giving 0 and 0.5 giving 1, whereas the accumulation clear value belongs
  // to the first.
  const std::vector<IntCase> cases = {
      {"line width rounds", [](RenderContext*) { glLineWidth(2.5f); }, GL_LINE_WIDTH, {3}},
      {"current colour spans the range",
       [](RenderContext*) { glColor4f(1.0f, 0.5f, 0.0f, -1.0f); },
       GL_CURRENT_COLOR,
       {2147483647, 1073741823, 0, -2147483647}},
      {"clear colour rounds", [](RenderContext*) { glClearColor(1.0f, 0.4f, 0.5f, 0.0f); },
       GL_COLOR_CLEAR_VALUE, {1, 0, 1, 0}},
      {"current normal", [](RenderContext*) { glNormal3f(0, 0, 1); }, GL_CURRENT_NORMAL, {0, 0, 2147483647}},
      {"accum clear is a colour", [](RenderContext*) { glClearAccum(0.5f, -1.0f, 0, 1); }, GL_ACCUM_CLEAR_VALUE,
       {1073741823, -2147483647, 0, 2147483647}},
      {"raster position rounds",
       [](RenderContext* c) {
         // Window coordinates are stored with an offset of 4096 that the query takes off again
         // before rounding: 4106.6 becomes 10.6 and reads as 11, and 4116.2 becomes 20.2 and reads
         // as 20.
         c->rasterPosVertex.window[0] = 4096.0f + 10.6f;
         c->rasterPosVertex.window[1] = 4096.0f + 20.2f;
       },
       GL_CURRENT_RASTER_POSITION,
       {11, 20, 0, 1}},
      {"push matrix", [](RenderContext*) { glPushMatrix(); }, GL_MODELVIEW_STACK_DEPTH, {2}},
      {"projection push", [](RenderContext*) { glMatrixMode(GL_PROJECTION), glPushMatrix(); },
       GL_PROJECTION_STACK_DEPTH, {2}},
      {"push attrib", [](RenderContext*) { glPushAttrib(GL_LINE_BIT), glPushAttrib(0); },
       GL_ATTRIB_STACK_DEPTH, {2}},
      {"viewport truncates", [](RenderContext*) { glViewport(-3, 5, 17, 9); }, GL_VIEWPORT, {-3, 5, 17, 9}},
      {"depth func", [](RenderContext*) { glDepthFunc(GL_GEQUAL); }, GL_DEPTH_FUNC, {GL_GEQUAL}},
      {"shade model", [](RenderContext*) { glShadeModel(GL_FLAT); }, GL_SHADE_MODEL, {GL_FLAT}},
      {"stipple pattern zero-extended", [](RenderContext* c) { c->line.stipplePattern = 0x8001; },
       GL_LINE_STIPPLE_PATTERN, {0x8001}},
      {"list being compiled",
       [](RenderContext* c) {
         // Static because the context keeps the pointer after this lambda returns, and the query
         // that follows reads the list number 7 through it. A local header would be gone by then.
         static ListHeader open{7, nullptr, nullptr, nullptr};
         c->openList = &open;
         c->listMode = GL_COMPILE_AND_EXECUTE;
       },
       GL_LIST_INDEX,
       {7}},
      {"depth mask off", [](RenderContext*) { glDepthMask(GL_FALSE); }, GL_DEPTH_WRITEMASK, {0}},
      {"colour mask", [](RenderContext*) { glColorMask(1, 0, 1, 0); }, GL_COLOR_WRITEMASK, {1, 0, 1, 0}},
      {"edge flag as stored", [](RenderContext*) { glEdgeFlag(GLboolean(2)); }, GL_EDGE_FLAG, {2}},
      {"alpha ref", [](RenderContext*) { glAlphaFunc(GL_LESS, 0.75f); }, GL_ALPHA_TEST_REF, {1}},
      {"hint", [](RenderContext*) { glHint(GL_FOG_HINT, GL_NICEST); }, GL_FOG_HINT, {GL_NICEST}},
      {"enabled", [](RenderContext*) { glEnable(GL_MAP2_VERTEX_4); }, GL_MAP2_VERTEX_4, {1}},
      {"raster palette", [](RenderContext* c) { c->rasterPos.palette = 5; }, GL_CURRENT_RASTER_PALETTE_XOLT, {5}},
      {"pixel map size", [](RenderContext* c) { c->pixel.maps[GL_PIXEL_MAP_A_TO_A - GL_PIXEL_MAP_I_TO_I].size = 33; },
       GL_PIXEL_MAP_A_TO_A_SIZE, {33}},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a context of its own, since the setters leave lasting changes such as pushed
    // matrices, a different matrix mode or an open list. The fixture's regular TearDown then
    // closes the context of the last case.
    TearDown();
    SetUp();
    // ctx has to be read here, after SetUp, because the context of the previous case no longer
    // exists.
    c.set(ctx);
    // Shows that the setter itself was accepted, so that an error seen after the query belongs to
    // the query. A failure here ends the whole test, not just this case.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<GLint> got = Ints(c.pname, int(c.values.size()) + 1);
    for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(got[k], c.values[k]) << k;
    // The extra slot again: a query that writes one integer too many would overwrite this -99.
    EXPECT_EQ(got.back(), -99);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// Counterpart of the integer test: values read as float or double must come back without rounding
// to whole numbers, and with no more precision than the float they were stored in.
TEST_F(Queries, FloatsKeepWhatTheSettersGot) {
  glLineWidth(2.5f);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 2.5f);
  // Near and far are narrowed to float before widening again.
  glDepthRange(0.1, 0.7);
  // The setter takes doubles, but the stored value is a float. 0.1 therefore returns as about
  // 0.10000000149, which equals double(0.1f) and not 0.1, so the expectations have to go through
  // float as well.
  std::vector<double> range = Doubles(GL_DEPTH_RANGE, 2);
  EXPECT_EQ(range[0], double(0.1f));
  EXPECT_EQ(range[1], double(0.7f));
  glClearDepth(0.3);
  EXPECT_EQ(Doubles(GL_DEPTH_CLEAR_VALUE, 1)[0], double(0.3f));
  // Window z in depth units reads back normalised.
  ctx->rasterPosVertex.window[2] = float(0xFFFFFF00u);
  // All four components are written even though just z is examined, hence the size of 4. The
  // stored 0xFFFFFF00 is 4294967040, the largest float below 2^32, so the normalised result lands
  // just under 1 and a small tolerance is needed.
  EXPECT_NEAR(Doubles(GL_CURRENT_RASTER_POSITION, 4)[2], 1.0, 1e-6);
  GLfloat m[16];
  glTranslatef(1, 2, 3);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // Matrices are returned column by column, which puts the translation in elements 12 to 14.
  // Reading them row by row would look for it in elements 3, 7 and 11.
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
}

// Conversion to boolean is a test against zero for each kind of source value, with no rounding or
// narrowing first.
TEST_F(Queries, BooleansOfEachKind) {
  struct Case {
    const char* what;
    std::function<void()> set;
    GLenum pname;
    GLboolean expected;
  };
  // The rows share one context and run in order, so a later row sees what earlier ones set. The
  // enumerant row relies on this: it has no setter and reads the GL_NEVER left by the row before.
  // That value is 0x0200, whose low byte is 0, so a query that merely cut it to a byte would
  // answer GL_FALSE. In the same way 0.25 and -0.25 would turn false if they were rounded first.
  const Case cases[] = {
      {"-0.0 is false", [] { glFogf(GL_FOG_START, -0.0f); }, GL_FOG_START, GL_FALSE},
      {"0.25 is true", [] { glFogf(GL_FOG_START, 0.25f); }, GL_FOG_START, GL_TRUE},
      {"-0.25 is true", [] { glFogf(GL_FOG_START, -0.25f); }, GL_FOG_START, GL_TRUE},
      {"-2.2 is true", [] { glFogf(GL_FOG_START, -2.2f); }, GL_FOG_START, GL_TRUE},
      {"integer 0", [] { glDepthFunc(GL_NEVER); }, GL_STENCIL_CLEAR_VALUE, GL_FALSE},
      {"integer enumerant", [] {}, GL_DEPTH_FUNC, GL_TRUE},
      {"flag", [] { glEnable(GL_FOG); }, GL_FOG, GL_TRUE},
      {"colour component 0", [] { glColor4f(0, 0, 0, 0); }, GL_CURRENT_COLOR, GL_FALSE},
  };
  for (const Case& c : cases) {
    c.set();
    // Four slots because the current colour writes four booleans. The filler 7 is neither GL_TRUE
    // nor GL_FALSE, so an unwritten result fails either expectation.
    GLboolean b[4] = {7, 7, 7, 7};
    glGetBooleanv(c.pname, b);
    EXPECT_EQ(b[0], c.expected) << c.what;
  }
}

// Negative floats round to the nearest integer, halves away from zero.
TEST_F(Queries, NegativeFloatsRoundToNearest) {
  // The values are picked to tell rounding methods apart. Adding 0.5 and truncating would turn
  // -2.2 into -1 and -2.7 into -2, and taking the floor after adding 0.5 would turn -2.5 into -2
  // instead of -3.
  const std::pair<float, GLint> cases[] = {{-2.2f, -2}, {-2.7f, -3}, {-2.5f, -3}, {-0.4f, 0}, {2.7f, 3}};
  for (const auto& [start, expected] : cases) {
    glFogf(GL_FOG_START, start);
    EXPECT_EQ(Ints(GL_FOG_START, 1)[0], expected) << start;
  }
}

// Calls the converter directly, without the fixture or a context, which allows inputs such as NaN
// and 1e20 to be fed in without first getting them through a setter.
TEST(ConvertGetValues, EdgesOfTheIntegerConversions) {
  struct Case {
    // Selects the formula: the same 0.5 scaled as a Color gives 1073741823, whereas a Float is
    // rounded to a whole number.
    GetSourceKind kind;
    float value;
    GLint expected;
  };
  // Out-of-range results are clamped to the limits of a 32-bit integer, and NaN becomes 0. The
  // negative colour end is not symmetric: -1.0 scales to -2147483647, and INT32_MIN appears when a
  // colour below that range, here -2.0, is clamped.
  const Case cases[] = {
      {GetSourceKind::Float, 2.5f, 3},         {GetSourceKind::Float, -2.5f, -3},
      {GetSourceKind::Float, -2.2f, -2},       {GetSourceKind::Float, -2.7f, -3},
      {GetSourceKind::Float, -0.49f, 0},       {GetSourceKind::Float, 2.7f, 3},
      {GetSourceKind::Float, 0.49f, 0},        {GetSourceKind::Float, 1e20f, INT32_MAX},
      {GetSourceKind::Float, -1e20f, INT32_MIN}, {GetSourceKind::Float, NAN, 0},
      {GetSourceKind::Color, 1.0f, 2147483647}, {GetSourceKind::Color, -1.0f, -2147483647},
      {GetSourceKind::Color, 0.5f, 1073741823}, {GetSourceKind::Color, 2.0f, INT32_MAX},
      {GetSourceKind::Color, -2.0f, INT32_MIN},
  };
  for (const Case& c : cases) {
    GLint got = 0;
    ConvertGetValues(c.kind, &c.value, GetTargetType::Integer, &got, 1);
    EXPECT_EQ(got, c.expected) << c.value;
  }
  // A stored boolean is passed on as its byte value and not reduced to 0 or 1, so 2 reads as 2.0.
  // The edge flag row of the setter table expects the same for integers.
  const uint8_t flag = 2;
  GLfloat f = -1;
  ConvertGetValues(GetSourceKind::Boolean, &flag, GetTargetType::Float, &f, 1);
  EXPECT_EQ(f, 2.0f);
  // NaN compares unequal to zero and so counts as true, although the integer conversion above
  // turns it into 0.
  const float nan = NAN;
  GLboolean b = 0;
  ConvertGetValues(GetSourceKind::Float, &nan, GetTargetType::Boolean, &b, 1);
  EXPECT_EQ(b, GL_TRUE);
  // The last argument is the number of values. Zero and negative counts must leave the target
  // alone, so the -5 has to survive both calls.
  GLint untouched = -5;
  const int32_t one = 1;
  ConvertGetValues(GetSourceKind::Integer, &one, GetTargetType::Integer, &untouched, 0);
  ConvertGetValues(GetSourceKind::Integer, &one, GetTargetType::Integer, &untouched, -1);
  EXPECT_EQ(untouched, -5);
}

// The 200 names the switch takes, each yielding at least one value.
TEST_F(Queries, EveryNameOfTheTableAnswers) {
  std::vector<GLenum> names = {
      GL_CURRENT_COLOR, GL_CURRENT_INDEX, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS,
      GL_CURRENT_RASTER_COLOR, GL_CURRENT_RASTER_INDEX, GL_CURRENT_RASTER_TEXTURE_COORDS,
      GL_CURRENT_RASTER_POSITION, GL_CURRENT_RASTER_POSITION_VALID, GL_CURRENT_RASTER_DISTANCE,
      GL_POINT_SMOOTH, GL_POINT_SIZE, GL_POINT_SIZE_RANGE, GL_POINT_SIZE_GRANULARITY, GL_LINE_SMOOTH,
      GL_LINE_WIDTH, GL_LINE_WIDTH_RANGE, GL_LINE_WIDTH_GRANULARITY, GL_LINE_STIPPLE,
      GL_LINE_STIPPLE_PATTERN, GL_LINE_STIPPLE_REPEAT, GL_LIST_MODE, GL_MAX_LIST_NESTING, GL_LIST_BASE,
      GL_LIST_INDEX, GL_POLYGON_MODE, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_EDGE_FLAG, GL_CULL_FACE,
      GL_CULL_FACE_MODE, GL_FRONT_FACE, GL_LIGHTING, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE,
      GL_LIGHT_MODEL_AMBIENT, GL_SHADE_MODEL, GL_COLOR_MATERIAL_FACE, GL_COLOR_MATERIAL_PARAMETER,
      GL_COLOR_MATERIAL, GL_FOG, GL_FOG_INDEX, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_MODE,
      GL_FOG_COLOR, GL_DEPTH_RANGE, GL_DEPTH_TEST, GL_DEPTH_WRITEMASK, GL_DEPTH_CLEAR_VALUE, GL_DEPTH_FUNC,
      GL_ACCUM_CLEAR_VALUE, GL_STENCIL_TEST, GL_STENCIL_CLEAR_VALUE, GL_STENCIL_FUNC, GL_STENCIL_VALUE_MASK,
      GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_REF,
      GL_STENCIL_WRITEMASK, GL_MATRIX_MODE, GL_NORMALIZE, GL_VIEWPORT, GL_MODELVIEW_STACK_DEPTH,
      GL_PROJECTION_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH, GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX,
      GL_TEXTURE_MATRIX, GL_ATTRIB_STACK_DEPTH, GL_ALPHA_TEST, GL_ALPHA_TEST_FUNC, GL_ALPHA_TEST_REF,
      GL_DITHER, GL_BLEND_DST, GL_BLEND_SRC, GL_BLEND, GL_LOGIC_OP_MODE, GL_LOGIC_OP, GL_AUX_BUFFERS,
      GL_DRAW_BUFFER, GL_READ_BUFFER, GL_SCISSOR_BOX, GL_SCISSOR_TEST, GL_INDEX_CLEAR_VALUE,
      GL_INDEX_WRITEMASK, GL_COLOR_CLEAR_VALUE, GL_COLOR_WRITEMASK, GL_INDEX_MODE, GL_RGBA_MODE,
      GL_DOUBLEBUFFER, GL_STEREO, GL_RENDER_MODE, GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT,
      GL_LINE_SMOOTH_HINT, GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
      GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH,
      GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST,
      GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT, GL_MAP_COLOR,
      GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE, GL_RED_BIAS, GL_ZOOM_X, GL_ZOOM_Y,
      GL_GREEN_SCALE, GL_GREEN_BIAS, GL_BLUE_SCALE, GL_BLUE_BIAS, GL_ALPHA_SCALE, GL_ALPHA_BIAS,
      GL_DEPTH_SCALE, GL_DEPTH_BIAS, GL_MAX_EVAL_ORDER, GL_MAX_LIGHTS, GL_MAX_CLIP_PLANES,
      GL_MAX_TEXTURE_SIZE, GL_MAX_PIXEL_MAP_TABLE, GL_MAX_ATTRIB_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH,
      GL_MAX_NAME_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH,
      GL_MAX_VIEWPORT_DIMS, GL_SUBPIXEL_BITS, GL_INDEX_BITS, GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS,
      GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS, GL_ACCUM_RED_BITS, GL_ACCUM_GREEN_BITS,
      GL_ACCUM_BLUE_BITS, GL_ACCUM_ALPHA_BITS, GL_NAME_STACK_DEPTH, GL_AUTO_NORMAL, GL_MAP1_GRID_DOMAIN,
      GL_MAP1_GRID_SEGMENTS, GL_MAP2_GRID_DOMAIN, GL_MAP2_GRID_SEGMENTS, GL_TEXTURE_1D, GL_TEXTURE_2D,
      GL_BLEND_EQUATION_EXT, GL_TEXTURE_1D_BINDING_EXT, GL_TEXTURE_2D_BINDING_EXT};
  // These loops depend on the enumerants being consecutive. They add 10 pixel map sizes, 9
  // one-dimensional maps, 9 two-dimensional maps and 6 palette names, 34 in total.
  for (GLenum m = GL_PIXEL_MAP_I_TO_I_SIZE; m <= GL_PIXEL_MAP_A_TO_A_SIZE; ++m) names.push_back(m);
  for (GLenum m = GL_MAP1_COLOR_4; m <= GL_MAP1_VERTEX_4; ++m) names.push_back(m);
  for (GLenum m = GL_MAP2_COLOR_4; m <= GL_MAP2_VERTEX_4; ++m) names.push_back(m);
  // Ends at 0x80C6 on purpose: the next value, 0x80C7, is among the names the Errors test expects
  // to be refused.
  for (GLenum m = 0x80C1; m <= 0x80C6; ++m) names.push_back(m);
  // With 34 names coming from the loops, the list above has to supply 166. Adding or removing an
  // accepted name means adjusting this number too.
  EXPECT_EQ(names.size(), 200u);
  for (GLenum pname : names) {
    // Large enough for the 16 elements of a matrix, the longest answer among these names.
    GLdouble v[17];
    v[0] = -12345.0;
    glGetDoublev(pname, v);
    // Reading the error inside the loop also clears it, so a failing name is reported by its own
    // value and does not spoil the check of the next one.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << std::hex << pname;
    EXPECT_NE(v[0], -12345.0) << std::hex << pname;
  }
}

// A refused query must do two things: record the right error and leave the caller's memory
// untouched. The -7 fillers, and the 9 for the boolean, show the second.
TEST_F(Queries, Errors) {
  GLint v[4] = {-7, -7, -7, -7};
  // The rejected names include ones that are valid elsewhere in GL, such as GL_LIGHT0 and
  // GL_CLIP_PLANE0 for glEnable, besides zero and the value just past the palette range.
  for (GLenum bad : {GLenum(GL_LIGHT0), GLenum(GL_CLIP_PLANE0), GLenum(0), GLenum(GL_TEXTURE_ENV_MODE),
                     GLenum(GL_PALETTE_INDEX_XOLT), GLenum(0x80C7)}) {
    EXPECT_EQ(ErrorOf([&] { glGetIntegerv(bad, v); }), GLenum(GL_INVALID_ENUM)) << std::hex << bad;
    EXPECT_EQ(v[0], -7);
  }
  // From here to LeaveBegin the context is inside a begin/end pair, where the four value getters
  // must refuse even valid names. Each getter is called once because each is a separate entry
  // point.
  EnterBegin();
  EXPECT_EQ(ErrorOf([&] { glGetIntegerv(GL_VIEWPORT, v); }), GLenum(GL_INVALID_OPERATION));
  GLboolean b = 9;
  glGetBooleanv(GL_DITHER, &b);
  GLfloat f = -7;
  glGetFloatv(GL_LINE_WIDTH, &f);
  GLdouble d = -7;
  glGetDoublev(GL_FOG_END, &d);
  // Unlike the value getters, the string query still answers between begin and end.
  EXPECT_NE(glGetString(GL_VENDOR), nullptr);
  LeaveBegin();
  // One pending error stands for the three getters called since the last read. It cannot tell
  // which of them refused, so the untouched b, f and d below prove that for each one.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(v[0], -7);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(f, -7.0f);
  EXPECT_EQ(d, -7.0);
  // Two errors in a row: the first stays.
  glGetIntegerv(GL_LIGHT0, v);
  glGetIntegerv(GL_VIEWPORT, v);  // clean
  // The successful viewport query in between must not clear or replace the pending error. Reading
  // it does clear it, so the next read reports none.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Repeats selected queries in a colour-index context, where the RGBA-related answers are fixed or
// absent instead of being taken from the stored state.
TEST_F(Queries, ColourIndexFormat) {
  // The fixture has already opened its default RGBA context, which must be closed before Open
  // creates one with another pixel format.
  TearDown();
  PIXELFORMATDESCRIPTOR pfd = MakeFormat(false, 8, 0, 16, 0);
  pfd.iPixelType = PFD_TYPE_COLORINDEX;
  // Stereo is requested in the format, yet the query below still has to answer 0.
  pfd.dwFlags |= PFD_STEREO;
  Open(pfd);
  // Plants a red value that must not show up: in index mode the raster colour reads as all ones
  // whatever the context stores.
  ctx->rasterPos.color[0] = 0.25f;
  EXPECT_EQ(Doubles(GL_CURRENT_RASTER_COLOR, 4), (std::vector<double>{1, 1, 1, 1}));
  // No raster index: nothing written and no error.
  EXPECT_EQ(Doubles(GL_CURRENT_RASTER_INDEX, 1)[0], -99.0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(Ints(GL_STEREO, 1)[0], 0);
  // These answers flip compared with the default context of the first test, which reports index
  // mode 0, 8 red bits and double buffering 1.
  EXPECT_EQ(Ints(GL_INDEX_MODE, 1)[0], 1);
  EXPECT_EQ(Ints(GL_RED_BITS, 1)[0], 0);
  EXPECT_EQ(Ints(GL_DOUBLEBUFFER, 1)[0], 0);
}

TEST_F(Queries, Strings) {
  struct Case {
    GLenum name;
    const char* text;
  };
  const Case cases[] = {
      {GL_VENDOR, "Vastrelion Corporation"},
      {GL_RENDERER, "KMXIOCD 03.00.01.01"},
      {GL_VERSION, "1.0"},
      {GL_EXTENSIONS, "GL_XOLT_multiple_palette GL_EXT_texture_object GL_EXT_blend_logic_op"},
  };
  for (const Case& c : cases) {
    const GLubyte* s = glGetString(c.name);
    // Has to be an ASSERT, because the comparison that follows would read through a null pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(s), c.text);
    // Compares addresses and not text: an application may keep the pointer, so repeated calls must
    // not hand out new storage.
    EXPECT_EQ(glGetString(c.name), s) << "the same storage on every call";
  }
  const GLubyte* fromOther = nullptr;
  // GL contexts are current per thread, and this thread never makes one current, yet it must
  // receive the very same pointer. The join comes before fromOther is read, so the two threads do
  // not race on it.
  std::thread([&] { fromOther = glGetString(GL_RENDERER); }).join();
  EXPECT_EQ(fromOther, glGetString(GL_RENDERER));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Unknown names return null and record an error. Each is read straight away, since a pending
  // first error would hide whether the second call recorded its own.
  EXPECT_EQ(glGetString(0), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  // GL_RENDERER is 0x1F01, so this asks for 0x1F05, beyond GL_EXTENSIONS at 0x1F03, and tests the
  // upper side of the accepted names as 0 tests the lower.
  EXPECT_EQ(glGetString(GL_RENDERER + 4), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

}  // namespace
}  // namespace kmx::icd::test
