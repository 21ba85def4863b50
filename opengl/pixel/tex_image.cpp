// glTexImage1D and glTexImage2D: argument checks, the level store into the
// image and mip-chain mappings, the conversion of client images into texel
// words, and the display-list records of both commands.
#include "pixel/tex_image.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/command_buffer.h"
#include "core/driver_state.h"
#include "core/services.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/image.h"
#include "state/display_list.h"
#include "state/list_ops.h"
#include "state/pixel_map.h"

namespace kmx::icd {

namespace {

using namespace teximage;

// ---- Texel words -------------------------------------------------------------------

uint32_t PackTexel(float r, float g, float b, float a) {
  // Testing for "not above zero" rather than "below zero" also sends NaN to 0, so the integer cast
  // only sees values between 0 and 1. Adding a half rounds to nearest: 0.5 becomes 128.
  auto byte = [](float v) -> uint32_t {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint32_t(v * 255.0f + 0.5f);
  };
  return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

// Gathers the element byte by byte, so `p` needs no alignment. Bytes 12 34 (hex) read as 0x3412,
// or 0x1234 with `swap`. The upper bits stay zero for short elements, so callers narrow the result
// to a signed type to recover the sign.
uint32_t ElementBits(const uint8_t* p, int32_t size, bool swap) {
  uint32_t v = 0;
  for (int32_t b = 0; b < size; ++b) v |= uint32_t(p[swap ? size - 1 - b : b]) << (8 * b);
  return v;
}

// One element as a value of the GL pixel model.
float ElementValue(int32_t type, const uint8_t* p, bool swap) {
  const uint32_t v = ElementBits(p, TypeElementSize[type], swap);
  switch (type) {
    // Signed types map as (2v + 1) / (2^n - 1), which reaches both ends exactly: -128 gives -1 and
    // 127 gives 1, while 0 gives 1/255 and not zero.
    case kTypeByte: return float(2 * int32_t(int8_t(v)) + 1) / 255.0f;
    case kTypeUnsignedByte: return float(v) / 255.0f;
    case kTypeShort: return float(2 * int32_t(int16_t(v)) + 1) / 65535.0f;
    case kTypeUnsignedShort: return float(v) / 65535.0f;
    // Worked in double because 2v + 1 overflows 32 bits and a float can't hold all the digits of
    // the sum.
    case kTypeInt: return float((double(int32_t(v)) * 2.0 + 1.0) / 4294967295.0);
    case kTypeUnsignedInt: return float(double(v) / 4294967295.0);
    // Float elements are taken unclamped, since PackTexel clamps after scale and bias. NaN is
    // replaced here by 0.
    default: {
      const float f = std::bit_cast<float>(v);
      return std::isnan(f) ? 0.0f : f;
    }
  }
}

// The component procedures, one per format from GL_RED to
// GL_LUMINANCE_ALPHA: scale and bias of the output component, then clamped.
template <int32_t Format>
uint32_t ComponentTexel(const RenderContext* ctx, int32_t type, bool swap, const uint8_t* p) {
  const float* s = ctx->pixel.scale;
  const float* b = ctx->pixel.bias;
  const int32_t e = TypeElementSize[type];
  auto at = [&](int i) { return ElementValue(type, p + i * e, swap); };
  // Alpha missing from the client format counts as 1 and still passes through scale and bias.
  // Missing colour components count as 0, which leaves only their bias.
  const float opaque = s[3] + b[3];
  if constexpr (Format == kFormatRed) return PackTexel(at(0) * s[0] + b[0], b[1], b[2], opaque);
  else if constexpr (Format == kFormatGreen) return PackTexel(b[0], at(0) * s[1] + b[1], b[2], opaque);
  else if constexpr (Format == kFormatBlue) return PackTexel(b[0], b[1], at(0) * s[2] + b[2], opaque);
  else if constexpr (Format == kFormatAlpha) return PackTexel(b[0], b[1], b[2], at(0) * s[3] + b[3]);
  else if constexpr (Format == kFormatRgb)
    return PackTexel(at(0) * s[0] + b[0], at(1) * s[1] + b[1], at(2) * s[2] + b[2], opaque);
  else if constexpr (Format == kFormatRgba)
    return PackTexel(at(0) * s[0] + b[0], at(1) * s[1] + b[1], at(2) * s[2] + b[2], at(3) * s[3] + b[3]);
  else {
    const float l = at(0);
    const float alpha = Format == kFormatLuminanceAlpha ? at(1) * s[3] + b[3] : opaque;
    return PackTexel(l * s[0] + b[0], l * s[1] + b[1], l * s[2] + b[2], alpha);
  }
}

using ComponentProc = uint32_t (*)(const RenderContext*, int32_t, bool, const uint8_t*);
// Indexed by format index less kFormatRed.
constexpr ComponentProc TexImageComponentProcs[] = {
    ComponentTexel<kFormatRed>,   ComponentTexel<kFormatGreen>, ComponentTexel<kFormatBlue>,
    ComponentTexel<kFormatAlpha>, ComponentTexel<kFormatRgb>,   ComponentTexel<kFormatRgba>,
    ComponentTexel<kFormatLuminance>, ComponentTexel<kFormatLuminanceAlpha>};
// Catches a format added without a procedure. It checks the count only; the order of the entries
// must still follow the format indices.
static_assert(std::size(TexImageComponentProcs) == kFormatLuminanceAlpha - kFormatRed + 1);

// Unsigned bytes without transfer operations.
uint32_t DirectTexel(int32_t format, const uint8_t* p) {
  // Gives the same word that ComponentTexel gives for a byte with scale 1 and bias 0, without
  // going through floats: v / 255 scaled back and rounded is v again.
  const uint32_t v = p[0];
  switch (format) {
    case kFormatRed: return v | kColorWordAlpha;
    case kFormatGreen: return v << 8 | kColorWordAlpha;
    case kFormatBlue: return v << 16 | kColorWordAlpha;
    case kFormatAlpha: return v << 24;
    case kFormatRgb: return v | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | kColorWordAlpha;
    case kFormatRgba: return v | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    case kFormatLuminance: return v * kLuminanceToRgb | kColorWordAlpha;
    default: return v * kLuminanceToRgb | uint32_t(p[1]) << 24;
  }
}

// Decides whether the byte shortcuts of ConvertTexImage may be used. Index shift and offset aren't
// looked at, because colour-index images branch off before the shortcuts are considered.
bool TransferIsIdentity(const PixelModeState& pm) {
  if (pm.mapColor) return false;
  for (int i = 0; i < 4; ++i)
    if (pm.scale[i] != 1.0f || pm.bias[i] != 0.0f) return false;
  return true;
}

// A colour-index element in 8.8 fixed point.
int32_t FixedIndex(int32_t type, const uint8_t* p, bool swap) {
  const uint32_t v = ElementBits(p, TypeElementSize[type], swap);
  switch (type) {
    // The int8_t cast restores the sign lost in ElementBits: byte 0xFF is -1 and becomes -256.
    // Multiplying instead of shifting keeps negative values well defined.
    case kTypeByte: return int32_t(int8_t(v)) * 256;
    case kTypeShort: return int32_t(int16_t(v)) * 256;
    case kTypeFloat: {
      const float f = std::bit_cast<float>(v);
      // Keeps eight fraction bits, so 2.5 becomes 640. The product is formed in double and
      // saturated, as a large float would not fit the integer.
      return SaturateToInt32(std::trunc(double(f) * 256.0));
    }
    default: return int32_t(v * 256u);  // the low 32 bits of the shifted index
  }
}

// ---- Mappings -------------------------------------------------------------------------

int32_t Log2(int32_t v) { return v > 1 ? std::bit_width(uint32_t(v)) - 1 : 0; }

// Zero passes, as 0 & -1 is 0; the test for v >= 0 comes first and keeps negative sizes out.
bool PowerOfTwoOrZero(int32_t v) { return v >= 0 && (v & (v - 1)) == 0; }

// Words the view can really hold: the smaller of the size it was made with
// and the size of the region mapped.
uint64_t ViewWords(const TextureMappingDesc& d) {
  // A missing view counts as no room at all, so the caller's size test fails before anything is
  // written.
  if (!d.view) return 0;
  MEMORY_BASIC_INFORMATION info{};
  // The region is measured in whole pages and can exceed the size asked for, hence the minimum
  // with the recorded size below.
  uint64_t bytes = VirtualQuery(d.view, &info, sizeof info) ? info.RegionSize : 0;
  return std::min<uint64_t>(bytes, d.size) / 4;
}

// Releases whatever the record holds and leaves it empty, so calling it on an empty record does
// nothing. `evict` also sends a release command for the id, which has to go out while the id is
// still owned. The id is given back last, because the mapping's name is built from it and could
// otherwise be reused while this mapping is still open.
void DropMapping(RenderContext* ctx, TextureMappingDesc* d, bool evict) {
  if (d->id && evict) SendGlCommand(ctx, GlCmdReleaseTexture, 0, &d->id, 1, nullptr, 0);
  if (d->view) UnmapViewOfFile(d->view);
  if (d->handle) CloseHandle(d->handle);
  if (d->id) ReleaseSharedBufferId(ctx, d->id);
  *d = TextureMappingDesc{};
}

// Replaces the mapping by a new one of `need` bytes; false, with the record
// left empty, when no storage could be had.
bool NewMapping(RenderContext* ctx, TextureMappingDesc* d, uint32_t need, bool evict) {
  // The old storage goes before the new is requested, so its contents are lost even when the
  // request fails. Callers copy out beforehand what they want to keep.
  DropMapping(ctx, d, evict);
  uint32_t id = 0;
  QuerySharedBufferId(ctx, &id);
  // Read as signed, so zero and values with the top bit set both count as no id.
  if (int32_t(id) <= 0) return false;
  char name[kSharedMapNameSize];
  MakeSharedMapName(id, name);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, need, name);
  void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
  MEMORY_BASIC_INFORMATION info{};
  // A mapping that came out smaller than `need` is treated as a failure, because callers write up
  // to `need` bytes without checking again.
  if (view && (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < need)) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  // The record is filled only on success, so view, handle and id must be returned here by hand;
  // DropMapping would not find them later.
  if (!view) {
    if (mapping) CloseHandle(mapping);
    ReleaseSharedBufferId(ctx, id);
    return false;
  }
  *d = TextureMappingDesc{need, id, mapping, view};
  return true;
}

// Writes a level's record and marks it defined. `w` and `h` include the border and the inner sizes
// don't: width 66 with border 1 has inner width 64 and log2 6. `texels` points into a mapping
// owned by the texture object, or is null for a level without area.
void FillLevel(TextureLevel* lv, void* texels, int32_t w, int32_t h, int32_t innerW, int32_t innerH, int32_t border,
               int32_t components) {
  lv->texels = texels;
  lv->defined = 1;
  lv->width = w;
  lv->height = h;
  lv->innerWidth = innerW;
  lv->innerHeight = innerH;
  lv->innerWidthF = float(innerW);
  lv->innerHeightF = float(innerH);
  lv->log2Width = Log2(innerW);
  lv->log2Height = Log2(innerH);
  lv->border = border;
  lv->components = components;
}

// Prepares level 0 in its own mapping and returns where the texels go; the caller fills them.
// Storage only grows: a 64 x 64 image stored after a 128 x 128 one reuses the same mapping and id,
// and only the size words change.
uint32_t* StoreBaseLevel(RenderContext* ctx, TextureObject* tex, int32_t components, int32_t w, int32_t h,
                         int32_t border, int32_t innerH) {
  const uint32_t texels = uint32_t(w) * uint32_t(h);
  const uint32_t need = texels * 4 + kHeaderBytes;
  if (tex->image.size < need) {
    if (!NewMapping(ctx, &tex->image, need, true)) return nullptr;
    auto* m = static_cast<uint32_t*>(tex->image.view);
    // These header words don't depend on the image size, so they are written once for each new
    // mapping. The size words further down are rewritten on every store.
    m[kBlockCommand] = engine::kPutBlk32;
    m[kBlockCommand + 1] = 0;
    std::memcpy(m + kPriority, &tex->params.priority, 4);
  }
  auto* m = static_cast<uint32_t*>(tex->image.view);
  FillLevel(&tex->levels[0], m + kTexels, w, h, w - 2 * border, innerH, border, components);
  // The longer side decides the number of levels: 64 x 16 gives 6, for levels 0 to 6.
  tex->maxLevel = std::max(tex->levels[0].log2Width, tex->levels[0].log2Height);
  // Sides up to 128 give code 0, 256 gives 1 and 1024 gives 3.
  tex->sizeCode = std::max(0, tex->maxLevel - 7);
  m[kWordCount] = (texels + 11) | 1u << kLevelCountShift;
  m[kSizeCode] = uint32_t(tex->sizeCode);
  // Width in the low half and height in the high half, borders included: 64 x 32 packs to
  // 0x00200040.
  m[kBlockCommand + 2] = uint32_t(w) | uint32_t(h) << 16;
  m[kBlockCommand + 3] = texels;
  return m + kTexels;
}

// Words levels 1 to m take from word 1 on, each level `border` wide around
// an inner size halved from (w1, h1).
uint64_t ChainWords(int32_t w1, int32_t h1, int32_t m, int32_t border) {
  // Must step exactly like the layout loop in StoreMipLevel, which relies on this count for its
  // room. From 4 x 2 with m = 3 and no border, the levels hold 8, 2 and 1 texels, plus three
  // headers. A side that reaches 1 stays there.
  uint64_t words = 0;
  for (int32_t level = 1; level <= m; ++level) {
    words += kLevelHeaderWords + uint64_t(w1 + 2 * border) * uint64_t(h1 + 2 * border);
    w1 = std::max(w1 / 2, 1);
    h1 = std::max(h1 / 2, 1);
  }
  return words;
}

// Finds room for one level in the single mapping that holds levels 1 to m, and returns its texel
// address. Levels may arrive in any order: the first one fixes the whole chain, whose level-1 size
// is worked back from it. A level that doesn't fit the chain causes a new layout, which marks the
// other levels undefined, except a last level that can be carried over.
uint32_t* StoreMipLevel(RenderContext* ctx, TextureObject* tex, int32_t level, int32_t components, int32_t w,
                        int32_t h, int32_t border) {
  const bool oneD = tex->target == 1;
  const int32_t lw = w - 2 * border, lh = oneD ? 1 : h - 2 * border;
  if (lw == 0 || lh == 0) {
    // Nothing to lay out or to write: the level is known by its size only.
    FillLevel(&tex->levels[level], nullptr, w, h, lw, lh, border, components);
    return nullptr;
  }
  TextureLevel& rec = tex->levels[level];
  // In a square chain a slot may be larger than the level stored in it, so only a bigger level
  // forces a new layout. Otherwise the sizes must match exactly.
  const bool relayout = tex->chainSquare ? (rec.width < w || rec.height < h || !rec.texels)
                                         : (rec.width != w || rec.height != h || !rec.texels);
  if (relayout) {
    int32_t m, w1, h1;
    uint8_t square;
    // A side of 1 doesn't tell how long that side was at level 0: 4 x 1 at level 2 may belong to
    // 16 x 4, 16 x 2 or 16 x 1. Room is therefore reserved for the square case, here 8 x 8 at
    // level 1 and m = 4.
    if (lw == 1 || lh == 1) {
      square = 1;
      const int32_t s = std::max(lw, lh);
      m = Log2(s << level);
      w1 = h1 = s << (level - 1);
    } else {
      square = 0;
      // With both sides above 1 the halving can be undone exactly: 8 x 4 at level 1 gives m = 4
      // and the levels 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
      m = Log2(std::max(lw, lh) << level);
      w1 = lw << (level - 1);
      h1 = lh << (level - 1);
    }
    // The level-1 side stays at most 512 (checked by the entry points), so m
    // is at most 10, one per level record.
    if (m < level || m >= kTextureLevels) return nullptr;
    // Rescues the last level when old and new chain end at the same level. Its inner size is 1 x
    // 1, so nine words suffice even with a border (3 x 3). The copy has to happen before
    // NewMapping unmaps the old view or the layout loop writes over it.
    uint32_t saved[9];
    uint32_t savedCount = 0;
    if (tex->maxLevel == m && tex->levels[m].defined && tex->levels[m].texels) {
      savedCount = uint32_t(std::min(tex->levels[m].width * tex->levels[m].height, 9));
      std::memcpy(saved, tex->levels[m].texels, savedCount * 4);
    }
    tex->maxLevel = m;
    const uint64_t words = 1 + ChainWords(w1, h1, m, border);
    // Multiplication binds before the mask, so this is six bytes per level-1 texel rounded down to
    // a multiple of 4, plus the header. A small chain can need more than that for its level
    // headers, hence the maximum with the exact count.
    const uint64_t textNeed = (uint64_t(w1 + 2 * border) * uint64_t(h1 + 2 * border) * 6 & ~uint64_t(3)) + kHeaderBytes;
    const uint64_t need = std::max(textNeed, words * 4);
    if (need > 0xFFFFFFFFu) return nullptr;
    if (tex->mipChain.size < need && !NewMapping(ctx, &tex->mipChain, uint32_t(need), false)) {
      // The old view is gone by now, so every record that pointed into it is cleared.
      for (int32_t k = 1; k < kTextureLevels; ++k) tex->levels[k] = TextureLevel{};
      return nullptr;
    }
    if (ViewWords(tex->mipChain) < words) return nullptr;
    auto* chain = static_cast<uint32_t*>(tex->mipChain.view);
    // Word 0 is kept for the chain's length, so the first level starts at word 1.
    uint32_t p = 1;
    int32_t iw = w1, ih = h1;
    for (int32_t k = 1; k <= m; ++k) {
      TextureLevel& lv = tex->levels[k];
      const int32_t cw = iw + 2 * border, ch = ih + 2 * border;
      const uint32_t n = uint32_t(cw) * uint32_t(ch);
      chain[p + 2] = engine::kPutBlk32;
      chain[p + 3] = 0;
      chain[p + 4] = uint32_t(cw) | uint32_t(ch) << 16;
      chain[p + 5] = n;
      lv.texels = chain + p + kLevelHeaderWords;
      lv.width = cw;
      lv.height = ch;
      // Only the place is fixed here. The level counts as defined once FillLevel runs for it, or
      // when the saved last level is put back.
      lv.defined = 0;
      p += kLevelHeaderWords + n;
      iw = std::max(iw / 2, 1);
      ih = std::max(ih / 2, 1);
    }
    // Records past the new chain point into no layout.
    for (int32_t k = m + 1; k < kTextureLevels; ++k) tex->levels[k] = TextureLevel{};
    // The length leaves out word 0 itself.
    chain[0] = p - 1;
    tex->chainSquare = square;
    // Puts the last level back at its new address. The minimum covers a change of border: nine
    // words saved with a border may now meet a slot for one.
    if (savedCount) {
      TextureLevel& last = tex->levels[m];
      std::memcpy(last.texels, saved, std::min<uint32_t>(savedCount, uint32_t(last.width * last.height)) * 4);
      last.defined = 1;
    }
  }
  // Read again from the record, as a new layout has just moved it. FillLevel then replaces the
  // slot's size by the level's own, so a 4 x 1 level in a 4 x 4 slot is packed at the slot's
  // start.
  void* texels = tex->levels[level].texels;
  FillLevel(&tex->levels[level], texels, w, h, lw, lh, border, components);
  return static_cast<uint32_t*>(texels);
}

// Reduces full RGBA words in place to what the component count keeps: one spreads red as luminance
// with opaque alpha, two does the same but keeps alpha, three forces alpha opaque, and four
// changes nothing.
void ExpandComponents(uint32_t* t, uint64_t n, int32_t components) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t r = t[i] & 0xFF;
    switch (components) {
      case 1: t[i] = r * kLuminanceToRgb | kColorWordAlpha; break;
      case 2: t[i] = r * kLuminanceToRgb | (t[i] & kColorWordAlpha); break;
      case 3: t[i] |= kColorWordAlpha; break;
      default: break;
    }
  }
}

// The store steps shared by the entry points and the replays. False when no
// storage could be had.
bool StoreImage(RenderContext* ctx, int32_t dims, int32_t level, int32_t components, int32_t width, int32_t height,
                int32_t border, uint32_t format, uint32_t type, const void* pixels, bool fromList) {
  MarkDirty(ctx, kDirtyTexture, dirty::kTextureImage, dirty::kSummaryTexture);
  // Must come before the current texture is read: an object deleted through another context is
  // replaced by the default one, and the image has to go to the object that is bound now.
  RefreshTextureBindings(ctx);
  TextureObject* tex = dims == 1 ? ctx->currentTexture1D : ctx->currentTexture2D;
  const int32_t w = width, h = dims == 1 ? 1 : height;
  uint32_t* texels = StoreTextureLevel(ctx, tex, level, components, w, h, border);
  const uint64_t n = uint64_t(w) * uint64_t(h);
  // Null isn't always a failure. A mip level that is empty inside its border, such as width 2 with
  // border 1, has nothing to write and counts as stored.
  if (!texels) return (level > 0 && (w == 2 * border || (dims == 2 && h == 2 * border)));
  // Without a client image the level keeps its storage, transparent black.
  if (!pixels || !ConvertTexImage(ctx, w, h, format, type, pixels, texels, fromList))
    std::memset(texels, 0, size_t(n) * 4);
  // Runs over zeroed levels too, so with one or three components their alpha ends up opaque.
  ExpandComponents(texels, n, components);
  return true;
}

// Border texels are taken off first: 66 passes with border 1 and fails with border 0. Zero is
// accepted, while width 1 with border 1 gives -1 and is refused.
bool InnerSizeOk(int32_t size, int32_t border) {
  const int32_t inner = size - 2 * border;
  return inner >= 0 && uint32_t(inner) <= MaxTextureSize && PowerOfTwoOrZero(inner);
}

}  // namespace

// Uses the same `evict` choice as the store functions: the base image is released by command, the
// mip chain isn't. The context must still be able to send commands when this is called.
void FreeDefaultTextures(RenderContext* ctx) {
  for (TextureObject* t : {&ctx->defaultTexture1D, &ctx->defaultTexture2D}) {
    DropMapping(ctx, &t->image, true);
    DropMapping(ctx, &t->mipChain, false);
  }
}

// Takes the index in 8.8 fixed point and applies shift, offset and rounding before the four map
// lookups. Index 3 (768) with shift 1 and offset 4 gives 1536 + 1024 + 128 = 2688, and 2688 >> 8
// is 10. Sixty-four bits hold even a full 31-bit shift, and the clamp keeps the shift count valid.
uint32_t IndexToTexel(const RenderContext* ctx, int32_t index) {
  const int32_t shift = std::clamp(ctx->pixel.indexShift, -31, 31);
  const int64_t shifted = shift >= 0 ? int64_t(index) * (int64_t{1} << shift) : int64_t(index) >> -shift;
  const int64_t i = (shifted + int64_t(ctx->pixel.indexOffset) * 256 + 128) >> 8;
  const auto u = uint32_t(i);
  return PackTexel(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_R, u), LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_G, u),
                   LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_B, u), LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_A, u));
}

// Turns a client image into tightly packed RGBA words. Images from a display list were already
// unpacked at compile time, so they are read with the fixed list layout instead of the current
// unpack modes; the pixel transfer state still applies as it stands now. False comes back before
// anything is written, and StoreImage then clears the level.
bool ConvertTexImage(RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* source, uint32_t* destination, bool fromList) {
  const PixelStoreModes& store = fromList ? kListPixelStore : ctx->unpack;
  const int32_t f = FormatIndexOf(format), t = TypeIndexOf(type);
  ImageLayout l;
  if (f < 0 || t < 0 || !LayoutClientImage(store, width, height, f, t, &l) || !ImageAddressable(source, l))
    return false;
  if (l.spanBytes == 0) return true;
  const auto* src = static_cast<const uint8_t*>(source);
  const bool swap = store.swapBytes && TypeElementSize[t] > 1;
  uint32_t* out = destination;
  if (t == kTypeBitmap) {
    // A bitmap has just two index values, so both colours are looked up once. 256 is index 1 in
    // 8.8 fixed point.
    const uint32_t one = IndexToTexel(ctx, 256), zero = IndexToTexel(ctx, 0);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = src + l.firstByte + uint64_t(y) * l.rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t bit = l.bitOffset + uint32_t(x);
        const uint8_t byte = row[bit / 8];
        // The first pixel sits in the top bit of a byte unless lsbFirst is set. With bit offset 3,
        // pixel 6 is bit 9: byte 1, shifted down by 6, or by 1 with lsbFirst.
        const bool set = store.lsbFirst ? (byte >> (bit & 7)) & 1 : (byte >> (7 - (bit & 7))) & 1;
        *out++ = set ? one : zero;
      }
    }
    return true;
  }
  const bool direct = t == kTypeUnsignedByte && TransferIsIdentity(ctx->pixel);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = src + l.firstByte + uint64_t(y) * l.rowBytes;
    if (f == kFormatColorIndex) {
      for (int32_t x = 0; x < width; ++x, p += l.groupBytes) *out++ = IndexToTexel(ctx, FixedIndex(t, p, swap));
    } else if (direct && f == kFormatRgba) {
      // Red, green, blue and alpha bytes in memory already form the texel word on a little-endian
      // machine, so whole rows can be copied.
      std::memcpy(out, p, size_t(width) * 4);
      out += width;
    } else if (direct) {
      for (int32_t x = 0; x < width; ++x, p += l.groupBytes) *out++ = DirectTexel(f, p);
    } else {
      // Colour-index images have branched off above; they have no entry, and the subtraction would
      // point outside the table for them.
      const ComponentProc proc = TexImageComponentProcs[f - kFormatRed];
      for (int32_t x = 0; x < width; ++x, p += l.groupBytes) *out++ = proc(ctx, t, swap, p);
    }
  }
  return true;
}

// Makes room for a level and returns its texel address, or null. Pending drawing is flushed first,
// because the store may unmap the texture's memory or overwrite texels in place.
uint32_t* StoreTextureLevel(RenderContext* ctx, TextureObject* tex, int32_t level, int32_t components, int32_t width,
                            int32_t height, int32_t border) {
  tex->imageChanged = 1;
  ctx->flushProc(ctx);
  if (level < 0 || level >= kTextureLevels || width < 0 || height < 0) return nullptr;
  if (level == 0) {
    // A 1D image carries its border in width only. Taking it off the height of 1 as well would
    // give -1.
    const int32_t innerH = tex->target == 1 ? 1 : height - 2 * border;
    return StoreBaseLevel(ctx, tex, components, width, height, border, innerH);
  }
  return StoreMipLevel(ctx, tex, level, components, width, height, border);
}

// Shared by the entry points and the list compiler. Replay doesn't repeat it and relies on records
// having passed it. The order matters to callers, as the first failing check decides which error
// is reported.
uint32_t TexImageArgumentError(int32_t dims, uint32_t target, int32_t level, int32_t components, int32_t width,
                               int32_t height, int32_t border, uint32_t format, uint32_t type) {
  if (target != (dims == 1 ? uint32_t(GL_TEXTURE_1D) : uint32_t(GL_TEXTURE_2D))) return GL_INVALID_ENUM;
  // GL_BITMAP lies outside the range GL_BYTE to GL_FLOAT, so it has to be tested separately, and
  // it goes with colour-index data only.
  if (type == GL_BITMAP) {
    if (format != GL_COLOR_INDEX) return GL_INVALID_ENUM;
  } else if (type < GL_BYTE || type > GL_FLOAT) {
    return GL_INVALID_ENUM;
  }
  if (format != GL_COLOR_INDEX && (format < GL_RED || format > GL_LUMINANCE_ALPHA)) return GL_INVALID_ENUM;
  if (level < 0 || uint32_t(level) >= MaxTextureLevels || level >= kTextureLevels) return GL_INVALID_VALUE;
  if (components < 1 || components > 4) return GL_INVALID_VALUE;
  if (border != 0 && border != 1) return GL_INVALID_VALUE;
  if (!InnerSizeOk(width, border)) return GL_INVALID_VALUE;
  if (dims == 2 && !InnerSizeOk(height, border)) return GL_INVALID_VALUE;
  // A level whose larger inner side, brought back to level 0, passes the
  // largest texture would need a chain of more levels than the object has.
  const int64_t side = std::max<int64_t>(width - 2 * border, dims == 2 ? height - 2 * border : 1);
  // Shifting by the level gives the side at level 0: 8 texels at level 3 stand for 64. The 64-bit
  // side keeps the shift from overflowing.
  if (level > 0 && (side << level) > kMaxChainSide) return GL_INVALID_VALUE;
  return GL_NO_ERROR;
}

// ---- Entry points ----------------------------------------------------------------------

void glTexImage1D(GLenum target, GLint level, GLint components, GLsizei width, GLint border, GLenum format,
                  GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (const uint32_t e = TexImageArgumentError(1, target, level, components, width, 1, border, format, type))
    return SetError(ctx, e);
  if (!StoreImage(ctx, 1, level, components, width, 1, border, format, type, pixels, false))
    SetError(ctx, GL_OUT_OF_MEMORY);
}

void glTexImage2D(GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  // Checked before StoreImage, so a call with bad arguments leaves the texture and its dirty state
  // untouched.
  if (const uint32_t e = TexImageArgumentError(2, target, level, components, width, height, border, format, type))
    return SetError(ctx, e);
  if (!StoreImage(ctx, 2, level, components, width, height, border, format, type, pixels, false))
    SetError(ctx, GL_OUT_OF_MEMORY);
}

// ---- Display lists -------------------------------------------------------------------------

namespace {

constexpr uint32_t kListOpTexImage1D = 108;
constexpr uint32_t kListOpTexImage2D = 109;
constexpr uint32_t kTexImage1DFields = 32;  // n, target, level, components, width, border, format, type
constexpr uint32_t kTexImage2DFields = 36;  // n, target, level, components, width, height, border, format, type

// Records the command with its own copy of the image, unpacked under the modes in force now, so
// later changes to the client's memory or unpack state don't affect the list. Conversion to texels
// waits until replay.
void CompileTexImage(RenderContext* ctx, int32_t dims, GLenum target, GLint level, GLint components, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  if (const uint32_t e = TexImageArgumentError(dims, target, level, components, width, height, border, format, type))
    return ListCompileError(ctx, e);
  uint64_t n = 0;
  ImageLayout layout;
  // The margin of 64 leaves room for padding and the argument fields, so their sum with `n` still
  // fits 32 bits.
  if (!LayoutClientImage(ctx->unpack, width, height, FormatIndexOf(format), TypeIndexOf(type), &layout) ||
      !ComputeImageSize(width, height, format, type, &n) || n > 0xFFFFFFFFu - 64)
    return ListCompileError(ctx, GL_INVALID_VALUE);
  n = listop::Pad4(n);
  const uint32_t fields = dims == 1 ? kTexImage1DFields : kTexImage2DFields;
  uint8_t* at = BeginListRecord(ctx, dims == 1 ? kListOpTexImage1D : kListOpTexImage2D, fields + n);
  if (!at) return;
  int32_t v[] = {int32_t(n), int32_t(target), level, components, width, height, border, int32_t(format),
                 int32_t(type)};
  uint32_t k = 0;
  for (int i = 0; i < 9; ++i) {
    // Dropping the height moves border, format and type down by four bytes in a 1D record;
    // ReplayTexImage allows for this with its `at` offset.
    if (dims == 1 && i == 5) continue;  // no height
    listop::Store(at + 4 * k++, v[i]);
  }
  uint8_t* image = at + fields;
  if (!pixels || !UnpackClientImage(ctx, width, height, format, type, pixels, image)) std::memset(image, 0, size_t(n));
  EndListRecord(ctx, uint32_t(fields + n));
}

// Returns the size of the record's arguments and image on every path, errors included, so the
// value doesn't depend on whether the store worked.
uint32_t ReplayTexImage(int32_t dims, const uint8_t* args) {
  using listop::Load;
  const auto n = Load<uint32_t>(args);
  const uint32_t fields = dims == 1 ? kTexImage1DFields : kTexImage2DFields;
  RenderContext* ctx = CurrentContext();
  if (!ctx) return n + fields;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return n + fields;
  }
  const int32_t level = Load<int32_t>(args + 8), components = Load<int32_t>(args + 12),
                width = Load<int32_t>(args + 16);
  const int32_t height = dims == 1 ? 1 : Load<int32_t>(args + 20);
  const uint32_t at = dims == 1 ? 20 : 24;
  const int32_t border = Load<int32_t>(args + at);
  const auto format = Load<uint32_t>(args + at + 4), type = Load<uint32_t>(args + at + 8);
  // The image follows directly after the fields. `true` selects the list's own pixel layout for
  // reading it.
  if (!StoreImage(ctx, dims, level, components, width, height, border, format, type, args + fields, true))
    SetError(ctx, GL_OUT_OF_MEMORY);
  return n + fields;
}

}  // namespace

void ListCompileTexImage1D(GLenum target, GLint level, GLint components, GLsizei width, GLint border, GLenum format,
                           GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = listop::RecordingContext();
  if (!ctx) return glTexImage1D(target, level, components, width, border, format, type, pixels);
  // Execution comes first and reads the client's image directly. Without an open list the call
  // above has already gone straight to the plain entry point.
  if (CompileAndExecute(ctx)) glTexImage1D(target, level, components, width, border, format, type, pixels);
  CompileTexImage(ctx, 1, target, level, components, width, 1, border, format, type, pixels);
}

void ListCompileTexImage2D(GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border,
                           GLenum format, GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = listop::RecordingContext();
  if (!ctx) return glTexImage2D(target, level, components, width, height, border, format, type, pixels);
  if (CompileAndExecute(ctx)) glTexImage2D(target, level, components, width, height, border, format, type, pixels);
  CompileTexImage(ctx, 2, target, level, components, width, height, border, format, type, pixels);
}

uint32_t ListExecTexImage1D(const uint8_t* args) { return ReplayTexImage(1, args); }
uint32_t ListExecTexImage2D(const uint8_t* args) { return ReplayTexImage(2, args); }

}  // namespace kmx::icd
