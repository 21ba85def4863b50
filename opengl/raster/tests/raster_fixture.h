// A context with an in-memory command stream, recording hooks and a flush
// that switches between two halves, for word-exact rasterizer tests. The
// expected streams are built from the vertices' own fields, never from what a
// routine wrote.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "raster/raster_routines.h"

namespace kmx::icd::raster::test {

constexpr uint32_t kBase = 0x8400;  // bit 15 and the depth-test bit
constexpr uint32_t kCloser = 0x7FF80000;

inline uint32_t W(float f) { return std::bit_cast<uint32_t>(f); }

// What a format carries, for building expected words.
struct Fmt {
  uint8_t byte;
  bool z() const { return byte & 0x04; }
  bool tex() const { return byte & 0x08; }
  bool color() const { return (byte & 0x30) == 0x20; }
  bool alpha() const { return byte & 0x40; }
  uint32_t header() const { return kBase | engine::Tri(byte, 0); }
};

class RasterTest : public ::testing::Test {
 protected:
  static constexpr size_t kHalfWords = 4096;
  static inline RasterTest* current = nullptr;

  std::unique_ptr<RenderContext> owner{new RenderContext()};
  RenderContext* ctx = owner.get();
  std::array<std::vector<uint32_t>, 2> halves{std::vector<uint32_t>(kHalfWords), std::vector<uint32_t>(kHalfWords)};
  int half = 0;
  std::vector<std::vector<uint32_t>> flushed;  // each handed-over half's words
  std::vector<std::string> hooks;              // "C3", "F3", "T3": hook and vertex
  std::array<VertexRecord, 12> v{};
  TextureObject texture{};
  float fogColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};

  void SetUp() override {
    current = this;
    ctx->baseHeader = kBase;
    ctx->flushProc = &Flush;
    ctx->vertexColorProc = &Color;
    ctx->fogProcs[0] = &Fog;
    ctx->texCoordProc = &TexCoord;
    ctx->lighting.shadeModel = GL_SMOOTH;
    ctx->prologueImage[kProBlendLogic] = 0x63;
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
    StartHalf(0);
    for (int i = 0; i < int(v.size()); ++i) Place(i, 4096.0f + 10.0f * i, 4096.0f + 20.0f * i);
  }
  void TearDown() override { current = nullptr; }

  // Vertex i: position, depth, w 1, a colour of its own, s = i/8, t = 1 - s.
  void Place(int i, float x, float y, float w = 1.0f) {
    VertexRecord& r = v[i];
    r.window[0] = x;
    r.window[1] = y;
    r.window[2] = 1000.0f * float(i);
    r.clip[3] = w;
    r.frontColor[0] = 0.05f * float(i);
    r.frontColor[1] = 0.25f;
    r.frontColor[2] = 0.75f;
    r.frontColor[3] = 0.5f;
    r.fogFactor = 0.5f;
    r.generatedTexCoord[0] = float(i) / 8.0f;
    r.generatedTexCoord[1] = 1.0f - float(i) / 8.0f;
    r.generatedTexCoord[2] = 0.0f;
    r.generatedTexCoord[3] = 1.0f;
  }
  VertexRecord* P(int i) { return &v[i]; }
  int Id(const VertexRecord* r) const { return int(r - v.data()); }

  void StartHalf(int h) {
    half = h;
    ctx->halfStart = ctx->commandWritePointer = halves[h].data();
    ctx->commandLimit = halves[h].data() + kHalfWords - 10;
  }
  // Room left before the limit, in bytes.
  void SetRoom(uint32_t bytes) {
    ctx->commandLimit = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx->commandWritePointer) + bytes);
  }
  std::vector<uint32_t> Stream() const { return {ctx->halfStart, ctx->commandWritePointer}; }

  void UseTexture(GLenum wrapS, GLenum wrapT) {
    texture.params.wrapS = wrapS;
    texture.params.wrapT = wrapT;
    ctx->activeTexture = &texture;
  }

  // Routine of a sub-table slot, asserting its name.
  PrimitiveFn Routine(int base, int index, const char* name) {
    PrimitiveFn fn = PrimitiveRoutineTable[base + index];
    EXPECT_STREQ(PrimitiveRoutineName(fn), name);
    return fn;
  }

  // Expected words of vertex i as first sent: its colour (or the given one),
  // its raw or given scaled texture coordinates.
  void Put(std::vector<uint32_t>& e, Fmt f, int i, const float* rgba = nullptr, const float* stq = nullptr) {
    const VertexRecord& r = v[i];
    e.push_back(W(r.window[0]));
    e.push_back(W(r.window[1]));
    if (f.z()) e.push_back(W(r.window[2]));
    if (f.tex()) {
      const float* t = stq ? stq : r.scaledTexCoord;
      for (int k = 0; k < 3; ++k) e.push_back(W(t[k]));
    }
    if (f.color()) {
      const float* c = rgba ? rgba : r.frontColor;
      for (int k = 0; k < (f.alpha() ? 4 : 3); ++k) e.push_back(W(c[k]));
    }
  }

  static void Flush(RenderContext* c) {
    RasterTest* t = current;
    t->flushed.emplace_back(c->halfStart, c->commandWritePointer);
    t->StartHalf(1 - t->half);
  }
  static void Color(RenderContext*, VertexRecord* r) {
    current->hooks.push_back("C" + std::to_string(current->Id(r)));
    r->drawColor = r->frontColor;
  }
  // Clamps the designated colour in place and mixes towards the fog colour.
  static void Fog(RenderContext*, VertexRecord* r) {
    RasterTest* t = current;
    t->hooks.push_back("F" + std::to_string(t->Id(r)));
    float* c = const_cast<float*>(r->drawColor);
    for (int k = 0; k < 4; ++k) c[k] = c[k] < 0.0f ? 0.0f : c[k] > 1.0f ? 1.0f : c[k];
    const float f = r->fogFactor;
    for (int k = 0; k < 3; ++k) r->foggedColor[k] = t->fogColor[k] * (1.0f - f) + c[k] * f;
    r->foggedColor[3] = c[3];
    r->drawColor = r->foggedColor;
  }
  static void TexCoord(RenderContext*, VertexRecord* r) {
    current->hooks.push_back("T" + std::to_string(current->Id(r)));
    r->drawTexCoord = r->generatedTexCoord;
  }
};

}  // namespace kmx::icd::raster::test
