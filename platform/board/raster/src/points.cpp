// PutPix packets: one pixel per position word, in its own colour (packed,
// floats or doubles, with or without alpha) or the colour register's, at the
// point-depth register's depth, through the per-fragment operations.
#include "raster_internal.h"

namespace kmx::raster {

ptrdiff_t ExecutePutPix(const Context& c, const uint32_t* words, size_t count) {
  if (count == 0 || (words[0] >> 24) != prim::kPutPixCommand) return kNotMine;
  const prim::Measured m = prim::Measure(words, count);
  if (m.status != prim::Status::Complete) return kUnfinished;
  const uint32_t h = words[0];
  const prim::Format f = prim::PointFormat(h);
  const Fragments fr(c, h);
  const uint32_t depth = c.plain[kRegPointDepth];
  for (size_t k = 0; k < m.vertices; ++k) {
    const uint32_t* p = words + 1 + k * f.stride;
    const prim::Vertex v = prim::ReadVertex(f, p, c.plain[kRegColor]);
    const int x = static_cast<int16_t>(p[0] & 0xFFFF) + fr.ox;
    const int y = static_cast<int16_t>(p[0] >> 16) + fr.oy;
    if (x < 0 || y < 0 || x >= fr.t.width || y >= fr.t.height) continue;
    fr.Write(x, y, depth, {ToByte(v.r), ToByte(v.g), ToByte(v.b), ToByte(v.a)});
  }
  return static_cast<ptrdiff_t>(m.length);
}

ptrdiff_t Execute(const Context& c, const uint32_t* words, size_t count) {
  if (count == 0 || !prim::IsRasterForm(words[0])) return kNotMine;
  switch (words[0] >> 24) {
    case prim::kTriCommand: return ExecuteTri(c, words, count);
    case prim::kVecCommand: return ExecuteVec(c, words, count);
    default: return ExecutePutPix(c, words, count);
  }
}

}  // namespace kmx::raster
