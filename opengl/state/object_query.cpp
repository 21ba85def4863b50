// The object queries: texture environment, coordinate generation, parameters
// and level sizes, clip planes, the polygon stipple, lights, materials,
// evaluator maps and pixel maps. Each reads one object or table of the
// current context and writes it in the caller's element type; an error
// writes nothing.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/gl_entries.h"
#include "kmx/checked_convert.h"
#include "pixel/image.h"
#include "pixel/pixel_rect.h"
#include "state/state_entry.h"
#include "state/texture_objects.h"

namespace kmx::icd {

namespace {

// How a value reads through the integer form: as stored (enumerants,
// orders, sizes), truncated toward zero, or mapped linearly onto the whole
// GLint range (colours).
enum class AsInt { Stored, Truncated, Color };

// Up to 16 collected values of one object, written at the end in one type.
struct Values {
  // One kind covers the whole set, so a collector cannot mix colours with enumerants in one
  // answer. A collector that leaves it alone gets truncation, and only the GLint form reads it.
  AsInt kind = AsInt::Truncated;
  int count = 0;
  double v[16] = {};

  // No bound is checked here: a collector must stay within the 16 places of v. Those below put at
  // most 4.
  void Put(double x) { v[count++] = x; }
  template <typename T>
  void Put(const T* p, int n) {
    for (int k = 0; k < n; ++k) Put(double(p[k]));
  }
};

// Only GLint answers pass through here. The colour factor is half the width of the GLint range, so
// 0.5 becomes 1073741823.75 before conversion, and 1.0 becomes 2147483647.5, just past INT32_MAX,
// which is why the saturating conversion is needed.
int32_t ToInt(AsInt kind, double v) {
  switch (kind) {
    // Stored and Truncated convert alike, since an enumerant or a size is already whole; the two
    // names only tell the reader what sort of value it is.
    case AsInt::Stored:
    case AsInt::Truncated: return SaturateToInt32(v);
    case AsInt::Color: return SaturateToInt32(v * 2147483647.5);
  }
  return 0;
}

// The values come from floats and 32-bit integers, both of which a double holds exactly, so a
// stored float comes back unchanged through the float and double forms.
template <typename T>
void WriteValues(const Values& values, T* out) {
  for (int k = 0; k < values.count; ++k) {
    if constexpr (std::is_same_v<T, GLint>) {
      out[k] = ToInt(values.kind, values.v[k]);
    } else {
      out[k] = T(values.v[k]);
    }
  }
}

// Runs collect(ctx, values) and writes the values, or records the error it
// returns (nothing written).
template <typename T, typename Collect>
void Answer(T* out, Collect collect) {
  // The collector fills a local set and the caller's memory is touched only after it returns 0. A
  // collector may therefore set a kind or put values before it finds an error, and the caller
  // still sees no partial result.
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  Values values;
  if (const GLenum error = collect(ctx, values)) return SetError(ctx, error);
  WriteValues(values, out);
}

// ---- Texture state ------------------------------------------------------------

GLenum TexEnvValues(const RenderContext* ctx, GLenum target, GLenum pname, Values& out) {
  if (target != GL_TEXTURE_ENV) return GL_INVALID_ENUM;
  switch (pname) {
    case GL_TEXTURE_ENV_MODE:
      out.kind = AsInt::Stored;
      out.Put(double(ctx->texture.texEnvMode));
      return 0;
    case GL_TEXTURE_ENV_COLOR:
      out.kind = AsInt::Color;
      out.Put(ctx->texture.texEnvColor, 4);
      return 0;
    default: return GL_INVALID_ENUM;
  }
}

// GL_S to GL_Q are consecutive enumerants, so the range test also bounds the index: GL_T gives
// texGen[1].
GLenum TexGenValues(const RenderContext* ctx, GLenum coord, GLenum pname, Values& out) {
  if (coord < GL_S || coord > GL_Q) return GL_INVALID_ENUM;
  const TexGenState& gen = ctx->texture.texGen[coord - GL_S];
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      out.kind = AsInt::Stored;
      out.Put(double(gen.mode));
      return 0;
    // The planes keep the default kind, as coefficients are not colours: 2.7 reads as 2 through
    // glGetTexGeniv, not as a value scaled to the GLint range.
    case GL_OBJECT_PLANE: out.Put(gen.objectPlane, 4); return 0;
    case GL_EYE_PLANE: out.Put(gen.eyePlane, 4); return 0;
    default: return GL_INVALID_ENUM;
  }
}

// Borrowed pointers into the context, valid only while its texture state stays as it is. The
// object may be null, and both readers of levels test it before use.
struct TextureTarget {
  const TextureParams* params;
  uint32_t boundName;
  const TextureObject* object;
};

// On false, t is left unset, so callers must return before they read it.
bool SelectTexture(const RenderContext* ctx, GLenum target, TextureTarget* t) {
  if (target == GL_TEXTURE_1D) {
    *t = {&ctx->texture.texParams1D, ctx->texture.boundName1D, ctx->currentTexture1D};
    return true;
  }
  if (target == GL_TEXTURE_2D) {
    *t = {&ctx->texture.texParams2D, ctx->texture.boundName2D, ctx->currentTexture2D};
    return true;
  }
  return false;
}

GLenum TexParameterValues(const RenderContext* ctx, GLenum target, GLenum pname, Values& out) {
  TextureTarget t;
  if (!SelectTexture(ctx, target, &t)) return GL_INVALID_ENUM;
  const TextureParams& p = *t.params;
  // Four of the parameters are enumerants, so that is the kind set for all; the border colour and
  // the priority replace it in their own cases.
  out.kind = AsInt::Stored;
  switch (pname) {
    case GL_TEXTURE_WRAP_S: out.Put(double(p.wrapS)); return 0;
    case GL_TEXTURE_WRAP_T: out.Put(double(p.wrapT)); return 0;
    case GL_TEXTURE_MIN_FILTER: out.Put(double(p.minFilter)); return 0;
    case GL_TEXTURE_MAG_FILTER: out.Put(double(p.magFilter)); return 0;
    case GL_TEXTURE_BORDER_COLOR:
      out.kind = AsInt::Color;
      out.Put(p.borderColor, 4);
      return 0;
    case GL_TEXTURE_PRIORITY_EXT:
      out.kind = AsInt::Truncated;
      out.Put(double(p.priority));
      return 0;
    case GL_TEXTURE_RESIDENT_EXT: {
      // Asked of the residency query itself, which refuses name 0.
      const GLuint name = t.boundName;
      GLboolean resident = GL_FALSE;
      // The return value is the answer, not the resident flag: by the GL rule the flags are left
      // unwritten when all the named textures are resident, so the flag would still say GL_FALSE.
      // Anything but GL_TRUE, a refusal included, reads as 0.
      out.Put(AreTexturesResident(1, &name, &resident) == GL_TRUE ? 1.0 : 0.0);
      return 0;
    }
    default: out.kind = AsInt::Truncated; return GL_INVALID_ENUM;
  }
}

GLenum TexLevelValues(const RenderContext* ctx, GLenum target, GLint level, GLenum pname, Values& out) {
  TextureTarget t;
  if (!SelectTexture(ctx, target, &t)) return GL_INVALID_ENUM;
  // The negative test comes first because the cast would turn -1 into a huge unsigned level. Both
  // upper limits must hold before level indexes the object's levels. The target has been tested by
  // now, so a call with a bad target and a bad level records GL_INVALID_ENUM.
  if (level < 0 || uint32_t(level) >= MaxTextureLevels || level >= kTextureLevels) return GL_INVALID_VALUE;
  static const TextureLevel kNoLevel = {};
  // With no texture object the sizes are read from an empty level and the query succeeds. The
  // empty level is static, so the reference never outlives it.
  const TextureLevel& l = t.object ? t.object->levels[level] : kNoLevel;
  out.kind = AsInt::Stored;
  switch (pname) {
    case GL_TEXTURE_WIDTH: out.Put(double(l.width)); return 0;
    case GL_TEXTURE_HEIGHT: out.Put(double(l.height)); return 0;
    case GL_TEXTURE_COMPONENTS: out.Put(double(l.components)); return 0;
    case GL_TEXTURE_BORDER: out.Put(double(l.border)); return 0;
    default: return GL_INVALID_ENUM;
  }
}

// ---- Lights and materials ----------------------------------------------------------

GLenum LightValues(const RenderContext* ctx, GLenum light, GLenum pname, Values& out) {
  // The eight light enumerants are consecutive, so GL_LIGHT3 reads lights[3] and nothing outside
  // the range reaches the array.
  if (light < GL_LIGHT0 || light > GL_LIGHT7) return GL_INVALID_ENUM;
  const LightSource& s = ctx->lighting.lights[light - GL_LIGHT0];
  switch (pname) {
    case GL_AMBIENT: out.kind = AsInt::Color; out.Put(s.ambient, 4); return 0;
    case GL_DIFFUSE: out.kind = AsInt::Color; out.Put(s.diffuse, 4); return 0;
    case GL_SPECULAR: out.kind = AsInt::Color; out.Put(s.specular, 4); return 0;
    // The position is answered from the stored eye-space copy, so it differs from what the
    // application passed whenever the modelview matrix then in force was not the identity.
    case GL_POSITION: out.Put(s.eyePosition, 4); return 0;
    // Three values, not four: a caller's array of three must not be overrun.
    case GL_SPOT_DIRECTION: out.Put(s.spotDirection, 3); return 0;
    case GL_SPOT_EXPONENT: out.Put(double(s.spotExponent)); return 0;
    case GL_SPOT_CUTOFF: out.Put(double(s.spotCutoff)); return 0;
    case GL_CONSTANT_ATTENUATION: out.Put(double(s.constantAttenuation)); return 0;
    case GL_LINEAR_ATTENUATION: out.Put(double(s.linearAttenuation)); return 0;
    case GL_QUADRATIC_ATTENUATION: out.Put(double(s.quadraticAttenuation)); return 0;
    default: return GL_INVALID_ENUM;
  }
}

GLenum MaterialValues(const RenderContext* ctx, GLenum face, GLenum pname, Values& out) {
  // GL_FRONT_AND_BACK is refused, since a query can answer for one face only.
  if (face != GL_FRONT && face != GL_BACK) return GL_INVALID_ENUM;
  // The current material is reached through the cursor's record, which points to separate colour
  // and specular records for each face. The setters write these copy on write, so they may be
  // shared; they are only read here.
  const LightInputRecord* entry = ctx->current.lightingCursor;
  const bool front = face == GL_FRONT;
  const MaterialColorRecord& color = *(front ? entry->frontColor : entry->backColor);
  const MaterialSpecularRecord& specular = *(front ? entry->frontSpecular : entry->backSpecular);
  out.kind = AsInt::Color;
  switch (pname) {
    case GL_AMBIENT: out.Put(color.ambient, 4); return 0;
    case GL_DIFFUSE: out.Put(color.diffuse, 4); return 0;
    case GL_SPECULAR: out.Put(specular.specular, 4); return 0;
    case GL_EMISSION: out.Put(specular.emission, 4); return 0;
    case GL_SHININESS:
      out.kind = AsInt::Truncated;
      out.Put(double(specular.shininess));
      return 0;
    // These are the GL defaults for the ambient, diffuse and specular indexes, given as constants
    // and not read from the context.
    case GL_COLOR_INDEXES:
      out.kind = AsInt::Stored;
      for (double v : {0.0, 1.0, 1.0}) out.Put(v);
      return 0;
    default: return GL_INVALID_ENUM;
  }
}

// ---- Evaluator maps -----------------------------------------------------------------

// Writes the map's values of query, or returns the error of a bad target or
// query.
template <typename T>
GLenum MapValues(const RenderContext* ctx, GLenum target, GLenum query, T* v) {
  // Writes straight to the caller's array, because a map can hold far more coefficients than the
  // 16 places of Values. Every error must therefore be found before the first put.
  auto put = [&](int k, double x, AsInt kind) {
    if constexpr (std::is_same_v<T, GLint>) {
      v[k] = ToInt(kind, x);
    } else {
      v[k] = T(x);
    }
  };
  // The inner switches have no default case, so a bad query has to be turned away here; otherwise
  // it would return 0 and look like success.
  if (query != GL_COEFF && query != GL_ORDER && query != GL_DOMAIN) return GL_INVALID_ENUM;
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4) {
    const Map1Descriptor& m = ctx->map1[target - GL_MAP1_COLOR_4];
    switch (query) {
      case GL_COEFF:
        // The product is taken in 64 bits so that it cannot overflow int. An order of 4 with k of
        // 3 writes 12 values, and the caller's array must have room for them all.
        for (int64_t k = 0; k < int64_t(m.order) * m.k; ++k) put(int(k), m.points[k], AsInt::Truncated);
        break;
      case GL_ORDER: put(0, m.order, AsInt::Stored); break;
      case GL_DOMAIN:
        put(0, m.u1, AsInt::Truncated);
        put(1, m.u2, AsInt::Truncated);
        break;
    }
    return 0;
  }
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4) {
    const Map2Descriptor& m = ctx->map2[target - GL_MAP2_COLOR_4];
    switch (query) {
      case GL_COEFF:
        // The cast on the first factor makes the whole product 64-bit: orders 4 and 4 with k of 3
        // give 48 values, read from points in stored order.
        for (int64_t k = 0; k < int64_t(m.uorder) * m.vorder * m.k; ++k)
          put(int(k), m.points[k], AsInt::Truncated);
        break;
      case GL_ORDER:
        put(0, m.uorder, AsInt::Stored);
        put(1, m.vorder, AsInt::Stored);
        break;
      case GL_DOMAIN:
        put(0, m.u1, AsInt::Truncated);
        put(1, m.u2, AsInt::Truncated);
        put(2, m.v1, AsInt::Truncated);
        put(3, m.v2, AsInt::Truncated);
        break;
    }
    return 0;
  }
  return GL_INVALID_ENUM;
}

// Stands in for Answer, whose fixed set of values cannot hold a map.
template <typename T>
void GetMap(GLenum target, GLenum query, T* v) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (const GLenum error = MapValues(ctx, target, query, v)) SetError(ctx, error);
}

// ---- Pixel maps -------------------------------------------------------------------------

template <typename T>
void GetPixelMap(GLenum map, T* values) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) return SetError(ctx, GL_INVALID_ENUM);
  const PixelMapDesc& d = ctx->pixel.maps[map - GL_PIXEL_MAP_I_TO_I];
  // A map without a table writes nothing and records no error.
  if (!d.table) return;
  // These two maps hold integers; the words of all the others are the bits of floats, and reading
  // them the wrong way would give meaningless numbers.
  const bool integers = map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S;
  const auto* words = static_cast<const uint32_t*>(d.table);
  for (int32_t i = 0; i < d.size; ++i) {
    if (integers) {
      // Taken as signed for the float form, so a stored -1 reads as -1.0 and not as 4294967295.0.
      const auto entry = int32_t(words[i]);
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = float(entry);
      } else {
        values[i] = T(uint32_t(entry));  // the low 16 bits for the short form
      }
    } else {
      float entry;
      // Copies the bits, since a cast of the pointer to float would break the aliasing rule.
      std::memcpy(&entry, &words[i], 4);
      if constexpr (std::is_same_v<T, GLfloat>) {
        values[i] = entry;
      } else {
        // The inverse of the setters' linear mapping of unsigned values.
        constexpr double kFull = double(std::numeric_limits<T>::max());
        // Adding 0.5 rounds to nearest: for the short form 0.5 gives 32767.5 + 0.5 = 32768. The
        // sum is made in double because a float cannot hold 4294967295, and the saturating cast
        // holds 1.0 at the top of the range.
        values[i] = T(SaturatingCast<T>(double(ClampUnitBits(entry)) * kFull + 0.5));
      }
    }
  }
}

// The stipple as the application gives it under the default unpack modes:
// 32 rows of 4 bytes, the first pixel in the most significant bit.
void StippleBytes(const RenderContext* ctx, GLubyte* mask) {
  for (int r = 0; r < 32; ++r) {
    const uint32_t word = ctx->polygonStipple.rows[r];
    for (int j = 0; j < 4; ++j) {
      uint8_t b = uint8_t(word >> (8 * j));
      uint8_t reversed = 0;
      // Mirrors the byte, because the row word keeps its first pixel in the lowest bit: a word of
      // 1 gives the bytes 0x80, 0, 0, 0.
      for (int bit = 0; bit < 8; ++bit) reversed |= uint8_t(((b >> bit) & 1) << (7 - bit));
      mask[4 * r + j] = reversed;
    }
  }
}

// ---- Texture images ------------------------------------------------------------

// The texel bits a level of that many components holds; the rest reads as
// the transfer bias alone.
uint32_t TexelMask(int32_t components) {
  // Red is the low byte of a texel word and alpha the high one, so two components keep those two
  // and three drop alpha.
  switch (components) {
    case 1: return 0x000000FFu;
    case 2: return 0xFF0000FFu;
    case 3: return 0x00FFFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

// Longest stored row: the largest texture and its two border texels.
constexpr int32_t kMaxTexelRow = 2048 + 2;

void GetTexImage(RenderContext* ctx, GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  if (level < 0 || uint32_t(level) >= MaxTextureLevels || level >= kTextureLevels)
    return SetError(ctx, GL_INVALID_VALUE);
  TextureTarget t;
  if (!SelectTexture(ctx, target, &t)) return SetError(ctx, GL_INVALID_ENUM);
  if (!t.object) return;
  const TextureLevel& l = t.object->levels[level];
  // The whole stored level, border included, as its level parameters give it.
  const int32_t width = l.width, height = l.height;
  // The width test also protects the fixed row buffer below, which every row is copied into.
  if (!l.texels || width <= 0 || height <= 0 || width > kMaxTexelRow) return;
  PixelRectRequest rq{};
  rq.typeIndex = TypeIndexOf(type);
  if (rq.typeIndex < 0 || rq.typeIndex == kTypeBitmap) return SetError(ctx, GL_INVALID_ENUM);
  // Luminance is the red channel of a texel: the red packer, and for
  // luminance-alpha the luminance packer on words without green and blue.
  uint32_t mask = TexelMask(l.components);
  switch (format) {
    case GL_RED:
    case GL_LUMINANCE: rq.formatIndex = kFormatRed; break;
    case GL_GREEN: rq.formatIndex = kFormatGreen; break;
    case GL_BLUE: rq.formatIndex = kFormatBlue; break;
    case GL_ALPHA: rq.formatIndex = kFormatAlpha; break;
    case GL_RGB: rq.formatIndex = kFormatRgb; break;
    case GL_RGBA: rq.formatIndex = kFormatRgba; break;
    case GL_LUMINANCE_ALPHA:
      rq.formatIndex = kFormatLuminanceAlpha;
      // Clears green and blue only, so alpha survives just where the level has it: a one-component
      // mask of 0x000000FF stays as it is.
      mask &= 0xFF0000FFu;
      break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  ImageLayout layout;
  // The order matters: layout is filled by the call, and the two tests after it read what it
  // filled. Any failure returns without an error recorded.
  if (!pixels || !LayoutClientImage(ctx->pack, width, height, rq.formatIndex, rq.typeIndex, &layout) ||
      layout.spanBytes == 0 || !ImageAddressable(pixels, layout))
    return;
  rq.width = width;
  // The request describes a single row and is reused; only its pixels pointer changes from row to
  // row.
  rq.height = 1;
  rq.components = FormatComponentCount[rq.formatIndex];
  rq.elementSize = TypeElementSize[rq.typeIndex];
  rq.swapBytes = ctx->pack.swapBytes != 0;
  rq.pixelStep = ptrdiff_t(layout.groupBytes);
  rq.rowStep = ptrdiff_t(layout.rowBytes);
  const auto* texels = static_cast<const uint32_t*>(l.texels);
  uint32_t row[kMaxTexelRow];
  for (int32_t r = 0; r < height; ++r) {
    // Masks a copy, as the stored texels must stay intact. Stored rows follow each other with no
    // padding, so row r starts at r * width.
    for (int32_t p = 0; p < width; ++p) row[p] = texels[size_t(r) * size_t(width) + size_t(p)] & mask;
    // The offset is computed in 64 bits, and the pack modes' skips and row length enter through
    // firstByte and rowBytes.
    rq.pixels = static_cast<uint8_t*>(pixels) + layout.firstByte + uint64_t(r) * layout.rowBytes;
    PackColorWords(ctx, rq, row, size_t(width));
  }
}

}  // namespace

void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  if (RenderContext* ctx = StateContext()) GetTexImage(ctx, target, level, format, type, pixels);
}

// The element type of params selects the form Answer writes. Capturing by reference is sound here
// because the collector runs before Answer returns.
void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexEnvValues(ctx, target, pname, v); });
}
void glGetTexEnviv(GLenum target, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexEnvValues(ctx, target, pname, v); });
}
void glGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexGenValues(ctx, coord, pname, v); });
}
void glGetTexGendv(GLenum coord, GLenum pname, GLdouble* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexGenValues(ctx, coord, pname, v); });
}
void glGetTexGeniv(GLenum coord, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexGenValues(ctx, coord, pname, v); });
}
void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexParameterValues(ctx, target, pname, v); });
}
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexParameterValues(ctx, target, pname, v); });
}
void glGetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexLevelValues(ctx, target, level, pname, v); });
}
void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return TexLevelValues(ctx, target, level, pname, v); });
}

void glGetLightfv(GLenum light, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return LightValues(ctx, light, pname, v); });
}
void glGetLightiv(GLenum light, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return LightValues(ctx, light, pname, v); });
}
void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return MaterialValues(ctx, face, pname, v); });
}
void glGetMaterialiv(GLenum face, GLenum pname, GLint* params) {
  Answer(params, [&](RenderContext* ctx, Values& v) { return MaterialValues(ctx, face, pname, v); });
}

// The planes are held in eye space as floats, so a coefficient given as 0.1 reads back as about
// 0.1000000015.
void glGetClipPlane(GLenum plane, GLdouble* equation) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (plane < GL_CLIP_PLANE0 || plane > GL_CLIP_PLANE5) return SetError(ctx, GL_INVALID_ENUM);
  const float* e = ctx->transform.eyeClipPlanes[plane - GL_CLIP_PLANE0];
  for (int k = 0; k < 4; ++k) equation[k] = double(e[k]);
}

void glGetPolygonStipple(GLubyte* mask) {
  if (RenderContext* ctx = StateContext()) StippleBytes(ctx, mask);
}

void glGetMapfv(GLenum target, GLenum query, GLfloat* v) { GetMap(target, query, v); }
void glGetMapdv(GLenum target, GLenum query, GLdouble* v) { GetMap(target, query, v); }
void glGetMapiv(GLenum target, GLenum query, GLint* v) { GetMap(target, query, v); }

void glGetPixelMapfv(GLenum map, GLfloat* values) { GetPixelMap(map, values); }
void glGetPixelMapuiv(GLenum map, GLuint* values) { GetPixelMap(map, values); }
// The integer maps are cut and not clamped in this form: an entry of 65537 reads as 1.
void glGetPixelMapusv(GLenum map, GLushort* values) { GetPixelMap(map, values); }

}  // namespace kmx::icd
