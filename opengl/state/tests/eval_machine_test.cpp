// Evaluators on the simulated machine, through both drivers and the board:
// a lit patch drawn by glEvalMesh2 against the same patch evaluated here in
// double precision, and a curve drawn by glEvalMesh1 against its formula.
#include "../../tests/gl_window_test.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Each test draws with the evaluators, reads the window back and compares the pixels with geometry
// worked out from Bernstein polynomials. The patch test draws twice, by evaluator and then as
// explicit quads from Patch::At, and wants identical images. The curve test draws once and checks
// both ways: lit pixels must lie near the curve, and points along the curve must have lit pixels
// nearby. ReadGl refills the shared pixel buffer, so an image needed later has to be copied first.
constexpr int kSize = 128;

class EvalMachine : public kmx::gltest::GlWindowTest {
 protected:
  EvalMachine() : GlWindowTest(160, 100, kSize) {}
};

// The binomial is built as a running product: for n = 3, i = 2 it is 3 / 1 = 3, then 3 * 2 / 2 =
// 3. At the ends std::pow(0, 0) is 1, so the first weight is 1 at t = 0.
double Bernstein(int n, int i, double t) {
  double binom = 1;
  for (int k = 1; k <= i; ++k) binom = binom * (n - k + 1) / k;
  return binom * std::pow(t, i) * std::pow(1 - t, n - i);
}
// The derivative is n times the difference of two polynomials one degree lower. At i = 0 and i = n
// one of them does not exist and counts as 0: for n = 3, i = 0, t = 0 the result is 3 * (0 - 1) =
// -3.
double BernsteinDerivative(int n, int i, double t) {
  const double left = i > 0 ? Bernstein(n - 1, i - 1, t) : 0.0;
  const double right = i < n ? Bernstein(n - 1, i, t) : 0.0;
  return n * (left - right);
}

// A bicubic height field over the window: control point (i, j) at
// x = 16 + 32 i, y = 16 + 32 j.
struct Patch {
  float points[4][4][3];
  Patch() {
    const float heights[4][4] = {{0, 0.2f, 0.1f, 0}, {0.3f, 0.9f, -0.4f, 0.2f}, {0.1f, -0.6f, 0.8f, 0.3f},
                                 {0, 0.2f, 0.4f, -0.1f}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        points[i][j][0] = 16.0f + 32.0f * float(i);
        points[i][j][1] = 16.0f + 32.0f * float(j);
        // The largest height, 0.9 * 40 = 36, stays well inside the depth range of -100 to 100 that
        // LightTheScene sets.
        points[i][j][2] = heights[i][j] * 40.0f;
      }
  }
  // Position and normal (Pu x Pv) at (s, t) in double precision.
  void At(double s, double t, double* p, double* n) const {
    double pu[3] = {}, pv[3] = {};
    for (int c = 0; c < 3; ++c) p[c] = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c) {
          const double q = points[i][j][c];
          p[c] += Bernstein(3, i, s) * Bernstein(3, j, t) * q;
          pu[c] += BernsteinDerivative(3, i, s) * Bernstein(3, j, t) * q;
          pv[c] += Bernstein(3, i, s) * BernsteinDerivative(3, j, t) * q;
        }
    // The cross product is left at its natural length; GL_NORMALIZE scales it later. With u along
    // x and v along y, a flat patch would give a normal along +z.
    n[0] = pu[1] * pv[2] - pu[2] * pv[1];
    n[1] = pu[2] * pv[0] - pu[0] * pv[2];
    n[2] = pu[0] * pv[1] - pu[1] * pv[0];
  }
};

// Grid parameter i of n segments on [0, 1], as a mesh steps it.
float GridParameter(int i, int n) {
  // Computed in float on purpose, unlike the rest of the reference, so both drawings use the same
  // parameters. The last point is exactly 1, which i * step need not reach for every n.
  const float step = 1.0f / float(n);
  return i == n ? 1.0f : float(float(i) * step);
}

void LightTheScene() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel, so control points can be given in window coordinates.
  glOrtho(0.0, kSize, 0.0, kSize, -100.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  const float direction[4] = {0.3f, 0.4f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, direction);
  const float diffuse[4] = {0.9f, 0.7f, 0.3f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  // The quads run right and then down, which is clockwise and so back-facing under GL's default.
  // Two-sided lighting shades such faces with the reversed normal.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
}

TEST_F(EvalMachine, LitPatchMatchesTheDoublePrecisionPatch) {
  constexpr int kGrid = 8;
  const Patch patch;
  LightTheScene();
  // A step in u skips 12 floats, a whole row of points[i], and a step in v skips 3, so u follows i
  // and v follows j as in Patch::At.
  glMap2f(GL_MAP2_VERTEX_3, 0, 1, 12, 4, 0, 1, 3, 4, &patch.points[0][0][0]);
  glEnable(GL_MAP2_VERTEX_3);
  // Makes the evaluator derive normals from the surface itself, to be matched by the cross product
  // in Patch::At.
  glEnable(GL_AUTO_NORMAL);
  glMapGrid2f(kGrid, 0, 1, kGrid, 0, 1);
  glEvalMesh2(GL_FILL, 0, kGrid, 0, kGrid);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ReadGl();
  const std::vector<uint8_t> mesh = glPixels_;

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_MAP2_VERTEX_3);
  glDisable(GL_AUTO_NORMAL);
  // The same quads, each (u(i), v(j)), (u(i+1), v(j)), (u(i+1), v(j-1)), (u(i), v(j-1)).
  glBegin(GL_QUADS);
  for (int i = 0; i < kGrid; ++i)
    for (int j = kGrid; j > 0; --j)
      for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, -1}, {0, -1}}) {
        double p[3], n[3];
        patch.At(GridParameter(i + di, kGrid), GridParameter(j + dj, kGrid), p, n);
        glNormal3d(n[0], n[1], n[2]);
        glVertex3d(p[0], p[1], p[2]);
      }
  glEnd();
  ReadGl();
  int lit = 0, differ = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      lit += GlRgb(x, y) != 0;
      differ += GlRgb(x, y) != ((uint32_t(mesh[(size_t(y) * kSize + size_t(x)) * 4]) << 16) |
                                (uint32_t(mesh[(size_t(y) * kSize + size_t(x)) * 4 + 1]) << 8) |
                                mesh[(size_t(y) * kSize + size_t(x)) * 4 + 2]);
    }
  // Two blank images would also be equal. The control points span 96 by 96 pixels, 9216 in all,
  // and more than 6400 must be lit.
  EXPECT_GT(lit, 80 * 80) << "the patch covers the window's middle";
  EXPECT_EQ(differ, 0);
}

TEST_F(EvalMachine, CurveLiesOnTheAnalyticCurve) {
  const float points[4][3] = {{10, 10, 0}, {30, 120, 0}, {100, -20, 0}, {118, 110, 0}};
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, &points[0][0]);
  glEnable(GL_MAP1_VERTEX_3);
  glMapGrid1f(64, 0, 1);
  glColor3f(1, 1, 1);
  glEvalMesh1(GL_LINE, 0, 64);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ReadGl();
  std::vector<std::pair<double, double>> curve;
  // The control points bound the speed at about 470 pixels per unit of t, so neighbouring samples
  // are less than 0.12 pixel apart, little against the tolerance of 1.
  for (int k = 0; k <= 4000; ++k) {
    const double t = k / 4000.0;
    double x = 0, y = 0;
    for (int i = 0; i < 4; ++i) {
      x += Bernstein(3, i, t) * points[i][0];
      y += Bernstein(3, i, t) * points[i][1];
    }
    curve.emplace_back(x, y);
  }
  auto distance = [&](double px, double py) {
    double best = 1e9;
    for (const auto& [x, y] : curve) best = std::min(best, std::hypot(px - x, py - y));
    return best;
  };
  int lit = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (GlRgb(x, y) != 0) {
        ++lit;
        // Half a pixel is added because a pixel's centre, not its corner, is measured against the
        // curve.
        EXPECT_LE(distance(x + 0.5, y + 0.5), 1.0) << x << "," << y;
      }
  EXPECT_GT(lit, 150);
  // And the curve is drawn along its whole length.
  for (size_t k = 0; k < curve.size(); k += 100) {
    // Takes every hundredth sample, 41 points from t = 0 to 1, and accepts a lit pixel anywhere in
    // the 3 by 3 block around it. A gap in the line would pass the distance check above but not
    // this one.
    const int cx = int(curve[k].first), cy = int(curve[k].second);
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = cx + dx, y = cy + dy;
        // The bounds come first so that GlRgb is not asked for a pixel outside the window.
        near |= x >= 0 && y >= 0 && x < kSize && y < kSize && GlRgb(x, y) != 0;
      }
    EXPECT_TRUE(near) << "t = " << double(k) / 4000.0;
  }
}

}  // namespace
