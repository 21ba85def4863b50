// Matrix stacks, viewport, depth range, scissor box and user clip planes.
// Setters store and mark dirty bits; validation derives the rest.
#include "core/matrix.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "core/gl_entries.h"
#include "core/render_context.h"
#include "core/services.h"
#include "kmx/user.h"

namespace kmx::icd {

// Keeps the three matrix stacks and the window-related rectangles, and turns GL calls into stored
// values plus dirty bits. Entries take their context from MatrixContext, which refuses calls
// between glBegin and glEnd. Matrix commands then work on the stack that CurrentStack picks by
// matrixMode, and MarkCurrentMatrix flags the change. For the modelview it also drops the cached
// inverse transpose, which RefreshInverseTranspose rebuilds on demand for normals and clip planes.
// Rectangles are kept in GL's bottom-up coordinates, with a top-down position derived from the
// window height.
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ReadClientSize(HWND window, int32_t* width, int32_t* height) {
  RECT r{};
  // A memory device context has no window: draw into an empty one.
  if (!window || !GetClientRect(window, &r)) r = RECT{};
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

namespace {

using namespace dirty;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int32_t ScissorTopFor(const ScissorState& s, int32_t windowHeight) {
  // In a window 600 high, a box at y 100 with height 200 has its top at 600 - 200 - 100 = 300. The
  // 64-bit sum is clamped because the application may pass extreme values.
  return int32_t(Clamp(int64_t(windowHeight) - s.scissorBox[3] - s.scissorBox[1], INT32_MIN, INT32_MAX));
}

// Points at the context's own top pointer, so push and pop can move it through this.
struct StackRef {
  MatrixStackEntry* base;
  MatrixStackEntry** top;
  int depth;
};

StackRef CurrentStack(RenderContext* ctx) {
  switch (ctx->transform.matrixMode) {
    case GL_PROJECTION:
      return {ctx->projectionStack, &ctx->projectionTop, kProjectionDepth};
    case GL_TEXTURE:
      return {ctx->textureStack, &ctx->textureTop, kTextureDepth};
    default:
      return {ctx->modelviewStack, &ctx->modelviewTop, kModelviewDepth};
  }
}

void MarkCurrentMatrix(RenderContext* ctx) {
  switch (ctx->transform.matrixMode) {
    case GL_PROJECTION:
      MarkDirty(ctx, kDirtyTransform, kTransformProjection, kSummaryTransform);
      break;
    case GL_TEXTURE:
      MarkDirty(ctx, kDirtyTexture, kTextureMatrix, kSummaryTexture);
      break;
    default:
      MarkDirty(ctx, kDirtyTransform, kTransformModelview, kSummaryTransform);
      // The inverse transpose belongs to the entry now on top, so call this while the changed
      // entry is still the top one.
      ctx->modelviewTop->valid = 0;
      break;
  }
}

// The current context when a matrix command may run, else null.
RenderContext* MatrixContext() {
  RenderContext* ctx = CurrentContext();
  // Without a current context there is nowhere to record an error, so the call just does nothing.
  if (ctx && InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

void LoadCurrent(const float* m) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  std::memcpy((*CurrentStack(ctx).top)->matrix, m, 16 * sizeof(float));
  MarkCurrentMatrix(ctx);
}

void MultCurrent(RenderContext* ctx, const float* m) {
  float* current = (*CurrentStack(ctx).top)->matrix;
  // The new matrix goes on the right, so it acts on a vertex before the transforms already loaded.
  MultMatrix4x4(m, current, current);
  MarkCurrentMatrix(ctx);
}

void MultCurrent(const float* m) {
  if (RenderContext* ctx = MatrixContext()) MultCurrent(ctx, m);
}

template <typename T>
void ToFloats(const T* in, float* out) {
  for (int i = 0; i < 16; ++i) out[i] = float(in[i]);
}

}  // namespace

// Forms b times a for column-major matrices. The product is built in a local array, so result may
// be the same storage as a or b, which MultCurrent relies on.
void MultMatrix4x4(const float* a, const float* b, float* result) {
  float out[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      long double sum = 0;
      for (int k = 0; k < 4; ++k) sum += (long double)b[4 * k + r] * a[4 * c + k];
      out[4 * c + r] = float(sum);
    }
  std::memcpy(result, out, sizeof out);
}

// Gauss-Jordan elimination: the row steps that reduce work to the identity turn inv into the
// inverse. Source is read with its columns as rows, which is harmless, since the inverse of a
// transpose is the transpose of the inverse and the result is written back the same way.
void InvertMatrix4x4(const float* source, float* result) {
  float work[4][4], inv[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      work[i][j] = source[4 * i + j];
      inv[i][j] = i == j ? 1.0f : 0.0f;
    }
  for (int j = 0; j < 4; ++j) {
    int pivot = j;
    // Takes the largest remaining value in the column as pivot, which avoids a zero divisor where
    // another row has a usable one and limits rounding error.
    for (int r = j + 1; r < 4; ++r)
      if (std::fabs(work[r][j]) > std::fabs(work[pivot][j])) pivot = r;
    if (pivot != j)
      for (int c = 0; c < 4; ++c) {
        std::swap(work[pivot][c], work[j][c]);
        std::swap(inv[pivot][c], inv[j][c]);
      }
    if (work[j][j] == 0.0f) break;  // singular: keep the partial result
    float scale = 1.0f / work[j][j];
    for (int c = 0; c < 4; ++c) {
      work[j][c] *= scale;
      inv[j][c] *= scale;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == j) continue;
      float f = work[r][j];
      for (int c = 0; c < 4; ++c) {
        work[r][c] -= f * work[j][c];
        inv[r][c] -= f * inv[j][c];
      }
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result[4 * i + j] = inv[i][j];
}

void RefreshInverseTranspose(MatrixStackEntry* entry) {
  if (entry->valid & kInverseTransposeValid) return;
  float inverse[16];
  InvertMatrix4x4(entry->matrix, inverse);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) entry->inverseTranspose[4 * i + j] = inverse[4 * j + i];
  entry->valid |= kInverseTransposeValid;
}

// Multiplies a row vector by the inverse, which is how a plane equation moves from object to eye
// space. Reading the inverse transpose by columns gives the needed elements without a second
// matrix.
void TransformByInverseModelview(RenderContext* ctx, const float* in, float* out) {
  MatrixStackEntry* top = ctx->modelviewTop;
  RefreshInverseTranspose(top);
  const float* t = top->inverseTranspose;
  float result[4];
  for (int j = 0; j < 4; ++j) {
    float s = t[j] * in[0] + t[4 + j] * in[1] + t[8 + j] * in[2];
    result[j] = in[3] == 1.0f ? s + t[12 + j] : s + t[12 + j] * in[3];
  }
  // Copied at the end, so in and out may overlap.
  std::memcpy(out, result, sizeof result);
}

void RotateCurrentMatrix(RenderContext* ctx, float angle, float x, float y, float z) {
  float len2 = x * x + y * y + z * z;
  if (len2 > 0.0f) {
    float len = std::sqrt(len2);
    x /= len;
    y /= len;
    z /= len;
  }
  float a = angle * 0.0174532925f;  // pi/180 in single precision
  float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  float m[16] = {};
  // For 90 degrees about z, c is about 0 and s is 1: m[1] becomes 1 and m[4] becomes -1, which
  // turns the x axis onto the y axis.
  m[0] = x * x + c * (1 - x * x);
  m[5] = y * y + c * (1 - y * y);
  m[10] = z * z + c * (1 - z * z);
  m[1] = x * y * t + z * s;
  m[4] = x * y * t - z * s;
  m[2] = x * z * t - y * s;
  m[8] = x * z * t + y * s;
  m[6] = y * z * t + x * s;
  m[9] = y * z * t - x * s;
  m[15] = 1.0f;
  MultCurrent(ctx, m);
}

// Expects depthMax and the lighting cursor with its normal record to be set up already, as it
// reads both.
void InitMatrixState(RenderContext* ctx) {
  ctx->transform.matrixMode = GL_MODELVIEW;
  ctx->viewport.depthNear = 0.0;
  ctx->viewport.depthFar = 1.0;
  // The same values glDepthRange(0, 1) would compute: (1 - 0) and (0 + 1), each times depthMax /
  // 2.
  ctx->viewport.depthScale = ctx->viewport.depthCentre = float(ctx->depthMax) / 2.0f;
  ctx->modelviewTop = &ctx->modelviewStack[0];
  ctx->projectionTop = &ctx->projectionStack[0];
  ctx->textureTop = &ctx->textureStack[0];
  std::memcpy(ctx->modelviewTop->matrix, kIdentityMatrix, sizeof kIdentityMatrix);
  std::memcpy(ctx->modelviewTop->inverseTranspose, kIdentityMatrix, sizeof kIdentityMatrix);
  // The identity is its own inverse transpose, so the cache can start out valid.
  ctx->modelviewTop->valid = kInverseTransposeValid;
  std::memcpy(ctx->projectionTop->matrix, kIdentityMatrix, sizeof kIdentityMatrix);
  std::memcpy(ctx->textureTop->matrix, kIdentityMatrix, sizeof kIdentityMatrix);
  ctx->current.lightingCursor->normal->nz = 1.0f;
  ctx->enable.normalize = 0;
}

void glMatrixMode(GLenum mode) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  // The three mode values are consecutive, so a range test covers them.
  if (mode < GL_MODELVIEW || mode > GL_TEXTURE) return SetError(ctx, GL_INVALID_ENUM);
  ctx->transform.matrixMode = mode;
}

void glLoadIdentity() { LoadCurrent(kIdentityMatrix); }
void glLoadMatrixf(const GLfloat* m) { LoadCurrent(m); }
void glLoadMatrixd(const GLdouble* m) {
  float f[16];
  ToFloats(m, f);
  LoadCurrent(f);
}
void glMultMatrixf(const GLfloat* m) { MultCurrent(m); }
void glMultMatrixd(const GLdouble* m) {
  float f[16];
  ToFloats(m, f);
  MultCurrent(f);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  if (RenderContext* ctx = MatrixContext()) RotateCurrentMatrix(ctx, angle, x, y, z);
}
void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  glRotatef(float(angle), float(x), float(y), float(z));
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
  float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  MultCurrent(m);
}
void glScaled(GLdouble x, GLdouble y, GLdouble z) { glScalef(float(x), float(y), float(z)); }

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  MultCurrent(m);
}
void glTranslated(GLdouble x, GLdouble y, GLdouble z) { glTranslatef(float(x), float(y), float(z)); }

void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  // The differences are rounded to float first, so one too small for a float counts as zero and is
  // refused.
  double w = float(r - l), h = float(t - b), d = float(f - n);
  if (w == 0.0 || h == 0.0 || d == 0.0) return SetError(ctx, GL_INVALID_VALUE);
  float m[16] = {};
  m[0] = float(2 * n / w);
  m[5] = float(2 * n / h);
  m[8] = float((r + l) / w);
  m[9] = float((t + b) / h);
  m[10] = float(-(f + n) / d);
  m[11] = -1.0f;
  // With near 1 and far 3, m[10] is -2 and m[14] is -3. A point at z -1 gives -1 / 1 = -1 and one
  // at z -3 gives 3 / 3 = 1, the two ends of the depth range.
  m[14] = float(-2 * f * n / d);
  MultCurrent(ctx, m);
}

void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  double w = r - l, h = t - b, d = f - n;
  if (w == 0.0 || h == 0.0 || d == 0.0) return SetError(ctx, GL_INVALID_VALUE);
  float m[16] = {};
  m[0] = float(2 / w);
  m[5] = float(2 / h);
  m[10] = float(-2 / d);
  // For left 0 and right 640 the scale is 2 / 640 and the offset -1, so x 0 maps to -1 and x 640
  // to 1.
  m[12] = float(-(r + l) / w);
  m[13] = float(-(t + b) / h);
  m[14] = float(-(f + n) / d);
  m[15] = 1.0f;
  MultCurrent(ctx, m);
}

void glPushMatrix() {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  StackRef s = CurrentStack(ctx);
  // The top already sits on the last entry, so one more push would write past the stack.
  if (*s.top == s.base + s.depth - 1) return SetError(ctx, GL_STACK_OVERFLOW);
  (*s.top)[1] = **s.top;
  // No dirty bit is needed: the new top is a full copy, cached inverse included, so the current
  // matrix has not changed.
  ++*s.top;
}

void glPopMatrix() {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  // Done before the pop so that the entry being discarded loses its cached inverse; the one
  // uncovered keeps its own, which still fits its matrix.
  MarkCurrentMatrix(ctx);
  StackRef s = CurrentStack(ctx);
  if (*s.top == s.base) return SetError(ctx, GL_STACK_UNDERFLOW);
  --*s.top;
}

// Returns whether the height changed. The width is just stored, because the top-down positions
// recomputed here depend on the height alone.
bool FollowWindowSize(RenderContext* ctx) {
  int32_t width = 0, height = 0;
  ReadClientSize(ctx->window, &width, &height);
  ctx->windowWidth = width;
  ViewportState& vp = ctx->viewport;
  if (height == vp.windowHeight) return false;
  vp.windowHeight = height;
  vp.viewportTop = int32_t(int64_t(height) - (int64_t(vp.viewport[1]) + int64_t(vp.viewport[3])));
  ctx->scissor.scissorTop = ScissorTopFor(ctx->scissor, height);
  MarkDirty(ctx, kDirtyTransform, kTransformViewport, kSummaryTransform);
  MarkDirty(ctx, kDirtyFrameBuffer, kFrameBufferScissor, kSummaryFrameBuffer);
  return true;
}

int32_t ScissorTop(const RenderContext* ctx) { return ScissorTopFor(ctx->scissor, ctx->viewport.windowHeight); }

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  // Sums in 64 bits: application integers may overflow 32.
  int64_t limit = ctx->maxViewportDims;
  int64_t x0 = Clamp(x, -limit, 2 * limit), y0 = Clamp(y, -limit, 2 * limit);
  // The far edge is clamped, not the width. With a limit of 1024, x 2000 and width 500 end at
  // 2048, which leaves a width of 48.
  int64_t x1 = Clamp(int64_t(x) + width, -limit, 2 * limit);
  int64_t y1 = Clamp(int64_t(y) + height, -limit, 2 * limit);
  ViewportState& vp = ctx->viewport;
  vp.viewport[0] = float(x0);
  vp.viewport[1] = float(y0);
  vp.viewport[2] = float(x1 - x0);
  vp.viewport[3] = float(y1 - y0);
  // Reads the viewport just stored, so it must come after those assignments.
  FollowWindowSize(ctx);
  float w = vp.viewport[2], h = vp.viewport[3];
  vp.halfWidth = w / 2.0f;
  // For x 0 and width 640 the centre is 4096 + 320 = 4416; y gets the same offset.
  vp.centreX = float(x0) + 4096.0f + w / 2.0f;
  vp.halfHeight = h / 2.0f;
  vp.centreY = float(y0) + 4096.0f + h / 2.0f;
  // Needed even after FollowWindowSize, which returns early when the height is unchanged although
  // the rectangle may have moved.
  vp.viewportTop = int32_t(vp.windowHeight - y1);
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformViewport, dirty::kSummaryTransform);
}

void glDepthRange(GLclampd zNear, GLclampd zFar) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  // A NaN fails both comparisons and comes out as 1.
  auto clamp01 = [](double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : (v < 0.0 ? 0.0 : 1.0); };
  double n = clamp01(zNear), f = clamp01(zFar);
  ViewportState& vp = ctx->viewport;
  vp.depthNear = n;
  vp.depthFar = f;
  // Scale and centre map -1..1 to the range: near 0.5 and far 1 give 0.25 and 0.75 of depthMax, so
  // -1 lands on 0.5. Near above far gives a negative scale, which reverses depth.
  vp.depthScale = float((f - n) * ctx->depthMax / 2);
  vp.depthCentre = float((n + f) * ctx->depthMax / 2);
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformDepthRange, dirty::kSummaryTransform);
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  ScissorState& s = ctx->scissor;
  s.scissorBox[0] = x;
  s.scissorBox[1] = y;
  s.scissorBox[2] = width;
  s.scissorBox[3] = height;
  s.scissorTop = ScissorTopFor(s, ctx->viewport.windowHeight);
  MarkDirty(ctx, kDirtyFrameBuffer, dirty::kFrameBufferScissor, dirty::kSummaryFrameBuffer);
}

void glClipPlane(GLenum plane, const GLdouble* equation) {
  RenderContext* ctx = MatrixContext();
  if (!ctx) return;
  // Unsigned, so a value below GL_CLIP_PLANE0 wraps to a huge index and fails the same test as one
  // that is too large.
  uint32_t i = plane - GL_CLIP_PLANE0;
  if (i >= 6) return SetError(ctx, GL_INVALID_ENUM);
  float in[4] = {float(equation[0]), float(equation[1]), float(equation[2]), float(equation[3])};
  // Converted with the modelview of this moment, as GL requires, so later matrix changes do not
  // move the plane.
  TransformByInverseModelview(ctx, in, ctx->transform.eyeClipPlanes[i]);
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformClipPlane0 << i, dirty::kSummaryTransform);
}

}  // namespace kmx::icd
