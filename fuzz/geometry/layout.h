// How one input of the geometry target is read; shared by the target and the
// generator of its seeds.
//
// Control byte: bits 0-1 the window (0 on screen 0, 1 on screen 1, 2 across
// both, 3 covered whole by another window); bit 2 the words go straight to
// the second engine through its DMA device, without the display driver;
// bit 3 the input also gives the prologue block (driver) or the window
// record (engine); bit 4 the second half is the next; bits 5-6 the context
// (0-2 the three of this process, 3 an id from the next word); bit 7 the
// used length is the next word.
// Option byte: bit 0 the next 180 bytes overwrite the client's header words;
// bit 1 the context's save area is written from the input (its 322 words)
// after the context was pushed out of its slot, so that the flush loads it.
// Then the half's words from the prologue block or the first record on.
#pragma once

#include <cstdint>

namespace kmxfuzz::geometry {

constexpr uint8_t kWindowMask = 3;
constexpr uint8_t kRawEngine = 0x04;
constexpr uint8_t kOwnLead = 0x08;
constexpr uint8_t kSecondHalf = 0x10;
constexpr unsigned kContextShift = 5;
constexpr uint8_t kContextFromInput = 3;
constexpr uint8_t kClaimedLength = 0x80;

constexpr uint8_t kHeaderWords = 0x01;
constexpr uint8_t kSaveArea = 0x02;

constexpr uint8_t Control(uint8_t window, uint8_t context, uint8_t flags = 0) {
  return uint8_t((window & kWindowMask) | (context << kContextShift) | flags);
}

}  // namespace kmxfuzz::geometry
