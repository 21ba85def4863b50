// Evaluator maps and grids: the map and grid commands, their display-list
// records, and the maps' defaults and release.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "core/services.h"
#include "state/display_list.h"
#include "state/list_ops.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

using listop::Load;
using listop::RecordingContext;
using listop::Store;

// Per target: the component count k, which sets the smallest legal stride and the packing of
// stored points, and the single control point a map has before it is defined.
struct EvaluatorDefault {
  int32_t index;
  int32_t k;
  float point[4];
};

// Shared, read-only default control points; one per target index, both dimensions.
const EvaluatorDefault EvaluatorDefaults[9] = {
    {0, 4, {1.0f, 1.0f, 1.0f, 1.0f}}, {1, 1, {1.0f, 0, 0, 0}}, {2, 3, {0, 0, 1.0f, 0}},
    {3, 1, {0, 0, 0, 0}},             {4, 2, {0, 0, 0, 0}},    {5, 3, {0, 0, 0, 0}},
    {6, 4, {0, 0, 0, 1.0f}},          {7, 3, {0, 0, 0, 0}},    {8, 4, {0, 0, 0, 1.0f}}};

// The cast lets a descriptor hold the shared point in its writable pointer. The address also marks
// a map without its own block: MapBlock replaces it before anything is written, and
// FreeEvaluatorMaps does not free it.
float* DefaultPoint(int i) { return const_cast<float*>(EvaluatorDefaults[i].point); }

template <typename R>
void LinkRing(R (&ring)[kRingSize]) {
  // The modulo links the last record back to the first, so the evaluator can step through `next`
  // without a bounds test.
  for (int i = 0; i < kRingSize; ++i) ring[i].next = &ring[(i + 1) % kRingSize];
}

void MarkMaps(RenderContext* ctx, uint32_t bit) { MarkDirty(ctx, kDirtyTransform, bit, dirty::kSummaryTransform); }

// An empty domain: equal ends, or ends that do not compare (NaN).
bool EmptyDomain(double a, double b) { return !(a < b || a > b); }

// The checks a map command and its compile routine make, in their order:
// values first, then the target, then the strides. 0 when all pass.
GLenum CheckMap1(GLenum target, double u1, double u2, GLint stride, GLint order) {
  // The ends are tested as doubles, before narrowing to float. The order limit also guarantees
  // that the points fit the block MapBlock allocates.
  if (EmptyDomain(u1, u2) || order < 1 || order > kMaxEvalOrder) return GL_INVALID_VALUE;
  // Must come before the stride test, which uses the target as a table index.
  if (target < GL_MAP1_COLOR_4 || target > GL_MAP1_VERTEX_4) return GL_INVALID_ENUM;
  // Strides count elements, not bytes. GL_MAP1_VERTEX_3 needs at least 3, so a stride of 2 would
  // make neighbouring points overlap and is refused.
  if (stride < EvaluatorDefaults[target - GL_MAP1_COLOR_4].k) return GL_INVALID_VALUE;
  return 0;
}

// The same order of checks as CheckMap1, with both directions tested at each stage. Each stride
// needs to reach k on its own; neither is compared with the other, so u-major and v-major arrays
// both pass.
GLenum CheckMap2(GLenum target, double u1, double u2, GLint ustride, GLint uorder, double v1, double v2,
                 GLint vstride, GLint vorder) {
  if (EmptyDomain(u1, u2) || EmptyDomain(v1, v2) || uorder < 1 || vorder < 1 || uorder > kMaxEvalOrder ||
      vorder > kMaxEvalOrder)
    return GL_INVALID_VALUE;
  if (target < GL_MAP2_COLOR_4 || target > GL_MAP2_VERTEX_4) return GL_INVALID_ENUM;
  const int32_t k = EvaluatorDefaults[target - GL_MAP2_COLOR_4].k;
  if (vstride < k || ustride < k) return GL_INVALID_VALUE;
  return 0;
}

// The map's own block (k x 30, or k x 900 floats), allocated at its first
// definition; null with GL_OUT_OF_MEMORY recorded, the map unchanged.
template <typename Map>
float* MapBlock(RenderContext* ctx, Map& map, int index, size_t points) {
  // A block is sized for the largest order at its first definition, so later definitions of any
  // legal order reuse it. A four-component surface takes 4 * 900 * 4 = 14400 bytes.
  if (map.points != DefaultPoint(index)) return map.points;
  auto* block = static_cast<float*>(ContextAlloc(ctx, size_t(map.k) * points * sizeof(float)));
  if (!block) {
    SetError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  map.points = block;
  return block;
}

// Copies order points of k components, point i from element i * stride;
// indices in 64 bits (strides up to 2^31 - 1).
template <typename T>
void CopyMap1(const Map1Descriptor& m, const T* points, GLint stride) {
  // The stride is dropped on the way in. With k = 3 and stride 5, point 2 is read from elements 10
  // to 12 and stored at 6 to 8.
  for (int64_t i = 0; i < m.order; ++i)
    for (int32_t c = 0; c < m.k; ++c) m.points[i * m.k + c] = float(points[i * int64_t(stride) + c]);
}

template <typename T>
void CopyMap2(const Map2Descriptor& m, const T* points, GLint ustride, GLint vstride) {
  // Stored in u-major order whichever way the source runs. With vorder = 4, k = 3, ustride = 20
  // and vstride = 5, point (1, 2) is read from element 30 and stored at 18.
  for (int64_t i = 0; i < m.uorder; ++i)
    for (int64_t j = 0; j < m.vorder; ++j)
      for (int32_t c = 0; c < m.k; ++c)
        m.points[(i * m.vorder + j) * m.k + c] = float(points[i * int64_t(ustride) + j * int64_t(vstride) + c]);
}

// Shared by the float and double commands. All checks and the allocation come before the first
// change to the descriptor, so a refused command leaves the old map in force.
template <typename T>
void Map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (const GLenum error = CheckMap1(target, u1, u2, stride, order)) return SetError(ctx, error);
  const int index = int(target - GL_MAP1_COLOR_4);
  Map1Descriptor& m = ctx->map1[index];
  if (!MapBlock(ctx, m, index, kMaxEvalOrder)) return;
  // The order has to be stored before CopyMap1 runs, because the copy takes its loop bound from
  // the descriptor.
  m.order = order;
  m.u1 = float(u1);
  m.u2 = float(u2);
  CopyMap1(m, points, stride);
  MarkMaps(ctx, dirty::kTransformMap1);
}

template <typename T>
void Map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
          const T* points) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (const GLenum error = CheckMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder))
    return SetError(ctx, error);
  const int index = int(target - GL_MAP2_COLOR_4);
  Map2Descriptor& m = ctx->map2[index];
  // Space for the full 30 x 30 net, so that any pair of legal orders fits later without a new
  // allocation.
  if (!MapBlock(ctx, m, index, size_t(kMaxEvalOrder) * kMaxEvalOrder)) return;
  m.uorder = uorder;
  m.vorder = vorder;
  m.u1 = float(u1);
  m.u2 = float(u2);
  m.v1 = float(v1);
  m.v2 = float(v2);
  CopyMap2(m, points, ustride, vstride);
  MarkMaps(ctx, dirty::kTransformMap2);
}

template <typename T>
void SetGrid1(GLint n, T u1, T u2) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // A grid needs at least one segment (the step divides by the count).
  if (n < 1) return SetError(ctx, GL_INVALID_VALUE);
  // The ends are narrowed to float and may be equal or reversed; unlike a map's domain they are
  // not divided by.
  ctx->eval.grid1 = {float(u1), float(u2), n};
  MarkMaps(ctx, dirty::kTransformMapGrid1);
}

template <typename T>
void SetGrid2(GLint un, T u1, T u2, GLint vn, T v1, T v2) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (un < 1 || vn < 1) return SetError(ctx, GL_INVALID_VALUE);
  ctx->eval.grid2 = {float(u1), float(u2), un, float(v1), float(v2), vn};
  MarkMaps(ctx, dirty::kTransformMapGrid2);
}

// ---- Display-list records ------------------------------------------------------
//
// glMap1: point bytes P, target, order, u1, u2 (as given), then order x k
// floats packed by k. glMap2: P, target, uorder, vorder, u1, u2, v1, v2,
// then uorder x vorder x k floats in u-major order.

template <uint32_t Op, typename T>
void CompileMap1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  RenderContext* ctx = RecordingContext();
  // Without a recording context the command simply runs. Map1 then does its own context lookup and
  // checks.
  if (!ctx) return Map1(target, u1, u2, stride, order, points);
  // In compile-and-execute mode the command takes effect from the application's arguments, apart
  // from the record, so it does not depend on room in the list.
  if (CompileAndExecute(ctx)) Map1(target, u1, u2, stride, order, points);
  // Checked before the record is begun, so that a bad command leaves no record and the table
  // lookup below has a legal index.
  if (const GLenum error = CheckMap1(target, u1, u2, stride, order)) return ListCompileRefused(ctx, error);
  const int32_t k = EvaluatorDefaults[target - GL_MAP1_COLOR_4].k;
  // Four float points of three components take 4 * 3 * 4 = 48 bytes. With a float domain the fixed
  // part is 12 + 8 = 20, so the record is 68 bytes; with a double domain it is 76.
  const uint32_t pointBytes = uint32_t(order * k) * 4;
  const uint32_t fixed = 12 + 2 * sizeof(T);
  uint8_t* at = BeginListRecord(ctx, Op, fixed + pointBytes);
  if (!at) return;
  Store(at, pointBytes);
  Store(at + 4, target);
  Store(at + 8, order);
  Store(at + 12, u1);
  Store(at + 12 + sizeof(T), u2);
  auto* out = reinterpret_cast<float*>(at + fixed);  // 4-aligned
  // Points are copied and converted at compile time, so the application may change its array
  // before the list is called. Packing by k lets ExecMap1 use a single memcpy.
  for (int64_t i = 0; i < order; ++i)
    for (int32_t c = 0; c < k; ++c) out[i * k + c] = float(points[i * int64_t(stride) + c]);
  EndListRecord(ctx, fixed + pointBytes);
}

template <uint32_t Op, typename T>
void CompileMap2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
                 const T* points) {
  RenderContext* ctx = RecordingContext();
  if (!ctx) return Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
  if (CompileAndExecute(ctx)) Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
  if (const GLenum error = CheckMap2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder))
    return ListCompileRefused(ctx, error);
  const int32_t k = EvaluatorDefaults[target - GL_MAP2_COLOR_4].k;
  // The checks cap both orders at 30 and k is at most 4, so the product stays at or below 14400
  // bytes and cannot overflow.
  const uint32_t pointBytes = uint32_t(uorder * vorder * k) * 4;
  const uint32_t fixed = 16 + 4 * sizeof(T);
  uint8_t* at = BeginListRecord(ctx, Op, fixed + pointBytes);
  if (!at) return;
  Store(at, pointBytes);
  Store(at + 4, target);
  Store(at + 8, uorder);
  Store(at + 12, vorder);
  // The four ends keep their given type and follow each other without gaps; ExecMap2 reads them in
  // this order at offsets 16 + n * sizeof(T).
  const T domain[4] = {u1, u2, v1, v2};
  std::memcpy(at + 16, domain, sizeof domain);
  auto* out = reinterpret_cast<float*>(at + fixed);
  for (int64_t i = 0; i < uorder; ++i)
    for (int64_t j = 0; j < vorder; ++j)
      for (int32_t c = 0; c < k; ++c)
        out[(i * vorder + j) * k + c] = float(points[i * int64_t(ustride) + j * int64_t(vstride) + c]);
  EndListRecord(ctx, fixed + pointBytes);
}

// Replay: the record was checked when it was written.
template <typename T>
uint32_t ExecMap1(const uint8_t* args) {
  // The size is read first because the return value needs it on each path: the fixed part plus the
  // points, the same total CompileMap1 passed to EndListRecord.
  const auto pointBytes = Load<uint32_t>(args);
  const uint32_t fixed = 12 + 2 * sizeof(T);
  RenderContext* ctx = StateContext();
  if (!ctx) return fixed + pointBytes;
  const auto target = Load<GLenum>(args + 4);
  const int index = int(target - GL_MAP1_COLOR_4);
  Map1Descriptor& m = ctx->map1[index];
  // When no block can be had the map keeps its old contents, and the full record size is still
  // returned.
  if (!MapBlock(ctx, m, index, kMaxEvalOrder)) return fixed + pointBytes;
  m.order = Load<int32_t>(args + 8);
  m.u1 = float(Load<T>(args + 12));
  m.u2 = float(Load<T>(args + 12 + sizeof(T)));
  // Fits the block because the order was limited when recorded, and the record's k and the
  // descriptor's k come from the same table. The points are already packed floats, even for the
  // double form.
  std::memcpy(m.points, args + fixed, pointBytes);
  MarkMaps(ctx, dirty::kTransformMap1);
  return fixed + pointBytes;
}

// T has to be the type the record was compiled with, since it sets both the width of the domain
// values and where the points begin: byte 32 for float, 48 for double.
template <typename T>
uint32_t ExecMap2(const uint8_t* args) {
  const auto pointBytes = Load<uint32_t>(args);
  const uint32_t fixed = 16 + 4 * sizeof(T);
  RenderContext* ctx = StateContext();
  if (!ctx) return fixed + pointBytes;
  const auto target = Load<GLenum>(args + 4);
  const int index = int(target - GL_MAP2_COLOR_4);
  Map2Descriptor& m = ctx->map2[index];
  if (!MapBlock(ctx, m, index, size_t(kMaxEvalOrder) * kMaxEvalOrder)) return fixed + pointBytes;
  m.uorder = Load<int32_t>(args + 8);
  m.vorder = Load<int32_t>(args + 12);
  m.u1 = float(Load<T>(args + 16));
  m.u2 = float(Load<T>(args + 16 + sizeof(T)));
  m.v1 = float(Load<T>(args + 16 + 2 * sizeof(T)));
  m.v2 = float(Load<T>(args + 16 + 3 * sizeof(T)));
  // The compile routine wrote the points in the same u-major layout that EvalMap2 reads, so no
  // reordering is needed.
  std::memcpy(m.points, args + fixed, pointBytes);
  MarkMaps(ctx, dirty::kTransformMap2);
  return fixed + pointBytes;
}

}  // namespace

// Sets the point pointers without freeing what they held, so it belongs before any map is defined
// or after FreeEvaluatorMaps.
void InitEvaluatorState(RenderContext* ctx) {
  for (int i = 0; i < 9; ++i) {
    // Order 1 over [0, 1] makes each map a constant: any parameter yields the default point.
    ctx->map1[i] = {EvaluatorDefaults[i].k, 1, 0.0f, 1.0f, DefaultPoint(i)};
    ctx->map2[i] = {EvaluatorDefaults[i].k, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f, DefaultPoint(i)};
  }
  ctx->eval.grid1 = {0.0f, 1.0f, 1};
  ctx->eval.grid2 = {0.0f, 1.0f, 1, 0.0f, 1.0f, 1};
  EvalRecords& r = ctx->evalRecords;
  LinkRing(r.colorRing);
  LinkRing(r.texCoordRing);
  LinkRing(r.lightingRing);
  LinkRing(r.normalRing);
  r.color = &r.colorRing[0];
  r.texCoord = &r.texCoordRing[0];
  r.lighting = &r.lightingRing[0];
  r.normal = &r.normalRing[0];
  // Gives each entry a valid normal to begin with. NextNormal points an entry at its own record
  // when it is taken into use.
  for (LightInputRecord& entry : r.lightingRing) entry.normal = &r.normalRing[0];
}

// Releases the blocks that maps and meshes allocated from this context. Putting the default
// pointer back, and null for the save slots, means a second call frees nothing again and a later
// map command allocates a new block.
void FreeEvaluatorMaps(RenderContext* ctx) {
  for (int i = 0; i < 9; ++i) {
    if (ctx->map1[i].points && ctx->map1[i].points != DefaultPoint(i)) ContextFree(ctx, ctx->map1[i].points);
    ctx->map1[i].points = DefaultPoint(i);
    if (ctx->map2[i].points && ctx->map2[i].points != DefaultPoint(i)) ContextFree(ctx, ctx->map2[i].points);
    ctx->map2[i].points = DefaultPoint(i);
  }
  if (ctx->meshSaves) ContextFree(ctx, ctx->meshSaves);
  ctx->meshSaves = nullptr;
}

// The type of `points` selects the template instance. Doubles stay doubles through the domain
// check and are narrowed when stored.
void glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  Map1(target, u1, u2, stride, order, points);
}
void glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  Map1(target, u1, u2, stride, order, points);
}
void glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
             GLint vstride, GLint vorder, const GLdouble* points) {
  Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
             GLint vstride, GLint vorder, const GLfloat* points) {
  Map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

void glMapGrid1d(GLint un, GLdouble u1, GLdouble u2) { SetGrid1(un, u1, u2); }
void glMapGrid1f(GLint un, GLfloat u1, GLfloat u2) { SetGrid1(un, u1, u2); }
void glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  SetGrid2(un, u1, u2, vn, v1, v2);
}
void glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  SetGrid2(un, u1, u2, vn, v1, v2);
}

// The template number is the opcode written with the record. Each of the four forms has its own,
// because float and double records differ in layout and must be replayed by the routine of the
// same type.
void ListCompileMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  CompileMap1<141>(target, u1, u2, stride, order, points);
}
void ListCompileMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  CompileMap1<142>(target, u1, u2, stride, order, points);
}
void ListCompileMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                      GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
  CompileMap2<143>(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void ListCompileMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                      GLint vstride, GLint vorder, const GLfloat* points) {
  CompileMap2<144>(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// Replay routines for the four record forms. Each takes the record's arguments and returns their
// size in bytes.
uint32_t ListExecMap1d(const uint8_t* args) { return ExecMap1<GLdouble>(args); }
uint32_t ListExecMap1f(const uint8_t* args) { return ExecMap1<GLfloat>(args); }
uint32_t ListExecMap2d(const uint8_t* args) { return ExecMap2<GLdouble>(args); }
uint32_t ListExecMap2f(const uint8_t* args) { return ExecMap2<GLfloat>(args); }

}  // namespace kmx::icd
