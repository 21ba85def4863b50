// Shared pieces of the GL state entry points: the Begin/End test, dirty
// marking, the GL conversions of colour arguments and the facts about the
// frame buffer and rasterizer limits that GL is told.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "core/render_context.h"

namespace kmx::icd {

// The current context when it may take a state command, else null (with
// GL_INVALID_OPERATION recorded inside Begin/End).
inline RenderContext* StateContext() {
  RenderContext* ctx = CurrentContext();
  if (ctx && InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

// [0, 1] on the bit pattern: a set sign bit (but -0.0) gives 0, anything
// above 1.0 (a positive not-a-number too) gives 1.
inline float ClampUnitBits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  if (b == 0x80000000u) return v;
  if (b & 0x80000000u) return 0.0f;
  return b > 0x3F800000u ? 1.0f : v;
}

// A GL integer colour component.
inline float IntColor(int32_t c) { return float((2.0 * c + 1.0) / 4294967295.0); }

// What GL is told of the frame buffer: stencil and accumulation are not
// implemented (their entry points do nothing), so whatever the pixel format
// holds, GL sees no such buffers.
inline int32_t ReportedStencilBits(const RenderContext*) { return 0; }
inline int32_t ReportedAccumBits(const RenderContext*) { return 0; }

// Widest point and line the rasterizers draw; sizes above are drawn at it.
constexpr float kMaxPointSize = 2048.0f;
constexpr float kMaxLineWidth = 2048.0f;
constexpr float kPointSizeRange[2] = {1.0f, kMaxPointSize};
constexpr float kLineWidthRange[2] = {1.0f, kMaxLineWidth};

}  // namespace kmx::icd
