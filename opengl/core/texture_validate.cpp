// Texture validation: texturing on or off, in hardware or in software, the
// texture mode register, eviction of changed images and the per-half
// texture references.
#include <GL/gl.h>

#include <cstring>

#include "core/command_buffer.h"
#include "core/services.h"
#include "pixel/span_setup.h"
#include "core/state_flags.h"
#include "core/validate.h"
#include "kmx/engine.h"

namespace kmx::icd {

namespace {

bool IsMipmapFilter(uint32_t filter) { return filter >= GL_NEAREST_MIPMAP_NEAREST && filter <= GL_LINEAR_MIPMAP_LINEAR; }

// The codes use only bits 12 to 14, so they can be ORed with the size and environment fields of
// the mode word. An unlisted filter is treated as GL_LINEAR.
uint32_t FilterBits(uint32_t filter) {
  switch (filter) {
    case GL_NEAREST: return 0x2000;
    case GL_NEAREST_MIPMAP_NEAREST: return 0x7000;
    case GL_LINEAR_MIPMAP_NEAREST: return 0x5000;
    case GL_NEAREST_MIPMAP_LINEAR: return 0x3000;
    case GL_LINEAR_MIPMAP_LINEAR: return 0x1000;
    default: return 0;  // GL_LINEAR
  }
}

// Indices 0, 5, 10 and 15 are the diagonal. The comparison is exact: a matrix merely close to
// identity, or holding a NaN, counts as a real transform.
bool IsIdentity(const float* m) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
  return true;
}

void TexturingOff(RenderContext* ctx) { ctx->stateFlags &= ~(kFlagHwTexture | kFlagTexture); }

// Halves the base size level by level, never below 1, and asks each level to match: an 8x2 base
// needs 4x1, 2x1 and 1x1. Stored sizes include the border on both sides, so it is added back
// before comparing.
bool MipChainComplete(const TextureObject* tex) {
  const TextureLevel& base = tex->levels[0];
  int32_t w = base.innerWidth, h = base.innerHeight;
  if (tex->maxLevel < 0 || tex->maxLevel >= kTextureLevels) return false;
  for (int level = 1; level <= tex->maxLevel; ++level) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    const TextureLevel& l = tex->levels[level];
    if (!l.defined || l.border != base.border || l.components != base.components ||
        l.width != 2 * base.border + w || l.height != 2 * base.border + h)
      return false;
  }
  return true;
}

// Words a mapping's view can hold: the smaller of what it was made with and
// what is really mapped.
uint32_t MappingWords(const TextureMappingDesc& d) {
  if (!d.view) return 0;
  MEMORY_BASIC_INFORMATION info{};
  size_t bytes = VirtualQuery(d.view, &info, sizeof info) ? info.RegionSize : 0;
  // RegionSize counts whole pages, so the requested size caps it: 5000 bytes on 4096-byte pages
  // map 8192 but give 1250 words. A failed query gives zero.
  if (d.size < bytes) bytes = d.size;
  return uint32_t(bytes / 4);
}

// Lays levels 2 and up out behind level 1 in the mip-chain mapping. False,
// with nothing written, when the chain would not fit the mapping.
bool RepackMipChain(TextureObject* tex) {
  const TextureLevel* lv = tex->levels;
  // Seven words precede the texels of level 1 and six those of each later level. For 4x1, 2x1 and
  // 1x1 that is 11 + 8 + 7 = 26 words, and word 0 ends up as 25, the count of words after it. The
  // sum is 64-bit so that it cannot wrap and pass the test.
  uint64_t need = 7 + uint64_t(lv[1].width) * lv[1].height;
  for (int level = 2; level <= tex->maxLevel; ++level) need += 6 + uint64_t(lv[level].width) * lv[level].height;
  if (need > MappingWords(tex->mipChain)) return false;
  auto* m = static_cast<uint32_t*>(tex->mipChain.view);
  m[5] = engine::Pack(lv[1].width, lv[1].height);
  m[6] = uint32_t(lv[1].width * lv[1].height);
  uint32_t p = 7 + uint32_t(lv[1].width * lv[1].height);
  for (int level = 2; level <= tex->maxLevel; ++level) {
    uint32_t n = uint32_t(lv[level].width * lv[level].height);
    m[p + 2] = engine::kPutBlk32;
    m[p + 3] = 0;
    m[p + 4] = engine::Pack(lv[level].width, lv[level].height);
    m[p + 5] = n;
    // The source may lie in this same mapping, left by the earlier layout, so the ranges can
    // overlap and memcpy would not do.
    if (n && lv[level].texels) std::memmove(m + p + 6, lv[level].texels, size_t(n) * 4);
    // The records follow their texels: nothing may point into the old layout.
    tex->levels[level].texels = n ? m + p + 6 : nullptr;
    p += 6 + n;
  }
  m[0] = p - 1;
  return true;
}

}  // namespace

void ValidateTexture(RenderContext* ctx) {
  const uint32_t x = ctx->dirtyWords[kDirtyTexture];
  const EnableState& en = ctx->enable;
  // The matrix and generation flags are recomputed only when dirty and otherwise carry over from
  // earlier calls; the steps after them run on every call.
  if (x & dirty::kTextureMatrix) {
    bool moved = !IsIdentity(ctx->textureTop->matrix);
    ctx->stateFlags = moved ? ctx->stateFlags | kFlagTextureMatrix : ctx->stateFlags & ~kFlagTextureMatrix;
  }
  if (x & dirty::kTextureGenEnable) {
    bool gen = en.texGen[0] || en.texGen[1] || en.texGen[2] || en.texGen[3];
    ctx->stateFlags = gen ? ctx->stateFlags | kFlagTexGen : ctx->stateFlags & ~kFlagTexGen;
  }
  ctx->texCoordProc = (ctx->stateFlags & (kFlagTextureMatrix | kFlagTexGen)) ? &TexGenProc : &TexCoordPassThrough;

  RefreshTextureBindings(ctx);
  // With both targets enabled the 2D texture wins, as GL requires.
  TextureObject* tex = en.texture2D ? ctx->currentTexture2D : en.texture1D ? ctx->currentTexture1D : nullptr;
  if (!tex) return TexturingOff(ctx);
  const TextureLevel& base = tex->levels[0];
  const uint32_t env = ctx->texture.texEnvMode;
  if (!base.defined || base.width == 0 || base.height == 0 || (env == GL_BLEND && base.components > 2) ||
      (env == GL_DECAL && base.components < 3))
    return TexturingOff(ctx);
  const TextureParams& params = tex->params;
  const bool mip = IsMipmapFilter(params.minFilter);
  if (mip && !MipChainComplete(tex)) return TexturingOff(ctx);

  ctx->activeTexture = tex;
  ctx->stateFlags |= kFlagHwTexture | kFlagTexture;
  // Set before the hardware decision, because software texturing takes over when that test or the
  // chain repacking fails.
  ctx->textureSpanProc = reinterpret_cast<void*>(&PickTextureSpanProc);
  ctx->textureEnvProc = reinterpret_cast<void*>(&PickTextureEnvProc);
  ctx->texelSampler = reinterpret_cast<void*>(&PickTexelSampler);
  ctx->texelSamplerMag = reinterpret_cast<void*>(&PickTexelSamplerMag);
  ctx->texelSamplerMin = reinterpret_cast<void*>(&PickTexelSamplerMin);

  // The board needs its own mapping of the image to load it from.
  const bool hardware = (BoardFlags & kBoardTextureAccel) && env != GL_BLEND &&
                        !(env == GL_DECAL && base.components == 4) && params.wrapS != GL_CLAMP &&
                        params.wrapT != GL_CLAMP && MappingWords(tex->image) >= 8 && tex->sizeCode >= 0 &&
                        tex->sizeCode <= 4;
  // kFlagTexture stays set, so drawing is still textured, in software. imageChanged is left alone
  // too, so a later hardware validation still sees the change. Past this point the image has at
  // least eight words and sizeCode is 0 to 4.
  if (!hardware) {
    ctx->stateFlags &= ~kFlagHwTexture;
    return;
  }

  bool changed = tex->imageChanged != 0;
  auto* image = static_cast<uint32_t*>(tex->image.view);
  if (!mip) {
    // Leaving a mip-mapped filter: the board holds the chain, not this image.
    if ((image[0] >> 24) != 1) {
      image[0] = (image[0] & 0x00FFFFFF) | 1u << 24;
      changed = true;
    }
  } else {
    ctx->textureByteLimit = MipTextureMemoryLimit;
    if ((image[0] >> 24) == 1 || image[3] != tex->mipChain.id) {
      bool square = base.innerWidth == base.innerHeight;
      // A non-square chain still in the square layout is repacked once; chainSquare is cleared
      // only after success. If the chain does not fit, software takes over with the image header
      // and imageChanged untouched.
      if (!square && tex->chainSquare && tex->maxLevel >= 1 && !RepackMipChain(tex)) {
        ctx->stateFlags &= ~kFlagHwTexture;
        return;
      }
      if (!square) tex->chainSquare = 0;
      changed = true;
      // The top byte is the level count, so maxLevel 3 stores 4. Word 3 names the chain; a
      // different id there triggers this rewrite.
      image[0] = (image[0] & 0x00FFFFFF) | uint32_t(tex->maxLevel + 1) << 24;
      image[3] = tex->mipChain.id;
    }
  }

  tex->imageChanged = 0;
  // A 64x32 image with GL_LINEAR_MIPMAP_LINEAR and GL_MODULATE gives 0x1000 | 0x50 | 0x6 |
  // 0x500000 = 0x501056.
  uint32_t mode = FilterBits(params.minFilter) | uint32_t(base.log2Height & 0xF) << 4 |
                  uint32_t(base.log2Width & 0xF) | (env == GL_DECAL ? 0x400000u : 0x500000u);
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  w[0] = engine::LoadRegister(engine::Reg::TextureMode);
  w[1] = mode;
  ctx->commandWritePointer = w + 2;
  ctx->prologueImage[kProTextureMode] = mode;

  if (changed) {
    uint32_t id = tex->image.id;
    SendGlCommand(ctx, GlCmdReleaseTexture, 0, &id, 1, nullptr, 0);
  }

  uint32_t size = kTextureSizeBytes[tex->sizeCode];
  // Reaching the limit exactly also flushes: 600 used plus 400 against a limit of 1000 starts a
  // new half. The 64-bit sum cannot wrap.
  if (uint64_t(ctx->textureBytesUsed) + size >= ctx->textureByteLimit) {
    ctx->flushProc(ctx);  // referenced at the start of the new half
    return;
  }
  AppendTextureReference(ctx, tex);
}

}  // namespace kmx::icd
