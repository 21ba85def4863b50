// Escapes between the display driver and its callers (client driver,
// configuration tool, screen saver): codes, sub-commands, the command head and
// every payload with a fixed layout. Sizes count bytes as the callers pass
// them; the OpenGL command escape carries its 16-byte head in front of the
// payload, the vendor escape a 4-byte sub-function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx {

// ---- Escape codes -------------------------------------------------------------
constexpr uint32_t QUERYESCSUPPORT = 8;
constexpr uint32_t OPENGL_CMD = 0x1100;
constexpr uint32_t OPENGL_GETINFO = 0x1101;
constexpr uint32_t VendorEscape = 0x544C4F58;     // "XOLT"
constexpr uint32_t VendorEscapeAlt = 0x58525651;  // "QVRX", same sub-functions

// ---- OPENGL_CMD head -----------------------------------------------------------
constexpr uint32_t OPENGL_CMD_WANT_WNDOBJ = 0x1;  // flags: the engine fills windowObject

struct OpenGLCommandHeader {
  uint32_t subCommand;
  uint32_t flags;
  uint64_t windowObject;  // WNDOBJ of the device context, filled by the engine
};
static_assert(sizeof(OpenGLCommandHeader) == 16);
static_assert(offsetof(OpenGLCommandHeader, windowObject) == 8);

constexpr uint32_t kVendorHeadSize = 4;
constexpr uint32_t kGlHeadSize = sizeof(OpenGLCommandHeader);

// ---- Sub-functions shared by the vendor escape and OPENGL_CMD ------------------
constexpr uint32_t VendorGetBoardCaps = 3;
constexpr uint32_t VendorGetMonitorInfo = 7;
constexpr uint32_t VendorSetGammaRamp = 8;
constexpr uint32_t VendorGetGammaRamp = 9;
constexpr uint32_t VendorSetPowerSave = 10;
constexpr uint32_t VendorSetContrast = 0x20002;  // low byte screen 0 %, next byte screen 1 %
constexpr uint32_t VendorSetSwapSync = 0x20011;  // 0: swaps wait for retrace

// ---- Vendor-escape-only sub-functions ---------------------------------------------
constexpr uint32_t VendorQuerySupport = 0;
constexpr uint32_t VendorSetControlBit3 = 11;
constexpr uint32_t VendorSetControlBit6 = 12;
constexpr uint32_t VendorGetScreenFlag2 = 13;

// ---- Sub-functions of the other boards' display drivers (102, 103, 104) -------
// Those drivers answer the same vendor escape; kmxivdd answers -1 to these.
constexpr uint32_t VendorSetContrastOther = 0x30000;   // payload as VendorSetContrast
constexpr uint32_t VendorGetHardwareRecord = 0x30001;  // boards 103, 104: KmgHardwareRecord

// ---- OPENGL_CMD-only sub-commands ---------------------------------------------------
constexpr uint32_t GlCmdQuerySupport = 0;
constexpr uint32_t GlCmdIs16Bpp = 2;
constexpr uint32_t GlCmdReleaseMappingId = 4;
constexpr uint32_t GlCmdAllocMappingId = 5;
constexpr uint32_t GlCmdNop = 6;
constexpr uint32_t GlCmdGetMaskPlaneState = 0x20000;
constexpr uint32_t GlCmdClearBuffers = 0x20001;
constexpr uint32_t GlCmdNopAlt = 0x20003;
constexpr uint32_t GlCmdGetBuffer = 0x20004;
constexpr uint32_t GlCmdPutBuffer = 0x20005;
constexpr uint32_t GlCmdFlushBuffer = 0x20008;
constexpr uint32_t GlCmdSyncMapping = 0x20009;
constexpr uint32_t GlCmdCopyPixels = 0x2000C;
constexpr uint32_t GlCmdReadRect = 0x2000D;
constexpr uint32_t GlCmdLoadPalette = 0x2000E;
constexpr uint32_t GlCmdReleaseTexture = 0x20010;
constexpr uint32_t GlCmdCreateEngineContext = 0x30001;
constexpr uint32_t GlCmdDeleteEngineContext = 0x30002;
constexpr uint32_t GlCmdFlushVertexBuffer = 0x30003;

// ---- Answer words ------------------------------------------------------------------
// VendorGetBoardCaps: bits 0-15 board id of screen 0.
constexpr uint32_t kBoardCapsBoardIdMask = 0xFFFF;
constexpr uint32_t kBoardCapsGeometry = 1u << 24;  // second engine present
constexpr uint32_t kBoardCapsTexture = 1u << 25;
constexpr uint32_t kBoardCapsBit26 = 1u << 26;
// VendorGetMonitorInfo: bits 0-15 monitor code of screen 0.
constexpr uint32_t kMonitorDualCapable = 1u << 16;

// ---- Payloads ------------------------------------------------------------------------
// Mapping or context id: GlCmdReleaseMappingId, GlCmdSyncMapping,
// GlCmdReleaseTexture, GlCmdDeleteEngineContext; also the answer of
// GlCmdAllocMappingId.
struct MappingIdPayload {
  uint32_t id;
};
static_assert(sizeof(MappingIdPayload) == 4);

// GlCmdFlushBuffer, GlCmdFlushVertexBuffer.
struct FlushBufferPayload {
  uint32_t mappingId;
  uint32_t mappingSize;
  uint32_t usedLength;
};
static_assert(sizeof(FlushBufferPayload) == 12);

// GlCmdGetBuffer, GlCmdPutBuffer, GlCmdReadRect.
struct SpanPayload {
  uint32_t mappingId;
  uint32_t mappingSize;
  uint32_t bufferKinds;
  uint32_t origin;  // y << 16 | x
  uint32_t extent;  // height << 16 | width
};
static_assert(sizeof(SpanPayload) == 20);

constexpr uint32_t kClearPayloadSize = 32;  // GlCmdClearBuffers
constexpr uint32_t kCopyPayloadSize = 28;   // GlCmdCopyPixels

// GlCmdClearBuffers. Positions relative to the window's client origin.
constexpr uint32_t kClearColour = 1u << 0;
constexpr uint32_t kClearDepth = 1u << 1;
constexpr uint32_t kClearScissor = 1u << 16;
constexpr uint32_t kClearFront = 1u << 17;
constexpr uint32_t kClearBack = 1u << 18;
struct ClearBuffersPayload {
  uint32_t flags;
  uint32_t colour;      // plain register 0
  uint32_t planeMask;   // colour write mask
  uint32_t depth;       // plain register 2
  int16_t scissorX, scissorY;
  uint16_t scissorWidth, scissorHeight;
  uint32_t paletteFlag;   // non-zero: the palette-index plane is cleared too
  uint32_t paletteIndex;  // low 3 bits
};
static_assert(sizeof(ClearBuffersPayload) == kClearPayloadSize);
static_assert(offsetof(ClearBuffersPayload, scissorX) == 16);
static_assert(offsetof(ClearBuffersPayload, scissorWidth) == 20);
static_assert(offsetof(ClearBuffersPayload, paletteFlag) == 24);

// GlCmdCopyPixels. Bits 16-31 of mode: the client's raster-mode value.
constexpr uint32_t kCopyReadBack = 1u << 0;
constexpr uint32_t kCopyDrawFront = 1u << 1;
constexpr uint32_t kCopyDrawBack = 1u << 2;
constexpr uint32_t kCopyPaletteIndex = 1u << 3;
constexpr uint32_t kCopyReadRight = 1u << 4;
constexpr uint32_t kCopyDrawLeft = 1u << 5;
constexpr uint32_t kCopyDrawRight = 1u << 6;
struct CopyPixelsPayload {
  uint32_t mappingId;  // the context's shared command buffer
  uint32_t mappingSize;
  uint32_t mode;
  int16_t sourceX, sourceY;
  uint16_t width, height;
  int16_t destX, destY;
  uint32_t rasterDepth;  // plain register 2 when the depth test is on
};
static_assert(sizeof(CopyPixelsPayload) == kCopyPayloadSize);
static_assert(offsetof(CopyPixelsPayload, sourceX) == 12);
static_assert(offsetof(CopyPixelsPayload, width) == 16);
static_assert(offsetof(CopyPixelsPayload, destX) == 20);
static_assert(offsetof(CopyPixelsPayload, rasterDepth) == 24);

// GlCmdLoadPalette: first index, count, then count colours (the client sends
// all 256).
struct LoadPalettePayload {
  uint32_t firstIndex;
  uint32_t count;
  uint32_t colours[256];
};
static_assert(sizeof(LoadPalettePayload) == 1032);
static_assert(offsetof(LoadPalettePayload, colours) == 8);

// Answer of GlCmdCreateEngineContext.
struct EngineContextAnswer {
  uint32_t contextId;
  uint32_t contextBytes;
};
static_assert(sizeof(EngineContextAnswer) == 8);

// Answer of GlCmdGetMaskPlaneState: at most four planes.
struct MaskPlaneRecord {
  uint32_t serial;
  uint32_t descriptors[4][8];
};
static_assert(sizeof(MaskPlaneRecord) == 132);

struct MaskPlaneState {
  uint32_t planeCount;
  uint32_t descriptorsPerPlane;  // 4
  uint8_t unused[128];
  MaskPlaneRecord planes[4];
};
static_assert(sizeof(MaskPlaneState) == 664);
static_assert(offsetof(MaskPlaneState, planes) == 136);

// VendorSetGammaRamp payload, also the gamma file and registry value: header,
// then 10-bit intensities (0-1023) per colour.
constexpr uint32_t kGammaScreen1 = 1u << 16;  // header: load screen 1 of two
struct GammaTable {
  uint32_t header;
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
static_assert(sizeof(GammaTable) == 1540);
static_assert(offsetof(GammaTable, red) == 4);
static_assert(offsetof(GammaTable, green) == 516);
static_assert(offsetof(GammaTable, blue) == 1028);

// Answer of VendorGetHardwareRecord: texts NUL-terminated within their fields.
struct KmgHardwareRecord {
  uint32_t unused0;
  uint32_t memorySize;  // frame buffer, bytes
  char chipType[30];
  char dacType[30];
  char adapterString[30];
  uint8_t unused98[2];
};
static_assert(sizeof(KmgHardwareRecord) == 100);
static_assert(offsetof(KmgHardwareRecord, memorySize) == 4);
static_assert(offsetof(KmgHardwareRecord, chipType) == 8);
static_assert(offsetof(KmgHardwareRecord, dacType) == 38);
static_assert(offsetof(KmgHardwareRecord, adapterString) == 68);

// VendorGetGammaRamp answer: the ramps without the header.
struct GammaRamps {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
static_assert(sizeof(GammaRamps) == 1536);

// OPENGL_GETINFO: input one u32 kind (0); the answer names the client driver.
struct OpenGLDriverInfo {
  uint32_t version;        // 1
  uint32_t driverVersion;  // 1
  char16_t driverName[262];
};
static_assert(sizeof(OpenGLDriverInfo) == 532);
static_assert(offsetof(OpenGLDriverInfo, driverName) == 8);

// ---- Shared mapping names -----------------------------------------------------------
// "XoltFileMap" and the id in eight upper-case hexadecimal digits.
constexpr const char kFileMappingPrefix[] = "XoltFileMap";
constexpr size_t kFileMappingNameLength = sizeof(kFileMappingPrefix) - 1 + 8;

inline void FormatFileMappingName(uint32_t id, char (&name)[kFileMappingNameLength + 1]) {
  constexpr char kHex[] = "0123456789ABCDEF";
  size_t p = 0;
  for (; kFileMappingPrefix[p] != 0; ++p) name[p] = kFileMappingPrefix[p];
  for (int d = 7; d >= 0; --d) name[p++] = kHex[(id >> (4 * d)) & 0xF];
  name[p] = 0;
}

}  // namespace kmx
