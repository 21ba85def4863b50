// kmxdemo: boots the simulated machine, draws a desktop with two windows
// through GDI, renders a lit, depth-tested torus and gear wheel into a
// double-buffered OpenGL window through both drivers, swaps, and writes what
// the monitor shows as a PNG.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "kmx/machine.h"
#include "kmx/user.h"
#include "scene.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  kmx::MachineConfig machine;
  std::string out = "out/demo.png";
  int glWidth = 640, glHeight = 480;
};

void Usage() {
  std::puts(
      "usage: kmxdemo [--board 201|202|203|204] [--screens 1|2] [--mode WIDTHxHEIGHTxBITS]\n"
      "               [--window WIDTHxHEIGHT] [--out FILE.png]");
}

// Every option takes a value, so arguments are used up in pairs. False makes main print the usage
// and return 2, for --help as well as for a mistake.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h") return false;
    // Checked before the name, so an unknown word at the very end is reported as lacking a value.
    if (!value) {
      std::fprintf(stderr, "kmxdemo: %s needs a value\n", a.c_str());
      return false;
    }
    ++i;
    unsigned w = 0, h = 0, bits = 0;
    if (a == "--board") {
      o->machine.boardId = unsigned(std::strtoul(value, nullptr, 10));
    } else if (a == "--screens") {
      o->machine.screens = unsigned(std::strtoul(value, nullptr, 10));
    } else if (a == "--mode" && std::sscanf(value, "%ux%ux%u", &w, &h, &bits) == 3) {
      o->machine.width = w;
      o->machine.height = h;
      o->machine.bitsPerPixel = bits;
    } else if (a == "--window" && std::sscanf(value, "%ux%u", &w, &h) == 2 && w >= 16 && h >= 16) {
      o->glWidth = int(w);
      o->glHeight = int(h);
    } else if (a == "--out") {
      o->out = value;
    } else {
      // Also reached by a known option whose value does not fit, because the parsing is part of
      // the conditions above. "--mode 1024x768" fills two of three numbers, and "--window 640x8"
      // is below the minimum of 16.
      std::fprintf(stderr, "kmxdemo: bad option %s %s\n", a.c_str(), value);
      return false;
    }
  }
  return true;
}

// Each call of Done prints the time since the previous call, or since construction for the first.
// The clock is read before printing, so the printing itself counts towards the next stage.
class Stages {
 public:
  void Done(const char* what) {
    const Clock::time_point now = Clock::now();
    std::printf("  %-34s %8.1f ms\n", what, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

 private:
  Clock::time_point last_ = Clock::now();
};

// A window with a few lines of text and coloured blocks, drawn through GDI.
void DrawNoteWindow(int x, int y, int w, int h, const char* title, const std::vector<const char*>& lines,
                    COLORREF accent) {
  HWND window = CreateWindowExA(0, "note", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, 0, 0, 0, nullptr);
  // A note window that cannot be made is left out and the demo goes on.
  if (!window) return;
  HDC dc = GetDC(window);
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &client, white);
  HBRUSH band = CreateSolidBrush(accent);
  RECT top{0, 0, client.right, 24};
  FillRect(dc, &top, band);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  int row = 34;
  for (const char* line : lines) {
    TextOutA(dc, 10, row, line, int(std::strlen(line)));
    row += 18;
  }
  HPEN pen = CreatePen(PS_SOLID, 1, accent);
  SelectObject(dc, pen);
  // After the loop, row is already one step past the last text. Five lines end at 34 + 5 * 18 =
  // 124, so the rule lies at 130.
  MoveToEx(dc, 10, row + 6, nullptr);
  LineTo(dc, client.right - 10, row + 6);
  DeleteObject(white);
  DeleteObject(band);
  ReleaseDC(window, dc);
}

// Filled by OpenGlWindow and used until the end of main, which releases the context and the device
// context there.
struct GlWindow {
  HWND window = 0;
  HDC dc = 0;
  HGLRC rc = 0;
};

// Works in the order OpenGL on Windows needs: window, device context, pixel format, context, make
// current. On false, the handles obtained so far stay in g.
bool OpenGlWindow(int x, int y, int w, int h, GlWindow* g) {
  g->window = CreateWindowExA(0, "gl", "OpenGL", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, 0, 0, 0, nullptr);
  if (!g->window) return false;
  g->dc = GetDC(g->window);
  // Double-buffered with depth first; a board that offers none at this mode
  // still shows the scene with what it has.
  struct Want {
    DWORD flags;
    BYTE depth;
  } wants[] = {{PFD_DOUBLEBUFFER, 24}, {PFD_DOUBLEBUFFER, 0}, {0, 24}, {0, 0}};
  bool set = false;
  for (const Want& wt : wants) {
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | wt.flags;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cDepthBits = wt.depth;
    // The call returns the closest format, not necessarily one with all that was asked for, so the
    // format is read back and checked before it is set.
    const int format = ChoosePixelFormat(g->dc, &want);
    PIXELFORMATDESCRIPTOR got{};
    if (format <= 0 || !DescribePixelFormat(g->dc, format, sizeof got, &got)) continue;
    if ((wt.flags & PFD_DOUBLEBUFFER) && !(got.dwFlags & PFD_DOUBLEBUFFER)) continue;
    // Any depth buffer will do: a board that answers the wish for 24 bits with 16 is accepted.
    if (wt.depth && !got.cDepthBits) continue;
    if (!SetPixelFormat(g->dc, format, &got)) continue;
    std::printf("  pixel format %d: %s, %d colour bits, %d depth bits\n", format,
                (got.dwFlags & PFD_DOUBLEBUFFER) ? "double-buffered" : "single-buffered", got.cColorBits,
                got.cDepthBits);
    set = true;
    break;
  }
  if (!set) {
    std::fprintf(stderr, "kmxdemo: the display driver offers no OpenGL pixel format here (error %u)\n",
                 GetLastError());
    return false;
  }
  // The context takes its format from the device context, so this has to follow SetPixelFormat.
  g->rc = wglCreateContext(g->dc);
  if (!g->rc || !wglMakeCurrent(g->dc, g->rc)) {
    std::fprintf(stderr, "kmxdemo: no OpenGL context (error %u)\n", GetLastError());
    return false;
  }
  return true;
}

// Needs a current context and must run before RenderScene, which relies on the lights, the depth
// test and the view set here.
void SetUpScene(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = double(w) / double(h);
  // The view is 2 units high at the near distance of 3. At distance 8, where the scene sits, that
  // grows to 2 * 8 / 3, about 5.3 units, and a 640 x 480 window shows about 7.1 across.
  glFrustum(-aspect, aspect, -1.0, 1.0, 3.0, 20.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -8.0f);

  const GLfloat lightPosition[4] = {4.0f, 5.0f, 8.0f, 0.0f};
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const GLfloat ambient[4] = {0.15f, 0.15f, 0.15f, 1.0f};
  // The position goes through the modelview matrix in force at this moment. The fourth component
  // is 0, which makes it a direction, so the shift by -8 above does not change it.
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  // DrawnPixels repeats these three numbers to tell background from scene; change them together.
  glClearColor(0.05f, 0.05f, 0.12f, 1.0f);
  glClearDepth(1.0);
}

// With lighting on, the colour of a surface comes from its material. The specular part is the same
// for every object; shininess sets how tight the highlight is.
void Material(float r, float g, float b, float shininess) {
  const GLfloat color[4] = {r, g, b, 1.0f};
  const GLfloat specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// A checker of 64 x 64 texels and its mip levels, each the box average of
// the one above, for the boards that texture in their own texture memory.
void LoadCheckerTexture() {
  std::vector<uint32_t> level(64 * 64);
  // Squares of 8 texels change colour where the sum of their column and row is odd. The bytes lie
  // in memory lowest first, so 0xFF1E78F0 is red 240, green 120, blue 30.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) level[size_t(y * 64 + x)] = ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0xFF1E78F0u;
  // Seven levels, 64 down to 1. The minifying filter below reads between levels, and OpenGL treats
  // a texture with an incomplete chain as if texturing were off.
  for (int n = 64, l = 0; n >= 1; n /= 2, ++l) {
    glTexImage2D(GL_TEXTURE_2D, l, 3, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    // Leaves before the next size would be 1 / 2 = 0.
    if (n == 1) break;
    std::vector<uint32_t> next(size_t(n / 2) * size_t(n / 2));
    for (int y = 0; y < n / 2; ++y)
      for (int x = 0; x < n / 2; ++x) {
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) {
          uint32_t sum = 0;
          // k / 2 picks the row and k % 2 the column of the 2 x 2 block, so k = 3 is the texel at
          // 2y + 1, 2x + 1. Each colour byte is summed on its own so that no carry runs into its
          // neighbour.
          for (int k = 0; k < 4; ++k) sum += (level[size_t((2 * y + k / 2) * n + 2 * x + k % 2)] >> c) & 0xFF;
          // Adding 2 rounds to nearest: 240, 240, 255 and 255 sum to 990, and 992 / 4 gives 248.
          out |= ((sum + 2) / 4) << c;
        }
        next[size_t(y * (n / 2) + x)] = out;
      }
    level = std::move(next);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

kmx::demo::SceneCounts RenderScene(bool textured) {
  kmx::demo::GlCalls gl = kmx::demo::SystemGlCalls();
  kmx::demo::SceneCounts total;
  auto add = [&](kmx::demo::SceneCounts c) {
    total.vertices += c.vertices;
    total.triangles += c.triangles;
  };
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glPushMatrix();
  // The call nearest to the drawing acts first on the vertices: the torus is turned about y, then
  // about x, and moved last.
  glTranslatef(-1.3f, 0.3f, 0.0f);
  glRotatef(55.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(20.0f, 0.0f, 1.0f, 0.0f);
  if (textured) {
    // The checker, lit and modulated.
    LoadCheckerTexture();
    glEnable(GL_TEXTURE_2D);
    gl.texCoord2f = &glTexCoord2f;
    // White, because the texture is multiplied by the lit colour; a coloured material would tint
    // the checker.
    Material(1.0f, 1.0f, 1.0f, 40.0f);
  } else {
    Material(0.85f, 0.25f, 0.15f, 40.0f);
  }
  add(kmx::demo::DrawTorus(gl, 1.3f, 0.45f, 64, 32));
  // Cleared together with the texture switch, so the gear is drawn untextured in its own material.
  gl.texCoord2f = nullptr;
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();

  glPushMatrix();
  // Starts again from the view saved by the push, 0.8 nearer to the eye than the torus. Where the
  // two overlap on screen, the depth test decides and not the drawing order.
  glTranslatef(1.8f, -0.6f, 0.8f);
  glRotatef(-25.0f, 0.0f, 1.0f, 0.0f);
  glRotatef(10.0f, 1.0f, 0.0f, 0.0f);
  Material(0.2f, 0.5f, 0.9f, 20.0f);
  add(kmx::demo::DrawGear(gl, 0.5f, 1.6f, 0.6f, 24, 0.4f));
  glPopMatrix();
  return total;
}

// Pixels of the window's client area that differ from the clear colour.
uint64_t DrawnPixels(HWND window) {
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> px = kmx::ReadWindowPixels(window, &w, &h);
  if (px.empty()) return 0;
  // The clear colour of SetUpScene as rounded bytes: 0.05 * 255 + 0.5 gives 13 and 0.12 * 255 +
  // 0.5 gives 31.
  const uint8_t clear[3] = {uint8_t(0.05f * 255 + 0.5f), uint8_t(0.05f * 255 + 0.5f), uint8_t(0.12f * 255 + 0.5f)};
  uint64_t n = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const int dr = px[i] - clear[0], dg = px[i + 1] - clear[1], db = px[i + 2] - clear[2];
    // Squared distance, so small rounding differences still count as background. Two steps off in
    // all three channels make 12 and are ignored; four steps in one channel make 16 and count.
    if (dr * dr + dg * dg + db * db > 12) ++n;
  }
  return n;
}

}  // namespace

// Returns 2 for the usage, 1 when the machine, the OpenGL window or the screenshot fails, and 0
// otherwise. The machine is created before any window and lives until main returns.
int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    Usage();
    return 2;
  }
  std::printf("kmxdemo: board %u, %u screen%s, %ux%u at %u bits\n", o.machine.boardId, o.machine.screens,
              o.machine.screens == 1 ? "" : "s", o.machine.width, o.machine.height, o.machine.bitsPerPixel);
  Stages stages;
  kmx::Machine machine(o.machine);
  if (!machine.ok()) {
    std::fprintf(stderr, "kmxdemo: the machine did not start (error %u)\n", GetLastError());
    return 1;
  }
  stages.Done("machine booted, desktop painted");

  DrawNoteWindow(40, 60, 420, 300, "Notes",
                 {"KMX driver package", "display driver: kmxivdd", "OpenGL client driver: kmxiocd",
                  "GDI: fills, lines and text", "OpenGL: lit, depth-tested triangles"},
                 RGB(0, 96, 160));
  DrawNoteWindow(120, 420, 360, 220, "Board", {"simulated board", "one frame buffer, one depth buffer"},
                 RGB(160, 64, 0));
  stages.Done("two GDI windows drawn");

  GlWindow g;
  // Leaves 80 pixels free on the right: a desktop 1280 wide puts the 640 window at 560. On one 640
  // wide the result is -80, and the window goes to 0 instead.
  const int glX = int(o.machine.width) - o.glWidth - 80, glY = 80;
  if (!OpenGlWindow(glX > 0 ? glX : 0, glY, o.glWidth, o.glHeight, &g)) {
    // The GDI part is still worth a picture, but the exit code reports the failure.
    if (kmx::Screenshot(o.out)) std::printf("kmxdemo: wrote %s without the OpenGL scene\n", o.out.c_str());
    return 1;
  }
  RECT client{};
  GetClientRect(g.window, &client);
  // Uses the client area, which is smaller than the window size asked for because of the frame and
  // title.
  SetUpScene(client.right, client.bottom);
  stages.Done("OpenGL window and context");

  // The torus is textured on every board: by the texture hardware where the
  // board has texture memory, by the host elsewhere.
  const bool textured = true;
  const kmx::demo::SceneCounts counts = RenderScene(textured);
  glFlush();
  stages.Done("scene issued and flushed");
  SwapBuffers(g.dc);
  // Waits until the drawing and the swap are complete, so the time printed covers them and the
  // pixels read below are the finished picture.
  glFinish();
  stages.Done("buffers swapped");
  // OpenGL keeps an error until it is asked for, so this one query also reports a mistake made
  // during set-up or drawing.
  const GLenum error = glGetError();

  const uint64_t drawn = DrawnPixels(g.window);
  const bool saved = kmx::Screenshot(o.out);
  stages.Done("screenshot written");

  std::printf("kmxdemo: %llu vertices, %llu triangles; %llu of %ld window pixels drawn; GL error 0x%x\n",
              static_cast<unsigned long long>(counts.vertices), static_cast<unsigned long long>(counts.triangles),
              static_cast<unsigned long long>(drawn), long(client.right) * long(client.bottom), error);
  std::printf("kmxdemo: %s %s\n", saved ? "wrote" : "could not write", o.out.c_str());

  // The context is released before it is deleted, and the device context it was made for goes
  // last.
  wglMakeCurrent(0, 0);
  wglDeleteContext(g.rc);
  ReleaseDC(g.window, g.dc);
  // The exit code depends on the saved picture alone; a GL error is printed above but does not
  // change it.
  return saved ? 0 : 1;
}
