// The rasterizer fixture with a request-buffer header, clip bounds away from
// the test vertices and expected words of Vec packets.
#pragma once

#include <cmath>

#include "kmx/cmdbuf.h"
#include "raster/line.h"
#include "raster_fixture.h"

namespace kmx::icd::raster::test {

constexpr uint32_t kPairs = 0x0002;       // independent segments
constexpr uint32_t kContinues = 0x4000;   // stipple continues
// windowY - 4097 / 2^24, as exact rational arithmetic rounds it.
inline float Lowered(float y) { return float(double(y) - 4097.0 / 16777216.0); }

inline uint32_t VecHeader(Fmt f, uint32_t base) { return base | engine::Vec(f.byte, 0); }

class LineTest : public RasterTest {
 protected:
  RequestBufferHeader header{};

  void SetUp() override {
    RasterTest::SetUp();
    ctx->bufferView = reinterpret_cast<uint8_t*>(&header);
    const float bounds[6] = {4000.0f, 4000.0f, 0.0f, 6000.0f, 6000.0f, 4294967040.0f};
    std::copy(bounds, bounds + 6, ctx->clipBounds);
    const float box[4] = {4096.0f, 4224.0f, 4096.0f, 4224.0f};
    std::copy(box, box + 4, ctx->drawnBox);
    ctx->line.stippleRepeat = 1;
    ctx->prologueImage[kProStippleRegister] = 0x10F;
  }

  // Expected words of vertex i at (x, y), with its colour (or the given
  // one) and its scaled texture coordinates.
  void PutAt(std::vector<uint32_t>& e, Fmt f, int i, float x, float y, const float* rgba = nullptr) {
    const VertexRecord& r = v[i];
    e.push_back(W(x));
    e.push_back(W(y));
    if (f.z()) e.push_back(W(r.window[2]));
    if (f.tex())
      for (int k = 0; k < 3; ++k) e.push_back(W(r.scaledTexCoord[k]));
    if (f.color()) {
      const float* c = rgba ? rgba : r.frontColor;
      for (int k = 0; k < (f.alpha() ? 4 : 3); ++k) e.push_back(W(c[k]));
    }
  }
  // A thin line's vertex: y lowered.
  void PutThin(std::vector<uint32_t>& e, Fmt f, int i, const float* rgba = nullptr) {
    PutAt(e, f, i, v[i].window[0], Lowered(v[i].window[1]), rgba);
  }
  float StipplePos() const { return std::bit_cast<float>(ctx->stipplePosition); }
};

}  // namespace kmx::icd::raster::test
