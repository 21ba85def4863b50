// DrvEscape and DrvDrawEscape with arbitrary codes and sub-functions, input
// and output buffers of exactly the sizes claimed (so that any read or write
// past them is seen), on the two-screen desktop.
//
// Input: kind byte (bits 0-2 the escape code from the table below, 5 and up
// a raw code from the next word; bit 3 DrvDrawEscape), sub-function byte
// (below the table's size: that sub-function written into word 0), window
// byte (the window object the engine fills into OPENGL_CMD heads), output
// size (16 bits), then the input buffer.
#include <algorithm>
#include <cstring>
#include <memory>

#include "desktop.h"

namespace {

constexpr ULONG kCodes[] = {kmx::QUERYESCSUPPORT, kmx::OPENGL_CMD, kmx::OPENGL_GETINFO, kmx::VendorEscape,
                            kmx::VendorEscapeAlt};
constexpr ULONG kSubs[] = {
    kmx::GlCmdQuerySupport,     kmx::GlCmdIs16Bpp,         kmx::GlCmdReleaseMappingId,  kmx::GlCmdAllocMappingId,
    kmx::GlCmdNop,              kmx::GlCmdGetMaskPlaneState, kmx::GlCmdClearBuffers,    kmx::GlCmdNopAlt,
    kmx::GlCmdGetBuffer,        kmx::GlCmdPutBuffer,       kmx::GlCmdFlushBuffer,       kmx::GlCmdSyncMapping,
    kmx::GlCmdCopyPixels,       kmx::GlCmdReadRect,        kmx::GlCmdLoadPalette,       kmx::GlCmdReleaseTexture,
    kmx::GlCmdCreateEngineContext, kmx::GlCmdDeleteEngineContext, kmx::GlCmdFlushVertexBuffer,
    kmx::VendorGetBoardCaps,    kmx::VendorGetMonitorInfo, kmx::VendorSetGammaRamp,     kmx::VendorGetGammaRamp,
    kmx::VendorSetPowerSave,    kmx::VendorSetContrast,    kmx::VendorSetSwapSync,      kmx::VendorQuerySupport,
    kmx::VendorSetControlBit3,  kmx::VendorSetControlBit6, kmx::VendorGetScreenFlag2,
};
constexpr size_t kMaxOut = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kmxfuzz::TwoScreenDesktop& d = kmxfuzz::TwoScreenDesktop::Get();
  kmxfuzz::Input in(data, size);
  const uint8_t kind = in.U8();
  const uint8_t sub = in.U8();
  const uint8_t window = in.U8();
  const size_t cjOut = std::min<size_t>(in.U16(), kMaxOut);
  const size_t code = kind & 7;
  const ULONG iEsc = code < std::size(kCodes) ? kCodes[code] : in.U32();
  std::vector<uint8_t> bytes = in.Rest();
  if (sub < std::size(kSubs) && bytes.size() >= 4) std::memcpy(bytes.data(), &kSubs[sub], 4);
  if (iEsc == kmx::OPENGL_CMD && bytes.size() >= kmx::kGlHeadSize) {
    const uint64_t wo = uint64_t(uintptr_t(d.Window(window)));
    std::memcpy(bytes.data() + offsetof(kmx::OpenGLCommandHeader, windowObject), &wo, sizeof wo);
  }
  // Heap copies of exactly the claimed sizes.
  std::unique_ptr<uint8_t[]> pvIn(bytes.empty() ? nullptr : new uint8_t[bytes.size()]);
  if (pvIn) std::memcpy(pvIn.get(), bytes.data(), bytes.size());
  std::unique_ptr<uint8_t[]> pvOut(cjOut == 0 ? nullptr : new uint8_t[cjOut]);
  if (kind & 8) {
    RECTL r = d.Client(window);
    DrvDrawEscape(d.g.device.so, iEsc, nullptr, &r, ULONG(bytes.size()), pvIn.get());
  } else {
    DrvEscape(d.g.device.so, iEsc, ULONG(bytes.size()), pvIn.get(), ULONG(cjOut), pvOut.get());
  }
  d.Settle();
  return 0;
}
