// The RAMDAC: a 16-bit register index written low byte then high byte, and
// two data ports that read and write at the index. Indices 0x000-0x0FF are
// the gamma ramps and 0x0300-0x030F the cursor colours: both take six
// accesses an entry (red, green, blue, each as the upper eight bits then the
// lower two) before the index moves on. Every other index is one byte.
#include "board_impl.h"

namespace kmx::board {

namespace {
constexpr uint32_t kCursorY = 0x0203;
bool IsColorEntry(uint32_t index) { return index < 0x100 || (index >= 0x300 && index < 0x310); }
}  // namespace

void Ramdac::Boot() {
  index = 0;
  pendingLow = 0;
  highNext = false;
  step = 0;
  hiByte = 0;
  command = 0;
  for (auto& ramp : gamma)
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>((i << 2) | (i >> 6));
  regs.fill(0);
  regs[0x0204] = 0x02;  // cursor off
  for (auto& c : colors) c = {0, 0, 0};
}

void Ramdac::WriteAddress(uint32_t value) {
  if (!highNext) {
    pendingLow = value & 0xFF;
    highNext = true;
    return;
  }
  index = ((value & 0xFF) << 8) | pendingLow;
  highNext = false;
  step = 0;
}

void Ramdac::WriteData(uint32_t value) {
  value &= 0xFF;
  if (IsColorEntry(index)) {
    uint16_t* entry = index < 0x100 ? &gamma[step / 2][index] : &colors[index - 0x300][step / 2];
    if (step % 2 == 0)
      hiByte = value;
    else
      *entry = static_cast<uint16_t>((hiByte << 2) | (value & 3));
    if (++step == 6) {
      step = 0;
      index = index < 0x100 ? (index + 1) & 0xFF : index + 1;
    }
    return;
  }
  if (index < regs.size()) regs[index] = static_cast<uint8_t>(value);
  // The position block stops at its last register, so the repeated y-high
  // write of the move sequence leaves the cursor control alone.
  if (index != kCursorY) index = (index + 1) & 0xFFFF;
}

uint32_t Ramdac::ReadData() {
  if (IsColorEntry(index)) {
    const uint16_t v = index < 0x100 ? gamma[step / 2][index] : colors[index - 0x300][step / 2];
    const uint32_t out = step % 2 == 0 ? (v >> 2) & 0xFF : v & 3;
    if (++step == 6) {
      step = 0;
      index = index < 0x100 ? (index + 1) & 0xFF : index + 1;
    }
    return out;
  }
  const uint32_t v = index < regs.size() ? regs[index] : 0;
  if (index != kCursorY) index = (index + 1) & 0xFFFF;
  return v;
}

}  // namespace kmx::board
