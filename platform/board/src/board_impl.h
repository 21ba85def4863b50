// Inside of the simulated board. One mutex guards the whole board: register
// accesses, device controls, DMA completion and rendering all take it.
#pragma once

#include <array>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geometry_pipeline.h"
#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/engine.h"

namespace kmx::board {

constexpr int kPalettes = 8;
constexpr int kPaletteMemory = kPalettes * 256;
constexpr int kMaskPlanes = 6;

struct Ramdac {
  uint32_t index = 0;       // 16-bit register index
  uint32_t pendingLow = 0;  // low byte written, high byte awaited
  bool highNext = false;
  uint32_t step = 0;        // component access within a colour entry (0-5)
  uint32_t hiByte = 0;      // upper eight bits of the component being written
  uint32_t command = 0;     // command register 0x245C
  std::array<std::array<uint16_t, 256>, 3> gamma{};  // 10-bit ramps
  std::array<uint8_t, 0x800> regs{};                 // indexed registers 0x000-0x7FF
  std::array<std::array<uint16_t, 3>, 16> colors{};  // 0x0300-0x030F, 10 bits a component

  void Boot();
  void WriteAddress(uint32_t value);
  void WriteData(uint32_t value);
  uint32_t ReadData();
};

struct Screen;

// Assembles words into packets and runs them.
class Executor {
 public:
  explicit Executor(Screen& s) : s_(s) {}
  void Feed(uint32_t word);
  // The same as feeding each word in turn; packets the block holds whole run
  // where they lie, without a copy.
  void Feed(const uint32_t* words, size_t count);
  // Drops an unfinished packet; returns its words (0: none was open).
  size_t Abandon();
  bool Open() const { return !packet_.empty(); }

 private:
  void Log(const uint32_t* words, size_t count);
  void Take(uint32_t word);
  void Run();
  void RunPacket(const uint32_t* p, size_t n);
  // Words of the complete packet at p run in place, or 0 when p does not
  // hold one whole (or starts none).
  size_t RunInPlace(const uint32_t* p, size_t n);
  void Unsupported(uint32_t header, const char* what);

  Screen& s_;
  std::vector<uint32_t> packet_;
  size_t length_ = 0;          // known packet length, 0 while unknown
  uint32_t stride_ = 0;        // closed packets: words per vertex or point
  uint32_t closer_ = 0;
  size_t nextVertex_ = 0;      // closed packets: index of the next vertex start
};

struct DmaTransfer {
  int screen;                 // -1: the second engine
  std::vector<uint32_t> words;
  IoRequest* request;
};

// Read-back the engine owes the output FIFO: single words, and block reads
// whose words are produced as the FIFO takes them (so a huge read costs no
// memory).
struct OutputJob {
  int command = -1;       // -1: the single word in `value`; else the block read command
  uint32_t value = 0;     // the word, or the pixel mode of the read
  int x = 0, y = 0, w = 0, h = 0;
  uint64_t next = 0, total = 0;
};

struct PendingOutput {
  std::deque<OutputJob> jobs;
  uint64_t words = 0;
  bool empty() const { return words == 0; }
  void clear() {
    jobs.clear();
    words = 0;
  }
};

struct Screen {
  Board::Impl* board = nullptr;
  int index = 0;
  void* window = nullptr;

  // FIFOs
  std::deque<uint32_t> input;
  std::deque<uint32_t> output;
  PendingOutput pending;  // produced, waiting for room in the output FIFO
  size_t inputCapacity = 512;
  size_t outputCapacity = 256;
  int dmaInFlight = 0;

  // Engine
  std::array<uint32_t, 16> plain{};
  std::array<uint32_t, 16> prot{};
  Executor executor{*this};

  // Frame buffer: one array per plane, so a span's depths (or colours) lie
  // side by side and a clear is a fill of each plane it writes.
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> colorA, colorB, depth;
  std::vector<uint8_t> select, paletteIndex, mask;

  // RAMDAC and display
  Ramdac ramdac;
  std::array<uint32_t, kPaletteMemory> palette{};  // 0x00BBGGRR
  uint32_t displayControl = 0;
  uint32_t contrast = 255;

  // Status polling
  uint64_t statusReads = 0;
  uint64_t idlePolls = 0;
  uint64_t lastProgress = 0;

  std::vector<uint32_t> log;
  bool logTruncated = false;

  // The planes of one pixel, as BoardPixel names them.
  struct PixelRef {
    uint32_t& a;
    uint32_t& b;
    uint32_t& depth;
    uint8_t& select;
    uint8_t& palette;
    uint8_t& mask;
  };
  // Index of pixel (x, y) in every plane, or -1 off the frame buffer.
  ptrdiff_t Index(int x, int y) const {
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= width || static_cast<uint32_t>(y) >= height) return -1;
    return static_cast<ptrdiff_t>(static_cast<size_t>(y) * width + static_cast<size_t>(x));
  }
  PixelRef Ref(size_t i) { return {colorA[i], colorB[i], depth[i], select[i], paletteIndex[i], mask[i]}; }
  std::optional<PixelRef> At(int x, int y) {
    const ptrdiff_t i = Index(x, y);
    if (i < 0) return std::nullopt;
    return Ref(static_cast<size_t>(i));
  }
  BoardPixel Get(size_t i) const {
    BoardPixel p;
    p.a = colorA[i];
    p.b = colorB[i];
    p.depth = depth[i];
    p.select = select[i];
    p.palette = paletteIndex[i];
    p.mask = mask[i];
    return p;
  }
  void Put(size_t i, const BoardPixel& p) {
    colorA[i] = p.a;
    colorB[i] = p.b;
    depth[i] = p.depth;
    select[i] = p.select;
    paletteIndex[i] = p.palette;
    mask[i] = p.mask;
  }
  // Pixel (x, y), or a cleared one off the frame buffer.
  BoardPixel Get(int x, int y) const {
    const ptrdiff_t i = Index(x, y);
    return i < 0 ? BoardPixel{} : Get(static_cast<size_t>(i));
  }

  void BootEngine();
  void BootDisplay();
  void Resize(uint32_t w, uint32_t h);

  // Engine helpers (engine.cpp).
  void Execute(const uint32_t* p, size_t n);
  // Triangles, float vectors and OpenGL points; false when none is drawn.
  bool Raster(const uint32_t* p, size_t n);
  void PushOutput(uint32_t word);
  void PushRead(const OutputJob& job);
  uint32_t TakePending();
  inline void Progress();

  // FIFO behaviour (board.cpp).
  void RunInput(size_t maxWords);
  // Runs every word waiting in the input FIFO, stalled or not (direct
  // execution and DMA go after what the host stored).
  void FlushInput();
  void MoveOutput();
  bool Stalled() const { return !pending.empty(); }
  uint32_t Status();
  void Store(uint32_t word);
  uint32_t Load();
};

// The second engine: its device memory, seen through an aperture whose read
// and write windows only the register accessors reach (geometry.cpp).
constexpr uint32_t kVexaApertureBytes = 0x1000000;
constexpr uint32_t kVexaMaxDeviceWords = (kVexaApertureBytes - kVexaWriteWindow) / 4;
struct Geometry {
  std::vector<uint32_t> memory;
  void* aperture = nullptr;
  uint64_t transfers = 0;
  uint64_t vertexRecords = 0;
  std::map<uint32_t, StripTail> stripTails;  // by the context's first device word
};
void* ReserveAperture(Board::Impl* board);
void ReleaseAperture(void* aperture);

std::vector<VideoModeInformation> BuildModeTable(const std::vector<BoardMode>& modes);
void* ReserveWindow(Screen* screen);
void ReleaseWindow(void* window);
std::unique_ptr<Device> MakeMiniport(Board::Impl* board);
// screen -1: the second engine's device.
std::unique_ptr<Device> MakeDma(Board::Impl* board, int screen);

}  // namespace kmx::board

namespace kmx {

struct Board::Impl {
  BoardConfig config;
  std::vector<BoardMode> modes;
  uint32_t bitsPerPixel = 8;
  mutable std::mutex mu;
  std::array<board::Screen, 2> screens;
  std::vector<Fault> faults;
  uint64_t progress = 0;  // grows with every word moved or executed

  // DMA
  struct Lock {
    uintptr_t address;
    uint32_t length;
  };
  std::map<uint32_t, Lock> locks;
  uint32_t nextLockId = 1;
  bool holdDma = false;
  std::deque<board::DmaTransfer> inFlight;
  std::condition_variable dmaDone;  // notified as held transfers complete
  std::vector<uint32_t> vexaControls;
  board::Geometry geometry;

  // Texture memory, allocated at the first texel store.
  std::vector<uint32_t> texels;

  struct Failure {
    std::string device;
    uint32_t code;
    DWORD error;
    int times;
  };
  std::vector<Failure> failures;

  std::vector<std::unique_ptr<Device>> devices;
  std::vector<std::string> deviceNames;

  void AddFault(FaultKind kind, int screen, std::string detail);
  // An injected failure for this control, or ERROR_SUCCESS.
  DWORD Injected(const std::string& device, uint32_t code);
  void SetModeLocked(const BoardMode& mode);
  void ResetLocked();
  // Completes a transfer (under the lock): its words reach the engine.
  void RunTransfer(board::DmaTransfer& t);
  // The same, read in place from the caller's memory.
  void RunTransfer(int screen, const uint32_t* words, size_t count);
  // A second-engine transfer: its records checked and run (geometry.cpp).
  void RunGeometry(const uint32_t* words, size_t count);
  // Accesses through the device-memory aperture at this byte offset.
  uint32_t DeviceLoad(uint32_t offset);
  void DeviceStore(uint32_t offset, uint32_t value);
  void StoreTexel(uint32_t column, uint32_t row, uint32_t value);
  uint32_t TexelAt(uint32_t column, uint32_t row) const;
};

}  // namespace kmx

namespace kmx::board {

inline void Screen::Progress() { ++board->progress; }

}  // namespace kmx::board
