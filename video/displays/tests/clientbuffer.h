// A client's shared command buffer made by hand, laid out as the client
// driver lays it out for a window, and the escapes that hand it over.
#pragma once

#include <cstring>
#include <vector>

#include "gldesktop.h"
#include "kmx/cmdbuf.h"

namespace kmxtest {

class ClientBuffer {
 public:
  // `bytes`: the mapping's real size.
  explicit ClientBuffer(ULONG bytes = kmx::kSharedCommandBufferSize) : size(bytes) {
    id = ZqGetFileMappingID();
    char name[kmx::kFileMappingNameLength + 1];
    kmx::FormatFileMappingName(id, name);
    handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
    view = static_cast<BYTE*>(MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, 0));
  }
  ~ClientBuffer() {
    if (view) UnmapViewOfFile(view);
    if (handle) CloseHandle(handle);
  }
  ClientBuffer(const ClientBuffer&) = delete;
  ClientBuffer& operator=(const ClientBuffer&) = delete;

  kmx::RequestBufferHeader& header() { return *reinterpret_cast<kmx::RequestBufferHeader*>(view); }
  ULONG* words() { return reinterpret_cast<ULONG*>(view); }
  // Byte offset of a half's prologue.
  ULONG HalfOffset(int half) const {
    return half == 0 ? kmx::kHostHalf1Prologue : kmx::kHostHalf1Prologue + ((size - 272) & ~6u) / 2;
  }
  ULONG* prologue(int half) { return words() + HalfOffset(half) / 4; }

  // The layout of a fresh context for a window of w x h: everything changed,
  // dirty box and scissor the whole window, both prologues.
  void Layout(LONG w, LONG h, ULONG bufferSelect = kmx::kBufferSelectDouble) {
    kmx::RequestBufferHeader& hd = header();
    hd = kmx::RequestBufferHeader{};
    hd.changeFlags = kmx::kChangeAtLayout;
    hd.dirtyBox = {0, 0, w, h};
    hd.maskRect = {0, 0, w, h};
    for (ULONG& s : hd.stippleWords) s = 0xFFFFFFFF;
    hd.textureChain = kmx::kChainEnd;
    hd.patchChain = kmx::kChainEnd;
    for (int half : {0, 1}) {
      std::memcpy(prologue(half), kmx::kInitialPrologue, kmx::kPrologueBytes);
      prologue(half)[kmx::kProBufferSelect] = bufferSelect;
    }
  }
  // Commands behind the prologue of `half`; the length to hand over.
  ULONG Put(int half, const std::vector<ULONG>& commands) {
    if (!commands.empty()) std::memcpy(prologue(half) + kmx::kPrologueWords, commands.data(), commands.size() * 4);
    return ULONG(kmx::kPrologueBytes + commands.size() * 4);
  }
  // The half the client fills now.
  int CurrentHalf() { return (header().bufferState & kmx::kStateHalf2Next) ? 1 : 0; }

  ULONG id = 0;
  ULONG size;
  HANDLE handle = 0;
  BYTE* view = nullptr;
};

// One OPENGL_CMD escape on window object `wo` with `payload` behind the head.
inline ULONG SendGl(SURFOBJ* so, ULONG sub, WNDOBJ* wo, const std::vector<ULONG>& payload) {
  std::vector<BYTE> in(kmx::kGlHeadSize + payload.size() * 4);
  kmx::OpenGLCommandHeader head{sub, kmx::OPENGL_CMD_WANT_WNDOBJ, uint64_t(uintptr_t(wo))};
  std::memcpy(in.data(), &head, sizeof head);
  std::memcpy(in.data() + sizeof head, payload.data(), payload.size() * 4);
  return DrvEscape(so, kmx::OPENGL_CMD, ULONG(in.size()), in.data(), 0, nullptr);
}

inline ULONG Flush(GLDesktop& g, HWND w, ClientBuffer& b, ULONG length) {
  return SendGl(g.device.so, kmx::GlCmdFlushBuffer, g.At(w).wo, {b.id, b.size, length});
}

inline ULONG Pos(LONG x, LONG y) { return ULONG(y) << 16 | (ULONG(x) & 0xFFFF); }
inline ULONG Extent(LONG w, LONG h) { return ULONG(h) << 16 | ULONG(w); }

}  // namespace kmxtest
