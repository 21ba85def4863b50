// Textured primitives through both drivers onto boards with texture memory:
// the texels the board samples, compared at sample pixels with a
// double-precision reference of the same filtering and environment.
#include <cmath>
#include <cstdint>
#include <vector>

#include "../../tests/gl_window_test.h"
#include "texture_reference.h"

namespace {

constexpr int kSize = 64;

kmx::MachineConfig Board(uint32_t id) {
  kmx::MachineConfig c;
  c.boardId = id;
  c.textureMemory = id == 204;
  return c;
}

// An n x n RGBA image: red across, green up, blue by checker.
std::vector<uint32_t> Pattern(int n, int seed = 0) {
  std::vector<uint32_t> t(size_t(n) * size_t(n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const uint32_t r = uint32_t((x * 255) / (n > 1 ? n - 1 : 1)), g = uint32_t((y * 255) / (n > 1 ? n - 1 : 1));
      const uint32_t b = ((x + y + seed) & 1) ? 200u : 40u;
      t[size_t(y) * size_t(n) + size_t(x)] = r | g << 8 | b << 16 | 0xFFu << 24;
    }
  return t;
}

using kmx::textest::Sample;
using kmx::textest::Rgba;

class TexturedQuad : public kmx::gltest::GlWindowTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  TexturedQuad() : GlWindowTest(100, 80, kSize, Board(GetParam())) {}

  void Load(const std::vector<uint32_t>& t, int n, GLenum minFilter, GLenum magFilter) {
    glTexImage2D(GL_TEXTURE_2D, 0, 4, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    glEnable(GL_TEXTURE_2D);
  }
  void Quad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
    glFinish();
  }
  // Compares the window with `expect` (texture coordinates of a pixel
  // centre to colour) at every `step`-th pixel.
  template <typename F>
  void Expect(F expect, int step, double tolerance) {
    kmx::textest::ExpectWindow(
        kSize, [&](double x, double y) { return expect(x / kSize, y / kSize); }, step, tolerance);
  }
};

// Magnified 8 times: nearest and linear, under the environments.
TEST_P(TexturedQuad, MagnificationAndEnvironments) {
  struct Case {
    const char* name;
    GLenum filter, env;
    int components;
    float color[3];
  } cases[] = {
      {"nearest modulate white", GL_NEAREST, GL_MODULATE, 4, {1, 1, 1}},
      {"nearest modulate", GL_NEAREST, GL_MODULATE, 4, {0.5f, 1, 0.25f}},
      {"nearest decal", GL_NEAREST, GL_DECAL, 3, {0.5f, 0.5f, 0.5f}},
      {"linear modulate white", GL_LINEAR, GL_MODULATE, 4, {1, 1, 1}},
  };
  const auto tex = Pattern(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexImage2D(GL_TEXTURE_2D, 0, c.components, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(c.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(c.filter));
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(c.env));
    glColor3fv(c.color);
    Quad(0, 0, kSize, kSize);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const bool linear = c.filter == GL_LINEAR;
    Expect(
        [&](double s, double t) {
          Rgba v = Sample(tex, 8, s, t, linear);
          if (c.env == GL_MODULATE)
            for (int k = 0; k < 3; ++k) v.c[k] *= c.color[k];
          return v;
        },
        linear ? 3 : 4, linear ? 6.0 : 2.0);
  }
}

// A 64 x 64 texture on a 16 x 16 quad: level 2, each level its own colour.
TEST_P(TexturedQuad, MipmappedMinification) {
  const uint32_t colours[7] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu,
                               0xFFFF00FFu, 0xFFFFFF00u, 0xFF808080u};
  for (int level = 0, n = 64; level < 7; ++level, n /= 2) {
    std::vector<uint32_t> t(size_t(n) * size_t(n), colours[level]);
    glTexImage2D(GL_TEXTURE_2D, level, 4, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  Quad(0, 0, 16, 16);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(4, 4, 8, 8);
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t got = uint32_t(px[i * 4]) | uint32_t(px[i * 4 + 1]) << 8 | uint32_t(px[i * 4 + 2]) << 16;
    ASSERT_EQ(got, colours[2] & 0xFFFFFF) << i;
  }
}

// More large textures than texture memory holds, each drawn in turn.
TEST_P(TexturedQuad, MoreTexturesThanTheCacheHolds) {
  // The largest textures the board takes: 8 fit texture memory on both.
  constexpr int kCount = 10;
  const int kSide = GetParam() == 204 ? 512 : 1024;
  GLuint names[kCount];
  glGenTexturesEXT(kCount, names);
  std::vector<uint32_t> t(size_t(kSide) * kSide);
  for (int i = 0; i < kCount; ++i) {
    std::fill(t.begin(), t.end(), 0xFF000000u | uint32_t(20 * i + 10) | uint32_t(255 - 20 * i) << 8);
    glBindTextureEXT(GL_TEXTURE_2D, names[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glEnable(GL_TEXTURE_2D);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kCount; ++i) {
      SCOPED_TRACE(i);
      glBindTextureEXT(GL_TEXTURE_2D, names[i]);
      Quad(0, 0, kSize, kSize);
      const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(30, 30, 1, 1);
      EXPECT_EQ(px[0], 20 * i + 10);
      EXPECT_EQ(px[1], 255 - 20 * i);
    }
  glDeleteTexturesEXT(kCount, names);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture deleted through a second context while the first draws with it:
// the first falls back to its default object, untextured, and draws on.
TEST_P(TexturedQuad, DeletedInAnotherContext) {
  GLuint name = 0;
  glGenTexturesEXT(1, &name);
  glBindTextureEXT(GL_TEXTURE_2D, name);
  const auto tex = Pattern(8);
  Load(tex, 8, GL_NEAREST, GL_NEAREST);
  glColor3f(0.0f, 0.0f, 1.0f);
  Quad(0, 0, kSize, kSize);
  HGLRC other = wglCreateContext(dc_);
  ASSERT_NE(other, HGLRC(0));
  ASSERT_TRUE(wglMakeCurrent(dc_, other));
  glDeleteTexturesEXT(1, &name);
  ASSERT_TRUE(wglMakeCurrent(dc_, rc_));
  glClear(GL_COLOR_BUFFER_BIT);
  Quad(0, 0, kSize, kSize);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_2D_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(30, 30, 1, 1);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[0], 0);
  wglDeleteContext(other);
}

// Board 201 textures on the host; board 204 with its texture memory option.
INSTANTIATE_TEST_SUITE_P(Boards, TexturedQuad, ::testing::Values(201u, 202u, 204u));

}  // namespace
