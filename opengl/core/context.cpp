// GL defaults of a context at its first make-current, and the procedure set
// it runs with.
#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "core/matrix.h"
#include "core/render_context.h"
#include "core/services.h"
#include "kmx/user.h"

namespace kmx::icd {

namespace {

// Only the top 24 bits are set, so it converts to float exactly, where 0xFFFFFFFF would round up
// to 2^32. HwClearProc scales depth by the same value, 4294967040.
constexpr uint32_t kDepthMax = 0xFFFFFF00;

// Links entries 0 to kRingSize - 1 in a circle. The extra entry at kRingSize stays outside it, so
// following next from inside the ring does not reach it.
template <typename T>
void CloseRing(T (&ring)[kRingSize + 1]) {
  for (int i = 0; i < kRingSize; ++i) ring[i].next = &ring[(i + 1) % kRingSize];
}

void BuildRecordRings(RenderContext* ctx) {
  CloseRing(ctx->normalRing);
  CloseRing(ctx->lightingRing);
  CloseRing(ctx->colorRing);
  CloseRing(ctx->texCoordRing);
  CloseRing(ctx->frontColorRing);
  CloseRing(ctx->backColorRing);
  CloseRing(ctx->frontSpecularRing);
  CloseRing(ctx->backSpecularRing);
  for (int i : {0, kRingSize}) {  // the first ring record and the pinned one
    // Without these pointers the default normal could not be stored, as InitContextState writes it
    // through lighting record 0.
    LightInputRecord& in = ctx->lightingRing[i];
    in.normal = &ctx->normalRing[i];
    in.frontColor = &ctx->frontColorRing[i];
    in.backColor = &ctx->backColorRing[i];
    in.frontSpecular = &ctx->frontSpecularRing[i];
    in.backSpecular = &ctx->backSpecularRing[i];
  }
  ctx->current.lightingCursor = &ctx->lightingRing[0];
  ctx->current.colorCursor = &ctx->colorRing[0];
  for (int i = 0; i < 4; ++i) ctx->vertexRing[i] = &ctx->vertices[i];
  // The first vertex shares the current lighting record, so the current normal and colour records
  // can be reached from it.
  ctx->vertices[0].lightInputRecord = ctx->current.lightingCursor;
  ctx->polygonCount = 0;
}

}  // namespace

// Returns FALSE before writing to the context when the window has no pixel format or it cannot be
// described. The order counts: the format facts decide the draw buffer and stencil masks, the
// client size feeds viewport and scissor, and the rings must exist before the current colour and
// normal are written.
BOOL InitContextState(RenderContext* ctx) {
  // 1-2: the pixel format.
  int index = GetPixelFormat(ctx->dc);
  if (index == 0) return FALSE;
  PIXELFORMATDESCRIPTOR pfd{};
  if (DescribePixelFormat(ctx->dc, index, sizeof pfd, &pfd) == 0) return FALSE;
  ctx->pixelFormat = index;
  PixelFormatFacts& f = ctx->format;
  f.colorIndex = pfd.iPixelType == PFD_TYPE_COLORINDEX;
  f.rgba = pfd.iPixelType == PFD_TYPE_RGBA;
  f.auxBuffers = pfd.cAuxBuffers;
  f.accum = pfd.cAccumBits != 0;
  f.accumBits = pfd.cAccumBits;
  f.doubleBuffer = (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
  f.stereo = (pfd.dwFlags & PFD_STEREO) != 0;
  f.depth = pfd.cDepthBits != 0;
  f.depthBits = pfd.cDepthBits;
  f.stencil = pfd.cStencilBits != 0;
  f.stencilBits = pfd.cStencilBits;
  f.alpha = pfd.cAlphaBits != 0;
  f.alphaBits = pfd.cAlphaBits;
  f.indexBits = f.colorIndex ? pfd.cColorBits : 0;
  if (pfd.cColorBits == 24 || pfd.cColorBits == 32) f.redBits = f.greenBits = f.blueBits = 8;
  ctx->depthMax = kDepthMax;

  // 3-4
  uint32_t buffer = f.doubleBuffer ? GL_BACK : GL_FRONT;
  ctx->colorBuffer.drawBuffer = buffer;
  ctx->readBuffer.resolved = ctx->readBuffer.given = buffer;
  ctx->maxViewportDims = 2048;
  // Idle handlers keep the pointers callable until real procedures replace them, as
  // InstallHardwareProcs does for the clear, bitmap and begin procedures.
  for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;

  // 5-6
  ReadClientSize(ctx->window, &ctx->clientWidth, &ctx->clientHeight);
  kmx::icd::glViewport(0, 0, ctx->clientWidth, ctx->clientHeight);
  kmx::icd::glScissor(0, 0, ctx->clientWidth, ctx->clientHeight);
  // Equal scale and centre map a depth of -1 to 0 and +1 to depthMax.
  ctx->viewport.depthScale = ctx->viewport.depthCentre = float(ctx->depthMax) * 0.5f;

  // 7-8
  BuildRecordRings(ctx);
  ctx->colorMaterialProc = &IdleHandlerOf<const float*>;
  ctx->clearProc = &IdleHandlerOf<uint32_t>;
  ctx->endProc = &IdleHandler;
  ctx->pixelProcs.bitmap = &IdleHandlerOf<int32_t, int32_t, float, float, float, float, const uint8_t*>;
  for (ContextProc& p : ctx->beginProcs) p = &IdleHandler;
  ctx->evalCoordProcs.coord1 = &EvalCoord1Proc;
  ctx->evalCoordProcs.coord2 = &EvalCoord2Proc;
  ctx->rectProc = &DrawRectAsQuad;

  // 9-10
  ctx->attribStackTop = &ctx->attribStack[0];
  HintState& hints = ctx->hints;
  hints.perspectiveCorrection = hints.pointSmooth = hints.lineSmooth = hints.polygonSmooth = hints.fog =
      GL_DONT_CARE;
  VertexRecord& rp = ctx->rasterPosVertex;
  // With the 4096 bias this is window position 0, 0.
  rp.window[0] = rp.window[1] = 4096.0f;
  rp.clip[3] = 1.0f;
  rp.object[3] = 1.0f;
  ctx->rasterPos.vertex = &rp;
  for (float& c : ctx->rasterPos.color) c = 1.0f;
  // Points at the raster position's own colour array, so a later change to that array is seen
  // through the vertex.
  rp.drawColor = ctx->rasterPos.color;
  ctx->rasterPos.texCoord[3] = 1.0f;
  ctx->rasterPos.valid = 1;

  // 11-13
  InitLightingState(ctx);
  ctx->fog.density = 1.0f;
  ctx->fog.mode = GL_EXP;
  ctx->fog.end = 1.0f;
  InitTextureState(ctx);
  InitMatrixState(ctx);

  // 14
  ctx->point = {1.0f, 1};
  ctx->line = {1.0f, 1, 0xFFFF, 1};
  ctx->polygon = {GL_FILL, GL_FILL, GL_BACK, GL_CCW};
  ctx->current.currentEdgeFlag = 1;
  for (uint32_t& row : ctx->polygonStipple.rows) row = 0xFFFFFFFF;

  // 15-16
  PixelModeState& px = ctx->pixel;
  for (float& s : px.scale) s = 1.0f;
  px.zoomX = px.zoomY = 1.0f;
  // The ten pixel map names are consecutive GL constants, so counting from the first to the last
  // visits each map once.
  for (uint32_t map = GL_PIXEL_MAP_I_TO_I; map <= GL_PIXEL_MAP_A_TO_A; ++map) InitPixelMap(ctx, map);
  ctx->pack.alignment = ctx->unpack.alignment = 4;

  // 17-18
  InitEvaluatorState(ctx);
  StencilState& st = ctx->stencil;
  st.func = GL_ALWAYS;
  // 8 stencil bits give 0xFF and no bits give 0. The case of 32 is split off because shifting a
  // 32-bit value by 32 is undefined.
  st.valueMask = st.writeMask = f.stencilBits >= 32 ? 0xFFFFFFFFu : (1u << f.stencilBits) - 1;
  st.fail = st.depthFail = st.depthPass = GL_KEEP;
  ctx->depth.func = GL_LESS;
  ctx->depth.clear = 1.0;
  ctx->depth.writeMask = 1;

  // 19
  ctx->renderMode = GL_RENDER;
  ColorBufferState& cb = ctx->colorBuffer;
  cb.alphaFunc = GL_ALWAYS;
  cb.blendSrc = GL_ONE;
  cb.blendDst = GL_ZERO;
  cb.blendEquation = GL_FUNC_ADD_EXT;
  cb.logicOp = GL_COPY;
  for (uint8_t& m : cb.colorWriteMask) m = 1;

  // 20-21
  if (f.rgba) {
    ColorRecord* c = ctx->current.colorCursor;
    c->r = c->g = c->b = c->a = 1.0f;
    cb.indexWriteMask = 255;
  }
  // Goes through the pointer that BuildRecordRings put in lighting record 0, so it cannot move
  // ahead of that call.
  NormalRecord* n = ctx->current.lightingCursor->normal;
  n->nx = n->ny = 0.0f;
  n->nz = 1.0f;

  // 22
  ctx->enable.dither = 1;
  ctx->listBase = 0;
  ctx->listNamespace = static_cast<ListNamespace*>(ContextCalloc(ctx, 1, sizeof(ListNamespace)));
  ctx->openList = nullptr;
  ctx->listWritePointer = nullptr;

  // 23-25
  for (uint32_t& w : ctx->dirtyWords) w = kAllDirty;
  ctx->changedBits = kChangedAtInit;
  ctx->palette.paletteMask = 0;
  ctx->palette.currentPalette = 0;
  ctx->palette.clearPalette = 0;
  ctx->currentProcTable = &ExecuteProcTable;
  return TRUE;
}

// Runs after InitContextState, which sets the client size and double-buffer flag that
// LayoutCommandBuffer reads and would put idle handlers back over several of these procedures. The
// buffer view must be mapped by then too.
BOOL InstallHardwareProcs(RenderContext* ctx) {
  LayoutCommandBuffer(ctx);
  ctx->rasterPosProcs[0] = &RasterPos2Proc;
  ctx->rasterPosProcs[1] = &RasterPos3Proc;
  ctx->rasterPosProcs[2] = &RasterPos4Proc;
  ctx->clearProc = &HwClearProc;
  ctx->pixelProcs.bitmap = &BitmapProc;
  ctx->pixelProcs.draw = &DrawPixelsProc;
  ctx->pixelProcs.read = &ReadPixelsProc;
  ctx->pixelProcs.copy = &CopyPixelsProc;
  ctx->flushProc = ctx->finishProc = &FlushCommandBuffer;
  ctx->validateProc = &ValidateState;
  // The index is the GL primitive mode, from GL_POINTS at 0 to GL_POLYGON at 9, so the order of
  // both begin tables is fixed.
  for (int i = 0; i < 10; ++i) ctx->beginProcs[i] = PrimitiveBeginTable[i];
  ctx->palette.paletteCount = BoardCode() == 202 ? 7 : 8;
  // Of the procedures set above, only flush, finish, validate and begin are replaced for a
  // geometry engine. HwClearProc can stay, since it flushes through ctx->flushProc and so reaches
  // whichever version is installed.
  if (HasGeometryEngine()) {
    static constexpr ContextProc kHwBegin[10] = {
        &HwBeginPoints,        &HwBeginLines,       &HwBeginLineLoop, &HwBeginLineStrip,
        &HwBeginTriangles,     &HwBeginTriangleStrip, &HwBeginTriangleFan, &HwBeginQuads,
        &HwBeginQuadStrip,     &HwBeginPolygon};
    ctx->flushProc = ctx->finishProc = &HwFlushCommandBuffer;
    // The prologue in front of the first half travels as a pass-through block.
    ctx->hwBlockHeader = ctx->halfStart - 1 - kPrologueWords;
    ctx->validateProc = &HwValidateBegin;
    for (int i = 0; i < 10; ++i) ctx->beginProcs[i] = kHwBegin[i];
  }
  return TRUE;
}

}  // namespace kmx::icd
