// Host texel samplers and the texture environment, on textures built in
// memory.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "pixel/span_setup.h"

namespace kmx::icd {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A texture of square levels (1-D: one row) whose inner texel (i, j) of
// level L is the word L << 16 | j << 8 | i; frame texels are 0xEE.
struct TestTexture {
  std::unique_ptr<RenderContext> ctx = std::make_unique<RenderContext>();
  TextureObject tex{};
  std::vector<uint32_t> storage[kTextureLevels];

  TestTexture(int log2Size, bool oneD, int border, int levels, uint32_t minFilter, uint32_t magFilter,
              uint32_t wrapS, uint32_t wrapT) {
    tex.target = oneD ? 1 : 2;
    tex.params = {wrapS, wrapT, minFilter, magFilter, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f};
    tex.maxLevel = levels - 1;
    for (int L = 0; L < levels; ++L) {
      TextureLevel& l = tex.levels[L];
      const int inner = 1 << std::max(0, log2Size - L);
      l.innerWidth = inner;
      l.innerHeight = oneD ? 1 : inner;
      l.width = inner + 2 * border;
      l.height = oneD ? 1 : inner + 2 * border;
      l.innerWidthF = float(l.innerWidth);
      l.innerHeightF = float(l.innerHeight);
      l.log2Width = std::max(0, log2Size - L);
      l.border = border;
      l.defined = 1;
      l.components = 4;
      storage[L].assign(size_t(l.width) * l.height, 0xEEu);
      for (int j = 0; j < l.innerHeight; ++j)
        for (int i = 0; i < inner; ++i)
          storage[L][size_t(oneD ? 0 : j + border) * l.width + i + border] = uint32_t(L) << 16 | uint32_t(j) << 8 | i;
      l.texels = storage[L].data();
    }
    ctx->activeTexture = &tex;
    ctx->texelSampler = reinterpret_cast<void*>(&PickTexelSampler);
    ctx->texelSamplerMin = reinterpret_cast<void*>(&PickTexelSamplerMin);
    ctx->texelSamplerMag = reinterpret_cast<void*>(&PickTexelSamplerMag);
  }

  // The texel at (s, t) with the scale factor rho (from d(s)/dx alone).
  uint32_t Sample(float s, float t, float rho = 0.0f) {
    SpanSetup setup{};
    setup.stqDx[0] = rho / tex.levels[0].innerWidthF;
    uint32_t texel = 0;
    SampleThroughSlot(ctx.get(), &setup, s, t, 1.0f, &texel);
    return texel;
  }
};

TEST(TexelSampler, NearestAddressesWithRepeatAndClamp) {
  struct Case {
    uint32_t wrap;
    float s, t;
    uint32_t texel;
  };
  const Case cases[] = {
      {GL_REPEAT, 1.0f, 0.0f, 0x0000},   {GL_CLAMP, 1.0f, 0.0f, 0x0003},   {GL_REPEAT, -0.1f, 0.3f, 0x0103},
      {GL_CLAMP, -0.1f, 1.5f, 0x0300},   {GL_REPEAT, 2.6f, 0.99f, 0x0302}, {GL_REPEAT, kNaN, kNaN, 0x0000},
      {GL_CLAMP, kInf, -kInf, 0x0003},   {GL_REPEAT, kInf, -kInf, 0x0003}, {GL_REPEAT, 3e9f, -3e9f, 0x0003},
      {GL_CLAMP, 3e38f, kNaN, 0x0003},
  };
  for (const Case& c : cases) {
    TestTexture tt(2, false, 0, 1, GL_NEAREST, GL_NEAREST, c.wrap, c.wrap);
    EXPECT_EQ(tt.Sample(c.s, c.t), c.texel) << c.s << " " << c.t << " wrap " << c.wrap;
  }
}

TEST(TexelSampler, LinearMixesNeighboursBorderColourAndFrame) {
  struct Case {
    uint32_t wrap;
    int border;
    float s, t;
    uint32_t texel;
  };
  // Border colour (1, 0, 0, 1) is 0xFF0000FF; frame texels 0xEE.
  const Case cases[] = {
      {GL_REPEAT, 0, 0.125f, 0.125f, 0x000000},    // texel centre
      {GL_REPEAT, 0, 0.25f, 0.125f, 0x000000},     // halfway 0 and 1: 0.5 to even
      {GL_REPEAT, 0, 0.375f, 0.375f, 0x000101},
      {GL_REPEAT, 0, 0.0f, 0.125f, 0x000002},      // columns 3 and 0: 1.5 to even
      {GL_CLAMP, 0, 0.0f, 0.125f, 0x80000080},     // border and column 0 half and half
      {GL_CLAMP, 1, 0.0f, 0.125f, 0x00000077},     // the frame texel instead
      {GL_CLAMP, 0, kNaN, 0.125f, 0x80000080},
      {GL_CLAMP, 0, kInf, 0.125f, 0x80000081},     // column 3 and border
      {GL_REPEAT, 0, kNaN, kInf, 0x000300},
      {GL_REPEAT, 0, -kInf, 3e38f, 0x000300},
  };
  for (const Case& c : cases) {
    TestTexture tt(2, false, c.border, 1, GL_LINEAR, GL_LINEAR, c.wrap, GL_REPEAT);
    EXPECT_EQ(tt.Sample(c.s, c.t), c.texel) << c.s << " " << c.t << " border " << c.border;
  }
}

TEST(TexelSampler, OneDimensionalTexturesReadTheirOwnRowAtEveryLevel) {
  struct Case {
    int border;
    uint32_t filter;
    float s, t, rho;
    uint32_t texel;
  };
  const Case cases[] = {
      {0, GL_NEAREST, 0.6f, 0.7f, 0, 0x000004},  {1, GL_NEAREST, 0.6f, 0.7f, 0, 0x000004},
      {1, GL_NEAREST, 0.6f, kNaN, 0, 0x000004},  {1, GL_LINEAR, 0.0625f, 0.9f, 0, 0x000000},
      {1, GL_LINEAR, 0.125f, 0.9f, 0, 0x000000}, {1, GL_LINEAR, 0.1875f, 0.4f, 0, 0x000001},
      // Level 2 has 2 texels: column 1 of its own row.
      {1, GL_NEAREST_MIPMAP_NEAREST, 0.6f, 0.7f, 4.0f, 0x020001},
  };
  for (const Case& c : cases) {
    TestTexture tt(3, true, c.border, 4, c.filter, c.filter == GL_LINEAR ? GL_LINEAR : GL_NEAREST, GL_REPEAT,
                   GL_REPEAT);
    EXPECT_EQ(tt.Sample(c.s, c.t, c.rho), c.texel) << c.s << " " << c.filter;
  }
}

TEST(TexelSampler, LevelSelectionAndTheMinMagSwitch) {
  struct Case {
    uint32_t minFilter, magFilter;
    float rho;
    uint32_t texel;
  };
  // At s = t = 0.9 level L (side 8 >> L) is sampled at column and row
  // floor(0.9 * side): 7, 3, 1, 0.
  const Case cases[] = {
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 4.0f, 0x020101},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.5f, 0x010303},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1.2f, 0x000707},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1000.0f, 0x030000},  // never beyond the last level
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, kInf, 0x030000},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, kNaN, 0x000707},
      // rho 3: level 1 weight 0.415, level 2 weight 0.585 (0x020101 vs 0x010303).
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 3.0f, 0x020202},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 100.0f, 0x030000},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 1.0f, 0x000707},
      // Differing filters: at the crossover the magnification filter
      // (linear: 6.7 between columns 6 and 7) still applies.
      {GL_NEAREST, GL_LINEAR, 1.0f, 0x000707},
      {GL_NEAREST, GL_LINEAR, 0.5f, 0x000707},
      {GL_LINEAR, GL_NEAREST, 1.0f, 0x000707},
      {GL_LINEAR, GL_NEAREST, 1.01f, 0x000707},
      // With a linear magnification and a nearest-level mipmap minification
      // the crossover is sqrt 2.
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 1.4f, 0x000707},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 1.5f, 0x010303},
  };
  for (const Case& c : cases) {
    TestTexture tt(3, false, 0, 4, c.minFilter, c.magFilter, GL_REPEAT, GL_REPEAT);
    EXPECT_EQ(tt.Sample(0.9f, 0.9f, c.rho), c.texel) << c.minFilter << " " << c.magFilter << " rho " << c.rho;
  }
}

TEST(TexelSampler, MinMagSwitchPicksTheFilterOnEitherSide) {
  // At s = 0.25 on 4 columns nearest reads column 1, linear mixes 0 and 1.
  TestTexture tt(2, false, 0, 1, GL_NEAREST, GL_LINEAR, GL_REPEAT, GL_REPEAT);
  EXPECT_EQ(tt.Sample(0.25f, 0.125f, 1.0f), 0x000000u);   // magnified: linear, 0.5 to even
  EXPECT_EQ(tt.Sample(0.25f, 0.125f, 1.01f), 0x000001u);  // minified: nearest
  EXPECT_EQ(tt.tex.MinMagCrossover, 1.0f);
}

// ---- Texture environment --------------------------------------------------------

uint32_t g_texel;
void FixedTexel(RenderContext*, const SpanSetup*, int32_t, float, float, float, uint32_t* texel) { *texel = g_texel; }

struct EnvFixture {
  std::unique_ptr<RenderContext> ctx = std::make_unique<RenderContext>();
  EnvFixture() {
    ctx->texelSampler = reinterpret_cast<void*>(&FixedTexel);
    ctx->texture.texEnvColor[0] = 1.0f;
    ctx->texture.texEnvColor[1] = 0.0f;
    ctx->texture.texEnvColor[2] = 0.5f;
    ctx->fog.color[0] = 0.0f;
    ctx->fog.color[1] = 1.0f;
    ctx->fog.color[2] = 0.0f;
  }
};

TEST(TextureEnv, EachFunctionWithAndWithoutAlphaAndFog) {
  struct Case {
    int index;  // fog + 2 smooth + 4 mode
    uint32_t texel;
    float color[4];
    float fog;
    uint32_t word;
  };
  const Case cases[] = {
      {8, 0xFFFFFFFF, {0.5f, 1.0f, 0.0f, 0.5f}, 1, 0x8000FF80},   // 127.5 to even; 255
      {10, 0x80402010, {1.0f, 1.0f, 1.0f, 1.0f}, 1, 0x80402010},
      {0, 0x00302010, {0.1f, 0.2f, 0.3f, 0.5f}, 1, 0x80302010},   // decal RGB: texel colour, fragment alpha
      {4, 0x00302010, {1.0f, 0.0f, 1.0f, 0.25f}, 1, 0x40FF00FF},  // alpha 0: fragment colour
      {4, 0xFF302010, {1.0f, 0.0f, 1.0f, 0.25f}, 1, 0x40302010},  // alpha 255: texel colour
      {12, 0xFF000000, {0.0f, 1.0f, 0.0f, 0.5f}, 1, 0x8000FF00},  // luminance 0: fragment colour
      {12, 0x800000FF, {0.0f, 1.0f, 0.0f, 0.5f}, 1, 0x408000FF},  // luminance 255: environment colour
      {9, 0xFFFFFFFF, {1.0f, 1.0f, 1.0f, 1.0f}, 1, 0xFFFFFFFF},   // fog 1 leaves the colour
      {9, 0x80FFFFFF, {1.0f, 1.0f, 1.0f, 1.0f}, 0, 0x8000FF00},   // fog 0: fog colour, alpha kept
      {15, 0x800000FF, {0.0f, 1.0f, 0.0f, 0.5f}, 0.5f, 0x40408080},
      {10, 0xFFFFFFFF, {1.5f, -0.5f, kNaN, 2.0f}, 1, 0xFF0000FF},  // limited copies
      {2, 0x00302010, {0, 0, 0, 3.0f}, 1, 0xFF302010},
  };
  for (const Case& c : cases) {
    EnvFixture f;
    g_texel = c.texel;
    SpanSetup setup{};
    for (int k = 0; k < 4; ++k) setup.color[k] = c.color[k];
    setup.fog = c.fog;
    uint32_t pair[2] = {};
    TextureEnvProcs[c.index](f.ctx.get(), &setup, pair, 0, 1);
    EXPECT_EQ(pair[0], c.word) << "index " << c.index << " texel " << std::hex << c.texel;
  }
}

TEST(TextureEnv, SmoothSpansStepUnlimitedValuesAndRoundDepth) {
  EnvFixture f;
  g_texel = 0xFFFFFFFF;
  SpanSetup setup{};
  setup.depth = 9.5;  // + 0.5: 10, then 10.5 (to 10), 11, 11.5 (to 12)
  setup.depthDx = 0.5;
  setup.color[0] = 1.5f;  // limited to 1 until it falls below
  setup.colorDx[0] = -0.5f;
  setup.color[3] = 1.0f;
  uint32_t pairs[8] = {};
  TextureEnvProcs[10](f.ctx.get(), &setup, pairs, 2, 4);  // smooth modulate
  const uint32_t red[4] = {0xFF, 0xFF, 0x80, 0x00};
  const uint32_t depth[4] = {10, 10, 11, 12};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(pairs[2 * k] & 0xFF, red[k]) << k;
    EXPECT_EQ(pairs[2 * k + 1], depth[k]) << k;
  }
  EXPECT_EQ(setup.color[0], 1.5f);  // the record is left as it was
}

TEST(TextureEnv, DecalOnRgbInterpolatesAlpha) {
  EnvFixture f;
  g_texel = 0x00302010;
  SpanSetup setup{};
  setup.color[3] = 0.0f;
  setup.colorDx[3] = 0.5f;
  uint32_t pairs[6] = {};
  TextureEnvProcs[2](f.ctx.get(), &setup, pairs, 2, 3);
  EXPECT_EQ(pairs[0] >> 24, 0u);
  EXPECT_EQ(pairs[2] >> 24, 0x80u);
  EXPECT_EQ(pairs[4] >> 24, 0xFFu);
}

TEST(TextureEnv, PickerIndexesByModeShadingFogAndComponents) {
  struct Case {
    uint32_t mode, shade;
    int components;
    bool fog;
    int index;
  };
  const Case cases[] = {
      {GL_DECAL, GL_FLAT, 3, false, 0},      {GL_DECAL, GL_SMOOTH, 4, true, 7},
      {GL_MODULATE, GL_SMOOTH, 1, false, 10}, {GL_BLEND, GL_FLAT, 2, true, 13},
  };
  for (const Case& c : cases) {
    EnvFixture f;
    TextureObject tex{};
    tex.levels[0].components = c.components;
    f.ctx->activeTexture = &tex;
    f.ctx->texture.texEnvMode = c.mode;
    f.ctx->lighting.shadeModel = c.shade;
    f.ctx->enable.fog = c.fog;
    SpanSetup setup{};
    uint32_t pair[2];
    PickTextureEnvProc(f.ctx.get(), &setup, pair, 0, 1);
    EXPECT_EQ(f.ctx->textureEnvProc, reinterpret_cast<void*>(TextureEnvProcs[c.index])) << c.index;
  }
}

}  // namespace
}  // namespace kmx::icd
