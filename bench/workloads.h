// Workloads that kmxbench and kmxmesa_bench issue alike, through the same
// table of entry points, so that each figure compares the same calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scene.h"

namespace kmx::bench {

constexpr unsigned kTriangles = 0x0004;  // GL_TRIANGLES

// Window sizes of the scene rows, and the window of every other row.
struct WindowSize {
  int w, h;
  const char* name;
};
constexpr WindowSize kSceneWindows[] = {{160, 120, "160x120"}, {640, 480, "640x480"}, {1280, 1024, "1280x1024"}};
constexpr int kWidth = 640, kHeight = 480;

// The demo scene (212 short Begin/End pairs).
inline uint64_t DrawScene(const demo::GlCalls& gl) {
  return demo::DrawTorus(gl, 1.3f, 0.45f, 64, 32).vertices + demo::DrawGear(gl, 0.5f, 1.6f, 0.6f, 24, 0.4f).vertices;
}

// Triangles given as three floats a vertex, with a normal or a colour each.
struct TriangleList {
  std::vector<float> positions, attributes;
  bool colored = false;

  uint64_t Issue(const demo::GlCalls& gl) const {
    gl.begin(kTriangles);
    for (size_t i = 0; i < positions.size(); i += 3) {
      if (colored)
        gl.color3f(attributes[i], attributes[i + 1], attributes[i + 2]);
      else
        gl.normal3f(attributes[i], attributes[i + 1], attributes[i + 2]);
      gl.vertex3f(positions[i], positions[i + 1], positions[i + 2]);
    }
    gl.end();
    return positions.size() / 3;  // vertices
  }
};

// One long Begin of 200,000 small lit triangles over the unit view, in the
// scene's modelview (the eye 8 units away).
inline TriangleList LongStrip() {
  TriangleList t;
  constexpr int count = 200000, columns = 500;
  for (int k = 0; k < count; ++k) {
    const float x = -2.0f + 4.0f * float(k % columns) / float(columns);
    const float y = -1.5f + 3.0f * float(k / columns) / float(count / columns);
    const float corners[3][2] = {{x, y}, {x + 0.006f, y}, {x, y + 0.006f}};
    for (const auto& c : corners) {
      t.positions.insert(t.positions.end(), {c[0], c[1], 0.0f});
      t.attributes.insert(t.attributes.end(), {0.3f * c[0], 0.3f * c[1], 1.0f});
    }
  }
  return t;
}

// Right triangles of about `area` pixels in window coordinates (an
// orthographic view of kWidth x kHeight), laid over the window row by row:
// `corner(v, x, y)` for each corner of each, the right angle first.
template <class F>
void ForEachPixelTriangle(double area, int count, F corner) {
  const float leg = float(std::sqrt(2.0 * area));
  const float step = leg + 1.0f;
  const int columns = std::max(1, int(float(kWidth - 2) / step));
  const int rows = std::max(1, int(float(kHeight - 2) / step));
  for (int k = 0; k < count; ++k) {
    const int cell = k % (columns * rows);
    const float x = 1.0f + step * float(cell % columns), y = 1.0f + step * float(cell / columns);
    const float corners[3][2] = {{x, y}, {x + leg, y}, {x, y + leg}};
    for (int v = 0; v < 3; ++v) corner(v, corners[v][0], corners[v][1]);
  }
}

// Smooth-shaded pixel triangles, red, green and blue at their corners.
inline TriangleList PixelTriangles(double area, int count) {
  TriangleList t;
  t.colored = true;
  ForEachPixelTriangle(area, count, [&](int v, float x, float y) {
    t.positions.insert(t.positions.end(), {x, y, 0.0f});
    t.attributes.insert(t.attributes.end(), {v == 0 ? 1.0f : 0.2f, v == 1 ? 1.0f : 0.2f, v == 2 ? 1.0f : 0.2f});
  });
  return t;
}

struct TriangleSize {
  int area;
  int count;  // triangles a frame
  const char* name;
};
constexpr TriangleSize kTriangleSizes[] = {
    {1, 20000, "tri-1px"}, {10, 20000, "tri-10px"}, {100, 5000, "tri-100px"}, {1000, 1000, "tri-1000px"}};

// Textured pixel triangles, their texture coordinates repeating the texture
// four times across each.
struct TexCalls {
  void (*begin)(unsigned);
  void (*end)();
  void (*texCoord2f)(float, float);
  void (*vertex2f)(float, float);
};

struct TexturedTriangles {
  std::vector<float> positions, texCoords;  // two floats a vertex each
  double area = 0.0;

  uint64_t Issue(const TexCalls& gl) const {
    gl.begin(kTriangles);
    for (size_t i = 0; i < positions.size(); i += 2) {
      gl.texCoord2f(texCoords[i], texCoords[i + 1]);
      gl.vertex2f(positions[i], positions[i + 1]);
    }
    gl.end();
    return uint64_t(double(positions.size() / 6) * area);  // pixels
  }
};

inline TexturedTriangles TexturedPixelTriangles(double area, int count) {
  TexturedTriangles t;
  t.area = area;
  constexpr float st[3][2] = {{0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}};
  ForEachPixelTriangle(area, count, [&](int v, float x, float y) {
    t.positions.insert(t.positions.end(), {x, y});
    t.texCoords.insert(t.texCoords.end(), {st[v][0], st[v][1]});
  });
  return t;
}

// The texture of the fill-rate rows: 64 x 64 RGBA bytes, a smooth pattern.
constexpr int kFillTextureSize = 64;
inline std::vector<uint32_t> FillTexture() {
  std::vector<uint32_t> t(size_t(kFillTextureSize) * kFillTextureSize);
  for (int y = 0; y < kFillTextureSize; ++y)
    for (int x = 0; x < kFillTextureSize; ++x)
      t[size_t(y) * kFillTextureSize + size_t(x)] = uint32_t(x * 4) | uint32_t(y * 4) << 8 | 0x80u << 16 | 0xFFu << 24;
  return t;
}

struct FillSize {
  double area;
  int count;  // triangles a frame
  const char* name;
};
constexpr FillSize kFillSizes[] = {{50, 4000, "textured-small"}, {40000, 20, "textured-large"}};

}  // namespace kmx::bench
