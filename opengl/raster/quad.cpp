// Quad family (quads and quad strips): p0 completes the quad, p3 began it. A
// packet runs p3, p2, p0, p1, which the engine draws as the two triangles
// (p3, p2, p0) and (p2, p0, p1); a quad-strip continuation appends p0, p1.
#include "raster/raster_routines.h"

#include "raster/packet.h"

namespace kmx::icd::raster {

namespace {

// The packet is left open behind p0, p1, the two vertices on which a DrawQuadCont call builds its
// next triangle.
template <class F>
void DrawQuadFirst(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  // Tested before anything is written, so a dropped quad leaves no partial packet.
  if (NonFiniteXY(p0) || NonFiniteXY(p1) || NonFiniteXY(p2) || NonFiniteXY(p3)) return DropPrimitive(ctx);
  OpenTriPacket(ctx, F::kHeaderBits);
  FirstColorHooks<F>(ctx, p0, p3, p2, p1);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      FogHook(ctx, p0);
      FogHook(ctx, p1);
      FogHook(ctx, p2);
      FogHook(ctx, p3);
    }
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, p0);
    TexCoordHook(ctx, p1);
    TexCoordHook(ctx, p2);
    TexCoordHook(ctx, p3);
  }
  uint32_t* w = ReserveCommandRoom(ctx, F::kQuadRoom);
  if constexpr (F::kTexture) {
    PrepareTexture(ctx, p3, p2, p1, p0);
    // The first triangle's reload can go ahead of the header, since none of this quad's vertices
    // has been written yet.
    if (Thin(p3, p0, p2)) {
      *w++ = kBlendReload;
      *w++ = BlendRegister(ctx);
    }
  }
  *w++ = ctx->openPacketHeader;
  w = PutVertex<F>(w, p3);
  w = PutVertex<F>(w, p2);
  w = PutVertex<F>(w, p0);
  if constexpr (F::kTexture) {
    // The second triangle needs its own reload when thin. The strip is cut here, so p2 and p0 are
    // repeated to let p1 complete (p2, p0, p1).
    if (Thin(p2, p0, p1)) {
      w = ReopenBehindReload(ctx, w);
      w = PutVertex<F>(w, p2);
      w = PutVertex<F>(w, p0);
    }
  }
  ctx->commandWritePointer = PutVertex<F>(w, p1);
}

// Relies on p3 and p2 being the last two vertices of the open packet: appending p0, p1 then draws
// (p3, p2, p0) and (p2, p0, p1). Each time the packet is reopened, the two vertices that the next
// triangle shares must be written again.
template <class F>
void DrawQuadCont(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  if (NonFiniteXY(p0) || NonFiniteXY(p1)) return DropPrimitive(ctx);
  uint32_t* w = ctx->commandWritePointer;
  // After a flush the strip has no earlier vertices to join, so p3 and p2 start the new packet.
  if (RoomShort(ctx, F::kQuadContRoom)) {
    w = ReopenAfterFlush(ctx);
    w = PutVertex<F>(w, p3);
    w = PutVertex<F>(w, p2);
  }
  if constexpr (F::kColor) {
    ColorHook(ctx, p0);
    // Without smooth shading p1 takes p0's colour, so p0's hook has to run first.
    if (Smooth(ctx))
      ColorHook(ctx, p1);
    else
      p1->drawColor = p0->drawColor;
  }
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      FogHook(ctx, p0);
      FogHook(ctx, p1);
    }
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, p0);
    TexCoordHook(ctx, p1);
    // Scaling comes before the limit test, which reads the scaled q.
    ScaleVertex(ctx, p1);
    ScaleVertex(ctx, p0);
    // The quad compares the scaled q of its new vertices, not their factor.
    const bool rescale = AboveRescaleLimit(p1->scaledTexCoord[2]) || AboveRescaleLimit(p0->scaledTexCoord[2]);
    // PrepareTexture covers the old vertices too, so p3 and p2 are sent again below instead of
    // relying on the words already in the stream.
    if (rescale) PrepareTexture(ctx, p3, p2, p1, p0);
    if (rescale || Thin(p3, p2, p0)) {
      w = ReopenBehindReload(ctx, w);
      w = PutVertex<F>(w, p3);
      w = PutVertex<F>(w, p2);
    }
    // p0 first finishes the triangle before the cut. If the test above also held, the stream reads
    // p3, p2, p0, then p2, p0, p1 in a second packet.
    if (Thin(p2, p1, p0)) {
      w = PutVertex<F>(w, p0);
      w = ReopenBehindReload(ctx, w);
      w = PutVertex<F>(w, p2);
      w = PutVertex<F>(w, p0);
      ctx->commandWritePointer = PutVertex<F>(w, p1);
      return;
    }
  }
  w = PutVertex<F>(w, p0);
  ctx->commandWritePointer = PutVertex<F>(w, p1);
}

}  // namespace

constinit const NamedRoutine kDrawQuad[kFormatRows] = {
    {"DrawQuadFlat", &DrawQuadFirst<Flat>},
    {"DrawQuadShaded", &DrawQuadFirst<Shaded>},
    {"DrawQuadShadedAlt", &DrawQuadFirst<ShadedAlt>},
    {"DrawQuadDepth", &DrawQuadFirst<Depth>},
    {"DrawQuadDepthAlt", &DrawQuadFirst<DepthAlt>},
    {"DrawQuadTextured", &DrawQuadFirst<Textured>},
    {"DrawQuadTexturedShaded", &DrawQuadFirst<TexturedShaded>},
    {"DrawQuadTexturedShadedAlt", &DrawQuadFirst<TexturedShadedAlt>},
};

// Rows must match kDrawQuad's order, because a continuation adds vertices to a packet that the
// first routine opened in the same format.
constinit const NamedRoutine kDrawQuadCont[kFormatRows] = {
    {"DrawQuadFlatCont", &DrawQuadCont<Flat>},
    {"DrawQuadShadedCont", &DrawQuadCont<Shaded>},
    {"DrawQuadShadedAltCont", &DrawQuadCont<ShadedAlt>},
    {"DrawQuadDepthCont", &DrawQuadCont<Depth>},
    {"DrawQuadDepthAltCont", &DrawQuadCont<DepthAlt>},
    {"DrawQuadTexturedCont", &DrawQuadCont<Textured>},
    {"DrawQuadTexturedShadedCont", &DrawQuadCont<TexturedShaded>},
    {"DrawQuadTexturedShadedAltCont", &DrawQuadCont<TexturedShadedAlt>},
};

}  // namespace kmx::icd::raster
