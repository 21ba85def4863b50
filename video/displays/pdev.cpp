// Device enabling: the PDEV with its screens, GDIINFO and DEVINFO, and the
// services started once at the first PDEV of the process.
#include <cstring>

#include "driver.h"
#include "pointer.h"
#include "savescrn.h"

namespace {

// These two sizes serve twice: as the least buffer sizes accepted from the engine, and as the byte
// counts copied back to it at the end. The assertion below stops the build if either structure's
// layout stops matching.
constexpr ULONG kGdiInfoSize = 264;
constexpr ULONG kDevInfoSize = 296;
static_assert(sizeof(GDIINFO) == kGdiInfoSize && sizeof(DEVINFO) == kDevInfoSize);

// Fewest input-FIFO words that leave every derived free count above zero: an
// almost-empty count of 0 would have the stream writers poll for ever.
constexpr ULONG kMinInputFifoSize = 18;
constexpr ULONG kMaxMaskPlanes = 6;
constexpr DWORD kFileAttributeReadOnly = 0x1;

// Writes no terminator and widens byte by byte, so the target name must already be zeroed and the
// text plain ASCII. The limit of LF_FACESIZE - 1 keeps the last element zero for a longer name.
void SetFace(LOGFONTW& font, const char* face) {
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) font.lfFaceName[i] = WCHAR(face[i]);
}

void BuildDevInfo(DEVINFO& di) {
  di = DEVINFO{};
  di.flGraphicsCaps = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT |
                      GCAPS_MONO_DITHER | GCAPS_ASYNCMOVE;
  di.lfDefaultFont.lfHeight = 16;
  di.lfDefaultFont.lfWidth = 7;
  di.lfDefaultFont.lfWeight = FW_BOLD;
  di.lfDefaultFont.lfPitchAndFamily = VARIABLE_PITCH;
  SetFace(di.lfDefaultFont, "System");
  LOGFONTW ansi{};
  ansi.lfHeight = 12;
  ansi.lfWidth = 9;
  ansi.lfWeight = 400;
  ansi.lfClipPrecision = CLIP_STROKE_PRECIS;
  ansi.lfQuality = PROOF_QUALITY;
  ansi.lfPitchAndFamily = VARIABLE_PITCH;
  // The copy is taken before a name is set, so ansi keeps an empty face name. The fixed font
  // copied from it below therefore gets "Courier" without the tail of the longer "MS Sans Serif".
  di.lfAnsiVarFont = ansi;
  SetFace(di.lfAnsiVarFont, "MS Sans Serif");
  ansi.lfPitchAndFamily = FIXED_PITCH;
  di.lfAnsiFixFont = ansi;
  SetFace(di.lfAnsiFixFont, "Courier");
  di.cFonts = 0;
  // Depends on the pixel depth; DrvEnablePDEV fills it in for 8 and 32 bits and leaves 0 for any
  // other depth.
  di.iDitherFormat = 0;
  di.cxDither = 8;
  di.cyDither = 8;
}

// Screen-record FIFO fields from the miniport's answer; false when the FIFO
// size would make a free count zero or negative.
bool SetFifoLimits(ScreenRecord& s) {
  ULONG size = s.screenInfo.inputFifoSize;
  if (size < kMinInputFifoSize) return false;
  bool b204 = s.boardId == kmx::kBoard204;
  s.fifoCapacity = b204 ? size - 1 : size;
  // The smallest accepted size, 18, gives 1 here. A size of 17 would give 0, and a smaller one
  // would wrap to a huge count because size is unsigned, so the check above has to come first.
  s.fifoAlmostEmptyFree = size - 17;
  s.fifoHalfFree = b204 ? 15 : size >> 1;
  s.fifoMinFree = 15;
  s.outputFifoCapacity = s.screenInfo.outputFifoSize;
  // The masking-plane tables hold six planes.
  s.maskPlaneCount = s.screenInfo.maskPlaneCount < kMaxMaskPlanes ? s.screenInfo.maskPlaneCount
                                                                  : kMaxMaskPlanes;
  return true;
}

// The record goes last because the calls before it reach their storage through it. It also serves
// a PDEV that failed half-way: the record starts zeroed, so pointer buffers that were never
// allocated are null and LocalFree ignores them.
void FreePdev(PDEV* ppdev) {
  ZqFreeColorPointer(ppdev);
  ZqFreeSavedBits(ppdev);
  ZqDisablePatterns(ppdev);
  ZqDisablePalette(ppdev);
  LocalFree(ppdev);
}

void OpenDmaDevice(ULONG i) {
  // An open handle is kept, while an earlier failed open is tried again. This matters when a PDEV
  // fails after this step: do_oncef is then still set, and the next PDEV comes through here with
  // the device already open.
  if (ZqDmaDeviceHandle[i] != 0 && ZqDmaDeviceHandle[i] != INVALID_HANDLE_VALUE) return;
  ZqDmaDeviceHandle[i] = CreateFileA(kmx::kZqDmaDeviceName[i], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED | kFileAttributeReadOnly, 0);
}

}  // namespace

extern "C" DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                                GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, LPWSTR, LPWSTR,
                                HANDLE hDriver) {
  CritSecLock lock;
  // Whole structures are copied out at the end, so a smaller buffer from the engine would be
  // overrun. Nothing is allocated yet, so a plain return is enough.
  if (cjCaps < kGdiInfoSize || cjDevInfo < kDevInfoSize || pdm == nullptr) return nullptr;

  auto* ppdev = static_cast<PDEV*>(LocalAlloc(LPTR, sizeof(PDEV)));
  if (ppdev == nullptr) {
    EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  ppdev->hDriver = hDriver;
  // Both structures live on this function's stack and the record only borrows them. The pointers
  // must be cleared before a successful return, or the PDEV would keep dangling ones.
  ppdev->enableGdiInfo = &gdiInfo;
  ppdev->enableDevInfo = &devInfo;

  // The one-time set-up stays pending on a failed mode query, so a later PDEV
  // still starts the process-wide services.
  kmx::VideoModeInformation* modes = nullptr;
  ULONG recordSize = 0;
  ULONG count = ZqGetAvailableModes(hDriver, &modes, &recordSize);
  if (count == 0) {
    LocalFree(ppdev);
    return nullptr;
  }

  kmx::ModeRequest request{pdm->dmPelsWidth, pdm->dmPelsHeight, pdm->dmDisplayFrequency,
                           pdm->dmBitsPerPel};
  ULONG modeNumber = 0;
  if (!ZqIoControl(hDriver, kmx::IOCTL_KMX_QUERY_MODE_NUMBER, &request, sizeof request, &modeNumber,
                   sizeof modeNumber))
    modeNumber = 0;
  ppdev->modeNumber = modeNumber;
  kmx::VideoModeInformation mode{};
  bool found = false;
  for (ULONG i = 0; i < count && !found; ++i) {
    // Steps by the record size the query returned, not by sizeof, so records of another length
    // than this structure are still found at the right place.
    const auto* rec = reinterpret_cast<const kmx::VideoModeInformation*>(
        reinterpret_cast<const BYTE*>(modes) + size_t(i) * recordSize);
    // The record must be the mode asked for, not merely carry the number a
    // failed query leaves behind.
    if (rec->length != 0 && rec->modeIndex == modeNumber && rec->visScreenWidth == pdm->dmPelsWidth &&
        rec->visScreenHeight == pdm->dmPelsHeight &&
        rec->numberOfPlanes * rec->bitsPerPlane == pdm->dmBitsPerPel) {
      // Copied by value because the mode array is freed right after the loop.
      mode = *rec;
      found = true;
    }
  }
  LocalFree(modes);

  kmx::ScreensConfig config{};
  if (!found || !ZqIoControl(hDriver, kmx::IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, &config,
                             sizeof config)) {
    LocalFree(ppdev);
    return nullptr;
  }

  const LONG width = LONG(mode.visScreenWidth), height = LONG(mode.visScreenHeight);
  ppdev->desktopWidth = mode.visScreenWidth;
  ppdev->desktopHeight = mode.visScreenHeight;
  ppdev->numScreens = 1;
  ppdev->screens[0].screenRect = {0, 0, width, height};
  ppdev->dualDirection = 0;
  // Any count other than 2 is run as a single screen. For two screens of 1280x1024, side by side
  // gives a 2560x1024 desktop with the second screen at {1280, 0, 2560, 1024}; otherwise the
  // desktop is 1280x2048 and the second screen is {0, 1024, 1280, 2048}.
  if (config.numScreens == 2) {
    ppdev->numScreens = 2;
    ppdev->dualDirection = config.arrangement;
    if (config.arrangement == kmx::kArrangementSideBySide) {
      ppdev->desktopWidth *= 2;
      ppdev->screens[1].screenRect = {width, 0, 2 * width, height};
    } else {
      ppdev->desktopHeight *= 2;
      ppdev->screens[1].screenRect = {0, height, width, 2 * height};
    }
  }
  Glo_numScreens = ppdev->numScreens;
  Glo_dualDirection = ppdev->dualDirection;

  ppdev->dualCapable = config.capabilities & 1;
  ppdev->bitsPerPixel = mode.bitsPerPlane;
  bool eightBit = ppdev->bitsPerPixel == 8;
  // Only two pixel types are told apart: 8 bits, and everything else as 32-bit colour.
  ppdev->stateModeBase = eightBit ? eng::kPixelColor8 : eng::kPixelColor32;
  ppdev->deepPixelFlag = eightBit ? 0 : 1;
  ppdev->drawStateWord = ppdev->copyStateWord = ppdev->stateModeBase | kNoOpenGLSelector;

  if (do_oncef) ZqResetDoubleBufferSurface(ppdev);

  for (ULONG i = 0; i < ppdev->numScreens; ++i) {
    ScreenRecord& s = ppdev->screens[i];
    s.screenIndex = i;
    kmx::ScreenSelect select{i};
    if (!ZqIoControl(hDriver, kmx::IOCTL_KMX_QUERY_SCREEN_INFO, &select, sizeof select, &s.screenInfo,
                     sizeof s.screenInfo)) {
      // Failures up to this loop free only the record. From the palette set-up on they go through
      // FreePdev, which also releases palette, patterns, saved bits and pointer buffers.
      LocalFree(ppdev);
      return nullptr;
    }
    // Must be set before SetFifoLimits, which picks the figures of board 204 by it.
    s.boardId = s.screenInfo.boardId;
    if (!SetFifoLimits(s)) {
      LocalFree(ppdev);
      return nullptr;
    }
  }
  const kmx::ScreenInfo& info0 = ppdev->screens[0].screenInfo;
  // The flag is inverted: the miniport reports that no wait is needed. Screen 0 decides for both
  // screens, and SwapOnScreen reads the result.
  ppdev->swapWaitsForRetrace = (info0.swapFlags & kmx::SCREENINFO_NO_RETRACE_WAIT) ? 0 : 1;

  // Has to follow the screen loop, because it reads the desktop sizes and screen 0's desktopFlags.
  ZqInitGdiInfo(ppdev, &gdiInfo, &mode);

  if (!do_oncef) ZqWaitDMAOnScreens(ppdev);

  BuildDevInfo(devInfo);
  if (eightBit) {
    devInfo.flGraphicsCaps |= GCAPS_PALMANAGED;
    devInfo.iDitherFormat = BMF_8BPP;
  } else if (ppdev->bitsPerPixel == 32) {
    devInfo.iDitherFormat = BMF_32BPP;
  }
  ppdev->drawCommandBase = 0x8000;

  if (!ZqInitializePalette(ppdev)) {
    FreePdev(ppdev);
    return nullptr;
  }
  // The record holds kMaxPatterns handles, whatever the engine asks for.
  ULONG patterns = cPat < kMaxPatterns ? cPat : kMaxPatterns;
  if (!ZqInitializePatterns(ppdev, patterns)) {
    FreePdev(ppdev);
    return nullptr;
  }

  // Only as many handles as the record holds are passed on; entries of the engine's array beyond
  // that are left untouched.
  for (ULONG i = 0; i < ppdev->cPatterns && phsurfPatterns != nullptr; ++i)
    phsurfPatterns[i] = ppdev->hsurfPatterns[i];
  // Copied out only after palette and pattern set-up, which can still reach both structures
  // through the record's pointers. A change made to the locals after this point would not reach
  // the engine.
  std::memcpy(pdi, &devInfo, kDevInfoSize);
  std::memcpy(pdevcaps, &gdiInfo, kGdiInfoSize);
  ppdev->enableGdiInfo = nullptr;
  ppdev->enableDevInfo = nullptr;
  ppdev->gdiContextType = kContextGdi;
  bool yOffset = (info0.displayFlags & kmx::SCREENINFO_Y_OFFSET) != 0;
  if (yOffset) ppdev->flags |= PDEV_Y_OFFSET;
  // The origin word, moved to (0, 1) on boards that report the Y offset. SwapOnScreen sends this
  // same word before its fills, so both agree on where a row lies.
  ppdev->stateWords[0] = yOffset ? eng::OriginWord(0, 1) : 0;
  ppdev->stateWords[1] = 0;
  ppdev->stateWords[2] = eng::kModeEnablesGdi;
  ppdev->stateWords[3] = eng::kWritePalette | eng::kWriteGdiBits;
  ppdev->stateWords[4] = 0xFFFFFF;

  for (ULONG i = 0; i < ppdev->numScreens; ++i) {
    ScreenRecord& s = ppdev->screens[i];
    // Nothing is assumed about the state the board was left in: no context counts as loaded, and
    // no FIFO room counts as known.
    CurrentContextType[i] = kContextUnknown;
    s.fifoFree = 0;
    s.outputFifoReady = 0;
    if (do_oncef) OpenDmaDevice(i);
  }
  if (do_oncef) ZqInitTextureCache(ppdev, ppdev->screens[0].boardId);

  ppdev->savedBitsSerial = 0;
  for (auto& slot : ppdev->savedBits) slot.id = 0;

  if (do_oncef) {
    ZqInitFileMappings();
    kmx::VexaInfo vexa{};
    if (!ZqIoControl(hDriver, kmx::IOCTL_KMX_QUERY_VEXA_INFO, nullptr, 0, &vexa, sizeof vexa))
      vexa.present = 0;
    // A failed query counts as no second engine and the PDEV goes on without it. An engine that is
    // present but does not start fails the whole PDEV.
    if (vexa.present != 0) {
      if (!VexaStartEngine(ppdev, vexa)) {
        FreePdev(ppdev);
        return nullptr;
      }
    } else {
      VexaPresentFlag = 0;
    }
  }

  ppdev->quickHelpersInstalled = 0;
  // DrvSetPixelFormat raises this when the first OpenGL window appears.
  ppdev->revalidateHelpers = 0;
  ZqValidateGDIHelpers(ppdev, 1);
  // Cleared only after every step has succeeded. Any earlier return leaves it set, so the next
  // PDEV repeats the one-time steps, and those must tolerate a second run.
  do_oncef = 0;
  return ppdev;
}

extern "C" void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  CritSecLock lock;
  static_cast<PDEV*>(dhpdev)->hdevEngine = hdev;
}

// Frees what DrvEnablePDEV made for this device (the process-wide services
// stay for the life of the library).
extern "C" void DrvDisablePDEV(DHPDEV dhpdev) {
  CritSecLock lock;
  auto* ppdev = static_cast<PDEV*>(dhpdev);
  if (ppdev == nullptr) return;
  // Transfers have to finish before the storage of this PDEV is released below.
  ZqWaitDMAOnScreens(ppdev);
  CurrentContextType[0] = CurrentContextType[1] = kContextUnknown;
  ZqDetachDoubleBufferDevice(ppdev);
  FreePdev(ppdev);
}

// Expects numScreens, dualDirection, the desktop sizes and the screenInfo of screen 0 to be filled
// in already. Fields not assigned below keep the zero of the reset, such as ulNumPalReg at depths
// other than 8.
void ZqInitGdiInfo(PDEV* ppdev, GDIINFO* gi, const kmx::VideoModeInformation* mode) {
  *gi = GDIINFO{};
  // Two screens alone do not double the reported resolution; screen 0 must also report a double
  // desktop. Without that flag, two 1280-wide screens side by side give ulHorzRes 1280, while
  // ulDesktopHorzRes below is still 2560.
  bool doubleDesktop = ppdev->numScreens == 2 &&
                       (ppdev->screens[0].screenInfo.desktopFlags & kmx::SCREENINFO_DOUBLE_DESKTOP);
  bool sideBySide = ppdev->dualDirection == 1;
  gi->ulVersion = GDI_DRIVER_VERSION;
  gi->ulTechnology = DT_RASDISPLAY;
  gi->ulHorzSize = mode->xMillimeter;
  gi->ulVertSize = mode->yMillimeter;
  gi->ulHorzRes = mode->visScreenWidth;
  gi->ulVertRes = mode->visScreenHeight;
  if (doubleDesktop) {
    // The physical size doubles along with the pixels so that the density stays the same: 320 mm
    // for 1280 pixels becomes 640 mm for 2560, still 4 pixels per mm.
    if (sideBySide)
      gi->ulHorzSize *= 2;
    else
      gi->ulVertSize *= 2;
    gi->ulHorzRes = ppdev->desktopWidth;
    gi->ulVertRes = ppdev->desktopHeight;
  }
  gi->cBitsPixel = mode->bitsPerPlane;
  gi->cPlanes = mode->numberOfPlanes;
  gi->ulLogPixelsX = 96;
  gi->ulLogPixelsY = 96;
  gi->flTextCaps = TC_RA_ABLE;
  gi->ulDACRed = mode->numberRedBits;
  gi->ulDACGreen = mode->numberGreenBits;
  gi->ulDACBlue = mode->numberBlueBits;
  gi->ulAspectX = 36;
  gi->ulAspectY = 36;
  // The diagonal of the two values above: the square root of 36² + 36² is about 50.9, rounded to
  // 51. Change all three together.
  gi->ulAspectXY = 51;
  gi->xStyleStep = 1;
  gi->yStyleStep = 1;
  // With steps of 1 over a denominator of 3, one unit of a styled line covers three pixels in
  // either direction.
  gi->denStyleStep = 3;
  switch (mode->bitsPerPlane) {
    case 8:
      // A palette device reports only the 20 reserved system colours here, although it has 256
      // palette registers.
      gi->ulNumColors = 20;
      gi->ulNumPalReg = 1u << 8;
      gi->ulHTOutputFormat = HT_FORMAT_8BPP;
      break;
    case 16:
      gi->ulNumColors = 65536;
      gi->ulHTOutputFormat = 4;
      break;
    default:
      gi->ulNumColors = 0x1000000;
      gi->ulHTOutputFormat = HT_FORMAT_32BPP;
      break;
  }
  gi->flRaster = 0;
  COLORINFO& ci = gi->ciDevice;
  // CIE coordinates scaled by 10000, so red is x 0.67, y 0.33, and the white point 0.3127, 0.3290
  // is D65. The gammas use the same scale: 20000 means 2.0.
  ci.Red = {6700, 3300, 0};
  ci.Green = {2100, 7100, 0};
  ci.Blue = {1400, 800, 0};
  ci.Cyan = {1750, 3950, 0};
  ci.Magenta = {4050, 2050, 0};
  ci.Yellow = {4400, 5200, 0};
  ci.AlignmentWhite = {3127, 3290, 0};
  ci.RedGamma = 20000;
  ci.GreenGamma = 20000;
  ci.BlueGamma = 20000;
  gi->ulPrimaryOrder = 4;
  gi->ulHTPatternSize = 3;
  gi->flHTFlags = 4;
  gi->ulVRefresh = mode->frequency;
  gi->ulDesktopHorzRes = ppdev->desktopWidth;
  gi->ulDesktopVertRes = ppdev->desktopHeight;
  gi->ulBltAlignment = 0;
}
