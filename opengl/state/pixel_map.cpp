// The ten pixel maps of a context: glPixelMapfv, glPixelMapuiv and
// glPixelMapusv, their defaults, lookups and release.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "core/services.h"
#include "state/pixel_map.h"
#include "state/state_entry.h"
#include "kmx/checked_convert.h"

namespace kmx::icd {

namespace {

bool IsMap(uint32_t map) { return map >= GL_PIXEL_MAP_I_TO_I && map <= GL_PIXEL_MAP_A_TO_A; }
// The maps looked up by colour or stencil index take power-of-two sizes only.
bool IsIndexedMap(uint32_t map) { return map <= GL_PIXEL_MAP_I_TO_A; }
bool HoldsIntegers(uint32_t map) { return map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S; }

PixelMapDesc& Desc(RenderContext* ctx, uint32_t map) { return ctx->pixel.maps[map - GL_PIXEL_MAP_I_TO_I]; }

// The table's word at index, or 0 when the map has no table (its
// replacement could not be allocated).
uint32_t Entry(const RenderContext* ctx, uint32_t map, uint32_t index) {
  if (!IsMap(map)) return 0;
  const PixelMapDesc& d = ctx->pixel.maps[map - GL_PIXEL_MAP_I_TO_I];
  if (!d.table || d.size < 1) return 0;
  return static_cast<const uint32_t*>(d.table)[index & uint32_t(d.size - 1)];
}

// A float naming a map integer: plus 0.5, truncated toward zero, held to 32 bits.
int32_t MapInteger(float v) {
  return kmx::SaturateToInt32(double(v) + 0.5);
}

// Checks the map and size, releases the old table and gives a table of size
// entries to fill, or null when there is nothing to fill (an error, the
// size-0 default, or a refused allocation, after which the map holds the
// one-entry default so that lookups find a table).
uint32_t* ReplaceTable(RenderContext* ctx, uint32_t map, int32_t size) {
  if (!IsMap(map)) {
    SetError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  if (size < 0 || (IsIndexedMap(map) && (size & (size - 1)) != 0)) {
    SetError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  PixelMapDesc& d = Desc(ctx, map);
  if (d.table && !d.shared) ContextFree(ctx, d.table);
  d.table = nullptr;
  d.shared = 0;
  auto* table = size ? static_cast<uint32_t*>(ContextAlloc(ctx, size_t(size) * 4)) : nullptr;
  if (!table) {
    InitPixelMap(ctx, map);
  } else {
    d.table = table;
    d.size = size;
  }
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPixelMap, dirty::kSummaryRaster);
  return table;
}

// Fills from the last entry to the first: integers for I_TO_I and S_TO_S,
// floats for the others.
template <typename T, typename ToInt, typename ToFloat>
void FillMap(uint32_t map, int32_t size, const T* values, uint32_t* table, ToInt toInt, ToFloat toFloat) {
  const bool integers = HoldsIntegers(map);
  for (int32_t i = size - 1; i >= 0; --i) {
    if (integers) {
      table[i] = uint32_t(toInt(values[i]));
    } else {
      const float f = toFloat(values[i]);
      std::memcpy(&table[i], &f, 4);
    }
  }
}

}  // namespace

void InitPixelMap(RenderContext* ctx, uint32_t map) {
  if (!IsMap(map)) return SetError(ctx, GL_INVALID_ENUM);
  PixelMapDesc& d = Desc(ctx, map);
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

float LookupPixelMapFloat(const RenderContext* ctx, uint32_t map, uint32_t index) {
  const uint32_t bits = Entry(ctx, map, index);
  float f;
  std::memcpy(&f, &bits, 4);
  return ClampUnitBits(f);
}

int32_t LookupPixelMapInt(const RenderContext* ctx, uint32_t map, uint32_t index) {
  return int32_t(Entry(ctx, map, index));
}

void glPixelMapfv(GLenum map, GLint mapsize, const GLfloat* values) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (uint32_t* table = ReplaceTable(ctx, map, mapsize))
    FillMap(map, mapsize, values, table, MapInteger, [](GLfloat v) { return v; });
}

void glPixelMapuiv(GLenum map, GLint mapsize, const GLuint* values) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (uint32_t* table = ReplaceTable(ctx, map, mapsize))
    FillMap(map, mapsize, values, table, [](GLuint v) { return v; },
            [](GLuint v) { return float(double(v) / 4294967295.0); });
}

void glPixelMapusv(GLenum map, GLint mapsize, const GLushort* values) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (uint32_t* table = ReplaceTable(ctx, map, mapsize))
    FillMap(map, mapsize, values, table, [](GLushort v) { return uint32_t(v); },
            [](GLushort v) { return float(v) * 1.5259022e-05f; });
}

}  // namespace kmx::icd
