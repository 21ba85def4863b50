// Matrix stacks, viewport, depth range, scissor box and clip planes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include "core/matrix.h"
#include "current_context.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;

// Calls the GL entry points for matrices, viewport, depth range, scissor and clip planes, then
// reads the outcome straight from the fields of the context that SetUp opens before each test.
// glGetError also clears the error, so a check through Error() leaves none behind for the next
// step. Changes show up as dirty bits, which stay set until a validation consumes them. The window
// starts 200 rows high, which is the height the flipped tops are counted from. The last test needs
// no context and works on the matrix helpers alone.
class Matrices : public CurrentContext {
 protected:
  void SetUp() override { Open(); }
  GLenum Error() { return gl::glGetError(); }
};

// The depth counts the current matrix too, so a stack of 32 takes 31 pushes and the 32nd
// overflows.
TEST_F(Matrices, StacksOverflowAtTheirDepthAndUnderflowAtTheBottom) {
  struct Case {
    GLenum mode;
    int depth;
  } cases[] = {{GL_MODELVIEW, 32}, {GL_PROJECTION, 10}, {GL_TEXTURE, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    gl::glMatrixMode(c.mode);
    // The array is column-major, so the x offset of 1 lands in element 12, where it is looked for
    // after all the pushes and pops.
    gl::glTranslatef(1, 2, 3);
    for (int i = 1; i < c.depth; ++i) gl::glPushMatrix();
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    gl::glPushMatrix();
    EXPECT_EQ(Error(), GLenum(GL_STACK_OVERFLOW));
    // The refused push must not have moved the top: exactly depth - 1 pops lead back to the bottom
    // without an error.
    for (int i = 1; i < c.depth; ++i) gl::glPopMatrix();
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    gl::glPopMatrix();
    EXPECT_EQ(Error(), GLenum(GL_STACK_UNDERFLOW));
  }
  // Pushed entries carried the matrix; the bottom one still has it.
  EXPECT_EQ(ctx->modelviewTop, &ctx->modelviewStack[0]);
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 1.0f);
  constexpr uint32_t matrices = dirty::kTransformModelview | dirty::kTransformProjection;
  // Masking and comparing with the whole mask demands both bits; other bits set in the same word
  // do not matter.
  EXPECT_EQ(ctx->dirtyWords[kDirtyTransform] & matrices, matrices);
  EXPECT_EQ(ctx->dirtyWords[kDirtyTexture] & dirty::kTextureMatrix, dirty::kTextureMatrix);
}

TEST_F(Matrices, EveryCommandInsideBeginEndIsAnInvalidOperation) {
  const GLdouble plane[4] = {0, 0, 1, 0};
  // All zeros, so a load or multiply that slipped through would turn element 0 into 0 and fail the
  // comparison after the loop.
  const GLfloat m[16] = {};
  const std::function<void()> calls[] = {
      [] { gl::glMatrixMode(GL_PROJECTION); }, [] { gl::glLoadIdentity(); },
      [&] { gl::glLoadMatrixf(m); },           [&] { gl::glMultMatrixf(m); },
      [] { gl::glRotatef(30, 0, 0, 1); },      [] { gl::glScalef(2, 2, 2); },
      [] { gl::glTranslated(1, 1, 1); },       [] { gl::glPushMatrix(); },
      [] { gl::glPopMatrix(); },               [] { gl::glFrustum(-1, 1, -1, 1, 1, 10); },
      [] { gl::glOrtho(-1, 1, -1, 1, -1, 1); }, [] { gl::glViewport(0, 0, 10, 10); },
      [] { gl::glDepthRange(0.2, 0.8); },      [] { gl::glScissor(0, 0, 5, 5); },
      [&] { gl::glClipPlane(GL_CLIP_PLANE0, plane); },
  };
  const float before = ctx->modelviewTop->matrix[0];
  const float viewportWidth = ctx->viewport.viewport[2];
  // A copy of every dirty word also catches a command that reports the error but still marks state
  // as changed.
  const std::vector<uint32_t> dirtyBefore(std::begin(ctx->dirtyWords), std::end(ctx->dirtyWords));
  EnterBegin();
  for (const auto& call : calls) {
    call();
    EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_OPERATION));
    // Read and cleared in the field itself, because glGetError is not allowed between glBegin and
    // glEnd either.
    ctx->errorCode = 0;
  }
  LeaveBegin();
  EXPECT_EQ(ctx->transform.matrixMode, GLenum(GL_MODELVIEW));
  EXPECT_EQ(ctx->modelviewTop, &ctx->modelviewStack[0]);
  EXPECT_EQ(ctx->modelviewTop->matrix[0], before);
  EXPECT_EQ(ctx->viewport.viewport[2], viewportWidth);
  EXPECT_EQ(std::vector<uint32_t>(std::begin(ctx->dirtyWords), std::end(ctx->dirtyWords)), dirtyBefore);
}

// Rows the engine draws count from the top of the client area, GL's from the
// bottom: after a resize the viewport and scissor tops are derived again
// before anything is cleared, validated, drawn as a bitmap or made current,
// and before the first primitive after a flush; a popped scissor takes the
// height as it is now.
TEST_F(Matrices, TopsFollowAResizedWindow) {
  // Static, so that the lambda for glBitmap can use it without a capture.
  static const GLubyte bits[1] = {0xFF};
  struct Case {
    const char* what;
    std::function<void()> before, call;
  } cases[] = {
      {"glClear", [] {}, [] { gl::glClear(GL_COLOR_BUFFER_BIT); }},
      {"the first primitive after glFlush (and so after every swap)", [] {}, [] {
         // No GL state changes after the resize here, so the flush alone has to make the next
         // glBegin look at the window height.
         gl::glFlush();
         gl::glBegin(GL_POINTS);
         gl::glEnd();
       }},
      {"the first primitive after glFinish", [] {}, [] {
         gl::glFinish();
         gl::glBegin(GL_POINTS);
         gl::glEnd();
       }},
      {"glBitmap", [] { gl::glRasterPos2f(0, 0); }, [] { gl::glBitmap(1, 1, 0, 0, 0, 0, bits); }},
      {"validation of a changed state", [] {}, [] {
         // There is no flush in this case; the changed modelview matrix is what makes glBegin
         // validate.
         gl::glLoadIdentity();
         gl::glBegin(GL_POINTS);
         gl::glEnd();
       }},
      {"make-current", [] {}, [this] { ASSERT_NE(DrvSetContext(dc, ctx, nullptr), nullptr); }},
      {"pop of the scissor group", [] { gl::glPushAttrib(GL_SCISSOR_BIT); },
       [] {
         gl::glClear(GL_COLOR_BUFFER_BIT);  // reads the new height
         // The group was pushed at height 200, where the top is 200 - 40 - 6 = 154. At height 260
         // it has to come back as 214.
         gl::glPopAttrib();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts again from 320 x 200, whatever size the one before left.
    ASSERT_TRUE(MoveWindow(window, 10, 10, 320, 200, TRUE));
    gl::glViewport(10, 20, 100, 50);
    gl::glScissor(5, 6, 30, 40);
    c.before();
    // Settles the state at the old height, so that only the tested call can bring in the new one.
    Validate();
    // The top is the height minus the upper edge in GL rows: 200 - (20 + 50) = 130, and 190 once
    // the window is 260 high.
    ASSERT_EQ(ctx->viewport.viewportTop, 200 - 70);
    ASSERT_TRUE(MoveWindow(window, 10, 10, 300, 260, TRUE));
    c.call();
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->viewport.windowHeight, 260);
    EXPECT_EQ(ctx->windowWidth, 300);
    EXPECT_EQ(ctx->viewport.viewportTop, 260 - 70);
    EXPECT_EQ(ctx->scissor.scissorTop, 260 - 40 - 6);
    Validate();
  }
}

// Both edges are clamped to -2048..4096 and the width is what remains between them. For x = -3000
// and width 2000 the edges -3000 and -1000 become -2048 and -1000, which leaves 1048; a viewport
// wholly outside ends with width 0.
TEST_F(Matrices, ViewportClampsToTheMaximumAndKeepsTheFlip) {
  struct Case {
    GLint x, y;
    GLsizei w, h;
    float vx, vy, vw, vh;
  } cases[] = {
      {-5000, 0, 100, 100, -2048, 0, 0, 100},
      {-3000, 0, 2000, 50, -2048, 0, 1048, 50},
      {0, 0, 5000, 10, 0, 0, 4096, 10},
      {2147483000, 10, 2147483000, 10, 4096, 10, 0, 10},  // x + width overflows 32 bits
      {10, 20, 100, 50, 10, 20, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    gl::glViewport(c.x, c.y, c.w, c.h);
    const ViewportState& vp = ctx->viewport;
    EXPECT_EQ(vp.viewport[0], c.vx);
    EXPECT_EQ(vp.viewport[1], c.vy);
    EXPECT_EQ(vp.viewport[2], c.vw);
    EXPECT_EQ(vp.viewport[3], c.vh);
    // The centre carries a bias of 4096 and uses the clamped values: -2048 + 4096 + 1048 / 2 =
    // 2572 in the second case.
    EXPECT_EQ(vp.centreX, c.vx + 4096 + c.vw / 2);
    EXPECT_EQ(vp.viewportTop, int32_t(200 - (c.vy + c.vh)));
  }
  gl::glViewport(0, 0, -1, 5);
  EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
  gl::glScissor(0, 0, 5, -1);
  EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
}

TEST_F(Matrices, DepthRangeClampsToZeroOne) {
  gl::glDepthRange(-1, 2);
  EXPECT_EQ(ctx->viewport.depthNear, 0.0);
  EXPECT_EQ(ctx->viewport.depthFar, 1.0);
  // A NaN must not reach the derived depth values; as the near bound it ends up as 1.0.
  gl::glDepthRange(NAN, 0.5);
  EXPECT_EQ(ctx->viewport.depthNear, 1.0);
  // Scale is half of far minus near and centre half of their sum, both times 0xFFFFFF00. With near
  // 1 and far 0.5 the scale is negative, which is a valid reversed range.
  EXPECT_EQ(ctx->viewport.depthScale, float(-0.5 * 0xFFFFFF00u / 2));
  EXPECT_EQ(ctx->viewport.depthCentre, float(1.5 * 0xFFFFFF00u / 2));
}

TEST_F(Matrices, FrustumAndOrthoRejectEmptyVolumes) {
  struct Case {
    bool frustum;
    double l, r, b, t, n, f;
    GLenum error;
  } cases[] = {
      {true, -1, 1, -1, 1, 5, 5, GL_INVALID_VALUE},  {true, 1, 1, -1, 1, 1, 5, GL_INVALID_VALUE},
      {true, -1, 1, 2, 2, 1, 5, GL_INVALID_VALUE},   {true, -1, 1, -1, 1, 0, 5, GL_NO_ERROR},
      {false, -1, 1, -1, 1, 3, 3, GL_INVALID_VALUE}, {false, -1, 1, -1, 1, -1, 1, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    gl::glLoadIdentity();
    if (c.frustum)
      gl::glFrustum(c.l, c.r, c.b, c.t, c.n, c.f);
    else
      gl::glOrtho(c.l, c.r, c.b, c.t, c.n, c.f);
    EXPECT_EQ(Error(), c.error);
    // A frustum multiplied onto the identity leaves 0 in element 15, so a 1 there shows that the
    // rejected call did not touch the matrix.
    if (c.error) {
      EXPECT_EQ(ctx->modelviewTop->matrix[15], 1.0f);  // unchanged
    }
  }
  gl::glLoadIdentity();
  gl::glFrustum(-1, 1, -1, 1, 1, 3);
  // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 / (3
  // - 1) = -3.
  const float* m = ctx->modelviewTop->matrix;
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[10], -2.0f);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_EQ(m[14], -3.0f);
  EXPECT_EQ(m[15], 0.0f);
}

TEST_F(Matrices, RotationAboutAZeroAxisScalesByTheCosine) {
  gl::glRotatef(60, 0, 0, 0);
  const float* m = ctx->modelviewTop->matrix;
  // The comparison is exact, so the driver has to reach the same float for 60 degrees, about 0.5.
  // With a zero axis only the cosine terms on the diagonal remain.
  float c = std::cos(60 * 0.0174532925f);
  EXPECT_EQ(m[0], c);
  EXPECT_EQ(m[5], c);
  EXPECT_EQ(m[10], c);
  EXPECT_EQ(m[1], 0.0f);
}

// The plane goes through the inverse of the modelview matrix current at the call. The object plane
// z = 0, moved by 5, is z = 5 for the eye, stored as (0, 0, 1, -5).
TEST_F(Matrices, ClipPlaneIsStoredInEyeSpace) {
  gl::glTranslatef(0, 0, 5);
  const GLdouble plane[4] = {0, 0, 1, 0};
  gl::glClipPlane(GL_CLIP_PLANE0 + 2, plane);
  const float* e = ctx->transform.eyeClipPlanes[2];
  EXPECT_EQ(e[0], 0.0f);
  EXPECT_EQ(e[1], 0.0f);
  EXPECT_EQ(e[2], 1.0f);
  EXPECT_EQ(e[3], -5.0f);
  // Each plane has its own dirty bit, found by shifting the bit of plane 0 by the plane number.
  EXPECT_EQ(ctx->dirtyWords[kDirtyTransform] & (dirty::kTransformClipPlane0 << 2), dirty::kTransformClipPlane0 << 2);
  gl::glClipPlane(GL_CLIP_PLANE0 + 6, plane);
  EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
}

TEST(MatrixOps, InverseOfASingularMatrixIsThePartialResult) {
  // The second row is twice the first, so eliminating the first column leaves 4 - 2 * 2 = 0 as the
  // next pivot.
  const float singular[16] = {1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float out[16];
  InvertMatrix4x4(singular, out);  // must not divide by the zero pivot
  for (float v : out) EXPECT_TRUE(std::isfinite(v));
  // Scales that are powers of two have exact inverses, 0.5, 0.25 and 0.125, and the last row
  // brings in a translation as well.
  const float scale[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
  InvertMatrix4x4(scale, out);
  float back[16];
  MultMatrix4x4(out, scale, back);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], kIdentityMatrix[i], 1e-6f) << i;
}

}  // namespace
}  // namespace kmx::icd::test
