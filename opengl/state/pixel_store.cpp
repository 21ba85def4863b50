// Pixel-store modes (glPixelStoref, glPixelStorei), pixel-transfer scales,
// biases and index controls (glPixelTransferf, glPixelTransferi) and the zoom
// factors (glPixelZoom).
#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "core/gl_entries.h"
#include "state/state_entry.h"
#include "kmx/checked_convert.h"

namespace kmx::icd {

namespace {

// Compares the bits, not the values: 0.0 and -0.0 count as different, so the new sign is stored,
// and a not-a-number with the same bits counts as unchanged, which == would not report.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A float naming an integer: rounded half away from zero, held to 32 bits.
int32_t RoundParam(float v) {
  // Not-a-number gives the most negative value, which every integer
  // parameter refuses or treats as out of range.
  if (!(v == v)) return INT32_MIN;
  // The half is added in double, where a large float plus 0.5 is still exact: 2.5 becomes 3.0 and
  // -2.5 becomes -3.0 before the conversion.
  return kmx::SaturateToInt32(v > 0.0f ? double(v) + 0.5 : double(v) - 0.5);
}

// The change is made on a copy of the modes and written back at the end, so an error return leaves
// the context as it was. value and flag carry the same argument; the pname decides which one
// counts.
void SetPixelStore(RenderContext* ctx, uint32_t pname, int32_t value, bool flag) {
  const bool pack = pname >= GL_PACK_SWAP_BYTES;
  PixelStoreModes m = pack ? ctx->pack : ctx->unpack;
  // The pack names run in the same order as the unpack names, so subtracting the distance between
  // the two groups lets one switch serve both: GL_PACK_ALIGNMENT lands on GL_UNPACK_ALIGNMENT.
  switch (pack ? pname - (GL_PACK_SWAP_BYTES - GL_UNPACK_SWAP_BYTES) : pname) {
    case GL_UNPACK_SWAP_BYTES: m.swapBytes = flag; break;
    case GL_UNPACK_LSB_FIRST: m.lsbFirst = flag; break;
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS: {
      if (value < 0) return SetError(ctx, GL_INVALID_VALUE);
      const uint32_t base = pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH;
      // The order must follow the enumerants, which are consecutive: row length is offset 0, skip
      // rows 1 and skip pixels 2.
      int32_t* fields[3] = {&m.rowLength, &m.skipRows, &m.skipPixels};
      *fields[pname - base] = value;
      break;
    }
    case GL_UNPACK_ALIGNMENT:
      if (value != 1 && value != 2 && value != 4 && value != 8) return SetError(ctx, GL_INVALID_VALUE);
      m.alignment = value;
      break;
    default:
      return SetError(ctx, GL_INVALID_ENUM);
  }
  PixelStoreModes& now = pack ? ctx->pack : ctx->unpack;
  if (std::memcmp(&now, &m, sizeof m) == 0) return;
  now = m;
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPixelStore, dirty::kSummaryRaster);
}

// One transfer parameter in all three forms it may take; the pname picks one.
struct TransferValue {
  int32_t integer;
  bool flag;
  float real;
};

// The switch only picks an address, and exactly one of the three pointers is set after it. The
// code below then compares and stores in the form that pointer calls for. Slots 0 to 3 of scale
// and bias are red, green, blue and alpha, and slot 4 is depth.
void SetPixelTransfer(RenderContext* ctx, uint32_t pname, const TransferValue& v) {
  PixelModeState& px = ctx->pixel;
  uint8_t* flag = nullptr;
  int32_t* integer = nullptr;
  float* real = nullptr;
  switch (pname) {
    case GL_MAP_COLOR: flag = &px.mapColor; break;
    case GL_MAP_STENCIL: flag = &px.mapStencil; break;
    case GL_INDEX_SHIFT: integer = &px.indexShift; break;
    case GL_INDEX_OFFSET: integer = &px.indexOffset; break;
    case GL_RED_SCALE: real = &px.scale[0]; break;
    case GL_RED_BIAS: real = &px.bias[0]; break;
    case GL_GREEN_SCALE: real = &px.scale[1]; break;
    case GL_GREEN_BIAS: real = &px.bias[1]; break;
    case GL_BLUE_SCALE: real = &px.scale[2]; break;
    case GL_BLUE_BIAS: real = &px.bias[2]; break;
    case GL_ALPHA_SCALE: real = &px.scale[3]; break;
    case GL_ALPHA_BIAS: real = &px.bias[3]; break;
    case GL_DEPTH_SCALE: real = &px.scale[4]; break;
    case GL_DEPTH_BIAS: real = &px.bias[4]; break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (flag) {
    if (*flag == uint8_t(v.flag)) return;
    *flag = v.flag;
  } else if (integer) {
    if (*integer == v.integer) return;
    *integer = v.integer;
  } else {
    if (SameBits(*real, v.real)) return;
    *real = v.real;
  }
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPixelTransfer, dirty::kSummaryRaster);
}

}  // namespace

void glPixelStoref(GLenum pname, GLfloat param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // The flag is taken from the float itself, not from the rounded integer: 0.25 rounds to 0 but
  // still turns a flag on.
  SetPixelStore(ctx, pname, RoundParam(param), param != 0.0f);
}

void glPixelStorei(GLenum pname, GLint param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  SetPixelStore(ctx, pname, param, param != 0);
}

void glPixelTransferf(GLenum pname, GLfloat param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  SetPixelTransfer(ctx, pname, {RoundParam(param), param != 0.0f, param});
}

void glPixelTransferi(GLenum pname, GLint param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  SetPixelTransfer(ctx, pname, {param, param != 0, float(param)});
}

void glPixelZoom(GLfloat xfactor, GLfloat yfactor) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  PixelModeState& px = ctx->pixel;
  if (SameBits(px.zoomX, xfactor) && SameBits(px.zoomY, yfactor)) return;
  px.zoomX = xfactor;
  px.zoomY = yfactor;
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPixelZoom, dirty::kSummaryRaster);
}

}  // namespace kmx::icd
