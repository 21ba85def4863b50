// RAMDAC gamma ramps, contrast and display power saving. None of these takes
// critSec; the RAMDAC address register is shared with the pointer code through
// the gammaInUse / pointerInUse handshake.
#include "driver.h"

namespace {

constexpr ULONG kRamdacAddress = 0x2450;
constexpr ULONG kRamdacPalette = 0x2454;
constexpr ULONG kDisplayControl = 0x2484;
constexpr ULONG kContrast = 0x2488;
constexpr ULONG kPowerSaveBits = 0x06;

// Announce first, then wait: the pointer announces itself the same way and
// withdraws when it sees us, so the two never hold the RAMDAC at once.
void ClaimRamdac() {
  gammaInUse.store(1);
  while (pointerInUse.load() != 0) Sleep(0);
}

void ReleaseRamdac() { gammaInUse.store(0); }

bool Mapped(const ScreenRecord& s) { return s.registerBase != nullptr; }

ULONG ClampPercent(ULONG p) { return p > 100 ? 100 : p; }

}  // namespace

ULONG ZqLoadGamma(PDEV* ppdev, ULONG screen, const kmx::GammaTable* table) {
  if (screen > 1 || !Mapped(ppdev->screens[screen])) return 0;
  ClaimRamdac();
  ScreenRecord* s = &ppdev->screens[screen];
  ZqWriteRegister(s, kRamdacAddress, 0);
  ZqWriteRegister(s, kRamdacAddress, 0);
  ZqReadRegister(s, kDisplayControl);
  for (int i = 0; i < 256; ++i) {
    for (const uint16_t* ramp : {table->red, table->green, table->blue}) {
      ULONG v = ramp[i] & 0x3FF;
      ZqWriteRegister(s, kRamdacPalette, v >> 2);
      ZqWriteRegister(s, kRamdacPalette, v & 3);
      ZqReadRegister(s, kDisplayControl);
    }
  }
  ReleaseRamdac();
  return 1;
}

ULONG ZqReturnGamma(PDEV* ppdev, ULONG screen, kmx::GammaRamps* out) {
  if (screen > 1 || !Mapped(ppdev->screens[screen])) return 0;
  ClaimRamdac();
  ScreenRecord* s = &ppdev->screens[screen];
  ZqWriteRegister(s, kRamdacAddress, 0);
  ZqWriteRegister(s, kRamdacAddress, 0);
  for (int i = 0; i < 256; ++i) {
    for (uint16_t* ramp : {out->red, out->green, out->blue}) {
      ULONG high = ZqReadRegister(s, kRamdacPalette);
      ULONG low = ZqReadRegister(s, kRamdacPalette);
      ramp[i] = uint16_t(((high & 0xFF) << 2) | (low & 3));
    }
  }
  ReleaseRamdac();
  return 1;
}

// Packed percentages: screen 0 in bits 0-7, screen 1 in bits 8-15, each held
// to 0-100 so the register stays within 0-255.
ULONG ZqSetContrast(PDEV* ppdev, ULONG value) {
  if (ppdev->screens[0].boardId == kmx::kBoard204) return 1;
  ScreenRecord* last = nullptr;
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (!Mapped(*s)) continue;
    ULONG percent = ClampPercent((value >> (8 * i)) & 0xFF);
    ZqWriteRegister(s, kContrast, percent * 255 / 100);
    last = s;
  }
  if (last != nullptr) ZqReadRegister(last, kDisplayControl);
  return 1;
}

ULONG ZqSetEnergyStar(PDEV* ppdev, ULONG on) {
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (!Mapped(*s)) continue;
    ULONG control = ZqReadRegister(s, kDisplayControl) & 0xFF;
    if (on != 0 && ppdev->enabled == 1)
      control |= kPowerSaveBits;
    else
      control &= ~kPowerSaveBits;
    ZqWriteRegister(s, kDisplayControl, control);
  }
  return 1;
}

// Vendor sub-functions 11 and 12: one bit of screen 0's display control.
ULONG ZqSetDisplayControlBit(PDEV* ppdev, ULONG bit, ULONG set) {
  ScreenRecord* s = &ppdev->screens[0];
  if (!Mapped(*s)) return 0;
  ULONG control = ZqReadRegister(s, kDisplayControl);
  if (set)
    control |= bit;
  else
    control = (control & ~bit) & 0xFF;
  ZqWriteRegister(s, kDisplayControl, control);
  return 0;
}
