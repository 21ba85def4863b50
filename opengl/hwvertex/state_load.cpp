// Geometry state loads: the engine transforms vertices itself, so changed
// matrices and the viewport reach it before the next primitive.
#include <GL/gl.h>

#include <bit>
#include <cstring>

#include "core/services.h"
#include "hwvertex/stream.h"
#include "kmx/checked_convert.h"
#include "kmx/geometry.h"

namespace kmx::icd {

namespace {

using namespace dirty;

// Room before the first record, and before the transform record.
constexpr ptrdiff_t kLoadRoomBytes = 136;
// The transform record at its largest: one header word, two 16-word matrices, six viewport words,
// the clip-plane word and six planes of four floats make 64 words, 256 bytes.
constexpr ptrdiff_t kTransformRoomBytes = 256;
// The five small records together: light-model ambient 4 words, fog 7, point size 2, line state 4
// and mode bits 3 make 20 words, 80 bytes.
constexpr ptrdiff_t kSmallLoadsRoomBytes = 80;
// 178 words: the header, the enable and change word, and 22 words for each of eight lights. A
// field added to the light loop must raise this.
constexpr ptrdiff_t kLightsRoomBytes = 712;
constexpr uint32_t kLightChanges = kLightingLightEnable | kLightingLights;

// An unknown mode yields 0, the same code ChangedModeFields sends when fog is off.
uint32_t FogCode(uint32_t mode) { return mode == GL_LINEAR ? 1 : mode == GL_EXP ? 2 : mode == GL_EXP2 ? 3 : 0; }
uint32_t FaceCode(uint32_t face) {
  return face == GL_FRONT ? 1 : face == GL_BACK ? 2 : face == GL_FRONT_AND_BACK ? 3 : 0;
}
uint32_t PropertyCode(uint32_t mode) {
  switch (mode) {
    case GL_DIFFUSE: return 1;
    case GL_SPECULAR: return 2;
    case GL_EMISSION: return 3;
    case GL_AMBIENT_AND_DIFFUSE: return 5;
    default: return 0;  // GL_AMBIENT
  }
}
// GL_FILL has no bit of its own: it is the absence of both the point and the line bit.
uint32_t PolygonModeBits(uint32_t mode, uint32_t point, uint32_t line) {
  return mode == GL_POINT ? point : mode == GL_LINE ? line : 0;
}

// The mode-bit fields whose state changed (mask) and their values.
struct ModeFields {
  uint32_t mask = 0, value = 0;
  // A changed field enters the mask even when its new value is 0; that is how a state turned off
  // gets cleared. The value is cut to the field so that it cannot spill into a neighbour.
  void Set(bool changed, uint32_t field, uint32_t bits) {
    if (!changed) return;
    mask |= field;
    value |= bits & field;
  }
};

// Gathers the mode bits from the dirty words, leaving unchanged fields out of the mask. Turning
// off fog alone, for instance, yields a mask of kModeFogField and a value of 0.
ModeFields ChangedModeFields(const RenderContext* ctx) {
  using namespace geometry;
  const uint32_t* d = ctx->dirtyWords;
  const uint32_t t = d[kDirtyTransform], l = d[kDirtyLighting], r = d[kDirtyRaster];
  const EnableState& on = ctx->enable;
  const LightingState& lit = ctx->lighting;
  ModeFields f;
  f.Set(l & kLightingEnable, kModeLighting, on.lighting ? kModeLighting : 0);
  f.Set(l & kLightingLocalViewer, kModeLocalViewer, lit.localViewer ? kModeLocalViewer : 0);
  f.Set(l & kLightingTwoSide, kModeTwoSided, lit.twoSide ? kModeTwoSided : 0);
  f.Set(t & kTransformCullFaceEnable, kModeCull, on.cullFace ? kModeCull : 0);
  f.Set(t & kTransformCullFace, kModeCullFront, ctx->polygon.cullFaceMode == GL_FRONT ? kModeCullFront : 0);
  f.Set(t & kTransformFrontFace, kModeFrontCW, ctx->polygon.frontFace == GL_CW ? kModeFrontCW : 0);
  f.Set(l & kLightingColorMaterialEnable, kModeColourMaterial, on.colorMaterial ? kModeColourMaterial : 0);
  // Face and property travel as one field, so both are sent when either changes. GL_FRONT_AND_BACK
  // with GL_AMBIENT_AND_DIFFUSE packs 3 at the face shift and 5 at the mode shift.
  f.Set(l & kLightingColorMaterial, kModeColourMaterialFields,
        FaceCode(lit.colorMaterialFace) << kModeColourMaterialFaceShift |
            PropertyCode(lit.colorMaterialMode) << kModeColourMaterialModeShift);
  // Enable and mode share one field, so a mode change while fog is off still sends 0.
  f.Set(l & (kLightingFogEnable | kLightingFogMode), kModeFogField,
        on.fog ? FogCode(ctx->fog.mode) << kModeFogShift : 0);
  f.Set(l & kLightingShadeModel, kModeSmooth, lit.shadeModel == GL_SMOOTH ? kModeSmooth : 0);
  f.Set(l & kLightingNormalizeEnable, kModeNormalize, on.normalize ? kModeNormalize : 0);
  f.Set(r & kRasterLineSmoothEnable, kModeLineSmooth, on.lineSmooth ? kModeLineSmooth : 0);
  f.Set(r & kRasterLineStippleEnable, kModeLineStipple, on.lineStipple ? kModeLineStipple : 0);
  f.Set(d[kDirtyTexture] & kTextureEnable, kModeTexture, (on.texture1D || on.texture2D) ? kModeTexture : 0);
  f.Set(d[kDirtyFrameBuffer] & kFrameBufferDepthTestEnable, kModeDepthTest, on.depthTest ? kModeDepthTest : 0);
  f.Set(d[kDirtyFrameBuffer] & kFrameBufferAlphaTestEnable, kModeAlphaTest, on.alphaTest ? kModeAlphaTest : 0);
  f.Set(t & kTransformPolygonMode, kModeFrontLine | kModeFrontPoint | kModeBackLine | kModeBackPoint,
        PolygonModeBits(ctx->polygon.frontMode, kModeFrontPoint, kModeFrontLine) |
            PolygonModeBits(ctx->polygon.backMode, kModeBackPoint, kModeBackLine));
  return f;
}

ptrdiff_t RoomBytes(const RenderContext* ctx) {
  return (reinterpret_cast<const uint8_t*>(ctx->commandLimit) -
          reinterpret_cast<const uint8_t*>(ctx->commandWritePointer));
}

void Put(RenderContext* ctx, uint32_t word) { *ctx->commandWritePointer++ = word; }
void PutFloat(RenderContext* ctx, float f) { Put(ctx, std::bit_cast<uint32_t>(f)); }
void PutMatrix(RenderContext* ctx, const float (&m)[16]) {
  for (float f : m) PutFloat(ctx, f);
}

// Opens a record whose header is filled in by CloseLoad; a record without
// parts is taken back.
uint32_t* OpenLoad(RenderContext* ctx) { return ctx->commandWritePointer++; }
// The length handed to make leaves out the header itself: a record holding one matrix has length
// 16. No flush may come between OpenLoad and this call, since header points into the current half.
void CloseLoad(RenderContext* ctx, uint32_t* header, uint32_t parts, uint32_t (*make)(uint32_t, uint32_t)) {
  if (parts == 0) {
    ctx->commandWritePointer = header;
    return;
  }
  *header = make(parts, uint32_t(ctx->commandWritePointer - header - 1));
}

// Flushes with a reserved header, so that the new half's prologue block is
// closed by its own rule.
void FlushBetweenLoads(RenderContext* ctx) {
  // The flush procedure closes the block at hwBlockHeader first. The old header there belongs to a
  // block already closed, and closing it again would stretch it over the records written since;
  // the fresh, empty one is simply given back.
  ctx->hwBlockHeader = ctx->commandWritePointer++;
  ctx->flushProc(ctx);
  HwClosePassThroughBlock(ctx);
}

}  // namespace

// Writes a record for each group of state whose dirty bits are set, checking the room before each
// large one so that no record is split between halves. The dirty words are only read here, so
// clearing them is left to the caller's side. On return a new pass-through block is open.
void HwLoadGeometryState(RenderContext* ctx) {
  // Signed: the write pointer never stands past the limit.
  if (RoomBytes(ctx) < kLoadRoomBytes) ctx->flushProc(ctx);
  // Load records stand outside pass-through blocks, so the open block must end before the first of
  // them. After a flush this closes the new half's prologue block.
  HwClosePassThroughBlock(ctx);
  const uint32_t* d = ctx->dirtyWords;

  uint32_t* header = OpenLoad(ctx);
  uint32_t parts = 0;
  // A plane change alone sends the planes too: the engine would keep stale ones.
  if (d[kDirtyTexture] & (kTextureGenEnable | kTextureGen)) {
    parts |= geometry::kTextureGeneration;
    // The selector word is reserved now and filled in as the coordinates are visited, four bits
    // for each. Zero means no generation; otherwise the low two bits of the GL mode plus 1, so eye
    // linear is 1, object linear 2 and sphere map 3. With s object linear and t sphere mapped the
    // word is 0x32, and only the plane of s follows.
    uint32_t* selector = ctx->commandWritePointer++;
    *selector = 0;
    for (int i = 0; i < 4; ++i) {  // s, t, r, q
      if (!ctx->enable.texGen[i]) continue;
      const TexGenState& g = ctx->texture.texGen[i];
      *selector |= ((g.mode & 3) + 1) << (4 * i);
      if (g.mode == GL_EYE_LINEAR)
        for (float f : g.eyePlane) PutFloat(ctx, f);
      else if (g.mode == GL_OBJECT_LINEAR)
        for (float f : g.objectPlane) PutFloat(ctx, f);
    }
  }
  if (d[kDirtyTexture] & kTextureMatrix) {
    parts |= geometry::kTextureMatrix;
    PutMatrix(ctx, ctx->textureTop->matrix);
  }
  CloseLoad(ctx, header, parts, &geometry::TextureHeader);

  if (RoomBytes(ctx) < kTransformRoomBytes) FlushBetweenLoads(ctx);
  header = OpenLoad(ctx);
  parts = 0;
  const uint32_t t = d[kDirtyTransform];
  if (t & kTransformModelview) {
    parts |= geometry::kTransformModelview;
    PutMatrix(ctx, ctx->modelviewTop->matrix);
  }
  if (t & kTransformProjection) {
    parts |= geometry::kTransformProjection;
    PutMatrix(ctx, ctx->projectionTop->matrix);
  }
  // Viewport and depth range form one part, so a change of either sends both. Two integers precede
  // the near depth and two more the far depth; the engine's layout depends on this interleaving.
  if (t & (kTransformViewport | kTransformDepthRange)) {
    parts |= geometry::kTransformViewport;
    const ViewportState& vp = ctx->viewport;
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[0])));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[1])));
    PutFloat(ctx, float(vp.depthNear));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[2])));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[3])));
    PutFloat(ctx, float(vp.depthFar));
  }
  if (t & kTransformClipPlaneEnable) {
    parts |= geometry::kTransformClipPlanes;
    // The shift brings the plane-change bits down to bits 0 to 5, one for each plane. If planes 0
    // and 2 changed, the value is 5 and eight floats follow the word.
    const uint32_t changed = (t & kTransformClipPlanes) >> 13;
    Put(ctx, geometry::ClipPlanesWord(ctx->enable.clipPlaneMask, changed));
    for (int i = 0; i < 6; ++i)
      if (changed & (1u << i))
        for (float f : ctx->transform.eyeClipPlanes[i]) PutFloat(ctx, f);
  }
  CloseLoad(ctx, header, parts, &geometry::TransformHeader);

  const uint32_t l = d[kDirtyLighting], r = d[kDirtyRaster];
  if (l & kLightChanges) {
    if (RoomBytes(ctx) < kLightsRoomBytes) FlushBetweenLoads(ctx);
    // Brings the light-change bits down to bits 0 to 7, to match the light index.
    const uint32_t changed = (l & kLightingLights) >> 7;
    uint32_t enabled = 0;
    for (int i = 0; i < 8; ++i)
      if (ctx->enable.light[i]) enabled |= 1u << i;
    // No CloseLoad is needed here: the mask word is always written, so the record is never empty.
    header = ctx->commandWritePointer++;
    // With lights 0 and 3 enabled and only light 3 changed, the word is 0x90008. A mere enable or
    // disable sends this word with no light data after it.
    Put(ctx, enabled << 16 | changed);
    for (int i = 0; i < 8; ++i) {
      // Selection goes by change and not by enable, so a light altered while off is already loaded
      // when it is turned on.
      if (!(changed & (1u << i))) continue;
      const LightSource& s = ctx->lighting.lights[i];
      for (int k = 0; k < 3; ++k) PutFloat(ctx, s.ambient[k]);
      for (int k = 0; k < 3; ++k) PutFloat(ctx, s.diffuse[k]);
      for (int k = 0; k < 3; ++k) PutFloat(ctx, s.specular[k]);
      for (float f : s.eyePosition) PutFloat(ctx, f);
      for (float f : s.spotDirection) PutFloat(ctx, f);
      PutFloat(ctx, s.spotExponent);
      PutFloat(ctx, s.spotCutoff);
      PutFloat(ctx, s.constantAttenuation);
      PutFloat(ctx, s.linearAttenuation);
      PutFloat(ctx, s.quadraticAttenuation);
    }
    *header = geometry::LightsHeader(uint32_t(ctx->commandWritePointer - header - 1));
  }
  // One check covers all the records below, which therefore need no flush between them.
  if (RoomBytes(ctx) < kSmallLoadsRoomBytes) FlushBetweenLoads(ctx);
  if (l & kLightingModelAmbient) {
    Put(ctx, geometry::kLightModelAmbientHeader);
    for (int i = 0; i < 3; ++i) PutFloat(ctx, ctx->lighting.modelAmbient[i]);
  }
  if (l & kLightingFogParameter) {
    const FogState& fog = ctx->fog;
    Put(ctx, geometry::kFogHeader);
    PutFloat(ctx, fog.density);
    for (int i = 0; i < 3; ++i) PutFloat(ctx, fog.color[i]);
    PutFloat(ctx, fog.start);
    PutFloat(ctx, fog.end);
  }
  if (r & kRasterPointSize) {
    Put(ctx, geometry::kPointSizeHeader);
    PutFloat(ctx, ctx->point.size);
  }
  // Width and stipple share a record, so a change of one sends the current value of the other too.
  if (r & (kRasterLineStipple | kRasterLineWidth)) {
    Put(ctx, geometry::kLineStateHeader);
    PutFloat(ctx, ctx->line.width);
    Put(ctx, uint32_t(ctx->line.stippleRepeat) & 0xFFFF);
    Put(ctx, ctx->line.stipplePattern);
  }
  // With lighting turned on, or the back faces lit apart, the next vertex
  // loads the material the engine may not hold.
  if ((l & kLightingEnable) && ctx->enable.lighting)
    ctx->hwPendingMaterial |= kChangedFaceMaterial | ChangedBack(kChangedFaceMaterial);
  // Runs for a change in either direction, and also when lighting itself was not touched.
  if (l & kLightingTwoSide) ctx->hwPendingMaterial |= ChangedBack(kChangedFaceMaterial);
  const ModeFields modes = ChangedModeFields(ctx);
  if (modes.mask) {
    Put(ctx, geometry::kModeBitsHeader);
    Put(ctx, modes.mask);
    Put(ctx, modes.value);
  }

  // Reserves the header of the block that later writes go into. Without it hwBlockHeader would
  // still name a block from before the loads, and the next close would overwrite that header with
  // a length spanning them.
  ctx->hwBlockHeader = ctx->commandWritePointer++;
}

}  // namespace kmx::icd
