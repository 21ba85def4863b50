// The geometry record stream: the words the client and the display driver
// write, as the measurer checks them and the decoder prints them.
#include "kmx/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kmx::geometry;
namespace engine = kmx::engine;

// The body count leaves out the header, so the vector holds body + 1 words. The header is stored
// as given and not checked against the body, which lets the refusal cases pair a header with the
// wrong length. The default fill is the bit pattern of 1.0f.
std::vector<uint32_t> Record(uint32_t header, size_t body, uint32_t fill = 0x3F800000) {
  std::vector<uint32_t> r(1 + body, fill);
  r[0] = header;
  return r;
}

// 24 words of register loads, as a prologue block carries them.
std::vector<uint32_t> Prologue() {
  // Each load is a command word followed by one value per set mask bit. Sixteen bits end the first
  // packet at 1 + 16 = 17 words, and six bits end the second at 17 + 1 + 6 = 24. A resize to any
  // other size would leave a block that ends inside a packet.
  std::vector<uint32_t> p = {engine::LoadRegisterMask(0xFFFF)};
  p.resize(17, 0);
  p.push_back(engine::LoadRegisterMask(0x3F));
  p.resize(24, 0);
  return p;
}

std::vector<uint32_t> ColouredTriangles() {
  // 21 vertices, each a colour (3 words) and a position: 3 feature words.
  std::vector<uint32_t> r = {0x05008082, 21, 0x11111111};
  // A feature word gives four bits to a vertex and so serves eight of them; the next one must go
  // in before vertices 8 and 16. The last covers five vertices, hence 0x00011111. The total is 3 +
  // 21 * 6 + 2 = 131 words: the header plus the 0x82 = 130 body words it states.
  for (uint32_t k = 0; k < 21; ++k) {
    if (k == 8) r.push_back(0x11111111);
    if (k == 16) r.push_back(0x00011111);
    for (int i = 0; i < 6; ++i) r.push_back(0x3F000000);
  }
  return r;
}

std::vector<uint32_t> HostOnlyHalf() {
  std::vector<uint32_t> h = {WindowHeader(0), 0x1000, 10, 20, 64, 48, PassThroughHeader(kPrologueWords)};
  for (uint32_t w : Prologue()) h.push_back(w);
  // The fill command and its two operands make up the three words that the block header announces.
  h.insert(h.end(), {PassThroughHeader(3), engine::RecFill(), engine::Pack(0, 0), engine::Pack(8, 8)});
  h.insert(h.end(), {kEndHeader, 0});
  return h;
}

TEST(GeometryRecords, TheWordsOfTheRecordTableMeasureWhole) {
  std::vector<uint32_t> lights = Record(0x880000B1, 177);
  // The default fill would be read as a light mask, so it is replaced. The eight low bits select
  // eight lights of 22 words, and with the mask word itself the body is 1 + 8 * 22 = 177.
  lights[1] = 0x00FF00FF;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    Kind kind;
    size_t length;
  } cases[] = {
      {"modelview only", Record(0x85001010, 16), Kind::Transform, 17},
      {"eight lights", lights, Kind::Lights, 178},
      {"front diffuse", Record(0x87005004, 4), Kind::Material, 5},
      {"21 coloured triangles", ColouredTriangles(), Kind::Uniform, 131},
      {"window on screen 1", Record(0x83001005, 5, 0), Kind::Window, 6},
      {"mode bits", Record(kModeBitsHeader, 2, 0), Kind::ModeBits, 3},
      {"fog", Record(kFogHeader, 6), Kind::Fog, 7},
      {"line state", Record(kLineStateHeader, 3, 1), Kind::LineState, 4},
      {"point size", Record(kPointSizeHeader, 1), Kind::PointSize, 2},
      {"light-model ambient", Record(kLightModelAmbientHeader, 3), Kind::LightModelAmbient, 4},
      {"end", Record(kEndHeader, 1, 0), Kind::End, 2},
      {"back shininess", Record(0x87012001, 1), Kind::Material, 2},
  };
  for (const Case& c : cases) {
    const Measured m = Measure(c.words.data(), c.words.size());
    EXPECT_EQ(m.fault, Fault::None) << c.what;
    EXPECT_EQ(m.kind, c.kind) << c.what;
    EXPECT_EQ(m.length, c.length) << c.what;
  }
}

// Several of these literals are also fed to Measure by hand in the test above, which ties the
// builders and the measurer to the same encoding. In 0x85001010 the top byte is the opcode and the
// low bits hold the 16 body words.
TEST(GeometryRecords, BuildersGiveTheTableWords) {
  EXPECT_EQ(TransformHeader(kTransformModelview, 16), 0x85001010u);
  EXPECT_EQ(LightsHeader(1 + 8 * kLightWords), 0x880000B1u);
  EXPECT_EQ(MaterialHeader(Face::Front, Property::Diffuse), 0x87005004u);
  EXPECT_EQ(MaterialHeader(Face::Both, Property::Emission), 0x8700F004u);
  EXPECT_EQ(MaterialHeader(Face::Back, Property::Shininess), 0x87012001u);
  EXPECT_EQ(VertexHeader(Primitive::Triangles, false, 0, 130), 0x05008082u);
  EXPECT_EQ(VertexHeader(Primitive::Points, true, kVertexPosition4, 0), 0x0B00A000u);
  EXPECT_EQ(VertexHeader(Primitive::LineStrip, false, kVertexContinues, 0), 0x04888000u);
  EXPECT_EQ(WindowHeader(1), 0x83001005u);
  EXPECT_EQ(kEndHeader, 0x8A000001u);
}

TEST(GeometryRecords, UniformFeatureWordsStandBeforeVertexEight) {
  // Nine vertices: the first with colour, normal and texture (12 words, 13
  // with its feature word), the rest bare (3); the second feature word
  // between vertices 7 and 8.
  std::vector<uint32_t> r = {0, 9, 0xB};
  for (int i = 0; i < 12; ++i) r.push_back(0);
  for (int v = 1; v < 9; ++v) {
    if (v == 8) r.push_back(0);
    for (int i = 0; i < 3; ++i) r.push_back(0);
  }
  // The header can only be built once the body is complete, because it carries the body length,
  // here 39 words.
  r[0] = VertexHeader(Primitive::LineStrip, false, 0, static_cast<uint32_t>(r.size() - 1));
  EXPECT_EQ(r.size() - 1, 2u + 12 + 8 * 3 + 1);
  EXPECT_EQ(Measure(r.data(), r.size()).fault, Fault::None);
  // Without the second feature word the body is one word short of the header.
  r.erase(r.begin() + 3 + 12 + 7 * 3);
  // The stated length has to shrink along with the vector. Otherwise the record would run past the
  // words supplied and be refused for that instead of for its body.
  r[0] -= 1;
  EXPECT_EQ(Measure(r.data(), r.size()).fault, Fault::BodyMismatch);
}

TEST(GeometryRecords, TaggedVerticesCarryMaterialAndW) {
  // Two xyzw vertices: the first with front diffuse and shininess and both-faces
  // ambient, the second bare.
  const uint32_t f0 = (1u << (kFeatureFrontShift + 1)) | (1u << (kFeatureFrontShift + 4)) | (1u << kFeatureBothShift);
  std::vector<uint32_t> r = {0, 2, f0};
  // Room for what f0 announces: four words of diffuse, one of shininess, four of ambient and a
  // four-word position. The single word pushed next is the second vertex's own feature word, as
  // tagged vertices carry one each, and the body comes to 20 words.
  r.resize(r.size() + 4 + 1 + 4 + 4, 0);
  r.push_back(0);
  r.resize(r.size() + 4, 0);
  r[0] = VertexHeader(Primitive::Triangles, true, kVertexPosition4, static_cast<uint32_t>(r.size() - 1));
  const Measured m = Measure(r.data(), r.size());
  EXPECT_EQ(m.fault, Fault::None);
  EXPECT_EQ(m.kind, Kind::Tagged);
  // Only this bit changes, while the count and body length stay valid, so the refusal comes from
  // the feature word itself.
  r[2] |= 1u << 19;
  EXPECT_EQ(Measure(r.data(), r.size()).fault, Fault::BadHeader);
}

TEST(GeometryRecords, HostOnlyHalfDecodesRecordByRecord) {
  const std::vector<uint32_t> h = HostOnlyHalf();
  size_t pos = 0;
  std::vector<Kind> kinds;
  while (pos < h.size()) {
    const Measured m = Measure(h.data() + pos, h.size() - pos);
    // This must be an ASSERT: a refused record has length 0, so going on would leave pos where it
    // is and the loop would never end.
    ASSERT_EQ(m.fault, Fault::None) << pos;
    kinds.push_back(m.kind);
    pos += m.length;
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Window, Kind::PassThrough, Kind::PassThrough, Kind::End}));
  // The printed word counts include the header, so the 24-word prologue shows as 25. The four
  // records add up to 6 + 25 + 4 + 2 = 37 words.
  EXPECT_EQ(DescribeStream(h.data(), h.size()),
            "0x83000005 Window screen=0 context=0x1000 at (10,20) 64x48 (6 words)\n"
            "0x00000018 PassThrough (25 words)\n"
            "0x00000003 PassThrough (4 words)\n"
            "0x8A000001 End (2 words)\n");
}

TEST(GeometryRecords, BadRecordsAreRefusedWithTheirFault) {
  // The block claims two words but the fill packet needs three. The third is present in the
  // vector, so this passes only if packets are bounded by the block and not by the words
  // available.
  std::vector<uint32_t> split = {PassThroughHeader(2), engine::RecFill(), 0, 0};
  // Five body words are the mask and one plane of four; two planes would take 1 + 2 * 4 = 9.
  std::vector<uint32_t> planes = Record(TransformHeader(kTransformClipPlanes, 5), 5);
  planes[1] = (0x1u << 16) | 0x3;  // two changed planes, one plane's words
  // The length is right for one light, 1 + 22 = 23, which leaves mask bit 8, a ninth light, as the
  // only fault.
  std::vector<uint32_t> badLights = Record(0x88000017, 23);
  badLights[1] = 0x100;
  std::vector<uint32_t> triangles22 = ColouredTriangles();
  // The body still holds 21 vertices, so the length is wrong as well; the expected fault shows
  // that the count is judged first.
  triangles22[1] = 22;
  std::vector<uint32_t> lines21 = ColouredTriangles();
  // The same 21 vertices pass as triangles, so the count limit depends on the primitive.
  lines21[0] = VertexHeader(Primitive::Lines, false, 0, 130);
  std::vector<uint32_t> zero = {VertexHeader(Primitive::Points, false, 0, 2), 0, 0};
  std::vector<uint32_t> texgen = Record(TextureHeader(kTextureGeneration, 1), 1);
  texgen[1] = 0x4;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    Fault fault;
  } cases[] = {
      {"unknown opcode", Record(0x20000000, 0), Fault::UnknownOpcode},
      {"opcode 0x01", Record(0x01000000, 0), Fault::UnknownOpcode},
      {"length past the words", {0x85001010, 0, 0}, Fault::PastTransfer},
      {"22 triangle vertices", triangles22, Fault::CountBeyondLimit},
      {"21 line vertices", lines21, Fault::CountBeyondLimit},
      {"no vertices", zero, Fault::CountBeyondLimit},
      {"matrix one word short", Record(0x8500100F, 15), Fault::BodyMismatch},
      {"shininess with four words", Record(0x87011004, 4), Fault::BodyMismatch},
      {"material of no face", Record(0x87004004, 4), Fault::BadHeader},
      {"material property 5", Record(0x87015004, 4), Fault::BadHeader},
      {"block ends inside a packet", split, Fault::PacketSplit},
      {"unknown command in a block", {PassThroughHeader(1), 0x7E000000}, Fault::UnknownOpcode},
      {"window on screen 2", Record(0x83002005, 5), Fault::BadWindow},
      {"window record of 6 words", Record(0x83000006, 6), Fault::BadWindow},
      {"mode bits with 3 words", Record(0x84000003, 3), Fault::BadHeader},
      {"end with 2 words", Record(0x8A000002, 2), Fault::BadHeader},
      {"planes not matching the length", planes, Fault::BodyMismatch},
      {"a ninth light", badLights, Fault::CountBeyondLimit},
      {"texture generation mode 4", texgen, Fault::BadHeader},
  };
  for (const Case& c : cases) {
    const Measured m = Measure(c.words.data(), c.words.size());
    EXPECT_EQ(m.fault, c.fault) << c.what << ": " << Describe(c.words.data(), c.words.size());
    // A refused record reports no length, so a caller cannot step over it.
    EXPECT_EQ(m.length, 0u) << c.what;
  }
  EXPECT_EQ(Describe(split.data(), split.size()), "0x00000002 PassThrough !pass-through block ends inside a packet");
}

}  // namespace
