// The shared command buffer: a 204,800-byte page-file mapping per rendering
// context that the client driver fills with engine commands and the display
// driver opens by name and executes half by half. One 272-byte header, then two
// halves, each preceded by the 96-byte register prologue. All words are 32-bit
// little-endian; offsets are bytes from the start of the mapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kmx/engine.h"

namespace kmx {

constexpr uint32_t kSharedCommandBufferSize = 204800;

// The buffer's mapping is named as every client-created mapping is
// (kmx/escape.h, FormatFileMappingName).

// ---- Header ----------------------------------------------------------------

struct BufferRect {  // window coordinates, unbiased, y down
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(BufferRect) == 16);

struct BufferBox {  // left, top, right, bottom (right and bottom exclusive)
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(BufferBox) == 16);

struct RequestBufferHeader {
  // Words 0-44: written by the client (bufferState only read).
  uint32_t changeFlags;        // 0
  uint32_t clientFlags;        // 1
  BufferRect dirtyBox;         // 2-5: area the half may draw into
  BufferRect maskRect;         // 6-9: scissor rectangle
  uint32_t stippleWords[32];   // 10-41: polygon stipple rows, row 0 first
  int32_t textureChain;        // 42: dword index of the first TextureReference, or -1
  int32_t patchChain;          // 43: dword index of the first DrawBufferPatch, or -1
  uint32_t bufferState;        // 44: bit 31 half toggle, the rest the display driver's
  // Words 45-67: owned by the display driver; desktop coordinates.
  uint32_t clipRegionUniq;     // 45
  uint32_t scissorMaskId;      // 46
  uint32_t reserved47;         // 47
  BufferBox desktopBox;        // 48-51
  BufferBox screenBox[2];      // 52-59
  int32_t windowOrigin[2];     // 60-61
  BufferBox scissorRect;       // 62-65
  int32_t stippleOrigin[2];    // 66-67
};
static_assert(sizeof(RequestBufferHeader) == 272);
static_assert(offsetof(RequestBufferHeader, dirtyBox) == 8);
static_assert(offsetof(RequestBufferHeader, maskRect) == 24);
static_assert(offsetof(RequestBufferHeader, stippleWords) == 40);
static_assert(offsetof(RequestBufferHeader, textureChain) == 168);
static_assert(offsetof(RequestBufferHeader, patchChain) == 172);
static_assert(offsetof(RequestBufferHeader, bufferState) == 176);
static_assert(offsetof(RequestBufferHeader, clipRegionUniq) == 180);
static_assert(offsetof(RequestBufferHeader, desktopBox) == 192);
static_assert(offsetof(RequestBufferHeader, screenBox) == 208);
static_assert(offsetof(RequestBufferHeader, windowOrigin) == 240);
static_assert(offsetof(RequestBufferHeader, scissorRect) == 248);
static_assert(offsetof(RequestBufferHeader, stippleOrigin) == 264);

constexpr uint32_t kHeaderWordTextureChain = 42;
constexpr uint32_t kHeaderWordPatchChain = 43;
constexpr uint32_t kHeaderWordBufferState = 44;

// changeFlags
constexpr uint32_t kChangeAtLayout = 14;
constexpr uint32_t kChangeDirtyBox = 1u << 1;
constexpr uint32_t kChangeMaskRect = 1u << 2;
constexpr uint32_t kChangeStipple = 1u << 3;
// clientFlags
constexpr uint32_t kClientScissor = 1u << 0;
constexpr uint32_t kClientPolygonStipple = 1u << 1;
// bufferState
constexpr uint32_t kStateMaskWindow = 1u << 0;
constexpr uint32_t kStateMaskScissor = 1u << 1;
constexpr uint32_t kStateMaskStipple = 1u << 2;
constexpr uint32_t kStateStipplePending = 1u << 3;
constexpr uint32_t kStateSoftware = 1u << 4;
constexpr uint32_t kStateOnScreen0 = 1u << 5;
constexpr uint32_t kStateOnScreen1 = 1u << 6;
constexpr uint32_t kStateHalf2Next = 1u << 31;

constexpr int32_t kChainEnd = -1;

// ---- Register prologue -----------------------------------------------------

constexpr uint32_t kPrologueWords = 24;
constexpr uint32_t kPrologueBytes = kPrologueWords * 4;

// Word indices into the prologue.
enum PrologueWord : uint32_t {
  kProLoadRegisters = 0,      // engine::kLoadPlainState: registers 0-2 and 4-13 follow
  kProColor = 1,              // register 0, packed colour
  kProRegister1 = 2,
  kProRegister2 = 3,
  kProStipplePatternRegister = 4,  // register 4
  kProStippleRegister = 5,         // register 5
  kProAlphaTest = 6,          // register 6
  kProDepthFunc = 7,          // register 7
  kProBlendLogic = 8,         // register 8
  kProRegister9 = 9,
  kProSmoothLineRegister = 10,     // register 10
  kProRegister11 = 11,
  kProTextureMode = 12,       // register 12
  kProRegister13 = 13,
  kProLoadProtected = 14,     // engine::kLoadProtectedState: protected registers 0-8 follow
  kProWindowOrigin = 15,      // protected 0, written by the display driver
  kProRasterMode = 16,        // protected 1
  kProModeEnables = 17,       // protected 2
  kProWriteEnables = 18,      // protected 3
  kProColorPlaneMask = 19,    // protected 4
  kProProtected5 = 20,
  kProProtected6 = 21,
  kProPaletteSelect = 22,     // protected 7
  kProBufferSelect = 23,      // protected 8
};

constexpr uint32_t kInitialPrologue[kPrologueWords] = {
    engine::kLoadPlainState,     0x00FFFFFF, 0,          0,          0x0000FFFF, 0x0000010F,
    0x00000700, 0x00000001, 0x00000063, 0x00000100, 0x00006363, 0,
    0,          0,          engine::kLoadProtectedState, 0,          0x00620210, 0x03007FFF,
    0x00004000, 0xFFFFFFFF, 0,          0,          0,          0x12};

constexpr uint32_t kBufferSelectDouble = 0x22;  // back buffer, bit 1 always set
constexpr uint32_t kBufferSelectSingle = 0x12;  // front buffer
constexpr uint32_t kInitialBaseHeader = 0x00628210;

// rasterMode (protected register 1) bits, named in kmx/engine_registers.h.
constexpr uint32_t kRasterSmoothLine = engine::kRasterAntiAliased;
constexpr uint32_t kRasterLineStipple = engine::kRasterStippled;
constexpr uint32_t kRasterFlatShade = engine::kRasterFlat;
using engine::kRasterDepthTest;
using engine::kRasterLeftEye;
using engine::kRasterOneEye;
using engine::kRasterPolygonStipple;

// Register-load record for rasterMode alone: {kLoadRasterMode, value}.
constexpr uint32_t kLoadRasterMode = engine::LoadRegister(engine::Reg::RasterMode);

// ---- Halves ----------------------------------------------------------------

// Host-transform path.
constexpr uint32_t kHostHalf1Prologue = 272;
constexpr uint32_t kHostHalf1Start = 368;
constexpr uint32_t kHostHalf1Limit = 102496;
constexpr uint32_t kHostHalf2Prologue = 102536;
constexpr uint32_t kHostHalf2Start = 102632;
constexpr uint32_t kHostHalf2Limit = 204760;
constexpr uint32_t kHostTransferLead = 96;  // bytes sent in front of a half

// Geometry-engine path.
constexpr uint32_t kHwEngineAreaIdOffset = 272;  // word 68
constexpr uint32_t kHwHalf1BlockHeader = 300;
constexpr uint32_t kHwHalf1Prologue = 304;
constexpr uint32_t kHwHalf1Start = 400;
constexpr uint32_t kHwHalf1Limit = 102496;
constexpr uint32_t kHwHalf2BlockHeader = 102560;
constexpr uint32_t kHwHalf2Prologue = 102564;
constexpr uint32_t kHwHalf2Start = 102660;
constexpr uint32_t kHwHalf2Limit = 204756;
constexpr uint32_t kHwTransferLead = 124;

static_assert(kHostHalf1Start - kHostHalf1Prologue == kPrologueBytes);
static_assert(kHostHalf2Start - kHostHalf2Prologue == kPrologueBytes);
static_assert(kHwHalf1Start - kHwHalf1Prologue == kPrologueBytes);
static_assert(kHwHalf2Start - kHwHalf2Prologue == kPrologueBytes);
static_assert(kHostHalf1Prologue == sizeof(RequestBufferHeader));
static_assert(kHostHalf2Limit + 40 == kSharedCommandBufferSize);
// Half 2 starts where the display driver computes it from the size.
static_assert(kHostHalf2Prologue == 272 + ((kSharedCommandBufferSize - 272) & ~6u) / 2);

// ---- Chained records -------------------------------------------------------

struct TextureReference {
  uint32_t mappingId;
  uint32_t sizeCode;
  int32_t link;  // dword index of the next reference of the half, -1 for the last
};
static_assert(sizeof(TextureReference) == 12);
static_assert(offsetof(TextureReference, link) == 8);

struct DrawBufferPatch {
  uint32_t link;          // bits 0-23 next patch's dword index (0xFFFFFF last), bits 24-31 0x01
  uint32_t bufferSelect;  // value for protected register 8
};
static_assert(sizeof(DrawBufferPatch) == 8);

constexpr uint32_t kPatchLinkTag = 0x01000000;
constexpr uint32_t kPatchLinkEnd = 0x00FFFFFF;

// Bytes of board texture memory per size code 0-4.
constexpr uint32_t kTextureSizeBytes[5] = {16384, 65536, 262144, 1048576, 4194304};

}  // namespace kmx
