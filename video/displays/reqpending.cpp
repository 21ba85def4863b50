// Line and triangle handlers of the software interpreter until they cut
// their primitives to each screen: the whole packet goes to every screen the
// window meets, and each engine draws what lands inside its own screen.
// Replaced as a whole by the vector and triangle handlers.
#include "kmx/engine.h"
#include "parse.h"

namespace {

LONG ForwardWhole(const ULONG* packet, ULONG available, PDEV* ppdev, ULONG screen) {
  const kmx::engine::Packet p = kmx::engine::DecodePacket(packet, available);
  if (p.status != kmx::engine::PacketStatus::Complete || p.length == 0 || p.length > available) return -1;
  ScreenRecord* s = &ppdev->screens[screen & 1];
  for (size_t i = 0; i < p.length; ++i) ZqStreamWord(s, packet[i]);
  return LONG(p.length);
}

}  // namespace

LONG ZqVec(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardWhole(packet, available, ppdev, screen);
}

LONG ZqTri(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardWhole(packet, available, ppdev, screen);
}
