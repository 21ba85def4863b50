// The texture environment on the host: a span of fragments combined with
// their filtered texels (decal, modulate, blend), then fogged, written as
// colour and depth word pairs.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "kmx/checked_convert.h"
#include "pixel/image.h"
#include "pixel/span_setup.h"

namespace kmx::icd {

namespace {

// The numeric order matters: PickTextureEnvProc computes these same numbers as its mode, and
// TextureEnvProcs holds four entries for each in this order.
enum class EnvMode { kDecalRgb, kDecalRgba, kModulate, kBlend };

constexpr float kInv255 = 1.0f / 255.0f;

// The mask keeps the low byte, so an input that rounds to 256 would wrap to 0. Callers therefore
// pass products of a byte or 255 with factors within [0, 1].
uint32_t Nearest8(float v) { return static_cast<uint32_t>(SaturateToInt32(std::nearbyint(v))) & 0xFFu; }

// Going through 64 bits keeps depths of 2^31 and above: 3000000000.0 comes out as the word
// 3000000000, where a signed 32-bit step could not hold it.
uint32_t DepthWord(double depth) {
  return static_cast<uint32_t>(SaturatingCast<int64_t>(std::nearbyint(depth)));
}

float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN at 0

// Combines one texel with the fragment colour `cf`, whose components must already lie in [0, 1];
// TextureEnv passes its limited copy for that reason. Both decal modes keep the fragment's alpha,
// while modulate and blend multiply it by the texel's.
template <EnvMode Mode>
uint32_t Combine(const RenderContext* ctx, uint32_t texel, const float* cf) {
  uint32_t rgb[3];
  uint32_t alpha;
  for (int c = 0; c < 3; ++c) {
    const float ct = float((texel >> (8 * c)) & 0xFF);
    if constexpr (Mode == EnvMode::kDecalRgb) {
      rgb[c] = uint32_t(ct);
    } else if constexpr (Mode == EnvMode::kDecalRgba) {
      // Texel alpha weighs texel against fragment: a channel of 200 with alpha 128 over a black
      // fragment gives 200 * 0.502, which rounds to 100.
      const float at = float(texel >> 24) * kInv255;
      rgb[c] = Nearest8(ct * at + (1.0f - at) * cf[c] * 255.0f);
    } else if constexpr (Mode == EnvMode::kModulate) {
      rgb[c] = Nearest8(ct * cf[c]);
    } else {
      // The low byte serves as the weight for all three channels: 0 leaves the fragment colour,
      // 255 gives the environment colour.
      const float lt = float(texel & 0xFF) * kInv255;
      rgb[c] = Nearest8(ctx->texture.texEnvColor[c] * 255.0f * lt + (1.0f - lt) * cf[c] * 255.0f);
    }
  }
  if constexpr (Mode == EnvMode::kDecalRgb || Mode == EnvMode::kDecalRgba)
    alpha = Nearest8(cf[3] * 255.0f);
  else
    alpha = Nearest8(float(texel >> 24) * cf[3]);
  return rgb[0] | rgb[1] << 8 | rgb[2] << 16 | alpha << 24;
}

// `f` is the share of the fragment that remains: a channel of 200 with f = 0.25 and black fog
// becomes 50. Alpha is carried over unfogged.
uint32_t Fogged(const RenderContext* ctx, uint32_t word, float f) {
  uint32_t out = word & kColorWordAlpha;
  for (int c = 0; c < 3; ++c) {
    const float byte = float((word >> (8 * c)) & 0xFF);
    out |= Nearest8(f * byte + (1.0f - f) * ctx->fog.color[c] * 255.0f) << (8 * c);
  }
  return out;
}

// The running values are stepped unlimited; each pixel's colour is limited
// on a copy, so a value that leaves [0, 1] at a partly covered edge neither
// wraps nor drifts the pixels after it.
template <EnvMode Mode, bool Smooth, bool Fog>
void TextureEnv(RenderContext* ctx, const SpanSetup* setup, uint32_t* pairs, int32_t step, int32_t n) {
  double depth = setup->depth + 0.5;
  float s = setup->stq[0], t = setup->stq[1], q = setup->stq[2];
  float color[4] = {setup->color[0], setup->color[1], setup->color[2], setup->color[3]};
  float fog = setup->fog;
  // Without Smooth these four values serve the whole span, since the loop then never steps or
  // limits the colour again.
  float limited[4] = {Unit(color[0]), Unit(color[1]), Unit(color[2]), Unit(color[3])};
  for (int32_t k = 0; k < n; ++k) {
    uint32_t texel = 0;
    SampleThroughSlot(ctx, setup, s, t, q, &texel);
    if constexpr (Smooth)
      for (int c = 0; c < 4; ++c) limited[c] = Unit(color[c]);
    uint32_t word = Combine<Mode>(ctx, texel, limited);
    if constexpr (Fog) word = Fogged(ctx, word, fog);
    pairs[0] = word;
    pairs[1] = DepthWord(depth);
    // Leaving before the step means the deltas go unused when n is 1, and `pairs` never moves
    // beyond the last pixel written.
    if (k + 1 == n) break;
    depth += setup->depthDx;
    s += setup->stqDx[0];
    t += setup->stqDx[1];
    q += setup->stqDx[2];
    if constexpr (Smooth)
      for (int c = 0; c < 4; ++c) color[c] += setup->colorDx[c];
    if constexpr (Fog) fog += setup->fogDx;
    pairs += step;
  }
}

}  // namespace

// Indexed by fog + 2 * smooth + 4 * mode, so a new template flag or mode changes the formula in
// PickTextureEnvProc too.
const TextureEnvFn TextureEnvProcs[16] = {
    &TextureEnv<EnvMode::kDecalRgb, false, false>,  &TextureEnv<EnvMode::kDecalRgb, false, true>,
    &TextureEnv<EnvMode::kDecalRgb, true, false>,   &TextureEnv<EnvMode::kDecalRgb, true, true>,
    &TextureEnv<EnvMode::kDecalRgba, false, false>, &TextureEnv<EnvMode::kDecalRgba, false, true>,
    &TextureEnv<EnvMode::kDecalRgba, true, false>,  &TextureEnv<EnvMode::kDecalRgba, true, true>,
    &TextureEnv<EnvMode::kModulate, false, false>,  &TextureEnv<EnvMode::kModulate, false, true>,
    &TextureEnv<EnvMode::kModulate, true, false>,   &TextureEnv<EnvMode::kModulate, true, true>,
    &TextureEnv<EnvMode::kBlend, false, false>,     &TextureEnv<EnvMode::kBlend, false, true>,
    &TextureEnv<EnvMode::kBlend, true, false>,      &TextureEnv<EnvMode::kBlend, true, true>,
};

void PickTextureEnvProc(RenderContext* ctx, const SpanSetup* setup, uint32_t* pairs, int32_t step, int32_t n) {
  const uint32_t env = ctx->texture.texEnvMode;
  // Whatever is neither modulate nor blend counts as decal, which holds because TexEnv admits only
  // these three modes. Decal then uses texel alpha only if level 0 has four components.
  const int mode = env == GL_MODULATE ? 2
                   : env == GL_BLEND  ? 3
                                      : (ctx->activeTexture->levels[0].components == 4 ? 1 : 0);
  // Smooth, fogged modulate gives 1 + 2 + 4 * 2 = 11, the last of the modulate entries.
  const int index = (ctx->enable.fog ? 1 : 0) + 2 * (ctx->lighting.shadeModel == GL_SMOOTH) + 4 * mode;
  // The choice stays in the slot for later callers, and the span that prompted it is still drawn
  // by the call below.
  ctx->textureEnvProc = reinterpret_cast<void*>(TextureEnvProcs[index]);
  TextureEnvProcs[index](ctx, setup, pairs, step, n);
}

// Shades a vertex as a span of one fragment through the chosen procedure. The zeroed deltas make
// TextureScaleFactor return 0 for ordinary coordinates, which selects magnification. The depth
// word is dropped.
uint32_t ShadeTexturedFragment(RenderContext* ctx, const VertexRecord* vertex) {
  SpanSetup setup{};
  for (int c = 0; c < 4; ++c) setup.color[c] = Unit(vertex->drawColor[c]);
  for (int c = 0; c < 3; ++c) setup.stq[c] = vertex->scaledTexCoord[c];
  setup.fog = vertex->fogFactor;
  uint32_t pair[2] = {0, 0};
  reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc)(ctx, &setup, pair, 0, 1);
  return pair[0];
}

}  // namespace kmx::icd
