// Feedback and selection on the simulated machine, through the system
// library and the client driver: what glRenderMode returns and what the
// application's buffers hold.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../../tests/gl_window_test.h"

namespace {

constexpr int kSize = 100;
constexpr float kPoint = GL_POINT_TOKEN, kLine = GL_LINE_TOKEN, kReset = GL_LINE_RESET_TOKEN,
                kPolygon = GL_POLYGON_TOKEN;

class RenderModeMachine : public kmx::gltest::GlWindowTest {
 protected:
  RenderModeMachine() : GlWindowTest(60, 40, kSize) {}

  // Runs draw in feedback mode into a buffer of `words` floats (one guard
  // word behind it) and returns what the buffer holds, up to the count
  // glRenderMode gave (all of it on overflow).
  std::vector<float> Feedback(GLenum type, int words, void (*draw)()) {
    buffer_.assign(size_t(words) + 1, kGuard);
    glFeedbackBuffer(words, type, buffer_.data());
    EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);
    draw();
    result_ = glRenderMode(GL_RENDER);
    EXPECT_EQ(buffer_[size_t(words)], kGuard) << "written past the end";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const int n = result_ < 0 ? words : result_;
    return {buffer_.begin(), buffer_.begin() + n};
  }

  std::vector<GLuint> Select(int words, void (*draw)()) {
    hits_.assign(size_t(words) + 1, 0xDEADBEEF);
    glSelectBuffer(words, hits_.data());
    EXPECT_EQ(glRenderMode(GL_SELECT), 0);
    draw();
    result_ = glRenderMode(GL_RENDER);
    EXPECT_EQ(hits_[size_t(words)], 0xDEADBEEFu) << "written past the end";
    return {hits_.begin(), hits_.begin() + words};
  }

  static constexpr float kGuard = -12345.0f;
  std::vector<float> buffer_;
  std::vector<GLuint> hits_;
  GLint result_ = 0;
};

void ExpectWords(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " word " << i;
}

// ---- Feedback records ------------------------------------------------------------------

TEST_F(RenderModeMachine, TriangleIn2DIsReportedInTheOrderGiven) {
  auto fb = Feedback(GL_2D, 64, [] {
    glBegin(GL_TRIANGLES);
    glVertex2f(10.5f, 20.5f);
    glVertex2f(80.25f, 30.5f);
    glVertex2f(40.5f, 90.75f);
    glEnd();
  });
  EXPECT_EQ(result_, 8);
  ExpectWords(fb, {kPolygon, 3.0f, 10.5f, 20.5f, 80.25f, 30.5f, 40.5f, 90.75f}, "triangle");
}

TEST_F(RenderModeMachine, FlatLineStripCarriesEachSegmentsLastColour) {
  auto fb = Feedback(GL_3D_COLOR, 64, [] {
    glShadeModel(GL_FLAT);
    glBegin(GL_LINE_STRIP);
    glColor3f(1, 0, 0);
    glVertex3f(10, 10, 0);
    glColor3f(0, 1, 0);
    glVertex3f(50, 10, 1);
    glColor3f(0, 0, 1);
    glVertex3f(50, 60, -1);
    glEnd();
    glShadeModel(GL_SMOOTH);
  });
  ExpectWords(fb,
              {kReset, 10, 10, 0.5f, 0, 1, 0, 1, 50, 10, 0, 0, 1, 0, 1,  //
               kLine, 50, 10, 0, 0, 0, 1, 1, 50, 60, 1, 0, 0, 1, 1},
              "strip");
}

TEST_F(RenderModeMachine, QuadsAndQuadStripsKeepTheApplicationsOrder) {
  auto quads = Feedback(GL_2D, 64, [] {
    glBegin(GL_QUADS);
    glVertex2f(10, 10);
    glVertex2f(20, 10);
    glVertex2f(20, 20);
    glVertex2f(10, 20);
    glEnd();
  });
  ExpectWords(quads, {kPolygon, 4, 10, 10, 20, 10, 20, 20, 10, 20}, "quads");
  // Strip vertices 0..3 make the quad 0, 1, 3, 2.
  auto strip = Feedback(GL_2D, 64, [] {
    glBegin(GL_QUAD_STRIP);
    glVertex2f(10, 10);
    glVertex2f(10, 20);
    glVertex2f(20, 10);
    glVertex2f(20, 20);
    glEnd();
  });
  ExpectWords(strip, {kPolygon, 4, 10, 20, 10, 10, 20, 10, 20, 20}, "quad strip");
}

TEST_F(RenderModeMachine, FourDimensionalVerticesCarryWColourAndTexture) {
  auto fb = Feedback(GL_4D_COLOR_TEXTURE, 64, [] {
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glTexCoord4f(0.1f, 0.2f, 0.3f, 1.0f);
    glBegin(GL_POINTS);
    glVertex4f(20, 40, 0, 2);  // (10, 20) after the divide
    glEnd();
  });
  ExpectWords(fb, {kPoint, 10, 20, 0.5f, 2, 0.25f, 0.5f, 0.75f, 1, 0.1f, 0.2f, 0.3f, 1}, "4D point");
}

// Buffers one word short: words are dropped, never written behind the end.
TEST_F(RenderModeMachine, ShortBuffersAreFilledToTheirEndAndReportOverflow) {
  auto points = [] {
    glBegin(GL_POINTS);
    glVertex3f(10, 20, 0);
    glVertex3f(30, 40, 0);
    glEnd();
  };
  ExpectWords(Feedback(GL_3D, 4, points), {kPoint, 10, 20, 0.5f}, "room for one point");
  EXPECT_EQ(result_, -1);
  ExpectWords(Feedback(GL_3D, 5, points), {kPoint, 10, 20, 0.5f, kPoint}, "one word more");
  EXPECT_EQ(result_, -1);
  ExpectWords(Feedback(GL_3D, 8, points), {kPoint, 10, 20, 0.5f, kPoint, 30, 40, 0.5f}, "room for both");
  EXPECT_EQ(result_, 8);
  Feedback(GL_3D, 0, points);
  EXPECT_EQ(result_, -1);
}

// A triangle cut at two corners of the window: a pentagon.
void ClippedTriangle() {
  glBegin(GL_TRIANGLES);
  glVertex2f(-20, 50);
  glVertex2f(50, -20);
  glVertex2f(80, 80);
  glEnd();
}

std::vector<float> Tokens(const std::vector<float>& fb, int wordsPerVertex, bool counted) {
  std::vector<float> tokens;
  for (size_t i = 0; i < fb.size();) {
    tokens.push_back(fb[i]);
    const int vertices = counted ? int(fb[i + 1]) : fb[i] == kPoint ? 1 : 2;
    i += 1 + (counted ? 1 : 0) + size_t(vertices * wordsPerVertex);
  }
  return tokens;
}

TEST_F(RenderModeMachine, ClippedPentagonInEachPolygonMode) {
  auto fill = Feedback(GL_2D, 64, &ClippedTriangle);
  ASSERT_GE(fill.size(), 2u);
  EXPECT_EQ(fill[0], kPolygon);
  EXPECT_EQ(fill[1], 5.0f);
  EXPECT_EQ(fill.size(), 12u);
  for (size_t i = 2; i < fill.size(); ++i) EXPECT_GE(fill[i], -0.01f) << "inside the window";

  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  auto line = Feedback(GL_2D, 64, &ClippedTriangle);
  EXPECT_EQ(Tokens(line, 2, false), (std::vector<float>{kReset, kLine, kLine, kLine, kLine}));
  // Each edge starts where the last one ended.
  for (size_t e = 1; e < 5; ++e) {
    EXPECT_EQ(line[e * 5 + 1], line[e * 5 - 2]);
    EXPECT_EQ(line[e * 5 + 2], line[e * 5 - 1]);
  }

  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  auto point = Feedback(GL_2D, 64, &ClippedTriangle);
  EXPECT_EQ(Tokens(point, 2, false), (std::vector<float>(5, kPoint)));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

  // The pentagon one vertex short: the last vertex is cut where the buffer ends.
  auto shortFill = Feedback(GL_2D, 11, &ClippedTriangle);
  EXPECT_EQ(result_, -1);
  ExpectWords(shortFill, {fill.begin(), fill.begin() + 11}, "short pentagon");
}

// Clip vertices mix the colours of the triangle's corners.
TEST_F(RenderModeMachine, ClipVerticesInterpolateColour) {
  auto fb = Feedback(GL_3D_COLOR, 64, [] {
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-50, 10);
    glColor3f(0, 0, 1);
    glVertex2f(50, 10);
    glColor3f(0, 0, 1);
    glVertex2f(50, 60);
    glEnd();
  });
  ASSERT_EQ(fb.size(), 2u + 4 * 7);
  bool seen = false;  // the clip vertex on x = 0 of the bottom edge lies halfway
  for (size_t v = 0; v < 4; ++v) {
    const float* w = &fb[2 + v * 7];
    if (std::fabs(w[0]) < 1e-3f && std::fabs(w[1] - 10) < 1e-3f) {
      seen = true;
      EXPECT_NEAR(w[3], 0.5f, 1e-3f);
      EXPECT_NEAR(w[5], 0.5f, 1e-3f);
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(RenderModeMachine, PassThroughAndPixelTokens) {
  auto fb = Feedback(GL_2D, 64, [] {
    glPassThrough(7.5f);
    glRasterPos2f(10, 20);
    static const GLubyte bits[16] = {};  // 8 x 4, rows padded to 4 bytes
    glBitmap(8, 4, 0, 0, 5, 6, bits);
    const GLubyte pixel[4] = {};
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
  });
  ExpectWords(fb,
              {float(GL_PASS_THROUGH_TOKEN), 7.5f, float(GL_BITMAP_TOKEN), 10, 20, float(GL_DRAW_PIXEL_TOKEN),
               15, 26, float(GL_COPY_PIXEL_TOKEN), 15, 26},
              "tokens");
  ExpectWords(Feedback(GL_2D, 1, [] { glPassThrough(1); }), {float(GL_PASS_THROUGH_TOKEN)}, "short");
  EXPECT_EQ(result_, -1);
}

// A bitmap record in GL_3D_COLOR takes eight words.
TEST_F(RenderModeMachine, BitmapRecordFitsExactlyOrIsCutOff) {
  auto bitmap = [] {
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glRasterPos3f(10, 20, 0);
    static const GLubyte bits[16] = {};  // 8 x 4, rows padded to 4 bytes
    glBitmap(8, 4, 0, 0, 0, 0, bits);
  };
  ExpectWords(Feedback(GL_3D_COLOR, 8, bitmap), {float(GL_BITMAP_TOKEN), 10, 20, 0.5f, 0.25f, 0.5f, 0.75f, 1},
              "exact");
  EXPECT_EQ(result_, 8);
  ExpectWords(Feedback(GL_3D_COLOR, 7, bitmap), {float(GL_BITMAP_TOKEN), 10, 20, 0.5f, 0.25f, 0.5f, 0.75f},
              "short");
  EXPECT_EQ(result_, -1);
}

// Display lists replay the tokens too.
TEST_F(RenderModeMachine, ListsReplayPassThroughAndBitmaps) {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glPassThrough(3);
  glRasterPos2f(4, 5);
  static const GLubyte bits[16] = {};  // 8 x 4, rows padded to 4 bytes
  glBitmap(8, 4, 0, 0, 1, 1, bits);
  glEndList();
  static GLuint s_list;
  s_list = list;
  ExpectWords(Feedback(GL_2D, 16, [] { glCallList(s_list); }),
              {float(GL_PASS_THROUGH_TOKEN), 3, float(GL_BITMAP_TOKEN), 4, 5}, "list");
  glDeleteLists(list, 1);
}

// ---- Render-mode and buffer errors -----------------------------------------------------

TEST_F(RenderModeMachine, ModeAndBufferErrors) {
  EXPECT_EQ(glRenderMode(0x1C03), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);  // no buffer yet
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  GLint mode = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  EXPECT_EQ(mode, GL_RENDER);

  float fb[4];
  glFeedbackBuffer(4, 0x0605, fb);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glFeedbackBuffer(-1, GL_2D, fb);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  GLuint sel[4];
  glSelectBuffer(-1, sel);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));

  glFeedbackBuffer(4, GL_2D, fb);
  glRenderMode(GL_FEEDBACK);
  glFeedbackBuffer(4, GL_2D, fb);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glBegin(GL_POINTS);
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
  glEnd();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

// ---- Selection ---------------------------------------------------------------------------

TEST_F(RenderModeMachine, OneHitCoversPrimitivesUnderOneNameStack) {
  auto hits = Select(16, [] {
    glInitNames();
    glPushName(7);
    glPushName(9);
    glBegin(GL_POINTS);
    glVertex3f(10, 10, 1);  // the near plane
    glEnd();
    glBegin(GL_TRIANGLES);
    glVertex3f(20, 20, -1);  // the far plane
    glVertex3f(40, 20, 0);
    glVertex3f(20, 40, 0);
    glEnd();
  });
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(std::vector<GLuint>(hits.begin(), hits.begin() + 5), (std::vector<GLuint>{2, 0, 0xFFFFFFFFu, 7, 9}));
}

TEST_F(RenderModeMachine, NameStackChangesStartNewRecords) {
  auto hits = Select(32, [] {
    glInitNames();
    glPushName(1);
    glBegin(GL_LINES);
    glVertex3f(10, 10, 0);
    glVertex3f(20, 10, 0);
    glEnd();
    glLoadName(2);
    glRasterPos3f(30, 30, 1);  // a valid raster position is a hit as well
    glPopName();
    glBegin(GL_POINTS);
    glVertex2f(-5, -5);  // outside: no hit
    glEnd();
  });
  EXPECT_EQ(result_, 2);
  EXPECT_EQ(std::vector<GLuint>(hits.begin(), hits.begin() + 8),
            (std::vector<GLuint>{1, 0x7FFFFFFFu + 1, 0x7FFFFFFFu + 1, 1, 1, 0, 0, 2}));
}

TEST_F(RenderModeMachine, NameStackLimitsAndModes) {
  glLoadName(3);  // outside selection: nothing, not even with an empty stack
  glPopName();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLuint buffer[8];
  glSelectBuffer(8, buffer);
  glRenderMode(GL_SELECT);
  glLoadName(3);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glPopName();
  EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
  int overflows = 0;
  for (int i = 0; i < 129; ++i) {
    glPushName(GLuint(i));
    overflows += glGetError() == GL_STACK_OVERFLOW;
  }
  EXPECT_EQ(overflows, 1);
  GLint depth = 0;
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 128);

  GLuint other[8];
  glSelectBuffer(8, other);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glInitNames();
  glBegin(GL_POINTS);
  glVertex2f(10, 10);
  glEnd();
  // Entering selection again reports the hit and begins anew.
  EXPECT_EQ(glRenderMode(GL_SELECT), 1);
  glGetIntegerv(GL_NAME_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
  EXPECT_EQ(buffer[0], 0u);  // the old buffer took the hit
}

TEST_F(RenderModeMachine, SelectionBufferOfTwoWords) {
  auto hits = Select(2, [] {
    glPushName(5);
    glPushName(6);
    glBegin(GL_POINTS);
    glVertex3f(10, 10, 0);
    glEnd();
  });
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(hits, (std::vector<GLuint>{2, 0x80000000u}));
}

// Clipped polygons fold the depths of their clip vertices; pixel rectangles
// and bitmaps record nothing.
TEST_F(RenderModeMachine, ClippedPolygonsAndPixelRectanglesInSelection) {
  for (GLenum mode : {GL_FILL, GL_LINE, GL_POINT}) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    auto hits = Select(8, [] {
      glPushName(4);
      glBegin(GL_TRIANGLES);
      glVertex3f(-50, 10, 1);
      glVertex3f(50, 10, 0);
      glVertex3f(50, 60, 0);
      glEnd();
    });
    EXPECT_EQ(result_, 1) << mode;
    EXPECT_EQ(hits[0], 1u);
    EXPECT_NEAR(double(hits[1]), 0.25 * 4294967295.0, 512.0) << "the clip vertex on x = 0";
    EXPECT_EQ(hits[2], 0x80000000u);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  Select(8, [] {
    glRasterPos2f(-10, -10);  // invalid: no hit
    static const GLubyte bits[16] = {};  // 8 x 4, rows padded to 4 bytes
    glBitmap(8, 4, 0, 0, 0, 0, bits);
  });
  EXPECT_EQ(result_, 0);
}

// ---- The pick test and feedback against the picture ---------------------------------------

// Four named objects; the pixel (30, 30) lies under the first, second and
// fourth, drawn from near to far.
void NamedScene() {
  glInitNames();
  glPushName(0);
  glLoadName(1);
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(10, 10, 0.5f);
  glVertex3f(60, 10, 0.5f);
  glVertex3f(60, 60, 0.5f);
  glVertex3f(10, 60, 0.5f);
  glEnd();
  glLoadName(2);
  glColor3f(0, 1, 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(-30, 0, 0);  // clipped by the left edge
  glVertex3f(50, 20, 0);
  glVertex3f(20, 50, 0);
  glEnd();
  glLoadName(3);
  glColor3f(0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex3f(70, 70, 0);
  glVertex3f(95, 70, 0);
  glVertex3f(70, 95, 0);
  glEnd();
  glLoadName(4);
  glBegin(GL_LINES);
  glVertex3f(0, 30.5f, -0.5f);
  glVertex3f(100, 30.5f, -0.5f);
  glEnd();
}

TEST_F(RenderModeMachine, PickingNamesExactlyTheObjectsUnderThePixel) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A pick matrix of one pixel around (30.5, 30.5).
  glTranslatef(float(kSize) - 2.0f * 30.5f, float(kSize) - 2.0f * 30.5f, 0.0f);
  glScalef(float(kSize), float(kSize), 1.0f);
  glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  auto hits = Select(64, &NamedScene);
  ASSERT_EQ(result_, 3);
  struct Hit {
    GLuint name;
    double depth;
  } want[] = {{1, 0.25}, {2, 0.5}, {4, 0.75}};
  size_t at = 0;
  GLuint previous = 0;
  for (const Hit& h : want) {
    SCOPED_TRACE(h.name);
    ASSERT_EQ(hits[at], 1u);
    EXPECT_NEAR(hits[at + 1] / 4294967295.0, h.depth, 1e-6);
    EXPECT_NEAR(hits[at + 2] / 4294967295.0, h.depth, 1e-6);
    EXPECT_GT(hits[at + 1], previous);
    previous = hits[at + 1];
    EXPECT_EQ(hits[at + 3], h.name);
    at += 4;
  }
}

// The feedback triangles are the rendered ones: the picture covers every
// pixel half a pixel inside the reported corners and none half a pixel out.
TEST_F(RenderModeMachine, FeedbackCoordinatesMatchTheRenderedPicture) {
  static const float kColors[2][3] = {{1, 0, 0}, {0, 1, 0}};
  static auto scene = [] {
    glPushMatrix();
    glTranslatef(50, 50, 0);
    glRotatef(20, 0, 0, 1);
    glScalef(1.2f, 1.1f, 1);
    for (int k = 0; k < 2; ++k) {
      glColor3fv(kColors[k]);
      glBegin(GL_TRIANGLES);
      glVertex2f(-30.0f + 35 * k, -25);
      glVertex2f(-5.0f + 35 * k, -25);
      glVertex2f(-15.0f + 35 * k, 20);
      glEnd();
    }
    glPopMatrix();
  };
  scene();
  ReadGl();
  auto fb = Feedback(GL_2D, 64, [] { scene(); });
  ASSERT_EQ(fb.size(), 16u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const uint32_t rgb = k == 0 ? 0xFF0000u : 0x00FF00u;
    const float* t = &fb[size_t(k) * 8];
    ASSERT_EQ(t[0], kPolygon);
    ASSERT_EQ(t[1], 3.0f);
    // The triangle of the feedback vertices, its edges moved half a pixel in
    // and out: pixel centres well inside are drawn, those well outside not.
    float x[3], y[3];
    for (int v = 0; v < 3; ++v) {
      x[v] = t[2 + 2 * v];
      y[v] = t[3 + 2 * v];
    }
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    auto distance = [&](float px, float py) {  // signed distance inside the nearest edge
      float d = 1e9f;
      for (int e = 0; e < 3; ++e) {
        const int f = (e + 1) % 3;
        const float ex = x[f] - x[e], ey = y[f] - y[e];
        const float cross = ex * (py - y[e]) - ey * (px - x[e]);
        d = std::min(d, (area > 0 ? cross : -cross) / std::sqrt(ex * ex + ey * ey));
      }
      return d;
    };
    int inside = 0, outside = 0;
    for (int py = 0; py < kSize; ++py)
      for (int px = 0; px < kSize; ++px) {
        const float d = distance(px + 0.5f, py + 0.5f);
        if (d > 0.5f) {
          ++inside;
          EXPECT_EQ(GlRgb(px, py), rgb) << px << "," << py;
        } else if (d < -0.5f && GlRgb(px, py) == rgb) {
          ++outside;
        }
      }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
