// kmxmesa_bench: the workloads of kmxbench (workloads.h) through Mesa's
// off-screen library, for comparison. A separate program, so that Mesa's gl*
// symbols never meet the system OpenGL library of this package; the library
// is opened at run time, so the comparison appears whenever it is installed.
// The rasterizer is the one GALLIUM_DRIVER names (llvmpipe, softpipe).
// Arguments: seconds per figure, mode ("scene", "pixels" or "texfill"), label.
// In scene mode prints "# <what it runs on>" first, then one figure a line:
//   <label>-culled <vertices per second>    everything culled by the faces
//   <label>-drawn <vertices per second>     the scene lit, depth-tested, drawn
//   <label>-rejected-scene, -rejected-long  every vertex outside the view
//   <label>-scene-<w>x<h>                   the drawn scene at a window size
//   <label>-tri-<n>px <triangles per second>
//   <label>-clear <pixels per second>       colour and depth
// In pixels mode, one 1024 x 768 RGBA image of bytes:
//   <label>-draw-pixels <bytes per second>  glDrawPixels
//   <label>-read-pixels <bytes per second>  glReadPixels
// In texfill mode, linear-filtered modulated triangles (workloads.h):
//   <label>-textured-small, -textured-large <pixels per second>
// Prints "! <reason>" and exits with 2 when the library cannot be opened.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <dlfcn.h>

#include "scene.h"
#include "workloads.h"

namespace {

// The few calls of the off-screen interface this program uses.
struct osmesa_context;
using OSMesaContext = osmesa_context*;
using OSMesaProc = void (*)();
OSMesaContext (*OSMesaCreateContextExt)(unsigned format, int depthBits, int stencilBits, int accumBits,
                                        OSMesaContext sharelist);
unsigned char (*OSMesaMakeCurrent)(OSMesaContext ctx, void* buffer, unsigned type, int width, int height);
void (*OSMesaDestroyContext)(OSMesaContext ctx);
OSMesaProc (*OSMesaGetProcAddress)(const char* name);

// The library's file name, or empty with `why` set.
std::string OpenOsMesa(std::string* why) {
  for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"}) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    auto get = [&](auto* fn, const char* sym) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(dlsym(lib, sym));
      return *fn != nullptr;
    };
    if (get(&OSMesaCreateContextExt, "OSMesaCreateContextExt") && get(&OSMesaMakeCurrent, "OSMesaMakeCurrent") &&
        get(&OSMesaDestroyContext, "OSMesaDestroyContext") && get(&OSMesaGetProcAddress, "OSMesaGetProcAddress"))
      return name;
    *why = std::string(name) + " lacks the off-screen entry points";
    return {};
  }
  *why = "Mesa's off-screen library (libOSMesa.so.8) is not installed (Debian package libosmesa6)";
  return {};
}

constexpr unsigned kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr unsigned kColorBufferBit = 0x4000, kDepthBufferBit = 0x0100;
constexpr unsigned kDepthTest = 0x0B71, kLighting = 0x0B50, kLight0 = 0x4000, kCullFace = 0x0B44;
constexpr unsigned kFrontAndBack = 0x0408, kProjection = 0x1701, kModelview = 0x1700;
constexpr unsigned kLequal = 0x0203, kSmooth = 0x1D01, kVersion = 0x1F02, kRenderer = 0x1F01;

struct Mesa {
  void (*enable)(unsigned);
  void (*disable)(unsigned);
  void (*cullFace)(unsigned);
  void (*clear)(unsigned);
  void (*finish)();
  void (*viewport)(int, int, int, int);
  void (*matrixMode)(unsigned);
  void (*loadIdentity)();
  void (*frustum)(double, double, double, double, double, double);
  void (*ortho)(double, double, double, double, double, double);
  void (*translatef)(float, float, float);
  void (*depthFunc)(unsigned);
  void (*shadeModel)(unsigned);
  const unsigned char* (*getString)(unsigned);
  kmx::demo::GlCalls calls;
};

template <class F>
bool Get(F* fn, const char* name) {
  *fn = reinterpret_cast<F>(OSMesaGetProcAddress(name));
  return *fn != nullptr;
}

bool Load(Mesa* m) {
  return Get(&m->enable, "glEnable") && Get(&m->disable, "glDisable") && Get(&m->cullFace, "glCullFace") &&
         Get(&m->clear, "glClear") && Get(&m->finish, "glFinish") && Get(&m->viewport, "glViewport") &&
         Get(&m->matrixMode, "glMatrixMode") && Get(&m->loadIdentity, "glLoadIdentity") &&
         Get(&m->frustum, "glFrustum") && Get(&m->ortho, "glOrtho") && Get(&m->translatef, "glTranslatef") &&
         Get(&m->depthFunc, "glDepthFunc") && Get(&m->shadeModel, "glShadeModel") &&
         Get(&m->getString, "glGetString") && Get(&m->calls.begin, "glBegin") && Get(&m->calls.end, "glEnd") &&
         Get(&m->calls.normal3f, "glNormal3f") && Get(&m->calls.color3f, "glColor3f") &&
         Get(&m->calls.vertex3f, "glVertex3f");
}

// Items per second of `run` (which returns its items), repeated for at least
// `seconds`.
template <class F>
double PerSecond(double seconds, F run) {
  using Clock = std::chrono::steady_clock;
  uint64_t items = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  do {
    items += run();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return double(items) / elapsed;
}

// Items per second of `frame` (which returns its items), each frame cleared
// first when `clear` and finished.
template <class F>
double Rate(const Mesa& m, double seconds, bool clear, F frame) {
  return PerSecond(seconds, [&] {
    if (clear) m.clear(kColorBufferBit | kDepthBufferBit);
    const uint64_t items = frame();
    m.finish();
    return items;
  });
}

// The scene's view: perspective, the eye `distance` units in front of it
// (negative: the scene lies behind the eye, so every vertex is rejected).
void SceneView(const Mesa& m, int w, int h, float distance) {
  m.viewport(0, 0, w, h);
  m.matrixMode(kProjection);
  m.loadIdentity();
  m.frustum(-4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 3.0, 20.0);
  m.matrixMode(kModelview);
  m.loadIdentity();
  m.translatef(0.0f, 0.0f, -distance);
  m.enable(kLighting);
  m.enable(kLight0);
  m.enable(kDepthTest);
  m.depthFunc(0x0201);  // GL_LESS
  m.shadeModel(kSmooth);
}

// Window coordinates: the pixel-sized triangles.
void PixelView(const Mesa& m) {
  m.viewport(0, 0, kmx::bench::kWidth, kmx::bench::kHeight);
  m.matrixMode(kProjection);
  m.loadIdentity();
  m.ortho(0.0, kmx::bench::kWidth, 0.0, kmx::bench::kHeight, -1.0, 1.0);
  m.matrixMode(kModelview);
  m.loadIdentity();
  m.disable(kLighting);
  m.enable(kDepthTest);
  m.depthFunc(kLequal);
  m.shadeModel(kSmooth);
}

void Print(const char* label, const char* row, double value) {
  std::printf("%s-%s %.0f\n", label, row, value);
  std::fflush(stdout);
}

int RunScenes(const char* label, double seconds) {
  using namespace kmx::bench;
  const auto& big = kSceneWindows[2];
  std::vector<unsigned char> pixels(size_t(big.w) * big.h * 4);
  OSMesaContext ctx = OSMesaCreateContextExt(kRgba, 24, 0, 0, nullptr);
  if (!ctx || !OSMesaMakeCurrent(ctx, pixels.data(), kUnsignedByte, kWidth, kHeight)) {
    std::fprintf(stderr, "kmxmesa_bench: no off-screen context\n");
    return 1;
  }
  Mesa m{};
  if (!Load(&m)) {
    std::fprintf(stderr, "kmxmesa_bench: missing entry points\n");
    return 1;
  }
  std::printf("# %s, %s\n", reinterpret_cast<const char*>(m.getString(kVersion)),
              reinterpret_cast<const char*>(m.getString(kRenderer)));
  const kmx::demo::GlCalls& gl = m.calls;
  auto scene = [&] { return DrawScene(gl); };

  SceneView(m, kWidth, kHeight, 8.0f);
  m.enable(kCullFace);
  m.cullFace(kFrontAndBack);
  Print(label, "culled", Rate(m, seconds, true, scene));
  m.disable(kCullFace);
  Print(label, "drawn", Rate(m, seconds, true, scene));

  SceneView(m, kWidth, kHeight, -8.0f);
  Print(label, "rejected-scene", Rate(m, seconds, false, scene));
  static const TriangleList strip = LongStrip();
  Print(label, "rejected-long", Rate(m, seconds, false, [&] { return strip.Issue(gl); }));

  for (const WindowSize& win : kSceneWindows) {
    if (!OSMesaMakeCurrent(ctx, pixels.data(), kUnsignedByte, win.w, win.h)) return 1;
    SceneView(m, win.w, win.h, 8.0f);
    Print(label, (std::string("scene-") + win.name).c_str(), Rate(m, seconds, true, scene));
  }

  if (!OSMesaMakeCurrent(ctx, pixels.data(), kUnsignedByte, kWidth, kHeight)) return 1;
  PixelView(m);
  for (const TriangleSize& size : kTriangleSizes) {
    const TriangleList tris = PixelTriangles(size.area, size.count);
    Print(label, size.name, Rate(m, seconds, true, [&] { return tris.Issue(gl) / 3; }));
  }
  Print(label, "clear", Rate(m, seconds, true, [] { return uint64_t(kWidth) * kHeight; }));
  OSMesaDestroyContext(ctx);
  return 0;
}

// Bytes per second of `call` on a 1024 x 768 RGBA image of bytes.
template <class F>
double MeasureBytes(double seconds, F call) {
  return PerSecond(seconds, [&] {
    call();
    return uint64_t(1024) * 768 * 4;
  });
}

int RunPixels(const char* name, double seconds) {
  constexpr int w = 1024, h = 768;
  constexpr unsigned kPackAlignment = 0x0D05, kUnpackAlignment = 0x0CF5;
  OSMesaContext ctx = OSMesaCreateContextExt(kRgba, 0, 0, 0, nullptr);
  std::vector<unsigned char> frame(size_t(w) * h * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, frame.data(), kUnsignedByte, w, h)) {
    std::fprintf(stderr, "kmxmesa_bench: no off-screen context\n");
    return 1;
  }
  void (*viewport)(int, int, int, int) = nullptr;
  void (*matrixMode)(unsigned) = nullptr;
  void (*loadIdentity)() = nullptr;
  void (*ortho)(double, double, double, double, double, double) = nullptr;
  void (*pixelStorei)(unsigned, int) = nullptr;
  void (*rasterPos2i)(int, int) = nullptr;
  void (*drawPixels)(int, int, unsigned, unsigned, const void*) = nullptr;
  void (*readPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
  void (*finish)() = nullptr;
  if (!Get(&viewport, "glViewport") || !Get(&matrixMode, "glMatrixMode") || !Get(&loadIdentity, "glLoadIdentity") ||
      !Get(&ortho, "glOrtho") || !Get(&pixelStorei, "glPixelStorei") || !Get(&rasterPos2i, "glRasterPos2i") ||
      !Get(&drawPixels, "glDrawPixels") || !Get(&readPixels, "glReadPixels") || !Get(&finish, "glFinish")) {
    std::fprintf(stderr, "kmxmesa_bench: missing entry points\n");
    return 1;
  }
  viewport(0, 0, w, h);
  matrixMode(kProjection);
  loadIdentity();
  ortho(0.0, w, 0.0, h, -1.0, 1.0);
  matrixMode(kModelview);
  loadIdentity();
  pixelStorei(kUnpackAlignment, 1);
  pixelStorei(kPackAlignment, 1);
  std::vector<unsigned char> image(size_t(w) * h * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  std::vector<unsigned char> out(image.size());
  std::printf("%s-draw-pixels %.0f\n", name, MeasureBytes(seconds, [&] {
                rasterPos2i(0, 0);
                drawPixels(w, h, kRgba, kUnsignedByte, image.data());
                finish();
              }));
  std::fflush(stdout);
  std::printf("%s-read-pixels %.0f\n", name,
              MeasureBytes(seconds, [&] { readPixels(0, 0, w, h, kRgba, kUnsignedByte, out.data()); }));
  std::fflush(stdout);
  OSMesaDestroyContext(ctx);
  return 0;
}

// Pixels per second of textured triangles (linear filtering, modulate) in a
// kWidth x kHeight window.
int RunTexFill(const char* name, double seconds) {
  using namespace kmx::bench;
  constexpr unsigned kTexture2D = 0x0DE1, kMinFilter = 0x2801, kMagFilter = 0x2800, kLinear = 0x2601;
  constexpr unsigned kTextureEnv = 0x2300, kEnvMode = 0x2200, kModulate = 0x2100;
  OSMesaContext ctx = OSMesaCreateContextExt(kRgba, 16, 0, 0, nullptr);
  std::vector<unsigned char> frame(size_t(kWidth) * kHeight * 4);
  Mesa m{};
  if (!ctx || !OSMesaMakeCurrent(ctx, frame.data(), kUnsignedByte, kWidth, kHeight) || !Load(&m)) {
    std::fprintf(stderr, "kmxmesa_bench: no off-screen context\n");
    return 1;
  }
  void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
  void (*texParameteri)(unsigned, unsigned, int) = nullptr;
  void (*texEnvi)(unsigned, unsigned, int) = nullptr;
  void (*color3f)(float, float, float) = nullptr;
  TexCalls gl{};
  if (!Get(&texImage2D, "glTexImage2D") || !Get(&texParameteri, "glTexParameteri") || !Get(&texEnvi, "glTexEnvi") ||
      !Get(&color3f, "glColor3f") || !Get(&gl.begin, "glBegin") || !Get(&gl.end, "glEnd") ||
      !Get(&gl.texCoord2f, "glTexCoord2f") || !Get(&gl.vertex2f, "glVertex2f")) {
    std::fprintf(stderr, "kmxmesa_bench: missing entry points\n");
    return 1;
  }
  m.viewport(0, 0, kWidth, kHeight);
  m.matrixMode(kProjection);
  m.loadIdentity();
  m.ortho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
  m.matrixMode(kModelview);
  m.loadIdentity();
  const std::vector<uint32_t> texels = FillTexture();
  texImage2D(kTexture2D, 0, 4, kFillTextureSize, kFillTextureSize, 0, kRgba, kUnsignedByte, texels.data());
  texParameteri(kTexture2D, kMinFilter, int(kLinear));
  texParameteri(kTexture2D, kMagFilter, int(kLinear));
  texEnvi(kTextureEnv, kEnvMode, int(kModulate));
  m.enable(kTexture2D);
  color3f(1.0f, 0.9f, 0.8f);
  for (const FillSize& size : kFillSizes) {
    const TexturedTriangles tris = TexturedPixelTriangles(size.area, size.count);
    std::printf("%s-%s %.0f\n", name, size.name, Rate(m, seconds, true, [&] { return tris.Issue(gl); }));
    std::fflush(stdout);
  }
  OSMesaDestroyContext(ctx);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  const bool pixels = argc > 2 && std::strcmp(argv[2], "pixels") == 0;
  const bool texfill = argc > 2 && std::strcmp(argv[2], "texfill") == 0;
  const char* label = argc > 3 ? argv[3] : driver ? driver : "default";
  std::string why;
  if (OpenOsMesa(&why).empty()) {
    std::printf("! %s\n", why.c_str());
    return 2;
  }
  if (texfill) return RunTexFill(label, seconds);
  return pixels ? RunPixels(label, seconds) : RunScenes(label, seconds);
}
