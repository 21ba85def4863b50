// Request-buffer halves handed over with the flush escape, on the two-screen
// desktop: the client writes the half (prologue and commands) and the words
// of the buffer header it owns; the display driver patches, clips and runs
// it, by DMA on one screen or through its software interpreter across two.
//
// Input: control byte (bits 0-1 the window, 3 none; bit 2 the next 180 bytes
// overwrite the client's header words 0-44; bit 3 the used length is the
// next word instead of the half's size; bit 4 the next half is the one the
// client fills), then the half from its prologue on.
#include <algorithm>
#include <cstring>

#include "desktop.h"

namespace {

constexpr size_t kClientHeaderBytes = offsetof(kmx::RequestBufferHeader, clipRegionUniq);

kmxtest::ClientBuffer& Buffer() {
  static kmxtest::ClientBuffer* b = new kmxtest::ClientBuffer;
  return *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kmxfuzz::TwoScreenDesktop& d = kmxfuzz::TwoScreenDesktop::Get();
  kmxtest::ClientBuffer& b = Buffer();
  kmxfuzz::Input in(data, size);
  const uint8_t control = in.U8();
  const RECTL client = d.Client(control);
  b.Layout(client.right - client.left, client.bottom - client.top);
  if (control & 0x10) b.header().bufferState |= kmx::kStateHalf2Next;
  if (control & 4) {
    const std::vector<uint8_t> header = in.Bytes(kClientHeaderBytes);
    if (!header.empty()) std::memcpy(b.view, header.data(), header.size());
  }
  const uint32_t claimed = (control & 8) ? in.U32() : 0;
  const int half = b.CurrentHalf();
  const size_t room = b.HalfOffset(1) - b.HalfOffset(0);
  const std::vector<uint8_t> body = in.Bytes(room);
  std::memset(b.prologue(half), 0, room);  // nothing of an earlier input stays behind
  if (!body.empty()) std::memcpy(b.prologue(half), body.data(), body.size());
  const ULONG used = (control & 8) ? claimed : ULONG(body.size() & ~size_t(3));
  kmxtest::SendGl(d.g.device.so, kmx::GlCmdFlushBuffer, d.Window(control), {b.id, b.size, used});
  d.Settle();
  return 0;
}
