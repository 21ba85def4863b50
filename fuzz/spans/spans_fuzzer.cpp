// Span, read, copy and clear requests with arbitrary payloads, on the
// two-screen desktop, into client mappings of several sizes: what the pixel
// paths of a client can claim about its buffers and rectangles.
//
// Input: sub-function byte (the table below), window byte, mapping byte
// (bits 0-1 one of the client mappings, 3 the payload's own id; bit 2 the
// payload's own size instead of the mapping's), then the payload (its
// exact size), then the first bytes of the mapping's contents.
#include <algorithm>
#include <cstring>

#include "desktop.h"

namespace {

struct Request {
  ULONG sub;
  size_t payload;
};
constexpr Request kRequests[] = {
    {kmx::GlCmdGetBuffer, sizeof(kmx::SpanPayload)},   {kmx::GlCmdPutBuffer, sizeof(kmx::SpanPayload)},
    {kmx::GlCmdReadRect, sizeof(kmx::SpanPayload)},    {kmx::GlCmdCopyPixels, kmx::kCopyPayloadSize},
    {kmx::GlCmdClearBuffers, kmx::kClearPayloadSize},
};
constexpr ULONG kMappingSizes[] = {4096, 65536, kmx::kSharedCommandBufferSize};

kmxtest::ClientBuffer& Mapping(size_t i) {
  static kmxtest::ClientBuffer* buffers[3] = {new kmxtest::ClientBuffer(kMappingSizes[0]),
                                              new kmxtest::ClientBuffer(kMappingSizes[1]),
                                              new kmxtest::ClientBuffer(kMappingSizes[2])};
  return *buffers[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kmxfuzz::TwoScreenDesktop& d = kmxfuzz::TwoScreenDesktop::Get();
  kmxfuzz::Input in(data, size);
  const Request& rq = kRequests[in.U8() % std::size(kRequests)];
  const uint8_t window = in.U8();
  const uint8_t pick = in.U8();
  std::vector<uint8_t> payload = in.Bytes(rq.payload);
  payload.resize(rq.payload);
  if ((pick & 3) < 3) {
    kmxtest::ClientBuffer& b = Mapping(pick & 3);
    std::memset(b.view, 0, b.size);
    const std::vector<uint8_t> contents = in.Bytes(b.size);
    if (!contents.empty()) std::memcpy(b.view, contents.data(), contents.size());
    if (rq.sub == kmx::GlCmdClearBuffers) {
      // Clears name no mapping.
    } else {
      std::memcpy(payload.data(), &b.id, 4);
      if (!(pick & 4)) std::memcpy(payload.data() + 4, &b.size, 4);
    }
  }
  std::vector<ULONG> words(payload.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), payload.data(), words.size() * 4);
  kmxtest::SendGl(d.g.device.so, rq.sub, d.Window(window), words);
  d.Settle();
  return 0;
}
