// RenderContext: the one record every routine of the client driver works on.
// GL entry points find it in the thread's OpenGL context slot; internal
// routines take it as their first argument. Its leading words are the
// procedure slots through which the front end, the geometry-engine path, the
// rasterizers, the pixel paths and the state code call each other. State that
// the attribute stack saves and restores as a group is kept in a named record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/driver_state.h"
#include "kmx/cmdbuf.h"
#include "kmx/gl_dispatch.h"
#include "kmx/win32.h"

namespace kmx::icd {

struct RenderContext;

// ---- Routine types of the procedure slots ------------------------------------
using ContextProc = void (*)(RenderContext*);
using EvalCoord1Fn = void (*)(RenderContext*, float u);
struct EvalSavedPoint;
// save: where a mesh keeps the evaluated point for the next row, or null.
using EvalCoord2Fn = void (*)(RenderContext*, EvalSavedPoint* save, float u, float v);
using ColorMaterialFn = void (*)(RenderContext*, const float* rgba);
using ClearFn = void (*)(RenderContext*, uint32_t mask);
using RectFn = void (*)(RenderContext*, float x1, float y1, float x2, float y2);
using BitmapFn = void (*)(RenderContext*, int32_t width, int32_t height, float xorig, float yorig,
                          float xmove, float ymove, const uint8_t* bitmap);
// fromList: the image comes out of a display list (packed, least significant
// bit first) instead of client memory under the unpack modes.
using DrawPixelsFn = void (*)(RenderContext*, int32_t width, int32_t height, uint32_t format,
                              uint32_t type, const void* pixels, bool fromList);
using ReadPixelsFn = void (*)(RenderContext*, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t format, uint32_t type, void* pixels);
using CopyPixelsFn = void (*)(RenderContext*, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t type);

struct VertexRecord;
struct ClipVertex;
using VertexFn = void (*)(RenderContext*, VertexRecord*);
// Rasterizer and vertex-stage routines of a PrimitiveRoutineBlock take the
// context and the vertices of one primitive, newest first (up to four).
using PrimitiveFn = void (*)(RenderContext*, VertexRecord*, VertexRecord*, VertexRecord*,
                             VertexRecord*);

// The empty routine of the idle slots. A primitive is open exactly when the
// three-component vertex slot is not IdleHandler.
void IdleHandler(RenderContext*);
template <typename... Args>
void IdleHandlerOf(RenderContext*, Args...) {}

// ---- Small shared records ----------------------------------------------------

// A page-file mapping the client created for the display driver to open.
struct SharedAreaDesc {
  HANDLE mapping;
  uint32_t id;  // 0 = none
  void* view;   // null = none
  uint32_t size;
};

struct MatrixStackEntry {
  float matrix[16];            // column-major: [4j + r] is row r of column j
  float inverseTranspose[16];  // modelview stack only, computed on demand
  uint32_t valid;              // kInverseTransposeValid
};
constexpr uint32_t kInverseTransposeValid = 1u << 0;  // inverseTranspose belongs to matrix

// ---- Attribute records and rings -----------------------------------------------

struct ColorRecord {
  ColorRecord* next;
  float r, g, b, a;
};

struct TexCoordRecord {
  TexCoordRecord* next;
  float s, t, r, q;
};

struct NormalRecord {
  uint32_t flags;  // kNormalEyeValid
  NormalRecord* next;
  float nx, ny, nz;
  float eyeNormal[3];
};
constexpr uint32_t kNormalEyeValid = 1u << 0;  // eyeNormal holds the transformed normal

struct MaterialColorRecord {
  MaterialColorRecord* next;
  float ambient[4];
  float diffuse[4];
  float sceneColor[4];
  float diffuseAlpha;
};

struct MaterialSpecularRecord {
  MaterialSpecularRecord* next;
  float specular[4];
  float shininess;
  float emission[4];
};

struct LightInputRecord {
  uint32_t flags;  // 0 until a lit colour is cached
  LightInputRecord* next;
  NormalRecord* normal;
  MaterialColorRecord* frontColor;
  MaterialColorRecord* backColor;
  MaterialSpecularRecord* frontSpecular;
  MaterialSpecularRecord* backSpecular;
  float litFront[4];
  float litBack[4];
};
// LightInputRecord flags: the cached lit colour of a face is valid.
constexpr uint32_t kInputFrontLit = 1u << 0;
constexpr uint32_t kInputBackLit = 1u << 1;

constexpr int kRingSize = 4;

// Copies a record's contents into a record of a ring; the target keeps its
// place in its ring.
template <typename R>
void CopyKeepingLink(R* to, const R& from) {
  R* const next = to->next;
  *to = from;
  to->next = next;
}

// The next record of a ring, taken over from the one in use.
template <typename R>
R* TakeNextRecord(R* current) {
  CopyKeepingLink(current->next, *current);
  return current->next;
}

// lightingModelFlags: an enabled light is a spot light or positional.
constexpr uint32_t kModelSpotOrPositional = 1u << 11;

// changedBits
constexpr uint32_t kChangedColor = 1u << 0;
constexpr uint32_t kChangedNormal = 1u << 1;
constexpr uint32_t kChangedEdgeFlag = 1u << 2;
constexpr uint32_t kChangedTexCoord = 1u << 3;
// The current material, five properties per face: the front face's bits, the
// back face's the same shifted by kChangedBackShift, and the bits of a change
// of both faces at once shifted by kChangedBothShift.
constexpr uint32_t kChangedAmbient = 1u << 4;
constexpr uint32_t kChangedDiffuse = 1u << 5;
constexpr uint32_t kChangedSpecular = 1u << 6;
constexpr uint32_t kChangedEmission = 1u << 7;
constexpr uint32_t kChangedShininess = 1u << 8;
constexpr uint32_t kChangedFaceMaterial =
    kChangedAmbient | kChangedDiffuse | kChangedSpecular | kChangedEmission | kChangedShininess;
constexpr int kChangedBackShift = 5;
constexpr int kChangedBothShift = 10;
constexpr uint32_t ChangedBack(uint32_t front) { return front << kChangedBackShift; }
constexpr uint32_t ChangedBoth(uint32_t front) { return front << kChangedBothShift; }
constexpr uint32_t kChangedMaterial =
    kChangedFaceMaterial | ChangedBack(kChangedFaceMaterial) | ChangedBoth(kChangedFaceMaterial);
// The current lighting-input entry already belongs to the vertex being built.
constexpr uint32_t kChangedLightingEntry = kChangedNormal | kChangedMaterial;
// A fresh context: every attribute and both faces' material count as changed.
constexpr uint32_t kChangedAtInit = kChangedColor | kChangedNormal | kChangedEdgeFlag | kChangedTexCoord |
                                    kChangedFaceMaterial | ChangedBack(kChangedFaceMaterial);

// VertexRecord flags: which derived values the record holds.
constexpr uint32_t kVertexWindowValid = 1u << 0;  // window coordinates derived from clip coordinates
constexpr uint32_t kVertexEyeValid = 1u << 1;
constexpr uint32_t kVertexEyeZValid = 1u << 2;
constexpr uint32_t kVertexFrontLit = 1u << 3;
constexpr uint32_t kVertexBackLit = 1u << 4;
constexpr uint32_t kVertexFogValid = 1u << 9;

struct VertexRecord {
  uint32_t flags;  // kVertex*Valid, kVertex*Lit
  float object[4];
  float eye[4];
  float clip[4];
  float window[3];  // biased by 4096 in x and y, y down, z in depth units
  TexCoordRecord* texCoordRecord;
  LightInputRecord* lightInputRecord;
  ColorRecord* colorRecord;
  float frontColor[4];
  float backColor[4];
  float foggedColor[4];
  const float* drawColor;
  float fogFactor;
  const float* drawTexCoord;
  float generatedTexCoord[4];
  float scaledTexCoord[3];
  uint32_t clipCodes;
  uint32_t changedBits;
  uint8_t edgeFlag;
};

// The six user clip planes, bit i plane i (EnableState::clipPlaneMask).
constexpr uint32_t kUserClipPlanes = 0x3F;
// Clip codes: bits 0-5 outside the view volume's low and high bounds, bits
// 6-11 outside user clip plane 0-5.
constexpr int kClipCodeUserPlaneShift = 6;
constexpr uint32_t ClipCodeUserPlane(int plane) { return 1u << (kClipCodeUserPlaneShift + plane); }
constexpr uint32_t kClipCodesUserPlanes = kUserClipPlanes << kClipCodeUserPlaneShift;

// A vertex copied out of the rings with every attribute record it names, so
// that later vertices, which reuse the rings, leave it as it was.
struct HwPinnedVertex {
  VertexRecord vertex;
  ColorRecord color;
  TexCoordRecord texCoord;
  LightInputRecord input;
  NormalRecord normal;
  MaterialColorRecord frontColor, backColor;
  MaterialSpecularRecord frontSpecular, backSpecular;
};

// The clipper's vertex: window position and its weights over the vertex-stage
// arguments V0..V3, from which the clipped-primitive routines mix colours and
// texture coordinates.
struct ClipVertex {
  float x, y, z, w;
  float weight0, weight1, weight2, weight3;
  uint8_t edgeFlag;
};
static_assert(sizeof(ClipVertex) == 36);

// The clipper's working storage: a pool of clip vertices and two lists that
// the passes alternate between.
constexpr int kClipVertexPool = 28;
constexpr int kClipListSlots = 32;

// ---- Lighting ------------------------------------------------------------------

struct LightSource {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float position[4];     // as given
  float eyePosition[4];
  float spotDirection[4];  // eye space x, y, z, plane term
  float spotExponent;
  float spotCutoff;
  float constantAttenuation;
  float linearAttenuation;
  float quadraticAttenuation;
};

// DerivedLight flags.
constexpr uint32_t kLightNotSpot = 1u << 0;
constexpr uint32_t kLightAttenuationVaries = 1u << 1;  // per vertex

struct DerivedLight {
  uint32_t flags;  // kLightNotSpot, kLightAttenuationVaries
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float constantAttenuation, linearAttenuation, quadraticAttenuation;
  float spotExponent;
  float position[4];
  float spotDirection[3];
  float cosCutoff;
  float attenuationConstant;
  float halfVector[3];
  float direction[3];
  DerivedLight* next;
};

// ---- Texture objects -------------------------------------------------------------

struct TextureMappingDesc {
  uint32_t size;  // 0 while there is none; only ever replaced by a larger one
  uint32_t id;    // display-driver mapping id, 0 while there is none
  HANDLE handle;
  void* view;
};

struct TextureLevel {
  void* texels;
  int32_t width, height;  // with border
  int32_t innerWidth, innerHeight;
  float innerWidthF, innerHeightF;
  int32_t log2Width, log2Height;
  int32_t border;
  uint8_t defined;
  int32_t components;
};

// The nine-dword parameter block, shared by the object and the context copy.
struct TextureParams {
  uint32_t wrapS;
  uint32_t wrapT;
  uint32_t minFilter;
  uint32_t magFilter;
  float borderColor[4];
  float priority;
};
static_assert(sizeof(TextureParams) == 36);

constexpr int kTextureLevels = 11;

struct TextureObject {
  TextureParams params;
  uint32_t name;
  TextureLevel levels[kTextureLevels];
  int32_t target;  // 0 never bound, 1 one-dimensional, 2 two-dimensional
  int32_t maxLevel;
  float MinMagCrossover;
  TextureObject* hashNext;
  int32_t sizeCode;
  TextureMappingDesc image;
  TextureMappingDesc mipChain;
  uint8_t chainSquare;
  uint8_t imageChanged;
};

struct TexGenState {
  uint32_t mode;
  float eyePlane[4];
  float objectPlane[4];
};

// ---- Evaluators, pixel maps, display lists ------------------------------------------

struct Map1Descriptor {
  int32_t k;
  int32_t order;
  float u1, u2;
  float* points;
};

struct Map2Descriptor {
  int32_t k;
  int32_t uorder, vorder;
  float u1, u2, v1, v2;
  float* points;
};

struct MapGrid1 {
  float u1, u2;
  int32_t n;
};

struct MapGrid2 {
  float u1, u2;
  int32_t un;
  float v1, v2;
  int32_t vn;
};

constexpr int kMaxEvalOrder = 30;

// The Bernstein basis of one direction at parameter t and order, with the
// derivative coefficients when computed for an automatic normal.
struct EvalBasis {
  float basis[kMaxEvalOrder];
  float derivative[kMaxEvalOrder];
  float t;
  int32_t order;
};

// EvalBasisCache marker: what the u and v bases were last computed as.
constexpr int32_t kEvalBasisDerivatives = 1;
constexpr int32_t kEvalBasisPlain = 2;

struct EvalBasisCache {
  EvalBasis u;
  EvalBasis v;
  int32_t marker;  // 0 at creation, kEvalBasisPlain or kEvalBasisDerivatives
};

// A point evaluated on one mesh row and drawn again on the next.
struct EvalSavedPoint {
  float color[4];
  float normal[4];  // x, y, z; the fourth is not read
  float texCoord[4];
  float vertex[4];
};
static_assert(sizeof(EvalSavedPoint) == 64);

constexpr int kEvalSaveSlots = 1600;

// The evaluator's own attribute records: evaluated values go into the next
// record of these rings, so the current attributes stay as they were.
struct EvalRecords {
  ColorRecord colorRing[kRingSize];
  TexCoordRecord texCoordRing[kRingSize];
  LightInputRecord lightingRing[kRingSize];
  NormalRecord normalRing[kRingSize];
  ColorRecord* color;  // the record taken last
  TexCoordRecord* texCoord;
  LightInputRecord* lighting;
  NormalRecord* normal;
};

struct PixelMapDesc {
  uint8_t shared;  // 1 while a save block on the attribute stack holds the table
  int32_t size;
  void* table;
};

constexpr int kPixelMaps = 10;

struct PixelStoreModes {
  uint8_t swapBytes;
  uint8_t lsbFirst;
  int32_t rowLength;
  int32_t skipRows;
  int32_t skipPixels;
  int32_t alignment;
};

struct ListHeader;
struct ListNameRange;
struct ListNamespace {
  ListHeader** buckets;  // 1021 heads, made by the first glNewList
  ListNameRange* ranges;
  int32_t useCount;
};

// ---- Routine blocks ------------------------------------------------------------------

struct PrimitiveRoutineBlock {
  PrimitiveFn vertexStage;
  PrimitiveFn routineInUse;
  PrimitiveFn firstRoutine;
  PrimitiveFn continuationRoutine;
  PrimitiveFn clipper;
  PrimitiveFn clippedRoutine;
};

constexpr int kRoutineBlocks = 9;

// ---- Attribute groups ------------------------------------------------------------------

struct EnableState {
  uint8_t normalize;
  uint32_t clipPlaneMask;  // bit i = user clip plane i (kUserClipPlanes)
  uint8_t lighting;
  uint8_t colorMaterial;
  uint8_t light[8];
  uint8_t map1[9];
  uint8_t map2[9];
  uint8_t autoNormal;
  uint8_t texture1D;
  uint8_t texture2D;
  uint8_t texGen[4];
  uint8_t alphaTest;
  uint8_t blend;
  uint8_t dither;
  uint8_t logicOp;
  uint8_t polygonSmooth;
  uint8_t polygonStipple;
  uint8_t cullFace;
  uint8_t depthTest;
  uint8_t lineSmooth;
  uint8_t lineStipple;
  uint8_t fog;
  uint8_t pointSmooth;
  uint8_t scissorTest;
  uint8_t stencilTest;
};

struct HintState {
  uint32_t perspectiveCorrection;
  uint32_t pointSmooth;
  uint32_t lineSmooth;
  uint32_t polygonSmooth;
  uint32_t fog;
};

struct ViewportState {
  float viewport[4];  // x, y, width, height after clamping
  double depthNear, depthFar;
  float halfWidth, centreX;   // centre carries the 4096 bias
  float halfHeight, centreY;
  float depthScale, depthCentre;
  int32_t viewportTop;   // windowHeight - upper edge
  int32_t windowHeight;  // client height the top edge was computed from
};

struct ScissorState {
  int32_t scissorBox[4];  // x, y, width, height
  int32_t scissorTop;     // windowHeight - height - y
};

struct TransformState {
  uint32_t matrixMode;
  float objectClipPlanes[6][4];
  float eyeClipPlanes[6][4];
};

struct PointState {
  float size;
  int32_t sizeRounded;
};

struct LineState {
  float width;
  int32_t widthRounded;  // lineWidthRounded
  uint32_t stipplePattern;
  int32_t stippleRepeat;
};

struct PolygonState {
  uint32_t frontMode;
  uint32_t backMode;
  uint32_t cullFaceMode;
  uint32_t frontFace;
};

struct PolygonStippleState {
  uint32_t rows[32];
};

struct PixelModeState {
  float scale[5];  // red, green, blue, alpha, depth
  float bias[5];
  float zoomX, zoomY;
  int32_t indexShift;
  int32_t indexOffset;
  uint8_t mapColor;
  uint8_t mapStencil;
  PixelMapDesc maps[kPixelMaps];
};

struct ReadBufferState {
  uint32_t resolved;  // for the engine
  uint32_t given;     // GL_READ_BUFFER as the application set it
};

struct TextureState {
  TexGenState texGen[4];  // s, t, r, q
  TextureParams texParams1D;
  TextureParams texParams2D;
  uint32_t boundName1D;
  uint32_t boundName2D;
  uint32_t texEnvMode;
  float texEnvColor[4];
};

struct LightingState {
  uint32_t colorMaterialFace;
  uint32_t colorMaterialMode;
  uint32_t colorMaterialMask;
  uint32_t shadeModel;
  float modelAmbient[4];
  uint8_t localViewer;
  uint8_t twoSide;
  LightSource lights[8];
};

struct FogState {
  uint32_t mode;
  float color[4];
  float density;
  float start;
  float end;
  float index;
};

struct StencilState {
  uint32_t func;
  int32_t clear;
  int32_t ref;
  uint32_t valueMask;
  uint32_t fail, depthFail, depthPass;
  uint32_t writeMask;
};

struct DepthState {
  uint32_t func;
  double clear;
  uint8_t writeMask;
};

struct AccumState {
  float clear[4];
};

struct ColorBufferState {
  uint32_t drawBuffer;
  uint32_t alphaFunc;
  float alphaRef;
  uint32_t blendSrc;
  uint32_t blendDst;
  uint32_t blendEquation;
  uint32_t logicOp;
  float clearColor[4];
  float clearIndex;
  uint32_t indexWriteMask;
  uint8_t colorWriteMask[4];
};

struct EvalState {
  MapGrid1 grid1;
  MapGrid2 grid2;
};

struct PaletteState {
  uint8_t paletteMask;
  uint32_t currentPalette;
  uint32_t clearPalette;
  uint32_t paletteCount;  // 7 on board 202, else 8; not restored by the attribute stack
};

struct RasterPosState {
  uint8_t valid;
  VertexRecord* vertex;  // rasterPosVertex
  float color[4];
  float texCoord[4];
  uint32_t palette;  // currentPalette at the last valid position
};

struct CurrentState {
  ColorRecord* colorCursor;
  LightInputRecord* lightingCursor;
  TexCoordRecord* texCoordCursor;
  uint8_t currentEdgeFlag;
};

struct PixelFormatFacts {
  uint8_t colorIndex;
  uint8_t rgba;
  int32_t auxBuffers;
  uint8_t accum;
  uint8_t doubleBuffer;
  uint8_t depth;
  uint8_t stencil;
  uint8_t alpha;
  uint8_t stereo;
  int32_t indexBits;
  int32_t redBits, greenBits, blueBits, alphaBits;
  int32_t depthBits, stencilBits, accumBits;
};

constexpr int kAttribStackDepth = 16;
constexpr int kModelviewDepth = 32;
constexpr int kProjectionDepth = 10;
constexpr int kTextureDepth = 10;
constexpr int kNameStackDepth = 128;

// dirtyWords
enum DirtyWord : int {
  kDirtySummary = 0,
  kDirtyTransform = 1,
  kDirtyLighting = 2,
  kDirtyRaster = 3,
  kDirtyTexture = 4,
  kDirtyFrameBuffer = 5,
};
constexpr int kDirtyWordCount = 6;
// Every word at a fresh context: the first validation recomputes everything.
constexpr uint32_t kAllDirty = 0xFFFFFFFF;

// The bits of each dirty word, named after the state whose change sets them.
// "Enable" names the glEnable/glDisable bit beside the setter's own. A setter
// ORs its bit into its word and the word's bit into the summary.
namespace dirty {

enum Summary : uint32_t {
  kSummaryTransform = 1u << 0,  // also: relight and retransform the next normal
  kSummaryLighting = 1u << 1,   // likewise
  kSummaryRaster = 1u << 2,
  kSummaryTexture = 1u << 3,
  kSummaryFrameBuffer = 1u << 4,
  kSummaryClientSize = 1u << 5,  // a frame ended: read the client size again
};

enum Transform : uint32_t {
  kTransformAutoNormalEnable = 1u << 0,
  kTransformCullFaceEnable = 1u << 1,
  kTransformCullFace = 1u << 2,
  kTransformDepthRange = 1u << 3,
  kTransformFrontFace = 1u << 4,
  kTransformMap1 = 1u << 5,  // a one-dimensional map or its enable
  kTransformMap2 = 1u << 6,
  kTransformMapGrid1 = 1u << 7,
  kTransformMapGrid2 = 1u << 8,
  kTransformModelview = 1u << 9,
  kTransformProjection = 1u << 10,
  kTransformPolygonMode = 1u << 11,
  kTransformRenderMode = 1u << 12,
  kTransformClipPlane0 = 1u << 13,  // plane i: kTransformClipPlane0 << i, set or enabled
  kTransformClipPlanes = 0x3Fu << 13,
  kTransformClipPlaneEnable = 1u << 19,  // any plane enabled or disabled
  kTransformViewport = 1u << 20,
};

enum Lighting : uint32_t {
  kLightingColorMaterialEnable = 1u << 0,
  kLightingColorMaterial = 1u << 1,
  kLightingFogEnable = 1u << 2,
  kLightingFogParameter = 1u << 3,  // any but the mode
  kLightingFogMode = 1u << 4,
  kLightingEnable = 1u << 5,        // GL_LIGHTING
  kLightingLightEnable = 1u << 6,   // any light
  kLightingLight0 = 1u << 7,        // light i: kLightingLight0 << i
  kLightingLights = 0xFFu << 7,
  kLightingLocalViewer = 1u << 15,
  kLightingModelAmbient = 1u << 16,
  kLightingTwoSide = 1u << 17,
  kLightingNormalizeEnable = 1u << 18,
  kLightingShadeModel = 1u << 19,
};

enum Raster : uint32_t {
  kRasterLineSmoothEnable = 1u << 0,
  kRasterLineStippleEnable = 1u << 1,
  kRasterLineStipple = 1u << 2,  // pattern and repeat
  kRasterLineWidth = 1u << 3,
  kRasterPixelMap = 1u << 4,
  kRasterPixelStore = 1u << 5,
  kRasterPixelTransfer = 1u << 6,
  kRasterPixelZoom = 1u << 7,
  kRasterPointSize = 1u << 8,
  kRasterPointSmoothEnable = 1u << 9,
  kRasterPolygonSmoothEnable = 1u << 10,
  kRasterPolygonStippleEnable = 1u << 11,
  kRasterPolygonStipple = 1u << 12,  // the pattern
  kRasterReadBuffer = 1u << 15,      // with the frame-buffer summary bit
};

enum Texture : uint32_t {
  kTextureGenEnable = 1u << 0,
  kTextureBinding = 1u << 1,  // bind, or deletion of a bound object
  kTextureGen = 1u << 2,
  kTextureBorderColor = 1u << 3,
  kTextureEnvColor = 1u << 4,
  kTextureEnable = 1u << 5,  // GL_TEXTURE_1D or GL_TEXTURE_2D
  kTextureImage = 1u << 6,
  kTextureMatrix = 1u << 7,
  kTextureMagFilter = 1u << 8,
  kTextureMinFilter = 1u << 9,
  kTextureEnvMode = 1u << 10,
  kTextureWrap = 1u << 11,
};

enum FrameBuffer : uint32_t {
  kFrameBufferAlphaTestEnable = 1u << 0,
  kFrameBufferAlphaFunc = 1u << 1,
  kFrameBufferBlendEnable = 1u << 2,
  kFrameBufferBlendEquation = 1u << 3,
  kFrameBufferBlendFunc = 1u << 4,
  kFrameBufferColorMask = 1u << 5,
  kFrameBufferDepthTestEnable = 1u << 6,
  kFrameBufferDepthFunc = 1u << 7,
  kFrameBufferDepthMask = 1u << 8,
  kFrameBufferDitherEnable = 1u << 9,
  kFrameBufferDrawBuffer = 1u << 10,
  kFrameBufferLogicOpEnable = 1u << 11,
  kFrameBufferLogicOp = 1u << 12,
  kFrameBufferPaletteMask = 1u << 13,
  kFrameBufferPalette = 1u << 14,  // current palette
  // The read buffer as a restored pixel-mode group marks it; glReadBuffer
  // itself marks kRasterReadBuffer.
  kFrameBufferReadBuffer = 1u << 15,
  kFrameBufferScissor = 1u << 16,
  kFrameBufferScissorTestEnable = 1u << 17,
  kFrameBufferStencilTestEnable = 1u << 18,
  // Stencil function, operations and masks: their entry points do nothing,
  // so only a restored stencil group marks them.
  kFrameBufferStencil = 0x7u << 19,
};

}  // namespace dirty

// indexBytes
enum IndexByte : int {
  kIndexClass = 0,
  kIndexTriangle = 1,
  kIndexLine = 2,
  kIndexPoint = 3,
  kIndexTriangle2 = 4,
  kIndexLine2 = 5,
};

// ---- The record ------------------------------------------------------------------------

struct RenderContext {
  // Render and primitive mode
  uint32_t renderMode;
  uint32_t primitiveMode;

  // Procedure slots
  ContextProc validateProc;
  ContextProc vertexProcs[3];  // two-, three-, four-component vertices
  struct {
    EvalCoord1Fn coord1;
    EvalCoord2Fn coord2;
  } evalCoordProcs;
  ContextProc rasterPosProcs[3];
  ColorMaterialFn colorMaterialProc;
  ClearFn clearProc;
  RectFn rectProc;
  ContextProc beginProcs[10];
  ContextProc endProc;
  struct {
    BitmapFn bitmap;
    DrawPixelsFn draw;
    ReadPixelsFn read;
    CopyPixelsFn copy;
  } pixelProcs;
  ContextProc flushProc;
  ContextProc finishProc;

  // The first unread error
  uint32_t errorCode;

  // GL state by attribute group
  EnableState enable;
  HintState hints;
  ViewportState viewport;
  ScissorState scissor;
  TransformState transform;
  PointState point;
  LineState line;
  PolygonState polygon;
  PolygonStippleState polygonStipple;
  PixelModeState pixel;
  PixelStoreModes pack;
  PixelStoreModes unpack;
  ReadBufferState readBuffer;
  TextureState texture;
  LightingState lighting;
  FogState fog;
  StencilState stencil;
  DepthState depth;
  AccumState accum;
  ColorBufferState colorBuffer;
  EvalState eval;
  uint32_t listBase;

  // Raster position, current attribute cursors, palettes
  RasterPosState rasterPos;
  CurrentState current;
  PaletteState palette;

  // Attribute stack
  void* attribStack[kAttribStackDepth];
  void** attribStackTop;

  // Vertex records and the clipper's lists
  VertexRecord vertices[4];
  VertexRecord* vertexRing[4];  // current, previous 1, 2, 3
  VertexRecord rasterPosVertex;
  ClipVertex** polygonList;
  int32_t polygonCount;
  ClipVertex clipVertexPool[kClipVertexPool];
  ClipVertex* clipLists[kClipListSlots];

  // Attribute record rings, each followed by one pinned record
  NormalRecord normalRing[kRingSize + 1];
  LightInputRecord lightingRing[kRingSize + 1];
  ColorRecord colorRing[kRingSize + 1];
  TexCoordRecord texCoordRing[kRingSize + 1];
  MaterialColorRecord frontColorRing[kRingSize + 1];
  MaterialColorRecord backColorRing[kRingSize + 1];
  MaterialSpecularRecord frontSpecularRing[kRingSize + 1];
  MaterialSpecularRecord backSpecularRing[kRingSize + 1];

  // Derived lights
  uint32_t lightingModelFlags;  // kModelSpotOrPositional
  DerivedLight derivedLights[8];
  DerivedLight* lightList;

  // Texture objects and evaluator maps
  TextureObject* activeTexture;  // null until the first texture validation
  uint32_t textureGeneration;    // TextureDeleteGeneration when the bindings were last checked
  TextureObject* currentTexture1D;
  TextureObject* currentTexture2D;
  TextureObject defaultTexture1D;
  TextureObject defaultTexture2D;
  Map1Descriptor map1[9];
  Map2Descriptor map2[9];
  EvalBasisCache evalBasis;
  EvalRecords evalRecords;
  EvalSavedPoint* meshSaves;  // kEvalSaveSlots, allocated by the first mesh

  // Viewport limit
  uint32_t maxViewportDims;  // 0 until initialised, then 2048

  // Matrix stacks
  MatrixStackEntry modelviewStack[kModelviewDepth];
  MatrixStackEntry* modelviewTop;
  MatrixStackEntry projectionStack[kProjectionDepth];
  MatrixStackEntry* projectionTop;
  MatrixStackEntry textureStack[kTextureDepth];
  MatrixStackEntry* textureTop;

  // Window and pixel format at the first make-current
  int32_t clientWidth;
  int32_t clientHeight;
  int32_t windowWidth;  // client width read by the last glViewport
  PixelFormatFacts format;

  // Pixel buffer shared with the display driver
  SharedAreaDesc pixelBuffer;

  // Feedback and selection: the application's buffers, written only
  // between their start and end; a word that does not fit sets the overflow.
  float* feedbackWritePointer;
  float* feedbackEnd;
  uint32_t feedbackType;
  uint8_t feedbackOverflow;
  float* feedbackBuffer;
  int32_t feedbackSize;
  uint32_t* selectBuffer;
  int32_t selectSize;
  uint32_t* selectWritePointer;
  uint32_t* selectEnd;
  uint8_t selectOverflow;
  uint8_t hitOpen;      // the open record's depths may still change
  uint32_t hitCount;    // records begun since selection was entered
  uint32_t* openHit;    // minimum-depth word of the open record
  uint32_t nameStack[kNameStackDepth];
  uint32_t* nameStackTop;  // above the topmost name; null until selection is first entered

  // Depth range of the format
  uint32_t depthMax;  // window depth of the far plane, 0xFFFFFF00

  // Display lists
  ListNamespace* listNamespace;
  ListHeader* openList;
  uint8_t* listWritePointer;
  uint32_t listMode;
  int32_t listNesting;

  // Dirty words, changed attributes, dispatch table
  uint32_t dirtyWords[kDirtyWordCount];
  uint32_t changedBits;
  const GlProcTable* currentProcTable;
  GlSetProcTableCallback setProcTableCallback;

  // Shared command buffer and hand-over
  uint32_t bufferId;
  HANDLE bufferMapping;
  uint8_t* bufferView;
  HDC dc;
  HWND window;
  int32_t pixelFormat;
  uint32_t* halfStart;
  uint32_t* commandWritePointer;
  uint32_t* commandLimit;
  uint32_t* half1Start;
  uint32_t* half1Limit;
  uint32_t* half2Start;
  uint32_t* half2Limit;
  int32_t* patchLink;
  int32_t* textureLink;
  uint32_t textureBytesUsed;
  uint32_t textureByteLimit;
  uint32_t prologueImage[kPrologueWords];
  uint32_t colorPlaneMask;
  uint32_t baseHeader;

  // Primitive routine blocks
  PrimitiveRoutineBlock routineBlocks[kRoutineBlocks];
  PrimitiveRoutineBlock* currentBlock;

  // Per-vertex procedures and transform
  VertexFn vertexColorProc;
  VertexFn savedVertexColorProc;
  VertexFn fogProcs[2];
  ContextProc const* stateCursor;
  ContextProc const* stateTable;
  VertexFn texCoordProc;
  float objectToWindow[16];
  float objectToClip[16];
  float clipBounds[6];  // xmin, ymin, zmin, xmax, ymax, zmax, biased window units
  float viewportScale[3];
  float viewportOffset[3];

  // Derived rasterizer state
  uint32_t stateFlags;
  uint32_t stateFlagsChanged;
  uint32_t primitiveFlags;
  uint32_t openPacketHeader;
  uint32_t openPacketEnd;
  uint32_t colorRegister;  // PackedColor last loaded into the engine's colour register
  uint8_t indexBytes[6];
  uint8_t firstPrimitive;
  float faceSign;
  uint32_t currentFace;
  uint32_t previousFace;
  uint32_t stipplePosition;
  int32_t lineSteps[3];
  int32_t lineHalfLow;
  float lineHalf;
  int32_t eyeLineSteps[3];
  int32_t eyeHalfLow;
  float eyeHalf;
  uint32_t eyeSplit;
  int32_t pointSizeClamped;
  int32_t eyePointSize;
  uint8_t stippleAllOnes;
  float drawnBox[4];  // min x, max x, min y, max y, biased
  // Texture-coordinate preparation of the open textured triangle packet.
  float textureScale;
  float textureOffsetS;
  float textureOffsetT;

  // Software texturing
  void* textureSpanProc;
  void* textureEnvProc;
  void* texelSampler;
  void* texelSamplerMag;
  void* texelSamplerMin;
  // Line stipple of host-drawn lines: pixels left on the current pattern
  // bit, and that bit (1 << k).
  uint32_t softStippleCount;
  uint32_t softStippleMask;

  // Geometry-engine path
  uint32_t engineAreaId;
  HANDLE engineAreaMapping;
  void* engineAreaView;
  uint32_t* hwBlockHeader;  // header word of the geometry record being built
  uint32_t hwAttributeMasks[10];  // per primitive mode, set when its validator accepts
  uint32_t hwFirstVertex;
  uint32_t hwRecordChanges;
  // The vertex step program: cursors are indexes into VertexStepTable, for
  // the three-component slot (uniform or tagged row) and the four-component
  // slot (four-component row).
  uint32_t hwStepCursor;
  uint32_t hwStepCursorW;
  uint32_t* hwOpenRecord;    // header of the open vertex record, null when none
  uint32_t hwVertexCount;    // vertices in the open record
  uint32_t* hwFeatureWord;   // feature word of the last vertex written
  uint32_t hwFeatureShift;   // uniform records: where the next nibble goes
  uint32_t hwPendingMaterial;  // material changes the engine has not been sent
  uint32_t hwQuadResend;     // attributes the next quad's first vertex sends again
  uint32_t hwStripOdd;       // the next strip record starts at an odd triangle
  uint32_t hwReopened;       // a record of the primitive was closed before its end
  uint32_t hwDrewRecords;    // the current half holds vertex records
  uint32_t hwReloadAll;      // a submission failed: load every state again
  // The material the engine holds as far as this context sent it, front and
  // back: ambient, diffuse, specular, emission (4 each), shininess.
  float hwEngineMaterial[2][17];
  HwPinnedVertex hwAnchor;   // first vertex of a loop, fan or polygon
};

// ---- Context services --------------------------------------------------------------------

// A setter's change: its bits into its dirty word, the summary bit into the
// summary word (as a rule the word's own; glReadBuffer pairs another).
inline void MarkDirty(RenderContext* ctx, int word, uint32_t bits, uint32_t summary) {
  ctx->dirtyWords[word] |= bits;
  ctx->dirtyWords[kDirtySummary] |= summary;
}

// True while a glBegin is open.
inline bool InsideBeginEnd(const RenderContext* ctx) { return ctx->vertexProcs[1] != &IdleHandler; }

void FreeAttributeStack(RenderContext* ctx);

RenderContext* AllocContextRecord(HDC dc);
void FreeContextRecord(RenderContext* ctx);

BOOL IcdDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved);
void SetBoardTextureLimits();

BOOL InitContextState(RenderContext* ctx);
BOOL InstallHardwareProcs(RenderContext* ctx);

}  // namespace kmx::icd
