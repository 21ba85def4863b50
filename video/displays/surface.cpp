// Mode set, register mapping, the device surface and its shadow bitmap.
#include "driver.h"

// Enabling turns a chosen mode into a device surface GDI can draw on: the mode is set first, then
// each screen's registers are mapped into its record, then the surface and a system-memory bitmap
// of equal size and format are created. Handles and pointers live in the PDEV, and both entry
// points hold the critical section while they change them. A zero return tells GDI that enabling
// failed; disabling deletes both surfaces and clears their fields.
extern BYTE* VexaVirtualDeviceBase;

namespace {

constexpr FLONG kHooks = HOOK_BITBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS |
                         HOOK_SYNCHRONIZEACCESS;
static_assert(kHooks == 0x4439);

// Lock and handle are tested separately because a failed enable can arrive with a bitmap that was
// never locked, or with none. The unlock comes first, since the lock refers to the surface being
// deleted.
void DeleteShadow(PDEV* ppdev) {
  if (ppdev->psoShadow != nullptr) EngUnlockSurface(ppdev->psoShadow);
  if (ppdev->hsurfShadow != 0) EngDeleteSurface(ppdev->hsurfShadow);
  ppdev->psoShadow = nullptr;
  ppdev->hsurfShadow = 0;
}

void DeleteScreenSurface(PDEV* ppdev) {
  if (ppdev->hsurfScreen != 0) EngDeleteSurface(ppdev->hsurfScreen);
  ppdev->hsurfScreen = 0;
}

}  // namespace

// `enabled` is set only once the display really is ours.
extern "C" HSURF DrvEnableSurface(DHPDEV dhpdev) {
  CritSecLock lock;
  auto* ppdev = static_cast<PDEV*>(dhpdev);
  ULONG format;
  LONG stride;
  if (ppdev->bitsPerPixel == 8) {
    format = BMF_8BPP;
    stride = LONG(ppdev->desktopWidth);
  } else if (ppdev->bitsPerPixel == 32) {
    format = BMF_32BPP;
    // EngCreateBitmap takes the stride in bytes: a desktop 1280 pixels wide needs 5120 here, but
    // 1280 at 8 bits.
    stride = LONG(4 * ppdev->desktopWidth);
  } else {
    return 0;
  }

  kmx::VideoModeSelect select{ppdev->modeNumber};
  if (!ZqIoControl(ppdev->hDriver, kmx::IOCTL_VIDEO_SET_CURRENT_MODE, &select, sizeof select, nullptr, 0))
    return 0;
  for (ULONG i = 0; i < ppdev->numScreens; ++i) {
    kmx::ScreenSelect screen{i};
    kmx::VideoPublicAccessRange range{};
    if (!ZqIoControl(ppdev->hDriver, kmx::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, &screen, sizeof screen,
                     &range, sizeof range) ||
        range.virtualAddress == 0)
      return 0;
    ScreenRecord& s = ppdev->screens[i];
    s.registerBase = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(range.virtualAddress));
    s.fifoPort = reinterpret_cast<volatile ULONG*>(s.registerBase + kmx::kFifoPortOffset);
  }
  if (VexaPresentFlag) {
    kmx::VexaMemoryInfo memory{};
    if (!ZqIoControl(ppdev->hDriver, kmx::IOCTL_KMX_MAP_VEXA_MEMORY, nullptr, 0, &memory, sizeof memory))
      return 0;
    VexaMapDeviceMemory(memory);
  }

  SIZEL size{LONG(ppdev->desktopWidth), LONG(ppdev->desktopHeight)};
  ppdev->hsurfScreen = EngCreateSurface(static_cast<DHSURF>(ppdev), size, format);
  if (ppdev->hsurfScreen == 0) return 0;
  if (!EngAssociateSurface(ppdev->hsurfScreen, ppdev->hdevEngine, kHooks)) {
    DeleteScreenSurface(ppdev);
    return 0;
  }
  ppdev->hsurfShadow = EngCreateBitmap(size, stride, format, BMF_TOPDOWN, nullptr);
  if (ppdev->hsurfShadow != 0) ppdev->psoShadow = EngLockSurface(ppdev->hsurfShadow);
  // One test covers both failures, as the pointer stays null when the bitmap could not be created;
  // this relies on DeleteShadow having cleared it earlier.
  if (ppdev->psoShadow == nullptr) {
    DeleteShadow(ppdev);
    DeleteScreenSurface(ppdev);
    return 0;
  }
  if (ppdev->bitsPerPixel == 8) ZqSetColorPalette(ppdev);
  ppdev->enabled = 1;
  return ppdev->hsurfScreen;
}

// The shadow goes with the surface it mirrors, so a mode change leaks nothing.
extern "C" void DrvDisableSurface(DHPDEV dhpdev) {
  CritSecLock lock;
  auto* ppdev = static_cast<PDEV*>(dhpdev);
  DeleteScreenSurface(ppdev);
  DeleteShadow(ppdev);
}
