// A current context with window-pixel object coordinates (x right, y up,
// z in [-1, 1]) and recording stand-ins for vertex stages and rasterizers,
// which note each call with the vertices' object x (their names in tests).
#pragma once

#include <GL/gl.h>

#include <string>
#include <vector>

#include "core/vertex_path.h"
#include "current_context.h"

namespace kmx::icd::test {

struct StageCall {
  std::string routine;
  std::vector<float> x;       // object x of each vertex given, newest first
  std::vector<int> edge;      // their edge flags at the call
  float faceSign;
  uint32_t face;
  int polygonCount;
  std::vector<ClipVertex> polygon;  // the clipped list at the call
};

inline std::vector<StageCall>& Calls() {
  static std::vector<StageCall> calls;
  return calls;
}

// A recording routine; a "first" routine also leaves a packet open, as the
// rasterizers do, so that closing words can be seen in the stream.
template <const char* Name, int Vertices, bool OpensPacket = false>
void Record(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  StageCall c{Name, {}, {}, ctx->faceSign, ctx->currentFace, ctx->polygonCount, {}};
  VertexRecord* v[4] = {v0, v1, v2, v3};
  for (int i = 0; i < Vertices; ++i) {
    c.x.push_back(v[i]->object[0]);
    c.edge.push_back(v[i]->edgeFlag);
  }
  for (int i = 0; i < ctx->polygonCount; ++i) c.polygon.push_back(*ctx->polygonList[i]);
  Calls().push_back(c);
  if (OpensPacket) {
    ctx->openPacketHeader = engine::Tri(0, engine::kModeOwnMode | engine::kModeStippleContinues);
    ctx->openPacketEnd = 0x7FF80000;
  }
}

inline constexpr char kStage[] = "stage";
inline constexpr char kFirst[] = "first";
inline constexpr char kCont[] = "cont";
inline constexpr char kClipped[] = "clipped";
inline constexpr char kPoint[] = "point";
inline constexpr char kEdgeFirst[] = "edge-first";
inline constexpr char kEdgeCont[] = "edge-cont";
inline constexpr char kPointList[] = "point-list";
inline constexpr char kOutline[] = "outline";

class VertexPath : public CurrentContext {
 protected:
  void SetUp() override {
    Open();
    kmx::icd::glMatrixMode(GL_PROJECTION);
    kmx::icd::glLoadIdentity();
    kmx::icd::glOrtho(0.0, 320.0, 0.0, 200.0, -1.0, 1.0);
    kmx::icd::glMatrixMode(GL_MODELVIEW);
    kmx::icd::glLoadIdentity();
    Calls().clear();
  }
  void TearDown() override {
    Calls().clear();
    CurrentContext::TearDown();
  }

  // Full validation at the next glBegin, after fields were set by hand.
  void Revalidate() {
    for (uint32_t& w : ctx->dirtyWords) w = kAllDirty;
  }

  // Puts recorders of n vertices in the rasterizer words of the open
  // primitive's block, and recorders in the points and line-strip blocks
  // that unfilled modes draw through.
  void RecordRasterizers(int n) {
    PrimitiveRoutineBlock* b = ctx->currentBlock;
    static constexpr PrimitiveFn firsts[] = {&Record<kFirst, 1, true>, &Record<kFirst, 2, true>,
                                             &Record<kFirst, 3, true>, &Record<kFirst, 4, true>};
    static constexpr PrimitiveFn conts[] = {&Record<kCont, 1>, &Record<kCont, 2>, &Record<kCont, 3>,
                                            &Record<kCont, 4>};
    PrimitiveFn first = firsts[n - 1], cont = conts[n - 1];
    b->firstRoutine = b->routineInUse = first;
    b->continuationRoutine = cont;
    b->clippedRoutine = &Record<kClipped, 0>;
    PrimitiveRoutineBlock& points = ctx->routineBlocks[kBlockPoints];
    if (b != &points) {
      points.routineInUse = points.firstRoutine = &Record<kPoint, 1>;
      points.clippedRoutine = &Record<kPointList, 0>;
    }
    PrimitiveRoutineBlock& lines = ctx->routineBlocks[kBlockLineStrip];
    if (b != &lines) {
      lines.routineInUse = lines.firstRoutine = &Record<kEdgeFirst, 2>;
      lines.continuationRoutine = &Record<kEdgeCont, 2>;
      lines.clippedRoutine = &Record<kOutline, 0>;
    }
  }

  // Replaces the vertex stage of the open primitive by a recorder of n vertices.
  void RecordStage(int n) {
    static constexpr PrimitiveFn stages[] = {&Record<kStage, 1>, &Record<kStage, 2>, &Record<kStage, 3>,
                                             &Record<kStage, 4>};
    ctx->currentBlock->vertexStage = stages[n - 1];
  }

  std::vector<std::string> Routines() const {
    std::vector<std::string> r;
    for (const StageCall& c : Calls()) r.push_back(c.routine);
    return r;
  }

  // Words appended since `from`.
  std::vector<uint32_t> Written(const uint32_t* from) const {
    return std::vector<uint32_t>(from, static_cast<const uint32_t*>(ctx->commandWritePointer));
  }

  static void V(float x, float y, float z = 0.0f) { kmx::icd::glVertex3f(x, y, z); }
};

}  // namespace kmx::icd::test
