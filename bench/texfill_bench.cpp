// kmxbench_texfill: the textured fill rate of the host-drawn path (board 201
// has no texture memory, so the client driver textures every pixel) for
// small and large triangles through the whole machine, in pixels per second,
// beside the same calls through Mesa's llvmpipe when kmxmesa_bench was built
// beside this program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "harness.h"
#include "workloads.h"

namespace {

using kmx::bench::kHeight;
using kmx::bench::kWidth;

// One window of the workloads' size on a booted machine with board 201,
// textured as kmxmesa_bench textures its context.
kmx::bench::MachineGlWindow& Window() {
  static kmx::bench::MachineGlWindow w(kmx::MachineConfig{.boardId = 201}, "texfill", kWidth, kHeight,
                                       PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, [] {
                                         const std::vector<uint32_t> texels = kmx::bench::FillTexture();
                                         glTexImage2D(GL_TEXTURE_2D, 0, 4, kmx::bench::kFillTextureSize,
                                                      kmx::bench::kFillTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                                      texels.data());
                                         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                                         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                                         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                                         glEnable(GL_TEXTURE_2D);
                                         glColor3f(1.0f, 0.9f, 0.8f);
                                         return glGetError() == GL_NO_ERROR;
                                       });
  return w;
}

void GlBegin(unsigned mode) { glBegin(mode); }
void GlEnd() { glEnd(); }
void GlTexCoord2f(float s, float t) { glTexCoord2f(s, t); }
void GlVertex2f(float x, float y) { glVertex2f(x, y); }

// Pixels per second.
void TexturedFill(benchmark::State& state, const kmx::bench::FillSize& size) {
  if (!Window().ok()) return state.SkipWithError("no OpenGL window on the machine");
  const kmx::bench::TexCalls calls{&GlBegin, &GlEnd, &GlTexCoord2f, &GlVertex2f};
  const kmx::bench::TexturedTriangles tris = kmx::bench::TexturedPixelTriangles(size.area, size.count);
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT, [&] { return tris.Issue(calls); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const kmx::bench::FillSize& size : kmx::bench::kFillSizes)
    benchmark::RegisterBenchmark((std::string("machine/") + size.name).c_str(), TexturedFill, size)
        ->Unit(benchmark::kMillisecond);
  kmx::bench::Collector collector("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&collector);
  Window().Close();
  std::map<std::string, double> r = collector.perSecond;
  // kmxmesa_bench in its fill mode, on llvmpipe.
  const std::string mesa = kmx::bench::MesaHelper(argv[0]);
  if (!mesa.empty()) kmx::bench::RunMesaHelper(mesa, "GALLIUM_DRIVER=llvmpipe", "0.5 texfill llvmpipe", &r);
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
