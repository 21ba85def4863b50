// GL programs on board 202 with the second engine and without it, through
// both drivers and the board: the engine draws what the host path draws,
// every channel within 1.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/machine.h"
#include "kmx/opengl32_test.h"
#include "kmx/user.h"
#include "scene.h"

namespace kmx {
namespace {

// Draws small GL programs on two machines that differ in whether the board has geometry contexts,
// then checks the window pixels read back. Draw builds a machine, opens the windows, runs the
// program parts in turn and returns a Picture; ExpectSame does this for both machines and compares
// the two Pictures. Scene code works in window pixels because Prepare sets that projection, and it
// draws with whatever GL state the current context holds. Parts given to the same window therefore
// build on each other, while a new Draw starts from default state. The two provoking-colour tests
// call Draw directly and check fixed colours on both machines.
constexpr int kSize = 80;
constexpr uint32_t kBoard = 202;

using Program = std::function<void()>;

struct Picture {
  std::vector<std::vector<uint8_t>> windows;  // RGBA, top row first
  // Equal pictures alone would not show that the engine took part, since a program drawn wholly by
  // the host would match too. This count, read from the board, is what tells the two apart.
  uint64_t vertexRecords = 0;
};

struct GlWindow {
  HWND window = 0;
  HDC dc = 0;
  HGLRC rc = 0;
};

GlWindow OpenWindow(int index) {
  // A popup window has no frame, so its client area is the full kSize square. Windows stand side
  // by side without overlap: index 0 starts at x 20, index 1 at 110 and index 2 at 200, well
  // inside the 640 pixel screen.
  GlWindow w;
  w.window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 20 + index * (kSize + 10), 30, kSize, kSize, 0,
                             0, 0, nullptr);
  w.dc = GetDC(w.window);
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof want;
  want.nVersion = 1;
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  want.iPixelType = PFD_TYPE_RGBA;
  want.cColorBits = 32;
  want.cDepthBits = 24;
  const int format = ChoosePixelFormat(w.dc, &want);
  // A DC needs its pixel format before wglCreateContext can succeed on it, so the order of these
  // calls matters. The checks are EXPECT because gtest's ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(SetPixelFormat(w.dc, format, &want));
  w.rc = wglCreateContext(w.dc);
  EXPECT_NE(w.rc, HGLRC(0));
  return w;
}

void Prepare() {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One GL unit is one pixel, with y upwards and z 0 in the middle of the depth range. Pictures
  // have their top row first, so GL y 10 ends up in row 69.
  glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Runs `parts[i]` of window i % windows in turn, each window with its own
// context, on a fresh machine.
Picture Draw(bool engine, const std::vector<Program>& parts, int windows = 1, uint32_t contexts = 4) {
  Picture out;
  MachineConfig config;
  config.boardId = kBoard;
  config.width = 640;
  config.height = 480;
  // Zero contexts gives the board without the engine; the caller's slot count then has no effect.
  config.geometryContexts = engine ? contexts : 0;
  Machine machine(config);
  EXPECT_TRUE(machine.ok());
  // The Picture stays empty here, and the callers fail on its vertex count or its number of
  // windows.
  if (!machine.ok()) return out;
  // The client driver learns at load whether the board has the engine.
  EXPECT_TRUE(test::SetGlClientDriver("kmxiocd"));
  std::vector<GlWindow> w;
  // Viewport, matrices and clear colour belong to a context, so Prepare has to run once in each
  // window's own context before a part draws there.
  for (int i = 0; i < windows; ++i) {
    w.push_back(OpenWindow(i));
    EXPECT_TRUE(wglMakeCurrent(w.back().dc, w.back().rc));
    Prepare();
    glFlush();
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    // With three windows, parts 0 and 3 both run in window 0, and part 3 finds the GL state that
    // part 0 left behind.
    const GlWindow& g = w[i % size_t(windows)];
    EXPECT_TRUE(wglMakeCurrent(g.dc, g.rc));
    parts[i]();
    glFlush();
  }
  // Drawing has to be complete in every context before the counter and the pixels are read. The GL
  // error is also kept per context and stays set until asked for, so one query here covers Prepare
  // and the window's parts.
  for (const GlWindow& g : w) {
    wglMakeCurrent(g.dc, g.rc);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  out.vertexRecords = MachineBoard()->GeometryVertexRecords();
  for (const GlWindow& g : w) out.windows.push_back(ReadWindowPixels(g.window));
  // No context may be current while they are deleted, and each context goes before the DC and
  // window it was made for.
  wglMakeCurrent(0, 0);
  for (const GlWindow& g : w) {
    wglDeleteContext(g.rc);
    ReleaseDC(g.window, g.dc);
    DestroyWindow(g.window);
  }
  return out;
}

// Both boards draw the program alike; the engine drew some of it itself.
void ExpectSame(const std::string& name, const std::vector<Program>& parts, int windows = 1, uint32_t contexts = 4) {
  SCOPED_TRACE(name);
  const Picture host = Draw(false, parts, windows, contexts);
  const Picture engine = Draw(true, parts, windows, contexts);
  // The host run must not touch the engine and the engine run must use it, or the comparison below
  // would prove nothing.
  EXPECT_EQ(host.vertexRecords, 0u);
  EXPECT_GT(engine.vertexRecords, 0u);
  // ASSERT leaves the function, which keeps the indexing of engine.windows and of b below within
  // bounds.
  ASSERT_EQ(host.windows.size(), engine.windows.size());
  for (size_t k = 0; k < host.windows.size(); ++k) {
    const std::vector<uint8_t>& a = host.windows[k];
    const std::vector<uint8_t>& b = engine.windows[k];
    ASSERT_EQ(a.size(), b.size());
    // `bad` counts differing bytes, `first` is the index of the first one, and `lit` counts the
    // host's colour bytes above 8. Alpha is left out of `lit` because the clear already sets it to
    // 1.
    size_t bad = 0, first = 0, lit = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      // A difference of exactly 1 passes. The increment runs only for a byte that differs by more,
      // and `first` is set only while the count is still 0.
      if (std::abs(int(a[i]) - int(b[i])) > 1 && bad++ == 0) first = i;
      if (i % 4 != 3 && a[i] > 8) ++lit;
    }
    // Where they differ, every other row: h drawn by the host alone, e by
    // the engine alone, # by both.
    std::string map;
    // The map is built only after a difference was found: 40 rows of 80 characters.
    for (int y = 0; bad && y < kSize; y += 2) {
      for (int x = 0; x < kSize; ++x) {
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        // `i` points at the red byte, so a pixel with green or blue but no red shows as a dot.
        map += a[i] > 8 ? (b[i] > 8 ? '#' : 'h') : (b[i] > 8 ? 'e' : '.');
      }
      map += '\n';
    }
    // Two black windows would compare equal, so the host must have drawn something visible. In the
    // message below, a first index of 6566 is pixel 1641, which is column 41 of row 20, channel 2.
    EXPECT_GT(lit, 0u) << "window " << k << " drew nothing";
    EXPECT_EQ(bad, 0u) << "window " << k << ": first at pixel (" << (first / 4) % kSize << ", "
                       << (first / 4) / kSize << ") channel " << first % 4 << ": host " << int(a[first])
                       << ", engine " << int(b[first]) << "\n" << map;
  }
}

// The common case: one part in one window, with the default of four context slots.
void ExpectSame(const std::string& name, const Program& program) { ExpectSame(name, std::vector<Program>{program}); }

// ---- Building blocks --------------------------------------------------------------------

void Vc(float x, float y, float z, float r, float g, float b) {
  // The colour must come first, since glVertex takes the colour that is current when it is called.
  glColor3f(r, g, b);
  glVertex3f(x, y, z);
}

// The second triangle runs through depths 0.5, -0.5 and 0 and so crosses the plane of the first.
// Without a depth test it simply covers it. Lighting, fog, stipple and polygon mode are left to
// the caller.
void SmoothTriangles() {
  glBegin(GL_TRIANGLES);
  Vc(4, 4, 0, 1, 0, 0);
  Vc(76, 10, 0, 0, 1, 0);
  Vc(36, 74, 0, 0, 0, 1);
  Vc(2, 50, 0.5f, 1, 1, 0);
  Vc(24, 36, -0.5f, 0, 1, 1);
  Vc(10, 78, 0, 1, 0, 1);
  glEnd();
}

// A ring of n vertices around (cx, cy), colours walking around the wheel.
void Ring(GLenum mode, float cx, float cy, float radius, int n, bool centre = false) {
  // With a centre the loop runs one step further and lands on the first rim position again, which
  // closes a fan: n = 8 sends 10 vertices, the centre and rim points 0 to 8. Without it exactly n
  // vertices are sent, counter-clockwise.
  glBegin(mode);
  if (centre) Vc(cx, cy, 0, 1, 1, 1);
  for (int i = 0; i <= n - (centre ? 0 : 1); ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    Vc(cx + radius * std::cos(a), cy + radius * std::sin(a), 0, 0.5f + 0.5f * std::cos(a),
       0.5f + 0.5f * std::sin(a), float(i % 3) / 2.0f);
  }
  glEnd();
}

// A w of 0 makes the light directional. Its direction is transformed by the modelview matrix
// current at this call, so a caller that wants another matrix to apply must load it first.
void DirectionalLight() {
  const GLfloat position[4] = {0.3f, 0.5f, 1.0f, 0.0f}, ambient[4] = {0.1f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
}

// Vertices come in pairs at one x, the even one at y 10 and the odd one at y 70. With n = 16 the
// last pair stands at 4 + 72 * 7 / 8 = 67. The triangles wind clockwise, so by default they are
// back faces. With materialEach the front diffuse colour changes inside glBegin, before vertices
// 2, 5, 8 and so on.
void LitStrip(int n, bool materialEach) {
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < n; ++i) {
    if (materialEach && i % 3 == 2) {
      const GLfloat d[4] = {0.2f + 0.1f * float(i % 7), 0.9f - 0.1f * float(i % 5), 0.4f, 1.0f};
      glMaterialfv(GL_FRONT, GL_DIFFUSE, d);
    }
    const float x = 4.0f + 72.0f * float(i / 2) / float(n / 2);
    glNormal3f(0.3f * (x / kSize - 0.5f), i % 2 ? 0.2f : -0.2f, 1.0f);
    glVertex3f(x, i % 2 ? 70.0f : 10.0f, 0.0f);
  }
  glEnd();
}

// ---- Scenes ----------------------------------------------------------------------------------

TEST(EngineMachine, UnlitPrimitivesDrawAsOnTheHost) {
  // State such as the shade model is not put back at the end of a scene, because the next
  // ExpectSame starts with new machines and contexts.
  ExpectSame("smooth triangles", SmoothTriangles);
  ExpectSame("flat strip and polygon", [] {
    // Flat shading colours triangle i of a strip from vertex i + 2 but a polygon from its first
    // vertex, so the scene covers both rules.
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLE_STRIP);
    Vc(4, 4, 0, 1, 0, 0);
    Vc(10, 70, 0, 0, 1, 0);
    Vc(30, 8, 0, 0, 0, 1);
    Vc(36, 68, 0, 1, 1, 0);
    Vc(70, 4, 0, 0, 1, 1);
    Vc(74, 76, 0, 1, 0, 1);
    glEnd();
    Ring(GL_POLYGON, 20, 20, 14, 7);
  });
  ExpectSame("quads, quad strip and fan with depth", [] {
    glEnable(GL_DEPTH_TEST);
    // The first quad is not planar: its corners alternate between z 0.5 and -0.5. Where it passes
    // through the second quad depends on the diagonal it is split along, so both paths must split
    // it alike.
    glBegin(GL_QUADS);
    Vc(4, 4, 0.5f, 1, 0, 0);
    Vc(60, 4, -0.5f, 0, 1, 0);
    Vc(60, 60, 0.5f, 0, 0, 1);
    Vc(4, 60, -0.5f, 1, 1, 1);
    Vc(20, 20, 0, 1, 1, 0);
    Vc(76, 20, 0, 1, 0.5f, 0);
    Vc(76, 76, 0, 0, 1, 1);
    Vc(20, 76, 0, 0.5f, 1, 1);
    glEnd();
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < 10; ++i) Vc(2.0f + 8.0f * float(i / 2), i % 2 ? 50.0f : 74.0f, 0.2f, float(i % 3) / 2, 0.5f, 1);
    glEnd();
    Ring(GL_TRIANGLE_FAN, 50, 50, 20, 8, true);
  });
  ExpectSame("records past their limits: a polygon of 30, a fan of 26, triangles and a long strip", [] {
    // The polygon has 30 vertices and the fan 27, its centre plus 26 rim points, as Ring closes
    // it. Nine separate triangles and a strip of 44 vertices follow.
    Ring(GL_POLYGON, 22, 22, 18, 30);
    Ring(GL_TRIANGLE_FAN, 58, 58, 18, 25, true);
    glBegin(GL_TRIANGLES);
    // Triangle k has its base from 4 + 9k to 13 + 9k at y 40 and its tip at (10 + 9k, 48): the
    // first is (4, 40), (13, 40), (10, 48).
    for (int i = 0; i < 27; ++i) Vc(4.0f + 3.0f * float(i) + (i % 3 == 1 ? 6.0f : 0.0f), 40.0f + (i % 3 == 2 ? 8.0f : 0.0f),
                                    0, float(i % 2), float(i % 5) / 4, 0.5f);
    glEnd();
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 44; ++i) Vc(2.0f + 1.7f * float(i), i % 2 ? 8.0f : 2.0f, 0, 0.3f, float(i % 4) / 3, 0.9f);
    glEnd();
  });
  ExpectSame("a display list", [] {
    // GL_COMPILE stores the commands without running them, so every pixel of this scene comes from
    // glCallList.
    glNewList(1, GL_COMPILE);
    SmoothTriangles();
    Ring(GL_TRIANGLE_FAN, 50, 50, 20, 8, true);
    glEndList();
    glCallList(1);
  });
  ExpectSame("four-component vertices", [] {
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    // The division by w puts the corners at (4, 4), (70, 10) and (30, 60).
    glVertex4f(8, 8, 0, 2);
    glColor3f(0, 1, 0);
    glVertex4f(35, 5, 0, 0.5f);
    glColor3f(0, 0, 1);
    glVertex4f(45, 90, 0, 1.5f);
    glEnd();
  });
}

TEST(EngineMachine, PointsLinesAndOutlinesDrawAsOnTheHost) {
  ExpectSame("points, wide points and lines", [] {
    glBegin(GL_POINTS);
    for (int i = 0; i < 30; ++i) Vc(3.0f + 2.5f * float(i), 5.0f + float(i % 7) * 3, 0, 1, float(i % 3) / 2, 0.5f);
    glEnd();
    glPointSize(4);
    glBegin(GL_POINTS);
    Vc(20, 60, 0, 0, 1, 0);
    Vc(60, 60, 0, 1, 0, 1);
    glEnd();
    glBegin(GL_LINES);
    for (int i = 0; i < 16; ++i) Vc(4.0f + 4.5f * float(i), i % 2 ? 70.0f : 40.0f, 0, 0.2f, 1, float(i % 4) / 3);
    glEnd();
  });
  ExpectSame("a stippled strip of 30 and a loop of 24", [] {
    // The pattern has six bits on and two off, each stretched by the factor 2: 12 pixels drawn, 4
    // skipped. Within a strip the pattern runs on from segment to segment, so it must not start
    // again where a long strip is split.
    glLineStipple(2, 0x3F3F);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < 30; ++i) Vc(2.0f + 2.6f * float(i), 10.0f + float(i % 5) * 6, 0, 1, 1, float(i % 2));
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    Ring(GL_LINE_LOOP, 40, 56, 20, 24);
  });
  ExpectSame("a wide lit line loop", [] {
    DirectionalLight();
    glLineWidth(3);
    // Lighting is on without GL_COLOR_MATERIAL, so Ring's colours have no effect and this one
    // normal shades the whole loop.
    glNormal3f(0.2f, 0.1f, 1.0f);
    Ring(GL_LINE_LOOP, 40, 40, 28, 9);
  });
  // The fifth vertex's edge flag off leaves its edge out of the outline.
  ExpectSame("outlined polygon with an edge flag off", [] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_POLYGON);
    for (int i = 0; i < 8; ++i) {
      const float a = 6.2831853f * float(i) / 8.0f;
      // The flag is taken along with the vertex and governs the edge that starts there. Here that
      // is the edge from (10, 40) to about (18.8, 18.8).
      glEdgeFlag(i != 4);
      Vc(40 + 30 * std::cos(a), 40 + 30 * std::sin(a), 0, 1, 1, 1);
    }
    glEnd();
  });
  ExpectSame("triangles and quads drawn as points and outlines", [] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    SmoothTriangles();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_QUADS);
    Vc(10, 10, 0, 1, 0, 0);
    Vc(70, 12, 0, 0, 1, 0);
    // Leaves out the edge from the third vertex to the fourth. The flag is turned on again before
    // the fourth, so the closing edge back to the first is drawn.
    glEdgeFlag(GL_FALSE);
    Vc(66, 70, 0, 0, 0, 1);
    glEdgeFlag(GL_TRUE);
    Vc(8, 66, 0, 1, 1, 0);
    glEnd();
  });
}

// A flat-shaded polygon drawn as lines takes its provoking vertex's colour
// on every edge (the last vertex of each triangle or quad, the first of a
// polygon), drawn whole or clipped, thin or wide, on either board.
TEST(EngineMachine, FlatOutlinesTakeTheProvokingColourOnEveryEdge) {
  constexpr int kNone = -1;
  struct Case {
    const char* name;
    GLenum mode;
    int corners[4];  // into the square's corners, in GL order; -1 ends
    // Colour index of the bottom, right, top and left sides and of the
    // diagonal from the bottom left corner; kNone where nothing is drawn.
    int expect[5];
  };
  // The fan shows how the table is traced. Triangle (0, 1, 2) outlines the bottom, right and
  // diagonal in colour 2, then triangle (0, 2, 3) draws the diagonal, top and left in colour 3, so
  // the shared diagonal ends in 3.
  static const Case cases[] = {
      {"quad", GL_QUADS, {0, 1, 2, 3}, {3, 3, 3, 3, kNone}},
      {"quad strip", GL_QUAD_STRIP, {0, 3, 1, 2}, {3, 3, 3, 3, kNone}},
      {"polygon", GL_POLYGON, {0, 1, 2, 3}, {0, 0, 0, 0, kNone}},
      {"triangle", GL_TRIANGLES, {0, 1, 2, -1}, {2, 2, kNone, kNone, 2}},
      // The second triangle's diagonal is drawn last.
      {"fan", GL_TRIANGLE_FAN, {0, 1, 2, 3}, {2, 2, 3, 3, 3}},
  };
  static const float kColour[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  // Midpoints of the four sides and of the diagonal, in GL coordinates and in the order of
  // Case::expect.
  const int samples[5][2] = {{40, 10}, {70, 40}, {40, 70}, {10, 40}, {40, 40}};
  for (const Case& c : cases)
    for (bool clipped : {false, true})
      for (float width : {1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << c.name << (clipped ? ", clipped" : "") << ", width " << width);
        const std::vector<Program> parts{[&c, clipped, width] {
          glShadeModel(GL_FLAT);
          glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
          glLineWidth(width);
          // The right side crosses the window's edge when clipped.
          const float square[4][2] = {{10, 10}, {clipped ? 90.0f : 70.0f, 10}, {70, 70}, {10, 70}};
          glBegin(c.mode);
          // Colours follow the order in which vertices are sent, not the corners. The quad strip
          // sends corners 0, 3, 1, 2, so its provoking colour 3 is sent with corner 2.
          for (int k = 0; k < 4 && c.corners[k] >= 0; ++k) {
            glColor3fv(kColour[k]);
            glVertex2fv(square[c.corners[k]]);
          }
          glEnd();
        }};
        for (bool engine : {false, true}) {
          SCOPED_TRACE(engine ? "engine" : "host");
          const Picture p = Draw(engine, parts);
          ASSERT_EQ(p.windows.size(), 1u);
          for (int k = 0; k < 5; ++k) {
            // The clipped right side no longer reaches its sample at (70, 40), which must then be
            // black.
            const int want = clipped && k == 1 ? kNone : c.expect[k];
            // GL counts rows from the bottom and the picture from the top: sample (40, 10) lies in
            // row 69, at byte (69 * 80 + 40) * 4 = 22240.
            const size_t at = (size_t(kSize - 1 - samples[k][1]) * kSize + size_t(samples[k][0])) * 4;
            // No tolerance is needed: the colour components are 0 or 1 and do not vary along an
            // edge.
            for (int ch = 0; ch < 3; ++ch)
              EXPECT_EQ(int(p.windows[0][at + size_t(ch)]), want == kNone ? 0 : int(kColour[want][ch] * 255.0f))
                  << "side " << k << " channel " << ch;
          }
        }
      }
}

// Drawn as points, it takes that colour at every vertex.
TEST(EngineMachine, FlatPolygonPointsTakeTheProvokingColour) {
  struct Case {
    const char* name;
    GLenum mode;
    // `count` vertices are sent, and every point must show the colour of the one at index
    // `provoking`.
    int count, provoking;
  };
  static const Case cases[] = {{"quad", GL_QUADS, 4, 3}, {"polygon", GL_POLYGON, 4, 0}, {"triangle", GL_TRIANGLES, 3, 2}};
  static const float kColour[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  static const int kCorner[4][2] = {{10, 10}, {70, 10}, {70, 70}, {10, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Program> parts{[&c] {
      glShadeModel(GL_FLAT);
      glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
      glPointSize(3);
      glBegin(c.mode);
      for (int k = 0; k < c.count; ++k) {
        glColor3fv(kColour[k]);
        // The half puts the vertex on a pixel centre, so a 3 pixel point reaches one pixel to each
        // side and the pixel read back is its middle.
        glVertex2f(float(kCorner[k][0]) + 0.5f, float(kCorner[k][1]) + 0.5f);
      }
      glEnd();
    }};
    for (bool engine : {false, true}) {
      SCOPED_TRACE(engine ? "engine" : "host");
      const Picture p = Draw(engine, parts);
      ASSERT_EQ(p.windows.size(), 1u);
      for (int k = 0; k < c.count; ++k) {
        const size_t at = (size_t(kSize - 1 - kCorner[k][1]) * kSize + size_t(kCorner[k][0])) * 4;
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_EQ(int(p.windows[0][at + size_t(ch)]), int(kColour[c.provoking][ch] * 255.0f))
              << "vertex " << k << " channel " << ch;
      }
    }
  }
}

TEST(EngineMachine, LightingFogAndClippingDrawAsOnTheHost) {
  ExpectSame("directional light with specular", [] {
    DirectionalLight();
    const GLfloat specular[4] = {0.7f, 0.7f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20.0f);
    LitStrip(16, false);
  });
  ExpectSame("material changing along a strip", [] {
    DirectionalLight();
    LitStrip(30, true);
  });
  // The quad goes to the engine as its first, second, fourth and third
  // vertex: a material change at the third or fourth stays with its vertex.
  for (int at : {2, 3, 6, 7}) {
    ExpectSame("quads with a material change at vertex " + std::to_string(at + 1), [at] {
      DirectionalLight();
      glBegin(GL_QUADS);
      glNormal3f(0.1f, 0.2f, 1.0f);
      const float xy[8][2] = {{5, 5}, {35, 5}, {35, 35}, {5, 35}, {40, 40}, {75, 40}, {75, 75}, {40, 75}};
      for (int i = 0; i < 8; ++i) {
        // The red stays set for the vertices that follow. With `at` = 2, vertices 2 to 7 are red
        // and only 0 and 1 keep the default, so a change tied to the wrong vertex shows in the
        // blend across the first quad.
        if (i == at) {
          const GLfloat red[4] = {1, 0.1f, 0.1f, 1};
          glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
        }
        glVertex3f(xy[i][0], xy[i][1], 0);
      }
      glEnd();
    });
  }
  // The engine never sees the vertices of a primitive the host draws, nor
  // the material changes they carry.
  ExpectSame("a material change inside a primitive the host draws", [] {
    DirectionalLight();
    Ring(GL_TRIANGLE_FAN, 60, 60, 10, 6, true);
    // The plane keeps x >= 0 and so cuts nothing from this triangle; having it enabled is enough
    // to send the triangle to the host.
    const GLdouble plane[4] = {1, 0, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    glBegin(GL_TRIANGLES);
    const GLfloat red[4] = {1, 0, 0, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
    glVertex3f(5, 5, 0);
    glVertex3f(30, 5, 0);
    glVertex3f(5, 30, 0);
    glEnd();
    glDisable(GL_CLIP_PLANE0);
    // These triangles are lit with the red set inside the clipped primitive, so they come out
    // wrong if the engine still holds the earlier material.
    SmoothTriangles();
  });
  ExpectSame("two-sided lighting with a back material", [] {
    DirectionalLight();
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    const GLfloat back[4] = {0.1f, 0.2f, 0.9f, 1.0f};
    glMaterialfv(GL_BACK, GL_DIFFUSE, back);
    // The first triangle winds counter-clockwise and is a front face. The second winds clockwise,
    // so it takes the back material and the negated normal.
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex3f(4, 4, 0);
    glVertex3f(76, 8, 0);
    glVertex3f(36, 40, 0);
    glVertex3f(4, 76, 0);
    glVertex3f(76, 76, 0);
    glVertex3f(36, 44, 0);
    glEnd();
  });
  // A front material change at the sixth vertex moves the strip to a record
  // that repeats its fourth vertex, a zero-area triangle that only keeps the
  // winding: the host never sees it, so no back face is outlined or drawn
  // as points there, nor where that record opens the next half. A strip
  // that itself starts with one vertex twice outlines that back face on
  // both paths.
  struct StripCase {
    const char* name;
    GLenum backMode;
    bool firstTwice;
    int strips;
  };
  static const StripCase strips[] = {
      {"a strip restarted at an odd triangle, back faces outlined", GL_LINE, false, 1},
      {"a strip restarted at an odd triangle, back faces as points", GL_POINT, false, 1},
      {"strips restarted at an odd triangle, some across halves", GL_LINE, false, 1000},
      {"a strip starting with one vertex twice, back faces outlined", GL_LINE, true, 1},
  };
  for (const StripCase& c : strips) {
    ExpectSame(c.name, [&c] {
      DirectionalLight();
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
      const GLfloat back[4] = {0.1f, 0.2f, 0.9f, 1.0f};
      glMaterialfv(GL_BACK, GL_DIFFUSE, back);
      glPolygonMode(GL_BACK, c.backMode);
      for (int strip = 0; strip < c.strips; ++strip) {
        glBegin(GL_TRIANGLE_STRIP);
        glNormal3f(0, 0, 1);
        for (int i = 0; i < 8; ++i) {
          if (i == 5) {
            // The green value and the x offset below step with the strip number, so each strip
            // sets a material that differs from the one before it. Green runs from 0.3 to about
            // 0.35 and starts over after 100 strips.
            const GLfloat front[4] = {0.9f, 0.3f + 0.0005f * float(strip % 100), 0.1f, 1.0f};
            glMaterialfv(GL_FRONT, GL_DIFFUSE, front);
          }
          // Front faces either way: the repeated vertex turns the winding.
          const float x = 6.0f + 10.0f * float(i) + 0.01f * float(strip % 100);
          // Normally the first triangle is (6, 70), (16, 10), (26, 70), counter-clockwise. With
          // the first vertex doubled, the rows swap: (6, 10), (16, 70), (26, 10) is clockwise but
          // comes second in the strip, where GL reverses the order, so it is a front face too.
          const float y = (i % 2 != 0) != c.firstTwice ? 10.0f : 70.0f;
          glVertex3f(x, y, 0.0f);
          if (i == 0 && c.firstTwice) glVertex3f(x, y, 0.0f);
        }
        glEnd();
      }
    });
  }
  ExpectSame("positional and spot lights, local viewer", [] {
    const GLfloat p1[4] = {10, 60, 40, 1}, p2[4] = {40, 20, 40, 1}, green[4] = {0.2f, 0.6f, 0.2f, 1};
    const GLfloat spot[3] = {0.1f, 0.0f, -1.0f}, specular[4] = {0.3f, 0.3f, 0.6f, 1};
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, green);
    // The light stands 40 units above the drawing plane, so at the point straight below it the
    // factor is 1 / (1 + 0.01 * 40), about 0.71.
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.01f);
    glLightfv(GL_LIGHT2, GL_POSITION, p2);
    glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, spot);
    glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 30);
    glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 4);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHT2);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 8);
    DirectionalLight();
    LitStrip(20, false);
  });
  for (int variant = 0; variant < 3; ++variant) {
    ExpectSame(variant == 0 ? "back faces culled" : variant == 1 ? "front faces culled" : "clockwise front faces",
               [variant] {
                 DirectionalLight();
                 glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
                 // LitStrip winds clockwise and Ring counter-clockwise. Culling back faces leaves
                 // the polygon, culling front faces leaves the strip, and GL_CW swaps which of the
                 // two counts as front.
                 if (variant < 2) {
                   glEnable(GL_CULL_FACE);
                   glCullFace(variant == 0 ? GL_BACK : GL_FRONT);
                 } else {
                   glFrontFace(GL_CW);
                 }
                 LitStrip(16, false);
                 Ring(GL_POLYGON, 40, 40, 12, 6);
               });
  }
  ExpectSame("polygon stipple", [] {
    GLubyte pattern[128];
    // A pattern row is 4 bytes, so the byte value changes after every two rows and the pattern is
    // a checkerboard of cells 4 pixels wide and 2 high.
    for (int i = 0; i < 128; ++i) pattern[i] = (i / 8) % 2 ? 0xF0 : 0x0F;
    glPolygonStipple(pattern);
    glEnable(GL_POLYGON_STIPPLE);
    SmoothTriangles();
    glDisable(GL_POLYGON_STIPPLE);
    Ring(GL_LINE_LOOP, 40, 40, 30, 12);
  });
  ExpectSame("colour material", [] {
    DirectionalLight();
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // From here glColor sets the ambient and diffuse material, so the vertex colours of
    // SmoothTriangles count although lighting is on.
    glEnable(GL_COLOR_MATERIAL);
    glNormal3f(0.1f, 0.2f, 1.0f);
    SmoothTriangles();
  });
  for (GLenum mode : {GLenum(GL_LINEAR), GLenum(GL_EXP), GLenum(GL_EXP2)}) {
    ExpectSame(mode == GL_LINEAR ? "linear fog" : mode == GL_EXP ? "exp fog" : "exp2 fog", [mode] {
      const GLfloat colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
      glEnable(GL_FOG);
      glFogi(GL_FOG_MODE, GLint(mode));
      glFogfv(GL_FOG_COLOR, colour);
      glFogf(GL_FOG_DENSITY, 1.5f);
      // Only linear fog uses start and end, and only the exponential modes use the density. For a
      // vertex at z 0 the linear factor is 0.8 / 1.3, about 0.62, so some of its own colour
      // remains.
      glFogf(GL_FOG_START, -0.5f);
      glFogf(GL_FOG_END, 0.8f);
      SmoothTriangles();
    });
  }
  ExpectSame("the near plane in perspective", [] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    DirectionalLight();
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    // This vertex lies in front of the near plane at distance 1 and the other two behind it, so
    // the triangle must be cut. The second triangle is beyond the near plane but leaves the view
    // on the left, where x -4 exceeds the half-width of 3 at z -3.
    glVertex3f(-0.5f, -0.5f, -0.5f);
    glVertex3f(0.8f, -0.4f, -3);
    glVertex3f(0.0f, 0.9f, -3);
    glVertex3f(-4, -1, -3);
    glVertex3f(-1, -1, -2);
    glVertex3f(-1.5f, 1, -2.5f);
    glEnd();
  });
  // The clip plane sends one object to the host in the middle of the half.
  ExpectSame("a half mixing engine and host primitives", [] {
    Ring(GL_TRIANGLE_FAN, 20, 20, 16, 9, true);
    // The plane keeps x >= y. The polygon below comes no closer than about 2.5 units to it, so it
    // is drawn whole.
    const GLdouble plane[4] = {1, -1, 0, 0};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
    Ring(GL_POLYGON, 58, 30, 18, 11);
    glDisable(GL_CLIP_PLANE0);
    SmoothTriangles();
  });
}

// A half whose transfer fails loses the state loads it carried; the next
// half loads everything again and draws as the host does.
TEST(EngineMachine, AFailedSubmissionIsFollowedByAHalfThatDrawsRight) {
  ExpectSame("after a failed transfer", [] {
    DirectionalLight();
    LitStrip(10, false);
    // Gets the first strip submitted before the failure is set up, so that the failure meets the
    // next half instead.
    glFinish();
    MachineBoard()->FailControl(kVexaDmaDevice, IOCTL_VEXADMA_TRANSFER, ERROR_GEN_FAILURE, 1);
    const GLfloat position[4] = {-0.6f, 0.2f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glTranslatef(3.0f, 2.0f, 0.0f);
    LitStrip(10, false);
    glFinish();  // this half is lost
    // Only the last strip can remain in the picture. It depends on the light position and
    // translation set before the lost strip, so it is wrong unless that state is loaded again.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LitStrip(14, false);
  });
}

// Anywhere for lines, triangles, strips and fans; polygons and quads convex
// and planar, as OpenGL defines them only so.
template <class Unit>
std::array<float, 3> RandomPosition(GLenum mode, int i, int n, Unit& unit) {
  // Both numbers are drawn before the switch in every mode, even where spread goes unused, which
  // keeps the random sequence simple to follow.
  const float z = unit() - 0.5f;
  const float spread = 4.0f + 72.0f * unit();
  switch (mode) {
    case GL_POLYGON: {
      // Each vertex stays in the first 80% of its own slice of the circle, so the angles rise and
      // the outline is convex in x and y. With n = 4, vertex 1 lies between 90 and 162 degrees.
      const float a = 6.2831853f * (float(i) + 0.8f * unit()) / float(n);
      return {40 + 34 * std::cos(a), 40 + 34 * std::sin(a), z};
    }
    case GL_QUADS: {
      const float a = 1.5707963f * (float(i % 4) + 0.8f * unit());
      const float cx = 12 + 8 * float((i / 4) % 8), cy = 12 + 56 * unit();
      return {cx + 10 * std::cos(a), cy + 10 * std::sin(a), z};
    }
    case GL_QUAD_STRIP:
      // Both vertices of a pair share one x, the odd one at y 44 to 74 and the even one at 6 to
      // 36, so the sides never cross. With n = 10 the first pair stands at 4 + 72 / 11, about
      // 10.5.
      return {4.0f + 72.0f * float(i / 2 * 2 + 1) / float(n + 1), i % 2 ? 44 + 30 * unit() : 36 - 30 * unit(), z};
    default:
      return {spread, 4.0f + 72.0f * unit(), z};
  }
}

// Random primitives in random states the engine takes (no textures, no
// points: their sizes are not at stake here).
void RandomProgram(uint32_t seed, int primitives) {
  // Both machines must get the same program, so everything random comes from this seeded
  // generator, whose sequence the C++ standard fixes. Adding or removing a draw changes what
  // follows it for every seed, including the seeds picked out for particular cases.
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
  auto unit = [&rng] { return float(rng() % 1000) / 999.0f; };
  glEnable(GL_DEPTH_TEST);
  const GLfloat position[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glEnable(GL_LIGHT0);
  const GLenum caps[] = {GL_LIGHTING, GL_CULL_FACE, GL_COLOR_MATERIAL, GL_NORMALIZE};
  const GLenum faces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
  const GLenum props[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
  for (int prim = 0; prim < primitives; ++prim) {
    // The changes below stay in force for later primitives, so state piles up over the program.
    if (pick(3) == 0) {
      const bool on = pick(2);
      (on ? glEnable : glDisable)(caps[pick(4)]);
    }
    if (pick(6) == 0) glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, pick(2));
    if (pick(6) == 0) glShadeModel(pick(2) ? GL_FLAT : GL_SMOOTH);
    if (pick(8) == 0) {
      const GLenum face = faces[pick(3)];
      glPolygonMode(face, pick(3) ? GL_FILL : GL_LINE);
    }
    // Modes 1 to 9 are GL_LINES to GL_POLYGON; GL_POINTS is 0 and so never picked.
    const GLenum mode = GLenum(1 + pick(9));
    // A third of the primitives have 20 to 49 vertices, the others 3 to 12. The count need not
    // suit the mode: GL ignores the vertices of an incomplete last primitive, such as the fifth of
    // a quad list.
    const int n = pick(3) == 0 ? 20 + pick(30) : 3 + pick(10);
    glBegin(mode);
    for (int i = 0; i < n; ++i) {
      switch (pick(5)) {
        case 0: {
          // Drawn into variables first, because the arguments of a call may be evaluated in any
          // order and the program would then depend on the compiler.
          const float r = unit(), g = unit(), b = unit();
          glColor3f(r, g, b);
          break;
        }
        case 1: {
          const float x = unit() - 0.5f, y = unit() - 0.5f;
          glNormal3f(x, y, 1.0f);
          break;
        }
        case 2: {
          const GLfloat v[4] = {unit(), unit(), unit(), 1.0f};
          const GLenum face = faces[pick(3)];
          glMaterialfv(face, props[pick(5)], v);
          break;
        }
        case 3: glEdgeFlag(GLboolean(pick(4) != 0)); break;
        default: break;
      }
      glVertex3fv(RandomPosition(mode, i, n, unit).data());
    }
    glEnd();
  }
}

// Among them: lighting turned on after two-sided lighting (seeds 10, 16,
// 36), flat outlines of quads and triangles with colour changes; from
// further on, strips whose record restarted at an odd triangle beside
// outlined back faces.
TEST(EngineMachine, RandomProgramsDrawAsOnTheHost) {
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed < 120; ++seed) seeds.push_back(seed);
  // With the first 119 seeds this makes 124 programs, each drawn on two new machines.
  seeds.insert(seeds.end(), {360, 369, 583, 620, 1111});
  for (uint32_t seed : seeds) ExpectSame("seed " + std::to_string(seed), [seed] { RandomProgram(seed, 40); });
}

// Gives demo::DrawTorus and demo::DrawGear the GL calls they draw with, so the meshes go through
// the same driver as the other scenes.
demo::GlCalls Calls() {
  demo::GlCalls gl;
  gl.begin = [](unsigned mode) { glBegin(mode); };
  gl.end = [] { glEnd(); };
  gl.normal3f = [](float x, float y, float z) { glNormal3f(x, y, z); };
  gl.color3f = [](float r, float g, float b) { glColor3f(r, g, b); };
  gl.vertex3f = [](float x, float y, float z) { glVertex3f(x, y, z); };
  return gl;
}

void Material(float r, float g, float b, float shininess) {
  const GLfloat colour[4] = {r, g, b, 1.0f}, specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// The demo's torus and gear in its light, untextured.
void DemoScene(float turn) {
  // Replaces Prepare's pixel projection with a perspective one, and loads both matrices afresh so
  // that a second call in the same context does not add to the first.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 3, 20);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -8);
  const GLfloat position[4] = {4, 5, 8, 0}, white[4] = {1, 1, 1, 1}, ambient[4] = {0.15f, 0.15f, 0.15f, 1};
  // Set before the objects are rotated, so the light stays in place while the torus and gear turn.
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
  // Wipes the picture and depth of an earlier turn, which the interleaved test needs when it draws
  // this scene twice in one window.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const demo::GlCalls gl = Calls();
  glPushMatrix();
  glTranslatef(-1.3f, 0.3f, 0);
  glRotatef(55 + turn, 1, 0, 0);
  glRotatef(20, 0, 1, 0);
  Material(0.85f, 0.25f, 0.15f, 40);
  demo::DrawTorus(gl, 1.3f, 0.45f, 32, 16);
  glPopMatrix();
  glPushMatrix();
  glTranslatef(1.8f, -0.6f, 0.8f);
  glRotatef(-25 + turn, 0, 1, 0);
  glRotatef(10, 1, 0, 0);
  Material(0.2f, 0.5f, 0.9f, 20);
  demo::DrawGear(gl, 0.5f, 1.6f, 0.6f, 12, 0.4f);
  glPopMatrix();
}

TEST(EngineMachine, TheDemosTorusAndGear) { ExpectSame("torus and gear", [] { DemoScene(0); }); }

// Three windows share two context slots of the engine: every turn to the
// third evicts one, whose state comes back from its save area.
TEST(EngineMachine, ThreeWindowsOnTwoContextSlotsDrawnInterleaved) {
  // The order of the three push_back calls assigns the windows: Draw runs part i in window i % 3,
  // so each window gets the same entry of both rounds.
  std::vector<Program> parts;
  for (int round = 0; round < 2; ++round) {
    parts.push_back([round] {
      // Lighting is turned on only in round 0. The second strip is lit only if this window's state
      // survived the turns of the other two.
      if (round == 0) DirectionalLight();
      LitStrip(12 + 6 * round, round == 1);
    });
    parts.push_back([round] {
      if (round == 0) {
        glShadeModel(GL_FLAT);
        Ring(GL_POLYGON, 40, 40, 30, 9);
      } else {
        // GL_FLAT from round 0 still holds here, so these triangles must come out flat in spite of
        // the function's name.
        SmoothTriangles();
      }
    });
    parts.push_back([round] { DemoScene(float(round) * 15); });
  }
  ExpectSame("interleaved", parts, 3, 2);
}

}  // namespace
}  // namespace kmx
