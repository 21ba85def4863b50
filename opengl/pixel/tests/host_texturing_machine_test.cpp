// Textured primitives the host scan-converts (board 201 has no texture
// memory; fog sends board 202 the same way), compared at sample pixels with
// a double-precision reference of the same sampling and environment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "../../tests/gl_window_test.h"
#include "texture_reference.h"
#include "kmx/engine.h"

namespace {

constexpr int kSize = 64;

kmx::MachineConfig Board(uint32_t id) {
  kmx::MachineConfig c;
  c.boardId = id;
  return c;
}

using kmx::textest::Rgba;
using kmx::textest::Sample;

// An n x n image: red across, green up, blue by checker, alpha by row.
std::vector<uint32_t> Pattern(int n) {
  std::vector<uint32_t> t(size_t(n) * size_t(n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const uint32_t r = uint32_t((x * 255) / (n - 1)), g = uint32_t((y * 255) / (n - 1));
      const uint32_t b = ((x + y) & 1) ? 200u : 40u, a = uint32_t((y * 255) / (n - 1));
      t[size_t(y) * size_t(n) + size_t(x)] = r | g << 8 | b << 16 | a << 24;
    }
  return t;
}

// Red, green and blue of pixel `i` of RGBA bytes `px`, red lowest.
uint32_t RgbAt(const std::vector<uint8_t>& px, size_t i) {
  return uint32_t(px[i * 4]) | uint32_t(px[i * 4 + 1]) << 8 | uint32_t(px[i * 4 + 2]) << 16;
}

class SpecialPath : public kmx::gltest::GlWindowTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  SpecialPath() : GlWindowTest(100, 80, kSize, Board(GetParam())) {}

  // An n x n texture of RGBA bytes, nearest-filtered, in environment `env`.
  static void NearestTexture(int n, GLint components, const void* texels, GLenum env) {
    glTexImage2D(GL_TEXTURE_2D, 0, components, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(env));
  }

  void Quad(float x0, float y0, float x1, float y1, float z = 0.0f) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, z);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, z);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, z);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, z);
    glEnd();
    glFinish();
  }
  // The window against `expect`, given the pixel centre's window coordinates.
  template <typename F>
  void Expect(F expect, int step, double tolerance) {
    kmx::textest::ExpectWindow(kSize, expect, step, tolerance);
  }
};

// Every environment with nearest and linear, repeat and clamp, on a quad
// magnified 8 times.
TEST_P(SpecialPath, EnvironmentsAndFilters) {
  struct Case {
    const char* name;
    GLenum filter, wrap, env;
    int components;
    float color[4];
  } cases[] = {
      {"nearest replace-like decal rgb", GL_NEAREST, GL_REPEAT, GL_DECAL, 3, {0.2f, 0.4f, 0.6f, 1}},
      {"nearest decal rgba", GL_NEAREST, GL_REPEAT, GL_DECAL, 4, {0.2f, 0.4f, 0.6f, 1}},
      {"linear modulate", GL_LINEAR, GL_REPEAT, GL_MODULATE, 4, {0.5f, 1, 0.25f, 1}},
      {"linear clamp modulate", GL_LINEAR, GL_CLAMP, GL_MODULATE, 4, {1, 1, 1, 1}},
      {"nearest blend luminance", GL_NEAREST, GL_REPEAT, GL_BLEND, 1, {0.1f, 0.9f, 0.3f, 1}},
  };
  const float envColor[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  const auto tex = Pattern(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexImage2D(GL_TEXTURE_2D, 0, c.components, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(c.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(c.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(c.wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(c.wrap));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(c.env));
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor);
    glEnable(GL_TEXTURE_2D);
    glColor4fv(c.color);
    Quad(0, 0, kSize, kSize);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const bool linear = c.filter == GL_LINEAR;
    Expect(
        [&](double x, double y) {
          Rgba t = Sample(tex, 8, x / kSize, y / kSize, linear, c.wrap == GL_CLAMP);
          Rgba out{};
          for (int k = 0; k < 3; ++k) {
            const double cf = c.color[k] * 255.0;
            const double lum = t.c[0] / 255.0;
            switch (c.env) {
              case GL_DECAL:
                out.c[k] = c.components == 3 ? t.c[k] : t.c[k] * t.c[3] / 255.0 + (1 - t.c[3] / 255.0) * cf;
                break;
              case GL_MODULATE: out.c[k] = t.c[k] * c.color[k]; break;
              default: out.c[k] = envColor[k] * 255.0 * lum + (1 - lum) * cf; break;
            }
          }
          return out;
        },
        3, linear ? 4.0 : 2.0);
  }
}

// A viewport larger than the window: spans run past every window edge and
// are clipped; the pixels inside are those of the whole quad.
TEST_P(SpecialPath, SpansClippedToTheWindow) {
  const auto tex = Pattern(8);
  glViewport(-40, -24, 2 * kSize, 2 * kSize);
  NearestTexture(8, 3, tex.data(), GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  Quad(0, 0, kSize, kSize);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Expect([&](double x, double y) { return Sample(tex, 8, (x + 40) / 128.0, (y + 24) / 128.0, false, false); }, 3,
         2.0);
}

// Mipmapped minification through the host samplers: 64 x 64 on 16 x 16
// reads level 2 with mipmap nearest; mipmap linear at scale 4 reads it too.
TEST_P(SpecialPath, MipmappedMinification) {
  const uint32_t colours[7] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu,
                               0xFFFF00FFu, 0xFFFFFF00u, 0xFF808080u};
  for (int level = 0, n = 64; level < 7; ++level, n /= 2) {
    std::vector<uint32_t> t(size_t(n) * size_t(n), colours[level]);
    glTexImage2D(GL_TEXTURE_2D, level, 4, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
  }
  for (GLenum filter : {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}) {
    SCOPED_TRACE(filter);
    glClear(GL_COLOR_BUFFER_BIT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    Quad(0, 0, 16, 16);
    const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(4, 4, 8, 8);
    for (size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(RgbAt(px, i), colours[2] & 0xFFFFFF) << i;
    }
  }
}

// Fog after texturing: linear fog halfway at eye distance 0.5.
TEST_P(SpecialPath, FogAfterTexturing) {
  const auto tex = Pattern(8);
  NearestTexture(8, 4, tex.data(), GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  const float fogColor[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 1.0f);
  glFogfv(GL_FOG_COLOR, fogColor);
  glEnable(GL_FOG);
  glColor3f(1, 1, 1);
  Quad(0, 0, kSize, kSize, -0.5f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Expect(
      [&](double x, double y) {
        Rgba t = Sample(tex, 8, x / kSize, y / kSize, false, false);
        for (int k = 0; k < 3; ++k) t.c[k] = 0.5 * t.c[k] + 0.5 * fogColor[k] * 255.0;
        return t;
      },
      4, 3.0);
}

// The raster colour is textured at the raster texture coordinates: a bitmap
// drawn there loads the modulated texel as its colour.
TEST_P(SpecialPath, TexturedRasterColour) {
  const uint32_t texels[4] = {0xFF204080u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  NearestTexture(2, 4, texels, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glColor3f(1.0f, 0.5f, 1.0f);
  glTexCoord2f(0.25f, 0.25f);
  glRasterPos2i(10, 10);
  glFinish();
  kmx::MachineBoard()->ClearWordLog(0);
  uint8_t ones[32];  // 8 rows of one byte, each padded to 4
  std::fill(std::begin(ones), std::end(ones), uint8_t(0xFF));
  glBitmap(8, 8, 0, 0, 0, 0, ones);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint32_t> log = kmx::MachineBoard()->WordLog(0);
  // Green 0x40 x 0.5; red and blue as the texel.
  const uint32_t load[] = {
      kmx::engine::LoadRegister(kmx::engine::Reg::Color, kmx::engine::Reg::Depth, kmx::engine::Reg::RasterMode),
      0xFF202080u};
  EXPECT_NE(std::search(log.begin(), log.end(), std::begin(load), std::end(load)), log.end())
      << kmx::MachineBoard()->DescribeWordLog(0);
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(12, 12, 1, 1);
  EXPECT_EQ(px[0], 0x80);
  EXPECT_EQ(px[1], 0x20);
  EXPECT_EQ(px[2], 0x20);
}

// The host scan conversion covers the pixels the engine's own triangles
// cover: a thin triangle with its ends off the pixel rows, either way round.
TEST_P(SpecialPath, CoversThePixelsTheEngineCovers) {
  const uint32_t white = 0xFFFFFFFFu;
  NearestTexture(1, 3, &white, GL_DECAL);
  auto draw = [](bool textured, float middleX) {
    glClear(GL_COLOR_BUFFER_BIT);
    if (textured) glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(20.3f, 10.2f);
    glVertex2f(middleX, 10.8f);
    glVertex2f(25.6f, 14.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();
    std::vector<bool> lit(size_t(kSize) * kSize);
    const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, kSize, kSize);
    for (size_t i = 0; i < lit.size(); ++i) lit[i] = px[i * 4] != 0;
    return lit;
  };
  for (float middleX : {50.7f, 2.4f}) {
    SCOPED_TRACE(middleX);
    const std::vector<bool> engine = draw(false, middleX), host = draw(true, middleX);
    EXPECT_GT(std::count(engine.begin(), engine.end(), true), 0);
    for (size_t i = 0; i < engine.size(); ++i)
      EXPECT_EQ(host[i], engine[i]) << "pixel " << i % kSize << "," << i / kSize;
  }
}

// GL_POLYGON_SMOOTH: a white triangle over black with alpha blending has a
// solid interior, blended edge pixels between, and nothing outside.
TEST_P(SpecialPath, SmoothPolygonEdgesBlendInteriorSolid) {
  for (bool textured : {false, true}) {
    SCOPED_TRACE(textured ? "textured" : "untextured");
    const uint32_t white = 0xFFFFFFFFu;
    NearestTexture(1, 4, &white, GL_MODULATE);
    if (textured) glEnable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_POLYGON_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor3f(1, 1, 1);
    // Edges x = 8 (a pixel boundary), y = 8.5 (through pixel centres) and a
    // slanted hypotenuse.
    glBegin(GL_TRIANGLES);
    glVertex2f(8.0f, 8.5f);
    glVertex2f(56.0f, 8.5f);
    glVertex2f(8.0f, 56.5f);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, kSize, kSize);
    auto red = [&](int x, int y) { return int(px[(size_t(y) * kSize + size_t(x)) * 4]); };
    EXPECT_EQ(red(20, 20), 255);  // interior
    EXPECT_EQ(red(9, 30), 255);   // first column inside the vertical edge
    EXPECT_EQ(red(7, 30), 0);     // outside it: the edge lies on the boundary
    EXPECT_NEAR(red(20, 8), 128, 2);   // the bottom edge halves its row
    EXPECT_EQ(red(20, 7), 0);
    // Along the hypotenuse x + y = 64.5 every row has one pixel between.
    int partial = 0;
    for (int y = 12; y < 50; ++y) {
      const int x = 64 - y;
      if (red(x, y) > 10 && red(x, y) < 245) ++partial;
      EXPECT_EQ(red(x - 3, y), 255) << y;
      EXPECT_EQ(red(x + 2, y), 0) << y;
    }
    EXPECT_GT(partial, 30);
  }
}

// A textured quad through the near plane: the clipper's polygon is drawn as a
// fan on the host, textured as the whole quad would be.
TEST_P(SpecialPath, ClippedTexturedPolygon) {
  const auto tex = Pattern(8);
  NearestTexture(8, 3, tex.data(), GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  // Depth from -2 at the left edge to 0 at the right: the near plane (z = -1
  // in the default projection) cuts off the left half.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, 2.0f);
  glTexCoord2f(1, 0);
  glVertex3f(kSize, 0, 0.0f);
  glTexCoord2f(1, 1);
  glVertex3f(kSize, kSize, 0.0f);
  glTexCoord2f(0, 1);
  glVertex3f(0, kSize, 2.0f);
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, kSize, kSize);
  for (int y = 4; y < kSize; y += 8)
    for (int x = 4; x < kSize; x += 8) {
      const uint32_t got = RgbAt(px, size_t(y) * kSize + size_t(x));
      if (x < kSize / 2 - 2) {
        EXPECT_EQ(got, 0u) << x << "," << y;
      } else if (x > kSize / 2 + 2) {
        const Rgba t = Sample(tex, 8, (x + 0.5) / kSize, (y + 0.5) / kSize, false, false);
        EXPECT_EQ(got, uint32_t(t.c[0]) | uint32_t(t.c[1]) << 8 | uint32_t(t.c[2]) << 16) << x << "," << y;
      }
    }
}

// glDrawPixels with texturing on: every pixel is combined with the texel at
// the raster texture coordinates.
TEST_P(SpecialPath, DrawPixelsTextured) {
  const uint32_t texels[4] = {0xFF4080FFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  NearestTexture(2, 4, texels, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.25f, 0.25f);
  glRasterPos2i(10, 10);
  std::vector<uint32_t> image(16, 0xFFFFFFFFu);
  image[5] = 0xFF808080u;  // grey at (1, 1)
  glDrawPixels(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glDisable(GL_TEXTURE_2D);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(10, 10, 4, 4);
  EXPECT_EQ(px[0], 0xFF);
  EXPECT_EQ(px[1], 0x80);
  EXPECT_EQ(px[2], 0x40);
  const size_t grey = 5 * 4;
  EXPECT_EQ(px[grey], 0x80);
  EXPECT_EQ(px[grey + 1], 0x40);
  EXPECT_EQ(px[grey + 2], 0x20);
}

// Textured points and lines: on board 201 the host colours every fragment
// through the environment; fog sends board 202 the same way.
TEST_P(SpecialPath, TexturedPointsAndLines) {
  const uint32_t texel = 0xFF3060C0u;
  NearestTexture(1, 4, &texel, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  // Fog with factor 1 everywhere changes nothing but takes the host path.
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, -10.0f);
  glFogf(GL_FOG_END, 10.0f);
  glFogf(GL_FOG_START, 0.0f);
  glFogf(GL_FOG_END, 1e6f);
  glEnable(GL_FOG);
  glColor3f(1, 1, 1);
  glTexCoord2f(0.5f, 0.5f);
  glBegin(GL_POINTS);
  glVertex2f(5.5f, 5.5f);
  glEnd();
  glPointSize(4);
  glBegin(GL_POINTS);
  glVertex2f(20.5f, 5.5f);
  glEnd();
  glPointSize(1);
  glBegin(GL_LINES);
  glVertex2f(2.0f, 30.5f);
  glVertex2f(60.0f, 30.5f);
  glEnd();
  glLineWidth(3);
  glBegin(GL_LINE_STRIP);
  glVertex2f(10.5f, 40.0f);
  glVertex2f(10.5f, 60.0f);
  glVertex2f(40.5f, 60.0f);
  glEnd();
  glLineWidth(1);
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_2D);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, kSize, kSize);
  auto at = [&](int x, int y) { return RgbAt(px, size_t(y) * kSize + size_t(x)); };
  const uint32_t want = texel & 0xFFFFFF;
  struct Case {
    const char* name;
    int x, y;
    uint32_t rgb;
  } cases[] = {
      {"point", 5, 5, want},          {"beside it", 6, 5, 0},        {"wide point", 19, 4, want},
      {"wide point corner", 21, 6, want}, {"outside it", 23, 5, 0},  {"thin line", 30, 30, want},
      {"below it", 30, 29, 0},        {"wide line", 9, 50, want},    {"its other side", 11, 50, want},
      {"beyond it", 13, 50, 0},       {"second segment", 25, 59, want},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.rgb) << c.name;
}

// GL_POINT_SMOOTH: a point on a pixel corner shares its alpha between the
// four pixels around the corner; blended over black each shows a quarter.
TEST_P(SpecialPath, SmoothPointOnAPixelCorner) {
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor3f(1, 1, 1);
  for (float size : {1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(size);
    glClear(GL_COLOR_BUFFER_BIT);
    glPointSize(size);
    glBegin(GL_POINTS);
    glVertex2f(20.0f, 20.0f);
    glEnd();
    glFinish();
    const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(18, 18, 4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int red = px[(size_t(y) * 4 + size_t(x)) * 4];
        const bool inBlock = (x == 1 || x == 2) && (y == 1 || y == 2);
        if (inBlock)
          EXPECT_NEAR(red, 64, 1) << x << "," << y;
        else
          EXPECT_EQ(red, 0) << x << "," << y;
      }
  }
  glDisable(GL_BLEND);
  glDisable(GL_POINT_SMOOTH);
  glPointSize(1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A smooth textured line: three pixels across it, the centre the brightest,
// the neighbours symmetric when the line runs through pixel centres.
TEST_P(SpecialPath, SmoothTexturedLine) {
  const uint32_t white = 0xFFFFFFFFu;
  NearestTexture(1, 4, &white, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor3f(1, 1, 1);
  glBegin(GL_LINES);
  glVertex2f(4.0f, 20.5f);
  glVertex2f(60.0f, 20.5f);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_TEXTURE_2D);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(30, 17, 1, 7);
  const int below = px[2 * 4], centre = px[3 * 4], above = px[4 * 4];
  EXPECT_GT(centre, 200);
  EXPECT_NEAR(below, above, 1);
  EXPECT_GT(below, 50);
  EXPECT_LT(below, centre);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[6 * 4], 0);
}

// A textured quad through the near plane in polygon modes GL_LINE and
// GL_POINT: the clipper's outline and its points are drawn by the host,
// each pixel in the texel's colour, the inside left empty.
TEST_P(SpecialPath, ClippedTexturedOutlineAndPoints) {
  const uint32_t texel = 0xFF20A0E0u;
  NearestTexture(1, 4, &texel, GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  const uint32_t want = texel & 0xFFFFFF;
  for (GLenum mode : {GLenum(GL_LINE), GLenum(GL_POINT)}) {
    SCOPED_TRACE(mode);
    glClear(GL_COLOR_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    glPointSize(3);
    // The near plane cuts the quad at x = 32 (depth 2 at x = 0 to 0 at 64).
    glBegin(GL_QUADS);
    glVertex3f(0.5f, 10.5f, 2.0f);
    glVertex3f(60.5f, 10.5f, 0.0f);
    glVertex3f(60.5f, 50.5f, 0.0f);
    glVertex3f(0.5f, 50.5f, 2.0f);
    glEnd();
    glFinish();
    const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, kSize, kSize);
    auto at = [&](int x, int y) { return RgbAt(px, size_t(y) * kSize + size_t(x)); };
    EXPECT_EQ(at(45, 30), 0u);  // inside
    EXPECT_EQ(at(20, 10), 0u);  // cut away
    if (mode == GL_LINE) {
      EXPECT_EQ(at(45, 10), want);  // bottom edge
      EXPECT_EQ(at(60, 30), want);  // right edge
      EXPECT_EQ(at(45, 50), want);  // top edge
    } else {
      EXPECT_EQ(at(60, 10), want);  // the corners the clipper kept
      EXPECT_EQ(at(61, 51), want);
      EXPECT_EQ(at(45, 10), 0u);
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glPointSize(1);
  glDisable(GL_TEXTURE_2D);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Board 201 (this path) and board 202 (texture hardware) draw the same scene
// alike; the reference is the same for both.
INSTANTIATE_TEST_SUITE_P(Boards, SpecialPath, ::testing::Values(201u, 202u));

}  // namespace
