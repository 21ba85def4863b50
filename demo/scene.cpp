/*
 * Sends a torus or a gear wheel through the caller's GlCalls table and returns how many vertices
 * and triangles went out. Each draw function keeps one Counter for its whole run: BeginPrim opens
 * a primitive, V sends and counts a vertex, and EndPrim adds the finished primitive to the totals.
 * Normals and texture coordinates go straight to the table, since they change no count, and have
 * to be sent before the vertex they apply to.
 */
#include "scene.h"

#include <cmath>

namespace kmx::demo {

namespace {

constexpr float kPi = 3.14159265358979f;

// Primitive modes, as every OpenGL library numbers them.
constexpr unsigned GL_TRIANGLES = 0x0004;
constexpr unsigned GL_TRIANGLE_STRIP = 0x0005;
constexpr unsigned GL_TRIANGLE_FAN = 0x0006;
constexpr unsigned GL_QUADS = 0x0007;
constexpr unsigned GL_QUAD_STRIP = 0x0008;
constexpr unsigned GL_POLYGON = 0x0009;

// Counts what a primitive of `n` vertices draws.
uint64_t Triangles(unsigned mode, uint64_t n) {
  // Leftover vertices draw nothing: 7 vertices give 7 / 4 * 2 = 2 triangles as GL_QUADS and 5 / 2
  // * 2 = 4 as GL_QUAD_STRIP.
  switch (mode) {
    case GL_TRIANGLES: return n / 3;
    case GL_QUADS: return n / 4 * 2;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_POLYGON: return n >= 3 ? n - 2 : 0;
    case GL_QUAD_STRIP: return n >= 4 ? (n - 2) / 2 * 2 : 0;
    default: return 0;
  }
}

// Holds the table by reference, so the table must outlive it. mode and n describe the open
// primitive and reach counts only in EndPrim.
struct Counter {
  const GlCalls& gl;
  SceneCounts counts;
  unsigned mode = 0;
  uint64_t n = 0;
  void BeginPrim(unsigned m) {
    gl.begin(m);
    mode = m;
    n = 0;
  }
  void EndPrim() {
    gl.end();
    counts.vertices += n;
    counts.triangles += Triangles(mode, n);
  }
  void V(float x, float y, float z) {
    gl.vertex3f(x, y, z);
    ++n;
  }
};

}  // namespace

SceneCounts DrawTorus(const GlCalls& gl, float major, float minor, int rings, int sides) {
  Counter c{gl, {}};
  for (int i = 0; i < rings; ++i) {
    c.BeginPrim(GL_TRIANGLE_STRIP);
    // Running to j == sides repeats the first pair of points and closes the tube. With 24 sides a
    // strip has 50 vertices and 48 triangles.
    for (int j = 0; j <= sides; ++j) {
      const float v = 2.0f * kPi * float(j) / float(sides);
      const float cv = std::cos(v), sv = std::sin(v);
      for (int k = 1; k >= 0; --k) {
        // On the last strip i + k reaches rings, so the texture coordinate below runs on to 8
        // instead of jumping back to 0.
        const float u = 2.0f * kPi * float(i + k) / float(rings);
        const float cu = std::cos(u), su = std::sin(u);
        gl.normal3f(cu * cv, su * cv, sv);
        // Eight repeats around the main axis, two around the tube.
        if (gl.texCoord2f) gl.texCoord2f(8.0f * float(i + k) / float(rings), 2.0f * float(j) / float(sides));
        c.V((major + minor * cv) * cu, (major + minor * cv) * su, minor * sv);
      }
    }
    c.EndPrim();
  }
  return c.counts;
}

SceneCounts DrawGear(const GlCalls& gl, float inner, float outer, float width, int teeth, float toothDepth) {
  Counter c{gl, {}};
  // The nominal outer radius lies halfway up the teeth: outer 4 and depth 1 put the roots at 3.5
  // and the tips at 4.5.
  const float r0 = inner, r1 = outer - toothDepth / 2.0f, r2 = outer + toothDepth / 2.0f;
  // A tooth's step has four equal parts: rise, tip, fall and gap. 20 teeth give steps of 18
  // degrees and quarters of 4.5.
  const float step = 2.0f * kPi / float(teeth), quarter = step / 4.0f;
  // The wheel is centred on z = 0: width 2 puts the faces at 1 and -1.
  const float z[2] = {width * 0.5f, -width * 0.5f};

  // Front and back faces: the ring between hub and tooth roots, then each
  // tooth's face as a polygon.
  for (int side = 0; side < 2; ++side) {
    const float nz = side == 0 ? 1.0f : -1.0f;
    gl.normal3f(0.0f, 0.0f, nz);
    c.BeginPrim(GL_QUAD_STRIP);
    for (int i = 0; i <= teeth; ++i) {
      // The back face walks the angles downwards, so its winding turns round together with its
      // normal.
      const float a = float(side == 0 ? i : teeth - i) * step;
      c.V(r0 * std::cos(a), r0 * std::sin(a), z[side]);
      c.V(r1 * std::cos(a), r1 * std::sin(a), z[side]);
    }
    c.EndPrim();
    for (int i = 0; i < teeth; ++i) {
      const float a = float(i) * step;
      const float angles[4] = {a, a + quarter, a + 2 * quarter, a + 3 * quarter};
      const float radii[4] = {r1, r2, r2, r1};
      c.BeginPrim(GL_POLYGON);
      for (int k = 0; k < 4; ++k) {
        // Same reversal for the tooth polygon: the back face takes corners 3, 2, 1, 0.
        const int kk = side == 0 ? k : 3 - k;
        c.V(radii[kk] * std::cos(angles[kk]), radii[kk] * std::sin(angles[kk]), z[side]);
      }
      c.EndPrim();
    }
  }

  // Tooth flanks and the rim between teeth, outward.
  c.BeginPrim(GL_QUADS);
  for (int i = 0; i < teeth; ++i) {
    const float a = float(i) * step;
    const float angles[5] = {a, a + quarter, a + 2 * quarter, a + 3 * quarter, a + step};
    // The fifth point is the next tooth's first, so the four edges from k to k + 1 join up around
    // the wheel.
    const float radii[5] = {r1, r2, r2, r1, r1};
    for (int k = 0; k < 4; ++k) {
      const float x0 = radii[k] * std::cos(angles[k]), y0 = radii[k] * std::sin(angles[k]);
      const float x1 = radii[k + 1] * std::cos(angles[k + 1]), y1 = radii[k + 1] * std::sin(angles[k + 1]);
      const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
      // The edge direction turned clockwise by a quarter turn, which points outward because the
      // outline runs counterclockwise: edge (0, 1) gives normal (1, 0).
      gl.normal3f(dy / len, -dx / len, 0.0f);
      c.V(x0, y0, z[0]);
      c.V(x0, y0, z[1]);
      c.V(x1, y1, z[1]);
      c.V(x1, y1, z[0]);
    }
  }
  c.EndPrim();

  // Hub, facing the axis.
  c.BeginPrim(GL_QUAD_STRIP);
  for (int i = 0; i <= teeth; ++i) {
    const float a = float(i) * step;
    gl.normal3f(-std::cos(a), -std::sin(a), 0.0f);
    c.V(r0 * std::cos(a), r0 * std::sin(a), z[1]);
    c.V(r0 * std::cos(a), r0 * std::sin(a), z[0]);
  }
  c.EndPrim();
  // For 20 teeth this comes to 606 vertices and 360 triangles.
  return c.counts;
}

}  // namespace kmx::demo
