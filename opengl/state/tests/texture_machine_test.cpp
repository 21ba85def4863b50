// Texture objects on the simulated machine: the application's calls go through
// the system library's extension forwarders to the client driver's exports.
#include "../../tests/gl_window_test.h"

namespace {

class TextureMachine : public kmx::gltest::GlWindowTest {
 protected:
  TextureMachine() : GlWindowTest(200, 120, 64) {}
};

GLint Bound2D() {
  GLint name = -1;
  glGetIntegerv(GL_TEXTURE_2D_BINDING_EXT, &name);
  return name;
}

TEST_F(TextureMachine, ObjectsThroughTheExtensionExports) {
  GLuint names[2] = {};
  glGenTexturesEXT(2, names);
  ASSERT_NE(names[0], 0u);
  EXPECT_EQ(names[1], names[0] + 1);
  EXPECT_EQ(glIsTextureEXT(names[1]), GL_TRUE);
  glBindTextureEXT(GL_TEXTURE_2D, names[1]);
  EXPECT_EQ(Bound2D(), GLint(names[1]));
  glBindTextureEXT(GL_TEXTURE_1D, names[1]);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glAreTexturesResidentEXT(2, names, nullptr), GL_TRUE);
  glDeleteTexturesEXT(2, names);
  EXPECT_EQ(Bound2D(), 0);
  EXPECT_EQ(glIsTextureEXT(names[0]), GL_FALSE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
