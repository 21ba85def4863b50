/* The simulated machine: a board, the display driver running on it and the
 * desktop. A program that starts a machine and then uses the window and
 * device-context calls of kmx/user.h is an ordinary application of it.
 * Plain C functions first, so that any program can use them; a thin C++ layer
 * follows. One machine per process. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KmxMachineConfig {
  uint32_t boardId;      /* 201, 202, 203 or 204 */
  uint32_t screens;      /* 1 or 2 */
  uint32_t arrangement;  /* two screens: 1 side by side, 2 one above the other */
  uint32_t width;        /* desktop mode of one screen */
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t refreshRate;
  const char* driver;    /* display driver library; NULL = "kmxivdd" */
} KmxMachineConfig;

/* Board 201, one screen, 1280x1024x32 at 60 Hz, "kmxivdd". */
void KmxMachineDefaults(KmxMachineConfig* config);
/* Creates the board, loads and enables the display driver and brings up the
 * desktop. NULL = defaults. Returns 1, or 0 with the last error set (a running
 * machine or headless desktop, ERROR_INVALID_PARAMETER for a board, screen
 * count or arrangement the family does not have, a driver that cannot be
 * loaded or enabled). */
int KmxMachineStart(const KmxMachineConfig* config);
/* Destroys every window, disables the driver in reverse order, unloads it and
 * removes the board. Nothing happens when no machine runs. */
void KmxMachineStop(void);
int KmxMachineRunning(void);
/* PNG of what the monitors show. Returns 1 or 0. */
int KmxMachineScreenshot(const char* path);
/* Copies what the client area of `window` shows, 8-bit RGBA, top row first,
 * into `rgba` of `size` bytes (at least 4 x width x height). Parts outside the
 * desktop read as opaque black. Returns 1, or 0 for an unknown window or a
 * buffer too small (then *width and *height still say what is needed). */
int KmxMachineReadWindow(uint32_t window, void* rgba, size_t size, uint32_t* width, uint32_t* height);
/* Switches the display away from the desktop (0) and back (1), as a switch to
 * a full-screen session does. Returns 1, or 0 when no machine runs. */
int KmxMachineSwitchDisplay(int enable);
/* Replaces the desktop mode; windows keep their places and pixel formats.
 * Returns 1, or 0 with the current mode still in force. */
int KmxMachineSetMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate);

#ifdef __cplusplus
}  /* extern "C" */

#include <string>
#include <vector>

namespace kmx {

class Board;

// The second engine's record of a machine started with geometryContexts:
// contexts from device word kGeometryFirstContext on, one every
// kGeometryContextSize words.
constexpr uint32_t kGeometryFirstContext = 0x1000;
constexpr uint32_t kGeometryContextSize = 512;
// As many as the engine's 512 Ki device words hold.
constexpr uint32_t kGeometryMaxContexts = (0x80000 - kGeometryFirstContext) / kGeometryContextSize;

struct MachineConfig {
  uint32_t boardId = 201;
  uint32_t screens = 1;
  uint32_t arrangement = 1;
  uint32_t width = 1280;
  uint32_t height = 1024;
  uint32_t bitsPerPixel = 32;
  uint32_t refreshRate = 60;
  std::string driver = "kmxivdd";
  bool textureMemory = false;  // board 204: the texture memory option (ScreenInfo flags bit 1)
  // The second engine (boards 201-204): the miniport reports it with room for
  // this many rendering contexts (at most kGeometryMaxContexts); 0 = absent.
  uint32_t geometryContexts = 0;
  // What the board reports of itself to the drivers and the configuration tool.
  uint16_t monitorCode = 1;
  bool dualCapable = true;
  uint16_t boardFlags = 0;  // of both screens' ScreenInfo, with textureMemory's bit added
  // The miniport's HardwareInformation values, written at start-up under its
  // service key as binary UTF-16 text (memory size as a number).
  std::string chipType = "KMX";
  std::string dacType = "KMX RAMDAC";
  std::string adapterString = "KMX";
  uint32_t memorySize = 8u << 20;
};

bool StartMachine(const MachineConfig& config = {});
void StopMachine();
bool MachineRunning();
bool Screenshot(const std::string& path);
// Client pixels of `window` as RGBA rows, top first; empty for an unknown window.
std::vector<uint8_t> ReadWindowPixels(uint32_t window, uint32_t* width = nullptr, uint32_t* height = nullptr);

bool SwitchDisplay(bool enable);
bool SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel = 32, uint32_t refreshRate = 60);
// The running machine's board (kmx/board.h), null without a machine.
Board* MachineBoard();

// Starts a machine for a scope.
class Machine {
 public:
  explicit Machine(const MachineConfig& config = {}) { ok_ = StartMachine(config); }
  ~Machine() {
    if (ok_) StopMachine();
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace kmx
#endif
