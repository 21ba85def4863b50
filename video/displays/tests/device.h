// A simulated board with the display driver enabled on it, as the engine
// would do it: driver, PDEV, completion, surface.
#pragma once

#include "texture.h"

#include <gtest/gtest.h>

#include <memory>

#include "driver.h"
#include "kmx/board.h"
#include "kmx/engine_private.h"

// Failures name the refusal.
inline void PrintTo(Refusal why, std::ostream* os) { *os << ZqRefusalName(why); }

namespace kmxtest {

inline DEVMODEW Mode(ULONG width, ULONG height, ULONG bpp, ULONG hz = 60) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = width;
  dm.dmPelsHeight = height;
  dm.dmBitsPerPel = bpp;
  dm.dmDisplayFrequency = hz;
  return dm;
}

// Puts the driver's process-wide state back to a fresh load, so each test
// sees its own first PDEV whatever ran before it in the process.
inline void FreshDriver() {
  ZqFreeTextureCache();
  for (HANDLE& h : ZqDmaDeviceHandle) {
    if (h != 0 && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = 0;
  }
  if (VexaDmaDeviceHandle != 0 && VexaDmaDeviceHandle != INVALID_HANDLE_VALUE) CloseHandle(VexaDmaDeviceHandle);
  VexaDmaDeviceHandle = 0;
  VexaPresentFlag = 0;
  CurrentVexaDmaEvent = 0;
  CurrentDmaEvent[0] = CurrentDmaEvent[1] = 0;
  CurrentContextType[0] = CurrentContextType[1] = 0;
  numGLWindows = 0;
  do_oncef = 1;
  ZqSetWaitBounds(0, INFINITE);
}

// One enabled device. Members are public: tests look at what the engine got.
struct Device {
  std::unique_ptr<kmx::Board> board;
  HANDLE miniport = 0;
  DRVENABLEDATA ded{};
  HDEV hdev = 0;
  PDEV* pdev = nullptr;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  HSURF patterns[19] = {};
  HSURF surface = 0;
  SURFOBJ* so = nullptr;

  explicit Device(const kmx::BoardConfig& config, bool fresh = true) {
    if (fresh) FreshDriver();
    board = std::make_unique<kmx::Board>(config);
    miniport = CreateFileA("\\\\.\\KmxMiniport0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    DrvEnableDriver(DDI_DRIVER_VERSION, sizeof ded, &ded);
    hdev = kmx::gdi::CreateDevice(ded);
  }
  ~Device() {
    Disable();
    if (hdev) kmx::gdi::DeleteDevice(hdev);
    if (miniport) CloseHandle(miniport);
  }

  // DrvEnablePDEV and DrvCompletePDEV; false when the PDEV was refused.
  bool EnablePdev(DEVMODEW dm = Mode(1024, 768, 8), ULONG cPat = 6) {
    pdev = static_cast<PDEV*>(DrvEnablePDEV(&dm, nullptr, cPat, patterns, sizeof gdi, &gdi, sizeof devinfo,
                                            &devinfo, nullptr, nullptr, miniport));
    if (pdev == nullptr) return false;
    DrvCompletePDEV(pdev, hdev);
    kmx::gdi::SetDevicePdev(hdev, pdev);
    return true;
  }
  bool EnableSurface() {
    surface = DrvEnableSurface(pdev);
    if (surface == 0) return false;
    so = EngLockSurface(surface);
    return so != nullptr;
  }
  bool Enable(DEVMODEW dm = Mode(1024, 768, 8)) { return EnablePdev(dm) && EnableSurface(); }
  void Disable() {
    if (so) EngUnlockSurface(so);
    so = nullptr;
    if (surface) DrvDisableSurface(pdev);
    surface = 0;
    if (pdev) DrvDisablePDEV(pdev);
    pdev = nullptr;
  }
};

inline kmx::BoardConfig Config(uint32_t boardId, uint32_t screens = 1,
                               uint32_t arrangement = kmx::kArrangementSideBySide) {
  kmx::BoardConfig c;
  c.boardId = boardId;
  c.screens = screens;
  c.arrangement = arrangement;
  return c;
}

}  // namespace kmxtest
