// Display lists on the simulated machine, through both drivers and the board:
// a lit scene drawn from lists leaves the very pixels of the same calls in
// immediate mode, and a list of state changes, matrices, attributes, texture
// binds and pixel rectangles replays them in order.
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "../../tests/gl_window_test.h"
#include "scene.h"

namespace {

constexpr int kSize = 128;

class ListMachine : public kmx::gltest::GlWindowTest {
 protected:
  ListMachine() : GlWindowTest(160, 100, kSize) {}

  static kmx::demo::GlCalls Calls() { return {&::glBegin, &::glEnd, &::glNormal3f, &::glColor3f, &::glVertex3f}; }

  // A gear with its material, as one would put it in a list.
  static void Gear(const float* diffuse) {
    const GLfloat ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    kmx::demo::DrawGear(Calls(), 4.0f, 18.0f, 6.0f, 12, 4.0f);
  }

  void LitScene() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kSize, 0.0, kSize, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat position[4] = {0.3f, 0.5f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Three gears, each placed and turned in its own way, drawn by `draw`.
  template <typename Draw>
  void ThreeGears(Draw draw) {
    const float places[3][3] = {{30, 30, 10}, {90, 40, -25}, {60, 95, 60}};
    for (const auto& p : places) {
      glPushMatrix();
      glTranslatef(p[0], p[1], 0.0f);
      glRotatef(p[2], 0.0f, 0.0f, 1.0f);
      glRotatef(25.0f, 1.0f, 0.0f, 0.0f);
      draw();
      glPopMatrix();
    }
  }
};

const GLfloat kBronze[4] = {0.8f, 0.5f, 0.2f, 1.0f};

TEST_F(ListMachine, AGearCalledFromAListDrawsTheImmediateModePixels) {
  LitScene();
  ThreeGears([] { Gear(kBronze); });
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x02));
  const std::vector<uint8_t> immediate = pixels_;

  const GLuint gear = glGenLists(1);
  glNewList(gear, GL_COMPILE);
  Gear(kBronze);
  glEndList();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  LitScene();
  ThreeGears([gear] { glCallList(gear); });
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x02));

  for (const auto& at : {std::pair{40, 30}, std::pair{100, 40}, std::pair{70, 95}}) EXPECT_NE(Rgb(at.first, at.second), 0u);
  EXPECT_EQ(Rgb(2, 125), 0u);
  EXPECT_TRUE(pixels_ == immediate) << "the pixels of the list differ from those of immediate mode";
}

// The body of the list, also issued in immediate mode for comparison.
void StateAndPixelsBody(GLuint texture, GLuint vertices, const GLuint* image) {
  static const GLubyte kBars[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};  // 8 x 8, left half set
  glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
  glColor3f(1.0f, 0.0f, 0.0f);
  glPushMatrix();
  glTranslatef(10.0f, 10.0f, 0.0f);
  glRectf(0.0f, 0.0f, 20.0f, 20.0f);  // red, at 10..30
  glPopMatrix();
  glColor3f(0.0f, 1.0f, 0.0f);
  glRasterPos2i(60, 10);  // the green is the raster colour
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // runs at once: the bitmap is unpacked under it
  glBitmap(8, 8, 0.0f, 0.0f, 0.0f, 0.0f, kBars);
  glRasterPos2i(60, 40);
  glDrawPixels(6, 6, GL_RGBA, GL_UNSIGNED_BYTE, image);
  glRasterPos2i(80, 60);
  glCopyPixels(10, 10, 20, 20, GL_COLOR);  // the red rectangle once more
  glBindTextureEXT(GL_TEXTURE_2D, texture);
  glColor3f(1.0f, 1.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  glCallList(vertices);
  glEnd();
  glPopAttrib();
}

TEST_F(ListMachine, AListOfStateMatricesAttributesBindsAndPixelRectanglesReplaysInOrder) {
  std::vector<GLuint> blue(6 * 6, 0xFFFF0000u);  // RGBA bytes 0, 0, 255, 255
  GLuint texture = 0;
  glGenTexturesEXT(1, &texture);
  const GLuint list = glGenLists(2);
  glNewList(list + 1, GL_COMPILE);  // three vertices, called inside glBegin/glEnd
  glVertex2f(100.5f, 100.5f);
  glVertex2f(120.5f, 100.5f);
  glVertex2f(100.5f, 120.5f);
  glEndList();

  glColor3f(1.0f, 1.0f, 1.0f);
  StateAndPixelsBody(texture, list + 1, blue.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTextureEXT(GL_TEXTURE_2D, 0);
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x02));
  const std::vector<uint8_t> immediate = pixels_;

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glNewList(list, GL_COMPILE);
  StateAndPixelsBody(texture, list + 1, blue.data());
  glEndList();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_2D_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);

  blue.assign(blue.size(), 0);  // the list holds its own copy of the image
  glCallList(list);
  GLfloat color[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_EQ(color[0], 1.0f);  // white again, restored by the list's glPopAttrib
  EXPECT_EQ(color[2], 1.0f);
  glGetIntegerv(GL_TEXTURE_2D_BINDING_EXT, &bound);
  EXPECT_EQ(bound, GLint(texture));
  GLfloat modelview[16] = {};
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  EXPECT_EQ(modelview[12], 0.0f);
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x02));

  EXPECT_EQ(Rgb(20, 20), 0xFF0000u);  // the rectangle, translated
  EXPECT_EQ(Rgb(5, 5), 0u);
  EXPECT_EQ(Rgb(61, 12), 0x00FF00u);  // the bitmap's set half
  EXPECT_EQ(Rgb(66, 12), 0u);
  EXPECT_EQ(Rgb(62, 42), 0x0000FFu);  // the drawn pixels, from the list's copy of the image
  EXPECT_EQ(Rgb(90, 70), 0xFF0000u);  // the copied rectangle
  EXPECT_EQ(Rgb(104, 104), 0xFFFF00u);  // the triangle of the called vertices
  EXPECT_EQ(Rgb(119, 119), 0u);
  EXPECT_TRUE(pixels_ == immediate) << "the pixels of the list differ from those of immediate mode";
}

}  // namespace
