// The ten pixel maps of a context: defaults and release.
#include <GL/gl.h>

#include "core/render_context.h"
#include "core/services.h"

namespace kmx::icd {

void InitPixelMap(RenderContext* ctx, uint32_t map) {
  if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) return SetError(ctx, GL_INVALID_ENUM);
  PixelMapDesc& d = ctx->pixel.maps[map - GL_PIXEL_MAP_I_TO_I];
  if (d.table && !d.shared) ContextFree(ctx, d.table);
  // One zero entry: integer and float zero have the same bits.
  d.table = ContextCalloc(ctx, 1, sizeof(uint32_t));
  d.size = d.table ? 1 : 0;
  d.shared = 0;
}

void FreePixelMaps(RenderContext* ctx) {
  for (PixelMapDesc& d : ctx->pixel.maps) {
    if (d.table && !d.shared) ContextFree(ctx, d.table);
    d.table = nullptr;
  }
}

}  // namespace kmx::icd
