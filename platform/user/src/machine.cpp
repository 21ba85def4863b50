// The simulated machine: a board, the display driver on it and the desktop.
#include "kmx/machine.h"

#include <algorithm>
#include <cstring>

#include "display.h"
#include "kmx/board.h"
#include "kmx/user_test.h"
#include "kmx/winreg.h"

using namespace kmx::user;

namespace {

// What has to live as long as the machine. The board and the miniport handle must outlast the
// display driver, which is why StopMachine stops the desktop before it releases either.
struct MachineState {
  std::unique_ptr<kmx::Board> board;
  HANDLE miniport = INVALID_HANDLE_VALUE;
  DriverDisplay* display = nullptr;  // owned by the desktop
};
MachineState* g_machine = nullptr;

}  // namespace

namespace kmx::user {

// Stores the board's description under the service's Device0 key, where display software looks for
// it. If the key cannot be created it returns silently, and the caller is not told.
void WriteHardwareInformation(const char* service, const std::string& chipType, const std::string& dacType,
                              const std::string& adapterString, uint32_t memorySize, bool skipEmpty) {
  HKEY key = 0;
  const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + service + "\\Device0";
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  auto text = [&](const char* name, const std::string& value) {
    // With skipEmpty false an empty string is still written, as a lone two-byte terminator.
    if (skipEmpty && value.empty()) return;
    std::vector<BYTE> wide;
    // Each byte becomes a 16-bit little-endian character, so "AB" is stored as 41 00 42 00 00 00,
    // six bytes with the terminator. Widening byte by byte is right for Latin-1 text but would not
    // decode UTF-8.
    for (unsigned char c : value) wide.insert(wide.end(), {c, 0});
    wide.insert(wide.end(), {0, 0});
    RegSetValueExA(key, name, 0, REG_BINARY, wide.data(), DWORD(wide.size()));
  };
  text("HardwareInformation.ChipType", chipType);
  text("HardwareInformation.DACType", dacType);
  text("HardwareInformation.AdapterString", adapterString);
  RegSetValueExA(key, "HardwareInformation.MemorySize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&memorySize), 4);
  RegCloseKey(key);
}

}  // namespace kmx::user

namespace kmx {

bool StartMachine(const MachineConfig& config) {
  std::lock_guard lock(EngineLock());
  // One desktop per process: a running headless desktop blocks a machine just as another machine
  // does.
  if (g_machine || CurrentDesktop()) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  // A board the family does not have, or two screens arranged no known way,
  // is refused before anything is built.
  const bool arranged = config.screens == 1 || config.arrangement == kArrangementSideBySide ||
                        config.arrangement == kArrangementStacked;
  const bool contextsFit = config.geometryContexts <= kGeometryMaxContexts;
  if (config.boardId < 201 || config.boardId > 204 || config.screens < 1 || config.screens > 2 || !arranged ||
      !contextsFit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto m = std::make_unique<MachineState>();
  BoardConfig bc;
  bc.boardId = config.boardId;
  bc.screens = config.screens;
  bc.arrangement = config.arrangement;
  bc.dualCapable = config.dualCapable;
  for (ScreenInfo& info : bc.screenInfo) {
    info.monitorCode = config.monitorCode;
    info.boardFlags = config.boardFlags;
  }
  kmx::user::WriteHardwareInformation("kmxivdd", config.chipType, config.dacType, config.adapterString,
                                      config.memorySize, false);
  if (config.textureMemory)
    for (ScreenInfo& info : bc.screenInfo) info.boardFlags |= SCREENINFO_TEXTURE;
  // The fifth value is the size of all contexts together and the last is that of one, so 2
  // contexts give 2 * kGeometryContextSize. The check against kGeometryMaxContexts above bounds
  // that product.
  if (config.geometryContexts)
    bc.vexa = {1, 0, 0, kGeometryFirstContext, config.geometryContexts * kGeometryContextSize, kGeometryContextSize};
  m->board = std::make_unique<Board>(bc);
  const std::string device = std::string("\\\\.\\") + kMiniportDevice;
  m->miniport = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, 0);
  if (m->miniport == INVALID_HANDLE_VALUE) return false;
  auto display = DriverDisplay::Load(config.driver, m->miniport,
                                     DisplayMode{config.width, config.height, config.bitsPerPixel, config.refreshRate});
  if (!display) {
    // Saved before CloseHandle, which may change the last error, so that the caller sees the
    // reason Load gave.
    const DWORD error = GetLastError();
    CloseHandle(m->miniport);
    SetLastError(error);
    return false;
  }
  // The plain pointer is taken before the move below, after which the local unique_ptr is empty.
  // It stays valid until StopDesktop destroys the display.
  m->display = display.get();
  if (!StartDesktop(std::move(display))) {
    CloseHandle(m->miniport);
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  // g_machine is set last, so a failure on the way leaves no half-built machine visible; until
  // then the unique_ptr frees the state and the board.
  g_machine = m.release();
  return true;
}

void StopMachine() {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (!g_machine) return;
  StopDesktop();  // windows first, then the driver in reverse order
  // The handle is closed once the driver has shut down, because the driver was given this handle
  // for its device. Deleting the state then destroys the board.
  CloseHandle(g_machine->miniport);
  delete g_machine;
  g_machine = nullptr;
}

bool MachineRunning() {
  std::lock_guard lock(EngineLock());
  return g_machine != nullptr;
}

// The pointer is borrowed and the lock is released on return, so callers must not use it after
// StopMachine.
Board* MachineBoard() {
  std::lock_guard lock(EngineLock());
  return g_machine ? g_machine->board.get() : nullptr;
}

bool Screenshot(const std::string& path) {
  std::lock_guard lock(EngineLock());
  return g_machine && g_machine->board->WritePng(path);
}

bool SwitchDisplay(bool enable) {
  std::lock_guard lock(EngineLock());
  if (!g_machine) return false;
  // Repaints only when the display really came back, as drawing was dropped while it was away.
  // Asking for the state it is already in changes nothing and still returns true.
  if (g_machine->display->AssertMode(enable) && enable) PaintDesktop(*CurrentDesktop());
  return true;
}

bool SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate) {
  // The pointer lock comes first here too, matching the order in StopMachine.
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (!g_machine) return false;
  return g_machine->display->ChangeMode(*CurrentDesktop(), DisplayMode{width, height, bitsPerPixel, refreshRate});
}

namespace {

// Client size of a window of the running machine; false for none.
bool ClientSize(uint32_t window, uint32_t& width, uint32_t& height, RECTL& client) {
  Desktop* d = CurrentDesktop();
  Window* w = g_machine && d ? FindWindow(*d, window) : nullptr;
  if (!w) return false;
  client = w->client();
  width = uint32_t(client.right - client.left);
  height = uint32_t(client.bottom - client.top);
  return true;
}

// Cuts a rectangle out of the rendered desktop as RGBA, so it shows what is on the screen there,
// including anything that covers the window. out must hold cw * ch * 4 bytes, and the caller holds
// the engine lock.
void CopyClient(const RECTL& c, uint32_t cw, uint32_t ch, uint8_t* out) {
  uint32_t dw = 0, dh = 0;
  const std::vector<uint8_t> screen = g_machine->board->RenderDesktop(&dw, &dh);
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      uint8_t* p = &out[(size_t(y) * cw + x) * 4];
      // Signed 64-bit arithmetic keeps positions left of or above the screen negative. With left
      // at -5, the first five columns give -5 to -1 and become opaque black, and column 5 reads
      // screen column 0.
      const int64_t sx = int64_t(c.left) + x, sy = int64_t(c.top) + y;
      if (sx < 0 || sy < 0 || sx >= dw || sy >= dh) {
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
      } else {
        std::memcpy(p, &screen[(size_t(sy) * dw + size_t(sx)) * 4], 4);
      }
    }
}

}  // namespace

std::vector<uint8_t> ReadWindowPixels(uint32_t window, uint32_t* width, uint32_t* height) {
  std::lock_guard lock(EngineLock());
  uint32_t cw, ch;
  RECTL c;
  // An empty vector means no such window and leaves width and height untouched. A window with an
  // empty client area also gives an empty vector, but does set them.
  if (!ClientSize(window, cw, ch, c)) return {};
  if (width) *width = cw;
  if (height) *height = ch;
  std::vector<uint8_t> out(size_t(cw) * ch * 4);
  CopyClient(c, cw, ch, out.data());
  return out;
}

}  // namespace kmx

extern "C" {

void KmxMachineDefaults(KmxMachineConfig* config) {
  if (!config) return;
  const kmx::MachineConfig d;
  *config = KmxMachineConfig{d.boardId, d.screens, d.arrangement, d.width, d.height, d.bitsPerPixel, d.refreshRate,
                             nullptr};
}

int KmxMachineStart(const KmxMachineConfig* config) {
  // Starts from the defaults, so a null config starts the default machine, and settings that the C
  // structure does not carry keep their default values.
  kmx::MachineConfig c;
  if (config) {
    c.boardId = config->boardId;
    c.screens = config->screens;
    c.arrangement = config->arrangement;
    c.width = config->width;
    c.height = config->height;
    c.bitsPerPixel = config->bitsPerPixel;
    c.refreshRate = config->refreshRate;
    // A null driver, which is what KmxMachineDefaults fills in, keeps the default library.
    if (config->driver) c.driver = config->driver;
  }
  return kmx::StartMachine(c) ? 1 : 0;
}

void KmxMachineStop(void) { kmx::StopMachine(); }
int KmxMachineRunning(void) { return kmx::MachineRunning() ? 1 : 0; }
int KmxMachineScreenshot(const char* path) { return path && kmx::Screenshot(path) ? 1 : 0; }
int KmxMachineSwitchDisplay(int enable) { return kmx::SwitchDisplay(enable != 0) ? 1 : 0; }
int KmxMachineSetMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate) {
  return kmx::SetDisplayMode(width, height, bitsPerPixel, refreshRate) ? 1 : 0;
}

int KmxMachineReadWindow(uint32_t window, void* rgba, size_t size, uint32_t* width, uint32_t* height) {
  // Held across the size check and the copy, so the window cannot be resized between them. The
  // calls inside rely on the lock being re-entrant where they take it again.
  std::lock_guard lock(kmx::user::EngineLock());
  uint32_t w = 0, h = 0;
  RECTL c;
  if (!kmx::ClientSize(window, w, h, c)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The size is reported before the buffer is checked, so a caller can pass size 0, read the
  // dimensions and call again. A client area of 300 by 200 needs 240000 bytes.
  if (width) *width = w;
  if (height) *height = h;
  const size_t needed = size_t(w) * h * 4;
  // An empty client area needs no bytes, so a null buffer is accepted for it and the call
  // succeeds.
  if (size < needed || (!rgba && needed)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (needed) kmx::CopyClient(c, w, h, static_cast<uint8_t*>(rgba));
  return 1;
}

}  // extern "C"

namespace kmx::test {

// Reads the whole window rectangle, frame included, where ReadWindowPixels takes the client area.
// It serves both kinds of desktop: the board's picture if a machine runs, otherwise the headless
// bitmap.
std::vector<uint8_t> ReadWholeWindow(HWND window, uint32_t* width, uint32_t* height) {
  using namespace kmx::user;
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  if (!w) return {};
  const RECTL r = w->rect;
  const uint32_t ww = uint32_t(r.right - r.left), wh = uint32_t(r.bottom - r.top);
  if (width) *width = ww;
  if (height) *height = wh;
  std::vector<uint8_t> out(size_t(ww) * wh * 4);
  if (g_machine) {
    CopyClient(r, ww, wh, out.data());
    return out;
  }
  // The headless desktop: its 32-bit bitmap holds colour values.
  const SurfaceCanvas& c = d->display->canvas();
  const SURFOBJ* so = c.surface();
  for (uint32_t y = 0; y < wh; ++y)
    for (uint32_t x = 0; x < ww; ++x) {
      uint8_t* p = &out[(size_t(y) * ww + x) * 4];
      const int64_t sx = int64_t(r.left) + x, sy = int64_t(r.top) + y;
      // Opaque black is written first, so pixels outside the bitmap keep it when the loop skips
      // them.
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
      if (!so || sx < 0 || sy < 0 || sx >= c.width() || sy >= c.height()) continue;
      uint32_t v;
      // Rows are found through lDelta, the surface's own distance between rows, and not through
      // the width. The value is then turned into red, green and blue by the canvas's ColorOf.
      std::memcpy(&v, static_cast<const uint8_t*>(so->pvScan0) + sy * so->lDelta + sx * 4, 4);
      const COLORREF color = c.ColorOf(v);
      p[0] = GetRValue(color);
      p[1] = GetGValue(color);
      p[2] = GetBValue(color);
    }
  return out;
}

bool WriteWindowPng(HWND window, const std::string& path) {
  uint32_t w = 0, h = 0;
  // The engine lock is held only while the pixels are copied, so writing the file does not hold up
  // other threads.
  const std::vector<uint8_t> rgba = ReadWholeWindow(window, &w, &h);
  if (rgba.empty() || !w || !h) return false;
  return kmx::WriteRgbaPng(path, rgba.data(), w, h);
}

}  // namespace kmx::test
