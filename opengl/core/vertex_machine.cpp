// The vertex state machines: per primitive mode a row of vertex procedures
// that transform and keep vertices until a primitive is complete, and the
// completion procedures that settle its colour and hand it to the vertex
// stage, newest vertex first.
#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <initializer_list>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"

namespace kmx::icd {

namespace {

// Only the colour bit takes part: a new normal or texture coordinate between vertices never forces
// other routines by itself.
constexpr uint32_t kChangedAny = kChangedColor;

// The vertex store copies the context's changed bits into the vertex and then clears them, so a
// set bit means a colour was given after the previous vertex and before this one.
inline bool Changed(const VertexRecord* v) { return (v->changedBits & kChangedAny) != 0; }

// Ring positions: current, previous 1, 2, 3.
inline VertexRecord*& Ring(RenderContext* ctx, int i) { return ctx->vertexRing[i]; }

// vertexProcs[1] caches *stateCursor, so the two have to move together. The column reached equals
// the number of vertices now held for the primitive.
void Advance(RenderContext* ctx) {
  ++ctx->stateCursor;
  ctx->vertexProcs[1] = *ctx->stateCursor;
}

// Gives back `slots` columns after a completion. A triangle goes back 2, from column 2 to 0, and
// starts empty; a quad strip goes back 1, from 3 to 2, because two vertices carry over.
void Back(RenderContext* ctx, int slots) {
  ctx->stateCursor -= slots;
  ctx->vertexProcs[1] = *ctx->stateCursor;
}

// The newest vertex becomes previous 1, and the record it replaces becomes the slot the next
// vertex fills. Previous 2 and 3 stay put, which is what lets fans and loops park their first
// vertex there.
void Swap01(RenderContext* ctx) {
  VertexRecord** r = ctx->vertexRing;
  VertexRecord* t = r[0];
  r[0] = r[1];
  r[1] = t;
}

// Common first steps of a completion on the newest vertex.
void StartCompletion(VertexRecord* v) {
  // The newest vertex has not been through a transform procedure when a completion runs, so the
  // flags left from the slot's earlier use are cleared here.
  v->clip[3] = 1.0f;
  v->flags = 0;
}

// Writes two words and moves the write pointer past exactly those, though room for eight is
// reserved. Clearing firstPrimitive sends later primitives down the branches that look only for
// colour changes; a caller that still needs the old value must read it first.
void LoadColor(RenderContext* ctx, const VertexRecord* v) {
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  const uint32_t packed = PackedColor(&v->colorRecord->r);
  w[0] = kLoadColorRegister;
  w[1] = packed;
  ctx->commandWritePointer = w + 2;
  ctx->colorRegister = packed;
  ctx->firstPrimitive = 0;
}

inline bool ColorsByRegister(const RenderContext* ctx) { return !(ctx->primitiveFlags & kFlagColorPerVertex); }

// The mask keeps the index within 256 entries of the base, whatever row bits were merged in.
PrimitiveFn Routine(int base, uint32_t index) { return PrimitiveRoutineTable[base + int(index & 0xFF)]; }

// Switches the primitive to routines that send a colour with every vertex.
void Upgrade(RenderContext* ctx) {
  // Must run before the vertex stage is called, so that the current primitive already uses the new
  // routines. Setting kFlagColorPerVertex makes ColorsByRegister false, so the completions do not
  // come here again while the flag stays set.
  const uint8_t* idx = ctx->indexBytes;
  PrimitiveRoutineBlock* b = ctx->currentBlock;
  switch (ctx->primitiveMode) {
    case GL_POINTS:
      b->routineInUse = b->firstRoutine = b->continuationRoutine = Routine(kPointRoutines, idx[kIndexPoint] | kRowColorPerVertex);
      break;
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_LINE_LOOP: {
      const bool strip = ctx->primitiveMode != GL_LINES;
      b->firstRoutine = Routine(kLineRoutines, idx[kIndexLine] | kRowColorPerVertex);
      // Connected lines use a separate index byte for segments after the first; independent lines
      // have no continuation and repeat the first routine.
      b->continuationRoutine = strip ? Routine(kLineRoutines, idx[kIndexLine2] | kRowColorPerVertex) : b->firstRoutine;
      b->routineInUse = b->firstRoutine;
      b->clippedRoutine = Routine(kOutlineRoutines, idx[kIndexLine] | kRowColorPerVertex);
      break;
    }
    case GL_TRIANGLES:
      InstallTriangleRasterProcs(ctx, b);
      b->continuationRoutine = b->firstRoutine;
      break;
    case GL_TRIANGLE_STRIP:
      InstallTriangleRasterProcs(ctx, b);
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      InstallFanRasterProcs(ctx, b);
      break;
    default:
      InstallQuadRasterProcs(ctx, b);
      break;
  }
  ctx->primitiveFlags |= kFlagColorPerVertex;
  ctx->firstPrimitive = 0;
}

// Copies the first vertex of a loop, fan or polygon out of the attribute
// rings, which are reused after four changes.
void PinTexCoord(RenderContext* ctx, VertexRecord* v) {
  // Index kRingSize lies past the positions 0 to kRingSize - 1, so storing further attributes does
  // not overwrite it. A vertex that already points there is left alone, which makes a repeated
  // call harmless.
  TexCoordRecord* pinned = &ctx->texCoordRing[kRingSize];
  if (v->texCoordRecord == pinned) return;
  pinned->s = v->texCoordRecord->s;
  pinned->t = v->texCoordRecord->t;
  pinned->r = v->texCoordRecord->r;
  pinned->q = v->texCoordRecord->q;
  v->texCoordRecord = pinned;
}

// Pins one colour source only: the colour record with lighting off, the light input record with it
// on. The texture coordinate is pinned in both cases.
void PinFirstVertex(RenderContext* ctx, VertexRecord* v) {
  if (!ctx->enable.lighting) {
    ColorRecord* pinned = &ctx->colorRing[kRingSize];
    if (v->colorRecord != pinned) {
      pinned->r = v->colorRecord->r;
      pinned->g = v->colorRecord->g;
      pinned->b = v->colorRecord->b;
      pinned->a = v->colorRecord->a;
      v->colorRecord = pinned;
    }
  } else {
    LightInputRecord* pinned = &ctx->lightingRing[kRingSize];
    const LightInputRecord* from = v->lightInputRecord;
    if (from != pinned) {
      // Contents only: the pinned record keeps its own sub-records.
      pinned->flags = from->flags;
      std::memcpy(pinned->litFront, from->litFront, sizeof pinned->litFront);
      std::memcpy(pinned->litBack, from->litBack, sizeof pinned->litBack);
      CopyKeepingLink(pinned->normal, *from->normal);
      CopyKeepingLink(pinned->frontColor, *from->frontColor);
      CopyKeepingLink(pinned->backColor, *from->backColor);
      CopyKeepingLink(pinned->frontSpecular, *from->frontSpecular);
      CopyKeepingLink(pinned->backSpecular, *from->backSpecular);
      v->lightInputRecord = pinned;
    }
  }
  PinTexCoord(ctx, v);
}

// Overrides the application's edge flag copied in by the vertex store. Independent triangles,
// quads and polygons do not call this and keep the flags they were given.
void SetEdgeFlags(std::initializer_list<VertexRecord*> vs) {
  for (VertexRecord* v : vs) v->edgeFlag = 1;
}

void CallStage(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1 = nullptr, VertexRecord* v2 = nullptr,
               VertexRecord* v3 = nullptr) {
  ctx->currentBlock->vertexStage(ctx, v0, v1, v2, v3);
}

// The common part of the switch procedures; `waitingFirst` re-transforms the
// polygon's first vertex, kept as previous 3.
void SwitchToProjective(RenderContext* ctx, int stageBase, PrimitiveFn clipper, bool waitingFirst) {
  // Moves a primitive already under way to the projective table without losing the vertices it
  // holds. The column, offset & 3, says how many those are: at offset 18, row 4 column 2, previous
  // 1 and 2 are transformed again. The cursor then takes the same offset in the other table, and
  // the current vertex runs through the procedure found there.
  PrimitiveRoutineBlock* b = ctx->currentBlock;
  b->vertexStage = Routine(stageBase, ctx->indexBytes[kIndexClass] | kClassProjective);
  if (clipper) b->clipper = clipper;
  // The offset is measured from stateTable, which is not updated here, so the cursor must still
  // lie in that table on entry. Replacing vertexProcs[2] below sends later calls through that slot
  // straight to vertexProcs[1].
  const ptrdiff_t offset = ctx->stateCursor - ctx->stateTable;
  const int s = int(offset & 3);
  for (int i = 1; i <= s; ++i) TransformVertexFull(ctx, ctx->vertexRing[i]);
  // The first vertex sits in previous 3 only once the first completion has moved it there and
  // cleared firstPrimitive; before that the loop above has covered it.
  if (waitingFirst && s >= 1 && s < 3 && !ctx->firstPrimitive) TransformVertexFull(ctx, ctx->vertexRing[3]);
  ctx->stateCursor = VertexStateMachineProjective + offset;
  ctx->vertexProcs[2] = &CallVertexProcAlt;
  ctx->vertexProcs[1] = *ctx->stateCursor;
  ctx->vertexProcs[1](ctx);
}

}  // namespace

// ---- Colour --------------------------------------------------------------------------

uint32_t PackedColor(const float* rgba) {
  // Red lands in the lowest byte, alpha in the highest: (1, 0.5, 0, 1) gives 0xFF0080FF, with 0.5
  // becoming 127.5 + 0.5 = 128. The clamp also catches infinities and NaNs by their sign bit, so
  // the conversion to integer stays in range; negative zero passes through and still yields 0.
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(rgba[i]);
    float c = rgba[i];
    if (bits > 0x80000000u)
      c = 0.0f;
    else if (bits > 0x3F800000u && bits < 0x80000000u)
      c = 1.0f;
    packed |= uint32_t(c * 255.0f + 0.5f) << (8 * i);
  }
  return packed;
}

// Points into the colour record instead of copying it, so the result holds only until that record
// is reused.
void UnlitColorProc(RenderContext*, VertexRecord* v) { v->drawColor = &v->colorRecord->r; }

// Flat-shaded polygons: the first vertex's colour of the face being drawn.
void FaceColorProc(RenderContext* ctx, VertexRecord* v) {
  // Relies on the polygon's first vertex being in previous 3. CompletePolygonTriangle installs
  // this procedure and puts the vertex there before it draws anything.
  VertexRecord* first = ctx->vertexRing[3];
  v->drawColor = ctx->currentFace == GL_FRONT ? first->frontColor : first->backColor;
}

// ---- Transforms ----------------------------------------------------------------------

void TransformVertexAffine(RenderContext* ctx) {
  // Keeps the vertex: transform, step one column, then rotate the ring so that the next vertex
  // gets a free slot.
  VertexRecord* v = ctx->vertexRing[0];
  v->flags = 0;
  AffineClipCodes(ctx, v);
  v->clip[3] = 1.0f;
  Advance(ctx);
  RotateVertexRing(ctx);
}

void TransformVertexProjective(RenderContext* ctx) {
  VertexRecord* v = ctx->vertexRing[0];
  v->flags = 0;
  ProjectiveClipCodes(ctx, v);
  Advance(ctx);
  RotateVertexRing(ctx);
}

// Transforms a vertex in place without moving cursor or ring, so it can be used on vertices
// already held.
void TransformVertexFull(RenderContext* ctx, VertexRecord* v) {
  v->flags = 0;
  ProjectiveClipCodes(ctx, v);
}

// Forwards to whatever vertexProcs[1] holds at the moment, so only that one slot needs updating as
// the machine moves.
void CallVertexProc(RenderContext* ctx) { ctx->vertexProcs[1](ctx); }
void CallVertexProcAlt(RenderContext* ctx) { ctx->vertexProcs[1](ctx); }

void SwitchToProjectivePoints(RenderContext* ctx) { SwitchToProjective(ctx, kPointStageRoutines, nullptr, false); }
void SwitchToProjectiveLines(RenderContext* ctx) {
  SwitchToProjective(ctx, kLineStageRoutines, &ClipLineProjective, false);
}
void SwitchToProjectiveTriangles(RenderContext* ctx) {
  SwitchToProjective(ctx, kTriangleStageRoutines, &ClipTriangleProjective, false);
}
void SwitchToProjectiveTrianglesFirst(RenderContext* ctx) {
  SwitchToProjective(ctx, kTriangleStageRoutines, &ClipTriangleProjective, true);
}
void SwitchToProjectiveQuads(RenderContext* ctx) {
  SwitchToProjective(ctx, kQuadStageRoutines, &ClipQuadProjective, false);
}

// ---- Completions -------------------------------------------------------------------------

void CompletePoint(RenderContext* ctx) {
  // Neither cursor nor ring moves, so each point reuses the same slot. The first colour goes to
  // the register; a later change switches to a colour per vertex.
  VertexRecord* p1 = Ring(ctx, 0);
  StartCompletion(p1);
  p1->edgeFlag = 1;
  if (ColorsByRegister(ctx)) {
    if (ctx->firstPrimitive)
      LoadColor(ctx, p1);
    else if (Changed(p1))
      Upgrade(ctx);
  }
  CallStage(ctx, p1);
}

void CompleteLine(RenderContext* ctx) {
  VertexRecord *p2 = Ring(ctx, 0), *p1 = Ring(ctx, 1);
  StartCompletion(p2);
  SetEdgeFlags({p1, p2});
  if (ColorsByRegister(ctx)) {
    // On the first line a colour given before p1 does no harm, since p2 shares it and the register
    // takes it. Only a change at p2 makes the two ends differ.
    if (ctx->firstPrimitive) {
      if (Changed(p2))
        Upgrade(ctx);
      else
        LoadColor(ctx, p2);
    } else if (Changed(p1) || Changed(p2)) {
      Upgrade(ctx);
    }
  }
  CallStage(ctx, p2, p1);
  Back(ctx, 1);
}

void CompleteStripLine(RenderContext* ctx) {
  VertexRecord *pn = Ring(ctx, 0), *pm = Ring(ctx, 1);
  StartCompletion(pn);
  SetEdgeFlags({pm, pn});
  if (ColorsByRegister(ctx)) {
    if (ctx->firstPrimitive) {
      if (Changed(pn))
        Upgrade(ctx);
      else
        LoadColor(ctx, pn);
    } else if (Changed(pn)) {
      Upgrade(ctx);
    }
  }
  CallStage(ctx, pn, pm);
  Swap01(ctx);
  // Set after the stage call, so the first segment goes out without it and the following ones with
  // it.
  ctx->baseHeader |= kHeaderContinuedStrip;
}

void CompleteLoopLine(RenderContext* ctx) {
  VertexRecord *pn = Ring(ctx, 0), *pm = Ring(ctx, 1);
  StartCompletion(pn);
  SetEdgeFlags({pm, pn});
  // Read before LoadColor or Upgrade can clear it, because the ring handling below still depends
  // on it.
  const bool first = ctx->firstPrimitive != 0;
  if (first) {
    ctx->endProc = &CloseLineLoopProc;
    PinFirstVertex(ctx, pm);
  }
  if (ColorsByRegister(ctx)) {
    if (first && !Changed(pn)) LoadColor(ctx, pn);
    if (Changed(pn)) Upgrade(ctx);
  }
  CallStage(ctx, pn, pm);
  VertexRecord** r = ctx->vertexRing;
  if (first) {
    // The first vertex waits in previous 2 for the closing segment.
    VertexRecord* spare = r[2];
    r[2] = pm;
    r[1] = pn;
    r[0] = spare;
    // Cleared explicitly because neither colour helper runs when colours are already sent per
    // vertex.
    ctx->firstPrimitive = 0;
  } else {
    Swap01(ctx);
  }
  ctx->baseHeader |= kHeaderContinuedStrip;
}

void CompleteTriangle(RenderContext* ctx) {
  VertexRecord *p3 = Ring(ctx, 0), *p2 = Ring(ctx, 1), *p1 = Ring(ctx, 2);
  StartCompletion(p3);
  if (ColorsByRegister(ctx)) {
    // A change at p2 or p3 means mixed colours within the triangle. A change at p1 alone leaves
    // one colour for all three, so closing the open packet and reloading the register is enough.
    if (Changed(p2) || Changed(p3)) {
      Upgrade(ctx);
    } else if (Changed(p1) || ctx->firstPrimitive) {
      CloseOpenPacket(ctx);
      LoadColor(ctx, p3);
    }
  }
  CallStage(ctx, p3, p2, p1);
  Back(ctx, 2);
}

void CompleteStripTriangle(RenderContext* ctx) {
  VertexRecord *p3 = Ring(ctx, 0), *p2 = Ring(ctx, 1), *p1 = Ring(ctx, 2);
  StartCompletion(p3);
  SetEdgeFlags({p1, p2, p3});
  if (ColorsByRegister(ctx)) {
    if (ctx->firstPrimitive) {
      if (Changed(p2) || Changed(p3))
        Upgrade(ctx);
      else
        LoadColor(ctx, p3);
    } else if (Changed(p3)) {
      Upgrade(ctx);
    }
  }
  CallStage(ctx, p3, p2, p1);
  // Neighbouring strip triangles wind in opposite directions, so the sign flips after each one is
  // drawn.
  ctx->faceSign = -ctx->faceSign;
  VertexRecord** r = ctx->vertexRing;
  // The oldest record is recycled for the next vertex. After V1, V2, V3 the ring holds V3 and V2
  // as previous 1 and 2, and V4 completes the next triangle with the cursor still in column 2.
  r[0] = p1;
  r[1] = p3;
  r[2] = p2;
}

void CompleteFanTriangle(RenderContext* ctx) {
  VertexRecord *pn = Ring(ctx, 0), *pm = Ring(ctx, 1), *p1 = Ring(ctx, 2);
  StartCompletion(pn);
  SetEdgeFlags({p1, pm, pn});
  const bool first = ctx->firstPrimitive != 0;
  // The centre is used by every later triangle, so its attributes are pinned before further
  // changes can reuse their ring records.
  if (first) PinFirstVertex(ctx, p1);
  if (ColorsByRegister(ctx)) {
    // A colour given at the second vertex of the first triangle needs the
    // per-vertex routines too: the register would hold a stale colour.
    if (first && !Changed(pm) && !Changed(pn))
      LoadColor(ctx, pn);
    else if (Changed(pn) || (first && Changed(pm)))
      Upgrade(ctx);
  }
  CallStage(ctx, pn, pm, p1);
  Swap01(ctx);
}

void CompleteQuad(RenderContext* ctx) {
  VertexRecord *p4 = Ring(ctx, 0), *p3 = Ring(ctx, 1), *p2 = Ring(ctx, 2), *p1 = Ring(ctx, 3);
  StartCompletion(p4);
  if (ColorsByRegister(ctx)) {
    if (Changed(p2) || Changed(p3) || Changed(p4)) {
      Upgrade(ctx);
    } else if (Changed(p1) || ctx->firstPrimitive) {
      CloseOpenPacket(ctx);
      LoadColor(ctx, p4);
    }
  }
  CallStage(ctx, p4, p3, p2, p1);
  Back(ctx, 3);
  // Each independent quad starts again from the first routine, whatever routine was in use after
  // the last one.
  ctx->currentBlock->routineInUse = ctx->currentBlock->firstRoutine;
}

void CompleteQuadStripQuad(RenderContext* ctx) {
  VertexRecord *p4 = Ring(ctx, 0), *p3 = Ring(ctx, 1), *p2 = Ring(ctx, 2), *p1 = Ring(ctx, 3);
  StartCompletion(p4);
  SetEdgeFlags({p1, p2, p3, p4});
  if (ColorsByRegister(ctx)) {
    if (ctx->firstPrimitive) {
      if (Changed(p2) || Changed(p3) || Changed(p4))
        Upgrade(ctx);
      else
        LoadColor(ctx, p4);
    } else if (Changed(p3) || Changed(p4)) {
      Upgrade(ctx);
    }
  }
  // The last two arguments are swapped to walk the outline: strip vertices V1 to V4 are passed as
  // V4, V3, V1, V2.
  CallStage(ctx, p4, p3, p1, p2);
  VertexRecord** r = ctx->vertexRing;
  r[0] = p1;
  r[1] = p4;
  r[2] = p3;
  r[3] = p2;
  // Back to column 2: the next vertex is transformed and rotates the ring, and the one after it
  // completes a quad with the two vertices kept here.
  Back(ctx, 1);
}

// Runs one vertex behind. The third vertex only sets up and draws nothing; the fourth draws P3,
// P2, P1, since only then is it known that the edge P3 to P1 is interior. The last triangle is
// still pending when the vertices end, which is why endProc is set to ClosePolygonProc.
void CompletePolygonTriangle(RenderContext* ctx) {
  VertexRecord** r = ctx->vertexRing;
  VertexRecord* pn = r[0];
  StartCompletion(pn);
  if (ctx->firstPrimitive) {
    VertexRecord *p2 = r[1], *p1 = r[2];
    ctx->savedVertexColorProc = ctx->vertexColorProc;
    const bool flat = ctx->lighting.shadeModel == GL_FLAT;
    if (flat) {
      // Both face colours of the first vertex, before the rings move on. The
      // lighting procedures leave drawColor on these very slots: memmove.
      ctx->currentFace = GL_BACK;
      ctx->vertexColorProc(ctx, p1);
      std::memmove(p1->backColor, p1->drawColor, sizeof p1->backColor);
      ctx->currentFace = GL_FRONT;
      ctx->vertexColorProc(ctx, p1);
      std::memmove(p1->frontColor, p1->drawColor, sizeof p1->frontColor);
      ctx->vertexColorProc = &FaceColorProc;
      PinTexCoord(ctx, p1);
    } else {
      PinFirstVertex(ctx, p1);
    }
    if (ColorsByRegister(ctx)) {
      if (flat) {
        // This flag keeps later colour changes from triggering an upgrade, as a flat polygon shows
        // only its first vertex's colour.
        ctx->primitiveFlags |= kPrimitiveFlatPolygon;
        LoadColor(ctx, p1);
      } else if (Changed(p2) || Changed(pn)) {
        Upgrade(ctx);
      } else {
        LoadColor(ctx, p1);
      }
    }
    ctx->firstPrimitive = 0;
    VertexRecord* spare = r[3];
    r[3] = p1;
    r[2] = p2;
    r[1] = pn;
    r[0] = spare;
    ctx->endProc = &ClosePolygonProc;
    return;
  }
  VertexRecord *pm = r[1], *pl = r[2], *p1 = r[3];
  if (!(ctx->primitiveFlags & (kFlagColorPerVertex | kPrimitiveFlatPolygon)) && Changed(pn)) Upgrade(ctx);
  // The edge Pn-1 -> P1 is interior; P1's edge to P2 is drawn with this one.
  const uint8_t saved = pm->edgeFlag;
  pm->edgeFlag = 0;
  CallStage(ctx, pm, pl, p1);
  // Restored because pm serves as pl in the next triangle, where its edge to the following vertex
  // is a real outline edge.
  pm->edgeFlag = saved;
  p1->edgeFlag = 0;
  r[0] = pl;
  r[1] = pn;
  r[2] = pm;
}

// ---- State-machine tables ------------------------------------------------------------------

namespace {
constexpr ContextProc TA = &TransformVertexAffine;
constexpr ContextProc TP = &TransformVertexProjective;
}  // namespace

// Ten rows of four in the numeric order of the GL primitive modes, so mode * 4 is a row's start
// and the column counts the vertices held. Completions never advance the cursor, so the null
// entries behind them are not reached.
const ContextProc VertexStateMachineAffine[40] = {
    &CompletePoint, nullptr,           nullptr,                  nullptr,
    TA,             &CompleteLine,     nullptr,                  nullptr,
    TA,             &CompleteLoopLine, nullptr,                  nullptr,
    TA,             &CompleteStripLine, nullptr,                 nullptr,
    TA,             TA,                &CompleteTriangle,        nullptr,
    TA,             TA,                &CompleteStripTriangle,   nullptr,
    TA,             TA,                &CompleteFanTriangle,     nullptr,
    TA,             TA,                TA,                       &CompleteQuad,
    TA,             TA,                TA,                       &CompleteQuadStripQuad,
    TA,             TA,                &CompletePolygonTriangle, nullptr,
};

// Must match the affine table entry for entry in layout, because SwitchToProjective carries the
// offset over unchanged.
const ContextProc VertexStateMachineProjective[40] = {
    &CompletePoint, nullptr,           nullptr,                  nullptr,
    TP,             &CompleteLine,     nullptr,                  nullptr,
    TP,             &CompleteLoopLine, nullptr,                  nullptr,
    TP,             &CompleteStripLine, nullptr,                 nullptr,
    TP,             TP,                &CompleteTriangle,        nullptr,
    TP,             TP,                &CompleteStripTriangle,   nullptr,
    TP,             TP,                &CompleteFanTriangle,     nullptr,
    TP,             TP,                TP,                       &CompleteQuad,
    TP,             TP,                TP,                       &CompleteQuadStripQuad,
    TP,             TP,                &CompletePolygonTriangle, nullptr,
};

}  // namespace kmx::icd
