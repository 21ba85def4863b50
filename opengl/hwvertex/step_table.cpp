// The table of the vertex step program and the begin procedure of accepted
// primitives, which starts a primitive at the first step of its rows.
#include <GL/gl.h>

#include "core/services.h"
#include "core/vertex_path.h"
#include "hwvertex/steps.h"

namespace kmx::icd {

namespace {

constexpr ContextProc I = &IdleHandler;

}  // namespace

// clang-format off
const ContextProc VertexStepTable[kStepGroups * kStepsPerGroup] = {
    // Uniform records.
    &HwPointsFirst, &HwStepAppend, I, I, I, I,
    &HwStepStore, &HwLinesEmit, I, I, I, I,
    &HwStepAnchor, &HwLineLoopEmit, &HwStepAppend, I, I, I,
    &HwStepStore, &HwLineStripEmit, &HwStepAppend, I, I, I,
    &HwStepStore, &HwStepStore, &HwTrianglesEmit, I, I, I,
    &HwStepStore, &HwStepStore, &HwTriangleStripEmit, &HwStepAppend, I, I,
    &HwStepAnchor, &HwStepStore, &HwTriangleFanEmit, &HwStepAppend, I, I,
    &HwStepStore, &HwStepStore, &HwStepStore, &HwQuadsEmit, I, I,
    &HwStepStore, &HwStepStore, &HwStepStore, &HwQuadStripEmit, &HwStepStore, &HwQuadStripNext,
    &HwStepAnchor, &HwPolygonStep1, &HwPolygonEmit, &HwPolygonAppend, I, I,
    // Tagged records.
    &HwPointsFirst, &HwStepAppendLineTagged, I, I, I, I,
    &HwStepStoreTagged, &HwLinesEmitTagged, I, I, I, I,
    &HwStepAnchor, &HwLineLoopEmitTagged, &HwStepAppendLineTagged, I, I, I,
    &HwStepStore, &HwLineStripEmitTagged, &HwStepAppendLineTagged, I, I, I,
    &HwStepStoreTagged, &HwStepStoreTagged, &HwTrianglesEmitTagged, I, I, I,
    &HwStepStore, &HwStepStoreTagged, &HwTriangleStripEmitTagged, &HwStepAppendTagged, I, I,
    &HwStepAnchor, &HwStepStoreTagged, &HwTriangleFanEmitTagged, &HwStepAppendTagged, I, I,
    &HwStepStoreTagged, &HwStepStoreTagged, &HwStepStoreTagged, &HwQuadsEmitTagged, I, I,
    &HwStepStore, &HwStepStoreTagged, &HwStepStoreTagged, &HwQuadStripEmitTagged, &HwStepStoreTagged,
        &HwQuadStripNextTagged,
    &HwStepAnchor, &HwStepStoreTagged, &HwPolygonEmitTagged, &HwStepAppendTagged, I, I,
    // Tagged records with four-component positions.
    &HwPointsFirstW, &HwStepAppendLineW, I, I, I, I,
    &HwStepStoreW, &HwLinesEmitW, I, I, I, I,
    &HwStepAnchorW, &HwLineLoopEmitW, &HwStepAppendLineW, I, I, I,
    &HwStepStoreW, &HwLineStripEmitW, &HwStepAppendLineW, I, I, I,
    &HwStepStoreW, &HwStepStoreW, &HwTrianglesEmitW, I, I, I,
    &HwStepStoreW, &HwStepStoreW, &HwTriangleStripEmitW, &HwStepAppendW, I, I,
    &HwStepAnchorW, &HwStepStoreW, &HwTriangleFanEmitW, &HwStepAppendW, I, I,
    &HwStepStoreW, &HwStepStoreW, &HwStepStoreW, &HwQuadsEmitW, I, I,
    &HwStepStoreW, &HwStepStoreW, &HwStepStoreW, &HwQuadStripEmitW, &HwStepStoreW, &HwQuadStripNextW,
    &HwStepAnchorW, &HwStepStoreW, &HwPolygonEmitW, &HwPolygonAppendW, I, I,
};
// clang-format on

void HwBeginSetup(RenderContext* ctx) {
  // A failed submission lost state loads: everything goes again first.
  if (ctx->hwReloadAll) {
    // This comes before anything else because it writes records, may flush and moves
    // hwBlockHeader. It also puts the validators back in all ten slots, so the next glBegin of
    // this mode decides afresh.
    HwValidateBegin(ctx);
    // The loads leave the dirty words set, and they would be sent again at the next glBegin. If a
    // flush during the reload fails, hwReloadAll is set once more and survives this clearing, so
    // nothing is lost.
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
  const uint32_t mode = ctx->primitiveMode;
  // True for modes from GL_TRIANGLES (4) up; points and lines, 0 to 3, pass false.
  PolygonStipplePrologue(ctx, mode >= GL_TRIANGLES);
  // The per-primitive state starts over here, so that no record, vertex count or strip parity
  // carries over from the previous primitive.
  ctx->hwRecordChanges = 0;
  ctx->hwFirstVertex = 1;
  ctx->hwOpenRecord = nullptr;
  ctx->hwVertexCount = 0;
  ctx->hwQuadResend = 0;
  ctx->hwStripOdd = 0;
  ctx->hwReopened = 0;
  // The cursor names the step after the installed one. For GL_TRIANGLES the row starts at 4 * 6 =
  // 24: entry 24 goes into the slot and the cursor is left at 25.
  ctx->hwStepCursor = StepIndex(kUniformGroup, mode, 0);
  ctx->vertexProcs[1] = VertexStepTable[ctx->hwStepCursor++];
  // Four-component vertices have their own slot and cursor, since the first vertex may be of
  // either kind. For GL_TRIANGLES this row starts at 2 * 60 + 24 = 144. No primitive starts in the
  // tagged group, so it gets no slot here.
  ctx->hwStepCursorW = StepIndex(kXyzwGroup, mode, 0);
  ctx->vertexProcs[2] = VertexStepTable[ctx->hwStepCursorW++];
  ctx->vertexProcs[0] = &CallVertexProc;
  // The emits install a real end procedure once they open a record.
  ctx->endProc = &IdleHandler;
}

}  // namespace kmx::icd
