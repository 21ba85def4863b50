// Triangle family (independent triangles and strips) and fan family (fans and
// polygons): one first-index routine and one continuation twin per vertex
// format. Arguments are (newest, second, third): for strips the previous and
// oldest vertex, for fans the previous outer vertex and the centre. The third
// is the reference vertex of the texture preparation.
#include "raster/raster_routines.h"

#include "raster/packet.h"

namespace kmx::icd::raster {

namespace {

// A new strip packet runs oldest, previous, newest; a continuation appends
// the newest and, after a flush or reopening, re-sends oldest and previous.
struct StripOrder {
  static constexpr bool kFan = false;
  template <class F>
  static constexpr uint32_t kContRoom = F::kStripContRoom;
  // Parameters come newest first, so the writes run backwards through them. The return value is
  // the advanced write pointer.
  template <class F>
  static uint32_t* PutFirst(uint32_t* w, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2) {
    w = PutVertex<F>(w, v2);
    w = PutVertex<F>(w, v1);
    return PutVertex<F>(w, v0);
  }
  template <class F>
  static uint32_t* PutShared(uint32_t* w, VertexRecord* v1, VertexRecord* v2) {
    w = PutVertex<F>(w, v2);
    return PutVertex<F>(w, v1);
  }
};

// A new fan packet runs previous outer, centre, newest; a continuation
// appends centre and newest and re-sends only the previous outer vertex.
struct FanOrder {
  static constexpr bool kFan = true;
  template <class F>
  static constexpr uint32_t kContRoom = F::kFanContRoom;
  template <class F>
  static uint32_t* PutFirst(uint32_t* w, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2) {
    w = PutVertex<F>(w, v1);
    w = PutVertex<F>(w, v2);
    return PutVertex<F>(w, v0);
  }
  // The centre is left out because every fan continuation writes it itself; sending it here too
  // would put it in the packet twice.
  template <class F>
  static uint32_t* PutShared(uint32_t* w, VertexRecord* v1, VertexRecord*) {
    return PutVertex<F>(w, v1);
  }
};

// Starts a packet with a whole triangle. All three vertices are checked before a hook runs or a
// word is written, so a drop leaves no partial triangle.
template <class Order, class F>
void DrawTriangleFirst(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  if (NonFiniteXY(v0) || NonFiniteXY(v1) || NonFiniteXY(v2)) return DropPrimitive(ctx);
  // Comes before the room is reserved, so the old packet's closer lands in the half being filled
  // even when the reservation then flushes it.
  OpenTriPacket(ctx, F::kHeaderBits);
  FirstColorHooks<F>(ctx, v0, v2, v1);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      FogHook(ctx, v0);
      FogHook(ctx, v1);
      FogHook(ctx, v2);
    }
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, v0);
    TexCoordHook(ctx, v1);
    TexCoordHook(ctx, v2);
  }
  uint32_t* w = ReserveCommandRoom(ctx, F::kTriangleRoom);
  if constexpr (F::kTexture) {
    // The scale and offsets are taken from coordinates the TexCoordHook calls have just handled,
    // so the hooks must run first. v2 is the reference: under GL_REPEAT its s of 3.7 gives offset
    // 3 for all three vertices.
    PrepareTexture(ctx, v2, v1, v0);
    // Two words go ahead of the header, so the reserved kTriangleRoom has to cover them as well.
    if (Thin(v2, v1, v0)) {
      *w++ = kBlendReload;
      *w++ = BlendRegister(ctx);
    }
  }
  *w++ = ctx->openPacketHeader;
  ctx->commandWritePointer = Order::template PutFirst<F>(w, v0, v1, v2);
}

template <class Order, class F>
void DrawTriangleCont(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  // The other two vertices were already sent by earlier calls, so only the new one is tested.
  if (NonFiniteXY(v0)) return DropPrimitive(ctx);
  uint32_t* w = ctx->commandWritePointer;
  // After a flush the new half holds no vertices of the run, so the header and the shared ones are
  // written again before the new one.
  if (RoomShort(ctx, Order::template kContRoom<F>)) w = Order::template PutShared<F>(ReopenAfterFlush(ctx), v1, v2);
  if constexpr (F::kColor) ColorHook(ctx, v0);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) FogHook(ctx, v0);
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, v0);
    // The factor uses the scale the open packet was built with. At scale 100 a w of 0.75 gives
    // 133.3, above 128, so the scale is computed anew and the shared vertices are re-sent with it.
    const bool rescale = AboveRescaleLimit(ScaleVertex(ctx, v0));
    if (rescale) PrepareTexture(ctx, v2, v1, v0);
    // w is handed over because it may be ahead of commandWritePointer, which is stored only at the
    // end. A thin triangle reopens the packet too, but keeps the scale.
    if (rescale || Thin(v2, v1, v0)) w = Order::template PutShared<F>(ReopenBehindReload(ctx, w), v1, v2);
  }
  if constexpr (Order::kFan) w = PutVertex<F>(w, v2);
  ctx->commandWritePointer = PutVertex<F>(w, v0);
}

}  // namespace

// All four tables list the eight formats in the same row order, and constinit makes the build fail
// if an entry cannot be set at compile time.
constinit const NamedRoutine kDrawTriangle[kFormatRows] = {
    {"DrawTriangleFlat", &DrawTriangleFirst<StripOrder, Flat>},
    {"DrawTriangleShaded", &DrawTriangleFirst<StripOrder, Shaded>},
    {"DrawTriangleShadedAlt", &DrawTriangleFirst<StripOrder, ShadedAlt>},
    {"DrawTriangleDepth", &DrawTriangleFirst<StripOrder, Depth>},
    {"DrawTriangleDepthAlt", &DrawTriangleFirst<StripOrder, DepthAlt>},
    {"DrawTriangleTextured", &DrawTriangleFirst<StripOrder, Textured>},
    {"DrawTriangleTexturedShaded", &DrawTriangleFirst<StripOrder, TexturedShaded>},
    {"DrawTriangleTexturedShadedAlt", &DrawTriangleFirst<StripOrder, TexturedShadedAlt>},
};

constinit const NamedRoutine kDrawTriangleCont[kFormatRows] = {
    {"DrawTriangleFlatCont", &DrawTriangleCont<StripOrder, Flat>},
    {"DrawTriangleShadedCont", &DrawTriangleCont<StripOrder, Shaded>},
    {"DrawTriangleShadedAltCont", &DrawTriangleCont<StripOrder, ShadedAlt>},
    {"DrawTriangleDepthCont", &DrawTriangleCont<StripOrder, Depth>},
    {"DrawTriangleDepthAltCont", &DrawTriangleCont<StripOrder, DepthAlt>},
    {"DrawTriangleTexturedCont", &DrawTriangleCont<StripOrder, Textured>},
    {"DrawTriangleTexturedShadedCont", &DrawTriangleCont<StripOrder, TexturedShaded>},
    {"DrawTriangleTexturedShadedAltCont", &DrawTriangleCont<StripOrder, TexturedShadedAlt>},
};

// Fans run the same two function templates as strips; only FanOrder changes the vertex order and
// the room.
constinit const NamedRoutine kDrawFanTriangle[kFormatRows] = {
    {"DrawFanTriangleFlat", &DrawTriangleFirst<FanOrder, Flat>},
    {"DrawFanTriangleShaded", &DrawTriangleFirst<FanOrder, Shaded>},
    {"DrawFanTriangleShadedAlt", &DrawTriangleFirst<FanOrder, ShadedAlt>},
    {"DrawFanTriangleDepth", &DrawTriangleFirst<FanOrder, Depth>},
    {"DrawFanTriangleDepthAlt", &DrawTriangleFirst<FanOrder, DepthAlt>},
    {"DrawFanTriangleTextured", &DrawTriangleFirst<FanOrder, Textured>},
    {"DrawFanTriangleTexturedShaded", &DrawTriangleFirst<FanOrder, TexturedShaded>},
    {"DrawFanTriangleTexturedShadedAlt", &DrawTriangleFirst<FanOrder, TexturedShadedAlt>},
};

constinit const NamedRoutine kDrawFanTriangleCont[kFormatRows] = {
    {"DrawFanTriangleFlatCont", &DrawTriangleCont<FanOrder, Flat>},
    {"DrawFanTriangleShadedCont", &DrawTriangleCont<FanOrder, Shaded>},
    {"DrawFanTriangleShadedAltCont", &DrawTriangleCont<FanOrder, ShadedAlt>},
    {"DrawFanTriangleDepthCont", &DrawTriangleCont<FanOrder, Depth>},
    {"DrawFanTriangleDepthAltCont", &DrawTriangleCont<FanOrder, DepthAlt>},
    {"DrawFanTriangleTexturedCont", &DrawTriangleCont<FanOrder, Textured>},
    {"DrawFanTriangleTexturedShadedCont", &DrawTriangleCont<FanOrder, TexturedShaded>},
    {"DrawFanTriangleTexturedShadedAltCont", &DrawTriangleCont<FanOrder, TexturedShadedAlt>},
};

}  // namespace kmx::icd::raster
