// The miniport's mode list, the modes offered to the engine, and switching
// the display away and back.
#include <cstring>

#include "driver.h"

namespace {

constexpr ULONG kDevModeSize = sizeof(DEVMODEW);
static_assert(kDevModeSize == 188);
constexpr ULONG kDevModeVersion = 0x320;
// Bound on the list the miniport may make us allocate.
constexpr uint64_t kMaxModeListBytes = 1u << 20;

// Only one-plane graphics modes at depths the surface code can enable.
bool Usable(const kmx::VideoModeInformation& m) {
  return m.numberOfPlanes == 1 && (m.attributeFlags & kmx::VIDEO_MODE_GRAPHICS) &&
         (m.bitsPerPlane == 8 || m.bitsPerPlane == 32);
}

}  // namespace

ULONG ZqGetAvailableModes(HANDLE hDriver, kmx::VideoModeInformation** modes, ULONG* recordSize) {
  *modes = nullptr;
  kmx::VideoNumModes num{};
  if (!ZqIoControl(hDriver, kmx::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num))
    return 0;
  // A record shorter than ours would be read past its end.
  uint64_t bytes = uint64_t(num.numModes) * num.modeInformationLength;
  if (num.numModes == 0 || num.modeInformationLength < sizeof(kmx::VideoModeInformation) ||
      bytes > kMaxModeListBytes)
    return 0;
  auto* list = static_cast<BYTE*>(LocalAlloc(LPTR, size_t(bytes)));
  if (list == nullptr) return 0;
  if (!ZqIoControl(hDriver, kmx::IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, list, DWORD(bytes))) {
    LocalFree(list);
    return 0;
  }
  for (ULONG i = 0; i < num.numModes; ++i) {
    auto* m = reinterpret_cast<kmx::VideoModeInformation*>(list + size_t(i) * num.modeInformationLength);
    if (!Usable(*m)) m->length = 0;
  }
  *modes = reinterpret_cast<kmx::VideoModeInformation*>(list);
  *recordSize = num.modeInformationLength;
  return num.numModes;
}

extern "C" ULONG DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm) {
  CritSecLock lock;
  kmx::VideoModeInformation* modes = nullptr;
  ULONG recordSize = 0;
  ULONG count = ZqGetAvailableModes(hDriver, &modes, &recordSize);
  if (count == 0) return 0;
  if (pdm == nullptr) {
    LocalFree(modes);
    return count * kDevModeSize;
  }
  ULONG room = cjSize / kDevModeSize;
  ULONG written = 0;
  for (ULONG i = 0; i < count && written < room; ++i) {
    const auto* m = reinterpret_cast<const kmx::VideoModeInformation*>(
        reinterpret_cast<const BYTE*>(modes) + size_t(i) * recordSize);
    if (m->length == 0) continue;
    DEVMODEW& d = pdm[written++];
    std::memset(&d, 0, sizeof d);
    const char name[] = "KMXI";
    for (size_t k = 0; k < sizeof name - 1; ++k) d.dmDeviceName[k] = WCHAR(name[k]);
    d.dmSpecVersion = kDevModeVersion;
    d.dmDriverVersion = kDevModeVersion;
    d.dmSize = kDevModeSize;
    d.dmDriverExtra = 0;
    d.dmBitsPerPel = m->numberOfPlanes * m->bitsPerPlane;
    d.dmPelsWidth = m->visScreenWidth;
    d.dmPelsHeight = m->visScreenHeight;
    d.dmDisplayFrequency = m->frequency;
    // Every arrangement but side by side stacks the screens (as enabling
    // does), so the list always matches the desktop enabling makes.
    if (Glo_numScreens == 2) {
      if (Glo_dualDirection == 1)
        d.dmPelsWidth *= 2;
      else
        d.dmPelsHeight *= 2;
    }
    if (m->attributeFlags & kmx::VIDEO_MODE_INTERLACED) d.dmDisplayFlags = DM_INTERLACED;
  }
  LocalFree(modes);
  return written * kDevModeSize;
}

extern "C" void DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
  CritSecLock lock;
  auto* ppdev = static_cast<PDEV*>(dhpdev);
  ZqWaitDMAOnScreens(ppdev);
  ppdev->enabled = bEnable ? 1 : 0;
  if (bEnable) {
    kmx::VideoModeSelect select{ppdev->modeNumber};
    ZqIoControl(ppdev->hDriver, kmx::IOCTL_VIDEO_SET_CURRENT_MODE, &select, sizeof select, nullptr, 0);
  } else {
    ZqIoControl(ppdev->hDriver, kmx::IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0);
  }
  CurrentContextType[0] = CurrentContextType[1] = kContextUnknown;
  if (bEnable) ZqResumeOpenGLWindows(ppdev);
  ZqAfterEngineWork(ppdev);
}
