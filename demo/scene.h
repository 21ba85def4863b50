// The demo scene: a torus of triangle strips and a gear wheel of quads, quad
// strips and polygons, issued in immediate mode through a table of entry
// points, so that the benchmark can send the very same calls to another
// OpenGL library.
#pragma once

#include <cstdint>

namespace kmx::demo {

struct GlCalls {
  void (*begin)(unsigned mode);
  void (*end)();
  void (*normal3f)(float x, float y, float z);
  void (*color3f)(float r, float g, float b);
  void (*vertex3f)(float x, float y, float z);
  void (*texCoord2f)(float s, float t) = nullptr;  // null: no texture coordinates
};

// The table of this process's own OpenGL library (system_gl.cpp).
GlCalls SystemGlCalls();

struct SceneSize {
  int torusRings = 48;  // around the main axis
  int torusSides = 24;  // around the tube
  int gearTeeth = 20;
};

struct SceneCounts {
  uint64_t vertices = 0;
  uint64_t triangles = 0;
};

// A torus around the z axis, main radius `major`, tube radius `minor`,
// centred at the origin, with normals; one strip per ring.
SceneCounts DrawTorus(const GlCalls& gl, float major, float minor, int rings, int sides);
// A gear wheel in the z = 0 .. width slab: front and back faces, teeth, rim
// and hub, with normals.
SceneCounts DrawGear(const GlCalls& gl, float inner, float outer, float width, int teeth, float toothDepth);

}  // namespace kmx::demo
