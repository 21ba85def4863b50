// kmxbench: immediate-mode vertices per second of the demo scene, in one run,
// and their ratios:
//   client/*   through the client driver into the shared command buffer, the
//              display driver's escapes answered at once (headless desktop);
//   client-engine/*  the same on a board with the second engine: object-space
//              vertex records instead of transformed, lit engine commands;
//   machine/*  through the whole machine to pixels (both drivers, the board);
//   mesa/*     the same calls through Mesa's off-screen library (llvmpipe on
//              all threads and on one, softpipe), when it is installed.
// The culled rows draw nothing, but this driver still lights and encodes the
// front faces (it refuses culling both); the rejected rows put every vertex
// outside the view volume on both sides, so only the front end runs;
// client/floor-long issues the same calls into a driver that only keeps them
// (kmxbench_store_icd), the cost of the calls themselves.
// client/empty-frame times a frame without vertices. The like-for-like rows
// (workloads.h) are printed as ratios to Mesa and written as a Markdown table
// to $KMX_BENCH_TABLE when it is set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "kmx/board.h"
#include "harness.h"
#include "kmx/escape.h"
#include "kmx/machine.h"
#include "kmx/opengl32_test.h"
#include "kmx/user.h"
#include "kmx/user_test.h"
#include "scene.h"
#include "workloads.h"

namespace {

// ---- Where the calls go -----------------------------------------------------------

// One OpenGL window with a current context, on a headless desktop or a machine.
class Target {
 public:
  enum Kind { kNone, kHeadless, kHeadlessEngine, kMachine, kStoreOnly };

  static Target& Get() {
    static Target t;
    return t;
  }
  bool Use(Kind kind, int width = 640, int height = 480) {
    if (kind == kind_ && width == width_ && height == height_) return ok_;
    Close();
    // The client driver asks whether the board has the engine when it is
    // loaded: loaded anew for each target.
    kmx::test::SetGlClientDriver(kind == kStoreOnly ? "kmxbench_store_icd" : "kmxiocd");
    kind_ = kind;
    width_ = width;
    height_ = height;
    if (kind != kMachine) {
      headless_ = std::make_unique<kmx::test::HeadlessDesktop>(1024, 768);
      kmx::test::SetEscapeHook([this](const kmx::test::EscapeCall& call) { return Answer(call); });
      kmx::test::SetHeadlessPixelFormats({Format()});
      ok_ = headless_->ok() && Open();
    } else {
      machine_ = std::make_unique<kmx::Machine>();
      ok_ = machine_->ok() && Open();
    }
    return ok_;
  }
  void Close() {
    gl_.Release();
    machine_.reset();
    if (headless_) {
      kmx::test::SetEscapeHook({});
      kmx::test::SetHeadlessPixelFormats({});
      headless_.reset();
    }
    kind_ = kNone;
    ok_ = false;
  }
  ~Target() { Close(); }

 private:
  static PIXELFORMATDESCRIPTOR Format() {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    return pfd;
  }
  bool Open() {
    const int at = width_ + 40 <= 1024 ? 40 : 0;  // on the screen whole
    gl_.window = CreateWindowExA(0, "gl", "bench", WS_POPUP | WS_VISIBLE, at, at, width_, height_, 0, 0, 0, nullptr);
    if (!gl_.window) return false;
    gl_.dc = GetDC(gl_.window);
    PIXELFORMATDESCRIPTOR pfd = Format();
    const int format = kind_ == kMachine ? ChoosePixelFormat(gl_.dc, &pfd) : 1;
    if (format <= 0 || !SetPixelFormat(gl_.dc, format, &pfd)) return false;
    gl_.rc = wglCreateContext(gl_.dc);
    return gl_.rc && wglMakeCurrent(gl_.dc, gl_.rc);
  }
  // The board query and mapping ids; every other command succeeds at once.
  ULONG Answer(const kmx::test::EscapeCall& call) {
    uint32_t sub = 0;
    if (call.inSize >= 4) std::memcpy(&sub, call.in, 4);
    const ULONG caps = kind_ == kHeadlessEngine ? 202 | kmx::kBoardCapsGeometry : 201;
    if (call.escape == kmx::VendorEscape) return sub == kmx::VendorGetBoardCaps ? caps : ULONG(-1);
    if (call.escape != kmx::OPENGL_CMD) return ULONG(-1);
    if (sub == kmx::GlCmdCreateEngineContext && call.outSize >= sizeof(kmx::EngineContextAnswer)) {
      const kmx::EngineContextAnswer answer{nextId_++, 322 * 4};
      std::memcpy(call.out, &answer, sizeof answer);
    }
    if (sub == kmx::GlCmdAllocMappingId && call.outSize >= 4) {
      const uint32_t id = nextId_++;
      std::memcpy(call.out, &id, 4);
    }
    return 1;
  }

  Kind kind_ = kNone;
  int width_ = 0, height_ = 0;
  bool ok_ = false;
  std::unique_ptr<kmx::test::HeadlessDesktop> headless_;
  std::unique_ptr<kmx::Machine> machine_;
  kmx::bench::GlWindowHandles gl_;
  uint32_t nextId_ = 0x40;
};

// ---- Scene states -------------------------------------------------------------------

enum class Shading { kFlat, kSmooth, kLit };

bool g_incomplete = false;

void NoNormal(float, float, float) {}
// Smooth shading without lighting: each normal becomes the vertex's colour.
void NormalAsColor(float x, float y, float z) { glColor3f(0.5f + 0.5f * x, 0.5f + 0.5f * y, 0.5f + 0.5f * z); }

kmx::demo::GlCalls CallsFor(Shading s) {
  kmx::demo::GlCalls calls = kmx::demo::SystemGlCalls();
  if (s == Shading::kFlat) calls.normal3f = &NoNormal;
  if (s == Shading::kSmooth) calls.normal3f = &NormalAsColor;
  return calls;
}

void SetState(Shading s, bool culled) {
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-4.0 / 3.0, 4.0 / 3.0, -1.0, 1.0, 3.0, 20.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -8.0f);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(s == Shading::kFlat ? GL_FLAT : GL_SMOOTH);
  if (s == Shading::kLit) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
  } else {
    glDisable(GL_LIGHTING);
    glColor3f(0.8f, 0.3f, 0.2f);
  }
  if (culled) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
}

void RunScene(benchmark::State& state, Target::Kind kind, Shading s, bool culled) {
  if (!Target::Get().Use(kind)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  SetState(s, culled);
  const kmx::demo::GlCalls calls = CallsFor(s);
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                          [&] { return kmx::bench::DrawScene(calls); });
  if (kind == Target::kMachine) {
    // Triangle packets the board received: none means the figures measure an
    // incomplete path.
    uint64_t packets = 0;
    for (uint32_t w : kmx::MachineBoard()->WordLog(0)) packets += (w >> 24) == 0x02 && (w & 0x8000);
    kmx::MachineBoard()->ClearWordLog(0);
    state.counters["board_tri_packets"] = double(packets);
    if (packets == 0) g_incomplete = true;
  }
}

// A frame with nothing in it: what every frame costs besides its vertices
// (the clear, the finish and the client-size checks they make).
void BM_ClientEmptyFrame(benchmark::State& state) {
  if (!Target::Get().Use(Target::kHeadless)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  SetState(Shading::kFlat, false);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
  }
}

void BM_ClientFlat(benchmark::State& s) { RunScene(s, Target::kHeadless, Shading::kFlat, false); }
void BM_ClientSmooth(benchmark::State& s) { RunScene(s, Target::kHeadless, Shading::kSmooth, false); }
void BM_ClientLit(benchmark::State& s) { RunScene(s, Target::kHeadless, Shading::kLit, false); }
void BM_ClientLitCulled(benchmark::State& s) { RunScene(s, Target::kHeadless, Shading::kLit, true); }
void BM_EngineFlat(benchmark::State& s) { RunScene(s, Target::kHeadlessEngine, Shading::kFlat, false); }
void BM_EngineSmooth(benchmark::State& s) { RunScene(s, Target::kHeadlessEngine, Shading::kSmooth, false); }
void BM_EngineLit(benchmark::State& s) { RunScene(s, Target::kHeadlessEngine, Shading::kLit, false); }
void BM_MachineFlat(benchmark::State& s) { RunScene(s, Target::kMachine, Shading::kFlat, false); }
void BM_MachineSmooth(benchmark::State& s) { RunScene(s, Target::kMachine, Shading::kSmooth, false); }
void BM_MachineLit(benchmark::State& s) { RunScene(s, Target::kMachine, Shading::kLit, false); }

// ---- Display lists ----------------------------------------------------------------------

// 100,000 small lit triangles over the view, each vertex with its own normal,
// issued from precomputed arrays so that only the calls are measured.
constexpr int kListTriangles = 100000;

struct TriangleField {
  std::vector<float> positions, normals;  // three floats per vertex
  TriangleField() {
    const int columns = 400;
    for (int t = 0; t < kListTriangles; ++t) {
      const float x = -2.0f + 4.0f * float(t % columns) / float(columns);
      const float y = -1.5f + 3.0f * float(t / columns) / float(kListTriangles / columns);
      const float corners[3][2] = {{x, y}, {x + 0.008f, y}, {x, y + 0.01f}};
      for (const auto& c : corners) {
        positions.insert(positions.end(), {c[0], c[1], 0.0f});
        normals.insert(normals.end(), {0.3f * c[0], 0.3f * c[1], 1.0f});
      }
    }
  }
  void Issue() const {
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i < positions.size(); i += 3) {
      glNormal3f(normals[i], normals[i + 1], normals[i + 2]);
      glVertex3f(positions[i], positions[i + 1], positions[i + 2]);
    }
    glEnd();
  }
};

const TriangleField& Field() {
  static const TriangleField field;
  return field;
}

void RunTriangles(benchmark::State& state, bool fromList) {
  if (!Target::Get().Use(Target::kHeadless)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  SetState(Shading::kLit, false);
  const TriangleField& field = Field();
  GLuint list = 0;
  if (fromList) {
    list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    field.Issue();
    glEndList();
  }
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, [&] {
    if (fromList)
      glCallList(list);
    else
      field.Issue();
    return uint64_t(3 * kListTriangles);
  });
  if (list) glDeleteLists(list, 1);
}

void BM_ClientTrianglesImmediate(benchmark::State& s) { RunTriangles(s, false); }
void BM_ClientTrianglesList(benchmark::State& s) { RunTriangles(s, true); }

// List replay against immediate mode frame by frame in turn, so that a busy
// machine slows both alike; the fastest frame of each counts. Returns list
// speed over immediate speed, 0 without a window.
double InterleavedListRatio(int pairs) {
  if (!Target::Get().Use(Target::kHeadless)) return 0;
  SetState(Shading::kLit, false);
  const TriangleField& field = Field();
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  field.Issue();
  glEndList();
  auto frame = [&](bool fromList) {
    const auto start = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (fromList)
      glCallList(list);
    else
      field.Issue();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double fastest[2] = {1e30, 1e30};  // immediate, list
  for (int i = 0; i < pairs; ++i)
    for (int k = 0; k < 2; ++k) {
      const int fromList = (i + k) % 2;  // each goes first every other pair
      fastest[fromList] = std::min(fastest[fromList], frame(fromList != 0));
    }
  glDeleteLists(list, 1);
  return fastest[0] / fastest[1];
}

// ---- Like-for-like rows (kmxmesa_bench issues the same calls) -------------------------

// The front end alone: the scene or the long strip behind the eye, so every
// vertex is rejected by the view volume, lit as if it were drawn.
void RunRejected(benchmark::State& state, bool longStrip) {
  if (!Target::Get().Use(Target::kHeadless)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  SetState(Shading::kLit, false);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, 8.0f);
  const kmx::demo::GlCalls calls = CallsFor(Shading::kLit);
  static const kmx::bench::TriangleList strip = kmx::bench::LongStrip();
  kmx::bench::CountFrames(state, 0, [&] { return longStrip ? strip.Issue(calls) : kmx::bench::DrawScene(calls); });
}

void MachineScene(benchmark::State& state, const kmx::bench::WindowSize& win) {
  if (!Target::Get().Use(Target::kMachine, win.w, win.h)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  SetState(Shading::kLit, false);
  glViewport(0, 0, win.w, win.h);
  const kmx::demo::GlCalls calls = CallsFor(Shading::kLit);
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                          [&] { return kmx::bench::DrawScene(calls); });
}

// Window coordinates, smooth colours, depth-tested: the pixel-sized triangles.
void PixelView() {
  glViewport(0, 0, kmx::bench::kWidth, kmx::bench::kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kmx::bench::kWidth, 0.0, kmx::bench::kHeight, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
}

// Triangles per second.
void MachineTriangles(benchmark::State& state, const kmx::bench::TriangleSize& size) {
  if (!Target::Get().Use(Target::kMachine)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  PixelView();
  const kmx::demo::GlCalls calls = kmx::demo::SystemGlCalls();
  const kmx::bench::TriangleList tris = kmx::bench::PixelTriangles(size.area, size.count);
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, [&] { return tris.Issue(calls) / 3; });
  glDepthFunc(GL_LESS);
}

// Pixels per second of clearing colour and depth.
void BM_MachineClear(benchmark::State& state) {
  if (!Target::Get().Use(Target::kMachine)) {
    state.SkipWithError("no OpenGL window on this target");
    return;
  }
  PixelView();
  kmx::bench::CountFrames(state, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                          [] { return uint64_t(kmx::bench::kWidth) * kmx::bench::kHeight; });
  glDepthFunc(GL_LESS);
}

// The long strip's calls into a driver that only keeps them.
void BM_ClientFloorLong(benchmark::State& state) {
  if (!Target::Get().Use(Target::kStoreOnly)) {
    state.SkipWithError("no OpenGL window with the store-only driver");
    return;
  }
  const kmx::demo::GlCalls calls = CallsFor(Shading::kLit);
  static const kmx::bench::TriangleList strip = kmx::bench::LongStrip();
  kmx::bench::CountFrames(state, 0, [&] { return strip.Issue(calls); });
}

void BM_ClientRejectedScene(benchmark::State& s) { RunRejected(s, false); }
void BM_ClientRejectedLong(benchmark::State& s) { RunRejected(s, true); }

// ---- Results and ratios ---------------------------------------------------------------

// kmxmesa_bench beside this program, once per rasterizer; says in one line
// what the figures are compared with, or why they are not.
void RunMesa(const char* self, std::map<std::string, double>* out) {
  const std::string helper = kmx::bench::MesaHelper(self);
  if (helper.empty()) return;
  struct Run {
    const char* env;
    const char* label;
  };
  const Run runs[] = {{"GALLIUM_DRIVER=llvmpipe", "llvmpipe"},
                      {"GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0", "llvmpipe-1thread"},
                      {"GALLIUM_DRIVER=softpipe", "softpipe"}};
  kmx::bench::MesaSaid said;
  for (const Run& run : runs) kmx::bench::RunMesaHelper(helper, run.env, std::string("0.5 scene ") + run.label, out, &said);
  if (!said.about.empty())
    std::printf("\nCompared with Mesa (%s): llvmpipe on all threads and on one, and softpipe.\n", said.about.c_str());
  else
    std::printf("\nMesa comparison skipped: %s.\n",
                said.why.empty() ? "kmxmesa_bench gave no figures" : said.why.c_str());
}

// The like-for-like rows: this package's figure beside each Mesa rasterizer's
// for the same calls, as ratios, printed and written as a Markdown table.
void WriteTable(const std::map<std::string, double>& r) {
  struct Row {
    std::string what, unit, ours, mesa;
  };
  std::vector<Row> rows = {
      {"front end, every vertex rejected: demo scene (212 Begin/End)", "vertices/s", "client/rejected-scene",
       "rejected-scene"},
      {"front end, every vertex rejected: one Begin, 200,000 triangles", "vertices/s", "client/rejected-long",
       "rejected-long"},
      {"the same calls into a driver that only keeps them (the floor)", "vertices/s", "client/floor-long",
       "rejected-long"},
  };
  for (const auto& win : kmx::bench::kSceneWindows)
    rows.push_back({std::string("machine, lit demo scene, ") + win.name, "vertices/s",
                    std::string("machine/scene-") + win.name, std::string("scene-") + win.name});
  for (const auto& size : kmx::bench::kTriangleSizes)
    rows.push_back({"machine, smooth depth-tested triangles of " + std::to_string(size.area) + " px, 640x480",
                    "triangles/s", std::string("machine/") + size.name, size.name});
  rows.push_back({"machine, clear of colour and depth, 640x480", "pixels/s", "machine/clear", "clear"});

  const char* mesas[] = {"llvmpipe", "llvmpipe-1thread", "softpipe"};
  auto ratio = [&](const Row& row, const char* m) -> std::string {
    auto a = r.find(row.ours), b = r.find(std::string("mesa/") + m + "-" + row.mesa);
    if (a == r.end() || b == r.end() || b->second <= 0.0) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", a->second / b->second);
    return buf;
  };
  std::string table = "| workload | counted | / llvmpipe | / llvmpipe, one thread | / softpipe |\n|---|---|---|---|---|\n";
  std::printf("\nLike for like (this package / Mesa, same calls, same run):\n");
  std::printf("  %-66s %9s %9s %9s\n", "", "llvmpipe", "1 thread", "softpipe");
  for (const Row& row : rows) {
    std::printf("  %-66s %9s %9s %9s\n", row.what.c_str(), ratio(row, mesas[0]).c_str(), ratio(row, mesas[1]).c_str(),
                ratio(row, mesas[2]).c_str());
    table += "| " + row.what + " | " + row.unit + " | " + ratio(row, mesas[0]) + " | " + ratio(row, mesas[1]) + " | " +
             ratio(row, mesas[2]) + " |\n";
  }
  const char* path = std::getenv("KMX_BENCH_TABLE");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "# Benchmark ratios\n\nWritten by `make bench`: each figure of this package divided by Mesa's for the "
                    "same calls, measured in the same run on this machine.\n\n%s", table.c_str());
    std::fclose(f);
    std::printf("  (written to %s)\n", path);
  }
}

void PrintRatio(const std::map<std::string, double>& r, const char* what, const std::string& a, const std::string& b) {
  auto ia = r.find(a), ib = r.find(b);
  if (ia == r.end() || ib == r.end() || ib->second <= 0.0) {
    std::printf("  %-48s    n/a\n", what);
    return;
  }
  std::printf("  %-48s %6.2f   (%s / %s)\n", what, ia->second / ib->second, a.c_str(), b.c_str());
}

}  // namespace

BENCHMARK(BM_ClientFlat)->Name("client/flat")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientEmptyFrame)->Name("client/empty-frame")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientSmooth)->Name("client/smooth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientLit)->Name("client/lit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientLitCulled)->Name("client/lit-culled")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientTrianglesImmediate)->Name("client/lit-triangles-immediate")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientTrianglesList)->Name("client/lit-triangles-list")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFlat)->Name("client-engine/flat")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSmooth)->Name("client-engine/smooth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLit)->Name("client-engine/lit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineFlat)->Name("machine/flat")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineSmooth)->Name("machine/smooth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineLit)->Name("machine/lit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientRejectedScene)->Name("client/rejected-scene")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientRejectedLong)->Name("client/rejected-long")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientFloorLong)->Name("client/floor-long")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineClear)->Name("machine/clear")->Unit(benchmark::kMillisecond);

// The rows whose names and workloads come from tables (workloads.h).
static void RegisterTableRows() {
  for (const auto& win : kmx::bench::kSceneWindows)
    benchmark::RegisterBenchmark((std::string("machine/scene-") + win.name).c_str(), MachineScene, win)
        ->Unit(benchmark::kMillisecond);
  for (const auto& size : kmx::bench::kTriangleSizes)
    benchmark::RegisterBenchmark((std::string("machine/") + size.name).c_str(), MachineTriangles, size)
        ->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterTableRows();
  kmx::bench::Collector collector("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double listRatio = InterleavedListRatio(40);
  Target::Get().Close();
  std::map<std::string, double> r = collector.perSecond;
  RunMesa(argv[0], &r);

  std::printf("\nPer second (vertices; triangles for tri-*, pixels for clear):\n");
  for (const auto& [name, value] : r) std::printf("  %-24s %14.0f\n", name.c_str(), value);
  if (g_incomplete)
    std::printf("\nNote: the board received no triangle packet; the client and machine figures do not yet\n"
                "measure vertices that reach the pixels.\n");
  std::printf("\nRatios:\n");
  PrintRatio(r, "client smooth / flat", "client/smooth", "client/flat");
  PrintRatio(r, "client lit / flat", "client/lit", "client/flat");
  PrintRatio(r, "machine lit / client lit", "machine/lit", "client/lit");
  PrintRatio(r, "engine path / host path, flat", "client-engine/flat", "client/flat");
  PrintRatio(r, "engine path / host path, smooth", "client-engine/smooth", "client/smooth");
  PrintRatio(r, "engine path / host path, lit", "client-engine/lit", "client/lit");
  PrintRatio(r, "client list / immediate, lit triangles", "client/lit-triangles-list",
             "client/lit-triangles-immediate");
  if (listRatio > 0)
    std::printf("  %-48s %6.2f   (fastest of 40 frames each, in turn)\n", "client list / immediate, interleaved (aim >= 1)",
                listRatio);
  PrintRatio(r, "client rejected / Mesa llvmpipe, scene (aim >= 2)", "client/rejected-scene",
             "mesa/llvmpipe-rejected-scene");
  PrintRatio(r, "client rejected / Mesa llvmpipe, long (aim >= 2)", "client/rejected-long",
             "mesa/llvmpipe-rejected-long");
  PrintRatio(r, "calls alone / Mesa llvmpipe, long", "client/floor-long", "mesa/llvmpipe-rejected-long");
  PrintRatio(r, "client rejected / calls alone, long", "client/rejected-long", "client/floor-long");
  PrintRatio(r, "client culled / Mesa llvmpipe culled", "client/lit-culled", "mesa/llvmpipe-culled");
  PrintRatio(r, "client culled / Mesa softpipe culled", "client/lit-culled", "mesa/softpipe-culled");
  PrintRatio(r, "machine lit / Mesa llvmpipe drawn", "machine/lit", "mesa/llvmpipe-drawn");
  PrintRatio(r, "machine lit / Mesa softpipe drawn", "machine/lit", "mesa/softpipe-drawn");
  WriteTable(r);
  benchmark::Shutdown();
  return 0;
}
