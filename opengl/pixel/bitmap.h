// Bitmaps drawn at the raster position as engine bitmap packets.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// A bitmap as the image writer reads it: the lowest row first in memory.
struct BitmapRequest {
  float x, y;  // biased window coordinates of the lower-left pixel
  int32_t width, height;
  const uint8_t* pixels;  // first byte of the lowest row
  int32_t rowStep;        // bytes from one row to the next
  uint32_t bitOffset;     // 0-7: the first pixel's bit in its byte
  bool lsbFirst;
};

// Appends the bitmap as PutBitMap packets, clipped to the window's top-left
// corner and to the engine's coordinate range, across as many halves as needed.
void WriteBitmapImage(RenderContext* ctx, const BitmapRequest& rq);

// The bitmap procedure; fromList selects the store of display-list images
// (packed byte rows, least significant bit first) over the unpack modes.
void DrawBitmap(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig,
                const uint8_t* bitmap, bool fromList);

}  // namespace kmx::icd
