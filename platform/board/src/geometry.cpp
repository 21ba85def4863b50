// The second engine: its device memory behind the aperture, and the
// execution of a transfer's record stream. All state of a rendering context
// lives in its device words (kmx/geometry.h ContextWords), so a context
// saved and reloaded by the display driver continues where it stopped.
#include <cstring>
#include <string>

#include "board_impl.h"
#include "geometry_pipeline.h"
#include "kmx/geometry.h"

namespace kmx {

namespace g = geometry;

namespace {

// The OpenGL defaults of a new context.
g::ContextWords DefaultContext() {
  // The braces zero the whole structure, so what follows sets mainly the defaults that are not
  // zero. The live tag is among them, which stops the next transfer from resetting the context
  // again.
  g::ContextWords c{};
  c.tag = g::kLiveContext;
  // Every fifth element of a 16-word matrix is on its diagonal, so elements 0, 5, 10 and 15 make
  // it the identity.
  for (int i = 0; i < 4; ++i) c.modelview[5 * i] = c.projection[5 * i] = c.textureMatrix[5 * i] = 1.0f;
  float near = 0.0f, far = 1.0f;
  // Copied byte for byte so the words hold the floats' bit patterns and not converted integers.
  std::memcpy(&c.viewport[2], &near, 4);
  std::memcpy(&c.viewport[5], &far, 4);
  for (int i = 0; i < 2; ++i) c.texGenPlanes[i][i] = 1.0f;  // s and t planes of object/eye linear
  for (uint32_t l = 0; l < g::kMaxLights; ++l) {
    g::LightWords& L = c.lights[l];
    L.ambient[0] = L.ambient[1] = L.ambient[2] = 0.0f;
    // Light 0 starts with white diffuse and specular colours, the others with black, as OpenGL
    // defines it.
    const float d = l == 0 ? 1.0f : 0.0f;
    for (int k = 0; k < 3; ++k) L.diffuse[k] = L.specular[k] = d;
    L.position[2] = 1.0f;
    L.spotDirection[2] = -1.0f;
    L.spotCutoff = 180.0f;
    L.constantAttenuation = 1.0f;
  }
  for (float& a : c.lightModelAmbient) a = 0.2f;
  c.modeBits = g::kModeSmooth;
  c.pointSize = 1.0f;
  c.line = {1.0f, 1, 0xFFFF};
  c.fog = {1.0f, {0, 0, 0}, 0.0f, 1.0f};
  // A face's material is four groups of four words: ambient, diffuse, specular, emission.
  // ApplyState finds a property at 4 * property, so the order here has to agree with it.
  for (auto& m : c.material) {
    m[0] = m[1] = m[2] = 0.2f, m[3] = 1.0f;    // ambient
    m[4] = m[5] = m[6] = 0.8f, m[7] = 1.0f;    // diffuse
    m[11] = 1.0f, m[15] = 1.0f;                // specular and emission alpha
  }
  return c;
}

// Copies n words of a record into the context words at word offset `at`.
void Put(uint32_t* ctx, size_t at, const uint32_t* src, size_t n) { std::memcpy(ctx + at, src, n * 4); }

// Turns an offsetof value into an index for ctx, which is addressed in 32-bit words.
constexpr size_t Word(size_t byteOffset) { return byteOffset / 4; }

// Applies one checked state record to the context words.
void ApplyState(uint32_t* ctx, const uint32_t* r) {
  const uint32_t h = r[0];
  // w is a cursor over the record's data. Optional parts carry no padding, so each one present
  // must move it by its exact size or those after it are read from the wrong place.
  const uint32_t* w = r + 1;
  switch (g::Classify(h)) {
    case g::Kind::ModeBits: {
      uint32_t& mode = ctx[Word(offsetof(g::ContextWords, modeBits))];
      // The first word says which bits change, the second gives their values. Mode 0b1100 with
      // mask 0b0110 and values 0b0010 becomes 0b1010.
      mode = (mode & ~w[0]) | (w[1] & w[0]);
      break;
    }
    case g::Kind::Transform: {
      if (h & g::kTransformModelview) Put(ctx, Word(offsetof(g::ContextWords, modelview)), w, 16), w += 16;
      if (h & g::kTransformProjection) Put(ctx, Word(offsetof(g::ContextWords, projection)), w, 16), w += 16;
      if (h & g::kTransformViewport)
        Put(ctx, Word(offsetof(g::ContextWords, viewport)), w, g::kViewportWords), w += g::kViewportWords;
      if (h & g::kTransformClipPlanes) {
        // One word both enables planes and tells which of them have equations in the record. With
        // bits 0 and 2 set, eight words follow, and plane 2 is read from the fifth.
        const uint32_t planes = *w++;
        ctx[Word(offsetof(g::ContextWords, clipEnables))] = g::ClipPlanesEnabled(planes);
        for (int p = 0; p < 6; ++p)
          if (planes & (1u << p)) Put(ctx, Word(offsetof(g::ContextWords, clipPlanes)) + 4 * p, w, 4), w += 4;
      }
      break;
    }
    case g::Kind::Texture: {
      if (h & g::kTextureGeneration) {
        const uint32_t sel = *w++;
        ctx[Word(offsetof(g::ContextWords, texGenSelector))] = sel;
        for (int c = 0; c < 4; ++c) {
          const uint32_t mode = (sel >> (4 * c)) & 0xF;
          // Only the two linear modes bring a plane of four words. A coordinate in another mode
          // has none in the record, and its stored plane is kept.
          if (mode == g::kGenEyeLinear || mode == g::kGenObjectLinear)
            Put(ctx, Word(offsetof(g::ContextWords, texGenPlanes)) + 4 * c, w, 4), w += 4;
        }
      }
      if (h & g::kTextureMatrix) Put(ctx, Word(offsetof(g::ContextWords, textureMatrix)), w, 16);
      break;
    }
    case g::Kind::Material: {
      const uint32_t reg = g::MaterialRegisterOf(h);
      // The low two bits choose the faces and the rest the property. Register 7 is face bits 3 and
      // property 1, so the same words go to offset 4 of both faces.
      const uint32_t face = reg & 3, property = reg >> 2;
      const size_t at = 4 * property, n = g::PropertyWords(static_cast<g::Property>(property));
      for (uint32_t f = 0; f < 2; ++f)
        if (face & (1u << f)) Put(ctx, Word(offsetof(g::ContextWords, material)) + f * g::kMaterialWords + at, w, n);
      break;
    }
    case g::Kind::Lights: {
      const uint32_t sel = *w++;
      // Enables sit in bits 16-23, apart from the low bits that say which lights have data here,
      // so a light can be switched on or off without sending its parameters again.
      ctx[Word(offsetof(g::ContextWords, lightsEnabled))] = (sel >> 16) & 0xFF;
      for (uint32_t l = 0; l < g::kMaxLights; ++l)
        if (sel & (1u << l)) Put(ctx, Word(offsetof(g::ContextWords, lights)) + l * g::kLightWords, w, g::kLightWords), w += g::kLightWords;
      break;
    }
    case g::Kind::LightModelAmbient: Put(ctx, Word(offsetof(g::ContextWords, lightModelAmbient)), w, 3); break;
    case g::Kind::PointSize: Put(ctx, Word(offsetof(g::ContextWords, pointSize)), w, 1); break;
    case g::Kind::LineState: Put(ctx, Word(offsetof(g::ContextWords, line)), w, 3); break;
    case g::Kind::Fog: Put(ctx, Word(offsetof(g::ContextWords, fog)), w, 6); break;
    default: break;
  }
}

}  // namespace

// Loads and stores reach the same memory through separate windows. An offset must lie in the right
// window, be a multiple of 4 and fall inside the memory; 8 bytes into the window is word 2.
// Anything else is a fault, and a load then returns 0.
uint32_t Board::Impl::DeviceLoad(uint32_t offset) {
  const auto& m = geometry.memory;
  if (offset >= kVexaReadWindow && offset < kVexaWriteWindow && !(offset & 3) &&
      (offset - kVexaReadWindow) / 4 < m.size())
    return m[(offset - kVexaReadWindow) / 4];
  AddFault(FaultKind::BadRegister, -1, "device-memory load at aperture offset " + engine::Hex(offset));
  return 0;
}

void Board::Impl::DeviceStore(uint32_t offset, uint32_t value) {
  auto& m = geometry.memory;
  if (offset >= kVexaWriteWindow && !(offset & 3) && (offset - kVexaWriteWindow) / 4 < m.size()) {
    m[(offset - kVexaWriteWindow) / 4] = value;
    return;
  }
  AddFault(FaultKind::BadRegister, -1,
           "device-memory store of " + engine::Hex(value) + " at aperture offset " + engine::Hex(offset));
}

// A transfer starts with the window record that names the screen and the
// context, and runs record by record to the end record. A bad record stops
// the transfer there: what ran before stays.
void Board::Impl::RunGeometry(const uint32_t* words, size_t count) {
  ++geometry.transfers;
  const uint32_t* p = words;
  const size_t n = count;
  auto fault = [&](size_t at, const std::string& what) {
    AddFault(FaultKind::Geometry, -1, "word " + std::to_string(at) + " of a " + std::to_string(n) + "-word transfer: " + what);
  };
  g::Measured m = g::Measure(p, n);
  if (m.kind != g::Kind::Window || m.fault != g::Fault::None) {
    fault(0, n ? "no window record: " + g::Describe(p, n) : std::string("empty transfer"));
    return;
  }
  const uint32_t screen = g::WindowScreen(p[0]);
  const uint32_t address = p[1];
  const VexaInfo& info = config.vexa;
  // Added in 64 bits so that a slot area near the top of the address range cannot wrap to a small
  // end.
  const uint64_t slotEnd = static_cast<uint64_t>(info.firstContextAddress) + info.contextMemorySize;
  // The order of these tests matters: the context size is known to be large enough, and the
  // address not below the first slot, before the subtraction and the modulo use them. With a first
  // slot at 0x1000 and a size of 0x400, 0x1800 is accepted and 0x1900 is not.
  if (screen >= config.screens || info.contextSize < g::kContextWords || address < info.firstContextAddress ||
      (address - info.firstContextAddress) % info.contextSize != 0 ||
      static_cast<uint64_t>(address) + info.contextSize > std::min<uint64_t>(slotEnd, geometry.memory.size())) {
    fault(0, "bad window record: " + g::Describe(p, n));
    return;
  }
  // Points into device memory itself, so state records take effect there at once and stay if a
  // later record fails.
  uint32_t* ctx = geometry.memory.data() + address;
  if (ctx[0] == g::kFreshContext) {
    const g::ContextWords d = DefaultContext();
    std::memcpy(ctx, &d, sizeof d);
    // A strip tail kept for this address belongs to the context that was there before and must not
    // join the new one's vertices.
    geometry.stripTails.erase(address);
  } else if (ctx[0] != g::kLiveContext) {
    fault(0, "bad context tag " + engine::Hex(ctx[0]) + " at device word " + std::to_string(address));
    return;
  }
  board::Screen& s = screens[screen];
  board::VertexCurrent current;
  // Carries the strip tail from one vertex record to the next, and through stripTails from one
  // transfer to the next. The lookup creates an empty entry for an address not seen before.
  current.stripTail = geometry.stripTails[address];
  std::vector<uint32_t> packets;
  // An empty window (one shown nowhere) only loads state.
  const bool drawn = p[4] != 0 && p[5] != 0;
  size_t pos = m.length;
  while (true) {
    if (pos >= n) {
      fault(pos, "no end record");
      break;
    }
    m = g::Measure(p + pos, n - pos);
    // Both cases leave the loop by break rather than return, so the strip tail is still saved and
    // the output moved after it.
    if (m.fault != g::Fault::None || m.kind == g::Kind::Window) {
      fault(pos, std::string(m.fault != g::Fault::None ? g::FaultName(m.fault) : "a second window record") + ": " +
                     g::Describe(p + pos, n - pos));
      break;
    }
    if (m.kind == g::Kind::End) break;
    if (!drawn && m.kind == g::Kind::PassThrough) {
      // nothing to draw into
    } else if (m.kind == g::Kind::PassThrough) {
      s.FlushInput();
      // Starts at 1 because the record's own header is not part of the packets it carries.
      for (size_t i = 1; i < m.length; ++i) s.executor.Feed(p[pos + i]);
    } else if (m.kind == g::Kind::Uniform || m.kind == g::Kind::Tagged) {
      ++geometry.vertexRecords;
      s.FlushInput();
      g::ContextWords words;
      std::memcpy(&words, ctx, sizeof words);
      packets.clear();
      // The registers are read anew for every vertex record, since packets fed to the executor
      // earlier in this transfer may have changed them.
      board::RunVertexRecord(words, current, {p[5], s.prot[1], s.plain[5]}, p + pos, packets);
      // The pipeline works on a copy of the context; writing it back lets the following records,
      // and later transfers, see what the vertices changed.
      std::memcpy(ctx, &words, sizeof words);
      // A window shown nowhere keeps what its vertices change (colour material).
      if (drawn)
        for (uint32_t w : packets) s.executor.Feed(w);
    } else {
      ApplyState(ctx, p + pos);
    }
    pos += m.length;
  }
  geometry.stripTails[address] = current.stripTail;
  s.MoveOutput();
  s.Progress();
}

}  // namespace kmx
