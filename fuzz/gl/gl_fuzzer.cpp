// A small interpreter of OpenGL calls on the simulated machine, through the
// system library and both drivers onto the board: each byte picks an entry
// point, the next bytes its arguments. Arguments come from tables of values
// that matter (0, ±1, huge, tiny, NaN, infinities, the enums of the call) or
// raw from the input. Each input gets a fresh context on the same window,
// on the board without the second engine or (KMX_FUZZ_GL_MACHINE=engine)
// with it.
//
// Calls that read or write client memory are given buffers as large as
// their arguments say; the pixel-store lengths are kept within them.
#include <GL/gl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "input.h"
#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The float table holds 48 and 96, the middle and the far edge of this window, so a change of size
// should be carried over there.
constexpr int kWindowSize = 96;
constexpr int kMaxImage = 32;  // width and height of images and bitmaps

// Each method spends one byte on choosing the kind of value and reads more only for a raw one.
// Once the input is used up the choosing byte is zero, so the first entry of each table is also
// the value that fills the missing arguments of a call cut short.
class Args : public kmxfuzz::Input {
 public:
  using Input::Input;
  // Bytes 0-23 pick from the table, 24-127 give whole numbers from -40 to 63, and 128 and up read
  // four more bytes as a raw float, which can be any bit pattern, denormals and NaNs included.
  float F() {
    static constexpr float kValues[] = {0.0f,  1.0f,   -1.0f,  0.5f,    2.0f,   10.0f,  48.0f,   96.0f,
                                        -0.0f, 1e30f,  -1e30f, 3.4e38f, -3.4e38f, kInf, -kInf,  kNaN,
                                        1e-30f, -1e-30f, 4e9f, -4e9f,  2048.0f, 4096.0f, 0.25f,  100.0f};
    const uint8_t b = U8();
    return b < std::size(kValues) ? kValues[b] : b < 128 ? float(b) - 64.0f : Float();
  }
  // Widened from a float, so a double outside the float range or with more than float precision
  // never occurs.
  double D() { return double(F()); }
  // Bytes 0-16 pick from the table, 17-159 give -83 to 59, and 160 and up take the next four bytes
  // as they are.
  GLint I() {
    static constexpr GLint kValues[] = {0, 1, -1, 2, 3, 4, 8, 16, 64, 96, 255, 256, 2048, 4096, 65536,
                                        std::numeric_limits<GLint>::max(), std::numeric_limits<GLint>::min()};
    const uint8_t b = U8();
    return b < std::size(kValues) ? kValues[b] : b < 160 ? GLint(b) - 100 : GLint(U32());
  }
  // Inclusive of max and of zero: with max 32 the byte is taken modulo 33, so 32 stays 32 and 33
  // becomes 0. Where the result sizes a client buffer, this bound is what keeps the call inside
  // it.
  GLsizei Size(GLsizei max) { return GLsizei(U8() % (max + 1)); }
  // Wraps around the table up to byte 249: with the three faces, byte 4 gives entry 1, GL_BACK.
  // Bytes 250-255 read 16 raw bits instead, so callers must expect enums the call does not know.
  template <size_t N>
  GLenum E(const GLenum (&values)[N]) {
    const uint8_t b = U8();
    return b < N ? values[b] : b < 250 ? values[b % N] : GLenum(U16());
  }
};

// The order and length of these tables are part of the input format. A new entry changes the
// modulo in E, and with it what saved inputs mean, even when it is added at the end.
constexpr GLenum kPrimitives[] = {GL_POINTS,         GL_LINES,     GL_LINE_LOOP,  GL_LINE_STRIP,
                                  GL_TRIANGLES,      GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,
                                  GL_QUAD_STRIP,     GL_POLYGON};
constexpr GLenum kCaps[] = {GL_FOG,          GL_LIGHTING,   GL_LIGHT0,      GL_LIGHT1,      GL_DEPTH_TEST,
                            GL_CULL_FACE,    GL_BLEND,      GL_ALPHA_TEST,  GL_SCISSOR_TEST, GL_STENCIL_TEST,
                            GL_LINE_STIPPLE, GL_POLYGON_STIPPLE, GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_POLYGON_SMOOTH,
                            GL_TEXTURE_2D,   GL_TEXTURE_1D, GL_COLOR_MATERIAL, GL_NORMALIZE, GL_CLIP_PLANE0,
                            GL_CLIP_PLANE1,  GL_DITHER,     GL_LOGIC_OP,    GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                            GL_AUTO_NORMAL,  GL_MAP1_VERTEX_3, GL_MAP2_VERTEX_3};
constexpr GLenum kFaces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
constexpr GLenum kPolygonModes[] = {GL_POINT, GL_LINE, GL_FILL};
constexpr GLenum kFogNames[] = {GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_INDEX};
constexpr GLenum kFogModes[] = {GL_EXP, GL_EXP2, GL_LINEAR};
constexpr GLenum kMatrixModes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
constexpr GLenum kLightNames[] = {GL_AMBIENT,  GL_DIFFUSE,        GL_SPECULAR,        GL_POSITION,
                                  GL_SPOT_DIRECTION, GL_SPOT_EXPONENT, GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION,
                                  GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION};
constexpr GLenum kMaterialNames[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS,
                                     GL_AMBIENT_AND_DIFFUSE, GL_COLOR_INDEXES};
// GL guarantees eight lights, so GL_LIGHT7 is the last one that has to exist.
constexpr GLenum kLights[] = {GL_LIGHT0, GL_LIGHT1, GL_LIGHT7};
constexpr GLenum kDepthFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                  GL_ALWAYS};
constexpr GLenum kBlendFactors[] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR,
                                    GL_SRC_ALPHA_SATURATE};
constexpr GLenum kFormats[] = {GL_RGBA, GL_RGB, GL_RED, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA,
                               GL_COLOR_INDEX, GL_DEPTH_COMPONENT, GL_STENCIL_INDEX};
constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_SHORT, GL_SHORT, GL_UNSIGNED_INT, GL_INT,
                             GL_FLOAT, GL_BITMAP};
constexpr GLenum kCopyTypes[] = {GL_COLOR, GL_DEPTH, GL_STENCIL};
constexpr GLenum kStoreNames[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                  GL_UNPACK_SKIP_PIXELS, GL_UNPACK_LSB_FIRST, GL_UNPACK_SWAP_BYTES,
                                  GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,
                                  GL_PACK_SKIP_PIXELS, GL_PACK_LSB_FIRST,    GL_PACK_SWAP_BYTES};
constexpr GLenum kTransferNames[] = {GL_RED_SCALE, GL_RED_BIAS, GL_ALPHA_SCALE, GL_DEPTH_SCALE, GL_DEPTH_BIAS,
                                     GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_MAP_COLOR, GL_ZOOM_X, GL_ZOOM_Y};
constexpr GLenum kTexParams[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                 GL_TEXTURE_WRAP_T};
constexpr GLenum kTexValues[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_CLAMP};
constexpr GLenum kTargets[] = {GL_TEXTURE_2D, GL_TEXTURE_1D};
constexpr GLenum kQueries[] = {GL_CURRENT_RASTER_POSITION, GL_CURRENT_RASTER_COLOR, GL_VIEWPORT,
                               GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_POINT_SIZE, GL_LINE_WIDTH,
                               GL_DEPTH_RANGE, GL_FOG_COLOR, GL_CURRENT_COLOR, GL_SCISSOR_BOX,
                               GL_LINE_STIPPLE_PATTERN, GL_MAX_VIEWPORT_DIMS, GL_POLYGON_MODE,
                               GL_CURRENT_RASTER_DISTANCE, GL_CURRENT_RASTER_POSITION_VALID};
constexpr GLenum kListModes[] = {GL_COMPILE, GL_COMPILE_AND_EXECUTE};
constexpr GLenum kShadeModels[] = {GL_FLAT, GL_SMOOTH};
constexpr GLenum kDrawBuffers[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK, GL_LEFT, GL_NONE, GL_AUX0};

// Client memory the calls may read or write: the largest image the
// arguments allow (32 x 32 x 4 components x 4 bytes, with row padding and
// skips within the bound kept below).
alignas(8) uint8_t gImage[4 * kMaxImage * 2 * kMaxImage * 2 * 4];
// Sixteen values hold a whole matrix, the longest thing the calls below read from or write to
// these arrays. The setters refill all sixteen first, so an earlier query's answer never reaches
// them.
alignas(8) float gFloats[16];
GLint gInts[16];
GLboolean gBools[16];
GLdouble gDoubles[16];

// Calls recorded into each list since it was last begun.
int gCallsRecorded[8];

// The list being compiled (0 for none), or -1 where the query is refused
// (between glBegin and glEnd). Clears the error flag on the way.
GLint ListBeingCompiled() {
  // Drops an error left by an earlier operation, which would otherwise be taken for a refusal of
  // the query below.
  glGetError();
  // The start value matters: between glBegin and glEnd glGetError is itself refused and returns
  // zero, so only the untouched -1 shows that the query gave no answer.
  GLint index = -1;
  glGetIntegerv(GL_LIST_INDEX, &index);
  return glGetError() == GL_NO_ERROR ? index : -1;
}

using Op = void (*)(Args&);

// Pixel-store lengths describing more than gImage holds are capped.
void PixelStore(Args& a) {
  const GLenum name = a.E(kStoreNames);
  GLint v = a.I();
  // Alignments, bit order and byte swapping are no lengths and pass as drawn. Row lengths and
  // skips end at 32, while -1 stays possible so that GL's refusal of negative values is reached.
  // The worst case still fits the 65536 bytes of gImage: 32 skipped rows plus 31 full rows of 32 *
  // 16 bytes, then 32 skipped and 32 used pixels, come to 63 * 512 + 1024 = 33280.
  if (name != GL_UNPACK_ALIGNMENT && name != GL_PACK_ALIGNMENT && name != GL_UNPACK_LSB_FIRST &&
      name != GL_PACK_LSB_FIRST && name != GL_UNPACK_SWAP_BYTES && name != GL_PACK_SWAP_BYTES)
    v = std::clamp(v, -1, kMaxImage);
  glPixelStorei(name, v);
}

// The operation byte is the index into this table, so inserting or removing an entry in the middle
// gives every later operation a new number and saved inputs a new meaning; append instead. The
// table must stay shorter than 256 entries, as byte 255 stands for the buffer swap.
const Op kOps[] = {
    [](Args& a) { glBegin(a.E(kPrimitives)); },
    [](Args&) { glEnd(); },
    [](Args& a) { glVertex2f(a.F(), a.F()); },
    [](Args& a) { glVertex3f(a.F(), a.F(), a.F()); },
    [](Args& a) { glVertex4f(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glColor3f(a.F(), a.F(), a.F()); },
    [](Args& a) { glColor4f(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glNormal3f(a.F(), a.F(), a.F()); },
    [](Args& a) { glTexCoord2f(a.F(), a.F()); },
    [](Args& a) { glTexCoord4f(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glIndexf(a.F()); },
    [](Args& a) { glEdgeFlag(GLboolean(a.U8() & 1)); },
    [](Args& a) { glRasterPos2f(a.F(), a.F()); },
    [](Args& a) { glRasterPos3f(a.F(), a.F(), a.F()); },
    [](Args& a) { glRasterPos4f(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) {
      // Only the size is bounded, since it decides how much of gImage is read. Origin and movement
      // may be anything, and a bitmap of zero size still moves the raster position.
      const GLsizei w = a.Size(kMaxImage), h = a.Size(kMaxImage);
      glBitmap(w, h, a.F(), a.F(), a.F(), a.F(), gImage);
    },
    [](Args& a) { glRectf(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glPolygonMode(a.E(kFaces), a.E(kPolygonModes)); },
    [](Args& a) { glPointSize(a.F()); },
    [](Args& a) { glLineWidth(a.F()); },
    [](Args& a) { glLineStipple(a.I(), GLushort(a.U16())); },
    [](Args&) { glPolygonStipple(gImage); },  // read under the unpack modes, as images are
    [](Args& a) { glEnable(a.E(kCaps)); },
    [](Args& a) { glDisable(a.E(kCaps)); },
    [](Args& a) { glShadeModel(a.E(kShadeModels)); },
    [](Args& a) { glFogf(a.E(kFogNames), a.F()); },
    [](Args& a) { glFogi(GL_FOG_MODE, GLint(a.E(kFogModes))); },
    [](Args& a) {
      // The colour needs four floats, but all sixteen are drawn, which takes 16 to 80 bytes of
      // input, as each costs one byte or five.
      for (float& f : gFloats) f = a.F();
      glFogfv(GL_FOG_COLOR, gFloats);
    },
    [](Args& a) { glViewport(a.I(), a.I(), a.I(), a.I()); },
    [](Args& a) { glScissor(a.I(), a.I(), a.I(), a.I()); },
    [](Args& a) { glDepthRange(a.D(), a.D()); },
    [](Args& a) { glMatrixMode(a.E(kMatrixModes)); },
    [](Args&) { glLoadIdentity(); },
    [](Args& a) { glOrtho(a.D(), a.D(), a.D(), a.D(), a.D(), a.D()); },
    [](Args& a) { glFrustum(a.D(), a.D(), a.D(), a.D(), a.D(), a.D()); },
    [](Args& a) { glTranslatef(a.F(), a.F(), a.F()); },
    [](Args& a) { glRotatef(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glScalef(a.F(), a.F(), a.F()); },
    [](Args& a) {
      for (float& f : gFloats) f = a.F();
      glLoadMatrixf(gFloats);
    },
    [](Args& a) {
      for (float& f : gFloats) f = a.F();
      glMultMatrixf(gFloats);
    },
    [](Args&) { glPushMatrix(); },
    [](Args&) { glPopMatrix(); },
    [](Args& a) { glClear(GLbitfield(a.U8()) << 8); },
    [](Args& a) { glClearColor(a.F(), a.F(), a.F(), a.F()); },
    [](Args& a) { glClearDepth(a.D()); },
    [](Args& a) { glClearIndex(a.F()); },
    [](Args&) { glFlush(); },
    [](Args&) { glFinish(); },
    [](Args& a) { glLightf(a.E(kLights), a.E(kLightNames), a.F()); },
    [](Args& a) {
      // Filled before the name is known, so the array is long enough whichever property is picked:
      // a position reads four floats, a spot direction three, a cutoff one.
      for (float& f : gFloats) f = a.F();
      glLightfv(a.E(kLights), a.E(kLightNames), gFloats);
    },
    [](Args& a) { glMaterialf(a.E(kFaces), a.E(kMaterialNames), a.F()); },
    [](Args& a) {
      for (float& f : gFloats) f = a.F();
      glMaterialfv(a.E(kFaces), a.E(kMaterialNames), gFloats);
    },
    [](Args& a) {
      for (float& f : gFloats) f = a.F();
      // The two-side switch reads only the first float, and any nonzero value turns it on; the
      // ambient colour reads four.
      glLightModelfv(a.U8() & 1 ? GL_LIGHT_MODEL_TWO_SIDE : GL_LIGHT_MODEL_AMBIENT, gFloats);
    },
    [](Args& a) { glColorMaterial(a.E(kFaces), a.E(kMaterialNames)); },
    [](Args& a) { glCullFace(a.E(kFaces)); },
    [](Args& a) { glFrontFace(a.U8() & 1 ? GL_CW : GL_CCW); },
    [](Args& a) {
      // A plane has four coefficients; the other twelve values are drawn and not read by the call.
      for (double& d : gDoubles) d = a.D();
      glClipPlane(a.U8() & 1 ? GL_CLIP_PLANE1 : GL_CLIP_PLANE0, gDoubles);
    },
    PixelStore,
    [](Args& a) { glPixelTransferf(a.E(kTransferNames), a.F()); },
    [](Args& a) { glPixelZoom(a.F(), a.F()); },
    [](Args& a) { glPushAttrib(GLbitfield(a.U32())); },
    [](Args&) { glPopAttrib(); },
    [](Args& a) { glDepthFunc(a.E(kDepthFuncs)); },
    [](Args& a) { glDepthMask(GLboolean(a.U8() & 1)); },
    [](Args& a) { glBlendFunc(a.E(kBlendFactors), a.E(kBlendFactors)); },
    [](Args& a) { glAlphaFunc(a.E(kDepthFuncs), a.F()); },
    [](Args& a) { glColorMask(a.U8() & 1, a.U8() & 1, a.U8() & 1, a.U8() & 1); },
    [](Args& a) { glDrawBuffer(a.E(kDrawBuffers)); },
    [](Args& a) { glReadBuffer(a.E(kDrawBuffers)); },
    [](Args& a) { glTexParameteri(a.E(kTargets), a.E(kTexParams), GLint(a.E(kTexValues))); },
    [](Args& a) { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(a.U8() & 1 ? GL_DECAL : GL_MODULATE)); },
    [](Args& a) { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, a.U8() & 1 ? GL_OBJECT_LINEAR : GL_SPHERE_MAP); },
    [](Args& a) {
      const GLsizei w = a.Size(kMaxImage), h = a.Size(kMaxImage);
      // The level may be negative or huge, the component count runs from 0 to 4 and the border is
      // 0 or 1. GL accepts only power-of-two sizes plus twice the border, so within the limit of
      // 32 the largest size that passes with a border is 16 + 2 = 18.
      glTexImage2D(GL_TEXTURE_2D, a.I(), GLint(a.U8() % 5), w, h, a.U8() & 1, a.E(kFormats), a.E(kTypes),
                   gImage);
    },
    [](Args& a) {
      // The pixels are whatever gImage holds at the time, for instance the result of an earlier
      // glReadPixels or the names of a glCallLists. It is not cleared between inputs.
      const GLsizei w = a.Size(kMaxImage), h = a.Size(kMaxImage);
      glDrawPixels(w, h, a.E(kFormats), a.E(kTypes), gImage);
    },
    [](Args& a) {
      // The corner may lie far outside the window, but the size stays bounded because here GL
      // writes into gImage.
      const GLint x = a.I(), y = a.I();
      const GLsizei w = a.Size(kMaxImage), h = a.Size(kMaxImage);
      glReadPixels(x, y, w, h, a.E(kFormats), a.E(kTypes), gImage);
    },
    [](Args& a) { glCopyPixels(a.I(), a.I(), a.I(), a.I(), a.E(kCopyTypes)); },
    [](Args& a) {
      const GLuint list = GLuint(a.U8() % 8);
      // Has to be asked before glNewList: afterwards, a list begun by this call and one that was
      // already open look the same.
      const GLint before = ListBeingCompiled();
      glNewList(list, a.E(kListModes));
      // The count restarts only if this call really began the list. With list 5 open, another
      // glNewList(5) is refused and before is 5, so the calls recorded so far still count. List 0
      // cannot be begun, and resetting its slot has no effect, as the slot is never consulted.
      if (before == 0 && ListBeingCompiled() == GLint(list)) gCallsRecorded[list] = 0;
    },
    [](Args&) { glEndList(); },
    [](Args& a) {
      // Lists call only lower-numbered lists, at most three times each: one
      // that called itself twice would run for 2^64 calls, as the nesting
      // limit allows, and so would long chains of many calls.
      const GLuint list = GLuint(a.U8() % 8);
      const GLint compiling = ListBeingCompiled();
      // Outside a list the call runs at once and needs no count, since each one costs the input at
      // least a byte.
      if (compiling == 0) return glCallList(list);
      // Between glBegin and glEnd compiling is -1 and the call is dropped. The check against 8
      // guards the array index, as glNewList may in principle be given other names. Calls recorded
      // here go only downwards, so by them alone one run of list 7 reaches list 1 at most 3^6 =
      // 729 times.
      if (compiling > 0 && compiling < 8 && list < GLuint(compiling) && gCallsRecorded[compiling] < 3) {
        ++gCallsRecorded[compiling];
        glCallList(list);
      }
    },
    [](Args& a) { glDeleteLists(GLuint(a.U8() % 8), a.Size(8)); },
    [](Args& a) { glGetFloatv(a.E(kQueries), gFloats); },
    [](Args& a) { glGetIntegerv(a.E(kQueries), gInts); },
    [](Args& a) { glGetBooleanv(a.E(kQueries), gBools); },
    [](Args& a) { glGetDoublev(a.E(kQueries), gDoubles); },
    [](Args& a) { glIsEnabled(a.E(kCaps)); },
    [](Args&) { glGetError(); },
    [](Args& a) { glRenderMode(a.U8() % 3 == 0 ? GL_RENDER : a.U8() & 1 ? GL_SELECT : GL_FEEDBACK); },
    [](Args& a) { glEvalCoord1f(a.F()); },
    [](Args& a) { glMapGrid1f(a.I(), a.F(), a.F()); },
    [](Args& a) { glGenLists(a.I()); },
    [](Args& a) { glIsList(GLuint(a.I())); },
    [](Args& a) { glListBase(GLuint(a.I())); },
    [](Args& a) {
      // Names of any type, raw from the input (a float among them may be NaN).
      static constexpr GLenum kNameTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT,   GL_UNSIGNED_SHORT, GL_INT,
                                              GL_UNSIGNED_INT, GL_FLOAT, GL_2_BYTES, GL_3_BYTES, GL_4_BYTES};
      const GLsizei n = a.Size(16);
      // Four bytes per name suit the widest types; with narrower ones GL reads only the front
      // part. At most 64 bytes of gImage are overwritten.
      for (GLsizei i = 0; i < 4 * n; ++i) gImage[i] = a.U8();
      glCallLists(n, a.E(kNameTypes), gImage);
    },
};

// Holds everything that outlives a single input. The machine is built in the initializer list,
// because the constructor's body already makes window calls that run on it.
struct GlWindow {
  // engine: board 202 with the second engine, so that the client sends
  // geometry records instead of engine words; else board 201.
  explicit GlWindow(bool engine) : machine{[engine] {
    kmx::MachineConfig c;
    c.screens = 2;
    c.width = 640;
    c.height = 480;
    // The board number and the context count go together; without the second engine the count
    // keeps the default of MachineConfig.
    if (engine) {
      c.boardId = 202;
      c.geometryContexts = 4;
    }
    return c;
  }()} {
    // Across the boundary of the two screens.
    window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 640 - kWindowSize / 2, 60, kWindowSize,
                             kWindowSize, 0, 0, 0, nullptr);
    // Kept for the life of the process, since every input creates its context on this device
    // context. The window spans x 592 to 688, 48 pixels on each 640-pixel screen.
    dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cDepthBits = 24;
    // Must come before the first wglCreateContext, which needs a pixel format on the device
    // context. Windows lets a window's format be set only once, so it belongs here and not with
    // each input.
    SetPixelFormat(dc, ChoosePixelFormat(dc, &want), &want);
  }
  kmx::Machine machine;
  HWND window = 0;
  HDC dc = 0;
};

// The machine is one per process (the display driver is loaded once, pinned):
// KMX_FUZZ_GL_MACHINE=engine picks the board with the second engine.
GlWindow& Window() {
  // Allocated and never freed, so no destructor takes the machine down at exit. The environment is
  // read on the first call only, and any value other than exactly "engine" gives board 201.
  static GlWindow* w = [] {
    const char* machine = std::getenv("KMX_FUZZ_GL_MACHINE");
    return new GlWindow(machine && std::strcmp(machine, "engine") == 0);
  }();
  return *w;
}

}  // namespace

// The drivers are loaded and unloaded as libraries; an unloaded one would
// take the fuzzer's coverage counters with it, so they are pinned first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char exe[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length. If
  // the link cannot be read, the pinning is skipped and fuzzing starts anyway.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  std::string dir(exe, size_t(n));
  // Keeps the final slash, so that a library name can be appended directly: /out/gl_fuzzer becomes
  // /out/. The libraries are expected beside the executable.
  dir.resize(dir.rfind('/') + 1);
  // RTLD_NODELETE keeps a library mapped even after its last dlclose. The result is not checked,
  // so a library that is not found does not stop the start.
  for (const char* lib : {"libkmxiocd.so", "libkmxivdd.so"}) dlopen((dir + lib).c_str(), RTLD_NOW | RTLD_NODELETE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GlWindow& w = Window();
  // Matrices, modes and display lists belong to the context and start anew with it. The window's
  // pixels, the machine and the global arrays carry over from the input before.
  HGLRC rc = wglCreateContext(w.dc);
  if (!rc || !wglMakeCurrent(w.dc, rc)) return 0;
  Args a(data, size);
  // The lists of the previous context are gone, so their counts must go too; otherwise recording
  // would stop early in this input.
  std::fill(std::begin(gCallsRecorded), std::end(gCallsRecorded), 0);
  // Ends because each round takes at least the operation byte. An operation that begins near the
  // end is still called, with zeros for the arguments that are lacking.
  while (!a.empty()) {
    const uint8_t op = a.U8();
    // Numbers between the end of the table and 254 are consumed without effect.
    if (op < std::size(kOps)) kOps[op](a);
    else if (op == 255) SwapBuffers(w.dc);
  }
  // Needs the context to be current, so it precedes the release: the commands still queued are run
  // as part of this input. If the input stopped between glBegin and glEnd, GL refuses the call.
  glFinish();
  // Released before it is deleted, so that no deleted context stays current when the next input
  // starts.
  wglMakeCurrent(0, 0);
  wglDeleteContext(rc);
  // The board lives on, so the logs of both screens and its faults are emptied here to keep them
  // from piling up over many inputs. The faults taken are dropped, so they do not end the run.
  if (kmx::Board* board = kmx::MachineBoard()) {
    for (int s = 0; s < 2; ++s) board->ClearWordLog(s);
    board->TakeFaults();
  }
  return 0;
}
