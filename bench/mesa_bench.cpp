// kmxmesa_bench: the demo scene in immediate mode through Mesa's off-screen
// library, for comparison. A separate program, so that Mesa's gl* symbols
// never meet the system OpenGL library of this package. The rasterizer is the
// one GALLIUM_DRIVER names (llvmpipe, softpipe). Prints, one a line:
//   <driver>-culled <vertices per second>   everything culled: front end only
//   <driver>-drawn <vertices per second>    lit, depth-tested, drawn
// With a second argument "pixels" it measures pixel rectangles instead, one
// 1024 x 768 RGBA image of bytes:
//   <driver>-draw-pixels <bytes per second>  glDrawPixels
//   <driver>-read-pixels <bytes per second>  glReadPixels
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene.h"

extern "C" {
// The few calls of the off-screen interface this program uses.
struct osmesa_context;
using OSMesaContext = osmesa_context*;
OSMesaContext OSMesaCreateContextExt(unsigned format, int depthBits, int stencilBits, int accumBits,
                                     OSMesaContext sharelist);
unsigned char OSMesaMakeCurrent(OSMesaContext ctx, void* buffer, unsigned type, int width, int height);
void OSMesaDestroyContext(OSMesaContext ctx);
using OSMesaProc = void (*)();
OSMesaProc OSMesaGetProcAddress(const char* name);
}

namespace {

constexpr unsigned kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr unsigned kColorBufferBit = 0x4000, kDepthBufferBit = 0x0100;
constexpr unsigned kDepthTest = 0x0B71, kLighting = 0x0B50, kLight0 = 0x4000, kCullFace = 0x0B44;
constexpr unsigned kFrontAndBack = 0x0408, kProjection = 0x1701, kModelview = 0x1700;
constexpr int kWidth = 640, kHeight = 480;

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
  void (*translatef)(float, float, float);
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
         Get(&m->frustum, "glFrustum") && Get(&m->translatef, "glTranslatef") &&
         Get(&m->calls.begin, "glBegin") && Get(&m->calls.end, "glEnd") && Get(&m->calls.normal3f, "glNormal3f") &&
         Get(&m->calls.color3f, "glColor3f") && Get(&m->calls.vertex3f, "glVertex3f");
}

// Vertices per second of the scene, repeated for at least `seconds`.
double Measure(const Mesa& m, double seconds) {
  using Clock = std::chrono::steady_clock;
  uint64_t vertices = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  do {
    m.clear(kColorBufferBit | kDepthBufferBit);
    vertices += kmx::demo::DrawTorus(m.calls, 1.3f, 0.45f, 64, 32).vertices;
    vertices += kmx::demo::DrawGear(m.calls, 0.5f, 1.6f, 0.6f, 24, 0.4f).vertices;
    m.finish();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return double(vertices) / elapsed;
}

// Bytes per second of `call` on a 1024 x 768 RGBA image of bytes.
template <class F>
double MeasureBytes(double seconds, F call) {
  using Clock = std::chrono::steady_clock;
  uint64_t runs = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0.0;
  do {
    call();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return double(runs) * 1024.0 * 768.0 * 4.0 / elapsed;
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

}  // namespace

int main(int argc, char** argv) {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  if (argc > 2 && std::strcmp(argv[2], "pixels") == 0) return RunPixels(driver ? driver : "default", seconds);
  OSMesaContext ctx = OSMesaCreateContextExt(kRgba, 24, 0, 0, nullptr);
  std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, pixels.data(), kUnsignedByte, kWidth, kHeight)) {
    std::fprintf(stderr, "kmxmesa_bench: no off-screen context\n");
    return 1;
  }
  Mesa m{};
  if (!Load(&m)) {
    std::fprintf(stderr, "kmxmesa_bench: missing entry points\n");
    return 1;
  }
  m.viewport(0, 0, kWidth, kHeight);
  m.matrixMode(kProjection);
  m.loadIdentity();
  m.frustum(-4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 3.0, 20.0);
  m.matrixMode(kModelview);
  m.loadIdentity();
  m.translatef(0.0f, 0.0f, -8.0f);
  m.enable(kLighting);
  m.enable(kLight0);
  m.enable(kDepthTest);

  const char* name = driver ? driver : "default";
  m.enable(kCullFace);
  m.cullFace(kFrontAndBack);
  std::printf("%s-culled %.0f\n", name, Measure(m, seconds));
  std::fflush(stdout);
  m.disable(kCullFace);
  std::printf("%s-drawn %.0f\n", name, Measure(m, seconds));
  std::fflush(stdout);
  OSMesaDestroyContext(ctx);
  return 0;
}
