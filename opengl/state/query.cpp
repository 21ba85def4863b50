// The general state queries: glGetBooleanv, glGetIntegerv, glGetFloatv and
// glGetDoublev over one parameter switch, and glGetString.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/gl_entries.h"
#include "kmx/checked_convert.h"
#include "state/display_list.h"
#include "state/query.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Limits that StoredInt reports as they stand; they do not depend on the context.
constexpr int32_t kMaxLights = 8;
constexpr int32_t kMaxClipPlanes = 6;
constexpr int32_t kMaxPixelMapTable = 65536;
constexpr int32_t kMaxListNesting = 64;
constexpr int32_t kSubpixelBits = 3;
constexpr int32_t kPaletteColorLimit = 256;
// The offset carried by the window x and y of a vertex record. It is taken off before a raster
// position is reported, so a stored 4196 reads as 100.
constexpr float kWindowBias = 4096.0f;

// The values one pname yields, all of one kind.
struct Collected {
  // Tells which member of the union holds the values. Readers must go by it, since the bytes alone
  // do not say.
  GetSourceKind kind = GetSourceKind::Integer;
  int count = 0;
  // Sixteen entries hold the largest answer, a 4 x 4 matrix. Nothing checks count against this, so
  // a pname with more values needs a larger array. The members share one address, which lets
  // GetStateValue pass out.i for every kind.
  union {
    int32_t i[16];
    float f[16];
    uint8_t b[16];
  };

  Collected() : i{} {}
  void Int(int32_t v) { Put(GetSourceKind::Integer, [&] { i[count] = v; }); }
  void Float(float v) { Put(GetSourceKind::Float, [&] { f[count] = v; }); }
  // Stored just like Float. Only the kind differs, and it matters when the caller asks for
  // integers: a colour is then scaled to the GLint range instead of rounded.
  void Color(float v) { Put(GetSourceKind::Color, [&] { f[count] = v; }); }
  void Bool(uint8_t v) { Put(GetSourceKind::Boolean, [&] { b[count] = v; }); }
  // Takes its source type as a parameter and converts each element to float on the way in.
  template <typename T>
  void Floats(const T* v, int n) {
    for (int k = 0; k < n; ++k) Float(float(v[k]));
  }

 private:
  // The store runs before count goes up, because the lambdas use count as the index of the free
  // slot. The kind is set anew for each value and the last one stands for them all, so one pname
  // must not mix kinds.
  template <typename F>
  void Put(GetSourceKind k, F store) {
    kind = k;
    store();
    ++count;
  }
};

// Float to GLint: to the nearest integer, halves away from zero (-2.5 gives
// -3); held to the GLint range, not-a-number gives 0.
int32_t RoundToInt(double v) { return SaturateToInt32(std::round(v)); }

// The top pointer names the entry in use, so a stack holding only its base entry has depth 1, and
// top at base + 2 gives 3. A null top gives 0.
int32_t StackDepth(const MatrixStackEntry* top, const MatrixStackEntry* base) {
  return top ? int32_t(top - base) + 1 : 0;
}

// With a null top the base entry is read, so a matrix query still has a matrix to report although
// StackDepth gives 0.
const MatrixStackEntry* Top(const MatrixStackEntry* top, const MatrixStackEntry* base) {
  return top ? top : base;
}

// The capability flags that the queries share with glIsEnabled, or null.
const uint8_t* CapabilityFlag(const RenderContext* ctx, uint32_t pname) {
  // Returns an address inside the context rather than a value, so that null can mean "not one of
  // these names" while a flag of 0 is still an answer.
  const EnableState& e = ctx->enable;
  // The evaluator and texture-generation names are consecutive enumerants and index their arrays
  // directly: GL_TEXTURE_GEN_R is two past GL_TEXTURE_GEN_S and reads texGen[2]. The arrays must
  // keep the enumerant order.
  if (pname >= GL_MAP1_COLOR_4 && pname <= GL_MAP1_VERTEX_4) return &e.map1[pname - GL_MAP1_COLOR_4];
  if (pname >= GL_MAP2_COLOR_4 && pname <= GL_MAP2_VERTEX_4) return &e.map2[pname - GL_MAP2_COLOR_4];
  if (pname >= GL_TEXTURE_GEN_S && pname <= GL_TEXTURE_GEN_Q) return &e.texGen[pname - GL_TEXTURE_GEN_S];
  switch (pname) {
    case GL_POINT_SMOOTH: return &e.pointSmooth;
    case GL_LINE_SMOOTH: return &e.lineSmooth;
    case GL_LINE_STIPPLE: return &e.lineStipple;
    case GL_POLYGON_SMOOTH: return &e.polygonSmooth;
    case GL_POLYGON_STIPPLE: return &e.polygonStipple;
    case GL_CULL_FACE: return &e.cullFace;
    case GL_LIGHTING: return &e.lighting;
    case GL_COLOR_MATERIAL: return &e.colorMaterial;
    case GL_FOG: return &e.fog;
    case GL_DEPTH_TEST: return &e.depthTest;
    case GL_STENCIL_TEST: return &e.stencilTest;
    case GL_NORMALIZE: return &e.normalize;
    case GL_ALPHA_TEST: return &e.alphaTest;
    case GL_DITHER: return &e.dither;
    case GL_BLEND: return &e.blend;
    case GL_LOGIC_OP: return &e.logicOp;
    case GL_SCISSOR_TEST: return &e.scissorTest;
    case GL_AUTO_NORMAL: return &e.autoNormal;
    case GL_TEXTURE_1D: return &e.texture1D;
    case GL_TEXTURE_2D: return &e.texture2D;
    default: return nullptr;
  }
}

// Single stored flags other than capabilities.
const uint8_t* StoredFlag(const RenderContext* ctx, uint32_t pname) {
  // Same contract as CapabilityFlag: null means that the name belongs to another table, not that
  // the flag is off.
  switch (pname) {
    case GL_EDGE_FLAG: return &ctx->current.currentEdgeFlag;
    case GL_DEPTH_WRITEMASK: return &ctx->depth.writeMask;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: return &ctx->lighting.localViewer;
    case GL_LIGHT_MODEL_TWO_SIDE: return &ctx->lighting.twoSide;
    case GL_UNPACK_SWAP_BYTES: return &ctx->unpack.swapBytes;
    case GL_UNPACK_LSB_FIRST: return &ctx->unpack.lsbFirst;
    case GL_PACK_SWAP_BYTES: return &ctx->pack.swapBytes;
    case GL_PACK_LSB_FIRST: return &ctx->pack.lsbFirst;
    case GL_MAP_COLOR: return &ctx->pixel.mapColor;
    case GL_MAP_STENCIL: return &ctx->pixel.mapStencil;
    case GL_PALETTE_MASK_XOLT: return &ctx->palette.paletteMask;
    default: return nullptr;
  }
}

// Single float state.
const float* StoredFloat(const RenderContext* ctx, uint32_t pname) {
  // The scale and bias slots must match those SetPixelTransfer writes: 0 to 3 for red, green, blue
  // and alpha, 4 for depth.
  const PixelModeState& px = ctx->pixel;
  switch (pname) {
    case GL_POINT_SIZE: return &ctx->point.size;
    case GL_LINE_WIDTH: return &ctx->line.width;
    case GL_FOG_INDEX: return &ctx->fog.index;
    case GL_FOG_DENSITY: return &ctx->fog.density;
    case GL_FOG_START: return &ctx->fog.start;
    case GL_FOG_END: return &ctx->fog.end;
    case GL_INDEX_CLEAR_VALUE: return &ctx->colorBuffer.clearIndex;
    case GL_ALPHA_TEST_REF: return &ctx->colorBuffer.alphaRef;
    case GL_RED_SCALE: return &px.scale[0];
    case GL_GREEN_SCALE: return &px.scale[1];
    case GL_BLUE_SCALE: return &px.scale[2];
    case GL_ALPHA_SCALE: return &px.scale[3];
    case GL_DEPTH_SCALE: return &px.scale[4];
    case GL_RED_BIAS: return &px.bias[0];
    case GL_GREEN_BIAS: return &px.bias[1];
    case GL_BLUE_BIAS: return &px.bias[2];
    case GL_ALPHA_BIAS: return &px.bias[3];
    case GL_DEPTH_BIAS: return &px.bias[4];
    case GL_ZOOM_X: return &px.zoomX;
    case GL_ZOOM_Y: return &px.zoomY;
    default: return nullptr;
  }
}

// Single integer state as stored (enumerants, counts, masks).
bool StoredInt(const RenderContext* ctx, uint32_t pname, int32_t* v) {
  const StencilState& st = ctx->stencil;
  const ColorBufferState& cb = ctx->colorBuffer;
  const HintState& h = ctx->hints;
  // Stores the value and returns true, so each case is a single return. Signed fields pass through
  // uint32_t and come back unchanged: -1 goes in as 0xFFFFFFFF and is stored as -1. A mask with
  // all bits set likewise reads as -1.
  auto is = [&](uint32_t value) {
    *v = int32_t(value);
    return true;
  };
  switch (pname) {
    case GL_LINE_STIPPLE_PATTERN: return is(ctx->line.stipplePattern & 0xFFFF);
    case GL_LINE_STIPPLE_REPEAT: return is(uint32_t(ctx->line.stippleRepeat));
    case GL_LIST_BASE: return is(ctx->listBase);
    case GL_LIST_MODE: return is(ctx->listMode);
    // Outside list compilation there is no open list, and the name reported is 0.
    case GL_LIST_INDEX: return is(ctx->openList ? ctx->openList->name : 0);
    case GL_MAX_LIST_NESTING: return is(kMaxListNesting);
    case GL_CULL_FACE_MODE: return is(ctx->polygon.cullFaceMode);
    case GL_FRONT_FACE: return is(ctx->polygon.frontFace);
    case GL_SHADE_MODEL: return is(ctx->lighting.shadeModel);
    case GL_COLOR_MATERIAL_FACE: return is(ctx->lighting.colorMaterialFace);
    case GL_COLOR_MATERIAL_PARAMETER: return is(ctx->lighting.colorMaterialMode);
    case GL_FOG_MODE: return is(ctx->fog.mode);
    case GL_DEPTH_FUNC: return is(ctx->depth.func);
    case GL_STENCIL_CLEAR_VALUE: return is(uint32_t(st.clear));
    case GL_STENCIL_FUNC: return is(st.func);
    case GL_STENCIL_VALUE_MASK: return is(st.valueMask);
    case GL_STENCIL_FAIL: return is(st.fail);
    case GL_STENCIL_PASS_DEPTH_FAIL: return is(st.depthFail);
    case GL_STENCIL_PASS_DEPTH_PASS: return is(st.depthPass);
    case GL_STENCIL_REF: return is(uint32_t(st.ref));
    case GL_STENCIL_WRITEMASK: return is(st.writeMask);
    case GL_ALPHA_TEST_FUNC: return is(cb.alphaFunc);
    case GL_BLEND_DST: return is(cb.blendDst);
    case GL_BLEND_SRC: return is(cb.blendSrc);
    case GL_BLEND_EQUATION_EXT: return is(cb.blendEquation);
    case GL_LOGIC_OP_MODE: return is(cb.logicOp);
    case GL_DRAW_BUFFER: return is(cb.drawBuffer);
    case GL_READ_BUFFER: return is(ctx->readBuffer.given);
    case GL_INDEX_WRITEMASK: return is(cb.indexWriteMask);
    case GL_MATRIX_MODE: return is(ctx->transform.matrixMode);
    case GL_RENDER_MODE: return is(ctx->renderMode);
    case GL_PERSPECTIVE_CORRECTION_HINT: return is(h.perspectiveCorrection);
    case GL_POINT_SMOOTH_HINT: return is(h.pointSmooth);
    case GL_LINE_SMOOTH_HINT: return is(h.lineSmooth);
    case GL_POLYGON_SMOOTH_HINT: return is(h.polygonSmooth);
    case GL_FOG_HINT: return is(h.fog);
    case GL_UNPACK_ROW_LENGTH: return is(uint32_t(ctx->unpack.rowLength));
    case GL_UNPACK_SKIP_ROWS: return is(uint32_t(ctx->unpack.skipRows));
    case GL_UNPACK_SKIP_PIXELS: return is(uint32_t(ctx->unpack.skipPixels));
    case GL_UNPACK_ALIGNMENT: return is(uint32_t(ctx->unpack.alignment));
    case GL_PACK_ROW_LENGTH: return is(uint32_t(ctx->pack.rowLength));
    case GL_PACK_SKIP_ROWS: return is(uint32_t(ctx->pack.skipRows));
    case GL_PACK_SKIP_PIXELS: return is(uint32_t(ctx->pack.skipPixels));
    case GL_PACK_ALIGNMENT: return is(uint32_t(ctx->pack.alignment));
    case GL_INDEX_SHIFT: return is(uint32_t(ctx->pixel.indexShift));
    case GL_INDEX_OFFSET: return is(uint32_t(ctx->pixel.indexOffset));
    // Matrix stacks count the entry in use, so an untouched stack reports 1, unlike the attribute
    // and name stacks below.
    case GL_MODELVIEW_STACK_DEPTH: return is(StackDepth(ctx->modelviewTop, ctx->modelviewStack));
    case GL_PROJECTION_STACK_DEPTH: return is(StackDepth(ctx->projectionTop, ctx->projectionStack));
    case GL_TEXTURE_STACK_DEPTH: return is(StackDepth(ctx->textureTop, ctx->textureStack));
    case GL_ATTRIB_STACK_DEPTH:
      // Here the top pointer is one past the last pushed entry, so the plain difference is the
      // depth: top equal to the base means empty and gives 0. Adding 1 as StackDepth does would
      // report an entry that was never pushed.
      return is(ctx->attribStackTop ? uint32_t(ctx->attribStackTop - ctx->attribStack) : 0);
    case GL_NAME_STACK_DEPTH:
      return is(ctx->nameStackTop ? uint32_t(ctx->nameStackTop - ctx->nameStack) : 0);
    case GL_AUX_BUFFERS: return is(uint32_t(ctx->format.auxBuffers));
    case GL_INDEX_BITS: return is(0);
    case GL_RED_BITS: return is(uint32_t(ctx->format.redBits));
    case GL_GREEN_BITS: return is(uint32_t(ctx->format.greenBits));
    case GL_BLUE_BITS: return is(uint32_t(ctx->format.blueBits));
    case GL_ALPHA_BITS: return is(uint32_t(ctx->format.alphaBits));
    case GL_DEPTH_BITS: return is(uint32_t(ctx->format.depthBits));
    case GL_STENCIL_BITS: return is(uint32_t(ReportedStencilBits(ctx)));
    case GL_ACCUM_RED_BITS:
    case GL_ACCUM_GREEN_BITS:
    case GL_ACCUM_BLUE_BITS:
    // The four channels share the reported total evenly, so each answers a quarter of it: 64 bits
    // give 16.
    case GL_ACCUM_ALPHA_BITS: return is(uint32_t(ReportedAccumBits(ctx) >> 2));
    case GL_MAX_EVAL_ORDER: return is(kMaxEvalOrder);
    case GL_MAX_LIGHTS: return is(kMaxLights);
    case GL_MAX_CLIP_PLANES: return is(kMaxClipPlanes);
    case GL_MAX_TEXTURE_SIZE: return is(MaxTextureSize);
    case GL_MAX_PIXEL_MAP_TABLE: return is(kMaxPixelMapTable);
    case GL_MAX_ATTRIB_STACK_DEPTH: return is(kAttribStackDepth);
    case GL_MAX_MODELVIEW_STACK_DEPTH: return is(kModelviewDepth);
    case GL_MAX_NAME_STACK_DEPTH: return is(kNameStackDepth);
    case GL_MAX_PROJECTION_STACK_DEPTH: return is(kProjectionDepth);
    case GL_MAX_TEXTURE_STACK_DEPTH: return is(kTextureDepth);
    case GL_SUBPIXEL_BITS: return is(kSubpixelBits);
    case GL_MAP1_GRID_SEGMENTS: return is(uint32_t(ctx->eval.grid1.n));
    case GL_TEXTURE_1D_BINDING_EXT: return is(ctx->texture.boundName1D);
    case GL_TEXTURE_2D_BINDING_EXT: return is(ctx->texture.boundName2D);
    case GL_PALETTE_COUNT_XOLT: return is(ctx->palette.paletteCount);
    case GL_MAX_PALETTE_COLORS_XOLT: return is(kPaletteColorLimit);
    case GL_CURRENT_PALETTE_XOLT: return is(ctx->palette.currentPalette);
    case GL_CURRENT_RASTER_PALETTE_XOLT: return is(ctx->rasterPos.palette);
    case GL_CLEAR_PALETTE_XOLT: return is(ctx->palette.clearPalette);
    // The output is left unwritten here, so a caller may read it only after a true return.
    default: return false;
  }
}

// The rows with more than one value or a computed one. False: not a pname.
bool CollectVector(const RenderContext* ctx, uint32_t pname, Collected& out) {
  // The raster position may point at a vertex record elsewhere; when it does not, the context's
  // own record is used. The position and distance cases below both read through this pointer.
  const VertexRecord* rp = ctx->rasterPos.vertex ? ctx->rasterPos.vertex : &ctx->rasterPosVertex;
  switch (pname) {
    case GL_CURRENT_COLOR: {
      const ColorRecord* c = ctx->current.colorCursor;
      // Collected as Color, so an integer query of a component of 1.0 gives 2147483647 rather than
      // 1.
      for (float v : {c->r, c->g, c->b, c->a}) out.Color(v);
      return true;
    }
    case GL_CURRENT_INDEX: out.Float(1.0f); return true;
    case GL_CURRENT_NORMAL: {
      const NormalRecord* n = ctx->current.lightingCursor->normal;
      // Normals are marked as colours for the sake of the integer conversion: components from -1
      // to 1 would otherwise round to -1, 0 or 1 and lose their direction.
      for (float v : {n->nx, n->ny, n->nz}) out.Color(v);
      return true;
    }
    case GL_CURRENT_TEXTURE_COORDS: {
      const TexCoordRecord* t = ctx->current.texCoordCursor;
      for (float v : {t->s, t->t, t->r, t->q}) out.Float(v);
      return true;
    }
    case GL_CURRENT_RASTER_COLOR:
      // A colour-index format answers four ones whatever the stored raster colour is.
      if (ctx->format.colorIndex) {
        for (int k = 0; k < 4; ++k) out.Float(1.0f);
      } else {
        out.Floats(ctx->rasterPos.color, 4);
      }
      return true;
    case GL_CURRENT_RASTER_INDEX:
      // RGBA rendering only: a colour-index format has no raster index.
      if (ctx->format.rgba) out.Float(1.0f);
      // With nothing added the name is still accepted: GetStateValue then raises no error and
      // leaves the caller's memory as it was.
      return true;
    case GL_CURRENT_RASTER_TEXTURE_COORDS: out.Floats(ctx->rasterPos.texCoord, 4); return true;
    case GL_CURRENT_RASTER_POSITION:
      out.Float(rp->window[0] - kWindowBias);
      out.Float(rp->window[1] - kWindowBias);
      // Window depth is held as a large number in which 4294967040 stands for 1.0, so 2147483520
      // reads as 0.5. The division is done in double and narrowed only at the end.
      out.Float(float(double(rp->window[2]) / 4294967040.0));
      // The fourth value is the clip-space w, not a window coordinate, so no offset is taken off.
      out.Float(rp->clip[3]);
      return true;
    case GL_CURRENT_RASTER_POSITION_VALID: out.Bool(ctx->rasterPos.valid); return true;
    // The distance is the size of the eye-space z alone; x and y do not enter into it.
    case GL_CURRENT_RASTER_DISTANCE: out.Float(std::fabs(rp->eye[2])); return true;
    case GL_POINT_SIZE_RANGE: out.Floats(kPointSizeRange, 2); return true;
    case GL_LINE_WIDTH_RANGE: out.Floats(kLineWidthRange, 2); return true;
    case GL_POINT_SIZE_GRANULARITY:
    case GL_LINE_WIDTH_GRANULARITY: out.Float(1.0f); return true;
    case GL_POLYGON_MODE:
      out.Int(int32_t(ctx->polygon.frontMode));
      out.Int(int32_t(ctx->polygon.backMode));
      return true;
    case GL_LIGHT_MODEL_AMBIENT:
      for (float v : ctx->lighting.modelAmbient) out.Color(v);
      return true;
    case GL_FOG_COLOR: out.Floats(ctx->fog.color, 4); return true;
    case GL_DEPTH_RANGE:
      out.Float(float(ctx->viewport.depthNear));
      out.Float(float(ctx->viewport.depthFar));
      return true;
    case GL_DEPTH_CLEAR_VALUE: out.Float(float(ctx->depth.clear)); return true;
    case GL_ACCUM_CLEAR_VALUE:
      for (float v : ctx->accum.clear) out.Color(v);
      return true;
    case GL_COLOR_CLEAR_VALUE: out.Floats(ctx->colorBuffer.clearColor, 4); return true;
    case GL_COLOR_WRITEMASK:
      for (uint8_t m : ctx->colorBuffer.colorWriteMask) out.Bool(m);
      return true;
    case GL_VIEWPORT:
      // The viewport is stored in floats but reported as integers, so each value is converted
      // here, held to 32 bits, before the general conversion sees it.
      for (float v : ctx->viewport.viewport) out.Int(SaturateToInt32(double(v)));
      return true;
    case GL_SCISSOR_BOX:
      for (int32_t v : ctx->scissor.scissorBox) out.Int(v);
      return true;
    // Sixteen values fill Collected completely.
    case GL_MODELVIEW_MATRIX: out.Floats(Top(ctx->modelviewTop, ctx->modelviewStack)->matrix, 16); return true;
    case GL_PROJECTION_MATRIX:
      out.Floats(Top(ctx->projectionTop, ctx->projectionStack)->matrix, 16);
      return true;
    case GL_TEXTURE_MATRIX: out.Floats(Top(ctx->textureTop, ctx->textureStack)->matrix, 16); return true;
    case GL_INDEX_MODE: out.Bool(ctx->format.colorIndex); return true;
    case GL_RGBA_MODE: out.Bool(ctx->format.rgba); return true;
    case GL_DOUBLEBUFFER: out.Bool(ctx->format.doubleBuffer); return true;
    case GL_STEREO: out.Bool(0); return true;
    case GL_MAX_VIEWPORT_DIMS:
      // One stored limit serves both width and height, so it is added twice to give the two values
      // a caller expects.
      out.Int(int32_t(ctx->maxViewportDims));
      out.Int(int32_t(ctx->maxViewportDims));
      return true;
    case GL_MAP1_GRID_DOMAIN:
      out.Float(ctx->eval.grid1.u1);
      out.Float(ctx->eval.grid1.u2);
      return true;
    case GL_MAP2_GRID_DOMAIN:
      for (float v : {ctx->eval.grid2.u1, ctx->eval.grid2.u2, ctx->eval.grid2.v1, ctx->eval.grid2.v2})
        out.Float(v);
      return true;
    case GL_MAP2_GRID_SEGMENTS:
      out.Int(ctx->eval.grid2.un);
      out.Int(ctx->eval.grid2.vn);
      return true;
    default: break;
  }
  // The size names are consecutive and in the order of the maps, so the offset from the first is
  // the map's index. A map holding its default table reports 1.
  if (pname >= GL_PIXEL_MAP_I_TO_I_SIZE && pname <= GL_PIXEL_MAP_A_TO_A_SIZE) {
    out.Int(ctx->pixel.maps[pname - GL_PIXEL_MAP_I_TO_I_SIZE].size);
    return true;
  }
  return false;
}

// Asks the tables in turn, and the first that knows the name answers. A name entered in two tables
// would be answered by the earlier one, so each belongs in one place. CollectVector comes last,
// and its false is the final word that the name is unknown.
bool Collect(const RenderContext* ctx, uint32_t pname, Collected& out) {
  if (const uint8_t* flag = CapabilityFlag(ctx, pname)) {
    out.Bool(*flag);
    return true;
  }
  if (const uint8_t* flag = StoredFlag(ctx, pname)) {
    out.Bool(*flag);
    return true;
  }
  if (const float* f = StoredFloat(ctx, pname)) {
    out.Float(*f);
    return true;
  }
  // Left unset on purpose: StoredInt writes it whenever it returns true, and it is not read
  // otherwise.
  int32_t v;
  if (StoredInt(ctx, pname, &v)) {
    out.Int(v);
    return true;
  }
  return CollectVector(ctx, pname, out);
}

// The element type sets both the conversion and the step, so index k lands k * sizeof(T) bytes
// into the caller's buffer.
template <typename T>
void Write(void* params, int k, T v) {
  static_cast<T*>(params)[k] = v;
}

}  // namespace

// Source kind and target type are chosen separately, and each pair has its own conversion. The
// buffer must have room for count elements of the target type, and a count of 0 writes nothing.
void ConvertGetValues(GetSourceKind kind, const void* values, GetTargetType target, void* params,
                      int count) {
  // Three views of one address. Only the one that kind names is read, since the others would
  // misread the bytes.
  const auto* iv = static_cast<const int32_t*>(values);
  const auto* fv = static_cast<const float*>(values);
  const auto* bv = static_cast<const uint8_t*>(values);
  for (int k = 0; k < count; ++k) {
    switch (kind) {
      case GetSourceKind::Integer:
        switch (target) {
          case GetTargetType::Boolean: Write<GLboolean>(params, k, iv[k] != 0); break;
          case GetTargetType::Integer: Write<GLint>(params, k, iv[k]); break;
          // A float keeps 24 significant bits, so large integers are rounded: 16777217 is returned
          // as 16777216. The double case below is exact.
          case GetTargetType::Float: Write<GLfloat>(params, k, float(iv[k])); break;
          case GetTargetType::Double: Write<GLdouble>(params, k, double(iv[k])); break;
        }
        break;
      case GetSourceKind::Float:
      case GetSourceKind::Color:
        switch (target) {
          case GetTargetType::Boolean: {
            uint32_t bits;
            std::memcpy(&bits, &fv[k], 4);
            // Dropping the sign bit makes both 0.0 and -0.0 false. Everything else is true,
            // including not-a-number and the smallest denormals, because no floating-point
            // comparison is involved.
            Write<GLboolean>(params, k, (bits & 0x7FFFFFFFu) != 0);
            break;
          }
          // For a colour, 1.0 scales to 2147483647.5 and is held to 2147483647, while a plain
          // float of 2.5 gives 3. The product is taken in double because a float could not hold
          // the scale factor exactly.
          case GetTargetType::Integer:
            // Colours span the whole GLint range; other floats round.
            Write<GLint>(params, k,
                         kind == GetSourceKind::Color ? SaturateToInt32(double(fv[k]) * 2147483647.5)
                                                      : RoundToInt(double(fv[k])));
            break;
          case GetTargetType::Float: Write<GLfloat>(params, k, fv[k]); break;
          case GetTargetType::Double: Write<GLdouble>(params, k, double(fv[k])); break;
        }
        break;
      case GetSourceKind::Boolean:
        switch (target) {
          // Brings a nonzero byte to 1. The other three targets pass the stored byte on as a
          // number.
          case GetTargetType::Boolean: Write<GLboolean>(params, k, bv[k] != 0); break;
          case GetTargetType::Integer: Write<GLint>(params, k, bv[k]); break;
          case GetTargetType::Float: Write<GLfloat>(params, k, float(bv[k])); break;
          case GetTargetType::Double: Write<GLdouble>(params, k, double(bv[k])); break;
        }
        break;
    }
  }
}

// The common path of the four typed queries: collect the values in their own kind, then convert
// them once into the caller's type. Nothing is written to params until the name has been accepted,
// so an unknown name leaves the buffer untouched.
void GetStateValue(uint32_t pname, void* params, GetTargetType target) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  Collected out;
  if (!Collect(ctx, pname, out)) return SetError(ctx, GL_INVALID_ENUM);
  // An accepted name may have no values to give, as the raster index has outside RGBA rendering;
  // this is not an error.
  if (out.count == 0) return;
  // The address of the union serves for all kinds; out.kind tells the converter how to read it.
  ConvertGetValues(out.kind, out.i, target, params, out.count);
}

// The pointer loses its type on the way to GetStateValue, so the target passed in each of these
// four must match the element type of params.
void glGetBooleanv(GLenum pname, GLboolean* params) { GetStateValue(pname, params, GetTargetType::Boolean); }
void glGetIntegerv(GLenum pname, GLint* params) { GetStateValue(pname, params, GetTargetType::Integer); }
void glGetFloatv(GLenum pname, GLfloat* params) { GetStateValue(pname, params, GetTargetType::Float); }
void glGetDoublev(GLenum pname, GLdouble* params) { GetStateValue(pname, params, GetTargetType::Double); }

// The strings do not depend on a context, so a known name is answered even when none is current. A
// context is needed only to record the error for an unknown name, which returns null either way.
const GLubyte* glGetString(GLenum name) {
  // One constant each, so the pointers stay valid and unchanged for callers.
  static constexpr char kVendor[] = "Vastrelion Corporation";
#define KMX_ICD_DRIVER_NAME "KMXIOCD"
#define KMX_ICD_DRIVER_VERSION "03.00.01.01"
  // Adjacent literals join at compile time, giving the name, one space and the version in a single
  // constant. The macros are dropped right after, so they do not reach the rest of the file.
  static constexpr char kRenderer[] = KMX_ICD_DRIVER_NAME " " KMX_ICD_DRIVER_VERSION;
#undef KMX_ICD_DRIVER_NAME
#undef KMX_ICD_DRIVER_VERSION
  static constexpr char kVersion[] = "1.0";
  // Names are separated by single spaces. The queries above answer names belonging to these
  // extensions, such as the palette values, the texture bindings and the blend equation, so the
  // list and the switches should change together.
  static constexpr char kExtensions[] = "GL_XOLT_multiple_palette GL_EXT_texture_object GL_EXT_blend_logic_op";
  const char* s = nullptr;
  switch (name) {
    case GL_VENDOR: s = kVendor; break;
    case GL_RENDERER: s = kRenderer; break;
    case GL_VERSION: s = kVersion; break;
    case GL_EXTENSIONS: s = kExtensions; break;
    default:
      if (RenderContext* ctx = CurrentContext()) SetError(ctx, GL_INVALID_ENUM);
      return nullptr;
  }
  return reinterpret_cast<const GLubyte*>(s);
}

}  // namespace kmx::icd
