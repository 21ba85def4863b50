// The desktop palette, the engine's palette loads and the per-window palette
// loads of OpenGL windows.
#include <cstring>

#include "driver.h"

namespace {

// Builds the default palette handed to GDI, loads the 8-bit desktop palette through the miniport
// and sends client palettes to the engine through the input FIFO. ZqInitializePalette leaves its
// colour table in ppdev->paletteEntries, where ZqSetColorPalette reads it until ZqDisablePalette
// frees it. DrvSetPalette sends a range of a GDI palette down the same IOCTL, while ZqLoadPalette
// writes to the FIFO of each screen. These three loading routines wait for DMA before they touch
// the hardware.
constexpr ULONG kPaletteSize = 256;
constexpr ULONG kPaletteCount = 8;  // palettes the board keeps
constexpr ULONG kLoadPaletteCommand = eng::kLoadPalette;

const PALETTEENTRY BASEPALETTE[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

bool SendColorRegisters(PDEV* ppdev, const kmx::VideoColorRegisters& block) {
  return ZqIoControl(ppdev->hDriver, kmx::IOCTL_VIDEO_SET_COLOR_REGISTERS, &block, sizeof block, nullptr, 0);
}

}  // namespace

BOOL ZqInitializePalette(PDEV* ppdev) {
  HPALETTE pal = 0;
  if (ppdev->bitsPerPixel == 8) {
    auto* entries = static_cast<PALETTEENTRY*>(LocalAlloc(LPTR, kPaletteSize * sizeof(PALETTEENTRY)));
    if (entries == nullptr) {
      EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    // The index is split 3-3-2: bits 0-2 give red, bits 3-5 green and bits 6-7 blue. Index 100
    // becomes {128, 128, 64}.
    for (ULONG k = 0; k < kPaletteSize; ++k)
      entries[k] = {BYTE(32 * (k % 8)), BYTE(32 * ((k / 8) % 8)), BYTE(64 * (k / 64)), 0};
    // The fixed colours overwrite both ends of the cube: k = 9 fills entries 9 and 255, the latter
    // with white.
    for (ULONG k = 0; k < 10; ++k) {
      entries[k] = BASEPALETTE[k];
      entries[246 + k] = BASEPALETTE[10 + k];
    }
    // Stored before the palette is created, so ZqDisablePalette can free the table even if
    // creation fails.
    ppdev->paletteEntries = entries;
    pal = EngCreatePalette(PAL_INDEXED, kPaletteSize, reinterpret_cast<ULONG*>(entries), 0, 0, 0);
  } else if (ppdev->bitsPerPixel == 32) {
    pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0xFF00, 0xFF0000);
  }
  ppdev->hpalDefault = pal;
  if (ppdev->enableDevInfo != nullptr) ppdev->enableDevInfo->hpalDefault = pal;
  // Also FALSE at depths other than 8 and 32, where pal stays 0.
  return pal != 0;
}

// Frees what ZqInitializePalette made.
void ZqDisablePalette(PDEV* ppdev) {
  if (ppdev->hpalDefault != 0) EngDeletePalette(ppdev->hpalDefault);
  // Cleared, like the table pointer below, so that a second call does nothing.
  ppdev->hpalDefault = 0;
  if (ppdev->paletteEntries != nullptr) LocalFree(ppdev->paletteEntries);
  ppdev->paletteEntries = nullptr;
}

void ZqSetColorPalette(PDEV* ppdev) {
  // Only 8-bit modes have a table.
  if (ppdev->paletteEntries == nullptr) return;
  ZqWaitDMAOnScreens(ppdev);
  kmx::VideoColorRegisters block{};
  block.numEntries = kPaletteSize;
  block.firstEntry = 0;
  std::memcpy(block.entries, ppdev->paletteEntries, sizeof block.entries);
  SendColorRegisters(ppdev, block);
}

// The load block holds 256 entries: a range beyond them is refused.
extern "C" BOOL DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
  CritSecLock lock;
  auto* ppdev = static_cast<PDEV*>(dhpdev);
  // Testing iStart first keeps the subtraction from wrapping. With iStart 250 at most 6 colours
  // pass.
  if (iStart > kPaletteSize || cColors > kPaletteSize - iStart) return FALSE;
  ZqWaitDMAOnScreens(ppdev);
  kmx::VideoColorRegisters block{};
  block.numEntries = USHORT(cColors);
  block.firstEntry = USHORT(iStart);
  if (PALOBJ_cGetColors(ppalo, iStart, cColors, block.entries) < cColors) return FALSE;
  // Drops the flags byte of each entry and keeps the three colour bytes.
  for (ULONG i = 0; i < cColors; ++i) block.entries[i] &= 0x00FFFFFF;
  return SendColorRegisters(ppdev, block) ? TRUE : FALSE;
}

ULONG performMultiVLTSetup(ULONG bufferSelector, ULONG mix) {
  if (bufferSelector == kNoOpenGLSelector) return 0;
  switch (mix) {
    case eng::kFunctionClear:
    case eng::kFunctionCopy:
    case eng::kFunctionCopyInverted:
    case eng::kFunctionSet:
      return 0;
    // Other mixes may need the destination pixel; the four above give a result without it.
    default:
      return 1;
  }
}

// Payload: u32 first index (the palette, shifted to its first entry for the
// board), u32 count, count colour words. Both come from the client: one of
// the board's palettes, at most its 256 entries, all inside the payload.
ULONG ZqLoadPalette(PDEV* ppdev, const void* payload, ULONG payloadSize) {
  if (payloadSize < 8) return ZqRefuse(Refusal::kInputSize);
  ULONG head[2];
  std::memcpy(head, payload, sizeof head);
  ULONG first = head[0], count = head[1];
  if (first >= kPaletteCount || count > kPaletteSize) return ZqRefuse(Refusal::kPaletteRange);
  // The size test at the top keeps this subtraction from wrapping; a 20-byte payload holds at most
  // 3 colours.
  if (count > (payloadSize - 8) / 4) return ZqRefuse(Refusal::kInputSize);
  const BYTE* colours = static_cast<const BYTE*>(payload) + 8;

  ZqWaitDMAOnScreens(ppdev);
  for (ULONG i = 0; i < ppdev->numScreens; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    CurrentContextType[i] = kContextUnknown;
    ZqReserveFifo(s, 3);
    ZqFifoWrite(s, kLoadPaletteCommand);
    // Palette 2 starts at entry 512.
    ZqFifoWrite(s, first << 8);
    ZqFifoWrite(s, count);
    for (ULONG k = 0; k < count; ++k) {
      ULONG colour;
      std::memcpy(&colour, colours + 4 * k, 4);
      // Slots are reserved one colour at a time, so the list may be longer than the FIFO has room
      // for.
      ZqReserveFifo(s, 1);
      ZqFifoWrite(s, colour);
    }
  }
  return 1;
}
