// Windows resized while a context draws into them, on the simulated machine:
// OpenGL's window coordinates keep their origin at the bottom-left corner of
// the client area, so after any order of viewport, scissor, resize and
// drawing the window shows, pixel for pixel, what the same program shows in a
// window created at its final size.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

// One step of a program. kResize only acts on the window that starts at the
// other size; the window created at the final size skips it.
struct Step {
  enum Kind { kViewport, kScissor, kScissorOn, kNoScissor, kResize, kClear, kQuads, kRasterPos, kBitmap, kSwap, kFrame } kind;
  int x = 0, y = 0, w = 0, h = 0;
};

Step Viewport(int x, int y, int w, int h) { return {Step::kViewport, x, y, w, h}; }
Step Scissor(int x, int y, int w, int h) { return {Step::kScissor, x, y, w, h}; }
Step Resize() { return {Step::kResize}; }
Step At(Step::Kind kind) { return {kind}; }
Step RasterPos(int x, int y) { return {Step::kRasterPos, x, y}; }

// The unit square fills the viewport.
void UnitSquareProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Four quadrants of the viewport in four colours and a small square at its
// lower left corner: any vertical misplacement shows. No state changes, so
// that nothing but the resize itself can make the client look again.
void Quads() {
  const struct {
    float x0, y0, x1, y1, r, g, b;
  } quads[] = {{0, 0, 0.5f, 0.5f, 1, 0, 0},   {0.5f, 0, 1, 0.5f, 0, 1, 0}, {0, 0.5f, 0.5f, 1, 0, 0, 1},
               {0.5f, 0.5f, 1, 1, 1, 1, 0.5f}, {0, 0, 0.1f, 0.1f, 1, 0, 1}};
  glBegin(GL_QUADS);
  for (const auto& q : quads) {
    glColor3f(q.r, q.g, q.b);
    glVertex2f(q.x0, q.y0);
    glVertex2f(q.x1, q.y0);
    glVertex2f(q.x1, q.y1);
    glVertex2f(q.x0, q.y1);
  }
  glEnd();
}

// The raster position at GL window position (x, y) of the viewport.
void SetRasterPos(int x, int y) {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], -1, 1);
  glColor3f(1, 0.5f, 0);
  glRasterPos2i(x, y);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

// A 16 x 6 bitmap whose rows differ, at the raster position.
void DrawBitmap() {
  static const GLubyte bits[12] = {0xFF, 0xFF, 0x80, 0x01, 0xF0, 0x0F, 0x0F, 0xF0, 0xAA, 0x55, 0xC3, 0x3C};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBitmap(16, 6, 0, 0, 0, 0, bits);
}

struct Order {
  const char* name;
  int startWidth, startHeight;  // the resized window's first size
  int width, height;            // the final size
  std::vector<Step> steps;
};

struct Shown {
  std::vector<uint8_t> window;  // what the client area shows, top row first
  std::vector<uint8_t> front;   // glReadPixels of the front buffer, bottom row first
};

class WindowResizeMachine : public ::testing::Test {
 protected:
  explicit WindowResizeMachine(kmx::MachineConfig config = {}) : config_(config) {}

  void SetUp() override {
    machine_ = std::make_unique<kmx::Machine>(config_);
    ASSERT_TRUE(machine_->ok());
  }
  void TearDown() override { machine_.reset(); }

  // Runs the program in a window created at (w, h), resized to the order's
  // final size at its kResize step when that differs, and reads it back.
  Shown Run(const Order& o, int left, int top, int w, int h) {
    Shown shown;
    HWND window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, left, top, w, h, 0, 0, 0, nullptr);
    EXPECT_NE(window, 0u);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cDepthBits = 24;
    const int format = ChoosePixelFormat(dc, &want);
    EXPECT_GT(format, 0);
    EXPECT_TRUE(SetPixelFormat(dc, format, &want));
    HGLRC rc = wglCreateContext(dc);
    EXPECT_NE(rc, 0u);
    EXPECT_TRUE(wglMakeCurrent(dc, rc));
    glClearColor(0, 0, 0, 1);
    UnitSquareProjection();
    for (const Step& s : o.steps) {
      switch (s.kind) {
        case Step::kViewport: glViewport(s.x, s.y, s.w, s.h); break;
        case Step::kScissor: glScissor(s.x, s.y, s.w, s.h); break;
        case Step::kScissorOn: glEnable(GL_SCISSOR_TEST); break;
        case Step::kNoScissor: glDisable(GL_SCISSOR_TEST); break;
        case Step::kResize:
          if (w != o.width || h != o.height) {
            EXPECT_TRUE(MoveWindow(window, left, top, o.width, o.height, TRUE));
          }
          break;
        case Step::kClear: glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); break;
        case Step::kQuads: Quads(); break;
        case Step::kRasterPos: SetRasterPos(s.x, s.y); break;
        case Step::kBitmap: DrawBitmap(); break;
        case Step::kSwap: EXPECT_TRUE(SwapBuffers(dc)); break;
        case Step::kFrame:
          glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
          Quads();
          EXPECT_TRUE(SwapBuffers(dc));
          break;
      }
    }
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint32_t rw = 0, rh = 0;
    shown.window = kmx::ReadWindowPixels(window, &rw, &rh);
    EXPECT_EQ(rw, uint32_t(o.width));
    EXPECT_EQ(rh, uint32_t(o.height));
    glReadBuffer(GL_FRONT);
    shown.front.resize(size_t(o.width) * size_t(o.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, shown.front.data());
    wglMakeCurrent(0, 0);
    wglDeleteContext(rc);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return shown;
  }

  // The resized window against one created at the final size, at the same
  // place: every pixel of the client area, as shown and as read back.
  void Check(const Order& o, int left, int top) {
    SCOPED_TRACE(o.name);
    const Shown resized = Run(o, left, top, o.startWidth, o.startHeight);
    const Shown created = Run(o, left, top, o.width, o.height);
    ASSERT_EQ(resized.window.size(), created.window.size());
    size_t differing = 0, first = resized.window.size();
    for (size_t i = 0; i < resized.window.size(); i += 4)
      if (resized.window[i] != created.window[i] || resized.window[i + 1] != created.window[i + 1] ||
          resized.window[i + 2] != created.window[i + 2]) {
        if (first == resized.window.size()) first = i / 4;
        ++differing;
      }
    EXPECT_EQ(differing, 0u) << "first at column " << first % size_t(o.width) << ", row "
                             << first / size_t(o.width) << " from the top";
    EXPECT_TRUE(resized.front == created.front) << "glReadPixels of the front buffer differs";
    // Equal because something was drawn, not because nothing was.
    bool drawn = false;
    for (size_t i = 0; i + 2 < created.window.size(); i += 4)
      drawn |= created.window[i] != 0 || created.window[i + 1] != 0 || created.window[i + 2] != 0;
    EXPECT_TRUE(drawn) << "nothing of the drawing shows";
  }

  const kmx::MachineConfig config_;
  std::unique_ptr<kmx::Machine> machine_;
};

const Step kClear = At(Step::kClear), kBitmap = At(Step::kBitmap), kQuadsStep = At(Step::kQuads), kSwap = At(Step::kSwap),
           kFrame = At(Step::kFrame), kScissorOn = At(Step::kScissorOn), kNoScissor = At(Step::kNoScissor);

std::vector<Order> Orders() {
  return {
      // The window gets its size after the program set the viewport for it.
      {"viewport then resize then draw", 96, 24, 96, 80, {Viewport(0, 0, 96, 80), Resize(), kQuadsStep, kSwap}},
      {"resize then viewport then draw", 64, 24, 96, 80, {Resize(), Viewport(0, 0, 96, 80), kClear, kQuadsStep, kSwap}},
      // The viewport is never set again after the resize.
      {"grown", 64, 48, 96, 80, {Viewport(4, 6, 60, 40), kFrame, Resize(), kFrame}},
      {"shrunk", 96, 80, 72, 40, {Viewport(8, 4, 48, 30), kFrame, Resize(), kFrame}},
      // The scissor box is set once, before the resize.
      {"scissor set before the resize", 96, 48, 96, 80,
       {Viewport(0, 0, 96, 80), Scissor(5, 4, 50, 30), kFrame, Resize(), kClear, kScissorOn, kQuadsStep,
        kNoScissor, kSwap}},
      {"scissored clear after the resize", 96, 48, 96, 80,
       {Viewport(0, 0, 96, 80), Scissor(20, 10, 40, 30), kFrame, Resize(), kClear, kQuadsStep, kScissorOn, kClear,
        kNoScissor, kSwap}},
      {"raster position and bitmap after the resize", 96, 40, 96, 80,
       {Viewport(0, 0, 96, 80), kFrame, Resize(), kClear, kQuadsStep, RasterPos(10, 12), kBitmap, RasterPos(70, 60),
        kBitmap, kSwap}},
      // The raster position is a window position: it keeps its distance
      // from the bottom edge.
      {"raster position before the resize, bitmap after", 96, 40, 96, 80,
       {Viewport(0, 0, 96, 80), kFrame, RasterPos(10, 12), Resize(), kClear, kBitmap, kSwap}},
      // Resized between two frames that change no state and clear nothing;
      // the quads cover the whole client area.
      {"resize between frames without a clear", 96, 40, 96, 80,
       {Viewport(0, 0, 96, 80), kQuadsStep, kSwap, Resize(), kQuadsStep, kSwap}},
      // Drawn before the resize and not yet flushed: that frame may show the
      // old placement, the next one must not.
      {"a frame in flight, then the next", 96, 32, 96, 80,
       {Viewport(0, 0, 96, 80), kClear, kQuadsStep, Resize(), kSwap, kFrame}},
  };
}

TEST_F(WindowResizeMachine, EveryOrderShowsWhatAWindowOfTheFinalSizeShows) {
  for (const Order& o : Orders()) Check(o, 200, 150);
}

// A window across the boundary of two screens, side by side and stacked.
class StraddlingResize : public WindowResizeMachine, public ::testing::WithParamInterface<uint32_t> {
 protected:
  StraddlingResize() : WindowResizeMachine(Config()) {}
  static kmx::MachineConfig Config() {
    kmx::MachineConfig c;
    c.screens = 2;
    c.arrangement = GetParam();
    c.width = 640;
    c.height = 480;
    return c;
  }
};

TEST_P(StraddlingResize, ResizedAcrossTheScreensShowsWhatAWindowOfTheFinalSizeShows) {
  const bool sideBySide = GetParam() == 1;
  const int left = sideBySide ? 600 : 200, top = sideBySide ? 150 : 440;
  for (const Order& o : Orders()) Check(o, left, top);
}

INSTANTIATE_TEST_SUITE_P(Screens, StraddlingResize, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return std::string(i.param == 1 ? "SideBySide" : "Stacked");
                         });

}  // namespace
