// The polygon stipple as the context holds it, and its recorded form.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// A client's 32 x 32 bitmap under the given unpack modes into 32 rows, the
// bottom row first, pixel j of a row in bit j.
void UnpackStipple(const PixelStoreModes& modes, const uint8_t* source, uint32_t rows[32]);

constexpr uint32_t kListOpPolygonStipple = 101;
constexpr uint32_t kStippleBytes = 128;

// Records glPolygonStipple into the open list (the compile-table entry).
void ListCompilePolygonStipple(const uint8_t* mask);

// Replay of a recorded stipple: 128 bytes of rows as UnpackStipple gives
// them. Returns the argument bytes consumed.
uint32_t ListExecPolygonStipple(const uint8_t* args);

}  // namespace kmx::icd
