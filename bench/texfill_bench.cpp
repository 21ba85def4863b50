// kmxbench_texfill: the textured fill rate of the host-drawn path (board 201
// has no texture memory, so the client driver textures every pixel) for
// small and large triangles through the whole machine, in pixels per second,
// beside the same calls through Mesa's llvmpipe when kmxmesa_bench was built
// beside this program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "kmx/machine.h"
#include "kmx/user.h"
#include "workloads.h"

namespace {

using kmx::bench::kHeight;
using kmx::bench::kWidth;

// One window of the workloads' size on a booted machine with board 201,
// textured as kmxmesa_bench textures its context.
class MachineWindow {
 public:
  static MachineWindow& Get() {
    static MachineWindow w;
    return w;
  }
  bool ok() const { return ok_; }
  void Close() {
    if (rc_) {
      wglMakeCurrent(0, 0);
      wglDeleteContext(rc_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
    rc_ = 0, dc_ = 0, window_ = 0;
    machine_.reset();
    ok_ = false;
  }

 private:
  MachineWindow() {
    kmx::MachineConfig config;
    config.boardId = 201;
    machine_ = std::make_unique<kmx::Machine>(config);
    if (!machine_->ok()) return;
    window_ = CreateWindowExA(0, "gl", "texfill", WS_POPUP | WS_VISIBLE, 100, 100, kWidth, kHeight, 0, 0, 0, nullptr);
    if (!window_) return;
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format <= 0 || !SetPixelFormat(dc_, format, &pfd)) return;
    rc_ = wglCreateContext(dc_);
    if (!rc_ || !wglMakeCurrent(dc_, rc_)) return;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const std::vector<uint32_t> texels = kmx::bench::FillTexture();
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kmx::bench::kFillTextureSize, kmx::bench::kFillTextureSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 0.9f, 0.8f);
    ok_ = glGetError() == GL_NO_ERROR;
  }
  ~MachineWindow() { Close(); }

  bool ok_ = false;
  std::unique_ptr<kmx::Machine> machine_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
};

void GlBegin(unsigned mode) { glBegin(mode); }
void GlEnd() { glEnd(); }
void GlTexCoord2f(float s, float t) { glTexCoord2f(s, t); }
void GlVertex2f(float x, float y) { glVertex2f(x, y); }

// Pixels per second.
void TexturedFill(benchmark::State& state, const kmx::bench::FillSize& size) {
  if (!MachineWindow::Get().ok()) return state.SkipWithError("no OpenGL window on the machine");
  const kmx::bench::TexCalls calls{&GlBegin, &GlEnd, &GlTexCoord2f, &GlVertex2f};
  const kmx::bench::TexturedTriangles tris = kmx::bench::TexturedPixelTriangles(size.area, size.count);
  uint64_t pixels = 0;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    pixels += tris.Issue(calls);
    glFinish();
  }
  state.SetItemsProcessed(int64_t(pixels));
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) perSecond[r.benchmark_name()] = it->second.value;
    }
  }
};

// kmxmesa_bench beside this program, in its fill mode, on llvmpipe.
void RunMesa(const char* self, std::map<std::string, double>* out) {
  std::string dir = self;
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  const std::string helper = dir + "/kmxmesa_bench";
  if (FILE* probe = std::fopen(helper.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    std::printf("\nMesa comparison skipped: kmxmesa_bench was not built.\n");
    return;
  }
  const std::string cmd = "GALLIUM_DRIVER=llvmpipe '" + helper + "' 0.5 texfill llvmpipe 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char name[64];
  double value = 0.0;
  while (std::fscanf(p, "%63s %lf", name, &value) == 2) (*out)[std::string("mesa/") + name] = value;
  pclose(p);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const kmx::bench::FillSize& size : kmx::bench::kFillSizes)
    benchmark::RegisterBenchmark((std::string("machine/") + size.name).c_str(), TexturedFill, size)
        ->Unit(benchmark::kMillisecond);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  MachineWindow::Get().Close();
  std::map<std::string, double> r = collector.perSecond;
  RunMesa(argv[0], &r);
  std::printf("\nTextured fill, Mpixels/s (board 201, host path):  machine  llvmpipe    ratio\n");
  for (const kmx::bench::FillSize& size : kmx::bench::kFillSizes) {
    auto a = r.find(std::string("machine/") + size.name), b = r.find(std::string("mesa/llvmpipe-") + size.name);
    const double ours = a == r.end() ? 0.0 : a->second / 1.0e6, mesa = b == r.end() ? 0.0 : b->second / 1.0e6;
    char what[64];
    std::snprintf(what, sizeof what, "%s (%.0f px a triangle)", size.name, size.area);
    std::printf("  %-48s %8.2f", what, ours);
    if (mesa <= 0.0)
      std::printf("        n/a\n");
    else
      std::printf(" %9.2f %8.3f\n", mesa, ours / mesa);
  }
  benchmark::Shutdown();
  return 0;
}
