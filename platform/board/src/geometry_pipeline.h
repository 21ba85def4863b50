// The second engine's vertex pipeline: a checked vertex record of a context
// transformed, lit, fogged, clipped and turned into the engine packets the
// screen's engine draws. Stage by stage it does what the client's host path
// does with the same state, in the same single-precision order and with the
// same lookup tables, so both paths light the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "kmx/geometry.h"

namespace kmx::board {

// The last two positions of a context's last vertex record when it was a
// triangle strip: a strip the client restarts at an odd triangle opens its
// next record, in this transfer or the context's next, with the first of
// them twice.
struct StripTail {
  bool valid = false;
  float positions[2][4] = {};
};

// What a transfer carries from one vertex record to the next: the current
// colour, normal and texture coordinates, and whether a stippled strip
// goes on.
struct VertexCurrent {
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float normal[3] = {0.0f, 0.0f, 1.0f};
  float texCoord[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // s, t, r, q
  // The last line record was closed full: the next one goes on with the
  // same strip and its stipple pattern.
  bool lineContinues = false;
  float stipplePosition = 0.0f;  // pattern pixels a wide strip has used
  StripTail stripTail;  // the context's, carried from transfer to transfer
};

struct PipelineTarget {
  uint32_t windowHeight;  // of the window record: window rows count down from its top
  uint32_t rasterMode;    // the screen's raster mode (protected register 1), the packets' mode bits
  uint32_t stippleControl;  // the screen's plain register 5: stipple length and repeat in bits 0-15
};

// Appends the packets of the vertex record `record` (checked by
// geometry::Measure) to `out`; material and colour-material changes the
// record carries are written into the context words.
void RunVertexRecord(geometry::ContextWords& ctx, VertexCurrent& current, const PipelineTarget& target,
                     const uint32_t* record, std::vector<uint32_t>& out);

}  // namespace kmx::board
