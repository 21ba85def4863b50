// The engine: packet assembly and the commands this board executes. Each
// command reads the registers it needs when it runs; every pixel it writes
// goes through WritePixel (rectangle fills through FillPlan, which makes the
// same decisions once a fill), so the pixel mode, raster function, plane
// mask, write enables and masking-plane tests apply the same way to all.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include <kmx/cosmetic_line.h>

#include "board_impl.h"

#ifdef KMX_BOARD_RASTER
#include "kmx/board_raster.h"
#endif

namespace kmx::board {

using namespace kmx::engine;

namespace {

// Flipping bit 12 and then subtracting 0x1000 carries the sign without a branch: 0x1FFF becomes
// 0x0FFF - 0x1000 = -1, and 5 becomes 0x1005 - 0x1000 = 5. Bits above the low 13 are dropped, so
// the result lies in -4096..4095.
int SignExtend13(uint32_t v) { return static_cast<int>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

uint32_t PlainReg(const Screen& s, Reg r) { return s.plain[RegIndex(r)]; }
uint32_t ProtReg(const Screen& s, Prot r) { return s.prot[RegIndex(r)]; }

// Registers as a command sees them when it starts.
struct State {
  uint32_t pixel;   // protected 8
  uint32_t kind;    // pixel kind, low four bits
  uint32_t raster;  // protected 1
  uint32_t enables; // protected 2
  uint32_t writes;  // protected 3
  uint32_t planeMask;
  uint32_t select;  // protected 7
  uint32_t rop;
  uint32_t depthFunc;
  // Drawing origin, two signed 13-bit fields of one protected register: x in bits 0-12, y in bits
  // 16-28.
  int ox, oy;

  // Members are initialised in the order they are declared, and kind is cut from pixel, so pixel
  // has to stay declared ahead of kind. The result is a snapshot: a register written after this
  // point does not reach the command holding it.
  explicit State(const Screen& s)
      : pixel(ProtReg(s, Prot::BufferSelect)),
        kind(pixel & kPixelKindMask),
        raster(ProtReg(s, Prot::RasterMode)),
        enables(ProtReg(s, Prot::ModeEnables)),
        writes(ProtReg(s, Prot::WriteEnables)),
        planeMask(ProtReg(s, Prot::PlaneMask)),
        select(ProtReg(s, Prot::PaletteSelect)),
        rop(PlainReg(s, Reg::RasterFunction)),
        depthFunc(PlainReg(s, Reg::DepthFunction)),
        ox(SignExtend13(ProtReg(s, Prot::Origin))),
        oy(SignExtend13(ProtReg(s, Prot::Origin) >> 16)) {}
  bool Texture() const { return (pixel & kPixelTexture) != 0; }
  bool WithIndex() const { return (pixel & kPixelWithIndex) != 0; }
};

// One pixel's worth of output on its way to WritePixel or FillPlan. The depth field counts when
// hasDepth is set; without it a colour write neither tests nor stores depth.
struct Fragment {
  uint32_t value = 0;
  bool hasDepth = false;
  uint32_t depth = 0;
  int palette = -1;   // -1: protected register 7
  bool copy = false;  // ignore the raster function
};

// Planes whose test bit (24 + k) is on: plane 0 passes where its bit is 1,
// planes 1-5 where it is 0.
bool MaskPasses(uint8_t mask, uint32_t raster) {
  // The shift lines test bit 24 + k up with mask bit k. With planes 0 and 2 tested (0b101), a mask
  // of 0b001 passes, while 0b101 fails on plane 2 and 0b000 fails on plane 0.
  const uint32_t tests = (raster & kRasterMaskPlanes) >> kRasterMaskPlaneShift;
  if (tests == 0) return true;
  if ((tests & 1) && !(mask & 1)) return false;
  return (tests & mask & ~WriteMaskPlane(0) & kWriteMaskPlanes) == 0;
}

uint32_t ReadColor(const BoardPixel& p, const State& st) {
  const uint32_t* buf;
  // Reading the shown buffer takes precedence over the A/B choice and is settled by the pixel's
  // own select value, so neighbouring pixels of one read can come from different buffers.
  if (st.pixel & kPixelReadShown)
    buf = p.select ? &p.b : &p.a;
  else
    buf = (st.pixel & kPixelReadB) ? &p.b : &p.a;
  return st.kind == kPixelColor8 ? (*buf & 0xFF) : *buf;
}

uint32_t ReadValue(const BoardPixel& p, const State& st) {
  if (st.kind == kPixelMask) return p.mask;
  if (st.kind == kPixelDepth) return p.depth;
  return ReadColor(p, st);
}

// Callers may pass coordinates off the screen: At gives nothing there and the write is dropped.
// The masking planes are tested first, whatever the pixel kind, so a pixel they protect keeps its
// colour, depth, mask, palette and select alike.
void WritePixel(Screen& s, const State& st, int x, int y, const Fragment& f) {
  const std::optional<Screen::PixelRef> p = s.At(x, y);
  if (!p) return;
  if (!MaskPasses(p->mask, st.raster)) return;
  if (st.kind == kPixelMask) {
    // A depth-tested fill marks only the pixels its depth passes at.
    if (f.hasDepth && (st.raster & kRasterDepthTest) && !kmx::raster::Compare(st.depthFunc, f.depth, p->depth))
      return;
    const uint8_t planes = static_cast<uint8_t>(st.writes & kWriteMaskPlanes);
    p->mask = static_cast<uint8_t>((p->mask & ~planes) | (f.value & planes));
    return;
  }
  // For this kind the value itself is the new depth. It is stored whole, with no depth test,
  // raster function or plane mask, and the palette and select writes below are not reached.
  if (st.kind == kPixelDepth) {
    p->depth = f.value;
    return;
  }
  if (f.hasDepth) {
    if ((st.raster & kRasterDepthTest) && !kmx::raster::Compare(st.depthFunc, f.depth, p->depth)) return;
    // Reached after the depth test has passed or was off, so a pixel that fails keeps its old
    // depth as well as its old colour.
    if (st.writes & kWriteDepth) p->depth = f.depth;
  }
  uint32_t* targets[2] = {nullptr, nullptr};
  // The select value is read here, before the last step of this function may change it, so the
  // colour lands in the buffer that was selected when the write began.
  if (st.pixel & kPixelWriteShown) {
    targets[0] = p->select ? &p->b : &p->a;
  } else {
    if (st.pixel & kPixelWriteA) targets[0] = &p->a;
    if (st.pixel & kPixelWriteB) targets[1] = &p->b;
  }
  // With 8-bit colour the mask is cut to the low byte, so the upper 24 bits of the stored word
  // survive. For r = 0x12345678 over d = 0xAABBCCDD the merge below gives 0xAABBCC78.
  const uint32_t mask = st.kind == kPixelColor8 ? (st.planeMask & 0xFF) : st.planeMask;
  for (uint32_t* t : targets) {
    if (!t) continue;
    const uint32_t d = *t;
    // Pixels written whole (images, copies, single pixels) blend as
    // fragments do.
    const uint32_t r = f.copy ? f.value : kmx::raster::BlendOrLogicOp(st.rop, f.value, d);
    *t = (r & mask) | (d & ~mask);
  }
  // A fragment that brings its own palette index wins over protected register 7; the -1 default is
  // what selects the register.
  if (st.writes & kWritePalette)
    p->palette = static_cast<uint8_t>((f.palette >= 0 ? f.palette : st.select) & kPaletteIndexMask);
  if (st.writes & kWriteSelect) p->select = static_cast<uint8_t>((st.select >> kSelectShift) & 1);
}

// Rectangle of a packet: position word and size word, origin added.
struct Rect {
  int x, y, w, h;
};
Rect PacketRect(const State& st, uint32_t pos, uint32_t size) {
  return {PackedX(pos) + st.ox, PackedY(pos) + st.oy, static_cast<int>(PackedWidth(size)),
          static_cast<int>(PackedHeight(size))};
}

// Line stipple (plain registers 4 and 5): pattern bit `index` of `length`,
// each bit repeated `factor` times; `count` pixels of the repeat are done.
struct Stipple {
  // Walks the pattern a pixel at a time. The control word holds length - 1 in bits 0-7, the factor
  // in bits 8-15, and the saved position: index from bit 16, count from bit 24.
  uint32_t pattern, length, factor, index, count;
  Stipple(uint32_t pat, uint32_t control, bool continues) {
    pattern = pat;
    length = (control & 0xFF) + 1;
    factor = (control >> 8) & 0xFF;
    // A factor of 0 is taken as 1, which also keeps the modulo two lines down from dividing by
    // zero.
    if (factor == 0) factor = 1;
    // The modulo brings a saved index back inside the current length, which may be shorter than
    // when it was stored. Without the continue flag the line starts at bit 0 of the pattern.
    index = continues ? ((control >> 16) & 0x1F) % length : 0;
    count = continues ? ((control >> 24) & 0xFF) % factor : 0;
  }
  // Returns the state for the current pixel and then advances, so it must be called once for every
  // pixel of the line, drawn or not. With length 2, factor 2 and pattern 0b01 the results run on,
  // on, off, off and repeat.
  bool Step() {
    const bool on = ((pattern >> (index & 31)) & 1) != 0;
    if (++count >= factor) {
      count = 0;
      index = (index + 1) % length;
    }
    return on;
  }
  // Length, factor and bits 21-23 are kept from the old control word; index and count go back
  // where the constructor looks for them when a later line continues this one.
  uint32_t Store(uint32_t control) const { return (control & 0x00E0FFFF) | (index << 16) | (count << 24); }
};

}  // namespace

void Screen::PushOutput(uint32_t word) {
  // Throttled, read-back reaches the output FIFO only as status reads go by.
  if (board->config.execution == ExecutionMode::Instant && pending.empty() && output.size() < outputCapacity) {
    output.push_back(word);
  } else {
    // Taken when the FIFO is full too, or when earlier words still wait: a word pushed straight to
    // the output then would overtake them. The job is one word long and carries its answer in
    // value.
    OutputJob j;
    j.value = word;
    j.total = 1;
    PushRead(j);
  }
  Progress();
}

void Screen::PushRead(const OutputJob& job) {
  // An empty job must stay out of the queue. TakePending drops a job when next reaches total after
  // a word is taken, so a total of 0 would never match and the job would block those behind it.
  if (job.total == 0) return;
  pending.jobs.push_back(job);
  pending.words += job.total;
}

// ---- Packet assembly ---------------------------------------------------------

void Executor::Log(const uint32_t* w, size_t n) {
  Screen& s = s_;
  const size_t limit = s.board->config.wordLogLimit;
  // Keeps what still fits below the limit: with a limit of 100 and 98 words logged, a block of 5
  // adds 2 and marks the log truncated. Testing the size first keeps the subtraction from
  // wrapping. Progress below counts all n words, kept or not.
  const size_t kept = s.log.size() < limit ? std::min(n, limit - s.log.size()) : 0;
  s.log.insert(s.log.end(), w, w + kept);
  if (kept < n) s.logTruncated = true;
  s.board->progress += n;
}

// Logging comes before execution in both Feed forms, so a word whose packet raises a fault is
// already in the log.
void Executor::Feed(uint32_t w) {
  Log(&w, 1);
  Take(w);
}

void Executor::Feed(const uint32_t* w, size_t n) {
  Log(w, n);
  size_t i = 0;
  while (i < n) {
    // Packets can run straight from the caller's block when none is open. Once packet_ holds the
    // start of one, its later words have to join it there, because a packet must lie in one piece
    // to run.
    if (packet_.empty()) {
      const size_t used = RunInPlace(w + i, n - i);
      if (used != 0) {
        i += used;
        continue;
      }
    }
    // A packet already open, one the block does not finish, or a word that
    // starts none: assembled word by word.
    Take(w[i++]);
  }
}

// Runs the packet at p without copying it and returns the words it used, or 0 when nothing was
// run. Unknown headers also return 0, which leaves the fault to Take, so it is reported once.
size_t Executor::RunInPlace(const uint32_t* p, size_t n) {
  const uint32_t h = p[0];
  const Packet first = DecodePacket(&h, 1);
  if (first.status == PacketStatus::Unknown) return 0;
  size_t length = 0;
  if (first.command == Command::Vec || first.command == Command::Tri || first.command == Command::PutPix) {
    const bool point = first.command == Command::PutPix;
    // The lower bound of 1 keeps the search below moving forward when the header gives a stride of
    // zero.
    const uint32_t stride = point ? PointStride(h) : std::max<uint32_t>(1, VertexStride(h));
    const uint32_t closer = point ? kPointEnd : VertexCloser(h);
    // The closing word is looked for at vertex starts alone, since a colour or coordinate inside a
    // vertex may hold the same value. With stride 3 the words tested are 1, 4, 7 and so on.
    for (size_t k = 1; k < n; k += stride)
      if (p[k] == closer) {
        length = k + 1;
        break;
      }
  } else if (first.status == PacketStatus::Complete) {
    // The header by itself was a complete packet; otherwise the length may depend on later words,
    // so the decoder is asked again with all that is at hand.
    length = first.length;
  } else {
    const Packet whole = DecodePacket(p, n);
    if (whole.status == PacketStatus::Complete) length = whole.length;
  }
  if (length != 0) RunPacket(p, length);
  return length;
}

// Assembles a packet over any number of calls. An open packet is in one of three states: stride_
// nonzero, waiting for a closing word; length_ nonzero, waiting for that many words; or both zero,
// with the length not yet known.
void Executor::Take(uint32_t w) {
  Screen& s = s_;
  packet_.push_back(w);
  if (packet_.size() == 1) {
    const Packet p = DecodePacket(&w, 1);
    length_ = 0;
    stride_ = 0;
    if (p.status == PacketStatus::Unknown) {
      // The word is dropped at once, so the next one is tried as a header again rather than being
      // swallowed as data.
      packet_.clear();
      s.board->AddFault(FaultKind::UnknownCommand, s.index,
                        p.command == Command::None ? "word " + Hex(w)
                                                   : std::string(CommandName(p.command)) + " " + Hex(w) +
                                                         " is not executed by this board");
      return;
    }
    if (p.command == Command::Vec || p.command == Command::Tri) {
      stride_ = std::max<uint32_t>(1, VertexStride(w));
      closer_ = VertexCloser(w);
      // nextVertex_ is the index in packet_ of the next word that may be the closer; word 0 is the
      // header, so the first candidate is word 1.
      nextVertex_ = 1;
      return;
    }
    if (p.command == Command::PutPix) {
      stride_ = PointStride(w);
      closer_ = kPointEnd;
      nextVertex_ = 1;
      return;
    }
    if (p.status == PacketStatus::Complete) {
      Run();
      return;
    }
    // May be 0 when the header does not settle the length; the later words then go through the
    // decoder again until it does.
    length_ = p.length;
    return;
  }
  if (stride_ != 0) {
    // packet_.size() - 1 is the index of the word just added. With stride 3 the closer is compared
    // at words 1, 4 and 7, the same places RunInPlace looks, so both paths end a packet at the
    // same word.
    if (packet_.size() - 1 == nextVertex_) {
      if (w == closer_) {
        Run();
        return;
      }
      nextVertex_ += stride_;
    }
    return;
  }
  // Still no length: decode again with one more word. The packet may turn out complete at this
  // very word, and then it has to run now, before the next header arrives.
  if (length_ == 0) {
    const Packet p = DecodePacket(packet_.data(), packet_.size());
    if (p.status == PacketStatus::Complete) {
      Run();
      return;
    }
    length_ = p.length;
    return;
  }
  if (packet_.size() >= length_) Run();
}

// Drops a partly assembled packet and returns how many words it held. closer_ and nextVertex_ can
// keep old values because they are read only while stride_ is nonzero, and Take sets them together
// with it.
size_t Executor::Abandon() {
  const size_t n = packet_.size();
  packet_.clear();
  length_ = 0;
  stride_ = 0;
  return n;
}

void Executor::Unsupported(uint32_t header, const char* what) {
  s_.board->AddFault(FaultKind::UnknownCommand, s_.index,
                     std::string(what) + " " + Hex(header) + " is not executed by this board");
}

void Executor::Run() {
  // The packet runs where it was assembled; clearing keeps the storage for
  // the next one.
  length_ = 0;
  stride_ = 0;
  // The handlers read directly from packet_'s storage, so it may be cleared only after this call
  // returns.
  RunPacket(packet_.data(), packet_.size());
  packet_.clear();
}

// Both ways of feeding end here with one whole packet. Raster reports a refusal through its result
// and the fault is raised here, whereas Execute raises its own.
void Executor::RunPacket(const uint32_t* p, size_t n) {
  if (primitive::IsRasterForm(p[0])) {
    if (!s_.Raster(p, n)) Unsupported(p[0], CommandName(Classify(p[0])));
  } else {
    s_.Execute(p, n);
  }
}

#ifdef KMX_BOARD_RASTER
// Hands the raster code pointers to the screen's own planes and registers instead of copies, so
// nothing needs copying back. A negative result from raster::Execute means the packet was not
// taken.
bool Screen::Raster(const uint32_t* p, size_t n) {
  raster::Context c;
  raster::Target& t = c.target;
  t.width = static_cast<int>(width);
  t.height = static_cast<int>(height);
  // Steps are in bytes and follow from the element type: on a 1280-wide screen a colour plane has
  // a pixel step of 4 and a row step of 5120, a select plane 1 and 1280.
  auto plane = [&](auto& pl, auto& values) {
    using T = std::remove_reference_t<decltype(values[0])>;
    pl.base = reinterpret_cast<uint8_t*>(values.data());
    pl.pixelStep = sizeof(T);
    pl.rowStep = static_cast<ptrdiff_t>(width) * static_cast<ptrdiff_t>(sizeof(T));
  };
  plane(t.colorA, colorA);
  plane(t.colorB, colorB);
  plane(t.depth, depth);
  plane(t.select, select);
  plane(t.palette, paletteIndex);
  plane(t.mask, mask);
  const BoardConfig& cfg = board->config;
  // With no texel memory the texture part of the context stays as it was constructed.
  if (!board->texels.empty()) {
    c.texture.texels = board->texels.data();
    c.texture.width = cfg.textureWidth;
    c.texture.height = cfg.textureHeight;
    c.texture.rowStride = cfg.textureWidth;
    c.texture.layout = cfg.boardId == kBoard202   ? raster::MipLayout::Wide
                       : cfg.boardId == kBoard204 ? raster::MipLayout::Narrow
                                                  : raster::MipLayout::None;
  }
  c.plain = plain.data();
  c.prot = prot.data();
  return raster::Execute(c, p, n) >= 0;
}
#else
// In a build without the raster code each raster-form packet is refused, and RunPacket turns that
// into an unknown-command fault.
bool Screen::Raster(const uint32_t*, size_t) { return false; }
#endif

// ---- Commands ----------------------------------------------------------------

namespace {

void LoadRegisters(Screen& s, const uint32_t* p, bool prot) {
  // Values follow the header in ascending bit order with no gaps, so k advances only on set bits:
  // low header bits 0x0012 put p[1] in register 1 and p[2] in register 4.
  size_t k = 1;
  for (int bit = 0; bit < 16; ++bit) {
    if (!((p[0] >> bit) & 1)) continue;
    const uint32_t v = p[k++];
    if (prot) {
      s.prot[bit] = v;
    } else if (bit == static_cast<int>(RegIndex(Reg::RasterMode))) {
      // Plain register 3 is the raster mode; the window masking-plane bits
      // 26-31 belong to protected loads only.
      uint32_t& mode = s.prot[RegIndex(Prot::RasterMode)];
      // The mode is kept in the protected file alone, where State reads it. The window bits come
      // from the old value and the rest from v.
      mode = (mode & kRasterWindowPlanes) | (v & ~kRasterWindowPlanes);
    } else {
      s.plain[bit] = v;
    }
  }
}

// Answers come out in ascending register order, one word for each set bit. A plain read of the
// raster mode fetches the protected copy, because LoadRegisters leaves no value in the plain slot.
void ReadRegisters(Screen& s, uint32_t w, bool prot) {
  for (int bit = 0; bit < 16; ++bit) {
    if (!((w >> bit) & 1)) continue;
    if (prot)
      s.PushOutput(s.prot[bit]);
    else
      s.PushOutput(bit == static_cast<int>(RegIndex(Reg::RasterMode)) ? ProtReg(s, Prot::RasterMode) : s.plain[bit]);
  }
}

// A rectangle cut to the frame buffer, as [x0, x1) by [y0, y1).
struct Span {
  int x0, y0, x1, y1;
};
// The sums are made in 64 bits so a far corner cannot overflow before it is clamped. On a
// 1280-wide screen x = -10, w = 30 gives [0, 20), and x = 1300 gives the empty [1280, 1280).
Span Clip(const Screen& s, const Rect& r) {
  const int64_t w = s.width, h = s.height;
  Span c;
  c.x0 = static_cast<int>(std::clamp<int64_t>(r.x, 0, w));
  c.y0 = static_cast<int>(std::clamp<int64_t>(r.y, 0, h));
  c.x1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.x) + r.w, 0, w));
  c.y1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.y) + r.h, 0, h));
  // Keeps the extent from going negative, which BitBlt relies on when it sizes its buffer from the
  // result.
  if (c.x1 < c.x0) c.x1 = c.x0;
  if (c.y1 < c.y0) c.y1 = c.y0;
  return c;
}

// A fill writes one fragment everywhere, so every decision WritePixel makes
// from the registers is made once; only the tests that read the pixel
// (masking planes, depth, the raster function) stay in the row loop.
// n words of p set to v. The compiler leaves a plain loop scalar; a clear
// is mostly this, so it stores four words at a time (or lets memset do it
// when every byte of v is the same, as for black and the farthest depth).
void FillWords(uint32_t* p, size_t n, uint32_t v) {
  // True when the four bytes are equal: 0x7F7F7F7F can go to memset, 0x00FF0000 cannot.
  if ((v & 0xFF) * 0x01010101u == v) {
    std::memset(p, static_cast<int>(v & 0xFF), n * sizeof *p);
    return;
  }
  typedef uint32_t Quad __attribute__((vector_size(16)));
  const Quad q = {v, v, v, v};
  size_t k = 0;
  // memcpy is used for the store because p + k need not be 16-byte aligned. For n = 10 this writes
  // words 0-7 and the loop below writes words 8 and 9.
  for (; k + 4 <= n; k += 4) std::memcpy(p + k, &q, sizeof q);
  for (; k < n; ++k) p[k] = v;
}

// The plane arrays of a screen.
struct Planes {
  // Raw pointers into the screen's vectors, good only while those are not resized. One index
  // addresses the same pixel in all six.
  uint32_t *colorA, *colorB, *depth;
  uint8_t *select, *palette, *mask;
  explicit Planes(Screen& s)
      : colorA(s.colorA.data()),
        colorB(s.colorB.data()),
        depth(s.depth.data()),
        select(s.select.data()),
        palette(s.paletteIndex.data()),
        mask(s.mask.data()) {}
};

// Built once from State and Fragment, then applied by Row to runs of pixel indexes. Tests, buffers
// and masks are chosen by the same rules as in WritePixel, so a change to those rules has to be
// made in both places.
struct FillPlan {
  enum class Kind { Mask, Depth, Color } kind;
  uint8_t maskTests;        // masking planes tested (bits 0-5); plane 0 passes where set
  bool depthTest;           // false also when the function always passes
  uint32_t depthFunc, depth, value;
  uint8_t maskPlanes;       // mask memory: planes written
  bool writeDepth, shown, writeA, writeB, copy;
  uint32_t rop, planeMask;
  bool writePalette, writeSelect;
  uint8_t palette, select;

  FillPlan(const State& st, const Fragment& f) {
    kind = st.kind == kPixelMask ? Kind::Mask : st.kind == kPixelDepth ? Kind::Depth : Kind::Color;
    maskTests = static_cast<uint8_t>((st.raster & kRasterMaskPlanes) >> kRasterMaskPlaneShift);
    depthFunc = st.depthFunc;
    // Function 7 always passes, so its test is dropped here; that lets an ordinary clear reach the
    // PlainRow path, which cannot test anything.
    depthTest = f.hasDepth && (st.raster & kRasterDepthTest) && (depthFunc & 7) != 7;
    depth = f.depth;
    value = f.value;
    maskPlanes = static_cast<uint8_t>(st.writes & kWriteMaskPlanes);
    writeDepth = f.hasDepth && (st.writes & kWriteDepth);
    shown = (st.pixel & kPixelWriteShown) != 0;
    // Writing the shown buffer rules out the fixed choices, as in WritePixel, so writeA and writeB
    // are both false whenever shown is true.
    writeA = !shown && (st.pixel & kPixelWriteA);
    writeB = !shown && (st.pixel & kPixelWriteB);
    rop = st.rop;
    // Function 3 stores the source unchanged, so it is treated like a fast fill: Put skips the
    // logic operation and Row may use PlainRow.
    copy = f.copy || (rop & 0xF) == 3;
    planeMask = st.kind == kPixelColor8 ? (st.planeMask & 0xFF) : st.planeMask;
    writePalette = (st.writes & kWritePalette) != 0;
    writeSelect = (st.writes & kWriteSelect) != 0;
    palette = static_cast<uint8_t>((f.palette >= 0 ? f.palette : st.select) & kPaletteIndexMask);
    select = static_cast<uint8_t>((st.select >> kSelectShift) & 1);
  }

  // The same rule as MaskPasses, with the test bits already shifted down to the mask's own
  // positions.
  bool Passes(uint8_t mask) const {
    if ((maskTests & 1) && !(mask & 1)) return false;
    return (maskTests & mask & ~WriteMaskPlane(0) & kWriteMaskPlanes) == 0;
  }

  // Takes the stored word by reference because bits outside planeMask must come back from its old
  // value, even when the source is copied.
  void Put(uint32_t& t) const {
    const uint32_t d = t;
    const uint32_t r = copy ? value : kmx::raster::LogicOp(rop, value, d);
    t = (r & planeMask) | (d & ~planeMask);
  }

  // The two tests are template arguments, so a fill that needs neither pays for neither inside the
  // loop. The select plane is read to pick the shown buffer before the last line may overwrite it.
  template <bool kMaskTest, bool kDepthTest>
  void ColorRow(const Planes& pl, size_t i, size_t end) const {
    for (; i != end; ++i) {
      if (kMaskTest && !Passes(pl.mask[i])) continue;
      if (kDepthTest && !kmx::raster::Compare(depthFunc, depth, pl.depth[i])) continue;
      if (writeDepth) pl.depth[i] = depth;
      if (shown) {
        Put(pl.select[i] ? pl.colorB[i] : pl.colorA[i]);
      } else {
        if (writeA) Put(pl.colorA[i]);
        if (writeB) Put(pl.colorB[i]);
      }
      if (writePalette) pl.palette[i] = palette;
      if (writeSelect) pl.select[i] = select;
    }
  }

  // Pixels [i, end) of one row.
  void Row(const Planes& pl, size_t i, size_t end) const {
    // Mask and depth fills touch their own plane and return early; colour, palette and select stay
    // as they were.
    if (kind == Kind::Mask) {
      for (; i != end; ++i) {
        if (maskTests && !Passes(pl.mask[i])) continue;
        if (depthTest && !kmx::raster::Compare(depthFunc, depth, pl.depth[i])) continue;
        pl.mask[i] = static_cast<uint8_t>((pl.mask[i] & ~maskPlanes) | (value & maskPlanes));
      }
      return;
    }
    // depthTest is left out of this loop on purpose: writing the depth plane directly ignores the
    // depth function, as WritePixel does for this kind.
    if (kind == Kind::Depth) {
      for (; i != end; ++i)
        if (!maskTests || Passes(pl.mask[i])) pl.depth[i] = value;
      return;
    }
    // PlainRow is taken when no test reads the pixel, the buffers are fixed, and the source
    // replaces all 32 bits. An 8-bit fill has a plane mask of at most 0xFF, so it goes through
    // ColorRow, as does one aimed at the shown buffer.
    if (maskTests)
      depthTest ? ColorRow<true, true>(pl, i, end) : ColorRow<true, false>(pl, i, end);
    else if (depthTest)
      ColorRow<false, true>(pl, i, end);
    else if (!shown && copy && planeMask == 0xFFFFFFFF)
      PlainRow(pl, i, end);
    else
      ColorRow<false, false>(pl, i, end);
  }

  // No test reads the pixel and the colour is stored whole: each plane
  // written is filled, one loop for each set of planes.
  template <bool kDepth, bool kA, bool kB, bool kPalette, bool kSelect>
  static void PlainRowOf(const FillPlan& f, const Planes& pl, size_t i, size_t end) {
    if constexpr (kDepth) FillWords(pl.depth + i, end - i, f.depth);
    if constexpr (kA) FillWords(pl.colorA + i, end - i, f.value);
    if constexpr (kB) FillWords(pl.colorB + i, end - i, f.value);
    if constexpr (kPalette) std::memset(pl.palette + i, f.palette, end - i);
    if constexpr (kSelect) std::memset(pl.select + i, f.select, end - i);
  }
  using PlainRowFn = void (*)(const FillPlan&, const Planes&, size_t, size_t);
  template <size_t... I>
  static constexpr std::array<PlainRowFn, sizeof...(I)> PlainRows(std::index_sequence<I...>) {
    return {&PlainRowOf<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0>...};
  }
  void PlainRow(const Planes& pl, size_t i, size_t end) const {
    static constexpr std::array<PlainRowFn, 32> kRows = PlainRows(std::make_index_sequence<32>());
    // The weights must match those in PlainRows. A clear of depth and buffer A picks entry 1 | 2 =
    // 3, which runs two FillWords calls and nothing else.
    kRows[(writeDepth ? 1 : 0) | (writeA ? 2 : 0) | (writeB ? 4 : 0) | (writePalette ? 8 : 0) | (writeSelect ? 16 : 0)](
        *this, pl, i, end);
  }
};

void Fill(Screen& s, const uint32_t* p, bool fast) {
  const State st(s);
  const Rect r = PacketRect(st, p[1], p[2]);
  Fragment f;
  f.value = PlainReg(s, Reg::Color);
  f.hasDepth = true;
  f.depth = PlainReg(s, Reg::Depth);
  // The fast form ignores the raster function; plane mask, masking planes and depth test still
  // apply.
  f.copy = fast;
  const Span c = Clip(s, r);
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
  const FillPlan plan(st, f);
  const Planes pl(s);
  if (c.x0 == 0 && c.x1 == static_cast<int>(s.width)) {
    // Whole rows lie one after another in each plane: one run does them all.
    const size_t first = static_cast<size_t>(s.Index(0, c.y0));
    // On a 1280-wide screen rows [10, 20) become the single run [12800, 25600), which gives
    // FillWords one long stretch instead of ten short ones.
    plan.Row(pl, first, first + static_cast<size_t>(c.y1 - c.y0) * s.width);
    return;
  }
  for (int y = c.y0; y < c.y1; ++y) {
    const size_t row = static_cast<size_t>(s.Index(c.x0, y));
    plan.Row(pl, row, row + static_cast<size_t>(c.x1 - c.x0));
  }
}

void BitBlt(Screen& s, const uint32_t* p) {
  const State st(s);
  const Rect src = PacketRect(st, p[1], p[2]);
  const int dx = PackedX(p[3]) + st.ox, dy = PackedY(p[3]) + st.oy;
  // Only destination pixels on the screen are written; the source they need
  // is read whole first, so any overlap reads what was there before.
  const Span d = Clip(s, {dx, dy, src.w, src.h});
  const int w = d.x1 - d.x0, h = d.y1 - d.y0;
  // What clipping cut from the left or top of the destination is skipped in the source too: with
  // dx = -5 the first pixel written is x = 0, and it is read from src.x + 5.
  const int sx = src.x + (d.x0 - dx), sy = src.y + (d.y0 - dy);
  std::vector<BoardPixel> copy(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Marks the pixels whose source was on the screen. The others are still written below, with the
  // value 0.
  std::vector<bool> inside(copy.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const ptrdiff_t q = s.Index(sx + x, sy + y);
      if (q >= 0) {
        copy[i] = s.Get(static_cast<size_t>(q));
        inside[i] = true;
      }
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      Fragment f;
      f.value = inside[i] ? ReadValue(copy[i], st) : 0;
      // The palette index travels with the pixel in this mode; otherwise protected register 7
      // supplies it. No depth is attached, so a colour copy is not depth-tested.
      if (st.WithIndex()) f.palette = copy[i].palette;
      WritePixel(s, st, d.x0 + x, d.y0 + y, f);
    }
}

// Block puts: `k` words a pixel. `pixels` words of data follow word 4.
void PutBlock(Screen& s, const uint32_t* p, size_t n, int k) {
  const State st(s);
  // The header, position, size and word 3 come before the data, so n must be at least 4. The loops
  // below also stop at the end of the data if the size word asks for more.
  const size_t data = n - 4;
  const uint32_t* d = p + 4;
  // Texture memory takes the words directly: neither the drawing origin nor the tests in
  // WritePixel apply. With two words a pixel the first of each pair is stored.
  if (st.Texture()) {
    const uint32_t base = PlainReg(s, Reg::TextureBase);
    const uint32_t w = PackedWidth(p[2]), h = PackedHeight(p[2]);
    // Board 204: column bit 10 is the force bit of its 1024-texel-wide memory.
    const uint32_t column = s.board->config.boardId == kBoard204 ? base & 0x3FF : base & 0xFFFF;
    // The register holds the base row in its upper half and the base column in its lower bits. For
    // base 0x00400010 and position (2, 3) the first texel is column 18, row 67.
    const uint32_t x0 = column + static_cast<uint32_t>(PackedX(p[1]));
    const uint32_t y0 = (base >> 16) + static_cast<uint32_t>(PackedY(p[1]));
    // A zero width makes w * h zero, so the loop body, which divides by w, is not entered.
    for (uint32_t i = 0; i < w * h && (i + 1) * k <= data; ++i)
      s.board->StoreTexel(x0 + i % w, y0 + i / w, d[i * k]);
    return;
  }
  const Rect r = PacketRect(st, p[1], p[2]);
  size_t i = 0;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x, ++i) {
      // Stops before a pixel whose words are not all present.
      if ((i + 1) * k > data) return;
      Fragment f;
      f.value = d[i * k];
      if (k == 2) {
        // The second word of a pair is a palette index (low three bits) or a depth, depending on
        // the pixel mode. A depth given this way is tested and stored like that of any other
        // fragment.
        if (st.WithIndex()) {
          f.palette = static_cast<int>(d[i * 2 + 1] & 7);
        } else {
          f.hasDepth = true;
          f.depth = d[i * 2 + 1];
        }
      }
      WritePixel(s, st, r.x + x, r.y + y, f);
    }
}

void PutBlock8(Screen& s, const uint32_t* p, size_t n) {
  const State st(s);
  const Rect r = PacketRect(st, p[1], p[2]);
  // Rows start on a word boundary: five pixels take two words, and the last three bytes are
  // skipped.
  const size_t rowWords = (static_cast<size_t>(r.w) + 3) / 4;
  const size_t data = n - 4;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const size_t word = static_cast<size_t>(y) * rowWords + static_cast<size_t>(x) / 4;
      if (word >= data) return;
      Fragment f;
      // The leftmost pixel sits in the lowest byte: x = 6 is bits 16-23 of the row's second word.
      f.value = (p[4 + word] >> (8 * (x % 4))) & 0xFF;
      WritePixel(s, st, r.x + x, r.y + y, f);
    }
}

// Block reads are produced word by word as the output FIFO takes them.
void GetBlock(Screen& s, const uint32_t* p, Command c) {
  const State st(s);
  const Rect r = PacketRect(st, p[1], p[2]);
  OutputJob j;
  j.command = static_cast<int>(c);
  // The pixel mode is saved with the job because the words are made later, when the register may
  // already hold something else. The pixels themselves are read at that later time.
  j.value = st.pixel;
  j.x = r.x;
  j.y = r.y;
  j.w = r.w;
  j.h = r.h;
  const uint64_t pixels = static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  // Words the host will read: for a 5 by 2 block that is 4 for GetBlk8 (two a row), 10 for
  // GetBlk32 and 20 for GetBlk32x.
  j.total = c == Command::GetBlk8 ? ((static_cast<uint64_t>(r.w) + 3) / 4) * r.h
            : c == Command::GetBlk32x ? 2 * pixels
                                      : pixels;
  s.PushRead(j);
  s.Progress();
}

void PutBitMap(Screen& s, const uint32_t* p, size_t n) {
  const State st(s);
  const Rect r = PacketRect(st, p[1], p[2]);
  const uint32_t image = p[3];
  const uint32_t a = ImageBitOffset(image);
  // The offset shifts the first pixel of every row, so it counts toward the row size: 10 pixels at
  // offset 3 need (10 + 3 + 7) >> 3 = 2 bytes, or a stride of 4 when rows are padded.
  const size_t rowBytes = (static_cast<size_t>(r.w) + a + 7) >> 3;
  const size_t stride = (image & kImageRowsPadded) ? (rowBytes + 3) & ~size_t{3} : rowBytes;
  const size_t dataBytes = (n - 4) * 4;
  const bool opaque = (p[0] & kBitMapOpaque) != 0;
  const bool maskMemory = st.kind == kPixelMask;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const size_t bit = a + static_cast<size_t>(x);
      const size_t byte = static_cast<size_t>(y) * stride + (bit >> 3);
      if (byte >= dataBytes) return;
      // Bits run from the lowest up within a byte, and bytes from the lowest up within a word.
      // With offset 3, x = 7 is bit 10 of the row: byte 1, bit 2.
      const bool on = ((p[4 + byte / 4] >> (8 * (byte % 4) + (bit & 7))) & 1) != 0;
      Fragment f;
      if (maskMemory) {
        // Mask memory takes the bits themselves, 1 and 0 alike.
        f.value = on ? kWriteMaskPlanes : 0;
      } else if (on) {
        f.value = PlainReg(s, Reg::Color);
      } else if (opaque) {
        f.value = PlainReg(s, Reg::Background);
      } else {
        // A 0 bit in a transparent bitmap leaves the pixel wholly untouched, its palette and
        // select included.
        continue;
      }
      WritePixel(s, st, r.x + x, r.y + y, f);
    }
}

void PutPix(Screen& s, const uint32_t* p, size_t n) {
  const State st(s);
  const uint32_t stride = PointStride(p[0]);
  // Format 1 puts a colour word right after each position word; other formats draw the point in
  // the colour register.
  const uint32_t colorFormat = (p[0] >> 20) & 3;
  // The last word is the closer, so points must end before it. For n = 6 and stride 2 the points
  // start at words 1 and 3, and word 5 is not read as one.
  for (size_t i = 1; i + stride <= n - 1; i += stride) {
    Fragment f;
    f.value = colorFormat == 1 ? p[i + 1] : PlainReg(s, Reg::Color);
    f.hasDepth = true;
    f.depth = PlainReg(s, Reg::Depth);
    WritePixel(s, st, PackedX(p[i]) + st.ox, PackedY(p[i]) + st.oy, f);
  }
}

// Integer polylines: every segment includes both end points
// (kmx/cosmetic_line.h), so a vertex shared by two segments is written twice,
// as the display driver's clipped lines write it.
void Segment(Screen& s, const State& st, int x0, int y0, int x1, int y1, Stipple* stipple) {
  const CosmeticSegment line(x0, y0, x1, y1);
  Fragment f;
  f.value = PlainReg(s, Reg::Color);
  f.hasDepth = true;
  f.depth = PlainReg(s, Reg::Depth);
  // Step runs for each pixel of a stippled line, also those WritePixel will reject, so the pattern
  // does not shift when part of the line is off the screen or masked.
  for (int64_t i = 0; i < line.Pixels(); ++i)
    if (!stipple || stipple->Step()) WritePixel(s, st, int(line.X(i)), int(line.Y(i)), f);
}

void IntegerVec(Screen& s, const uint32_t* p, size_t n) {
  const State st(s);
  const uint32_t header = p[0];
  // A header with its own mode needs the bit set both in itself and in the mode enables; without
  // that flag the raster mode register decides and the header bit is ignored.
  auto feature = [&](uint32_t bit) {
    return (header & kModeOwnMode) ? (header & bit) && (st.enables & bit) : (st.raster & bit) != 0;
  };
  const bool segments = feature(kModeSegments);
  const bool stippled = feature(kModeStippled);
  Stipple stipple(PlainReg(s, Reg::StipplePattern), PlainReg(s, Reg::StippleControl), (header & kModeStippleContinues) != 0);
  const uint32_t stride = std::max<uint32_t>(1, VertexStride(header));
  // The header and the closer are not vertex data: n = 8 with stride 2 gives three points.
  const size_t points = (n - 2) / stride;
  auto pt = [&](size_t i, int& x, int& y) {
    x = PackedX(p[1 + i * stride]) + st.ox;
    y = PackedY(p[1 + i * stride]) + st.oy;
  };
  // Separate segments use up vertices in pairs, so an odd last one draws nothing; a polyline moves
  // on by one and reuses the end point. Writing the test as i + 1 < points also covers zero
  // points.
  for (size_t i = 0; i + 1 < points; i += segments ? 2 : 1) {
    int x0, y0, x1, y1;
    pt(i, x0, y0);
    pt(i + 1, x1, y1);
    Segment(s, st, x0, y0, x1, y1, stippled ? &stipple : nullptr);
  }
  // One Stipple runs through all segments of the packet, and its final position is saved here for
  // a following Vec that asks to continue.
  if (stippled) s.plain[RegIndex(Reg::StippleControl)] = stipple.Store(PlainReg(s, Reg::StippleControl));
}

void LoadPalette(Screen& s, const uint32_t* p, size_t n) {
  // The mask wraps the address at the end of palette memory, both here and after each entry, so a
  // long load goes on from entry 0. It works as a wrap because the size is a power of two.
  uint32_t address = p[1] & (kPaletteMemory - 1);
  for (size_t i = 3; i < n; ++i) {
    s.palette[address] = p[i] & 0xFFFFFF;
    address = (address + 1) & (kPaletteMemory - 1);
  }
}

}  // namespace

// Expects one whole packet: the handlers index p by its fixed layout and use n to bound the data.
// Drawing is finished when this returns, but block reads are merely queued and are filled in by
// TakePending.
void Screen::Execute(const uint32_t* p, size_t n) {
  const Command c = Classify(p[0]);
  switch (c) {
    case Command::LoadRegister: LoadRegisters(*this, p, false); break;
    case Command::LoadProtRegister: LoadRegisters(*this, p, true); break;
    case Command::ReadRegister: ReadRegisters(*this, p[0], false); break;
    case Command::ReadProtRegister: ReadRegisters(*this, p[0], true); break;
    case Command::Noop:
    case Command::pNoop:
    case Command::Wait: break;  // every command before has finished already
    case Command::RecFill: Fill(*this, p, false); break;
    case Command::FastRecFill: Fill(*this, p, true); break;
    case Command::BitBlt: BitBlt(*this, p); break;
    case Command::PutBlk32: PutBlock(*this, p, n, 1); break;
    case Command::PutBlk32x: PutBlock(*this, p, n, 2); break;
    case Command::PutBlk8: PutBlock8(*this, p, n); break;
    case Command::GetBlk8:
    case Command::GetBlk32:
    case Command::GetBlk32x: GetBlock(*this, p, c); break;
    case Command::PutBitMap: PutBitMap(*this, p, n); break;
    case Command::PutPix: PutPix(*this, p, n); break;
    case Command::Vec: IntegerVec(*this, p, n); break;
    case Command::LoadVSM: LoadPalette(*this, p, n); break;
    default:
      board->AddFault(FaultKind::UnknownCommand, index,
                      std::string(CommandName(c)) + " " + Hex(p[0]) + " is not executed by this board");
      break;
  }
}

// Produces the next read-back word. The queue must not be empty, since its front is used
// unchecked.
uint32_t Screen::TakePending() {
  OutputJob& j = pending.jobs.front();
  const uint64_t i = j.next++;
  --pending.words;
  uint32_t word = j.value;
  // A job without a command, as PushOutput makes, already holds its answer in value. For a block
  // read value is the saved pixel mode, which replaces the current one in the State below; kind
  // has to be derived from it again.
  if (j.command >= 0) {
    State st(*this);
    st.pixel = j.value;
    st.kind = j.value & kPixelKindMask;
    if (static_cast<Command>(j.command) == Command::GetBlk8) {
      // Word i counts along rows of whole words: for a width of 10 there are 3 a row, so i = 5 is
      // row 1, starting 8 pixels in.
      const uint64_t perRow = (static_cast<uint64_t>(j.w) + 3) / 4;
      const int y = j.y + static_cast<int>(i / perRow), x = j.x + static_cast<int>(i % perRow) * 4;
      word = 0;
      for (int b = 0; b < 4; ++b) {
        const ptrdiff_t q = Index(x + b, y);
        // Bytes for pixels off the screen read as 0. In the last word of a row the bytes past the
        // block's width come from the neighbouring pixels.
        word |= (q >= 0 ? ReadColor(Get(static_cast<size_t>(q)), st) & 0xFF : 0) << (8 * b);
      }
    } else {
      const bool two = static_cast<Command>(j.command) == Command::GetBlk32x;
      // GetBlk32x gives two words a pixel: even ones the value, odd ones the palette index or
      // depth. So i = 7 is the second word of pixel 3.
      const uint64_t k = two ? i / 2 : i;
      const BoardPixel px = Get(j.x + static_cast<int>(k % j.w), j.y + static_cast<int>(k / j.w));
      if (two && (i & 1))
        word = st.WithIndex() ? px.palette : px.depth;
      else
        word = ReadValue(px, st);
    }
  }
  // The job is popped last because j refers into the queue and must stay valid until the word is
  // made.
  if (j.next == j.total) pending.jobs.pop_front();
  return word;
}

}  // namespace kmx::board
