// The packet formats of engine_primitives.h: vertex layouts, packet ends,
// mode gating and the printable form.
#include <cstring>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

// An absent field takes up no words but still gets the offset where it would start. Format 0x6E
// reads x y, z at 2, s t q at 3, r g b at 6 and alpha at 9, so its stride is 10; 0x02 puts every
// offset at 2.
TEST(PrimitiveFormat, FieldOffsetsAndStrides) {
  // Offsets and strides count 32-bit words from the start of the vertex, so a double takes two.
  // 0x56 has the same stride as 0x16 because packed colour carries alpha inside its one word, and
  // 0x42 adds nothing because its alpha bit has no colour to extend.
  const struct {
    uint32_t format;  // header bits 16-22
    uint32_t zAt, texAt, colorAt, alphaAt, stride;
  } rows[] = {
      {0x02, 2, 2, 2, 2, 2},    {0x06, 2, 3, 3, 3, 3},   {0x0E, 2, 3, 6, 6, 6},   {0x22, 2, 2, 2, 5, 5},
      {0x62, 2, 2, 2, 5, 6},    {0x6E, 2, 3, 6, 9, 10},  {0x16, 2, 3, 3, 4, 4},   {0x56, 2, 3, 3, 4, 4},
      {0x00, 1, 1, 1, 1, 1},    {0x0C, 1, 2, 4, 4, 4},   {0x0D, 2, 3, 6, 6, 6},   {0x03, 4, 4, 4, 4, 4},
      {0x0F, 4, 6, 12, 12, 12}, {0x73, 4, 4, 4, 10, 12}, {0x42, 2, 2, 2, 2, 2},
  };
  for (const auto& r : rows) {
    const prim::Format f = prim::DecodeFormat(r.format << 16);
    EXPECT_EQ(f.zAt, r.zAt) << std::hex << r.format;
    EXPECT_EQ(f.texAt, r.texAt) << std::hex << r.format;
    EXPECT_EQ(f.colorAt, r.colorAt) << std::hex << r.format;
    EXPECT_EQ(f.alphaAt, r.alphaAt) << std::hex << r.format;
    EXPECT_EQ(f.stride, r.stride) << std::hex << r.format;
  }
  // Points: the position word, then the colour words.
  EXPECT_EQ(prim::PointStride(0x06000000), 1u);
  EXPECT_EQ(prim::PointStride(0x06500000), 2u);
  // One position word plus four float words; the doubles of the next row take eight, giving 9.
  EXPECT_EQ(prim::PointStride(0x06600000), 5u);
  EXPECT_EQ(prim::PointStride(0x06700000), 9u);
}

TEST(PrimitiveFormat, EveryCoordinateFormatReadsTheSamePoint) {
  auto dbl = [](double v, std::vector<uint32_t>& w) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    w.push_back(static_cast<uint32_t>(bits));
    w.push_back(static_cast<uint32_t>(bits >> 32));
  };
  // Only the packed form holds window pixels. The others carry the 4096 offset in the stream, so x
  // 5 becomes 4101 and y -3 becomes 4093.
  std::vector<uint32_t> packed{Pos(5, -3), 1000};
  // x and y are 16.16 fixed point, while z stays a plain integer.
  std::vector<uint32_t> fixed{static_cast<uint32_t>(4101 * 65536), static_cast<uint32_t>(4093 * 65536), 1000};
  std::vector<uint32_t> floats{F(4101), F(4093), F(1000)};
  std::vector<uint32_t> doubles;
  for (double v : {4101.0, 4093.0, 1000.0}) dbl(v, doubles);
  const std::pair<uint32_t, const std::vector<uint32_t>*> rows[] = {
      {0x04, &packed}, {0x05, &fixed}, {0x06, &floats}, {0x07, &doubles}};
  for (const auto& [format, words] : rows) {
    const prim::Format f = prim::DecodeFormat(format << 16);
    // This must hold before ReadVertex runs, since the read takes its extent from the format and
    // not from the vector.
    ASSERT_EQ(f.stride, words->size());
    const prim::Vertex v = prim::ReadVertex(f, words->data(), Rgb(255, 0, 0, 51));
    EXPECT_EQ(v.x, 4101.0) << format;
    EXPECT_EQ(v.y, 4093.0) << format;
    EXPECT_EQ(v.z, 1000.0) << format;
    EXPECT_EQ(v.r, 1.0) << format;  // no colour field: the colour register
    // Exact equality works because 51 / 255 is exactly one fifth.
    EXPECT_EQ(v.a, 0.2) << format;
  }
}

TEST(PrimitiveMeasure, TheClosingWordCountsOnlyWhereAVertexStarts) {
  // x y r g b with a colour word equal to the closing word.
  const uint32_t tri[] = {0x02220000, F(1), F(2), prim::kVertexEnd, F(0), F(0), prim::kVertexEnd};
  // The third word after the header is red, not the end: the stride is 5, so the closer is looked
  // for at words 1 and 6, giving length 7.
  prim::Measured m = prim::Measure(tri, std::size(tri));
  EXPECT_EQ(m.status, prim::Status::Complete);
  EXPECT_EQ(m.length, 7u);
  EXPECT_EQ(m.vertices, 1u);
  // The vertex is whole here, but without its closing word the packet still needs more.
  m = prim::Measure(tri, 6);
  EXPECT_EQ(m.status, prim::Status::NeedMore);
  const uint32_t pix[] = {0x06500000, Pos(1, 1), prim::kPointEnd, prim::kPointEnd};
  m = prim::Measure(pix, std::size(pix));
  EXPECT_EQ(m.length, 4u);
  EXPECT_EQ(m.vertices, 1u);
  // Integer polylines end with kPointEnd, so kVertexEnd here is an ordinary position and the
  // length is 4.
  const uint32_t vec0[] = {0x01000000, Pos(1, 1), prim::kVertexEnd, prim::kPointEnd};
  EXPECT_EQ(prim::Measure(vec0, 4).length, 4u);
  const uint32_t fill[] = {0x03000000, 0, 0};
  EXPECT_EQ(prim::Measure(fill, 3).status, prim::Status::NotPrimitive);
}

// With bit 15 set, the header's mode is masked by the enables: 0x47 & 0x03 leaves 0x03. With it
// clear, the raster mode applies unmasked, as the row with zero enables shows, and bit 14 still
// comes from the header.
TEST(PrimitiveMode, BitFifteenGatesByTheModeEnables) {
  const struct {
    uint32_t header, raster, enables, expected;
  } rows[] = {
      {0x8047, 0, 0x7FFF, 0x0047},           // own mode, all enabled
      {0x8047, 0x0004, 0x0003, 0x0003},      // stipple and flat withheld
      {0x0047, 0x0440, 0x7FFF, 0x0440},      // raster mode decides
      {0xC004, 0, 0x7FFF, 0x4004},           // continuation is the packet's own
      {0x4000, 0x0004, 0, 0x4004},
      {0x8400, 0x0400, 0x03000000, 0x0000},  // depth test withheld
  };
  for (const auto& r : rows)
    EXPECT_EQ(prim::EffectiveMode(r.header, r.raster, r.enables), r.expected) << std::hex << r.header;
}

// Vectors and points depend on the format bits as well as the opcode: 0x0610 and 0x0650 differ
// only in the alpha bit, yet only the second qualifies.
TEST(PrimitiveMode, WhichPacketsAreOpenGLForms) {
  const struct {
    uint32_t header;
    bool raster;
  } rows[] = {{0x02000000, true}, {0x02220000, true}, {0x01000000, false}, {0x01020000, true},
              {0x06000000, false}, {0x06100000, false}, {0x06200000, true}, {0x06500000, true},
              {0x03000000, false}, {0x14020000, false}};
  for (const auto& r : rows) EXPECT_EQ(prim::IsRasterForm(r.header), r.raster) << std::hex << r.header;
}

TEST(PrimitiveDescribe, NamesModesAndVertices) {
  // Positions print as window pixels, so 4106 appears as 10.
  const uint32_t tri[] = {0x02628040, F(4106), F(4116), F(1), F(0), F(0.5f), F(1), prim::kVertexEnd};
  EXPECT_EQ(prim::Describe(tri, std::size(tri)), "Tri format 0x62 mode flat own: (10,20 rgb=1,0,0.5 a=1)");
  const uint32_t pix[] = {0x06500000, Pos(3, 4), Rgb(1, 2, 3, 4), prim::kPointEnd};
  EXPECT_EQ(prim::Describe(pix, std::size(pix)), "PutPix format 0x50 mode -: (3,4 c=0x04030201)");
  // Three words cannot fill a six-word vertex, so no partial vertex is printed.
  EXPECT_EQ(prim::Describe(tri, 4), "Tri format 0x62 mode flat own: ...");
}

TEST(PrimitiveDescribe, HugeValuesFromTheStreamPrintInFull) {
  // Doubles with a depth of 1e300: three hundred digits, no fixed buffer.
  uint32_t tri[7] = {0x02070000};
  const double values[3] = {4106, 4116, 1e300};
  // Copying bytes avoids storing doubles through a pointer aligned only for 32-bit words; the
  // three values fill the six words after the header.
  std::memcpy(tri + 1, values, sizeof values);
  const std::string text = prim::Describe(tri, std::size(tri));
  EXPECT_EQ(text.rfind("Tri format 0x07 mode -: (10,20 z=1", 0), 0u) << text;
  // The depth alone has 301 digits, and the text around it brings the total to 339.
  EXPECT_GT(text.size(), 330u);
  // The array has no closing word, so the complete vertex is followed by the unfinished mark.
  EXPECT_EQ(text.substr(text.size() - 5), ") ...");
}

}  // namespace
}  // namespace kmx::raster::test
