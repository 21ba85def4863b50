// The second engine's vertex pipeline against the client's host path: each
// scene is described once and drawn twice, by GL calls on board 202 without
// the engine, and as a hand-built record stream on board 202 with it (after
// the host's own register set-up and clear, with the host's primitives left
// out). Both windows must agree in every channel within 1.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/engine.h"
#include "kmx/geometry.h"
#include "kmx/machine.h"
#include "kmx/miniport.h"
#include "kmx/user.h"

namespace kmx {
namespace {

namespace g = geometry;

// The window's place and size on the desktop. kSize is also the viewport and the extent of the
// default projection, so one scene unit is one pixel, and RunEngine cuts the same rectangle out of
// its rendered desktop.
constexpr int kLeft = 40, kTop = 30, kSize = 64;
constexpr uint32_t kWidth = 640, kHeight = 480;
// kFirst has to agree in three places of RunEngine: the board's configuration, the fresh-context
// word and the window record.
constexpr uint32_t kFirst = 0x100, kSlotWords = 512;

// Copies the representation instead of converting the value, so Bits(1.0f) is 0x3F800000 and not
// 1.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

using Matrix = std::array<float, 16>;

// Matrices are stored by columns, as glLoadMatrixf reads them: elements 12 to 14 hold the
// translation.
Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// The z scale is negative, so a larger z is nearer. With the default Ortho(0, 64, 0, 64, -1, 1), x
// is scaled by 2/64 and moved by -1, which takes 0 to -1 and 64 to 1, and z = 0.5 becomes -0.5.
Matrix Ortho(float l, float r, float b, float t, float n, float f) {
  return {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
          -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
}
// The fourth row makes w equal to -z. For n = 1 and f = 10 the z terms are -11/9 and -20/9: a
// point at z = -1 gives -1 over w = 1, on the near plane, and one at z = -10 gives 10 over 10, on
// the far plane.
Matrix Frustum(float l, float r, float b, float t, float n, float f) {
  return {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1,
          0, 0, -2 * f * n / (f - n), 0};
}

// A GL light as set with the modelview in force.
struct LightSpec {
  // Diffuse and specular default to white for any index, whereas GL starts the lights after
  // GL_LIGHT0 with black ones; DrawWithGl therefore sets each property explicitly. The fourth
  // components reach GL but are left out of the records.
  float ambient[4] = {0, 0, 0, 1}, diffuse[4] = {1, 1, 1, 1}, specular[4] = {1, 1, 1, 1};
  // A fourth component of 0 makes the light directional, and Positional sets it to 1. The cutoff
  // of 180 below means no spot cone.
  float position[4] = {0, 0, 1, 0};
  float spotDirection[3] = {0, 0, -1};
  float spotExponent = 0, spotCutoff = 180;
  float attenuation[3] = {1, 0, 0};
};

// The field order matters: V and the perspective scenes fill this struct by position in brace
// lists, so a new field belongs at the end.
struct Vertex {
  float colour[4];
  float normal[3];
  float position[4];
  bool edge = true;
  float texCoord[2] = {0, 0};
  bool setsDiffuse = false;  // glMaterial(GL_FRONT, GL_DIFFUSE) before this vertex
  float diffuse[4] = {0, 0, 0, 1};
};

struct Primitive {
  GLenum mode;
  std::vector<Vertex> vertices;
};

// The one description that both DrawWithGl and Records read. A field added here has to be handled
// in both, or the two pictures are no longer of the same scene. The name is held as a pointer, so
// it must outlive the scene; the tests pass literals.
struct Scene {
  explicit Scene(const char* n) : name(n) {}
  const char* name;
  Matrix projection = Ortho(0, kSize, 0, kSize, -1, 1);
  Matrix modelview = Identity();
  bool depth = false, lighting = false, smooth = true, localViewer = false, twoSided = false;
  // Of these, alpha is read by Records alone, where it selects four-component colours; the GL path
  // passes four components in any case.
  bool cull = false, cullFront = false, frontCW = false, colourMaterial = false, alpha = false;
  GLenum colourMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  std::vector<LightSpec> lights;
  float frontDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f}, backDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float specular[4] = {0, 0, 0, 1};
  float shininess = 0;
  bool texture = false;  // an 8 x 8 checker, nearest, repeated, modulating
  GLenum texGen = 0;     // s and t generated in this mode, 0 for none
  // Row 0 generates s and row 1 generates t, each as the dot product with (x, y, z, w). At (20,
  // 30, 0, 1) s is 0.05 * 20 + 0.01 * 30 + 0.2 = 1.5.
  float texPlanes[2][4] = {{0.05f, 0.01f, 0, 0.2f}, {0.0f, 0.04f, 0.3f, 0.0f}};
  GLenum polygonMode = GL_FILL;
  float lineWidth = 1.0f, pointSize = 1.0f;
  uint16_t stipplePattern = 0xFFFF;  // another pattern enables the stipple
  int stippleRepeat = 1;
  GLenum fog = 0;  // 0: off
  float fogColour[4] = {0.2f, 0.4f, 0.6f, 1.0f}, fogDensity = 1.0f, fogStart = 0.0f, fogEnd = 1.0f;
  std::vector<Primitive> primitives;
};

// ---- The host path --------------------------------------------------------------------------

struct HostRun {
  std::vector<uint32_t> words;  // what the scene's frame ran, after the set-up
  std::vector<uint8_t> pixels;  // the client area, RGBA top row first
};

// The matrices are loaded first because GL transforms light positions, spot directions and eye
// planes by the modelview in force when they are set. Changing the modelview after those calls
// would not move them.
void DrawWithGl(const Scene& s) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(s.projection.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(s.modelview.data());
  // The context is new for each scene, so the optional features are enabled where asked and
  // nothing has to be switched off; whatever is skipped stays at GL's default.
  if (s.depth) glEnable(GL_DEPTH_TEST);
  glShadeModel(s.smooth ? GL_SMOOTH : GL_FLAT);
  if (s.cull) glEnable(GL_CULL_FACE);
  glCullFace(s.cullFront ? GL_FRONT : GL_BACK);
  glFrontFace(s.frontCW ? GL_CW : GL_CCW);
  if (s.lighting) {
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.localViewer);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.twoSided);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, s.frontDiffuse);
    glMaterialfv(GL_BACK, GL_DIFFUSE, s.backDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, s.shininess);
    for (size_t i = 0; i < s.lights.size(); ++i) {
      const LightSpec& l = s.lights[i];
      // GL guarantees that the light names are consecutive, and at least eight of them, which
      // bounds the number of lights a scene can portably hold.
      const GLenum id = GLenum(GL_LIGHT0 + i);
      glEnable(id);
      glLightfv(id, GL_AMBIENT, l.ambient);
      glLightfv(id, GL_DIFFUSE, l.diffuse);
      glLightfv(id, GL_SPECULAR, l.specular);
      glLightfv(id, GL_POSITION, l.position);
      glLightfv(id, GL_SPOT_DIRECTION, l.spotDirection);
      glLightf(id, GL_SPOT_EXPONENT, l.spotExponent);
      glLightf(id, GL_SPOT_CUTOFF, l.spotCutoff);
      glLightf(id, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
      glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation[1]);
      glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
    }
    if (s.colourMaterial) {
      // The tracked properties are chosen before the enable, because from the enable on the
      // current colour overwrites whichever properties are selected at that moment.
      glColorMaterial(GL_FRONT_AND_BACK, s.colourMaterialMode);
      glEnable(GL_COLOR_MATERIAL);
    }
  }
  if (s.fog) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GLint(s.fog));
    glFogfv(GL_FOG_COLOR, s.fogColour);
    glFogf(GL_FOG_DENSITY, s.fogDensity);
    glFogf(GL_FOG_START, s.fogStart);
    glFogf(GL_FOG_END, s.fogEnd);
  }
  if (s.texture) {
    uint32_t texels[64];
    // Row plus column decides the colour. Read as GL_RGBA bytes on a little-endian machine, texel
    // 0 (sum 0, even) is red 16, green 64, blue 255, and texel 1 (sum 1, odd) is red 255, green
    // 192, blue 32.
    for (int i = 0; i < 64; ++i) texels[i] = ((i / 8 + i % 8) % 2) ? 0xFF20C0FFu : 0xFFFF4010u;
    // Needed with a single level: GL's default minification filter uses mipmaps, and without them
    // the texture would be incomplete and texturing would have no effect. The wrap mode is left at
    // GL's default, which repeats.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    if (s.texGen) {
      // For the sphere map this picks the object plane, but the value then goes unused, since that
      // mode has no planes to set.
      const GLenum plane = s.texGen == GL_EYE_LINEAR ? GL_EYE_PLANE : GL_OBJECT_PLANE;
      for (int i = 0; i < 2; ++i) {
        const GLenum coord = i ? GL_T : GL_S;
        glTexGeni(coord, GL_TEXTURE_GEN_MODE, GLint(s.texGen));
        if (s.texGen != GL_SPHERE_MAP) glTexGenfv(coord, plane, s.texPlanes[i]);
        glEnable(i ? GL_TEXTURE_GEN_T : GL_TEXTURE_GEN_S);
      }
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
  glLineWidth(s.lineWidth);
  glPointSize(s.pointSize);
  // A pattern with all sixteen bits set draws an unbroken line, so it can stand for a disabled
  // stipple.
  if (s.stipplePattern != 0xFFFF) {
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(s.stippleRepeat, s.stipplePattern);
  }
  for (const Primitive& p : s.primitives) {
    glBegin(p.mode);
    for (const Vertex& v : p.vertices) {
      // These calls set current state that glVertex latches, so the position must come last. A
      // diffuse material set here also stays in force for the vertices after it, until another one
      // replaces it.
      glEdgeFlag(v.edge);
      if (v.setsDiffuse) glMaterialfv(GL_FRONT, GL_DIFFUSE, v.diffuse);
      glTexCoord2fv(v.texCoord);
      glColor4fv(v.colour);
      glNormal3fv(v.normal);
      glVertex4fv(v.position);
    }
    glEnd();
  }
}

// Draws the scene through GL in a window on a fresh machine and returns both the words the board
// logged and the window's pixels. If the machine fails to start, the run comes back empty and the
// size check in ExpectSamePicture stops the comparison.
HostRun RunHost(const Scene& s) {
  HostRun run;
  MachineConfig config;
  config.boardId = kBoard202;
  config.width = kWidth;
  config.height = kHeight;
  Machine machine(config);
  // The fatal ASSERT macros need a function returning void, so the failure is recorded here and
  // the return is written out.
  EXPECT_TRUE(machine.ok());
  if (!machine.ok()) return run;
  // A popup without a border or caption has a client area equal to the window rectangle, so the
  // pixels begin exactly at (kLeft, kTop).
  HWND window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, kLeft, kTop, kSize, kSize, 0, 0, 0, nullptr);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof want;
  want.nVersion = 1;
  // No double buffering is requested, and accordingly the drawing is finished with glFinish and no
  // buffer swap.
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  want.iPixelType = PFD_TYPE_RGBA;
  want.cColorBits = 32;
  want.cDepthBits = 24;
  const int format = ChoosePixelFormat(dc, &want);
  EXPECT_TRUE(SetPixelFormat(dc, format, &want));
  HGLRC rc = wglCreateContext(dc);
  EXPECT_TRUE(wglMakeCurrent(dc, rc));
  glViewport(0, 0, kSize, kSize);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Work still pending from the context's start is completed before the log is emptied, so the log
  // begins with this frame. The clear comes after that on purpose: its words have to be in the log
  // for RunEngine to start from the same background.
  glFinish();
  MachineBoard()->ClearWordLog(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawWithGl(s);
  glFinish();
  // GL keeps an error until it is asked for, so a bad call anywhere in DrawWithGl shows up here.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  run.words = MachineBoard()->WordLog(0);
  run.pixels = ReadWindowPixels(window);
  // The context is released from the thread before it is deleted, and the device context is given
  // back while its window still exists.
  wglMakeCurrent(0, 0);
  wglDeleteContext(rc);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  return run;
}

// The host's words without its primitives (and without read-backs, which
// nobody here collects).
std::vector<uint32_t> SetUpWords(const std::vector<uint32_t>& log) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos < log.size()) {
    const engine::Packet p = engine::DecodePacket(log.data() + pos, log.size() - pos);
    // Copying ends at the first packet that is incomplete or not decodable, and the rest of the
    // log is dropped. The length check also keeps the loop from standing still on an empty packet.
    if (p.status != engine::PacketStatus::Complete || p.length == 0) break;
    const engine::Command c = p.command;
    // Packets are kept or dropped whole, header and payload together, so what remains is still a
    // well-formed stream in its original order. The raster test looks at the raw first word, the
    // others at the decoded command.
    const bool skip = engine::primitive::IsRasterForm(log[pos]) || c == engine::Command::ReadRegister ||
                      c == engine::Command::ReadProtRegister || c == engine::Command::GetBlk8 ||
                      c == engine::Command::GetBlk32 || c == engine::Command::GetBlk32x;
    if (!skip) out.insert(out.end(), log.begin() + long(pos), log.begin() + long(pos + p.length));
    pos += p.length;
  }
  return out;
}

// ---- The record stream -------------------------------------------------------------------------

void EyeTransform(const Matrix& m, const float* v, int n, float* out) {
  for (int r = 0; r < 4; ++r) {
    // Row r of a matrix stored by columns is made of the elements r, 4 + r, 8 + r and 12 + r.
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
    // With n = 3 the translation is left out, as a direction needs, and v[3] is not read, so a
    // three-element array may be passed. Four results are written in either case.
    if (n == 4) out[r] += m[12 + r] * v[3];
  }
}

// The record stream's number for a GL mode. Loops and strips share 2 because Records closes a loop
// itself. The default is meant for GL_POLYGON, but any mode not listed would also go out as 8.
uint32_t PrimitiveOpcode(GLenum mode) {
  switch (mode) {
    case GL_POINTS: return 0;
    case GL_LINES: return 1;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP: return 2;
    case GL_TRIANGLES: return 3;
    case GL_TRIANGLE_FAN: return 4;
    case GL_TRIANGLE_STRIP: return 5;
    case GL_QUADS: return 6;
    case GL_QUAD_STRIP: return 7;
    default: return 8;
  }
}

// Builds the stream that stands in for DrawWithGl: transform, lights and materials, texture
// generation, fog, line and point state, mode bits, then the vertices. State goes first so that it
// is in force when the vertex records arrive. Floats travel as their bit patterns, through put or
// Bits.
std::vector<uint32_t> Records(const Scene& s) {
  std::vector<uint32_t> r;
  auto put = [&](float f) { r.push_back(Bits(f)); };
  // The payload is 38 words: 16 for each matrix and 6 for the viewport.
  r.push_back(g::TransformHeader(g::kTransformModelview | g::kTransformProjection | g::kTransformViewport, 38));
  for (float f : s.modelview) put(f);
  for (float f : s.projection) put(f);
  // The same viewport as glViewport(0, 0, kSize, kSize) with GL's default depth range of 0 to 1.
  // The position and size are integers, the two depth values are floats.
  r.insert(r.end(), {0, 0, Bits(0.0f), kSize, kSize, Bits(1.0f)});
  if (s.lighting) {
    // One bit for each light from bit 0 up, repeated in both halves of the word below: three
    // lights give 7 and the word 0x00070007.
    uint32_t enabled = (1u << s.lights.size()) - 1;
    // Each light takes 22 words: 9 for the three colours, 4 for the position, 4 for the direction,
    // 2 for exponent and cutoff and 3 for the attenuation. With the leading mask, three lights
    // make 1 + 66 = 67.
    r.push_back(g::LightsHeader(1 + 22 * uint32_t(s.lights.size())));
    r.push_back(enabled << 16 | enabled);
    for (const LightSpec& l : s.lights) {
      for (int c = 0; c < 3; ++c) put(l.ambient[c]);
      for (int c = 0; c < 3; ++c) put(l.diffuse[c]);
      for (int c = 0; c < 3; ++c) put(l.specular[c]);
      float eye[4];
      // GL does this transformation inside glLightfv; the records carry eye coordinates, so it is
      // done here with the same modelview.
      EyeTransform(s.modelview, l.position, 4, eye);
      for (float f : eye) put(f);
      float dir[4];
      EyeTransform(s.modelview, l.spotDirection, 3, dir);
      // EyeTransform fills the fourth element from the matrix's last row; a direction has none, so
      // it is cleared.
      dir[3] = 0.0f;
      for (float f : dir) put(f);
      put(l.spotExponent);
      put(l.spotCutoff);
      for (float a : l.attenuation) put(a);
    }
    // Material ambient and emission are set on neither path, so each side uses its own initial
    // values for them and the comparison covers those too.
    r.push_back(g::MaterialHeader(g::Face::Front, g::Property::Diffuse));
    for (float f : s.frontDiffuse) put(f);
    r.push_back(g::MaterialHeader(g::Face::Back, g::Property::Diffuse));
    for (float f : s.backDiffuse) put(f);
    r.push_back(g::MaterialHeader(g::Face::Both, g::Property::Specular));
    for (float f : s.specular) put(f);
    r.push_back(g::MaterialHeader(g::Face::Both, g::Property::Shininess));
    put(s.shininess);
  }
  if (s.texGen) {
    // The selector of s and t, and the planes of the linear modes (eye planes
    // as GL keeps them, carried to eye space by the modelview's inverse).
    const uint32_t code = s.texGen == GL_EYE_LINEAR ? g::kGenEyeLinear
                          : s.texGen == GL_OBJECT_LINEAR ? g::kGenObjectLinear
                                                         : g::kGenSphereMap;
    const bool planes = s.texGen != GL_SPHERE_MAP;
    // Nine words are the selector word and two planes of four floats; the sphere map sends the
    // selector word alone.
    r.push_back(g::TextureHeader(g::kTextureGeneration, planes ? 9 : 1));
    r.push_back(code | code << 4);
    if (planes)
      for (const auto& plane : s.texPlanes)
        for (float f : plane) put(f);
  }
  if (s.fog) {
    // The fog record has no field for the mode, which goes into the mode word further down, and it
    // takes three colour components where GL is given four.
    r.push_back(g::kFogHeader);
    put(s.fogDensity);
    for (int c = 0; c < 3; ++c) put(s.fogColour[c]);
    put(s.fogStart);
    put(s.fogEnd);
  }
  // The pattern is sent even when it is 0xFFFF; whether lines are stippled is decided by the mode
  // bit below.
  r.insert(r.end(), {g::kLineStateHeader, Bits(s.lineWidth), uint32_t(s.stippleRepeat), s.stipplePattern});
  r.insert(r.end(), {g::kPointSizeHeader, Bits(s.pointSize)});
  uint32_t mode = 0;
  if (s.stipplePattern != 0xFFFF) mode |= g::kModeLineStipple;
  if (s.texture) mode |= g::kModeTexture;
  if (s.polygonMode == GL_LINE) mode |= g::kModeFrontLine | g::kModeBackLine;
  if (s.polygonMode == GL_POINT) mode |= g::kModeFrontPoint | g::kModeBackPoint;
  if (s.lighting) mode |= g::kModeLighting;
  if (s.localViewer) mode |= g::kModeLocalViewer;
  if (s.twoSided) mode |= g::kModeTwoSided;
  if (s.cull) mode |= g::kModeCull;
  if (s.cullFront) mode |= g::kModeCullFront;
  if (s.frontCW) mode |= g::kModeFrontCW;
  if (s.colourMaterial) {
    const uint32_t property = s.colourMaterialMode == GL_AMBIENT_AND_DIFFUSE ? g::kColourMaterialAmbientAndDiffuse
                              : s.colourMaterialMode == GL_DIFFUSE           ? 1
                                                                             : 0;
    // The 3 selects both faces, matching GL_FRONT_AND_BACK in DrawWithGl.
    mode |= g::kModeColourMaterial | 3u << g::kModeColourMaterialFaceShift |
            property << g::kModeColourMaterialModeShift;
  }
  // Linear is 1, exponential 2, and any other non-zero mode, in these tests GL_EXP2, is 3. Without
  // fog the field stays 0.
  if (s.fog) mode |= (s.fog == GL_LINEAR ? 1u : s.fog == GL_EXP ? 2u : 3u) << g::kModeFogShift;
  if (s.smooth) mode |= g::kModeSmooth;
  if (s.depth) mode |= g::kModeDepthTest;
  r.insert(r.end(), {g::kModeBitsHeader, g::kModeKnown, mode});
  for (const Primitive& p : s.primitives) {
    // A single vertex with w other than 1 puts the whole primitive into the four-component form,
    // since the choice is made once per record. The exact comparison is fine because V passes w
    // through unchanged.
    bool four = false;
    for (const Vertex& v : p.vertices) four |= v.position[3] != 1.0f;
    // A loop travels as a strip closed by its first vertex.
    std::vector<Vertex> vs = p.vertices;
    // front() requires a loop to have at least one vertex.
    if (p.mode == GL_LINE_LOOP) vs.push_back(vs.front());
    // Four-component positions and material changes travel in tagged records
    // (at most 12 vertices).
    bool materials = false;
    for (const Vertex& v : p.vertices) materials |= v.setsDiffuse;
    const bool tagged = four || materials;
    const size_t limit = tagged ? g::kTaggedMaxVertices : g::kUniformMaxVertices;
    // A long strip goes on in the next record from the last vertex sent.
    for (size_t from = 0; from + 1 < vs.size() || from == 0; from += limit - 1) {
      // Records overlap by one vertex: with a limit of 12, 25 vertices go as 0 to 11, 11 to 22 and
      // 22 to 24. That suits line strips; triangle and quad lists, fans and triangle strips have
      // to fit in one record. A primitive without vertices still produces one record, with a count
      // of 0.
      const size_t count = std::min(limit, vs.size() - from);
      const bool more = from + count < vs.size();
      // The continuation bit is set on a stippled record that has another after it, because in GL
      // the stipple pattern runs on through a whole strip and must not restart at the seam.
      const uint32_t bits = (four ? g::kVertexPosition4 : 0) | (s.alpha ? g::kVertexColour4 : 0) |
                            (more && s.stipplePattern != 0xFFFF ? g::kVertexContinues : 0);
      // The header holds the payload length, which is not known yet, so a zero keeps its place.
      // The position is kept as an index because the vector may move its storage while it grows.
      const size_t header = r.size();
      r.push_back(0);
      r.push_back(uint32_t(count));
      // A quad's vertices go as the first, second, fourth and third.
      auto at = [&](size_t k) { return from + (p.mode == GL_QUADS && k % 4 >= 2 ? k ^ 1 : k); };
      for (size_t k = 0; k < count; ++k) {
        const Vertex& v = vs[at(k)];
        auto featuresOf = [&](const Vertex& x) {
          return g::kFeatureColour | g::kFeatureNormal | (x.edge ? g::kFeatureEdge : 0) |
                 (s.texture ? g::kFeatureTexture : 0) |
                 (x.setsDiffuse ? 1u << (g::kFeatureFrontShift + uint32_t(g::Property::Diffuse)) : 0);
        };
        if (tagged) {
          // In the tagged form each vertex carries its own feature word, which has room for the
          // material bit.
          r.push_back(featuresOf(v));
        } else if (k % 8 == 0) {
          // In the uniform form one word precedes each group of up to eight vertices, with four
          // bits for each: vertex 9 is described by the word written at k = 8, shifted by 4. The
          // lookup goes through at(), so the bits follow the same reordering as the vertex data.
          // In a group of six the top eight bits stay 0.
          uint32_t word = 0;
          for (size_t j = k; j < count && j < k + 8; ++j) word |= featuresOf(vs[at(j)]) << (4 * (j - k));
          r.push_back(word);
        }
        for (int c = 0; c < (s.alpha ? 4 : 3); ++c) put(v.colour[c]);
        for (int c = 0; c < 3; ++c) put(v.normal[c]);
        if (s.texture) r.insert(r.end(), {Bits(v.texCoord[0]), Bits(v.texCoord[1]), Bits(1.0f)});
        if (v.setsDiffuse)
          for (float f : v.diffuse) put(f);
        for (int c = 0; c < (four ? 4 : 3); ++c) put(v.position[c]);
      }
      // The length leaves out the header itself but includes the count word. Six untextured
      // vertices with three-component colours and positions take 1 count word, 1 feature word and
      // 6 * 9 data words, so 56.
      r[header] = g::VertexHeader(static_cast<g::Primitive>(PrimitiveOpcode(p.mode)), tagged, bits,
                                  uint32_t(r.size() - header - 1));
      if (!more) break;
    }
  }
  return r;
}

// Runs the set-up words and then the scene's records on board 202 with the
// engine; the window's pixels, top row first.
std::vector<uint8_t> RunEngine(const Scene& s, const std::vector<uint32_t>& setUp) {
  BoardConfig c;
  c.boardId = kBoard202;
  c.bootWidth = kWidth;
  c.bootHeight = kHeight;
  c.bootBitsPerPixel = 32;
  c.vexa = {1, 0, 0, kFirst, 2 * kSlotWords, kSlotWords};
  Board board(c);
  // The context word must be in place before the stream runs, since the window record at its head
  // refers to kFirst.
  board.SetDeviceWords(kFirst, {g::kFreshContext});
  // The replayed words bring over the host's register state and its clear, so the engine draws
  // over the same background and depth values.
  board.Execute(0, setUp);
  std::vector<uint32_t> w = {g::WindowHeader(0), kFirst, kLeft, kTop, kSize, kSize};
  const std::vector<uint32_t> records = Records(s);
  w.insert(w.end(), records.begin(), records.end());
  w.insert(w.end(), {g::kEndHeader, 0});
  // The mapping and the lock cover whole pages of 4096 bytes, while the transfer below uses the
  // exact length: 1100 words are 4400 bytes and round up to 8192.
  const size_t bytes = (w.size() * 4 + 4095) & ~size_t(4095);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes), nullptr);
  auto* view = static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  std::memcpy(view, w.data(), w.size() * 4);
  HANDLE dma = CreateFileA("\\\\.\\VexaDma0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
  DmaLockRequest lock{reinterpret_cast<uintptr_t>(view), uint32_t(bytes), 0};
  DmaLockResult id{};
  DWORD n = 0;
  // The lock has to succeed before the transfer, which names the locked memory by the id returned
  // here.
  EXPECT_TRUE(DeviceIoControl(dma, IOCTL_VEXADMA_LOCK, &lock, sizeof lock, &id, sizeof id, &n, nullptr));
  DmaTransferRequest t{};
  t.address = reinterpret_cast<uintptr_t>(view);
  t.length = uint32_t(w.size() * 4);
  t.lockId = id.lockId;
  EXPECT_TRUE(DeviceIoControl(dma, IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, nullptr));
  EXPECT_TRUE(board.Faults().empty()) << (board.Faults().empty() ? "" : board.Faults()[0].detail);
  board.TakeFaults();
  // The device is closed before the view it was given is unmapped.
  CloseHandle(dma);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  uint32_t dw = 0, dh = 0;
  const std::vector<uint8_t> desktop = board.RenderDesktop(&dw, &dh);
  std::vector<uint8_t> out;
  // RenderDesktop returns the whole desktop, so the window is cut out row by row using the
  // returned width. At a width of 640 the first pixel copied starts at byte 4 * (30 * 640 + 40) =
  // 76960.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int k = 0; k < 4; ++k) out.push_back(desktop[4 * ((size_t(kTop) + y) * dw + size_t(kLeft) + x) + k]);
  return out;
}

// The host has to run first, because its logged words provide the engine's set-up. The minimum of
// lit pixels guards against two empty pictures passing as equal.
void ExpectSamePicture(const Scene& s, int minimumLit = 100) {
  SCOPED_TRACE(s.name);
  const HostRun host = RunHost(s);
  ASSERT_EQ(host.pixels.size(), size_t(4 * kSize * kSize));
  const std::vector<uint8_t> engine = RunEngine(s, SetUpWords(host.words));
  ASSERT_EQ(engine.size(), host.pixels.size());
  int differing = 0, lit = 0;
  std::string first;
  for (size_t i = 0; i < engine.size(); i += 4) {
    // A pixel counts as lit when the host left any of its colour channels above zero; the clear
    // colour is black. Alpha is neither counted here nor compared below.
    lit += host.pixels[i] | host.pixels[i + 1] | host.pixels[i + 2] ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
      if (std::abs(int(engine[i + k]) - int(host.pixels[i + k])) <= 1) continue;
      // Only the first mismatch is described, the rest are counted. Byte 532 is pixel 133, which
      // is reported as (5,2) in a 64-pixel row.
      if (differing++ == 0)
        first = "pixel (" + std::to_string(i / 4 % kSize) + "," + std::to_string(i / 4 / kSize) + ") channel " +
                std::to_string(k) + ": host " + std::to_string(host.pixels[i + k]) + ", engine " +
                std::to_string(engine[i + k]);
      // Leaving after one bad channel makes the total a number of pixels, not of channels.
      break;
    }
  }
  EXPECT_EQ(differing, 0) << first;
  EXPECT_GE(lit, minimumLit) << "the scene draws too little to compare";
}

// ---- Scenes ------------------------------------------------------------------------------------

Vertex V(float x, float y, float z, float r, float g, float b, float nz = 1.0f, float w = 1.0f) {
  // x, y and z are multiplied by w, so the point lands at the given place after the division: x =
  // 70 with w = 0.5 is stored as 35. The normal leans with the position, by -0.15 at x = 0 and
  // +0.15 at x = 64, so that lighting varies across a face; it is not unit length. Texture
  // coordinates run outside 0 to 1, for instance -0.1 at x = 4, which exercises the repeat.
  return {{r, g, b, 1.0f}, {0.3f * (x / kSize - 0.5f), 0.2f * (y / kSize - 0.5f), nz}, {x * w, y * w, z * w, w}, true,
          {x / 20.0f - 0.3f, y / 28.0f + 0.1f}};
}

// The second triangle varies in z from 0.5 to -0.5, which gives the fog scenes a range of
// distances; the first lies flat at z = 0.
std::vector<Primitive> Triangles() {
  return {{GL_TRIANGLES,
           {V(4, 4, 0, 1, 0, 0), V(60, 8, 0, 0, 1, 0), V(30, 60, 0, 0, 0, 1), V(2, 40, 0.5f, 1, 1, 0),
            V(20, 30, -0.5f, 0, 1, 1), V(8, 62, 0, 1, 0, 1)}}};
}

TEST(EnginePixels, UnlitShading) {
  Scene smooth("smooth");
  smooth.primitives = Triangles();
  ExpectSamePicture(smooth);
  Scene flat("flat");
  flat.smooth = false;
  // With flat shading GL colours a strip's triangle by its last vertex and a polygon by its first:
  // the four triangles come out blue, yellow, cyan and magenta, and the polygon white.
  flat.primitives = {{GL_TRIANGLE_STRIP,
                      {V(4, 4, 0, 1, 0, 0), V(10, 60, 0, 0, 1, 0), V(30, 8, 0, 0, 0, 1), V(36, 58, 0, 1, 1, 0),
                       V(60, 4, 0, 0, 1, 1), V(62, 62, 0, 1, 0, 1)}},
                     {GL_POLYGON, {V(2, 2, 0, 1, 1, 1), V(20, 2, 0, 1, 0, 0), V(24, 20, 0, 0, 1, 0), V(4, 24, 0, 0, 0, 1)}}};
  ExpectSamePicture(flat);
  Scene depth("quads with depth");
  depth.depth = true;
  // The first quad's corners alternate between window depths 0.25 and 0.75, so it is not planar
  // and both paths must split it along the same diagonal. The second quad lies at 0.5 and cuts
  // through it.
  depth.primitives = {{GL_QUADS,
                       {V(4, 4, 0.5f, 1, 0, 0), V(50, 4, -0.5f, 0, 1, 0), V(50, 50, 0.5f, 0, 0, 1),
                        V(4, 50, -0.5f, 1, 1, 1), V(20, 20, 0, 1, 1, 0), V(62, 20, 0, 1, 1, 0),
                        V(62, 62, 0, 0, 1, 1), V(20, 62, 0, 0, 1, 1)}},
                      {GL_QUAD_STRIP,
                       {V(2, 58, 0, 1, 0, 0), V(2, 40, 0, 0, 1, 0), V(30, 62, 0, 0, 0, 1), V(30, 36, 0, 1, 1, 0),
                        V(44, 60, 0, 1, 0, 1), V(44, 30, 0, 0, 1, 1)}},
                      {GL_TRIANGLE_FAN,
                       {V(32, 32, -0.9f, 1, 1, 1), V(10, 12, 0, 1, 0, 0), V(32, 2, 0, 0, 1, 0), V(56, 14, 0, 0, 0, 1),
                        V(60, 34, 0, 1, 1, 0)}}};
  ExpectSamePicture(depth);
}

LightSpec Directional() {
  LightSpec l;
  l.position[0] = 0.3f;
  l.position[1] = 0.5f;
  l.position[2] = 1.0f;
  l.ambient[0] = 0.1f;
  return l;
}

// The light hangs 40 units in front of the plane z = 0. Straight below it the linear attenuation
// gives 1 / (1 + 0.01 * 40), about 0.71.
LightSpec Positional(float x, float y) {
  LightSpec l;
  l.position[0] = x;
  l.position[1] = y;
  l.position[2] = 40.0f;
  l.position[3] = 1.0f;
  l.diffuse[1] = 0.6f;
  l.attenuation[1] = 0.01f;
  return l;
}

TEST(EnginePixels, Lights) {
  Scene directional("directional, specular");
  directional.lighting = true;
  directional.lights = {Directional()};
  directional.specular[0] = directional.specular[1] = 0.7f;
  directional.shininess = 20.0f;
  directional.primitives = Triangles();
  ExpectSamePicture(directional);

  Scene positional("positional and spot, local viewer");
  positional.lighting = true;
  positional.localViewer = true;
  positional.lights = {Positional(10, 50), Directional()};
  // From (40, 20, 40) the tilted axis meets z = 0 at x = 44, and 30 degrees spread to a radius of
  // roughly 23 pixels there, so the cone covers part of the window and leaves the rest outside it.
  LightSpec spot = Positional(40, 20);
  spot.spotDirection[0] = 0.1f;
  spot.spotDirection[2] = -1.0f;
  spot.spotCutoff = 30.0f;
  spot.spotExponent = 4.0f;
  positional.lights.push_back(spot);
  positional.specular[2] = 0.5f;
  positional.shininess = 8.0f;
  positional.primitives = Triangles();
  ExpectSamePicture(positional);

  // A strip turns its faces: back faces lit with the back material under
  // two-sided lighting, and culled where asked.
  Scene twoSided("two-sided");
  twoSided.lighting = true;
  twoSided.twoSided = true;
  twoSided.lights = {Directional()};
  twoSided.backDiffuse[0] = 0.1f;
  twoSided.backDiffuse[2] = 0.9f;
  // The first triangle runs counter-clockwise and the second clockwise, so one is a front face and
  // the other a back face. Culling either side leaves one of them, and the clockwise scene swaps
  // their roles.
  twoSided.primitives = {{GL_TRIANGLES,
                          {V(4, 4, 0, 1, 1, 1), V(60, 8, 0, 1, 1, 1), V(30, 40, 0, 1, 1, 1),
                           V(4, 62, 0, 1, 1, 1), V(60, 62, 0, 1, 1, 1), V(30, 42, 0, 1, 1, 1)}}};
  ExpectSamePicture(twoSided);
  for (bool front : {false, true}) {
    Scene culled = twoSided;
    culled.name = front ? "front faces culled" : "back faces culled";
    culled.cull = true;
    culled.cullFront = front;
    ExpectSamePicture(culled);
  }
  Scene cw = twoSided;
  cw.name = "clockwise front faces";
  cw.frontCW = true;
  ExpectSamePicture(cw);

  Scene changes("material changed between vertices");
  changes.lighting = true;
  changes.lights = {Directional()};
  changes.primitives = {{GL_TRIANGLE_STRIP,
                         {V(4, 4, 0, 1, 1, 1), V(10, 60, 0, 1, 1, 1), V(30, 8, 0, 1, 1, 1), V(36, 58, 0, 1, 1, 1),
                          V(60, 4, 0, 1, 1, 1), V(62, 62, 0, 1, 1, 1)}}};
  // The changes persist: vertices 0 and 1 use the scene's diffuse colour, 2 and 3 use (1, 0.3, 0),
  // and 4 and 5 use (0.1, 0.3, 0.9). Two-sided lighting is off, so the front material applies
  // whichever way a triangle faces. Setting it also moves the strip into the tagged record form.
  for (int k : {2, 4}) {
    Vertex& v = changes.primitives[0].vertices[size_t(k)];
    v.setsDiffuse = true;
    v.diffuse[0] = k == 2 ? 1.0f : 0.1f;
    v.diffuse[1] = 0.3f;
    v.diffuse[2] = k == 2 ? 0.0f : 0.9f;
  }
  ExpectSamePicture(changes);

  Scene material("colour material");
  material.lighting = true;
  material.lights = {Directional()};
  material.colourMaterial = true;
  material.primitives = Triangles();
  ExpectSamePicture(material);
}

TEST(EnginePixels, Fog) {
  for (GLenum mode : {GLenum(GL_LINEAR), GLenum(GL_EXP), GLenum(GL_EXP2)}) {
    Scene s(mode == GL_LINEAR ? "linear fog" : mode == GL_EXP ? "exp fog" : "exp2 fog");
    s.fog = mode;
    s.fogDensity = 1.5f;
    // At z = 0 the linear factor is 0.8 / (0.8 + 0.5), about 0.62, while both exponential modes
    // give 1 there, which is no fog; they show on the triangle that varies in z.
    s.fogStart = -0.5f;
    s.fogEnd = 0.8f;
    s.primitives = Triangles();
    ExpectSamePicture(s);
  }
  Scene lit("lit and fogged");
  lit.fog = GL_EXP;
  lit.lighting = true;
  lit.lights = {Directional()};
  lit.primitives = Triangles();
  ExpectSamePicture(lit);
}

TEST(EnginePixels, PerspectiveAndClipping) {
  Scene s("near plane in perspective");
  s.projection = Frustum(-1, 1, -1, 1, 1, 10);
  s.depth = true;
  s.lighting = true;
  s.lights = {Positional(0, 0)};
  // Moves the light to the eye itself; its fourth component stays 1, so it remains positional.
  s.lights[0].position[2] = 0.0f;
  // The first triangle crosses the near plane, the second the left side.
  s.primitives = {{GL_TRIANGLES,
                   {{{1, 0, 0, 1}, {0, 0, 1}, {-0.5f, -0.5f, -0.5f, 1}},
                    {{0, 1, 0, 1}, {0, 0, 1}, {0.8f, -0.4f, -3, 1}},
                    {{0, 0, 1, 1}, {0, 0, 1}, {0.0f, 0.9f, -3, 1}},
                    {{1, 1, 0, 1}, {0, 0, 1}, {-4, -1, -3, 1}},
                    {{0, 1, 1, 1}, {0, 0, 1}, {-1, -1, -2, 1}},
                    {{1, 0, 1, 1}, {0, 0, 1}, {-1.5f, 1, -2.5f, 1}}}}};
  ExpectSamePicture(s);

  // Four-component positions and colours, also clipped.
  Scene four("four-component record");
  four.alpha = true;
  // The three w values differ, so interpolation has to take them into account, and the vertex at x
  // = 70 lies beyond the right edge at 64.
  four.primitives = {{GL_TRIANGLES,
                      {V(4, 4, 0, 1, 0, 0, 1, 2), V(70, 10, 0, 0, 1, 0, 1, 0.5f), V(30, 60, 0, 0, 0, 1, 1, 1.5f)}}};
  ExpectSamePicture(four);
}

Vertex E(float x, float y, float r, float g, float b, bool edge) {
  Vertex v = V(x, y, 0, r, g, b);
  v.edge = edge;
  return v;
}

TEST(EnginePixels, Textured) {
  Scene plain("textured triangles and quads");
  plain.texture = true;
  plain.primitives = Triangles();
  plain.primitives.push_back({GL_QUADS, {V(30, 30, 0, 1, 1, 1), V(62, 34, 0, 1, 1, 1), V(60, 62, 0, 1, 1, 1),
                                         V(34, 58, 0, 1, 1, 1)}});
  ExpectSamePicture(plain);
  Scene perspective("textured in perspective, clipped");
  perspective.texture = true;
  perspective.projection = Frustum(-1, 1, -1, 1, 1, 10);
  perspective.lighting = true;
  perspective.lights = {Directional()};
  // The strip recedes from w = 2 to w = 6, so coordinates must be interpolated with perspective:
  // halfway across the screen along the lower edge s is (2.5 / 6 / 2) / ((1/2 + 1/6) / 2) = 0.625,
  // not 1.25.
  perspective.primitives = {{GL_TRIANGLE_STRIP,
                             {{{1, 1, 1, 1}, {0, 0, 1}, {-2, -1, -2, 1}, true, {0, 0}},
                              {{1, 1, 1, 1}, {0, 0, 1}, {-2, 1, -2, 1}, true, {0, 3}},
                              {{1, 1, 1, 1}, {0, 0, 1}, {0.5f, -1, -6, 1}, true, {2.5f, 0}},
                              {{1, 1, 1, 1}, {0, 0, 1}, {0.5f, 1, -6, 1}, true, {2.5f, 3}}}}};
  ExpectSamePicture(perspective);
  Scene strokes("textured lines and points");
  strokes.texture = true;
  strokes.primitives = {{GL_LINE_STRIP, {V(4, 4, 0, 1, 1, 1), V(60, 20, 0, 1, 1, 1), V(90, 40, 0, 1, 1, 1),
                                         V(20, 60, 0, 1, 1, 1)}},
                        {GL_LINES, {V(2, 50, 0, 1, 1, 0), V(62, 62, 0, 0, 1, 1), V(30, 2, 0, 1, 0, 1), V(34, 62, 0, 1, 1, 1)}},
                        {GL_POINTS, {}}};
  for (int k = 0; k < 20; ++k)
    strokes.primitives[2].vertices.push_back(V(3.0f + 3.1f * float(k), 5.0f + 2.7f * float(k), 0, 1, 1, 1));
  ExpectSamePicture(strokes);
  strokes.name = "textured wide lines and points";
  strokes.lineWidth = 3.0f;
  strokes.pointSize = 4.0f;
  ExpectSamePicture(strokes);
  // The modelview is the identity: eye planes are the planes as given.
  for (GLenum mode : {GLenum(GL_OBJECT_LINEAR), GLenum(GL_EYE_LINEAR), GLenum(GL_SPHERE_MAP)}) {
    Scene generated(mode == GL_OBJECT_LINEAR ? "object-linear coordinates"
                    : mode == GL_EYE_LINEAR  ? "eye-linear coordinates"
                                             : "sphere-map coordinates");
    generated.texture = true;
    generated.texGen = mode;
    generated.primitives = Triangles();
    ExpectSamePicture(generated);
  }
}

TEST(EnginePixels, LinesAndPoints) {
  std::vector<Vertex> zigzag;
  for (int k = 0; k < 25; ++k)
    zigzag.push_back(V(2.0f + 2.4f * float(k), k % 2 ? 60.0f : 30.0f, 0, float(k % 3) / 2, 1, float(k % 2)));
  Scene strip("stippled strip of two records");
  // GL reads the pattern from the lowest bit: 6 on, 2 off, 4 on, 4 off, each doubled by the repeat
  // to a cycle of 32 pixels. The segments advance 30 pixels each, so the phase shifts from one to
  // the next and an error at the join of two records would show.
  strip.stipplePattern = 0x0F3F;
  strip.stippleRepeat = 2;
  strip.primitives = {{GL_LINE_STRIP, zigzag}};
  ExpectSamePicture(strip);

  Scene loop("stippled loop and independent lines, flat");
  loop.stipplePattern = 0x00FF;
  loop.smooth = false;
  // With flat shading a line takes the colour of its end vertex, so the closing line of the loop
  // is red like its first vertex. The pattern runs on around the loop but restarts for each
  // independent line.
  loop.primitives = {{GL_LINE_LOOP, {V(4, 4, 0, 1, 0, 0), V(60, 10, 0, 0, 1, 0), V(40, 40, 0, 0, 0, 1), V(6, 30, 0, 1, 1, 1)}},
                     {GL_LINES, {V(2, 50, 0, 1, 1, 0), V(62, 62, 0, 0, 1, 1), V(30, 2, 0, 1, 0, 1), V(34, 62, 0, 1, 1, 1)}}};
  ExpectSamePicture(loop);

  // The second strip leaves the window on the right and at the bottom.
  Scene clipped("clipped lines, smooth");
  clipped.primitives = {{GL_LINE_STRIP, {V(10, 10, 0, 1, 0, 0), V(90, 30, 0, 0, 1, 0), V(50, -20, 0, 0, 0, 1), V(20, 50, 0, 1, 1, 1)}}};
  ExpectSamePicture(clipped);

  Scene wideStipple("wide stippled strip of two records");
  wideStipple.stipplePattern = 0x0F3F;
  wideStipple.stippleRepeat = 2;
  wideStipple.lineWidth = 3.0f;
  wideStipple.primitives = {{GL_LINE_STRIP, zigzag}, {GL_LINES, {V(2, 50, 0, 1, 1, 0), V(62, 62, 0, 0, 1, 1)}}};
  ExpectSamePicture(wideStipple);

  Scene wide("wide line");
  wide.lineWidth = 3.0f;
  wide.primitives = {{GL_LINE_STRIP, {V(4, 4, 0, 1, 0, 0), V(60, 20, 0, 0, 1, 0), V(20, 60, 0, 0, 0, 1)}}};
  ExpectSamePicture(wide);

  for (float size : {1.0f, 4.0f}) {
    Scene points(size == 1.0f ? "points of size 1" : "points of size 4");
    points.pointSize = size;
    for (int depth : {0, 1}) {
      points.depth = depth != 0;
      // The list is rebuilt on each pass; otherwise the points of the previous pass would be drawn
      // as well.
      points.primitives = {{GL_POINTS, {}}};
      for (int k = 0; k < 20; ++k)
        points.primitives[0].vertices.push_back(V(3.0f + 3.1f * float(k), 5.0f + 2.7f * float(k), 0, 1, float(k) / 20, 0));
      // Twenty points of one pixel each can light no more than 20 pixels, so the default minimum
      // of 100 would fail.
      ExpectSamePicture(points, size == 1.0f ? 20 : 100);
    }
  }

  Scene outline("polygon outlined with edge flags");
  outline.polygonMode = GL_LINE;
  // An edge flag belongs to the edge that starts at its vertex, so the polygon lacks the lines
  // from (40, 2) to (60, 30) and from (6, 40) back to (4, 4), and the triangle lacks the one from
  // (30, 20) to (10, 50).
  outline.primitives = {{GL_POLYGON, {E(4, 4, 1, 0, 0, true), E(40, 2, 0, 1, 0, false), E(60, 30, 0, 0, 1, true),
                                      E(30, 60, 1, 1, 0, true), E(6, 40, 0, 1, 1, false)}},
                        {GL_TRIANGLES, {E(10, 50, 1, 1, 1, true), E(70, 40, 1, 0, 1, true), E(30, 20, 1, 1, 1, false)}}};
  ExpectSamePicture(outline);
  outline.name = "wide stippled outlines";
  outline.lineWidth = 3.0f;
  outline.stipplePattern = 0x3F3F;
  ExpectSamePicture(outline);

  // Polygons crossing the window's edges, outlined and as points.
  for (GLenum mode : {GLenum(GL_LINE), GLenum(GL_POINT)}) {
    Scene cut(mode == GL_LINE ? "clipped outlines" : "clipped polygon points");
    cut.polygonMode = mode;
    cut.pointSize = mode == GL_POINT ? 3.0f : 1.0f;
    cut.lineWidth = mode == GL_LINE ? 2.0f : 1.0f;
    cut.primitives = {{GL_TRIANGLES, {E(-10, 10, 1, 0, 0, true), E(40, -8, 0, 1, 0, true), E(30, 50, 0, 0, 1, true),
                                      E(50, 20, 1, 1, 0, true), E(80, 50, 0, 1, 1, false), E(40, 70, 1, 0, 1, true)}}};
    // In the point scene just (30, 50) and (50, 20) lie inside the window. At 3 x 3 pixels they
    // light 18, so reaching 20 takes points at the corners that clipping creates as well.
    ExpectSamePicture(cut, 20);
  }
}

}  // namespace
}  // namespace kmx
