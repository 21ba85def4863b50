// Vertices per second through the second engine's vertex pipeline: one
// transfer of small triangles, unlit, lit by one directional light, and lit
// by four positional lights with fog, from the DMA control to the pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/geometry.h"
#include "kmx/miniport.h"

namespace {

namespace g = kmx::geometry;

// The window record in Transfer and the fresh context set up in BM_EngineTriangles both use
// kFirst, so they must agree.
constexpr uint32_t kFirst = 0x100, kSlotWords = 512;
constexpr int kRecords = 100;

// The bit pattern is wanted, not the value: 1.0f becomes 0x3F800000, where a cast would give 1.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The benchmark's argument is cast to this type, so the order here must match Arg(0) to Arg(2).
enum class Lighting { None, Directional, PositionalFogged };

std::vector<uint32_t> Transfer(Lighting lighting) {
  std::vector<uint32_t> w = {g::WindowHeader(0), kFirst, 0, 0, 640, 480};
  w.push_back(g::TransformHeader(g::kTransformProjection | g::kTransformViewport, 22));
  // Sixteen matrix words and six viewport words make up the 22 in the header. The matrix takes
  // window coordinates to clip space, with the translation in its last four words: x = 320 gives
  // 320 * 2 / 640 - 1 = 0.
  const float projection[16] = {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  for (float f : projection) w.push_back(Bits(f));
  w.insert(w.end(), {0, 0, Bits(0.0f), 640, 480, Bits(1.0f)});
  uint32_t mode = g::kModeSmooth;
  if (lighting != Lighting::None) {
    const int lights = lighting == Lighting::Directional ? 1 : 4;
    // One bit for each light, repeated in both halves of the word: four lights give 0x000F000F,
    // and a header length of 1 + 22 * 4 = 89.
    const uint32_t set = (1u << lights) - 1;
    w.insert(w.end(), {g::LightsHeader(1 + 22 * uint32_t(lights)), set << 16 | set});
    for (int l = 0; l < lights; ++l) {
      const float positional = lighting == Lighting::Directional ? 0.0f : 1.0f;
      const float words[22] = {0.1f, 0.1f, 0.1f, 0.8f, 0.7f, 0.6f, 0.5f, 0.5f, 0.5f, 100.0f * float(l), 200.0f, 50.0f,
                               positional, 0, 0, -1, 0, 0, 180, 1, 0.001f, 0};
      for (float f : words) w.push_back(Bits(f));
    }
    w.insert(w.end(), {g::MaterialHeader(g::Face::Both, g::Property::Specular), Bits(0.5f), Bits(0.5f), Bits(0.5f),
                       Bits(1.0f), g::MaterialHeader(g::Face::Both, g::Property::Shininess), Bits(16.0f)});
    mode |= g::kModeLighting;
  }
  if (lighting == Lighting::PositionalFogged) {
    w.insert(w.end(), {g::kFogHeader, Bits(0.5f), Bits(0.2f), Bits(0.3f), Bits(0.4f), Bits(-1.0f), Bits(1.0f)});
    mode |= 2u << g::kModeFogShift;
  }
  w.insert(w.end(), {g::kModeBitsHeader, g::kModeKnown, mode});
  for (int r = 0; r < kRecords; ++r) {
    const size_t header = w.size();
    // The 0 holds the header's place until the record's length is known. That length leaves out
    // the header itself: 24 vertices would make 1 + 3 + 24 * 9 = 220 words.
    w.insert(w.end(), {0, g::kUniformMaxTriangleVertices});
    for (uint32_t k = 0; k < g::kUniformMaxTriangleVertices; ++k) {
      if (k % 8 == 0) w.push_back(0x33333333);
      // x stays within 10 to 609 and y, with its offset below, within 10 to 457, inside the 640 x
      // 480 window. The lighting cases send the same nine floats a vertex, so their vertex data is
      // equal in size.
      const float x = float((r * 37 + k * 5) % 600) + 10.0f, y = float((r * 23 + k * 3) % 440) + 10.0f;
      for (float f : {0.9f, 0.5f, 0.2f, 0.1f, 0.2f, 0.97f, x, y + float(k % 3) * 4.0f, 0.0f}) w.push_back(Bits(f));
    }
    w[header] = g::VertexHeader(g::Primitive::Triangles, false, 0, uint32_t(w.size() - header - 1));
  }
  w.insert(w.end(), {g::kEndHeader, 0});
  return w;
}

void BM_EngineTriangles(benchmark::State& state) {
  kmx::BoardConfig c;
  c.boardId = kmx::kBoard202;
  c.bootWidth = 640;
  c.bootHeight = 480;
  c.bootBitsPerPixel = 32;
  c.vexa = {1, 0, 0, kFirst, 2 * kSlotWords, kSlotWords};
  kmx::Board board(c);
  board.SetDeviceWords(kFirst, {g::kFreshContext});
  const std::vector<uint32_t> words = Transfer(static_cast<Lighting>(state.range(0)));
  // Whole pages are mapped and locked, 5000 bytes becoming 8192, while the transfer's length
  // counts just the words written.
  const size_t bytes = (words.size() * 4 + 4095) & ~size_t(4095);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes), nullptr);
  auto* view = static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  std::memcpy(view, words.data(), words.size() * 4);
  HANDLE dma = CreateFileA("\\\\.\\VexaDma0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  kmx::DmaLockRequest lock{reinterpret_cast<uintptr_t>(view), uint32_t(bytes), 0};
  kmx::DmaLockResult id{};
  DWORD n = 0;
  DeviceIoControl(dma, kmx::IOCTL_VEXADMA_LOCK, &lock, sizeof lock, &id, sizeof id, &n, nullptr);
  kmx::DmaTransferRequest t{};
  t.address = reinterpret_cast<uintptr_t>(view);
  t.length = uint32_t(words.size() * 4);
  t.lockId = id.lockId;
  // Each pass sends the whole stream again, state records included; setup and locking stay outside
  // the timing.
  for (auto _ : state) DeviceIoControl(dma, kmx::IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords * g::kUniformMaxTriangleVertices);
  // A fault the board still holds after the loop marks the row as failed.
  if (!board.Faults().empty()) state.SkipWithError(board.Faults()[0].detail.c_str());
  board.TakeFaults();
  CloseHandle(dma);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}
BENCHMARK(BM_EngineTriangles)->ArgName("lighting")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
