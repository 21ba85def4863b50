// glBegin and glEnd, the begin procedures that fill a primitive's routine
// block and start its vertex state machine, the end procedures and the
// re-pickers that switch a primitive to routines with a colour per vertex.
#include <GL/gl.h>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "core/routine_table.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"

namespace kmx::icd {

namespace {

enum class Kind { Points, Lines, LineStrip, Triangles, Strip, Fan, Polygon, Quads, QuadStrip };

PrimitiveFn Routine(int base, uint32_t index) { return PrimitiveRoutineTable[base + int(index & 0xFF)]; }

void WriteRasterModeLoad(RenderContext* ctx) {
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  w[0] = kLoadRasterMode;
  w[1] = RasterMode(ctx);
  ctx->commandWritePointer = w + 2;
}


// The stateFlags bits a primitive copies into primitiveFlags at its begin.
constexpr uint32_t kPointFlags = kFlagColorPerVertex;
constexpr uint32_t kLineFlags = kFlagColorPerVertex | kFlagWideLines;
constexpr uint32_t kStripFlags = kLineFlags | kFlagStippledLines;  // strips, loops and polygon outlines

struct KindInfo {
  int block;
  int stageBase;
  PrimitiveFn affineClipper;
  PrimitiveFn projectiveClipper;
  ContextProc switchProc;
  uint32_t flagMask;
};

KindInfo InfoOf(Kind kind) {
  switch (kind) {
    case Kind::Points:
      return {kBlockPoints, kPointStageRoutines, nullptr, nullptr, &SwitchToProjectivePoints, kPointFlags};
    case Kind::Lines:
      return {kBlockLines, kLineStageRoutines, &ClipLine, &ClipLineProjective, &SwitchToProjectiveLines, kLineFlags};
    case Kind::LineStrip:
      return {kBlockLineStrip, kLineStageRoutines, &ClipLine, &ClipLineProjective, &SwitchToProjectiveLines,
              kStripFlags};
    case Kind::Triangles:
      return {kBlockTriangles, kTriangleStageRoutines, &ClipTriangle, &ClipTriangleProjective,
              &SwitchToProjectiveTriangles, kStripFlags};
    case Kind::Strip:
      return {kBlockTriangleStrip, kTriangleStageRoutines, &ClipTriangle, &ClipTriangleProjective,
              &SwitchToProjectiveTriangles, kStripFlags};
    case Kind::Fan:
      return {kBlockFan, kTriangleStageRoutines, &ClipTriangle, &ClipTriangleProjective,
              &SwitchToProjectiveTriangles, kStripFlags};
    case Kind::Polygon:
      return {kBlockFan, kTriangleStageRoutines, &ClipTriangle, &ClipTriangleProjective,
              &SwitchToProjectiveTrianglesFirst, kStripFlags};
    case Kind::Quads:
      return {kBlockQuads, kQuadStageRoutines, &ClipQuad, &ClipQuadProjective, &SwitchToProjectiveQuads, kStripFlags};
    case Kind::QuadStrip:
      return {kBlockQuadStrip, kQuadStageRoutines, &ClipQuad, &ClipQuadProjective, &SwitchToProjectiveQuads,
              kStripFlags};
  }
  return {};
}

// Common steps of every begin procedure; `block` overrides the kind's block
// for line loops, which share the line-strip information but not its block.
PrimitiveRoutineBlock* StartPrimitive(RenderContext* ctx, Kind kind, uint32_t mode, int block,
                                      ContextProc endProc) {
  const KindInfo info = InfoOf(kind);
  ctx->vertexProcs[0] = &CallVertexProc;
  ctx->stateCursor = ctx->stateTable + 4 * mode;
  ctx->vertexProcs[1] = *ctx->stateCursor;
  ctx->endProc = endProc;
  ctx->firstPrimitive = 1;
  ctx->currentFace = GL_FRONT;
  ctx->primitiveFlags = ctx->stateFlags & info.flagMask;
  PrimitiveRoutineBlock* b = &ctx->routineBlocks[block];
  ctx->currentBlock = b;
  const uint8_t cls = ctx->indexBytes[kIndexClass];
  b->vertexStage = Routine(info.stageBase, cls);
  if (cls & kClassProjective) {
    ctx->vertexProcs[2] = &CallVertexProcAlt;
    if (kind != Kind::Points) b->clipper = info.projectiveClipper;
  } else {
    ctx->vertexProcs[2] = info.switchProc;
    b->clipper = info.affineClipper;
  }
  return b;
}

void PointRoutines(RenderContext* ctx, PrimitiveRoutineBlock* b, uint8_t orMask) {
  b->routineInUse = b->firstRoutine = Routine(kPointRoutines, ctx->indexBytes[kIndexPoint] | orMask);
}

void StripLineRoutines(RenderContext* ctx, PrimitiveRoutineBlock* b, uint8_t orMask) {
  const uint8_t* idx = ctx->indexBytes;
  b->firstRoutine = Routine(kLineRoutines, idx[kIndexLine] | orMask);
  b->continuationRoutine = Routine(kLineRoutines, idx[kIndexLine2] | orMask);
  b->routineInUse = b->firstRoutine;
  b->clippedRoutine = Routine(kOutlineRoutines, idx[kIndexLine] | orMask);
}

// Polygon mode GL_POINT: the points block draws vertices and clipped lists.
void PointModeRoutines(RenderContext* ctx, uint8_t orMask) {
  PrimitiveRoutineBlock* b = &ctx->routineBlocks[kBlockPoints];
  PointRoutines(ctx, b, orMask);
  b->clippedRoutine = Routine(kPointListRoutines, ctx->indexBytes[kIndexPoint] | orMask);
}

void FillRule(RenderContext* ctx, PrimitiveRoutineBlock* b, int base, bool continued, uint8_t orMask) {
  const uint8_t* idx = ctx->indexBytes;
  b->firstRoutine = Routine(base, idx[kIndexTriangle] | orMask);
  b->continuationRoutine = continued ? Routine(base, idx[kIndexTriangle2] | orMask) : b->firstRoutine;
  b->routineInUse = b->firstRoutine;
  b->clippedRoutine = Routine(kPolygonFillRoutines, idx[kIndexTriangle] | orMask);
}

// The routines of each polygon mode in use: the front face's, then the
// back face's when it differs. `touchHeader` is false for the re-pickers.
void PolygonRoutines(RenderContext* ctx, PrimitiveRoutineBlock* b, int base, bool continued, uint8_t orMask,
                     uint8_t fillOrMask, bool touchHeader) {
  if (!(ctx->stateFlags & kFlagUnfilledMet)) return FillRule(ctx, b, base, continued, fillOrMask);
  const uint32_t modes[2] = {ctx->polygon.frontMode, ctx->polygon.backMode};
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && modes[1] == modes[0]) break;
    switch (modes[i]) {
      case GL_POINT:
        PointModeRoutines(ctx, orMask);
        break;
      case GL_LINE:
        if (touchHeader) ctx->baseHeader &= ~(kHeaderContinuedStrip | kHeaderIndependentLines);
        StripLineRoutines(ctx, &ctx->routineBlocks[kBlockLineStrip], orMask);
        break;
      case GL_FILL:
        FillRule(ctx, b, base, continued, orMask);
        break;
      default:
        break;
    }
  }
}

void BeginPolygonKind(RenderContext* ctx, Kind kind, uint32_t mode, ContextProc endProc) {
  PolygonStipplePrologue(ctx, true);
  const KindInfo info = InfoOf(kind);
  PrimitiveRoutineBlock* b = StartPrimitive(ctx, kind, mode, info.block, endProc);
  const bool ccw = ctx->polygon.frontFace == GL_CCW;
  // Quad-strip quads reach the vertex stage in the reverse order.
  ctx->faceSign = (ccw != (kind == Kind::QuadStrip)) ? 1.0f : -1.0f;
  ctx->previousFace = 0;
  int base = kTriangleRoutines;
  if (kind == Kind::Fan || kind == Kind::Polygon) base = kFanRoutines;
  if (kind == Kind::Quads || kind == Kind::QuadStrip) base = kQuadRoutines;
  const bool continued = kind != Kind::Triangles && kind != Kind::Quads;
  // A fan's filled faces always take the routines with a colour per vertex.
  const uint8_t fillOr = kind == Kind::Fan ? kRowColorPerVertex : 0;
  PolygonRoutines(ctx, b, base, continued, 0, fillOr, true);
}

void RepickPolygon(RenderContext* ctx, PrimitiveRoutineBlock* b, int base) {
  PolygonRoutines(ctx, b, base, true, kRowColorPerVertex, kRowColorPerVertex, false);
}

}  // namespace

// The polygon-stipple bit of the raster-mode register follows the primitive
// kind; the load is written only when the bit changes.
void PolygonStipplePrologue(RenderContext* ctx, bool polygon) {
  uint32_t& mode = RasterMode(ctx);
  if (polygon && (ctx->stateFlags & kFlagPolygonStipple)) {
    if (!(mode & kRasterPolygonStipple)) {
      mode |= kRasterPolygonStipple;
      WriteRasterModeLoad(ctx);
    }
    // After the room check: a flush starts the new half's flags afresh.
    BufferHeader(ctx)->clientFlags |= kClientPolygonStipple;
  } else if (mode & kRasterPolygonStipple) {
    mode &= ~kRasterPolygonStipple;
    WriteRasterModeLoad(ctx);
  }
}

// ---- Begin procedures ----------------------------------------------------------------

void BeginPoints(RenderContext* ctx) {
  PolygonStipplePrologue(ctx, false);
  PrimitiveRoutineBlock* b = StartPrimitive(ctx, Kind::Points, GL_POINTS, kBlockPoints, &EndPrimitiveProc);
  PointRoutines(ctx, b, 0);
  b->continuationRoutine = b->firstRoutine;
}

void BeginLines(RenderContext* ctx) {
  PolygonStipplePrologue(ctx, false);
  PrimitiveRoutineBlock* b = StartPrimitive(ctx, Kind::Lines, GL_LINES, kBlockLines, &EndPrimitiveProc);
  ctx->baseHeader = (ctx->baseHeader & ~kHeaderContinuedStrip) | kHeaderIndependentLines;
  const uint8_t line = ctx->indexBytes[kIndexLine];
  b->routineInUse = b->firstRoutine = b->continuationRoutine = Routine(kLineRoutines, line);
  b->clippedRoutine = Routine(kOutlineRoutines, line);
}

void BeginLineLoop(RenderContext* ctx) {
  PolygonStipplePrologue(ctx, false);
  PrimitiveRoutineBlock* b = StartPrimitive(ctx, Kind::LineStrip, GL_LINE_LOOP, kBlockLineLoop, &IdleHandler);
  ctx->baseHeader &= ~(kHeaderContinuedStrip | kHeaderIndependentLines);
  StripLineRoutines(ctx, b, 0);
}

void BeginLineStrip(RenderContext* ctx) {
  PolygonStipplePrologue(ctx, false);
  PrimitiveRoutineBlock* b =
      StartPrimitive(ctx, Kind::LineStrip, GL_LINE_STRIP, kBlockLineStrip, &EndPrimitiveProc);
  ctx->baseHeader &= ~(kHeaderContinuedStrip | kHeaderIndependentLines);
  StripLineRoutines(ctx, b, 0);
}

void BeginTriangles(RenderContext* ctx) { BeginPolygonKind(ctx, Kind::Triangles, GL_TRIANGLES, &EndPrimitiveProc); }
void BeginTriangleStrip(RenderContext* ctx) {
  BeginPolygonKind(ctx, Kind::Strip, GL_TRIANGLE_STRIP, &EndPrimitiveProc);
}
void BeginTriangleFan(RenderContext* ctx) { BeginPolygonKind(ctx, Kind::Fan, GL_TRIANGLE_FAN, &EndPrimitiveProc); }
void BeginQuads(RenderContext* ctx) { BeginPolygonKind(ctx, Kind::Quads, GL_QUADS, &EndPrimitiveProc); }
void BeginQuadStrip(RenderContext* ctx) { BeginPolygonKind(ctx, Kind::QuadStrip, GL_QUAD_STRIP, &EndPrimitiveProc); }
void BeginPolygon(RenderContext* ctx) { BeginPolygonKind(ctx, Kind::Polygon, GL_POLYGON, &IdleHandler); }

void InstallQuadRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b) { RepickPolygon(ctx, b, kQuadRoutines); }
void InstallTriangleRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b) {
  RepickPolygon(ctx, b, kTriangleRoutines);
}
void InstallFanRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b) { RepickPolygon(ctx, b, kFanRoutines); }

// ---- End procedures ------------------------------------------------------------------

void CloseOpenPacket(RenderContext* ctx) {
  // No room check: each half's limit lies below its end.
  if (ctx->openPacketHeader) {
    *ctx->commandWritePointer++ = ctx->openPacketEnd;
    ctx->openPacketHeader = 0;
  }
}

void EndPrimitiveProc(RenderContext* ctx) { CloseOpenPacket(ctx); }

// A rasterizer that met a non-finite coordinate dropped the rest of the
// primitive: the closing segment or triangle belongs to that rest.
static bool Dropped(const RenderContext* ctx) { return ctx->vertexProcs[1] == &NullProc; }

// The closing segment from the last vertex back to the first.
void CloseLineLoopProc(RenderContext* ctx) {
  if (!Dropped(ctx)) ctx->currentBlock->vertexStage(ctx, ctx->vertexRing[2], ctx->vertexRing[1], nullptr, nullptr);
  CloseOpenPacket(ctx);
}

// The last triangle of the fan, with the closing edge from Pn to P1.
void ClosePolygonProc(RenderContext* ctx) {
  VertexRecord* const* ring = ctx->vertexRing;
  if (!Dropped(ctx)) ctx->currentBlock->vertexStage(ctx, ring[1], ring[2], ring[3], nullptr);
  ctx->vertexColorProc = ctx->savedVertexColorProc;
  CloseOpenPacket(ctx);
}

// ---- Entry points ----------------------------------------------------------------------

void glBegin(GLenum mode) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (mode > GL_POLYGON) return SetError(ctx, GL_INVALID_ENUM);
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->primitiveMode = mode;
  NoteDeletedTextures(ctx);
  if (ctx->dirtyWords[kDirtySummary]) {
    ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
  ctx->beginProcs[mode](ctx);
}

void glEnd() {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (!InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->endProc(ctx);
  for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
}

}  // namespace kmx::icd
