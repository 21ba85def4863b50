// glEnable, glDisable and glIsEnabled over the context's enable block.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

using namespace dirty;

// One capability: its flag and the dirty bits a change of it sets.
struct Capability {
  // Null for a clip plane; SetCapability and glIsEnabled test this to choose between the byte and
  // the mask bit.
  uint8_t* flag;
  uint32_t clipBit;  // clip planes: the flag is this bit of clipPlaneMask
  uint32_t summary;
  // The dirty word that bits belong to; MarkDirty gets both together with summary.
  int word;
  uint32_t bits;
};

// Maps a capability to its storage inside ctx and to its dirty bits, without changing any state,
// so setting and querying share one table. On false, *c is left unwritten and the callers raise
// GL_INVALID_ENUM.
bool Find(RenderContext* ctx, uint32_t cap, Capability* c) {
  EnableState& e = ctx->enable;
  // Fills a byte-flag entry, with clipBit 0, and returns true so that each case can return it
  // directly.
  auto row = [&](uint8_t* flag, uint32_t summary, int word, uint32_t bits) {
    *c = {flag, 0, summary, word, bits};
    return true;
  };
  // Clip planes share one mask instead of having a byte each. GL_CLIP_PLANE3 gives i = 3, so
  // clipBit is 8 and the dirty bits are that plane's own bit plus the common enable bit.
  if (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5) {
    uint32_t i = cap - GL_CLIP_PLANE0;
    *c = {nullptr, 1u << i, kSummaryTransform, kDirtyTransform,
          (kTransformClipPlane0 << i) | kTransformClipPlaneEnable};
    return true;
  }
  // A light counts as changed when it is enabled, so that values set while
  // it was off are derived.
  if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7)
    return row(&e.light[cap - GL_LIGHT0], kSummaryLighting, kDirtyLighting,
               kLightingLightEnable | (kLightingLight0 << (cap - GL_LIGHT0)));
  // The evaluator enumerants are consecutive, so the offset from GL_MAP1_COLOR_4 indexes the
  // array: 0 for that map, 8 for GL_MAP1_VERTEX_4. All the 1D maps share a single dirty bit, and
  // the 2D maps likewise.
  if (cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4)
    return row(&e.map1[cap - GL_MAP1_COLOR_4], kSummaryTransform, kDirtyTransform, kTransformMap1);
  if (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4)
    return row(&e.map2[cap - GL_MAP2_COLOR_4], kSummaryTransform, kDirtyTransform, kTransformMap2);
  if (cap >= GL_TEXTURE_GEN_S && cap <= GL_TEXTURE_GEN_Q)
    return row(&e.texGen[cap - GL_TEXTURE_GEN_S], kSummaryTexture, kDirtyTexture, kTextureGenEnable);
  switch (cap) {
    case GL_POINT_SMOOTH: return row(&e.pointSmooth, kSummaryRaster, kDirtyRaster, kRasterPointSmoothEnable);
    case GL_LINE_SMOOTH: return row(&e.lineSmooth, kSummaryRaster, kDirtyRaster, kRasterLineSmoothEnable);
    case GL_LINE_STIPPLE: return row(&e.lineStipple, kSummaryRaster, kDirtyRaster, kRasterLineStippleEnable);
    case GL_POLYGON_SMOOTH: return row(&e.polygonSmooth, kSummaryRaster, kDirtyRaster, kRasterPolygonSmoothEnable);
    case GL_POLYGON_STIPPLE: return row(&e.polygonStipple, kSummaryRaster, kDirtyRaster, kRasterPolygonStippleEnable);
    case GL_CULL_FACE: return row(&e.cullFace, kSummaryTransform, kDirtyTransform, kTransformCullFaceEnable);
    case GL_LIGHTING: return row(&e.lighting, kSummaryLighting, kDirtyLighting, kLightingEnable);
    case GL_COLOR_MATERIAL:
      return row(&e.colorMaterial, kSummaryLighting, kDirtyLighting, kLightingColorMaterialEnable);
    case GL_FOG: return row(&e.fog, kSummaryLighting, kDirtyLighting, kLightingFogEnable);
    case GL_DEPTH_TEST: return row(&e.depthTest, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferDepthTestEnable);
    case GL_STENCIL_TEST:
      return row(&e.stencilTest, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferStencilTestEnable);
    case GL_NORMALIZE: return row(&e.normalize, kSummaryLighting, kDirtyLighting, kLightingNormalizeEnable);
    case GL_ALPHA_TEST: return row(&e.alphaTest, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferAlphaTestEnable);
    case GL_DITHER: return row(&e.dither, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferDitherEnable);
    case GL_BLEND: return row(&e.blend, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferBlendEnable);
    case GL_LOGIC_OP: return row(&e.logicOp, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferLogicOpEnable);
    case GL_SCISSOR_TEST:
      return row(&e.scissorTest, kSummaryFrameBuffer, kDirtyFrameBuffer, kFrameBufferScissorTestEnable);
    case GL_AUTO_NORMAL: return row(&e.autoNormal, kSummaryTransform, kDirtyTransform, kTransformAutoNormalEnable);
    // Both texture targets set the same dirty bit, so the bit alone does not tell which one
    // changed.
    case GL_TEXTURE_1D: return row(&e.texture1D, kSummaryTexture, kDirtyTexture, kTextureEnable);
    case GL_TEXTURE_2D: return row(&e.texture2D, kSummaryTexture, kDirtyTexture, kTextureEnable);
    default: return false;
  }
}

void SetCapability(uint32_t cap, bool on) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  Capability c;
  if (!Find(ctx, cap, &c)) return SetError(ctx, GL_INVALID_ENUM);
  // Without stencil bits the request is dropped with no error, for enabling and disabling alike;
  // the flag keeps its value and nothing is marked dirty.
  if (cap == GL_STENCIL_TEST && ReportedStencilBits(ctx) == 0) return;
  if (c.flag) {
    *c.flag = on;
  } else {
    uint32_t& mask = ctx->enable.clipPlaneMask;
    mask = on ? mask | c.clipBit : mask & ~c.clipBit;
  }
  // Enabling runs glColorMaterial again with the face and mode already stored, after the flag has
  // been written, so the call sees the capability as on. Disabling clears the mask directly and
  // keeps face and mode for the next enable.
  if (cap == GL_COLOR_MATERIAL) {
    if (on)
      kmx::icd::glColorMaterial(ctx->lighting.colorMaterialFace, ctx->lighting.colorMaterialMode);
    else
      ctx->lighting.colorMaterialMask = 0;
  }
  // Marked even when the new value equals the old one, as no comparison is made.
  MarkDirty(ctx, c.word, c.bits, c.summary);
}

}  // namespace

void glEnable(GLenum cap) { SetCapability(cap, true); }
void glDisable(GLenum cap) { SetCapability(cap, false); }

GLboolean glIsEnabled(GLenum cap) {
  RenderContext* ctx = StateContext();
  if (!ctx) return GL_FALSE;
  Capability c;
  if (!Find(ctx, cap, &c)) {
    SetError(ctx, GL_INVALID_ENUM);
    return GL_FALSE;
  }
  // A null flag means a clip plane, whose state is its bit in the mask.
  if (!c.flag) return (ctx->enable.clipPlaneMask & c.clipBit) ? GL_TRUE : GL_FALSE;
  return *c.flag ? GL_TRUE : GL_FALSE;
}

}  // namespace kmx::icd
