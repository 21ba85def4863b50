// The raster position on the simulated machine: transforms, the frustum and
// user-plane tests, and the values the queries read back.
#include "../../tests/gl_window_test.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Sets raster positions with glRasterPos on the simulated machine and reads the results back
// through the GL queries. The view volume spans 0 to kSize in x and y, so object and window
// coordinates agree until the model-view matrix changes. Tests depend on the current colour,
// texture coordinates, matrix and clip planes at the moment of the call, so that state must be set
// first.
constexpr int kSize = 64;

class RasterPosMachine : public kmx::gltest::GlWindowTest {
 protected:
  RasterPosMachine() : GlWindowTest(100, 80, kSize) {}
  struct Pos {
    float x, y, z, w;
  };
  static Pos Position() {
    Pos p{};
    // The query writes four floats starting at x, so Pos must keep its members in x, y, z, w
    // order.
    glGetFloatv(GL_CURRENT_RASTER_POSITION, &p.x);
    return p;
  }
  static bool Valid() {
    GLboolean v = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &v);
    return v == GL_TRUE;
  }
};

TEST_F(RasterPosMachine, WindowCoordinatesFollowTheMatrices) {
  struct Case {
    const char* name;
    void (*set)();
    Pos want;
  };
  // Object z maps to depth (1 - z) / 2, so 0 gives 0.5 and 0.5 gives 0.25. In the 4f case x = 20 /
  // 2 = 10, while the reported w stays 2 undivided.
  const Case cases[] = {
      {"2f", [] { glRasterPos2f(10.0f, 20.0f); }, {10.0f, 20.0f, 0.5f, 1.0f}},
      {"3f depth", [] { glRasterPos3f(0.0f, 0.0f, 0.5f); }, {0.0f, 0.0f, 0.25f, 1.0f}},
      {"4f divides by w", [] { glRasterPos4f(20.0f, 40.0f, 0.0f, 2.0f); }, {10.0f, 20.0f, 0.5f, 2.0f}},
      {"translated", [] {
         glTranslatef(5.0f, 6.0f, 0.0f);
         glRasterPos2i(1, 1);
       }, {6.0f, 7.0f, 0.5f, 1.0f}},
      {"on the right face", [] { glRasterPos2f(float(kSize), 3.0f); }, {float(kSize), 3.0f, 0.5f, 1.0f}},
  };
  for (const Case& c : cases) {
    // Removes the translation a previous case may have left.
    glLoadIdentity();
    c.set();
    EXPECT_TRUE(Valid()) << c.name;
    const Pos p = Position();
    EXPECT_FLOAT_EQ(p.x, c.want.x) << c.name;
    EXPECT_FLOAT_EQ(p.y, c.want.y) << c.name;
    EXPECT_NEAR(p.z, c.want.z, 1e-6) << c.name;
    EXPECT_FLOAT_EQ(p.w, c.want.w) << c.name;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An invalid position keeps the window coordinates and colour of the last
// valid one; the next valid call replaces them.
TEST_F(RasterPosMachine, InvalidPositionsKeepThePreviousOne) {
  struct Case {
    const char* name;
    void (*set)();
  };
  const Case cases[] = {
      {"left of the volume", [] { glRasterPos2f(-1.0f, 10.0f); }},
      {"above the volume", [] { glRasterPos2f(10.0f, float(kSize) + 1.0f); }},
      {"behind the far plane", [] { glRasterPos3f(10.0f, 10.0f, -2.0f); }},
      {"clip plane", [] {
         const GLdouble plane[4] = {1.0, 0.0, 0.0, -20.0};  // x >= 20
         glClipPlane(GL_CLIP_PLANE0, plane);
         glEnable(GL_CLIP_PLANE0);
         glRasterPos2f(19.0f, 10.0f);
         // Left enabled, this plane would also reject the valid position (12, 13) that starts the
         // next case.
         glDisable(GL_CLIP_PLANE0);
       }},
      {"clip plane, 4-form", [] {
         const GLdouble plane[4] = {0.0, 0.0, 0.0, -1.0};  // w <= 0
         glClipPlane(GL_CLIP_PLANE1, plane);
         glEnable(GL_CLIP_PLANE1);
         glRasterPos4f(10.0f, 10.0f, 0.0f, 1.0f);
         glDisable(GL_CLIP_PLANE1);
       }},
      {"w 0 at the origin", [] { glRasterPos4f(0.0f, 0.0f, 0.0f, 0.0f); }},
  };
  for (const Case& c : cases) {
    glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
    glRasterPos2f(12.0f, 13.0f);
    ASSERT_TRUE(Valid()) << c.name;
    // The colour changes after the valid position, so a rejected call that still latched it would
    // show blue.
    glColor3f(0.0f, 0.0f, 1.0f);
    c.set();
    EXPECT_FALSE(Valid()) << c.name;
    float color[4];
    glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
    EXPECT_EQ(color[0], 1.0f) << c.name;
    EXPECT_EQ(color[1], 0.5f) << c.name;
    EXPECT_EQ(color[2], 0.0f) << c.name;
    // For w 0 only validity and colour are checked, not the coordinates.
    if (std::string(c.name) != "w 0 at the origin") {
      const Pos p = Position();
      EXPECT_EQ(p.x, 12.0f) << c.name;
      EXPECT_EQ(p.y, 13.0f) << c.name;
    }
    glRasterPos2f(30.0f, 31.0f);
    EXPECT_TRUE(Valid()) << c.name;
    glGetFloatv(GL_CURRENT_RASTER_COLOR, color);
    EXPECT_EQ(color[2], 1.0f) << c.name;
    EXPECT_EQ(Position().x, 30.0f) << c.name;
  }
}

// The plane equation gives 20 - 20 = 0 here, and zero counts as inside.
TEST_F(RasterPosMachine, PositionOnAClipPlaneIsValid) {
  const GLdouble plane[4] = {1.0, 0.0, 0.0, -20.0};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glRasterPos2f(20.0f, 10.0f);
  EXPECT_TRUE(Valid());
  EXPECT_EQ(Position().x, 20.0f);
}

TEST_F(RasterPosMachine, DistanceAndTextureCoordinatesOfTheLastValidPosition) {
  // Moves the point to eye z = -0.75, still inside the volume; the distance comes back positive.
  glTranslatef(0.0f, 0.0f, -0.75f);
  glTexCoord4f(0.25f, 0.5f, 0.0f, 1.0f);
  glRasterPos2f(10.0f, 10.0f);
  ASSERT_TRUE(Valid());
  float d = 0.0f;
  glGetFloatv(GL_CURRENT_RASTER_DISTANCE, &d);
  EXPECT_FLOAT_EQ(d, 0.75f);
  float tc[4];
  glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, tc);
  EXPECT_EQ(tc[0], 0.25f);
  EXPECT_EQ(tc[1], 0.5f);
  EXPECT_EQ(tc[3], 1.0f);
}

}  // namespace
