// kmxbench_pixels: glDrawPixels and glReadPixels of a 1024 x 768 RGBA image of
// unsigned bytes through the whole machine (both drivers and the board), in
// MB/s, beside the same calls through Mesa's off-screen library when
// kmxmesa_bench was built beside this program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "harness.h"

namespace {

// Size, format and byte pattern match the pixels mode of kmxmesa_bench, so both columns time equal
// work; change them together. One image is 1024 * 768 * 4 = 3,145,728 bytes.
constexpr int kWidth = 1024, kHeight = 768;
constexpr double kImageBytes = double(kWidth) * kHeight * 4;

// One double-buffered window of the image's size on a booted machine.
kmx::bench::MachineGlWindow& Window() {
  // Built on the first call, so the machine boots then; both benchmarks share this one window.
  static kmx::bench::MachineGlWindow w({}, "pixels", kWidth, kHeight,
                                       PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, [] {
                                         glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                                         glPixelStorei(GL_PACK_ALIGNMENT, 1);
                                         return true;
                                       });
  return w;
}

std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(size_t(kWidth) * kHeight * 4);
  // A row is 4096 bytes, so i / 4096 is the row number and shifts the pattern by one each row:
  // byte 0 of row 0 is 0, byte 0 of row 1 is 28672 + 1, which wraps to 1.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 4096);
  return image;
}

void BM_DrawPixels(benchmark::State& state) {
  if (!Window().ok()) return state.SkipWithError("no OpenGL window on the machine");
  const std::vector<uint8_t> image = Image();
  for (auto _ : state) {
    glRasterPos2i(0, 0);
    glDrawPixels(kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Waits for the drawing to complete, so the time covers more than queuing the call.
    glFinish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void BM_ReadPixels(benchmark::State& state) {
  if (!Window().ok()) return state.SkipWithError("no OpenGL window on the machine");
  std::vector<uint8_t> out(static_cast<size_t>(kImageBytes));
  for (auto _ : state) {
    // Needs no glFinish: the pixels are in client memory when the call returns.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}

void PrintRow(const std::map<std::string, double>& r, const char* what, const std::string& ours,
              const std::string& mesa) {
  auto a = r.find(ours), b = r.find(mesa);
  // MB here is 10^6 bytes; a row that was skipped or filtered out has no entry and shows as 0.0.
  const double mbA = a == r.end() ? 0.0 : a->second / 1.0e6, mbB = b == r.end() ? 0.0 : b->second / 1.0e6;
  std::printf("  %-34s %10.1f", what, mbA);
  // Also keeps a zero Mesa figure out of the division below. A ratio above 1 means the machine was
  // faster.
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
  kmx::bench::Collector collector("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&collector);
  // The machine is shut down before the helper is timed.
  Window().Close();
  std::map<std::string, double> r = collector.perSecond;
  // kmxmesa_bench in its pixel mode, on llvmpipe.
  const std::string mesa = kmx::bench::MesaHelper(argv[0]);
  // Half a second a figure. With no label argument the helper uses GALLIUM_DRIVER as its label,
  // which yields the mesa/llvmpipe- keys looked up below.
  if (!mesa.empty()) kmx::bench::RunMesaHelper(mesa, "GALLIUM_DRIVER=llvmpipe", "0.5 pixels", &r);
  std::printf("\n1024 x 768 RGBA bytes, MB/s:        machine  llvmpipe    ratio\n");
  PrintRow(r, "glDrawPixels", "machine/draw-pixels", "mesa/llvmpipe-draw-pixels");
  PrintRow(r, "glReadPixels", "machine/read-pixels", "mesa/llvmpipe-read-pixels");
  benchmark::Shutdown();
  return 0;
}
