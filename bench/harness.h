// What the benchmark programs that run this package share: the frame loop, a
// window on a booted machine, each row's figure and kmxmesa_bench's figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace kmx::bench {

// Counts what `frame` returns (vertices, triangles, pixels) over the run, each
// frame cleared with `clearMask` first (none when 0) and finished.
template <class F>
void CountFrames(benchmark::State& state, GLbitfield clearMask, F frame) {
  uint64_t items = 0;
  for (auto _ : state) {
    if (clearMask) glClear(clearMask);
    items += frame();
    glFinish();
  }
  state.SetItemsProcessed(int64_t(items));
}

// A window, its device context and its rendering context, released together.
struct GlWindowHandles {
  HWND window = 0;
  HDC dc = 0;
  HGLRC rc = 0;
  void Release() {
    if (rc) {
      wglMakeCurrent(0, 0);
      wglDeleteContext(rc);
    }
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
    rc = 0, dc = 0, window = 0;
  }
};

// One window on a booted machine with a current context and an orthographic
// view in window coordinates; `setUp` then runs with the context current, and
// the window is ok when it returns true.
class MachineGlWindow {
 public:
  MachineGlWindow(const MachineConfig& config, const char* title, int width, int height, DWORD pfdFlags,
                  const std::function<bool()>& setUp) {
    machine_ = std::make_unique<Machine>(config);
    if (!machine_->ok()) return;
    HWND& window = gl_.window;
    HDC& dc = gl_.dc;
    window = CreateWindowExA(0, "gl", title, WS_POPUP | WS_VISIBLE, 100, 100, width, height, 0, 0, 0, nullptr);
    if (!window) return;
    dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = pfdFlags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format <= 0 || !SetPixelFormat(dc, format, &pfd)) return;
    gl_.rc = wglCreateContext(dc);
    if (!gl_.rc || !wglMakeCurrent(dc, gl_.rc)) return;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ok_ = setUp();
  }
  MachineGlWindow(const MachineGlWindow&) = delete;
  MachineGlWindow& operator=(const MachineGlWindow&) = delete;
  ~MachineGlWindow() { Close(); }

  bool ok() const { return ok_; }
  // Before the program's end, while the simulated processes can still be
  // joined.
  void Close() {
    gl_.Release();
    machine_.reset();
    ok_ = false;
  }

 private:
  bool ok_ = false;
  std::unique_ptr<Machine> machine_;
  GlWindowHandles gl_;
};

// Keeps each row's figure of one counter ("items_per_second",
// "bytes_per_second"); of a row run several times, the fastest run, since a
// busy machine only ever slows a run down.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(std::string counter) : counter_(std::move(counter)) {}
  std::map<std::string, double> perSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      auto it = r.counters.find(counter_);
      if (it == r.counters.end()) continue;
      benchmark::BenchmarkName row = r.run_name;
      row.repetitions.clear();
      double& best = perSecond[row.str()];
      best = std::max(best, double(it->second.value));
    }
  }

 private:
  std::string counter_;
};

// kmxmesa_bench beside the program `self`; empty, and said so, when it was not
// built.
inline std::string MesaHelper(const char* self) {
  std::string dir = self;
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  const std::string helper = dir + "/kmxmesa_bench";
  if (FILE* probe = std::fopen(helper.c_str(), "rb")) {
    std::fclose(probe);
    return helper;
  }
  std::printf("\nMesa comparison skipped: kmxmesa_bench was not built.\n");
  return {};
}

// What kmxmesa_bench said besides its figures: what it runs on ("# " line)
// and why it gave no figures ("! " line).
struct MesaSaid {
  std::string about, why;
};

// Runs `helper` with `env` and `args`; its figures go to `out` as mesa/<name>.
inline void RunMesaHelper(const std::string& helper, const std::string& env, const std::string& args,
                          std::map<std::string, double>* out, MesaSaid* said = nullptr) {
  const std::string cmd = env + " '" + helper + "' " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind("# ", 0) == 0) {
      if (said && said->about.empty()) said->about = l.substr(2);
      continue;
    }
    if (l.rfind("! ", 0) == 0) {
      if (said) said->why = l.substr(2);
      continue;
    }
    char name[64];
    double value = 0.0;
    if (std::sscanf(l.c_str(), "%63s %lf", name, &value) == 2) (*out)[std::string("mesa/") + name] = value;
  }
  pclose(p);
}

}  // namespace kmx::bench
