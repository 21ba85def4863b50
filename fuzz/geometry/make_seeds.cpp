// Writes the geometry target's seeds: fuzz_geometry_seeds DIR. Each is a
// well-formed half built with the record builders, so the fuzzer starts
// from streams the engine runs to their end.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kmx/cmdbuf.h"
#include "kmx/engine.h"
#include "kmx/geometry.h"
#include "layout.h"

namespace {

namespace g = kmx::geometry;
namespace f = kmxfuzz::geometry;
namespace eng = kmx::engine;

// Copies the bit pattern instead of converting the number, because the records are plain 32-bit
// words: 1.0f becomes 0x3F800000, where a cast would give 1.
uint32_t Bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}
// Appends at the end of w, so calls must follow the record's field order. Nothing compares the
// number of values with the count in the header pushed before them; the caller has to keep both in
// step.
void Floats(std::vector<uint32_t>& w, std::initializer_list<float> values) {
  for (float v : values) w.push_back(Bits(v));
}

// The count of 3 covers the words after the header. Position and size are packed with the vertical
// value in the high half: Fill(10, 10, 20, 20) ends in 0x000A000A and 0x00140014. An x or w of
// 65536 or more would spill into the other half.
std::vector<uint32_t> Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return {g::PassThroughHeader(3), eng::RecFill(), y << 16 | x, h << 16 | w};
}

std::vector<uint32_t> Matrices() {
  // 38 words follow: 16 for each of the two matrices and 6 for the viewport, which mixes plain
  // integers with float bits.
  std::vector<uint32_t> r = {g::TransformHeader(g::kTransformModelview | g::kTransformProjection | g::kTransformViewport, 38)};
  Floats(r, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // With the last four numbers as the translation, x and y from 0 to 100 map to -1 to 1: 5 gives
  // 0.02 * 5 - 1 = -0.9. The vertices of the seeds are chosen in that range.
  Floats(r, {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});
  r.insert(r.end(), {0, 0, Bits(0.0f), 100, 100, Bits(1.0f)});
  return r;
}

std::vector<uint32_t> Light() {
  // The header counts the word after it plus kLightWords, so the 22 floats below have to match
  // that constant.
  std::vector<uint32_t> r = {g::LightsHeader(1 + g::kLightWords), 0x00010001};
  Floats(r, {0.1f, 0, 0, 1, 0.5f, 0, 0, 0, 0, 0.3f, 0.2f, 1, 0, 0, 0, -1, 0, 0, 180, 1, 0, 0});
  r.insert(r.end(), {g::kModeBitsHeader, g::kModeLighting | g::kModeSmooth, g::kModeLighting | g::kModeSmooth});
  return r;
}

// Three vertices with a normal each (the first one's feature nibble).
std::vector<uint32_t> LitTriangle(float y) {
  // 14 is the vertex count, the feature word, one normal of 3 floats and three positions of 3.
  // Only the lowest nibble of the feature word is set, so a single normal precedes the first
  // position.
  std::vector<uint32_t> r = {g::VertexHeader(g::Primitive::Triangles, false, 0, 14), 3, g::kFeatureNormal};
  Floats(r, {0.2f, 0.1f, 1.0f, 5, y, 0, 60, y + 10, 0, 20, y + 40, 0});
  return r;
}

// A coloured strip, every vertex with its own colour.
std::vector<uint32_t> ColouredStrip() {
  // One nibble for each of the four vertices, lowest first, each with its bit 0 set; every vertex
  // therefore brings 3 colour floats before its 3 position floats, 24 in all.
  const uint32_t features = 0x1111;
  std::vector<uint32_t> r = {g::VertexHeader(g::Primitive::TriangleStrip, false, 0, 1 + 1 + 4 * 6), 4, features};
  Floats(r, {1, 0, 0, 10, 10, 0, 0, 1, 0, 90, 10, 0, 0, 0, 1, 10, 90, 0, 1, 1, 1, 90, 90, 0});
  return r;
}

// Two tagged points: front diffuse with the first, both shininess with the second.
std::vector<uint32_t> TaggedPoints() {
  // Here each vertex has its own feature word. The first is followed by 4 diffuse floats and a
  // position (7), the second by 1 shininess float and a position (4).
  std::vector<uint32_t> r = {g::VertexHeader(g::Primitive::Points, true, 0, 1 + 1 + 7 + 1 + 4), 2};
  r.push_back(1u << (g::kFeatureFrontShift + 1));
  Floats(r, {0.5f, 0.5f, 0.5f, 1, 20, 20, 0});
  r.push_back(1u << (g::kFeatureBothShift + 4));
  Floats(r, {10, 40, 40, 0});
  return r;
}

std::vector<uint32_t> States() {
  std::vector<uint32_t> r = {g::kFogHeader};
  Floats(r, {0.5f, 0.2f, 0.3f, 0.4f, 1, 50});
  r.push_back(g::kLineStateHeader);
  Floats(r, {2.0f});
  r.insert(r.end(), {3, 0xF0F0});
  r.push_back(g::MaterialHeader(g::Face::Both, g::Property::Specular));
  Floats(r, {1, 1, 1, 1});
  r.push_back(g::kLightModelAmbientHeader);
  Floats(r, {0.1f, 0.1f, 0.1f});
  r.insert(r.end(), {g::kPointSizeHeader, Bits(4.0f)});
  // 25 words follow: the generation modes, two planes of 4 floats and a matrix of 16.
  r.push_back(g::TextureHeader(g::kTextureGeneration | g::kTextureMatrix, 1 + 8 + 16));
  // The shift binds tighter than the or, so the low nibble holds the object-linear mode and the
  // next one the eye-linear mode.
  r.push_back(g::kGenObjectLinear | g::kGenEyeLinear << 4);
  Floats(r, {1, 0, 0, 0, 0, 1, 0, 0});
  Floats(r, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  r.push_back(g::TransformHeader(g::kTransformClipPlanes, 1 + 4));
  r.push_back(0x00010001);
  Floats(r, {1, 0, 0, -10});
  return r;
}

// Adds the end record itself, so a part must not carry one, and a result may only be extended at
// its front, as main does with the prologue.
std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> w;
  for (const auto& p : parts) w.insert(w.end(), p.begin(), p.end());
  w.insert(w.end(), {g::kEndHeader, 0});
  return w;
}

// The words follow the lead bytes without padding, at offset 2 for a plain two-byte lead, in the
// host's byte order. The directory must exist already, since fopen does not create it.
bool Write(const std::string& path, const std::vector<uint8_t>& lead, const std::vector<uint32_t>& words) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fwrite(lead.data(), 1, lead.size(), out);
  std::fwrite(words.data(), 4, words.size(), out);
  return std::fclose(out) == 0;
}

// The prologue block as the client puts it in front of its records.
std::vector<uint32_t> Prologue() {
  std::vector<uint32_t> w = {g::PassThroughHeader(g::kPrologueWords)};
  w.insert(w.end(), kmx::kInitialPrologue, kmx::kInitialPrologue + kmx::kPrologueWords);
  // The 1 skips the pass-through header at w[0]; the kPro constants count from the start of the
  // block.
  w[1 + kmx::kProColor] = 0xFF00FF00;
  w[1 + kmx::kProBufferSelect] = kmx::kBufferSelectDouble;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint32_t> lit = Join({Matrices(), Light(), LitTriangle(5)});
  std::vector<uint32_t> own = Prologue();
  const std::vector<uint32_t> strip = Join({Matrices(), ColouredStrip()});
  own.insert(own.end(), strip.begin(), strip.end());
  // A save area the engine takes as a live context, with the state loads' defaults.
  std::vector<uint8_t> saved(g::kContextWords * 4, 0);
  const uint32_t live = g::kLiveContext;
  std::memcpy(saved.data(), &live, 4);
  for (int i = 0; i < 4; ++i) {
    const uint32_t one = Bits(1.0f);
    // The diagonal entries of a 4 x 4 float matrix lie 5 floats, or 20 bytes, apart: offsets 0,
    // 20, 40 and 60. On the zeroed area this makes both matrices the identity.
    std::memcpy(saved.data() + offsetof(g::ContextWords, modelview) + 20 * i, &one, 4);
    std::memcpy(saved.data() + offsetof(g::ContextWords, projection) + 20 * i, &one, 4);
  }
  // The save area comes straight after the option byte because the header-words bit is clear; with
  // that bit set, 180 bytes would have to stand between them. The file starts with 0x20, 0x02.
  std::vector<uint8_t> withSave = {f::Control(0, 1), f::kSaveArea};
  withSave.insert(withSave.end(), saved.begin(), saved.end());
  struct Seed {
    const char* name;
    std::vector<uint8_t> lead;
    std::vector<uint32_t> words;
  } seeds[] = {
      {"fill_screen0", {f::Control(0, 0), 0}, Join({Fill(10, 10, 20, 20), {g::kPointSizeHeader, Bits(2.0f)}})},
      {"lit_triangle_across", {f::Control(2, 1), 0}, lit},
      {"strip_screen1_own_prologue", {f::Control(1, 2, f::kOwnLead), 0}, own},
      {"tagged_points_second_half", {f::Control(0, 2, f::kSecondHalf), 0}, Join({Matrices(), TaggedPoints()})},
      {"states_hidden", {f::Control(3, 0), 0}, Join({States(), LitTriangle(20)})},
      {"saved_context", withSave, Join({LitTriangle(30)})},
      {"engine_lit_triangle", {f::Control(0, 0, f::kRawEngine), 0}, lit},
      {"engine_states_screen1", {f::Control(1, 1, f::kRawEngine), 0}, Join({States(), ColouredStrip()})},
  };
  // Stops at the first failure and leaves the seeds already written in place.
  for (const Seed& s : seeds)
    if (!Write(dir + "/" + s.name, s.lead, s.words)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
  return 0;
}
