// Library entry, the exported driver functions and the context record's
// allocation and release.
#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "core/render_context.h"
#include "core/services.h"
#include "kmx/user.h"

namespace kmx::icd {

namespace {

// Decides at process attach whether a board answers, and then carries a context through creation,
// making current and deletion. IcdDllEntry stores the board's answer in BoardFlags, and the later
// steps branch on it through HasGeometryEngine. DrvCreateContext builds a zero-filled record with
// its command buffer, while the GL state is set up at the first DrvSetContext. Until then
// maxViewportDims stays 0, and both DrvSetContext and DrvDeleteContext read that as "state not
// built yet".
constexpr uint32_t kEngineAreaMarker = 0x82000000;

// Acts on thread attach alone; the other reasons leave the slot as it is.
void ClearThreadContext(DWORD reason) {
  if (reason == DLL_THREAD_ATTACH) KmxGlSetThreadContext(nullptr);
}

void NullMakeCurrentHook(RenderContext*) {}

void ReleaseEngineContext(HDC dc, uint32_t id) {
  SendGlCommand(dc, GlCmdDeleteEngineContext, 0, &id, 1, nullptr, 0);
}

}  // namespace

void IdleHandler(RenderContext*) {}

void SetBoardTextureLimits() {
  bool small = BoardCode() == 204;
  MaxTextureSize = small ? 512 : 1024;
  // A full mipmap chain down to 1 texel needs log2(size) + 1 levels: 512 is 2^9 and gives 10, 1024
  // is 2^10 and gives 11. Change size and levels together.
  MaxTextureLevels = small ? 10 : 11;
  TextureMemoryLimit = small ? 0x200000 : 0x800000;
  MipTextureMemoryLimit = small ? 0x140000 : 0x600000;
}

BOOL IcdDllEntry(HINSTANCE, DWORD reason, LPVOID) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetWindowDC(desktop);
  if (!dc) return FALSE;
  if (reason == DLL_PROCESS_ATTACH) {
    uint32_t sub = VendorGetBoardCaps;
    int answer = ExtEscape(dc, int(VendorEscape), 4, reinterpret_cast<LPCSTR>(&sub), 0, nullptr);
    // 0 is no board; a negative answer is a driver without the vendor escape.
    if (answer <= 0) {
      ReleaseDC(desktop, dc);
      return FALSE;
    }
    BoardFlags = uint32_t(answer);
    static bool lockMade = false;  // never deleted, so made once per process
    if (!lockMade) InitializeCriticalSection(&TextureNameLock);
    lockMade = true;
    // Must follow the assignment of BoardFlags, because the limits are chosen by BoardCode(), its
    // low 16 bits.
    SetBoardTextureLimits();
    InitFogTables();
  }
  ClearThreadContext(reason);
  return ReleaseDC(desktop, dc) == 1 ? TRUE : FALSE;
}

// Gives back a record with its engine area mapped, or null with everything acquired so far undone.
// Without a geometry engine the zero-filled record is enough.
RenderContext* AllocContextRecord(HDC dc) {
  // No context to report to yet: allocate directly.
  auto* ctx = static_cast<RenderContext*>(LocalAlloc(LPTR, sizeof(RenderContext)));
  if (!ctx) return nullptr;
  if (!HasGeometryEngine()) return ctx;

  EngineContextAnswer answer{};
  if (SendGlCommand(dc, GlCmdCreateEngineContext, 0, nullptr, 0, &answer, sizeof answer) <= 0) {
    LocalFree(ctx);
    return nullptr;
  }
  ctx->engineAreaId = answer.contextId;
  char name[kSharedMapNameSize];
  MakeSharedMapName(answer.contextId, name);
  // An area under 4 bytes could not hold the marker written below, so it takes the same failure
  // path as a mapping that could not be made.
  HANDLE mapping = answer.contextBytes >= 4 ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                       answer.contextBytes, name)
                                   : 0;
  // A length of 0 maps the whole object.
  void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
  if (!view) {
    if (mapping) CloseHandle(mapping);
    ReleaseEngineContext(dc, answer.contextId);  // the display driver would keep it forever
    LocalFree(ctx);
    return nullptr;
  }
  ctx->engineAreaMapping = mapping;
  ctx->engineAreaView = view;
  uint32_t marker = kEngineAreaMarker;
  std::memcpy(view, &marker, 4);
  return ctx;
}

// Needs ctx->dc to be set, since the engine context is released through it. The record itself goes
// last because each step above reads its handles from it.
void FreeContextRecord(RenderContext* ctx) {
  if (HasGeometryEngine()) {
    ReleaseEngineContext(ctx->dc, ctx->engineAreaId);
    if (ctx->engineAreaView) UnmapViewOfFile(ctx->engineAreaView);
    if (ctx->engineAreaMapping) CloseHandle(ctx->engineAreaMapping);
  }
  SharedAreaDesc& pixels = ctx->pixelBuffer;
  // The record starts zero-filled, so a null view means no pixel buffer was ever attached.
  if (pixels.view) {
    ReleaseSharedBufferId(ctx, pixels.id);
    UnmapViewOfFile(pixels.view);
    CloseHandle(pixels.mapping);
  }
  for (TextureObject* tex : {&ctx->defaultTexture1D, &ctx->defaultTexture2D}) {
    for (TextureMappingDesc* desc : {&tex->image, &tex->mipChain}) {
      // An id of 0 marks a descriptor without a mapping.
      if (desc->id == 0) continue;
      if (desc->view) UnmapViewOfFile(desc->view);
      if (desc->handle) CloseHandle(desc->handle);
    }
  }
  LocalFree(ctx);
}

}  // namespace kmx::icd

using namespace kmx::icd;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return IcdDllEntry(instance, reason, reserved);
}

BOOL DrvValidateVersion(ULONG version) { return version == 1 ? TRUE : FALSE; }

GlDriverContext DrvCreateContext(HDC dc) {
  RenderContext* ctx = AllocContextRecord(dc);
  if (!ctx) return nullptr;
  // Stored before EnsureSharedBuffer can fail, as FreeContextRecord on that path uses ctx->dc.
  ctx->dc = dc;
  SharedAreaDesc desc{};
  if (!EnsureSharedBuffer(ctx, kmx::kSharedCommandBufferSize, &desc)) {
    FreeContextRecord(ctx);
    return nullptr;
  }
  ctx->bufferId = desc.id;
  ctx->bufferMapping = desc.mapping;
  ctx->bufferView = static_cast<uint8_t*>(desc.view);
  return ctx;
}

const GlProcTable* DrvSetContext(HDC dc, GlDriverContext context, GlSetProcTableCallback callback) {
  auto* ctx = static_cast<RenderContext*>(context);
  // Set before the work below, because glViewport takes its context from the thread's slot and not
  // from a parameter.
  KmxGlSetThreadContext(ctx);
  ctx->setProcTableCallback = callback;
  ctx->dc = dc;
  ctx->window = WindowFromDC(dc);
  if (ctx->maxViewportDims == 0) {
    if (!InitContextState(ctx)) {
      // Leave no half-made context current on the thread.
      KmxGlSetThreadContext(nullptr);
      return nullptr;
    }
    InstallHardwareProcs(ctx);
  } else {
    const float* vp = ctx->viewport.viewport;
    // The context may now be on a window of another height. Sending the stored rectangle through
    // glViewport again recomputes the window size and the top-down positions that depend on it.
    kmx::icd::glViewport(GLint(vp[0]), GLint(vp[1]), GLsizei(vp[2]), GLsizei(vp[3]));
  }
  NullMakeCurrentHook(ctx);
  return ctx->currentProcTable;
}

BOOL DrvReleaseContext(GlDriverContext) {
  KmxGlSetThreadContext(nullptr);
  return TRUE;
}

BOOL DrvDeleteContext(GlDriverContext context) {
  auto* ctx = static_cast<RenderContext*>(context);
  if (!ctx) return TRUE;
  // These parts are built by the first DrvSetContext; a context that was never made current skips
  // them.
  if (ctx->maxViewportDims != 0) {
    FreeEvaluatorMaps(ctx);
    FreeListNamespace(ctx);
    FreePixelMaps(ctx);
    FreeAttributeStack(ctx);
    FreeDefaultTextures(ctx);
  }
  // The id is released while the record is still alive, since the call takes ctx.
  ReleaseSharedBufferId(ctx, ctx->bufferId);
  if (ctx->bufferView) UnmapViewOfFile(ctx->bufferView);
  if (ctx->bufferMapping) CloseHandle(ctx->bufferMapping);
  FreeContextRecord(ctx);
  return TRUE;
}

}  // extern "C"
