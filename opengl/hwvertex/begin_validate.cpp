// Begin validators of boards with the geometry engine: each decides at
// glBegin whether the engine can draw its primitive mode, installs the
// geometry set-up or the host begin procedure in its slot, and calls it.
#include "hwvertex/begin_validate.h"

#include <GL/gl.h>

#include "core/services.h"
#include "core/state_flags.h"

namespace kmx::icd {

namespace {

using namespace dirty;

enum class Family { kPoint, kLine, kPolygon };

constexpr Family FamilyOf(uint32_t mode) {
  return mode == GL_POINTS ? Family::kPoint : mode <= GL_LINE_STRIP ? Family::kLine : Family::kPolygon;
}

constexpr bool HasEdgeFlags(uint32_t mode) { return mode == GL_TRIANGLES || mode == GL_QUADS || mode == GL_POLYGON; }

constexpr uint32_t kTextureReady = kFlagHwTexture | kFlagTexture;

// State whose change leaves the engine's loaded state stale.
constexpr uint32_t kLoadTransform = kTransformCullFaceEnable | kTransformCullFace | kTransformDepthRange |
                                    kTransformFrontFace | kTransformModelview | kTransformProjection |
                                    kTransformPolygonMode | kTransformViewport;
constexpr uint32_t kLoadLighting = 0xFFFFFu;  // every lighting and fog bit
constexpr uint32_t kLoadRaster =
    kRasterLineSmoothEnable | kRasterLineStippleEnable | kRasterLineStipple | kRasterLineWidth | kRasterPointSize;
constexpr uint32_t kLoadTexture = kTextureGenEnable | kTextureGen | kTextureEnable | kTextureMatrix;
constexpr uint32_t kLoadFrameBuffer = kFrameBufferAlphaTestEnable | kFrameBufferDepthTestEnable;

// State a validator tests: its change puts the validators back. The
// colour-material face and mode are among it, since the masks depend on them.
constexpr uint32_t kTestTransform = kTransformPolygonMode | kTransformRenderMode | kTransformClipPlaneEnable;
constexpr uint32_t kTestLighting = kLightingColorMaterialEnable | kLightingColorMaterial | kLightingFogEnable |
                                   kLightingEnable | kLightingTwoSide;
constexpr uint32_t kTestRaster = kRasterLineSmoothEnable | kRasterLineWidth | kRasterPointSmoothEnable |
                                 kRasterPolygonSmoothEnable | kRasterPolygonStippleEnable;
constexpr uint32_t kTestTexture = kTextureGenEnable | kTextureBinding | kTextureEnable | kTextureImage |
                                  kTextureMinFilter | kTextureWrap | kTextureEnvMode;
constexpr uint32_t kTestFrameBuffer = kFrameBufferBlendEnable;

// Material bits of the property a colour-material mode names, front set.
uint32_t ColorMaterialBits(uint32_t mode) {
  switch (mode) {
    case GL_AMBIENT: return 1u << 4;
    case GL_DIFFUSE: return 1u << 5;
    case GL_SPECULAR: return 1u << 6;
    case GL_EMISSION: return 1u << 7;
    case GL_AMBIENT_AND_DIFFUSE: return (1u << 4) | (1u << 5);
    default: return 0;
  }
}

constexpr ContextProc kValidators[10] = {
    &HwBeginPoints,    &HwBeginLines,         &HwBeginLineLoop,    &HwBeginLineStrip, &HwBeginTriangles,
    &HwBeginTriangleStrip, &HwBeginTriangleFan, &HwBeginQuads, &HwBeginQuadStrip, &HwBeginPolygon};

template <uint32_t Mode>
void BeginValidator(RenderContext* ctx) {
  if (HwBeginAccepts(ctx, Mode)) {
    ctx->hwAttributeMasks[Mode] = HwAttributeMask(ctx, Mode);
    ctx->beginProcs[Mode] = &HwBeginSetup;
  } else {
    ctx->beginProcs[Mode] = PrimitiveBeginTable[Mode];
  }
  ctx->beginProcs[Mode](ctx);
}

}  // namespace

bool HwBeginAccepts(const RenderContext* ctx, uint32_t mode) {
  const EnableState& on = ctx->enable;
  if (ctx->renderMode != GL_RENDER) return false;  // feedback and selection
  if (on.clipPlaneMask != 0) return false;
  if ((on.texture1D || on.texture2D) && ((ctx->stateFlags & kTextureReady) != kTextureReady || on.fog)) return false;
  switch (FamilyOf(mode)) {
    case Family::kPoint: return !on.pointSmooth;
    case Family::kLine: {
      const int32_t width = ctx->line.widthRounded;
      return width == 1 || (width > 1 && !on.lineSmooth && !on.blend);
    }
    case Family::kPolygon: return !on.polygonSmooth;  // the engine cannot smooth polygon edges
  }
  return false;
}

uint32_t HwAttributeMask(const RenderContext* ctx, uint32_t mode) {
  const EnableState& on = ctx->enable;
  const bool polygon = FamilyOf(mode) == Family::kPolygon;
  const bool twoSide = polygon && ctx->lighting.twoSide;
  uint32_t mask = hwattr::kColor;
  if (on.lighting) {
    mask = hwattr::kNormal | hwattr::kFrontMaterial | hwattr::kBothMaterial;
    if (twoSide) mask |= hwattr::kBackMaterial;
    if (on.colorMaterial) {
      // A property that follows the vertex colour never causes a material load.
      const uint32_t p = ColorMaterialBits(ctx->lighting.colorMaterialMode);
      mask |= hwattr::kColor;
      switch (ctx->lighting.colorMaterialFace) {
        case GL_FRONT: mask &= ~(p | p << 10); break;
        case GL_BACK: mask &= ~(p << 5 | p << 10); break;
        case GL_FRONT_AND_BACK: mask &= ~(p | p << 5 | p << 10); break;
        default: break;
      }
    }
  }
  const uint8_t* gen = on.texGen;  // s, t, r, q; r does not count
  if ((ctx->stateFlags & kTextureReady) == kTextureReady && !(gen[0] && gen[1] && gen[3])) mask |= hwattr::kTexCoord;
  if (HasEdgeFlags(mode) &&
      (ctx->polygon.frontMode != GL_FILL || (ctx->lighting.twoSide && ctx->polygon.backMode != GL_FILL)))
    mask |= hwattr::kEdgeFlag;
  return mask;
}

void HwValidateBegin(RenderContext* ctx) {
  if (ctx->hwReloadAll) {
    // The engine lost what the failed half carried: validate, load and
    // choose everything again.
    ctx->hwReloadAll = 0;
    for (uint32_t& w : ctx->dirtyWords) w = ~0u;
  }
  ValidateState(ctx);
  const uint32_t* d = ctx->dirtyWords;
  if ((d[kDirtyTransform] & kLoadTransform) || (d[kDirtyLighting] & kLoadLighting) ||
      (d[kDirtyRaster] & kLoadRaster) || (d[kDirtyTexture] & kLoadTexture) ||
      (d[kDirtyFrameBuffer] & kLoadFrameBuffer))
    HwLoadGeometryState(ctx);
  if ((d[kDirtyTransform] & kTestTransform) || (d[kDirtyLighting] & kTestLighting) ||
      (d[kDirtyRaster] & kTestRaster) || (d[kDirtyTexture] & kTestTexture) ||
      (d[kDirtyFrameBuffer] & kTestFrameBuffer))
    for (int i = 0; i < 10; ++i) ctx->beginProcs[i] = kValidators[i];
}

void HwBeginPoints(RenderContext* ctx) { BeginValidator<GL_POINTS>(ctx); }
void HwBeginLines(RenderContext* ctx) { BeginValidator<GL_LINES>(ctx); }
void HwBeginLineLoop(RenderContext* ctx) { BeginValidator<GL_LINE_LOOP>(ctx); }
void HwBeginLineStrip(RenderContext* ctx) { BeginValidator<GL_LINE_STRIP>(ctx); }
void HwBeginTriangles(RenderContext* ctx) { BeginValidator<GL_TRIANGLES>(ctx); }
void HwBeginTriangleStrip(RenderContext* ctx) { BeginValidator<GL_TRIANGLE_STRIP>(ctx); }
void HwBeginTriangleFan(RenderContext* ctx) { BeginValidator<GL_TRIANGLE_FAN>(ctx); }
void HwBeginQuads(RenderContext* ctx) { BeginValidator<GL_QUADS>(ctx); }
void HwBeginQuadStrip(RenderContext* ctx) { BeginValidator<GL_QUAD_STRIP>(ctx); }
void HwBeginPolygon(RenderContext* ctx) { BeginValidator<GL_POLYGON>(ctx); }

}  // namespace kmx::icd
