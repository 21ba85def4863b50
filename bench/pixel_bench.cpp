// kmxbench_pixels: glDrawPixels and glReadPixels of a 1024 x 768 RGBA image of
// unsigned bytes through the whole machine (both drivers and the board), in
// MB/s, beside the same calls through Mesa's off-screen library when
// kmxmesa_bench was built beside this program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kImageBytes = double(kWidth) * kHeight * 4;

// One double-buffered window of the image's size on a booted machine.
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
    machine_ = std::make_unique<kmx::Machine>();
    if (!machine_->ok()) return;
    window_ = CreateWindowExA(0, "gl", "pixels", WS_POPUP | WS_VISIBLE, 100, 100, kWidth, kHeight, 0, 0, 0, nullptr);
    if (!window_) return;
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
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
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ok_ = true;
  }
  ~MachineWindow() { Close(); }

  bool ok_ = false;
  std::unique_ptr<kmx::Machine> machine_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
};

std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 4096);
  return image;
}

void BM_DrawPixels(benchmark::State& state) {
  if (!MachineWindow::Get().ok()) return state.SkipWithError("no OpenGL window on the machine");
  const std::vector<uint8_t> image = Image();
  for (auto _ : state) {
    glRasterPos2i(0, 0);
    glDrawPixels(kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glFinish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void BM_ReadPixels(benchmark::State& state) {
  if (!MachineWindow::Get().ok()) return state.SkipWithError("no OpenGL window on the machine");
  std::vector<uint8_t> out(static_cast<size_t>(kImageBytes));
  for (auto _ : state) {
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytesPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) bytesPerSecond[r.benchmark_name()] = it->second.value;
    }
  }
};

// kmxmesa_bench beside this program, in its pixel mode, on llvmpipe.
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
  const std::string cmd = "GALLIUM_DRIVER=llvmpipe '" + helper + "' 0.5 pixels 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char name[64];
  double value = 0.0;
  while (std::fscanf(p, "%63s %lf", name, &value) == 2) (*out)[std::string("mesa/") + name] = value;
  pclose(p);
}

void PrintRow(const std::map<std::string, double>& r, const char* what, const std::string& ours,
              const std::string& mesa) {
  auto a = r.find(ours), b = r.find(mesa);
  const double mbA = a == r.end() ? 0.0 : a->second / 1.0e6, mbB = b == r.end() ? 0.0 : b->second / 1.0e6;
  std::printf("  %-34s %10.1f", what, mbA);
  if (b == r.end() || mbB <= 0.0)
    std::printf("        n/a\n");
  else
    std::printf(" %10.1f %8.3f\n", mbB, mbA / mbB);
}

}  // namespace

BENCHMARK(BM_DrawPixels)->Name("machine/draw-pixels")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPixels)->Name("machine/read-pixels")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  MachineWindow::Get().Close();
  std::map<std::string, double> r = collector.bytesPerSecond;
  RunMesa(argv[0], &r);
  std::printf("\n1024 x 768 RGBA bytes, MB/s:        machine  llvmpipe    ratio\n");
  PrintRow(r, "glDrawPixels", "machine/draw-pixels", "mesa/llvmpipe-draw-pixels");
  PrintRow(r, "glReadPixels", "machine/read-pixels", "mesa/llvmpipe-read-pixels");
  benchmark::Shutdown();
  return 0;
}
