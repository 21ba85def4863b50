// The simulated board: one or two screens, each with its engine (input and
// output FIFO, registers, command executor), RAMDAC and frame buffer, plus the
// video miniport and DMA devices that answer the display driver's controls.
// While a Board exists its devices are registered under the names below and
// its register windows answer READ_REGISTER_ULONG / WRITE_REGISTER_ULONG
// (kmx/hwaccess.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kmx/engine_registers.h"
#include "kmx/miniport.h"
#include "kmx/win32.h"

namespace kmx {

// Device names as registered (CreateFileA takes them with the "\\.\" prefix).
constexpr const char* kMiniportDevice = "KmxMiniport0";
constexpr const char* kZqDmaDevice[2] = {"ZqDma0", "ZqDma1"};
constexpr const char* kVexaDmaDevice = "VexaDma0";

// Register offsets in a screen's window.
constexpr uint32_t kRegStatus = 0x1040;
constexpr uint32_t kRegRamdacAddress = 0x2450;
constexpr uint32_t kRegRamdacPalette = 0x2454;
constexpr uint32_t kRegRamdacIndexed = 0x2458;
constexpr uint32_t kRegRamdacCommand = 0x245C;
constexpr uint32_t kRegDisplayControl = 0x2484;
constexpr uint32_t kRegContrast = 0x2488;
constexpr uint32_t kRegFifo = 0x3000;
constexpr uint32_t kRegisterWindowSize = 0x4000;

// Status register bits.
constexpr uint32_t kStatusReadBack = 0x1;         // output FIFO holds a word
constexpr uint32_t kStatusInputEmpty = 0x2;
constexpr uint32_t kStatusInputHalf = 0x4;        // more than half full
constexpr uint32_t kStatusInputAlmostEmpty = 0x100;
constexpr uint32_t kStatusInputAlmostFull = 0x400;
constexpr uint32_t kStatusOutputEmpty = 0x10000;
constexpr uint32_t kStatusOutput4 = 0x20000;
constexpr uint32_t kStatusOutput16 = 0x40000;
constexpr uint32_t kStatusOutput136 = 0x100000;   // board 204
constexpr uint32_t kStatusOutputFull = 0x200000;
constexpr uint32_t kStatusRetrace = 0x1000000;

// Display control bits.
constexpr uint32_t kDisplayPowerSave = 0x06;  // both set: the monitor is dark

// Pixel mode (protected register 8), named once in kmx/engine_registers.h.
using engine::kPixelColor32;
using engine::kPixelColor8;
using engine::kPixelMask;
using engine::kPixelDepth;
using engine::kPixelWriteA;
using engine::kPixelWriteB;
using engine::kPixelWriteShown;
using engine::kPixelReadB;
using engine::kPixelReadShown;
using engine::kPixelTexture;
using engine::kPixelWithIndex;

enum class ExecutionMode {
  Instant,    // words execute as they arrive
  Throttled,  // a few words execute per status read
};

// One record of the miniport's mode table.
struct BoardMode {
  uint32_t width = 1280;
  uint32_t height = 1024;
  uint32_t bitsPerPixel = 32;
  uint32_t frequency = 60;
  uint32_t attributes = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS;
  uint32_t planes = 1;
  uint32_t xMillimeter = 320;
  uint32_t yMillimeter = 240;
};

// The mode table used when BoardConfig::modes is empty: 640x480 to 1600x1200
// at 8 and 32 bits per pixel and 60 or 72 Hz, a 1280x1024 stereo-rate mode,
// 16- and 24-bit records the driver cannot enable, and one text mode.
std::vector<BoardMode> DefaultBoardModes();

// ScreenInfo as the miniport answers it unless configured otherwise: FIFOs of
// 512 input and 256 output words, four masking planes, monitor code 1. The
// board id is filled in from BoardConfig::boardId.
ScreenInfo DefaultScreenInfo();

enum class FaultKind {
  InputOverflow,      // store into a full input FIFO (the word is lost)
  OutputUnderflow,    // load from an empty output FIFO (reads 0)
  StoreDuringDma,     // host store to a screen's FIFO while a DMA transfer to it is in flight
  UnknownCommand,     // a word that starts no packet this board executes (skipped)
  PacketPastDma,      // a packet runs past the end of a DMA transfer (dropped)
  Hang,               // many status reads without progress
  BadRegister,        // access to an offset with no register, or unaligned
  Geometry,           // a bad record in a second-engine transfer (the rest of it dropped)
};
const char* FaultName(FaultKind kind);

struct Fault {
  FaultKind kind;
  int screen;
  std::string detail;
};

struct BoardConfig {
  uint32_t boardId = 201;   // 201, 202, 203 or 204
  uint32_t screens = 1;     // 1 or 2
  uint32_t arrangement = kArrangementSideBySide;
  bool dualCapable = true;  // ScreensConfig byte 0 bit 0
  ScreenInfo screenInfo[2] = {DefaultScreenInfo(), DefaultScreenInfo()};
  std::vector<BoardMode> modes;  // empty: DefaultBoardModes()
  // The frame buffer before any mode is set and after a reset.
  uint32_t bootWidth = 640;
  uint32_t bootHeight = 480;
  uint32_t bootBitsPerPixel = 8;
  VexaInfo vexa = {};        // present != 0 adds the "VexaDma0" device
  // Texture memory in texels. Both 0: the board's own, 2048x4096 on board
  // 202, 1024x2048 on board 204 when its ScreenInfo flags have bit 1, none
  // on the others.
  uint32_t textureWidth = 0;
  uint32_t textureHeight = 0;
  ExecutionMode execution = ExecutionMode::Instant;
  uint32_t throttleWords = 4;         // words executed per status read when throttled
  uint32_t hangPolls = 200000;        // status reads without progress before a Hang fault
  uint32_t retracePeriod = 8;         // status reads per half period of the retrace bit
  bool holdDma = false;               // transfers stay in flight until released
  size_t wordLogLimit = 1u << 22;     // words kept per screen in the word log
  // Faults still recorded when the board is destroyed are printed and abort
  // the process, so a test that provokes none passes only when there are none.
  // A test that provokes faults on purpose takes them with TakeFaults().
  bool abortOnFaults = true;
};

// Everything one pixel holds.
struct BoardPixel {
  uint32_t a = 0;        // colour buffer A (alpha bits 24-31, blue 16-23, green 8-15, red 0-7)
  uint32_t b = 0;        // colour buffer B
  uint32_t depth = 0;
  uint8_t select = 0;    // 0: the monitor shows A, 1: B
  uint8_t palette = 0;   // palette index, 0-7
  uint8_t mask = 0;      // masking planes, bit k = plane k
};

enum class Buffer { A, B, Shown };

// Hardware cursor state of one screen's RAMDAC.
struct CursorState {
  uint32_t control = 0;       // register 0x0204: 0x06 or 0x0E shows it, 0x02 hides it
  int x = 0, y = 0;           // registers 0x0200-0x0203, signed 16 bit
  uint32_t color[2] = {0, 0}; // registers 0x0303 and 0x0304, 0x00BBGGRR
  uint8_t image[1024] = {};   // registers 0x0400-0x07FF
  bool Visible() const { return (control & 0x04) != 0; }
};

class Board {
 public:
  explicit Board(const BoardConfig& config = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The board most recently created and still alive, or null.
  static Board* Current();

  const BoardConfig& config() const;
  uint32_t screenCount() const;

  // ---- Mode and frame buffer ----
  // Sets a mode of the table as the set-mode control does (false: no such
  // mode or not a graphics mode). Every screen gets the mode; pixels clear.
  bool SetMode(uint32_t modeIndex);
  // Back to the boot state, as the reset control does.
  void Reset();
  uint32_t width() const;
  uint32_t height() const;
  uint32_t bitsPerPixel() const;
  // The mode table as the miniport reports it.
  std::vector<VideoModeInformation> ModeTable() const;

  BoardPixel Pixel(int screen, int x, int y) const;
  void SetPixel(int screen, int x, int y, const BoardPixel& pixel);
  uint32_t Color(int screen, Buffer buffer, int x, int y) const;
  // Fills colour buffers A and B (and nothing else) of a rectangle.
  void FillColor(int screen, int x, int y, int w, int h, uint32_t color);
  uint32_t Texel(uint32_t column, uint32_t row) const;

  // ---- Engine ----
  // Host stores to the FIFO port, as a driver's WRITE_REGISTER_ULONG does
  // (subject to the FIFO's capacity and execution mode).
  void Store(int screen, uint32_t word);
  // Feeds words to the engine directly and runs them to the end, whatever the
  // execution mode and FIFO sizes (what a test with a hand-written stream wants).
  void Execute(int screen, const uint32_t* words, size_t count);
  void Execute(int screen, std::initializer_list<uint32_t> words);
  void Execute(int screen, const std::vector<uint32_t>& words) { Execute(screen, words.data(), words.size()); }
  // Runs whatever waits in the input FIFO (throttled mode) to the end.
  void Drain(int screen);
  // Output FIFO: words ready, and a load as the FIFO port gives it.
  size_t OutputAvailable(int screen) const;
  uint32_t Load(int screen);
  size_t InputUsed(int screen) const;
  uint32_t ReadStatus(int screen);
  uint32_t PlainRegister(int screen, int n) const;      // 0-15
  uint32_t ProtectedRegister(int screen, int n) const;  // 0-15

  // The screen's register window (what the access-range control answers).
  volatile ULONG* RegisterWindow(int screen) const;

  // Every word the screen's engine received, host stores and DMA in order.
  std::vector<uint32_t> WordLog(int screen) const;
  void ClearWordLog(int screen);
  // The word log decoded, one packet per line.
  std::string DescribeWordLog(int screen) const;

  // ---- Faults ----
  std::vector<Fault> Faults() const;
  // Returns the recorded faults and forgets them.
  std::vector<Fault> TakeFaults();
  size_t CountFaults(FaultKind kind) const;

  // ---- DMA ----
  // With hold on, later transfers stay in flight until released.
  void HoldDma(bool hold);
  size_t DmaInFlight() const;
  // Completes the oldest `count` transfers in flight (their words reach the
  // engine, then their events are signalled); returns how many completed.
  size_t ReleaseDma(size_t count = SIZE_MAX);
  // Controls the second engine's device accepted, code by code, in order.
  std::vector<uint32_t> VexaControls() const;
  size_t LockedRanges() const;

  // ---- Second engine ----
  // `count` words of its device memory from word `address` (0 past its end).
  std::vector<uint32_t> DeviceWords(uint32_t address, uint32_t count) const;
  void SetDeviceWords(uint32_t address, const std::vector<uint32_t>& words);
  // Second-engine transfers run, and vertex records among them.
  uint64_t GeometryTransfers() const;
  uint64_t GeometryVertexRecords() const;

  // ---- Failure injection ----
  // The next `times` controls `code` on `device` (a registered name, or ""
  // for any device) fail with `error`; times < 0: every one from now on.
  void FailControl(const std::string& device, uint32_t code, DWORD error = ERROR_GEN_FAILURE, int times = -1);
  void ClearFailures();

  // ---- RAMDAC and display ----
  // 10-bit gamma ramp entry; component 0 red, 1 green, 2 blue.
  uint16_t Gamma(int screen, int component, int entry) const;
  // Palette memory: 8 palettes of 256 entries {red, green, blue} as 0x00BBGGRR.
  uint32_t PaletteEntry(int screen, int palette, int entry) const;
  CursorState Cursor(int screen) const;
  uint32_t RamdacRegister(int screen, uint32_t index) const;
  uint32_t DisplayControl(int screen) const;
  uint32_t Contrast(int screen) const;

  // ---- Seeing the result ----
  // What the monitors show, both screens in their arrangement, RGBA rows top
  // first (alpha 255).
  std::vector<uint8_t> RenderDesktop(uint32_t* width, uint32_t* height) const;
  bool WritePng(const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Writes 8-bit RGBA rows as a PNG file.
bool WriteRgbaPng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace kmx
