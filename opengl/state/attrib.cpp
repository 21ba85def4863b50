// glPushAttrib and glPopAttrib: groups of GL state saved into blocks that the
// context keeps for reuse, and restored with the repairs that a flat copy
// cannot make (the attribute rings, shared pixel maps, bound textures).
#include <GL/gl.h>

#include <cmath>

#include "core/gl_entries.h"
#include "core/matrix.h"
#include "state/attrib.h"
#include "state/material.h"
#include "state/state_entry.h"

namespace kmx::icd {

// Until the texture objects are built no name is found.
__attribute__((weak)) TextureObject* FindTextureObject(uint32_t) { return nullptr; }

namespace {

// One level of the stack. Only the groups named in mask hold values of the current push: blocks
// are reused without being cleared, so the other members may still hold an older save. Enable
// flags are kept beside their group although the context has them together in one block.
struct AttribSaveBlock {
  uint32_t mask;
  AccumState accum;
  struct {
    ColorBufferState buffer;
    uint8_t alphaTest, blend, dither, logicOp;
    uint8_t paletteMask;
    uint32_t currentPalette, clearPalette;
  } color;
  // Plain values rather than ring pointers, since the ring entries they came from are written
  // again by later vertices.
  struct {
    float color[4];
    float normal[3];
    float texCoord[4];
    uint8_t edgeFlag;
    RasterPosState rasterPos;
    VertexRecord rasterVertex;
  } current;
  struct {
    DepthState depth;
    uint8_t test;
  } depth;
  EnableState enable;
  struct {
    EvalState grids;
    uint8_t map1[9], map2[9];
    uint8_t autoNormal;
  } eval;
  struct {
    FogState fog;
    uint8_t on;
  } fog;
  HintState hints;
  struct {
    LightingState state;
    uint8_t lighting, colorMaterial;
    uint8_t light[8];
    MaterialColorRecord color[2];        // front, back
    MaterialSpecularRecord specular[2];  // front, back
  } lighting;
  struct {
    LineState line;
    uint8_t smooth, stipple;
  } line;
  uint32_t listBase;
  struct {
    PixelModeState modes;
    ReadBufferState readBuffer;
  } pixel;
  struct {
    PointState point;
    uint8_t smooth;
  } point;
  struct {
    PolygonState polygon;
    uint8_t smooth, stipple, cull;
  } polygon;
  PolygonStippleState stipple;
  struct {
    ScissorState box;
    uint8_t test;
  } scissor;
  struct {
    StencilState stencil;
    uint8_t test;
  } stencilBuffer;
  struct {
    TextureState state;
    uint8_t texture1D, texture2D;
    uint8_t texGen[4];
  } texture;
  struct {
    TransformState state;
    uint8_t normalize;
    uint32_t clipPlaneMask;
  } transform;
  ViewportState viewport;
};

// Dirty bits a restored group sets, by word.
struct GroupDirty {
  uint32_t bit;
  // Word 0 only summarises which of the other words were touched, so a row must name its summary
  // bit as well as the detail: depth sets kSummaryFrameBuffer and kDepthRestored.
  uint32_t words[kDirtyWordCount];  // S, T, L, R, X, F
};

using namespace dirty;

// Group masks take in the enable flags saved with the group, here alpha test, blend, dither and
// logic op, since a pop changes those together with the parameters.
constexpr uint32_t kColorBufferRestored = kFrameBufferAlphaTestEnable | kFrameBufferAlphaFunc |
                                          kFrameBufferBlendEnable | kFrameBufferBlendEquation |
                                          kFrameBufferBlendFunc | kFrameBufferColorMask | kFrameBufferDitherEnable |
                                          kFrameBufferDrawBuffer | kFrameBufferLogicOpEnable | kFrameBufferLogicOp |
                                          kFrameBufferPaletteMask | kFrameBufferPalette;
constexpr uint32_t kDepthRestored = kFrameBufferDepthTestEnable | kFrameBufferDepthFunc | kFrameBufferDepthMask;

// The whole enable block, word by word.
constexpr uint32_t kEnableTransform =
    kTransformAutoNormalEnable | kTransformCullFaceEnable | kTransformMap1 | kTransformMap2 | kTransformClipPlaneEnable;
constexpr uint32_t kEnableLighting = kLightingColorMaterialEnable | kLightingFogEnable | kLightingEnable |
                                     kLightingLightEnable | kLightingNormalizeEnable;
constexpr uint32_t kEnableRaster = kRasterLineSmoothEnable | kRasterLineStippleEnable | kRasterPointSmoothEnable |
                                   kRasterPolygonSmoothEnable | kRasterPolygonStippleEnable;
constexpr uint32_t kEnableTexture = kTextureGenEnable | kTextureEnable;
constexpr uint32_t kEnableFrameBuffer = kFrameBufferAlphaTestEnable | kFrameBufferBlendEnable |
                                        kFrameBufferDepthTestEnable | kFrameBufferDitherEnable |
                                        kFrameBufferLogicOpEnable | kFrameBufferScissorTestEnable |
                                        kFrameBufferStencilTestEnable;

constexpr uint32_t kLightingRestored = kLightingColorMaterialEnable | kLightingColorMaterial | kLightingEnable |
                                       kLightingLightEnable | kLightingLights | kLightingLocalViewer |
                                       kLightingModelAmbient | kLightingTwoSide | kLightingShadeModel;
constexpr uint32_t kLineRestored =
    kRasterLineSmoothEnable | kRasterLineStippleEnable | kRasterLineStipple | kRasterLineWidth;
constexpr uint32_t kTextureRestored =
    kTextureGenEnable | kTextureBinding | kTextureGen | kTextureEnvColor | kTextureEnable | kTextureEnvMode;

// Accumulation, current values, hints and list base have no row, so restoring them sets no dirty
// bit; the current values are tracked through changedBits instead. The transform group also marks
// lighting, because the normalize flag it saves is counted there.
constexpr GroupDirty kGroupDirty[] = {
    {GL_COLOR_BUFFER_BIT, {kSummaryFrameBuffer, 0, 0, 0, 0, kColorBufferRestored}},
    {GL_DEPTH_BUFFER_BIT, {kSummaryFrameBuffer, 0, 0, 0, 0, kDepthRestored}},
    {GL_ENABLE_BIT,
     {kSummaryTransform | kSummaryLighting | kSummaryRaster | kSummaryTexture | kSummaryFrameBuffer, kEnableTransform,
      kEnableLighting, kEnableRaster, kEnableTexture, kEnableFrameBuffer}},
    {GL_EVAL_BIT, {kSummaryTransform, kTransformAutoNormalEnable | kTransformMap1 | kTransformMap2, 0, 0, 0, 0}},
    {GL_FOG_BIT, {kSummaryLighting, 0, kLightingFogEnable | kLightingFogParameter, 0, 0, 0}},
    {GL_LIGHTING_BIT, {kSummaryLighting, 0, kLightingRestored, 0, 0, 0}},
    {GL_LINE_BIT, {kSummaryRaster, 0, 0, kLineRestored, 0, 0}},
    {GL_PIXEL_MODE_BIT,
     {kSummaryRaster | kSummaryFrameBuffer, 0, 0, kRasterPixelMap | kRasterPixelTransfer | kRasterPixelZoom, 0,
      kFrameBufferReadBuffer}},
    {GL_POINT_BIT, {kSummaryRaster, 0, 0, kRasterPointSize | kRasterPointSmoothEnable, 0, 0}},
    {GL_POLYGON_BIT,
     {kSummaryTransform | kSummaryRaster, kTransformCullFaceEnable | kTransformCullFace | kTransformFrontFace |
      kTransformPolygonMode, 0, kRasterPolygonSmoothEnable | kRasterPolygonStippleEnable, 0, 0}},
    {GL_POLYGON_STIPPLE_BIT, {kSummaryRaster, 0, 0, kRasterPolygonStipple, 0, 0}},
    {GL_SCISSOR_BIT, {kSummaryFrameBuffer, 0, 0, 0, 0, kFrameBufferScissor | kFrameBufferScissorTestEnable}},
    {GL_STENCIL_BUFFER_BIT, {kSummaryFrameBuffer, 0, 0, 0, 0, kFrameBufferStencilTestEnable | kFrameBufferStencil}},
    {GL_TEXTURE_BIT, {kSummaryTexture, 0, 0, 0, kTextureRestored, 0}},
    {GL_TRANSFORM_BIT,
     {kSummaryTransform | kSummaryLighting, kTransformClipPlanes, kLightingNormalizeEnable, 0, 0, 0}},
    {GL_VIEWPORT_BIT, {kSummaryTransform, kTransformViewport | kTransformDepthRange, 0, 0, 0, 0}},
};

template <typename T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
  for (size_t k = 0; k < N; ++k) to[k] = from[k];
}



// ---- Save --------------------------------------------------------------------------

void Save(RenderContext* ctx, AttribSaveBlock* b, uint32_t mask) {
  // Copies only the groups in mask and leaves the rest of the block as it was; Restore reads the
  // same mask back, so it never uses those parts.
  const EnableState& e = ctx->enable;
  if (mask & GL_ACCUM_BUFFER_BIT) b->accum = ctx->accum;
  if (mask & GL_COLOR_BUFFER_BIT) {
    // The braces fill the members in declaration order, here and in the other groups, so
    // reordering a struct in AttribSaveBlock moves values to the wrong member, often without a
    // compile error.
    b->color = {ctx->colorBuffer, e.alphaTest, e.blend, e.dither, e.logicOp, ctx->palette.paletteMask,
                ctx->palette.currentPalette, ctx->palette.clearPalette};
  }
  if (mask & GL_CURRENT_BIT) {
    const ColorRecord* c = ctx->current.colorCursor;
    const NormalRecord* n = ctx->current.lightingCursor->normal;
    const TexCoordRecord* t = ctx->current.texCoordCursor;
    b->current = {{c->r, c->g, c->b, c->a}, {n->nx, n->ny, n->nz}, {t->s, t->t, t->r, t->q},
                  ctx->current.currentEdgeFlag, ctx->rasterPos, ctx->rasterPosVertex};
  }
  if (mask & GL_DEPTH_BUFFER_BIT) b->depth = {ctx->depth, e.depthTest};
  if (mask & GL_ENABLE_BIT) b->enable = e;
  if (mask & GL_EVAL_BIT) {
    b->eval.grids = ctx->eval;
    CopyArray(b->eval.map1, e.map1);
    CopyArray(b->eval.map2, e.map2);
    b->eval.autoNormal = e.autoNormal;
  }
  if (mask & GL_FOG_BIT) b->fog = {ctx->fog, e.fog};
  if (mask & GL_HINT_BIT) b->hints = ctx->hints;
  if (mask & GL_LIGHTING_BIT) {
    b->lighting.state = ctx->lighting;
    b->lighting.lighting = e.lighting;
    b->lighting.colorMaterial = e.colorMaterial;
    CopyArray(b->lighting.light, e.light);
    // Material lives in four records that the lighting entry points to. The records are copied
    // whole, because the pointers alone would later show whatever the ring puts there.
    const LightInputRecord* in = ctx->current.lightingCursor;
    b->lighting.color[0] = *in->frontColor;
    b->lighting.color[1] = *in->backColor;
    b->lighting.specular[0] = *in->frontSpecular;
    b->lighting.specular[1] = *in->backSpecular;
  }
  if (mask & GL_LINE_BIT) b->line = {ctx->line, e.lineSmooth, e.lineStipple};
  if (mask & GL_LIST_BIT) b->listBase = ctx->listBase;
  if (mask & GL_PIXEL_MODE_BIT) {
    // Copied before the flags are set, so the save keeps the flag as it was. A descriptor saved
    // with shared at 0 marks this save as the table's owner; in a second push on top, the copy has
    // shared at 1 and the table stays with the lower save.
    b->pixel = {ctx->pixel, ctx->readBuffer};
    // The tables now belong to the save: a later pixel-map load replaces them
    // without freeing.
    for (PixelMapDesc& d : ctx->pixel.maps) d.shared = 1;
  }
  if (mask & GL_POINT_BIT) b->point = {ctx->point, e.pointSmooth};
  if (mask & GL_POLYGON_BIT) b->polygon = {ctx->polygon, e.polygonSmooth, e.polygonStipple, e.cullFace};
  if (mask & GL_POLYGON_STIPPLE_BIT) b->stipple = ctx->polygonStipple;
  if (mask & GL_SCISSOR_BIT) b->scissor = {ctx->scissor, e.scissorTest};
  if (mask & GL_STENCIL_BUFFER_BIT) b->stencilBuffer = {ctx->stencil, e.stencilTest};
  if (mask & GL_TEXTURE_BIT) {
    b->texture.state = ctx->texture;
    b->texture.texture1D = e.texture1D;
    b->texture.texture2D = e.texture2D;
    CopyArray(b->texture.texGen, e.texGen);
  }
  if (mask & GL_TRANSFORM_BIT) b->transform = {ctx->transform, e.normalize, e.clipPlaneMask};
  if (mask & GL_VIEWPORT_BIT) b->viewport = ctx->viewport;
}

// ---- Restore -------------------------------------------------------------------------

// Current colour, normal and texture coordinates go into the rings the way
// the immediate-mode entry points write them, so no vertex already sent
// changes under the restore.
void RestoreCurrent(RenderContext* ctx, const AttribSaveBlock& b) {
  uint32_t& changed = ctx->changedBits;
  ColorRecord*& color = ctx->current.colorCursor;
  // A clear bit means the current record may belong to a vertex already sent, so the cursor moves
  // on and the write goes to a fresh record. With the bit set the record is already this vertex's
  // own, and moving again would only use up the ring.
  if (!(changed & kChangedColor)) {
    color = color->next;
    changed |= kChangedColor;
  }
  color->r = b.current.color[0];
  color->g = b.current.color[1];
  color->b = b.current.color[2];
  color->a = b.current.color[3];

  LightInputRecord*& input = ctx->current.lightingCursor;
  // Normal and material share one lighting entry. If neither has changed, a new entry is taken and
  // inherits the four material pointers; if the material has changed, the entry is already new and
  // only its normal pointer moves. The next normal is read before the cursor moves.
  if (!(changed & kChangedNormal)) {
    NormalRecord* fresh = input->normal->next;
    if (!(changed & kChangedMaterial)) {
      LightInputRecord* prev = input;
      input = input->next;
      input->frontColor = prev->frontColor;
      input->backColor = prev->backColor;
      input->frontSpecular = prev->frontSpecular;
      input->backSpecular = prev->backSpecular;
    }
    input->normal = fresh;
    changed |= kChangedNormal;
  }
  input->flags = 0;
  NormalRecord* n = input->normal;
  n->nx = b.current.normal[0];
  n->ny = b.current.normal[1];
  n->nz = b.current.normal[2];
  n->flags = 0;

  TexCoordRecord*& tex = ctx->current.texCoordCursor;
  if (!(changed & kChangedTexCoord)) {
    tex = tex->next;
    changed |= kChangedTexCoord;
  }
  tex->s = b.current.texCoord[0];
  tex->t = b.current.texCoord[1];
  tex->r = b.current.texCoord[2];
  tex->q = b.current.texCoord[3];

  // These have no ring and are copied straight into the context; the edge flag still needs its
  // changed bit.
  ctx->rasterPos = b.current.rasterPos;
  ctx->rasterPosVertex = b.current.rasterVertex;
  ctx->current.currentEdgeFlag = b.current.edgeFlag;
  changed |= kChangedEdgeFlag;
}

void RestoreLighting(RenderContext* ctx, const AttribSaveBlock& b) {
  uint32_t& changed = ctx->changedBits;
  LightInputRecord* entry = ctx->current.lightingCursor;
  MaterialColorRecord* color[2] = {entry->frontColor, entry->backColor};
  MaterialSpecularRecord* spec[2] = {entry->frontSpecular, entry->backSpecular};
  // Every field is restored, so a record that already belongs to the current
  // vertex is written in place only when the vertex changed all it holds.
  constexpr uint32_t kColorRestored = kChangedAmbient | kChangedDiffuse;
  constexpr uint32_t kSpecularRestored = kChangedSpecular | kChangedEmission | kChangedShininess;
  // Index 0 tests the front-face bits and index 1 the same bits moved to the back face, matching
  // the order of color, spec and the saved arrays.
  constexpr uint32_t kColorFresh[2] = {kColorRestored, ChangedBack(kColorRestored)};
  constexpr uint32_t kSpecularFresh[2] = {kSpecularRestored, ChangedBack(kSpecularRestored)};
  bool taken = false;
  for (int f = 0; f < 2; ++f) {
    // A record is replaced only if none of its bits is set; one changed property, such as the
    // front diffuse, is enough to keep it and write over it.
    if (!(changed & kColorFresh[f])) {
      color[f] = TakeNextRecord(color[f]);
      taken = true;
    }
    if (!(changed & kSpecularFresh[f])) {
      spec[f] = TakeNextRecord(spec[f]);
      taken = true;
    }
  }
  // A new entry is needed only when some record was replaced and the vertex has no entry of its
  // own yet. It takes the current normal along, which this group does not restore.
  if (taken && !(changed & kChangedLightingEntry)) {
    LightInputRecord* next = entry->next;
    next->normal = entry->normal;
    entry = next;
    ctx->current.lightingCursor = entry;
  }
  entry->frontColor = color[0];
  entry->backColor = color[1];
  entry->frontSpecular = spec[0];
  entry->backSpecular = spec[1];
  for (int f = 0; f < 2; ++f) {
    // The saved copy holds the link of the record it came from; a plain assignment would put that
    // link into this one and break the ring.
    CopyKeepingLink(color[f], b.lighting.color[f]);
    CopyKeepingLink(spec[f], b.lighting.specular[f]);
  }
  // Ambient, diffuse, specular, emission and shininess of each face, one face
  // at a time: a both-faces bit ends as the two one-face bits.
  changed = (changed | kChangedFaceMaterial | ChangedBack(kChangedFaceMaterial)) & ~ChangedBoth(kChangedFaceMaterial);
  entry->flags = 0;

  ctx->lighting = b.lighting.state;
  ctx->enable.lighting = b.lighting.lighting;
  ctx->enable.colorMaterial = b.lighting.colorMaterial;
  CopyArray(ctx->enable.light, b.lighting.light);
  // The setter follows from the restored face and mode, so it is looked up again. A negative base
  // or property means no table entry, and the old setter then stays.
  if (ctx->enable.colorMaterial) {
    int base = MaterialFaceBase(ctx->lighting.colorMaterialFace);
    int property = MaterialPropertyIndex(ctx->lighting.colorMaterialMode);
    if (base >= 0 && property >= 0) ctx->colorMaterialProc = ColorMaterialSetterTable[base + property];
  }
}

void RestorePixelModes(RenderContext* ctx, const AttribSaveBlock& b) {
  for (int m = 0; m < kPixelMaps; ++m) {
    // A table loaded since the push is the context's own and nobody else
    // holds it.
    PixelMapDesc& now = ctx->pixel.maps[m];
    // Must run before ctx->pixel is overwritten, or the pointer would be lost. Push with table A,
    // load B, then pop: B is not shared and differs from A, so it is freed and A returns with its
    // saved flag. With no load in between, the table is still A and stays.
    if (now.table && !now.shared && now.table != b.pixel.modes.maps[m].table) ContextFree(ctx, now.table);
  }
  ctx->pixel = b.pixel.modes;
  ctx->readBuffer = b.pixel.readBuffer;
}

// name and params are references into ctx->texture, which already holds the saved values, so
// changes made here correct the restored state in place.
void RestoreBinding(uint32_t& name, TextureParams& params, TextureObject*& current,
                    TextureObject* fallback) {
  TextureObject* found = nullptr;
  if (name != 0) {
    EnterCriticalSection(&TextureNameLock);
    found = FindTextureObject(name);
    LeaveCriticalSection(&TextureNameLock);
  }
  if (found) {
    current = found;
    // The saved parameters go back into the object itself, so a change made to it after the push
    // is undone.
    found->params = params;
  } else if (name == 0) {
    current = fallback;
    fallback->params = params;
  } else {
    // Deleted since the push.
    current = fallback;
    // Here the copy runs the other way: the saved parameters belonged to the deleted object, so
    // the state takes on those of the default texture and its name.
    params = fallback->params;
    name = fallback->name;
  }
}

void RestoreTexture(RenderContext* ctx, const AttribSaveBlock& b) {
  // Comes first, because RestoreBinding starts from the saved names and parameters and may then
  // change them.
  ctx->texture = b.texture.state;
  ctx->enable.texture1D = b.texture.texture1D;
  ctx->enable.texture2D = b.texture.texture2D;
  CopyArray(ctx->enable.texGen, b.texture.texGen);
  TextureState& t = ctx->texture;
  RestoreBinding(t.boundName1D, t.texParams1D, ctx->currentTexture1D, &ctx->defaultTexture1D);
  RestoreBinding(t.boundName2D, t.texParams2D, ctx->currentTexture2D, &ctx->defaultTexture2D);
}

void RestoreViewport(RenderContext* ctx, const AttribSaveBlock& b) {
  // The window may have been resized since the push, so the present height is kept and the top row
  // worked out from it. With height 600, y 10 and viewport height 100 the top is 600 - (10 + 100)
  // = 490.
  int32_t windowHeight = ctx->viewport.windowHeight;
  ctx->viewport = b.viewport;
  ViewportState& vp = ctx->viewport;
  vp.windowHeight = windowHeight;
  double top = double(windowHeight) - (double(vp.viewport[1]) + double(vp.viewport[3]));
  vp.viewportTop = int32_t(std::trunc(top));
}

void Restore(RenderContext* ctx, const AttribSaveBlock& b) {
  const uint32_t mask = b.mask;
  EnableState& e = ctx->enable;
  // Bits are added and not assigned, so changes still pending from before the pop are kept.
  for (const GroupDirty& g : kGroupDirty)
    if (mask & g.bit)
      for (int w = 0; w < kDirtyWordCount; ++w) ctx->dirtyWords[w] |= g.words[w];

  if (mask & GL_ACCUM_BUFFER_BIT) ctx->accum = b.accum;
  if (mask & GL_COLOR_BUFFER_BIT) {
    ctx->colorBuffer = b.color.buffer;
    e.alphaTest = b.color.alphaTest;
    e.blend = b.color.blend;
    e.dither = b.color.dither;
    e.logicOp = b.color.logicOp;
    ctx->palette.paletteMask = b.color.paletteMask;
    ctx->palette.currentPalette = b.color.currentPalette;
    ctx->palette.clearPalette = b.color.clearPalette;
  }
  if (mask & GL_CURRENT_BIT) RestoreCurrent(ctx, b);
  if (mask & GL_DEPTH_BUFFER_BIT) {
    ctx->depth = b.depth.depth;
    e.depthTest = b.depth.test;
  }
  // Flags written by the groups above are set again here, to the same values, because both copies
  // were taken in the same push; the order of the groups therefore does not matter for them.
  if (mask & GL_ENABLE_BIT) e = b.enable;
  if (mask & GL_EVAL_BIT) {
    ctx->eval = b.eval.grids;
    CopyArray(e.map1, b.eval.map1);
    CopyArray(e.map2, b.eval.map2);
    e.autoNormal = b.eval.autoNormal;
  }
  if (mask & GL_FOG_BIT) {
    ctx->fog = b.fog.fog;
    e.fog = b.fog.on;
  }
  if (mask & GL_HINT_BIT) ctx->hints = b.hints;
  if (mask & GL_LIGHTING_BIT) RestoreLighting(ctx, b);
  if (mask & GL_LINE_BIT) {
    ctx->line = b.line.line;
    e.lineSmooth = b.line.smooth;
    e.lineStipple = b.line.stipple;
  }
  if (mask & GL_LIST_BIT) ctx->listBase = b.listBase;
  if (mask & GL_PIXEL_MODE_BIT) RestorePixelModes(ctx, b);
  if (mask & GL_POINT_BIT) {
    ctx->point = b.point.point;
    e.pointSmooth = b.point.smooth;
  }
  if (mask & GL_POLYGON_BIT) {
    ctx->polygon = b.polygon.polygon;
    e.polygonSmooth = b.polygon.smooth;
    e.polygonStipple = b.polygon.stipple;
    e.cullFace = b.polygon.cull;
  }
  if (mask & GL_POLYGON_STIPPLE_BIT) ctx->polygonStipple = b.stipple;
  if (mask & GL_SCISSOR_BIT) {
    ctx->scissor = b.scissor.box;
    // The top row as the window is now, like the viewport's.
    ctx->scissor.scissorTop = ScissorTop(ctx);
    e.scissorTest = b.scissor.test;
  }
  if (mask & GL_STENCIL_BUFFER_BIT) {
    ctx->stencil = b.stencilBuffer.stencil;
    e.stencilTest = b.stencilBuffer.test;
  }
  if (mask & GL_TEXTURE_BIT) RestoreTexture(ctx, b);
  if (mask & GL_TRANSFORM_BIT) {
    ctx->transform = b.transform.state;
    e.normalize = b.transform.normalize;
    e.clipPlaneMask = b.transform.clipPlaneMask;
  }
  if (mask & GL_VIEWPORT_BIT) RestoreViewport(ctx, b);
}

}  // namespace

void ReleaseSavedPixelMaps(RenderContext* ctx) {
  if (!ctx->attribStackTop) return;
  // Only blocks below the top count. A popped block keeps its old descriptors, but its tables went
  // back to the context, and freeing them here would take them away from it.
  for (void** slot = ctx->attribStack; slot < ctx->attribStackTop; ++slot) {
    auto* b = static_cast<AttribSaveBlock*>(*slot);
    if (!b) break;
    // Without this test a reused block could offer descriptors left from an older push that did
    // save pixel maps.
    if (!(b->mask & GL_PIXEL_MODE_BIT)) continue;
    for (PixelMapDesc& d : b->pixel.modes.maps) {
      if (d.table && !d.shared) ContextFree(ctx, d.table);
      // Cleared for shared tables too, whose owner is a lower save; a second call then finds
      // nothing to free.
      d.table = nullptr;
    }
  }
}

void FreeAttributeStack(RenderContext* ctx) {
  ReleaseSavedPixelMaps(ctx);  // saves still on the stack own the tables they took
  // Goes over the whole array and not just up to the top, because popped blocks stay allocated.
  // Levels are filled from the bottom, so the first null ends the used part.
  for (void*& block : ctx->attribStack) {
    if (!block) break;
    ContextFree(ctx, block);
    block = nullptr;
  }
  ctx->attribStackTop = ctx->attribStack;
}

void glPushAttrib(GLbitfield mask) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  void**& top = ctx->attribStackTop;
  // top points at the next free slot, so one past the last slot means a full stack; nothing is
  // saved then and the depth stays as it was.
  if (top == &ctx->attribStack[kAttribStackDepth]) return SetError(ctx, GL_STACK_OVERFLOW);
  // Each level allocates its block on first use and keeps it. If the allocation fails, top has not
  // moved, so a later pop meets the level below.
  if (!*top) {
    *top = ContextCalloc(ctx, 1, sizeof(AttribSaveBlock));
    if (!*top) return;  // GL_OUT_OF_MEMORY recorded by the allocation
  }
  auto* block = static_cast<AttribSaveBlock*>(*top);
  block->mask = mask;
  ++top;
  Save(ctx, block, mask);
}

void glPopAttrib() {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  void**& top = ctx->attribStackTop;
  if (top == &ctx->attribStack[0]) return SetError(ctx, GL_STACK_UNDERFLOW);
  --top;
  Restore(ctx, *static_cast<const AttribSaveBlock*>(*top));
}

}  // namespace kmx::icd
