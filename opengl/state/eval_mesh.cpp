// Evaluation: the Bernstein basis with its cache, the maps at a parameter,
// automatic normals, glEvalCoord, glEvalPoint and the meshes. Every
// evaluated vertex goes through the context's vertex procedures, so it is
// drawn only between glBegin and glEnd; evaluated attributes go into the
// evaluator's own records, never into the current ones.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "core/services.h"
#include "state/evaluators.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Positions in map1, map2 and their enable arrays: the GL target minus GL_MAP1_COLOR_4 or
// GL_MAP2_COLOR_4. The texture maps run from 3 to 6 and have index - 2 components. Index 1, the
// colour-index map, has no constant because the procedures below do not evaluate it.
constexpr int kColorMap = 0;
constexpr int kNormalMap = 2;
constexpr int kTexCoord1Map = 3;
constexpr int kTexCoord4Map = 6;
constexpr int kVertex3Map = 7;
constexpr int kVertex4Map = 8;

// Emission flags of a mesh: what its saved points carry.
constexpr uint32_t kEmitColor = 1;
constexpr uint32_t kEmitNormal = 2;
constexpr uint32_t kEmitTexCoord = 4;
constexpr uint32_t kEmitVertex3 = 8;
constexpr uint32_t kEmitVertex4 = 0x10;

// The plain basis of order n at t, raised one degree at a time from
// (s, t), s = 1 - t; `from` coefficients already hold degree from - 1.
void RaiseBasis(float* b, int from, int to, float t) {
  // At the start of pass i, b holds i coefficients of degree i - 1; the pass leaves i + 1
  // coefficients of degree i. From {0.75, 0.25} at t = 0.25 one pass gives {0.5625, 0.375,
  // 0.0625}, which still sums to 1.
  const float s = 1.0f - t;
  for (int i = from; i < to; ++i) {
    float carry = b[0] * t;
    b[0] = b[0] * s;
    for (int m = 1; m < i; ++m) {
      // The new b[m + 1] needs the old b[m], so its share is taken before b[m] is overwritten.
      // That is what lets the update run in place.
      const float next = b[m] * t;
      b[m] = carry + b[m] * s;
      carry = next;
    }
    b[i] = carry;
  }
}

void PlainBasis(int n, float* b, float t) {
  // Order 1 is a constant with one coefficient; the linear start below would leave b[0] at 1 - t
  // instead of 1.
  if (n == 1) {
    b[0] = 1.0f;
    return;
  }
  b[0] = 1.0f - t;
  b[1] = t;
  RaiseBasis(b, 2, n, t);
}

}  // namespace

// The basis of order n at t and its derivative coefficients (the derivative
// of the basis divided by n - 1).
void ComputeBernsteinBasis(int n, float* b, float t, float* d) {
  if (n == 1) {
    b[0] = 1.0f;
    d[0] = 0.0f;
    return;
  }
  b[0] = 1.0f - t;
  b[1] = t;
  if (n == 2) {
    d[0] = -1.0f;
    d[1] = 1.0f;
    return;
  }
  // Stops one degree short, because the derivative is built from differences of the basis one
  // degree lower. For n = 3 and t = 0.25, b is {0.75, 0.25} here and d becomes {-0.75, 0.5, 0.25};
  // multiplied by n - 1 = 2 that is the true slope.
  RaiseBasis(b, 2, n - 1, t);  // degree n - 2
  d[0] = -b[0];
  for (int m = 1; m <= n - 2; ++m) d[m] = b[m - 1] - b[m];
  d[n - 1] = b[n - 2];
  // The last degree is added once d is filled, since this pass overwrites the coefficients d is
  // made from.
  RaiseBasis(b, n - 1, n, t);
}

namespace {

// The u basis of a one-dimensional map at t, from the cache when it holds it.
const float* UBasis(RenderContext* ctx, float t, int32_t order) {
  EvalBasisCache& cache = ctx->evalBasis;
  // The match is exact, so a NaN parameter is recomputed on each call. Any non-zero marker will
  // do, as both cache states hold a plain basis.
  if (cache.u.t != t || cache.u.order != order || cache.marker == 0) {
    PlainBasis(order, cache.u.basis, t);
    cache.u.t = t;
    cache.u.order = order;
    // The u derivative no longer belongs to this basis. Lowering the marker keeps
    // EvalMap2Derivatives from pairing the new basis with the old derivative.
    cache.marker = kEvalBasisPlain;
  }
  return cache.u.basis;
}

// Brings one direction of the cache to (t, order). The caller decides through `valid` whether the
// cached entry is good enough for its purpose; with plainOnly the derivative array is left as it
// was, so the caller must also keep the marker at plain.
void ReuseOrCompute(EvalBasis& b, float t, int32_t order, bool plainOnly, bool valid) {
  if (valid && b.t == t && b.order == order) return;
  if (plainOnly) {
    PlainBasis(order, b.basis, t);
  } else {
    ComputeBernsteinBasis(order, b.basis, t, b.derivative);
  }
  b.t = t;
  b.order = order;
}

}  // namespace

void EvalMap1(RenderContext* ctx, const Map1Descriptor& m, float u, float* out) {
  // The map commands compare the ends as given, but the descriptor holds floats: two close doubles
  // can narrow to the same value. This avoids the division by zero and leaves `out` untouched.
  if (m.u1 == m.u2) return;
  const float t = (u - m.u1) / (m.u2 - m.u1);
  const float* b = UBasis(ctx, t, m.order);
  for (int32_t c = 0; c < m.k; ++c) {
    float sum = 0.0f;
    // Control points are packed by component count: component c of point i is at i * k + c,
    // whatever stride the application used.
    for (int32_t i = 0; i < m.order; ++i) sum += m.points[i * m.k + c] * b[i];
    out[c] = sum;
  }
}

void EvalMap2(RenderContext* ctx, const Map2Descriptor& m, float u, float v, float* out) {
  if (m.u1 == m.u2 || m.v1 == m.v2) return;
  const float s = (u - m.u1) / (m.u2 - m.u1);
  const float t = (v - m.v1) / (m.v2 - m.v1);
  EvalBasisCache& cache = ctx->evalBasis;
  // A basis computed with derivatives holds the plain basis too.
  const bool valid = cache.marker != 0;
  cache.marker = kEvalBasisPlain;
  ReuseOrCompute(cache.u, s, m.uorder, true, valid);
  ReuseOrCompute(cache.v, t, m.vorder, true, valid);
  for (int32_t c = 0; c < m.k; ++c) {
    float sum = 0.0f;
    for (int32_t i = 0; i < m.uorder; ++i) {
      float inner = 0.0f;
      // The v direction is summed first for each u row. Points are in u-major order, so with
      // vorder = 4 and k = 3, point (1, 2) starts at (1 * 4 + 2) * 3 = 18.
      for (int32_t j = 0; j < m.vorder; ++j) inner += cache.v.basis[j] * m.points[(i * m.vorder + j) * m.k + c];
      sum += cache.u.basis[i] * inner;
    }
    out[c] = sum;
  }
}

// Gives the point and both partials in one pass over the control points. The partials are taken in
// the normalised parameters s and t and lack the factors uorder - 1 and vorder - 1, so they serve
// for a direction and not as true slopes. On an empty domain the three outputs are left unwritten.
void EvalMap2Derivatives(RenderContext* ctx, const Map2Descriptor& m, float u, float v, float* out, float* du,
                         float* dv) {
  if (m.u1 == m.u2 || m.v1 == m.v2) return;
  const float s = (u - m.u1) / (m.u2 - m.u1);
  const float t = (v - m.v1) / (m.v2 - m.v1);
  EvalBasisCache& cache = ctx->evalBasis;
  // Stricter than EvalMap2: a plain cache entry has no usable derivative, so both directions are
  // recomputed even when t and order match.
  const bool derivatives = cache.marker == kEvalBasisDerivatives;
  ReuseOrCompute(cache.u, s, m.uorder, false, derivatives);
  ReuseOrCompute(cache.v, t, m.vorder, false, derivatives);
  cache.marker = kEvalBasisDerivatives;
  for (int32_t c = 0; c < m.k; ++c) {
    float sum = 0.0f, sumU = 0.0f, sumV = 0.0f;
    for (int32_t i = 0; i < m.uorder; ++i) {
      float sb = 0.0f, sd = 0.0f;
      for (int32_t j = 0; j < m.vorder; ++j) {
        const float p = m.points[(i * m.vorder + j) * m.k + c];
        sb += cache.v.basis[j] * p;
        sd += cache.v.derivative[j] * p;
      }
      sum += cache.u.basis[i] * sb;
      sumU += cache.u.derivative[i] * sb;
      sumV += cache.u.basis[i] * sd;
    }
    out[c] = sum;
    du[c] = sumU;
    dv[c] = sumV;
  }
}

namespace {

// Steps to the next record of the ring instead of reusing the last one, because vertices hold
// pointers to their records. An earlier vertex keeps its colour until the ring comes round again.
ColorRecord* NextColor(RenderContext* ctx) {
  EvalRecords& r = ctx->evalRecords;
  r.color = r.color->next;
  return r.color;
}
TexCoordRecord* NextTexCoord(RenderContext* ctx) {
  EvalRecords& r = ctx->evalRecords;
  r.texCoord = r.texCoord->next;
  return r.texCoord;
}
// A fresh lighting entry with its own normal record and the current
// material; returns the normal record.
NormalRecord* NextNormal(RenderContext* ctx, VertexRecord* vertex) {
  EvalRecords& r = ctx->evalRecords;
  // The material comes from the current lighting entry, so an evaluated normal changes the normal
  // alone and the current entry itself stays as it is.
  const LightInputRecord* current = ctx->current.lightingCursor;
  r.lighting = r.lighting->next;
  r.normal = r.normal->next;
  LightInputRecord* entry = r.lighting;
  entry->normal = r.normal;
  entry->frontColor = current->frontColor;
  entry->backColor = current->backColor;
  entry->frontSpecular = current->frontSpecular;
  entry->backSpecular = current->backSpecular;
  // Both records are recycled from the rings, so flags left by an earlier vertex have to be
  // cleared.
  entry->flags = 0;
  r.normal->flags = 0;
  vertex->lightInputRecord = entry;
  ctx->changedBits |= kChangedNormal;
  return r.normal;
}

// The first enabled texture-coordinate map, four components down to one,
// and its number of components; -1 for none.
template <size_t N>
int TexCoordMap(const uint8_t (&enabled)[N]) {
  // Counting down makes the map with the most components win: with indices 3 and 5 enabled, the
  // result is 5.
  for (int index = kTexCoord4Map; index >= kTexCoord1Map; --index)
    if (enabled[index]) return index;
  return -1;
}

// Fills the components a texture map leaves: t = r = 0, q = 1.
void FillTexCoord(float* stqr, int components) {
  static constexpr float kDefaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // A two-component map has written s and t, so this sets r = 0 and q = 1; a four-component map
  // leaves nothing to fill.
  for (int c = components; c < 4; ++c) stqr[c] = kDefaults[c];
}

// Slot 2 of the table takes four-component vertices and slot 1 three-component ones. Callers have
// filled all four object coordinates by then, with w = 1 for the three-component case.
void Issue(RenderContext* ctx, bool four) { ctx->vertexProcs[four ? 2 : 1](ctx); }

}  // namespace

// Builds the vertex in vertexRing[0]: each attribute comes from its enabled map, through a fresh
// ring record, or else points at the current record. The position is evaluated last and then
// handed to the vertex procedure.
void EvalCoord1Proc(RenderContext* ctx, float u) {
  const uint8_t* on = ctx->enable.map1;
  VertexRecord* vertex = ctx->vertexRing[0];
  vertex->edgeFlag = ctx->current.currentEdgeFlag;
  if (on[kColorMap]) {
    ColorRecord* c = NextColor(ctx);
    EvalMap1(ctx, ctx->map1[kColorMap], u, &c->r);
    vertex->colorRecord = c;
    ctx->changedBits |= kChangedColor;
  } else {
    vertex->colorRecord = ctx->current.colorCursor;
  }
  if (const int map = TexCoordMap(ctx->enable.map1); map >= 0) {
    TexCoordRecord* t = NextTexCoord(ctx);
    EvalMap1(ctx, ctx->map1[map], u, &t->s);
    FillTexCoord(&t->s, ctx->map1[map].k);
    vertex->texCoordRecord = t;
    ctx->changedBits |= kChangedTexCoord;
  } else {
    vertex->texCoordRecord = ctx->current.texCoordCursor;
  }
  if (on[kNormalMap]) {
    NormalRecord* n = NextNormal(ctx, vertex);
    EvalMap1(ctx, ctx->map1[kNormalMap], u, &n->nx);
  } else {
    vertex->lightInputRecord = ctx->current.lightingCursor;
  }
  // Copied after all attributes are chosen, because NextNormal and the colour and texture branches
  // add their bits to the context first, and before Issue, which works on the finished vertex.
  vertex->changedBits = ctx->changedBits;
  // The four-component map takes precedence when both are enabled. With neither enabled no vertex
  // is issued.
  if (on[kVertex4Map]) {
    EvalMap1(ctx, ctx->map1[kVertex4Map], u, vertex->object);
    Issue(ctx, true);
  } else if (on[kVertex3Map]) {
    EvalMap1(ctx, ctx->map1[kVertex3Map], u, vertex->object);
    vertex->object[3] = 1.0f;
    Issue(ctx, false);
  }
  ctx->changedBits = 0;
}

// The two-dimensional counterpart of EvalCoord1Proc. When `save` is given, the evaluated values
// are also copied there so that a mesh can draw the point again through EmitEvalVertex; attributes
// taken from the current records are not copied.
void EvalCoord2Proc(RenderContext* ctx, EvalSavedPoint* save, float u, float v) {
  const uint8_t* on = ctx->enable.map2;
  VertexRecord* vertex = ctx->vertexRing[0];
  vertex->edgeFlag = ctx->current.currentEdgeFlag;
  if (on[kColorMap]) {
    ColorRecord* c = NextColor(ctx);
    EvalMap2(ctx, ctx->map2[kColorMap], u, v, &c->r);
    vertex->colorRecord = c;
    ctx->changedBits |= kChangedColor;
    if (save) std::memcpy(save->color, &c->r, sizeof save->color);
  } else {
    vertex->colorRecord = ctx->current.colorCursor;
  }
  if (const int map = TexCoordMap(ctx->enable.map2); map >= 0) {
    TexCoordRecord* t = NextTexCoord(ctx);
    EvalMap2(ctx, ctx->map2[map], u, v, &t->s);
    FillTexCoord(&t->s, ctx->map2[map].k);
    vertex->texCoordRecord = t;
    ctx->changedBits |= kChangedTexCoord;
    if (save) std::memcpy(save->texCoord, &t->s, sizeof save->texCoord);
  } else {
    vertex->texCoordRecord = ctx->current.texCoordCursor;
  }
  float* xyzw = vertex->object;
  // Automatic normals need a surface, hence the test for a vertex map. This branch returns on its
  // own, so an enabled normal map is ignored while it applies.
  if (ctx->enable.autoNormal && (on[kVertex4Map] || on[kVertex3Map])) {
    NormalRecord* n = NextNormal(ctx, vertex);
    // Taken after NextNormal so that the vertex carries kChangedNormal.
    vertex->changedBits = ctx->changedBits;
    const bool four = on[kVertex4Map];
    // Zeroed because EvalMap2Derivatives writes nothing on an empty domain, and the normal would
    // otherwise be made from indeterminate values.
    float pu[4] = {}, pv[4] = {};
    if (four) {
      EvalMap2Derivatives(ctx, ctx->map2[kVertex4Map], u, v, xyzw, pu, pv);
      float au[3], av[3];
      // The quotient rule for x / w without its divisor w * w, which changes only the length. With
      // x = 2, w = 2, x' = 1 and w' = 0 the result is 2 * 1 - 0 * 2 = 2, where the full derivative
      // is 0.5.
      for (int c = 0; c < 3; ++c) {
        au[c] = xyzw[3] * pu[c] - pu[3] * xyzw[c];
        av[c] = xyzw[3] * pv[c] - pv[3] * xyzw[c];
      }
      std::memcpy(pu, au, sizeof au);
      std::memcpy(pv, av, sizeof av);
    } else {
      EvalMap2Derivatives(ctx, ctx->map2[kVertex3Map], u, v, xyzw, pu, pv);
      xyzw[3] = 1.0f;
    }
    // The cross product of the u and v tangents, not normalised here. Tangents (1, 0, 0) and (0,
    // 1, 0) give (0, 0, 1); swapping them would turn the normal round.
    n->nx = pu[1] * pv[2] - pu[2] * pv[1];
    n->ny = pu[2] * pv[0] - pu[0] * pv[2];
    n->nz = pu[0] * pv[1] - pu[1] * pv[0];
    if (save) {
      save->normal[0] = n->nx;
      save->normal[1] = n->ny;
      save->normal[2] = n->nz;
      std::memcpy(save->vertex, xyzw, sizeof save->vertex);
    }
    Issue(ctx, four);
    ctx->changedBits = 0;
    return;
  }
  if (on[kNormalMap]) {
    NormalRecord* n = NextNormal(ctx, vertex);
    EvalMap2(ctx, ctx->map2[kNormalMap], u, v, &n->nx);
    if (save) {
      save->normal[0] = n->nx;
      save->normal[1] = n->ny;
      save->normal[2] = n->nz;
    }
  } else {
    vertex->lightInputRecord = ctx->current.lightingCursor;
  }
  vertex->changedBits = ctx->changedBits;
  if (on[kVertex4Map] || on[kVertex3Map]) {
    const bool four = on[kVertex4Map];
    EvalMap2(ctx, ctx->map2[four ? kVertex4Map : kVertex3Map], u, v, xyzw);
    if (!four) xyzw[3] = 1.0f;
    if (save) std::memcpy(save->vertex, xyzw, sizeof save->vertex);
    Issue(ctx, four);
  }
  ctx->changedBits = 0;
}

namespace {

// Draws a point saved on the previous row again.
void EmitEvalVertex(RenderContext* ctx, uint32_t flags, const EvalSavedPoint& saved) {
  VertexRecord* vertex = ctx->vertexRing[0];
  vertex->edgeFlag = ctx->current.currentEdgeFlag;
  if (flags & kEmitColor) {
    ColorRecord* c = NextColor(ctx);
    c->r = saved.color[0];
    c->g = saved.color[1];
    c->b = saved.color[2];
    c->a = saved.color[3];
    vertex->colorRecord = c;
    ctx->changedBits |= kChangedColor;
  } else {
    vertex->colorRecord = ctx->current.colorCursor;
  }
  if (flags & kEmitTexCoord) {
    TexCoordRecord* t = NextTexCoord(ctx);
    t->s = saved.texCoord[0];
    t->t = saved.texCoord[1];
    t->r = saved.texCoord[2];
    t->q = saved.texCoord[3];
    vertex->texCoordRecord = t;
    ctx->changedBits |= kChangedTexCoord;
  } else {
    vertex->texCoordRecord = ctx->current.texCoordCursor;
  }
  if (flags & kEmitNormal) {
    NormalRecord* n = NextNormal(ctx, vertex);
    n->nx = saved.normal[0];
    n->ny = saved.normal[1];
    n->nz = saved.normal[2];
  } else {
    vertex->lightInputRecord = ctx->current.lightingCursor;
  }
  vertex->changedBits = ctx->changedBits;
  if (flags & (kEmitVertex3 | kEmitVertex4)) {
    std::memcpy(vertex->object, saved.vertex, sizeof saved.vertex);
    // EmissionFlags sets at most one vertex flag, so the absence of kEmitVertex3 means four
    // components.
    Issue(ctx, !(flags & kEmitVertex3));
  }
  ctx->changedBits = 0;
}

// Computed once per mesh, before its loops. The vertex test follows the precedence of
// EvalCoord2Proc, four components before three, so that a replayed point reaches the same vertex
// procedure as an evaluated one.
uint32_t EmissionFlags(const RenderContext* ctx) {
  const uint8_t* on = ctx->enable.map2;
  uint32_t flags = 0;
  if (on[kColorMap]) flags |= kEmitColor;
  if (TexCoordMap(ctx->enable.map2) >= 0) flags |= kEmitTexCoord;
  if (ctx->enable.autoNormal || on[kNormalMap]) flags |= kEmitNormal;
  if (on[kVertex4Map]) {
    flags |= kEmitVertex4;
  } else if (on[kVertex3Map]) {
    flags |= kEmitVertex3;
  }
  return flags;
}

// Grid parameter i of n segments over [a, b]: exactly b at i = n.
float GridStep(float a, float b, int32_t n) { return float((b - a) / float(n)); }
float GridValue(float a, float b, int32_t n, float step, int64_t i) {
  // Over [0, 1] with n = 10 the rounded step need not add up to 1, so the end is returned as given
  // and patches sharing that edge meet. Other indices use the step: a = 1, b = 3, n = 4 and i = 3
  // give 2.5. Indices outside 0 to n extrapolate.
  return i == n ? b : float(float(i) * step + a);
}

// The context's save slots, allocated by the first mesh that keeps points;
// null (every point evaluated twice) when it cannot be had.
EvalSavedPoint* SaveSlots(RenderContext* ctx) {
  // A failed allocation leaves the pointer null, so the next mesh tries again. FreeEvaluatorMaps
  // releases the block.
  if (!ctx->meshSaves)
    ctx->meshSaves = static_cast<EvalSavedPoint*>(ContextAlloc(ctx, kEvalSaveSlots * sizeof(EvalSavedPoint)));
  return ctx->meshSaves;
}

EvalSavedPoint* Slot(EvalSavedPoint* slots, int64_t m) {
  // Null for columns beyond the last slot as well as for a missing block; the meshes then evaluate
  // the point, so wide grids lose speed but no vertices.
  return slots && m >= 0 && m < kEvalSaveSlots ? &slots[m] : nullptr;
}

// The steps of both directions with a reference to the context's grid. The reference means it is
// for use within one call, while the grid stays unchanged.
struct Grid2 {
  float du, dv;
  const MapGrid2& g;
  float U(int64_t i) const { return GridValue(g.u1, g.u2, g.un, du, i); }
  float V(int64_t j) const { return GridValue(g.v1, g.v2, g.vn, dv, j); }
};

Grid2 MakeGrid2(const RenderContext* ctx) {
  const MapGrid2& g = ctx->eval.grid2;
  return {GridStep(g.u1, g.u2, g.un), GridStep(g.v1, g.v2, g.vn), g};
}

void EvalMesh2Point(RenderContext* ctx, GLint i1, GLint i2, GLint j1, GLint j2) {
  const Grid2 grid = MakeGrid2(ctx);
  glBegin(GL_POINTS);
  // The counters are 64 bits wide so that the loop also ends when i2 or j2 is the largest GLint.
  for (int64_t i = i1; i <= i2; ++i)
    for (int64_t j = j1; j <= j2; ++j) EvalCoord2Proc(ctx, nullptr, grid.U(i), grid.V(j));
  glEnd();
}

// One quad strip per u row, v running downward; the upper vertex of each
// column is kept for the next row, whose lower vertex it is.
void EvalMesh2Fill(RenderContext* ctx, GLint i1, GLint i2, GLint j1, GLint j2) {
  const Grid2 grid = MakeGrid2(ctx);
  const uint32_t flags = EmissionFlags(ctx);
  EvalSavedPoint* slots = SaveSlots(ctx);
  for (int64_t i = i1; i < i2; ++i) {
    const float u0 = grid.U(i), u1 = grid.U(i + 1);
    glBegin(GL_QUAD_STRIP);
    for (int64_t j = j2; j >= j1; --j) {
      const int64_t m = j2 - j;
      const float v = grid.V(j);
      EvalSavedPoint* slot = Slot(slots, m);
      // On the first row the slots still hold points of an earlier mesh, so they are filled there
      // but not read.
      if (i == i1 || !slot) {
        EvalCoord2Proc(ctx, nullptr, u0, v);
      } else {
        EmitEvalVertex(ctx, flags, *slot);
      }
      // Overwrites the slot just read with the vertex at u1, which the next row needs as its u0
      // vertex. Evaluating before the read above would draw the same point twice.
      EvalCoord2Proc(ctx, slot, u1, v);
    }
    glEnd();
  }
}

// Short strips per grid point, then one closing strip along the last row.
void EvalMesh2Line(RenderContext* ctx, GLint i1, GLint i2, GLint j1, GLint j2) {
  const Grid2 grid = MakeGrid2(ctx);
  const uint32_t flags = EmissionFlags(ctx);
  EvalSavedPoint* slots = SaveSlots(ctx);
  bool drewRow = false;
  for (int64_t i = i1; i < i2; ++i) {
    const float u0 = grid.U(i), u1 = grid.U(i + 1);
    const bool firstRow = i == i1;
    for (int64_t j = j1; j <= j2; ++j) {
      const int64_t m = j - j1;
      glBegin(GL_LINE_STRIP);
      if (j < j2) {
        // On later rows the slot of column j + 1 still holds the vertex at u0, because it is not
        // overwritten until j reaches that column.
        EvalSavedPoint* next = Slot(slots, m + 1);
        if (firstRow || !next) {
          EvalCoord2Proc(ctx, firstRow ? next : nullptr, u0, grid.V(j + 1));
        } else {
          EmitEvalVertex(ctx, flags, *next);
        }
      }
      EvalSavedPoint* here = Slot(slots, m);
      if (firstRow || j == j1 || !here) {
        EvalCoord2Proc(ctx, nullptr, u0, grid.V(j));
      } else {
        EmitEvalVertex(ctx, flags, *here);
      }
      // Written after both reads of this column, for the next row or the closing strip.
      EvalCoord2Proc(ctx, here, u1, grid.V(j));
      glEnd();
    }
    drewRow = true;
  }
  // A reversed u range draws nothing, but i1 == i2 goes on and draws its single row.
  if (i1 > i2) return;
  glBegin(GL_LINE_STRIP);
  const float u = grid.U(i2);
  for (int64_t j = j2; j >= j1; --j) {
    EvalSavedPoint* slot = Slot(slots, j - j1);
    // After at least one row the slots hold the vertices at i2. With i1 == i2 no row has filled
    // them, so the points are evaluated.
    if (drewRow && slot) {
      EmitEvalVertex(ctx, flags, *slot);
    } else {
      EvalCoord2Proc(ctx, nullptr, u, grid.V(j));
    }
  }
  glEnd();
}

}  // namespace

void glEvalCoord1d(GLdouble u) { glEvalCoord1f(float(u)); }
void glEvalCoord1dv(const GLdouble* u) { glEvalCoord1f(float(u[0])); }
void glEvalCoord1fv(const GLfloat* u) { glEvalCoord1f(u[0]); }
// The other one-parameter forms narrow to float and end here. The call goes through the context's
// procedure table, while the meshes call EvalCoord1Proc directly.
void glEvalCoord1f(GLfloat u) {
  if (RenderContext* ctx = CurrentContext()) ctx->evalCoordProcs.coord1(ctx, u);
}

void glEvalCoord2d(GLdouble u, GLdouble v) { glEvalCoord2f(float(u), float(v)); }
void glEvalCoord2dv(const GLdouble* u) { glEvalCoord2f(float(u[0]), float(u[1])); }
void glEvalCoord2fv(const GLfloat* u) { glEvalCoord2f(u[0], u[1]); }
void glEvalCoord2f(GLfloat u, GLfloat v) {
  if (RenderContext* ctx = CurrentContext()) ctx->evalCoordProcs.coord2(ctx, nullptr, u, v);
}

void glEvalPoint1(GLint i) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  const MapGrid1& g = ctx->eval.grid1;
  // The division by g.n relies on the grid count being at least 1, which InitEvaluatorState sets
  // and SetGrid1 enforces.
  ctx->evalCoordProcs.coord1(ctx, GridValue(g.u1, g.u2, g.n, GridStep(g.u1, g.u2, g.n), i));
}

void glEvalPoint2(GLint i, GLint j) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  const Grid2 grid = MakeGrid2(ctx);
  ctx->evalCoordProcs.coord2(ctx, nullptr, grid.U(i), grid.V(j));
}

void glEvalMesh1(GLenum mode, GLint i1, GLint i2) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode != GL_LINE && mode != GL_POINT) return SetError(ctx, GL_INVALID_ENUM);
  const MapGrid1& g = ctx->eval.grid1;
  if (g.n == 0) return;
  const float du = GridStep(g.u1, g.u2, g.n);
  // The mesh opens and closes its own primitive. With i1 > i2 the pair encloses no vertices.
  glBegin(mode == GL_LINE ? GL_LINE_STRIP : GL_POINTS);
  for (int64_t i = i1; i <= i2; ++i) EvalCoord1Proc(ctx, GridValue(g.u1, g.u2, g.n, du, i));
  glEnd();
}

void glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // The mode is resolved before the grid is looked at, so a bad mode is reported whatever the grid
  // holds.
  void (*body)(RenderContext*, GLint, GLint, GLint, GLint) = nullptr;
  switch (mode) {
    case GL_FILL: body = &EvalMesh2Fill; break;
    case GL_LINE: body = &EvalMesh2Line; break;
    case GL_POINT: body = &EvalMesh2Point; break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (ctx->eval.grid2.un == 0 || ctx->eval.grid2.vn == 0) return;
  body(ctx, i1, i2, j1, j2);
}

}  // namespace kmx::icd
