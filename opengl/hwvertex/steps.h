// The vertex step program of the geometry-engine path: per primitive mode a
// row of steps that pack object-space vertices into vertex records, in three
// groups (uniform records, tagged records, tagged records with x, y, z, w).
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

constexpr uint32_t kStepGroups = 3;
constexpr uint32_t kStepModes = 10;
constexpr uint32_t kStepsPerMode = 6;
constexpr uint32_t kStepsPerGroup = kStepModes * kStepsPerMode;
constexpr uint32_t kUniformGroup = 0, kTaggedGroup = 1, kXyzwGroup = 2;

constexpr uint32_t StepIndex(uint32_t group, uint32_t mode, uint32_t step) {
  return group * kStepsPerGroup + mode * kStepsPerMode + step;
}

// [group][mode][step], flattened; entries a row never reaches are IdleHandler.
extern const ContextProc VertexStepTable[kStepGroups * kStepsPerGroup];

// Uniform group.
void HwStepStore(RenderContext* ctx);
void HwStepAnchor(RenderContext* ctx);  // also the tagged rows' anchor
void HwPointsFirst(RenderContext* ctx);
void HwStepAppend(RenderContext* ctx);
void HwLinesEmit(RenderContext* ctx);
void HwLineStripEmit(RenderContext* ctx);
void HwLineLoopEmit(RenderContext* ctx);
void HwTrianglesEmit(RenderContext* ctx);
void HwTriangleStripEmit(RenderContext* ctx);
void HwTriangleFanEmit(RenderContext* ctx);
void HwQuadsEmit(RenderContext* ctx);
void HwQuadStripEmit(RenderContext* ctx);
void HwQuadStripNext(RenderContext* ctx);
void HwPolygonStep1(RenderContext* ctx);
void HwPolygonEmit(RenderContext* ctx);
void HwPolygonAppend(RenderContext* ctx);
void HwLineLoopEnd(RenderContext* ctx);

// Tagged group.
void HwStepStoreTagged(RenderContext* ctx);
void HwLinesEmitTagged(RenderContext* ctx);
void HwLineLoopEmitTagged(RenderContext* ctx);
void HwLineStripEmitTagged(RenderContext* ctx);
void HwTrianglesEmitTagged(RenderContext* ctx);
void HwTriangleStripEmitTagged(RenderContext* ctx);
void HwTriangleFanEmitTagged(RenderContext* ctx);
void HwQuadsEmitTagged(RenderContext* ctx);
void HwQuadStripEmitTagged(RenderContext* ctx);
void HwQuadStripNextTagged(RenderContext* ctx);
void HwPolygonEmitTagged(RenderContext* ctx);
void HwStepAppendTagged(RenderContext* ctx);
void HwStepAppendLineTagged(RenderContext* ctx);
void HwLineLoopEndTagged(RenderContext* ctx);

// Four-component group.
void HwStepStoreW(RenderContext* ctx);
void HwStepAnchorW(RenderContext* ctx);
void HwPointsFirstW(RenderContext* ctx);
void HwLinesEmitW(RenderContext* ctx);
void HwLineLoopEmitW(RenderContext* ctx);
void HwLineStripEmitW(RenderContext* ctx);
void HwTrianglesEmitW(RenderContext* ctx);
void HwTriangleStripEmitW(RenderContext* ctx);
void HwTriangleFanEmitW(RenderContext* ctx);
void HwQuadsEmitW(RenderContext* ctx);
void HwQuadStripEmitW(RenderContext* ctx);
void HwQuadStripNextW(RenderContext* ctx);
void HwPolygonEmitW(RenderContext* ctx);
void HwPolygonAppendW(RenderContext* ctx);
void HwStepAppendW(RenderContext* ctx);
void HwStepAppendLineW(RenderContext* ctx);
void HwLineLoopEndW(RenderContext* ctx);
void HwForwardVertex(RenderContext* ctx);
void HwForwardVertex3(RenderContext* ctx);

// Closers and group switches.
void HwCloseRecordGroup0(RenderContext* ctx);
void HwCloseRecord(RenderContext* ctx);
void HwSwitchToTaggedGroup(RenderContext* ctx);
void HwSwitchToXyzwGroup(RenderContext* ctx);

}  // namespace kmx::icd
