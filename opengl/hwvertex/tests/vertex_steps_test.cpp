// The vertex records and material loads that primitives leave in the
// command buffer of a geometry board, word for word.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "../../core/tests/current_context.h"
#include "core/command_buffer.h"
#include "core/state_flags.h"
#include "kmx/geometry.h"

namespace kmx::icd::test {
namespace {

using geometry::Face;
using geometry::Kind;
using geometry::Property;

// What the client held for a vertex when glVertex was called.
struct Snapshot {
  float color[4], normal[3], tex[4], pos[4];
  // The order matters: Encode finds a property at four times its number, so ambient starts at 0,
  // diffuse at 4, specular at 8, emission at 12 and shininess at 16.
  float material[2][17];  // front, back: ambient, diffuse, specular, emission, shininess
};

// An expected record: a vertex record's header without its length and its
// vertices by call number with their feature bits, or a material load's
// header with the vertex whose material it carries.
struct Vx {
  int id;
  // Bit 0x1 is colour, 0x2 normal, 0x4 the edge flag, which adds no words, and 0x8 texture
  // coordinates. From bit 4 on come five material bits each for front, back and both faces, so
  // 0x10 is front ambient, 0x400 back diffuse and 0x8000 diffuse for both.
  uint32_t features;
};
struct Rec {
  uint32_t header;
  std::vector<Vx> vertices;
};
// The header is already complete, and the feature bits stay 0 because Encode does not read them
// for a material load.
Rec Load(Face f, Property p, int id) { return {geometry::MaterialHeader(f, p), {{id, 0}}}; }
// n vertices from `first` on, all with the same feature bits.
std::vector<Vx> Seq(int first, int n, uint32_t features) {
  std::vector<Vx> v;
  for (int i = 0; i < n; ++i) v.push_back({first + i, features});
  return v;
}
std::vector<Vx> operator+(std::vector<Vx> a, const std::vector<Vx>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint32_t W(float f) { return std::bit_cast<uint32_t>(f); }

// Draws through the GL entry points and checks the words left in the command buffer. V logs the
// current state under a call number and then issues the vertex, Settle moves on to a fresh half
// and marks where reading starts, Written cuts the stream into records from there, and Encode
// builds the expected records from the log. Settle must therefore come before Written, and both
// ends of the stretch read must lie in the same half.
class VertexSteps : public CurrentContext {
 public:
  void SetUp() override { Reopen(); }
  void Reopen() {
    // SetUp arrives here without a context, while RunCases calls again for each case and must drop
    // the old one, so that no GL state carries over. The log goes too, because cases reuse the
    // same call numbers.
    if (ctx) CurrentContext::TearDown();
    log.clear();
    Open(MakeFormat(true, 32, 0, 24, 8), 320, 200, 202 | kBoardGeometryEngine);
    display.answerOther = [this](const RecordedCommand& c) {
      if (c.sub != GlCmdFlushVertexBuffer) return ULONG(1);
      // The hook runs before the toggle, while the context still points at the half being
      // submitted.
      if (onFlush) onFlush(c);
      flushedBox = BufferHeader(ctx)->dirtyBox;
      BufferHeader(ctx)->bufferState ^= kStateHalf2Next;
      // The comma expression clears failNext as it answers 0, so exactly one submission fails. The
      // half has been toggled by then, even for the failed one.
      return ULONG(failNext ? (failNext = false, 0) : 1);
    };
  }

  // Call numbers name vertices, colours, normals and materials apart.
  void V(int i, float w = 1.0f) {
    // The state is copied before glVertex is called. A record may be written much later, or send a
    // vertex again after the state has changed, and must still carry what was current at this
    // call.
    Snapshot s{};
    const ColorRecord* c = ctx->current.colorCursor;
    s.color[0] = c->r, s.color[1] = c->g, s.color[2] = c->b, s.color[3] = c->a;
    const LightInputRecord* in = ctx->current.lightingCursor;
    s.normal[0] = in->normal->nx, s.normal[1] = in->normal->ny, s.normal[2] = in->normal->nz;
    const TexCoordRecord* t = ctx->current.texCoordCursor;
    s.tex[0] = t->s, s.tex[1] = t->t, s.tex[2] = t->r, s.tex[3] = t->q;
    const MaterialColorRecord* mc[2] = {in->frontColor, in->backColor};
    const MaterialSpecularRecord* ms[2] = {in->frontSpecular, in->backSpecular};
    for (int f = 0; f < 2; ++f) {
      float* m = s.material[f];
      std::memcpy(m, mc[f]->ambient, 16);
      std::memcpy(m + 4, mc[f]->diffuse, 16);
      std::memcpy(m + 8, ms[f]->specular, 16);
      std::memcpy(m + 12, ms[f]->emission, 16);
      m[16] = ms[f]->shininess;
    }
    // The position follows from the call number, so a swapped or repeated vertex shows in the
    // words: 3 gives 3.25, 6.5, -3. These fractions are exact in a float, which lets the
    // comparison be bit for bit.
    const float x = float(i) + 0.25f, y = 2.0f * float(i) + 0.5f, z = -float(i);
    s.pos[0] = x, s.pos[1] = y, s.pos[2] = z, s.pos[3] = w;
    log[i] = s;
    // The choice of entry point is what is tested: a w other than 1 goes through glVertex4f and
    // asks for a four-component record, while the logged w of 1 still serves vertices that end up
    // in such a record.
    if (w == 1.0f)
      kmx::icd::glVertex3f(x, y, z);
    else
      kmx::icd::glVertex4f(x, y, z, w);
  }
  void V4(int i) { V(i, 1.5f); }
  // Numbers up to 32 keep every component between 0 and 1, so clamping cannot change what the log
  // expects.
  void Color(int i) { kmx::icd::glColor3f(float(i) / 32.0f, 1.0f - float(i) / 32.0f, 0.5f); }
  void Normal(int i) { kmx::icd::glNormal3f(0.0f, float(i) / 16.0f, 1.0f); }
  void Mat(GLenum face, GLenum pname, int i) {
    // Only the first component depends on the number, which is enough to tell two materials apart.
    // For shininess the number is the value itself.
    const float v[4] = {float(i) / 64.0f + 0.125f, 0.25f, 0.375f, 1.0f};
    if (pname == GL_SHININESS)
      kmx::icd::glMaterialf(face, pname, float(i));
    else
      kmx::icd::glMaterialfv(face, pname, v);
  }
  void Strip(GLenum mode, int first, int n) {
    kmx::icd::glBegin(mode);
    for (int i = first; i < first + n; ++i) V(i);
    kmx::icd::glEnd();
  }

  // A triangle that takes the state loads and the pending material of the
  // state set so far, then a fresh half.
  void Settle() {
    // Any state set after this triangle would add its loads to the records under test. Numbers 97
    // to 99 keep its vertices apart from those the cases draw.
    Strip(GL_TRIANGLES, 97, 3);
    kmx::icd::glFlush();
    display.commands.clear();
    from = ctx->hwBlockHeader;  // the prologue block: host words written next join it
  }

  // The vertex records and material loads written since Settle (with
  // `everything` all records), each checked against its header.
  std::vector<std::vector<uint32_t>> Written(bool everything = false) const {
    std::vector<std::vector<uint32_t>> out;
    // The pending pass-through block, still open, ends the stream.
    const uint32_t* end = ctx->hwBlockHeader;
    // The walk relies on each header for the step to the next record, so one wrong length would
    // throw off everything behind it.
    for (const uint32_t* p = from; p < end;) {
      if (geometry::Classify(*p) == Kind::PassThrough) {
        // Host words, with patch sites the display driver fills in.
        const size_t length = 1 + (*p & geometry::kPassThroughLengthMask);
        if (everything) out.emplace_back(p, p + length);
        p += length;
        continue;
      }
      const geometry::Measured m = geometry::Measure(p, size_t(end - p));
      if (m.fault != geometry::Fault::None) {
        ADD_FAILURE() << geometry::Describe(p, size_t(end - p));
        // After a fault the record's length is of no use for finding the next header, so the walk
        // ends here with the records found so far.
        break;
      }
      // By default the loads of matrices, lights and modes are passed over, so a case lists only
      // its vertex records and material loads.
      if (everything || m.kind == Kind::Uniform || m.kind == Kind::Tagged || m.kind == Kind::Material)
        out.emplace_back(p, p + m.length);
      p += m.length;
    }
    return out;
  }

  // The words of an expected record.
  std::vector<uint32_t> Encode(const Rec& r) const {
    uint32_t h = r.header;
    const Kind kind = geometry::Classify(h);
    std::vector<uint32_t> body;
    auto push = [&body](const float* f, int n) {
      for (int i = 0; i < n; ++i) body.push_back(W(f[i]));
    };
    if (kind == Kind::Material) {
      const Snapshot& s = log.at(r.vertices[0].id);
      const uint32_t reg = geometry::MaterialRegisterOf(h);
      // The low two bits of the register pick the face and the rest the property. Register 6 is
      // face 2 and property 1, so it reads the back material from float 4, the diffuse colour.
      // Front and both-faces loads read the front values, and property 4, shininess, is a single
      // word.
      push(s.material[(reg & 3) == 2 ? 1 : 0] + 4 * (reg >> 2), (reg >> 2) == 4 ? 1 : 4);
      std::vector<uint32_t> out{h};
      out.insert(out.end(), body.begin(), body.end());
      return out;
    }
    const bool tagged = kind == Kind::Tagged;
    body.push_back(uint32_t(r.vertices.size()));
    for (size_t k = 0; k < r.vertices.size(); ++k) {
      const uint32_t f = r.vertices[k].features;
      // A tagged record has a full feature word in front of each vertex, which leaves room for the
      // material bits. A uniform record has only four bits a vertex, so it cannot carry a material
      // change.
      if (tagged) {
        body.push_back(f);
      } else if (k % 8 == 0) {
        uint32_t word = 0;
        // Eight vertices share a word, the first in the lowest four bits. The word stands before
        // the data of the first of them, so the features of later vertices must be gathered ahead.
        // Only as many as the record has are read.
        for (size_t j = k; j < k + 8 && j < r.vertices.size(); ++j) word |= r.vertices[j].features << (4 * (j % 8));
        body.push_back(word);
      }
      const Snapshot& s = log.at(r.vertices[k].id);
      if (f & 0x1) push(s.color, (h & geometry::kVertexColour4) ? 4 : 3);
      if (f & 0x2) push(s.normal, 3);
      // Three words go out, s, t and q; the r coordinate is skipped.
      if (f & 0x8) {
        push(s.tex, 2);
        push(s.tex + 3, 1);
      }
      for (int face = 0; face < 3; ++face) {
        const float* m = s.material[face == 1 ? 1 : 0];  // both faces send the front values
        // The bit number is 4 + 5 * face + p. For 0x8000, bit 15, that is group 2 and property 1:
        // diffuse for both faces, taken from the front values.
        for (int p = 0; p < 5; ++p)
          if (f & (1u << (4 + 5 * face + p))) push(m + 4 * p, p == 4 ? 1 : 4);
      }
      push(s.pos, (h & geometry::kVertexPosition4) ? 4 : 3);
    }
    // The length counts the vertex count and the feature words but not the header. The nine points
    // make 1 + 2 + 9 * 6 = 57 words, so their header becomes 0x02008039.
    std::vector<uint32_t> out{h | uint32_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  std::vector<std::vector<uint32_t>> Encode(const std::vector<Rec>& recs) const {
    std::vector<std::vector<uint32_t>> out;
    for (const Rec& r : recs) out.push_back(Encode(r));
    return out;
  }

  // Encode looks vertices up with at, so a case that names a vertex it never drew throws instead
  // of comparing against zeros.
  std::map<int, Snapshot> log;
  const uint32_t* from = nullptr;
  std::function<void(const RecordedCommand&)> onFlush;
  BufferRect flushedBox{};
  bool failNext = false;
};

std::string Show(const std::vector<std::vector<uint32_t>>& recs) {
  std::string s;
  for (const auto& r : recs) s += geometry::Describe(r.data(), r.size()) + "\n";
  return s;
}

struct StreamCase {
  const char* name;
  // May be null when the default state is what the case needs.
  std::function<void(VertexSteps&)> state;  // before the settling triangle
  std::function<void(VertexSteps&)> draw;
  std::vector<Rec> want;
};

void Lit(VertexSteps&) { kmx::icd::glEnable(GL_LIGHTING); }

void RunCases(VertexSteps& t, const std::vector<StreamCase>& cases) {
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.Reopen();
    if (c.state) c.state(t);
    // This must stand between the two callbacks: it uses up the loads that the state callback
    // caused, so that only the output of draw is compared.
    t.Settle();
    c.draw(t);
    const auto got = t.Written();
    const auto want = t.Encode(c.want);
    EXPECT_EQ(got, want) << "got:\n" << Show(got) << "want:\n" << Show(want);
  }
}

// Lighting off every mode sends colour only (mask 1); lit, one-sided, the
// normal and the front and both-faces material (0x7c1f2).
TEST_F(VertexSteps, StreamsOfThePrimitivesWordForWord) {
  RunCases(*this, {
      {"nine points: the second feature word stands before vertex 8", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POINTS);
         // The first point has features 0x1 and the others 0x5, so the first feature word is
         // 0x55555551. The ninth point needs a second word, 0x5, in front of its data.
         for (int i = 0; i < 9; ++i) t.Color(i), t.V(i);
         kmx::icd::glEnd();
       },
       {{0x02008000, Seq(0, 1, 0x1) + Seq(1, 8, 0x5)}}},
      {"material of the first vertex goes as loads, front first, then both faces", Lit,
       [](VertexSteps& t) {
         // The calls come in the opposite order to the loads: the both-faces shininess is set
         // first but sent last. Set before the first vertex, these changes need no material bits
         // in the record.
         t.Mat(GL_FRONT_AND_BACK, GL_SHININESS, 5);
         t.Mat(GL_FRONT, GL_DIFFUSE, 6);
         t.Normal(1);
         t.Strip(GL_TRIANGLES, 0, 3);
       },
       {Load(Face::Front, Property::Diffuse, 0), Load(Face::Both, Property::Shininess, 0),
        {0x05008000, {{0, 0x6}, {1, 0x4}, {2, 0x4}}}}},
      {"a strip material change at vertex 5 goes on in a tagged record from vertex 3", Lit,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_TRIANGLE_STRIP);
         for (int i = 0; i < 6; ++i) {
           // The first record closes with vertices 0 to 3. Triangle 2, 3, 4 has an even number, so
           // repeating 2 and 3 keeps its winding, and vertex 4 brings the new ambient colour with
           // 0x14.
           if (i == 4) t.Mat(GL_FRONT, GL_AMBIENT, 4);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x07008000, Seq(0, 1, 0x6) + Seq(1, 3, 0x4)},
        {0x10008000, {{2, 0x6}, {3, 0x4}, {4, 0x14}, {5, 0x4}}}}},
      {"glVertex4f as the fifth quad-strip vertex: a four-component record from vertex 3", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_QUAD_STRIP);
         t.Color(0);
         // Vertices 2 and 3 are sent again because the quad in progress needs them. They and
         // vertex 5 came with three components and take a w of 1 in the wider record.
         for (int i = 0; i < 6; ++i) i == 4 ? t.V4(i) : t.V(i);
         kmx::icd::glEnd();
       },
       {{0x09008000, Seq(0, 1, 0x5) + Seq(1, 3, 0x4)}, {0x1200A000, Seq(2, 1, 0x5) + Seq(3, 3, 0x4)}}},
      {"an empty glBegin/glEnd, a lone loop vertex and a switch to four components write nothing", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_TRIANGLES);
         kmx::icd::glEnd();
         t.Strip(GL_LINE_LOOP, 0, 1);
         kmx::icd::glBegin(GL_TRIANGLES);
         // Two vertices make no whole triangle, so the switch in between has nothing to close and
         // glEnd drops them.
         t.V(1);
         t.V4(2);
         kmx::icd::glEnd();
       },
       {}},
      {"21 triangle vertices fill a record; the eighth triangle opens the next", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_TRIANGLES);
         // Seven whole triangles are 21 vertices. The next one starts its own record, and nothing
         // needs repeating.
         for (int i = 0; i < 24; ++i) t.Color(i), t.V(i);
         kmx::icd::glEnd();
       },
       {{0x05008000, Seq(0, 21, 0x5)}, {0x05008000, Seq(21, 3, 0x5)}}},
      {"a polygon of 25: two records, the edges to and from the anchor left out", nullptr,
       [](VertexSteps& t) {
         t.Color(0);
         // The first record ends with vertex 19, whose edge bit is off because its edge back to
         // vertex 0 would cut through the polygon. The second starts with vertex 0, also without
         // an edge, then repeats 19 with its real edge to 20.
         t.Strip(GL_POLYGON, 0, 25);
       },
       {{0x0A008000, Seq(0, 1, 0x5) + Seq(1, 18, 0x4) + Seq(19, 1, 0x0)},
        {0x0A008000, std::vector<Vx>{{0, 0x1}, {19, 0x5}} + Seq(20, 5, 0x4)}}},
      {"a quad's new fourth colour is sent again with the third and the next quad's first", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_QUADS);
         t.Color(0);
         for (int i = 0; i < 8; ++i) {
           // A quad goes out as 0, 1, 3, 2. Vertex 3 brings the new colour, vertex 2 behind it
           // must restore the old one, and vertex 4 needs the new one again, so three vertices in
           // a row carry a colour.
           if (i == 3) t.Color(3);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x08008000, {{0, 0x5}, {1, 0x4}, {3, 0x5}, {2, 0x5}, {4, 0x5}, {5, 0x4}, {7, 0x4}, {6, 0x4}}}}},
      {"a loop of 20 gets its closing segment as a record of its own", nullptr,
       [](VertexSteps& t) {
         t.Color(0);
         // The record is full at 20 vertices and has no room to repeat the first, so the segment
         // from 19 back to 0 is sent separately, with the colour on both ends.
         t.Strip(GL_LINE_LOOP, 0, 20);
       },
       {{0x04048000, Seq(0, 1, 0x1) + Seq(1, 1, 0x0) + Seq(2, 18, 0x4)}, {0x04008000, {{19, 0x1}, {0, 0x1}}}}},
      {"a stippled strip of 25: 20 vertices marked to continue, then from vertex 20", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glEnable(GL_LINE_STIPPLE);
         t.Color(0);
         // Call numbers start at 0, so the vertex 20 of the name is number 19, sent again to join
         // the two records. Only the first header has the 0x00880000 bits, as only it is
         // continued.
         t.Strip(GL_LINE_STRIP, 0, 25);
       },
       {{0x048C8000, Seq(0, 1, 0x1) + Seq(1, 1, 0x0) + Seq(2, 18, 0x4)},
        {0x04048000, Seq(19, 1, 0x1) + Seq(20, 1, 0x0) + Seq(21, 4, 0x4)}}},
      {"12 tagged line vertices close before the seventh line, stippled to continue", Lit,
       [](VertexSteps& t) {
         kmx::icd::glEnable(GL_LINE_STIPPLE);
         kmx::icd::glBegin(GL_LINES);
         t.Normal(2);
         for (int i = 0; i < 14; ++i) {
           // Each record restates what it depends on: vertex 12 opens the second with 0x12, the
           // normal and the ambient colour changed back at vertex 1.
           if (i == 1) t.Mat(GL_FRONT, GL_AMBIENT, 1);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x0C888000, Seq(0, 1, 0x2) + Seq(1, 1, 0x10) + Seq(2, 10, 0x0)}, {0x0C008000, {{12, 0x12}, {13, 0x0}}}}},
      {"a tagged polygon of 14: 12 vertices, then anchor, 12, 13, 14", Lit,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POLYGON);
         t.Normal(3);
         for (int i = 0; i < 14; ++i) {
           // The anchor predates the change and vertex 11 follows it, so the second record sends
           // diffuse with both, 0x22 and 0x26, each with the value from its own snapshot.
           if (i == 1) t.Mat(GL_FRONT, GL_DIFFUSE, 1);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x13008000, Seq(0, 1, 0x6) + Seq(1, 1, 0x24) + Seq(2, 9, 0x4) + Seq(11, 1, 0x0)},
        {0x13008000, {{0, 0x22}, {11, 0x26}, {12, 0x4}, {13, 0x4}}}}},
      {"points from glVertex4f: four-component tagged records", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POINTS);
         t.Color(1);
         t.V4(0);
         t.V4(1);
         t.V(2);
         kmx::icd::glEnd();
       },
       {{0x0B00A000, {{0, 0x1}, {1, 0x0}, {2, 0x0}}}}},
      {"with alpha needed colours carry four components", [](VertexSteps&) { kmx::icd::glEnable(GL_BLEND); },
       [](VertexSteps& t) {
         t.Color(2);
         t.Strip(GL_TRIANGLE_FAN, 0, 4);
       },
       {{0x06009000, Seq(0, 1, 0x5) + Seq(1, 3, 0x4)}}},
  });
}

// Faults the steps mend, seen in the words they write.
TEST_F(VertexSteps, MendedFaultsSeenInTheStream) {
  RunCases(*this, {
      {"a loop with five colour changes closes with its first colour", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_LINE_LOOP);
         // The sixth colour is current when glEnd closes the loop, so the repeated vertex 0 has to
         // bring its own colour along.
         for (int i = 0; i < 6; ++i) t.Color(i), t.V(i);
         kmx::icd::glEnd();
       },
       {{0x04008000, Seq(0, 2, 0x1) + Seq(2, 4, 0x5) + Seq(0, 1, 0x1)}}},
      {"polygon vertex 5 with its edge flag off clears its edge bit", [](VertexSteps&) {
         kmx::icd::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
       },
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POLYGON);
         for (int i = 0; i < 6; ++i) {
           // Only vertex 4 has the flag off. It is set again before vertex 5, so the edge from 5
           // back to the start stays.
           kmx::icd::glEdgeFlag(i != 4);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x0A008000, Seq(0, 1, 0x5) + Seq(1, 3, 0x4) + Seq(4, 1, 0x0) + Seq(5, 1, 0x4)}}},
      {"a back material set before lines reaches the next two-sided polygon",
       [](VertexSteps&) {
         kmx::icd::glEnable(GL_LIGHTING);
         kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
       },
       [](VertexSteps& t) {
         // Lines have no back face, so this change is not sent with them. It must stay pending
         // until the triangle, whose first vertex, number 2, supplies the load.
         t.Mat(GL_BACK, GL_DIFFUSE, 7);
         t.Strip(GL_LINES, 0, 2);
         t.Strip(GL_TRIANGLES, 2, 3);
       },
       {{0x03048000, {{0, 0x2}, {1, 0x0}}}, Load(Face::Back, Property::Diffuse, 2),
        {0x05008000, {{2, 0x6}, {3, 0x4}, {4, 0x4}}}}},
      {"the quad strip steps back to the quad in progress once across a switch", Lit,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_QUAD_STRIP);
         for (int i = 0; i < 8; ++i) {
           // Vertex 4 has begun the quad 2, 3, 4, 5 but completes nothing, so it is left out of
           // the first record. The second goes back to 2 and sends each vertex of that quad once.
           if (i == 5) t.Mat(GL_FRONT, GL_AMBIENT, 5);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x09008000, Seq(0, 1, 0x6) + Seq(1, 3, 0x4)},
        {0x12008000, {{2, 0x6}, {3, 0x4}, {4, 0x4}, {5, 0x14}, {6, 0x4}, {7, 0x4}}}}},
      {"a strip restarted at an odd triangle repeats its first vertex", Lit,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_TRIANGLE_STRIP);
         for (int i = 0; i < 6; ++i) {
           // The next triangle is 3, 4, 5, an odd one. Sending vertex 3 twice puts an empty
           // triangle in front of it, which keeps its winding as in the unbroken strip.
           if (i == 5) t.Mat(GL_FRONT, GL_AMBIENT, 5);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x07008000, Seq(0, 1, 0x6) + Seq(1, 4, 0x4)}, {0x10008000, {{3, 0x6}, {3, 0x4}, {4, 0x4}, {5, 0x14}}}}},
      {"a flat polygon of 22 keeps the material change of vertex 10 for the next primitive",
       [](VertexSteps&) {
         kmx::icd::glEnable(GL_LIGHTING);
         kmx::icd::glShadeModel(GL_FLAT);
       },
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POLYGON);
         for (int i = 0; i < 22; ++i) {
           // Under flat shading a polygon takes its colour from its first vertex, so this change
           // cannot show in it and does not force tagged records. It must not be lost either: it
           // goes out as a load before the triangle.
           if (i == 10) t.Mat(GL_FRONT, GL_SPECULAR, 10);
           t.V(i);
         }
         kmx::icd::glEnd();
         t.Strip(GL_TRIANGLES, 30, 3);
       },
       {{0x0A048000, Seq(0, 1, 0x6) + Seq(1, 18, 0x4) + Seq(19, 1, 0x0)},
        {0x0A048000, {{0, 0x2}, {19, 0x6}, {20, 0x4}, {21, 0x4}}},
        Load(Face::Front, Property::Specular, 30),
        {0x05008000, {{30, 0x6}, {31, 0x4}, {32, 0x4}}}}},
      {"a polygon switched to tagged records leaves out the edges back to and on from the anchor",
       [](VertexSteps&) {
         kmx::icd::glEnable(GL_LIGHTING);
         kmx::icd::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
       },
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POLYGON);
         for (int i = 0; i < 7; ++i) {
           // Only four vertices have been sent, yet the split obeys the same edge rule as a full
           // record: 3 loses its edge back to 0, and the repeated 0 has none to 3.
           if (i == 4) t.Mat(GL_FRONT, GL_AMBIENT, 4);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x0A008000, {{0, 0x6}, {1, 0x4}, {2, 0x4}, {3, 0x0}}},
        {0x13008000, {{0, 0x2}, {3, 0x6}, {4, 0x14}, {5, 0x4}, {6, 0x4}}}}},
      {"a material change at a quad's fourth vertex is sent again with the third and the next quad's first", Lit,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_QUADS);
         t.Normal(1);
         for (int i = 0; i < 8; ++i) {
           if (i == 1) t.Mat(GL_FRONT, GL_AMBIENT, 1);  // tagged from here
           // The swapped order of the last two vertices matters here as it does for colours: 3
           // brings the new diffuse colour, 2 restores the old and 4 sets the new one again, each
           // with 0x24.
           if (i == 3) t.Mat(GL_FRONT, GL_DIFFUSE, 3);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x11008000, {{0, 0x6}, {1, 0x14}, {3, 0x24}, {2, 0x24}, {4, 0x24}, {5, 0x4}, {7, 0x4}, {6, 0x4}}}}},
      {"material sent again goes face by face: a later back change is not undone by a both-faces one",
       [](VertexSteps&) {
         kmx::icd::glEnable(GL_LIGHTING);
         kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
       },
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_POLYGON);
         t.Normal(3);
         for (int i = 0; i < 14; ++i) {
           if (i == 1) t.Mat(GL_FRONT_AND_BACK, GL_DIFFUSE, 1);
           // From here the two faces differ. The second record therefore sends front and back
           // diffuse separately, 0x20 and 0x400, since the both-faces bit would put the front
           // value on the back as well.
           if (i == 3) t.Mat(GL_BACK, GL_DIFFUSE, 3);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x13008000, Seq(0, 1, 0x6) + Seq(1, 1, 0x8004) + Seq(2, 1, 0x4) + Seq(3, 1, 0x404) + Seq(4, 7, 0x4) +
                         Seq(11, 1, 0x0)},
        {0x13008000, {{0, 0x422}, {11, 0x426}, {12, 0x4}, {13, 0x4}}}}},
      {"a fan's first vertex after a full record is followed by the last one's own colour", nullptr,
       [](VertexSteps& t) {
         kmx::icd::glBegin(GL_TRIANGLE_FAN);
         for (int i = 0; i < 22; ++i) {
           // Vertex 0 starts the second record with its own colour, which then stays current.
           // Vertex 19 must send the colour set at vertex 5 although it did not change there.
           if (i == 0 || i == 5) t.Color(i);
           t.V(i);
         }
         kmx::icd::glEnd();
       },
       {{0x06008000, Seq(0, 1, 0x5) + Seq(1, 4, 0x4) + Seq(5, 1, 0x5) + Seq(6, 14, 0x4)},
        {0x06008000, {{0, 0x5}, {19, 0x5}, {20, 0x4}, {21, 0x4}}}}},
  });
}

std::vector<Kind> Kinds(const std::vector<std::vector<uint32_t>>& recs) {
  std::vector<Kind> k;
  for (const auto& r : recs) k.push_back(geometry::Classify(r[0]));
  return k;
}

// Random programs: every half submitted is a stream of whole records, each
// of the length and vertex count its header gives, ending in the end record.
TEST_F(VertexSteps, RandomProgramsSubmitWellFormedHalves) {
  int halves = 0, records = 0, tagged = 0;
  onFlush = [&](const RecordedCommand& c) {
    // A failed ASSERT leaves only this callback, not the test, so the main loop asks HasFailure
    // after each primitive.
    ASSERT_EQ(c.payload.size(), 3u);
    const uint32_t* p = ctx->halfStart - 25;  // the prologue block's header
    // The submitted byte count includes 124 lead bytes, or 31 words, in front of halfStart. A
    // count of 144 bytes is 36 words and so ends at halfStart + 5.
    const uint32_t* end = ctx->halfStart - 31 + c.payload[2] / 4;
    // The two words of the end record may lie past the limit that other writers keep to.
    ASSERT_LE(end, ctx->commandLimit + 2);
    Kind last = Kind::Unknown;
    while (p < end) {
      if (geometry::Classify(*p) == Kind::PassThrough) {
        p += 1 + (*p & geometry::kPassThroughLengthMask);
        last = Kind::PassThrough;
        continue;
      }
      const geometry::Measured m = geometry::Measure(p, size_t(end - p));
      ASSERT_EQ(m.fault, geometry::Fault::None) << geometry::Describe(p, size_t(end - p));
      records += m.kind == Kind::Uniform || m.kind == Kind::Tagged;
      tagged += m.kind == Kind::Tagged;
      last = m.kind;
      p += m.length;
    }
    // A last record whose header claims too many words would carry the walk past the end.
    EXPECT_EQ(p, end);
    EXPECT_EQ(last, Kind::End);
    ++halves;
  };
  // The fixed seed gives the same number sequence on each run, so a failure can be repeated.
  std::mt19937 rng(20261227);
  auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
  auto unit = [&rng] { return float(rng() % 1000) / 999.0f; };
  const GLenum caps[] = {GL_LIGHTING, GL_BLEND, GL_LINE_STIPPLE, GL_COLOR_MATERIAL, GL_CLIP_PLANE0, GL_CULL_FACE};
  const GLenum faces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
  const GLenum props[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS, GL_AMBIENT_AND_DIFFUSE};
  kmx::icd::glEnable(GL_LIGHT0);
  for (int prim = 0; prim < 600; ++prim) {
    if (pick(3) == 0) (pick(2) ? kmx::icd::glEnable : kmx::icd::glDisable)(caps[pick(6)]);
    if (pick(8) == 0) kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, pick(2));
    if (pick(8) == 0) kmx::icd::glShadeModel(pick(2) ? GL_FLAT : GL_SMOOTH);
    // GL_POINT, GL_LINE and GL_FILL are consecutive values, so adding 0 to 2 reaches all three.
    if (pick(8) == 0) kmx::icd::glPolygonMode(faces[pick(3)], GL_POINT + GLenum(pick(3)));
    // Index 4, shininess, is not a property that glColorMaterial accepts, so a draw of 4 is turned
    // into 5 and the others choose among the first four.
    if (pick(10) == 0) kmx::icd::glColorMaterial(faces[pick(3)], props[pick(6) == 4 ? 5 : pick(4)]);
    // The values 0 to 9 are the ten primitive types from GL_POINTS to GL_POLYGON.
    kmx::icd::glBegin(GLenum(pick(10)));
    // A quarter of the primitives have 20 to 59 vertices and so outgrow a single record. The rest
    // have 0 to 13, which includes empty and incomplete ones.
    const int n = pick(4) == 0 ? 20 + pick(40) : pick(14);
    for (int i = 0; i < n; ++i) {
      switch (pick(7)) {
        case 0: kmx::icd::glColor4f(unit(), unit(), unit(), unit()); break;
        case 1: kmx::icd::glNormal3f(unit(), unit(), 1.0f); break;
        case 2: kmx::icd::glTexCoord2f(unit(), unit()); break;
        case 3: kmx::icd::glEdgeFlag(GLboolean(pick(2))); break;
        case 4: {
          const float v[4] = {unit(), unit(), unit(), 1.0f};
          const GLenum prop = props[pick(6)];
          if (prop == GL_SHININESS)
            kmx::icd::glMaterialf(faces[pick(3)], prop, 100.0f * unit());
          else
            kmx::icd::glMaterialfv(faces[pick(3)], prop, v);
          break;
        }
        default: break;
      }
      const float x = 300.0f * unit(), y = 180.0f * unit();
      // Mixing the entry points within a primitive forces switches between three and four
      // components at arbitrary vertices.
      switch (pick(6)) {
        case 0: kmx::icd::glVertex2f(x, y); break;
        case 1: kmx::icd::glVertex4f(x, y, 0.0f, 1.0f + unit()); break;
        default: kmx::icd::glVertex3f(x, y, unit() - 0.5f); break;
      }
    }
    kmx::icd::glEnd();
    if (pick(40) == 0) kmx::icd::glFlush();
    ASSERT_FALSE(HasFailure()) << "after primitive " << prim;
  }
  // The last half has not been submitted yet, and the callback checks only what is.
  kmx::icd::glFlush();
  // Enough of every kind, and more than one half's worth.
  EXPECT_GT(halves, 10);
  EXPECT_GT(records, 300);
  EXPECT_GT(tagged, 100);
}

TEST_F(VertexSteps, FifteenMaterialLoadsAtTheEndOfHalfTwoGoToTheNextHalf) {
  kmx::icd::glEnable(GL_LIGHTING);
  kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  Settle();
  // The context starts in half one and the single flush in Settle moved it on, so the next flush
  // must lead back to half one.
  ASSERT_EQ(ctx->halfStart, ctx->half2Start);
  // Lighting turned on again: front and back material pending; every
  // property set for both faces on top.
  kmx::icd::glDisable(GL_LIGHTING);
  kmx::icd::glEnable(GL_LIGHTING);
  Validate();
  // Five properties each pending for front, back and both faces make fifteen loads. One set of
  // five takes 4 * 5 + 2 = 22 words, so three sets take 66 words or 264 bytes, and the block
  // header makes it 268.
  for (GLenum p : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS}) Mat(GL_FRONT_AND_BACK, p, 3);
  // 204 bytes left: more than the old fixed headroom, less than the 268 the
  // loads and their block header take.
  uint32_t* limit = ctx->commandLimit;
  while (limit - ctx->commandWritePointer > 204 / 4) *ctx->commandWritePointer++ = 0;
  uint32_t* half1 = ctx->half1Start;
  Strip(GL_TRIANGLES, 0, 3);
  ASSERT_EQ(ctx->halfStart, half1);
  EXPECT_LE(ctx->commandWritePointer, ctx->commandLimit);
  // The loads stand at the start of the next half, all fifteen.
  std::vector<Kind> kinds;
  // Starting at half1 skips the prologue, and no host words come before the loads, so each header
  // met here can be measured.
  for (const uint32_t* p = half1; p < ctx->hwBlockHeader;) {
    const geometry::Measured m = geometry::Measure(p, size_t(ctx->hwBlockHeader - p));
    ASSERT_EQ(m.fault, geometry::Fault::None);
    kinds.push_back(m.kind);
    p += m.length;
  }
  std::vector<Kind> want(15, Kind::Material);
  want.push_back(Kind::Uniform);
  EXPECT_EQ(kinds, want);
}

TEST_F(VertexSteps, AFailedSubmissionIsFollowedByAHalfThatLoadsEverything) {
  kmx::icd::glEnable(GL_LIGHTING);
  Settle();
  failNext = true;
  Strip(GL_TRIANGLES, 0, 3);
  kmx::icd::glFlush();
  // The mock toggles the halves even when it answers 0, so reading starts at the prologue of a new
  // half.
  from = ctx->hwBlockHeader;
  Strip(GL_TRIANGLES, 3, 3);
  const auto recs = Written(true);
  const std::vector<Kind> kinds = Kinds(recs);
  // The matrices, viewport, lights and modes again, then the front material.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.back(), Kind::Uniform);
  bool transform = false, lights = false, modes = false;
  for (const auto& r : recs) {
    const Kind k = geometry::Classify(r[0]);
    // All three transform parts must be in the one record: the modelview bit 0x1000 and the
    // projection and viewport bits 0x6000.
    if (k == Kind::Transform) transform = (r[0] & 0x7000) == 0x7000;
    if (k == Kind::Lights) lights = (r[1] & 0xFF) == 0xFF;
    // The lighting bit has to be in the mask as well as in the value, since a value without its
    // mask bit would change nothing.
    if (k == Kind::ModeBits) modes = (r[1] & geometry::kModeLighting) && (r[2] & geometry::kModeLighting);
  }
  EXPECT_TRUE(transform && lights && modes) << Show(recs);
  // Lighting is one-sided here, so only the five front properties are sent.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::Material), 5);
  // A submission that went through leaves nothing to reload.
  kmx::icd::glFlush();
  from = ctx->hwBlockHeader;
  Strip(GL_TRIANGLES, 6, 3);
  const auto after = Written(true);
  ASSERT_EQ(Kinds(after), (std::vector<Kind>{Kind::PassThrough, Kind::Uniform})) << Show(after);
  EXPECT_EQ(after[0][0], 24u);  // the prologue alone
}

TEST_F(VertexSteps, PolygonStippleIsLoadedAroundPolygonsAsOnTheHostPath) {
  GLubyte pattern[128];
  // Each row of the 32 by 32 pattern is four bytes, and the rows alternate between 0x55 and 0xAA,
  // which gives a checkerboard.
  for (int i = 0; i < 128; ++i) pattern[i] = (i / 4) % 2 ? 0xAA : 0x55;
  kmx::icd::glPolygonStipple(pattern);
  kmx::icd::glEnable(GL_POLYGON_STIPPLE);
  Settle();
  // The settling triangle left the stipple bit on, so these lines must clear it, even though they
  // are the first primitive of the half.
  Strip(GL_LINES, 90, 2);
  Strip(GL_TRIANGLES, 0, 3);
  EXPECT_TRUE(BufferHeader(ctx)->clientFlags & kClientPolygonStipple);
  Strip(GL_LINES, 3, 2);
  const auto recs = Written(true);
  ASSERT_EQ(Kinds(recs), (std::vector<Kind>{Kind::PassThrough, Kind::Uniform, Kind::PassThrough, Kind::Uniform,
                                            Kind::PassThrough, Kind::Uniform}))
      << Show(recs);
  // Each change of the bit is one load in the pass-through words in front
  // of the primitive: cleared for lines, set for the triangle.
  const uint32_t mode = RasterMode(ctx);
  EXPECT_FALSE(mode & engine::kRasterPolygonStipple);
  // The first load joins the open prologue block, so only the last two words of that block are
  // compared. The later loads each get a block of their own with a length of 2.
  EXPECT_EQ(std::vector<uint32_t>(recs[0].end() - 2, recs[0].end()), (std::vector<uint32_t>{kLoadRasterMode, mode}));
  EXPECT_EQ(recs[2], (std::vector<uint32_t>{2, kLoadRasterMode, mode | engine::kRasterPolygonStipple}));
  EXPECT_EQ(recs[4], (std::vector<uint32_t>{2, kLoadRasterMode, mode}));
}

TEST_F(VertexSteps, DirtyBoxGrowsByWhatTheWidestPointOrLineReachesPastItsCentre) {
  kmx::icd::glPointSize(9.0f);
  Settle();
  // Settle draws only a triangle, so the growth comes from the point size that is set, not from
  // points drawn. Size 9 reaches 4 pixels past its centre on each side, which makes 320 by 200
  // into 328 by 208.
  EXPECT_EQ(flushedBox.x, -4);
  EXPECT_EQ(flushedBox.y, -4);
  EXPECT_EQ(flushedBox.width, 328);
  EXPECT_EQ(flushedBox.height, 208);
  kmx::icd::glPointSize(1.0f);
  kmx::icd::glLineWidth(2.0f);
  Settle();
  // The point is back at size 1, so the line width of 2 decides: one pixel on each side, hence
  // 322.
  EXPECT_EQ(flushedBox.x, -1);
  EXPECT_EQ(flushedBox.width, 322);
  kmx::icd::glLineWidth(1.0f);
  Settle();
  EXPECT_EQ(flushedBox.x, 0);
  EXPECT_EQ(flushedBox.width, 320);
  // A half with only host commands keeps the viewport.
  *ctx->commandWritePointer++ = kLoadRasterMode;
  *ctx->commandWritePointer++ = RasterMode(ctx);
  kmx::icd::glFlush();
  EXPECT_EQ(flushedBox.x, 0);
  EXPECT_EQ(flushedBox.width, 320);
}

}  // namespace
}  // namespace kmx::icd::test
