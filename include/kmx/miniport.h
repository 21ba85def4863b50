// Device controls of the board's video miniport and the records they carry.
// The display driver sends them on the miniport handle it is enabled with;
// the simulated board answers them. Sizes are fixed: every record here is
// exchanged through DeviceIoControl with exactly sizeof(record) bytes.
//
// 64-bit build: a field holding an address is 8 bytes wide; every other field
// keeps its width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx {

// ---- Standard video controls ------------------------------------------------
constexpr uint32_t IOCTL_VIDEO_QUERY_AVAIL_MODES = 0x00230400;
constexpr uint32_t IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES = 0x00230404;
constexpr uint32_t IOCTL_VIDEO_SET_CURRENT_MODE = 0x0023040C;
constexpr uint32_t IOCTL_VIDEO_RESET_DEVICE = 0x00230410;
constexpr uint32_t IOCTL_VIDEO_SET_COLOR_REGISTERS = 0x0023041C;
constexpr uint32_t IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES = 0x00230460;

// ---- Board controls ---------------------------------------------------------
constexpr uint32_t IOCTL_KMX_QUERY_SCREEN_INFO = 0x002304A8;    // in: u32 screen, out: ScreenInfo
constexpr uint32_t IOCTL_KMX_QUERY_SCREENS_CONFIG = 0x002304AC; // out: ScreensConfig
constexpr uint32_t IOCTL_KMX_QUERY_MODE_NUMBER = 0x002304B0;    // in: ModeRequest, out: u32 mode
constexpr uint32_t IOCTL_KMX_QUERY_VEXA_INFO = 0x002304B4;      // out: VexaInfo
constexpr uint32_t IOCTL_KMX_MAP_VEXA_MEMORY = 0x002304B8;      // out: VexaMemoryInfo

// Answer of IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES.
struct VideoNumModes {
  uint32_t numModes;
  uint32_t modeInformationLength;  // size of one VideoModeInformation
};
static_assert(sizeof(VideoNumModes) == 8);

// Attribute bits of VideoModeInformation::attributeFlags.
constexpr uint32_t VIDEO_MODE_COLOR = 0x01;
constexpr uint32_t VIDEO_MODE_GRAPHICS = 0x02;
constexpr uint32_t VIDEO_MODE_PALETTE_DRIVEN = 0x04;
constexpr uint32_t VIDEO_MODE_INTERLACED = 0x10;

// One record of IOCTL_VIDEO_QUERY_AVAIL_MODES; a length of 0 marks it unusable.
struct VideoModeInformation {
  uint32_t length;
  uint32_t modeIndex;
  uint32_t visScreenWidth;
  uint32_t visScreenHeight;
  uint32_t screenStride;
  uint32_t numberOfPlanes;
  uint32_t bitsPerPlane;
  uint32_t frequency;
  uint32_t xMillimeter;
  uint32_t yMillimeter;
  uint32_t numberRedBits;
  uint32_t numberGreenBits;
  uint32_t numberBlueBits;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t attributeFlags;
  uint32_t videoMemoryBitmapWidth;
  uint32_t videoMemoryBitmapHeight;
};
static_assert(sizeof(VideoModeInformation) == 76);
static_assert(offsetof(VideoModeInformation, modeIndex) == 4);
static_assert(offsetof(VideoModeInformation, bitsPerPlane) == 24);
static_assert(offsetof(VideoModeInformation, frequency) == 28);
static_assert(offsetof(VideoModeInformation, numberRedBits) == 40);
static_assert(offsetof(VideoModeInformation, attributeFlags) == 64);

// Input of IOCTL_VIDEO_SET_CURRENT_MODE.
struct VideoModeSelect {
  uint32_t modeNumber;
};
static_assert(sizeof(VideoModeSelect) == 4);

// Input of IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: which screen's registers.
struct ScreenSelect {
  uint32_t screenIndex;
};
static_assert(sizeof(ScreenSelect) == 4);

// Answer of IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: the screen's register
// window, FIFO port at byte 0x3000.
struct VideoPublicAccessRange {
  uint32_t inIoSpace;
  uint32_t mappedInIoSpace;
  uint64_t virtualAddress;
};
static_assert(sizeof(VideoPublicAccessRange) == 16);
static_assert(offsetof(VideoPublicAccessRange, virtualAddress) == 8);

constexpr uint32_t kFifoPortOffset = 0x3000;

// Input of IOCTL_VIDEO_SET_COLOR_REGISTERS: always sent whole, 1032 bytes.
// Entries are {red, green, blue, flags}, one per byte from the lowest.
struct VideoColorRegisters {
  uint16_t numEntries;
  uint16_t firstEntry;
  uint32_t entries[256];
  uint32_t spare;  // the block is sized for one entry more than it carries
};
static_assert(sizeof(VideoColorRegisters) == 1032);
static_assert(offsetof(VideoColorRegisters, entries) == 4);

// Answer of IOCTL_KMX_QUERY_SCREEN_INFO, per screen. Fields the display driver
// reads are named; the rest belong to the miniport.
struct ScreenInfo {
  uint8_t desktopFlags;        // 0x00: bit 3 the engine sees the double desktop as one
  uint8_t reserved01[11];
  uint16_t boardId;            // 0x0C: 201, 202 or 204
  uint16_t monitorCode;        // 0x0E
  uint16_t boardFlags;         // 0x10: bits 1 and 2 are client capability bits 25, 26
  uint8_t reserved12[6];
  uint16_t inputFifoSize;      // 0x18: words
  uint16_t outputFifoSize;     // 0x1A: words
  uint8_t reserved1C[4];
  uint8_t swapFlags;           // 0x20: bit 4 swaps do not wait for retrace
  uint8_t reserved21;
  uint8_t displayFlags;        // 0x22: bit 2 one-line y offset
  uint8_t reserved23[13];
  uint16_t maskPlaneCount;     // 0x30
  uint8_t reserved32[30];
};
static_assert(sizeof(ScreenInfo) == 80);
static_assert(offsetof(ScreenInfo, boardId) == 0x0C);
static_assert(offsetof(ScreenInfo, monitorCode) == 0x0E);
static_assert(offsetof(ScreenInfo, boardFlags) == 0x10);
static_assert(offsetof(ScreenInfo, inputFifoSize) == 0x18);
static_assert(offsetof(ScreenInfo, outputFifoSize) == 0x1A);
static_assert(offsetof(ScreenInfo, swapFlags) == 0x20);
static_assert(offsetof(ScreenInfo, displayFlags) == 0x22);
static_assert(offsetof(ScreenInfo, maskPlaneCount) == 0x30);

constexpr uint8_t SCREENINFO_DOUBLE_DESKTOP = 0x08;  // desktopFlags
constexpr uint16_t SCREENINFO_TEXTURE = 0x0002;      // boardFlags: capability bit 25
constexpr uint16_t SCREENINFO_CAP26 = 0x0004;        // boardFlags: capability bit 26
constexpr uint8_t SCREENINFO_NO_RETRACE_WAIT = 0x10; // swapFlags
constexpr uint8_t SCREENINFO_Y_OFFSET = 0x04;        // displayFlags

constexpr uint16_t kBoard201 = 201;
constexpr uint16_t kBoard202 = 202;
constexpr uint16_t kBoard204 = 204;

// Answer of IOCTL_KMX_QUERY_SCREENS_CONFIG.
struct ScreensConfig {
  uint8_t capabilities;   // bit 0 dual-screen capable
  uint8_t reserved1[3];
  uint16_t numScreens;    // 2 means two screens
  uint16_t arrangement;   // 1 side by side, anything else one above the other
};
static_assert(sizeof(ScreensConfig) == 8);
static_assert(offsetof(ScreensConfig, numScreens) == 4);
static_assert(offsetof(ScreensConfig, arrangement) == 6);

constexpr uint16_t kArrangementSideBySide = 1;
constexpr uint16_t kArrangementStacked = 2;

// Input of IOCTL_KMX_QUERY_MODE_NUMBER; the answer is a u32 equal to the
// modeIndex of the matching VideoModeInformation.
struct ModeRequest {
  uint32_t width;
  uint32_t height;
  uint32_t refreshRate;
  uint32_t bitsPerPixel;
};
static_assert(sizeof(ModeRequest) == 16);

// Answer of IOCTL_KMX_QUERY_VEXA_INFO.
struct VexaInfo {
  uint32_t present;             // non-zero when the second engine exists
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t firstContextAddress; // device address, in words
  uint32_t contextMemorySize;   // words
  uint32_t contextSize;         // words per context
};
static_assert(sizeof(VexaInfo) == 24);
static_assert(offsetof(VexaInfo, contextMemorySize) == 16);

// Answer of IOCTL_KMX_MAP_VEXA_MEMORY. The aperture is reached only through
// the register accessors: device word w is read at deviceMemory +
// kVexaReadWindow + 4 w and written at deviceMemory + kVexaWriteWindow + 4 w.
constexpr uint32_t kVexaReadWindow = 0x200000;
constexpr uint32_t kVexaWriteWindow = 0xE00000;
struct VexaMemoryInfo {
  uint32_t apertureBytes;  // size of the mapped aperture
  uint32_t reserved1;
  uint64_t deviceMemory;   // mapped address of the second engine's aperture
};
static_assert(sizeof(VexaMemoryInfo) == 16);
static_assert(offsetof(VexaMemoryInfo, deviceMemory) == 8);

}  // namespace kmx
