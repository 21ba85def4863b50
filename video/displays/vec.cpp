// Line packets of the software interpreter, cut to one screen. A strip is
// broken where it leaves the screen and reopened where it comes back; the
// stipple register is reloaded after each break so that the dash pattern
// runs on as if the line had not been cut.
#include <algorithm>
#include <cmath>

#include "softclip.h"

using namespace softclip;

namespace {

constexpr ULONG kReadStipple = eng::ReadRegister(eng::Reg::StippleControl);
constexpr ULONG kLoadStipple = eng::LoadRegister(eng::Reg::StippleControl);
constexpr ULONG kReadSmoothLine = eng::ReadRegister(eng::Reg::SmoothLine);
constexpr ULONG kReadColour = eng::ReadRegister(eng::Reg::Color);
// Piece packets of stippled anti-aliased segments near an edge: aliased,
// independent pairs, continuing the stipple from the register.
constexpr ULONG kPieceBit3 = 0x0008;
constexpr ULONG kPieceStripBits = prim::kModeSegments | kPieceBit3 | prim::kModeStippleContinues;
constexpr ULONG kPieceSegmentBits = kPieceBit3 | prim::kModeStippleContinues;

struct VecCall {
  ScreenRecord* s;
  Layout layout;
  ULONG header;
  bool stippled, flat;
  SHORT dx, dy;
  LONG w, h;
  Bounds bounds;
  Stipple stipple;
  ULONG entryRegister = 0;
  // Anti-aliased: 1 two pixels across, 2 three; the colour-source flag (0:
  // the colour register's bytes stand in for a packet without colour).
  int footprint = 2;
  int colourSource = 1;
  float regColour[4] = {};

  int HasZ() const { return layout.format.depth; }
  int HasColour() const { return layout.format.color != 0; }
  int HasAlpha() const { return layout.format.alpha || layout.format.color == 1; }

  void CloseAndReopen() {
    Put(s, prim::kVertexEnd);
    Put(s, header);
  }
  void LoadStipple(ULONG value, ULONG reopenWith) {
    Put(s, prim::kVertexEnd);
    Put(s, kLoadStipple);
    Put(s, value);
    Put(s, reopenWith);
  }
  int Cut(StreamVertex& a, StreamVertex& b) const {
    return clipLine(a, b, -0.5f, -0.5f, float(w) - 0.5f, float(h) - 0.5f, HasZ(), HasColour(), HasAlpha(), flat, dx,
                    dy);
  }
  int Skip(const StreamVertex& a, const StreamVertex& b, const StreamVertex& cut) const {
    (void)b;
    return EngineSkip(a, b, cut);
  }
  void Send(const StreamVertex& v) const { SendStreamVertex(s, layout, v); }

  // A vertex as the anti-aliased paths use it: without colour, the colour
  // register's; float colour without alpha has alpha 1, as the engine has it.
  StreamVertex Read(const ULONG* v, size_t k) const {
    StreamVertex r = ReadStreamVertex(layout, v + k * layout.format.stride);
    if (layout.format.color == 0) {
      r.red = regColour[0];
      r.green = regColour[1];
      r.blue = regColour[2];
      r.alpha = regColour[3];
    } else if (layout.format.color == 2 && !layout.format.alpha) {
      r.alpha = 1.0f;
    }
    return r;
  }
  // Bytes (colour register, packed colour) go to the rasterizer as they are.
  int ScaleColour() const { return layout.format.color == 2 ? colourSource : 0; }
  // The whole segment, stepped as the engine steps it; what falls off the
  // screen is dropped pixel by pixel, so the pixels on it are the engine's.
  void Software(const StreamVertex& a, const StreamVertex& b) const {
    ZquornSWAAVec(a, b, 0, 0, w, h, dx, dy, flat, footprint, ScaleColour(), s);
  }
  // Where the packet's stipple began: the register's position when the
  // packet continues it, else the first bit.
  ULONG EntryPosition() const {
    return (header & prim::kModeStippleContinues) ? entryRegister
                                                  : eng::StippleControl(entryRegister & 0xFF, stipple.factor, 0, 0);
  }
  // n pixels past it; at 0 the entry position itself (the reload arithmetic
  // would step to the next bit there).
  ULONG Position(int n) const { return n == 0 ? EntryPosition() : StippleReloadValue(stipple, n); }
  Bounds Safe() const { return SafeAABounds(w, h); }
  Bounds Outer() const { return OuterAABounds(w, h); }
  Bounds Screen() const { return ScreenBounds(w, h); }
  int SoftCut(StreamVertex& a, StreamVertex& b) const {
    return clipLine(a, b, -1.5f, -1.5f, float(w) + 0.5f, float(h) + 0.5f, HasZ(), HasColour(), HasAlpha(), flat, dx,
                    dy);
  }
};

// A cut end is moved on along the segment to a whole pixel position: a cut
// start to the first column (row, y-major) it draws, a cut end to the first
// one past what stays on the screen, which the engine leaves out. The clip
// edges lie halfway between pixels, where the engine's rounding could go
// either way; on whole positions the stipple steps come out exact.
StreamVertex OnColumn(const VecCall& c, const StreamVertex& start, const StreamVertex& end, const StreamVertex& cut,
                      bool isStart) {
  const bool y = std::fabs(double(end.y) - start.y) > std::fabs(double(end.x) - start.x);
  const double s0 = y ? start.y : start.x, d = (y ? end.y : end.x) - s0;
  if (d == 0) return cut;
  const double v = y ? cut.y : cut.x;
  const double column = isStart ? (d > 0 ? std::ceil(v) : std::floor(v))
                                : (d > 0 ? std::floor(v) + 1 : std::ceil(v) - 1);
  const double t = (column - s0) / d;
  StreamVertex r = cut;
  auto lerp = [t](float a, float b) { return float(double(a) + t * (double(b) - a)); };
  r.x = y ? lerp(start.x, end.x) : float(column);
  r.y = y ? float(column) : lerp(start.y, end.y);
  if (c.HasZ()) r.z = lerp(start.z, end.z);
  if (!c.flat) {
    if (c.HasColour()) {
      r.red = lerp(start.red, end.red);
      r.green = lerp(start.green, end.green);
      r.blue = lerp(start.blue, end.blue);
    }
    if (c.HasAlpha()) r.alpha = lerp(start.alpha, end.alpha);
  }
  return r;
}

// Cuts start..end to the screen and puts the moved ends on whole columns.
int CutToColumns(const VecCall& c, const StreamVertex& start, const StreamVertex& end, StreamVertex& a,
                 StreamVertex& b) {
  a = start;
  b = end;
  const int r = c.Cut(a, b);
  if (r == 0 || r == kClipUnmoved) return r;
  if (r & 1) a = OnColumn(c, start, end, a, true);
  if (r & 2) b = OnColumn(c, start, end, b, false);
  return r;
}

// The stipple position repeats every 16 bits of `factor` pixels: a long
// strip's count is kept small by whole periods, past the start where the
// reload arithmetic treats counts apart.
int FoldPixels(const Stipple& st, int pixels) {
  constexpr int kFoldAbove = 1 << 20;
  if (pixels < kFoldAbove) return pixels;
  const int period = 16 * (st.factor == 0 ? 1 : int(st.factor));
  return kFoldAbove + (pixels - kFoldAbove) % period;
}

void Strip(VecCall& c, const ULONG* v, size_t vertices) {
  const ULONG stride = c.layout.format.stride;
  StreamVertex start = ReadStreamVertex(c.layout, v);
  if (vertices == 1) return;
  if (c.stippled) {
    c.header |= prim::kModeStippleContinues;
    c.CloseAndReopen();
  }
  Outcode(start, c.bounds, c.dx, c.dy);
  int pixels = 0;
  bool reload = false;
  bool endPending = false;  // the board holds the start of a segment whose end is this start
  for (size_t i = 1; i < vertices; ++i) {
    StreamVertex end = ReadStreamVertex(c.layout, v + i * stride);
    Outcode(end, c.bounds, c.dx, c.dy);
    const bool pending = endPending;
    endPending = false;
    if (!Cuttable(start) || !Cuttable(end)) {
      // Skipped: the dash pattern runs on from where it was; the segment
      // before it still ends here.
      if (pending) c.Send(start);
      c.CloseAndReopen();
      reload = c.stippled;
    } else if (start.outcode & end.outcode) {
      c.CloseAndReopen();
      if (c.stippled) {
        pixels = FoldPixels(c.stipple, pixels + EngineLinePixels(start, end));
        reload = true;
      }
    } else if ((start.outcode | end.outcode) == 0) {
      if (c.stippled) {
        if (reload) c.LoadStipple(StippleReloadValue(c.stipple, pixels), c.header);
        reload = false;
        pixels = FoldPixels(c.stipple, pixels + EngineLinePixels(start, end));
      }
      c.Send(start);
      endPending = true;
    } else {
      StreamVertex a, b;
      const int r = CutToColumns(c, start, end, a, b);
      if (r == 0) {
        c.CloseAndReopen();
        if (c.stippled) {
          pixels = FoldPixels(c.stipple, pixels + EngineLinePixels(start, end));
          reload = true;
        }
      } else {
        if (c.stippled && ((r & 1) || reload)) {
          const int skip = (r & 1) ? c.Skip(start, end, a) : 0;
          c.LoadStipple(StippleReloadValue(c.stipple, pixels + skip), c.header);
          reload = false;
        }
        c.Send(a);
        if (r & 2) {
          c.Send(b);
          c.CloseAndReopen();
          reload = true;
        } else {
          endPending = true;
        }
        if (c.stippled) pixels = FoldPixels(c.stipple, pixels + EngineLinePixels(start, end));
      }
    }
    start = end;
  }
  if (start.outcode == 0 && Cuttable(start)) c.Send(start);
}

void Segments(VecCall& c, const ULONG* v, size_t vertices) {
  const ULONG stride = c.layout.format.stride;
  const ULONG header = c.header;
  bool reload = false;
  for (size_t i = 0; i + 1 < vertices; i += 2) {
    StreamVertex start = ReadStreamVertex(c.layout, v + i * stride);
    StreamVertex end = ReadStreamVertex(c.layout, v + (i + 1) * stride);
    Outcode(start, c.bounds, c.dx, c.dy);
    Outcode(end, c.bounds, c.dx, c.dy);
    if (!Cuttable(start) || !Cuttable(end) || (start.outcode & end.outcode)) continue;
    if ((start.outcode | end.outcode) == 0) {
      if (c.stippled && reload) c.LoadStipple(c.entryRegister, header);
      reload = false;
      c.Send(start);
      c.Send(end);
      continue;
    }
    StreamVertex a, b;
    const int r = CutToColumns(c, start, end, a, b);
    if (r == 0) continue;
    if ((r & 1) && c.stippled) {
      c.LoadStipple(StippleReloadValue(c.stipple, c.Skip(start, end, a)), header | prim::kModeStippleContinues);
      c.Send(a);
      c.Send(b);
      c.CloseAndReopen();
      reload = true;
      continue;
    }
    if (c.stippled && reload) c.LoadStipple(c.entryRegister, header);
    reload = false;
    c.Send(a);
    c.Send(b);
  }
}


// ---- Anti-aliased ----------------------------------------------------------------------

// The engine draws what stays inside the safe bounds; a segment nearer the
// edge is drawn here, between a closed and a reopened board packet.
void SmoothStrip(VecCall& c, const ULONG* v, size_t vertices) {
  StreamVertex start = c.Read(v, 0);
  if (vertices == 1) return;
  Outcode(start, c.Safe(), c.dx, c.dy);
  bool onBoard = false;  // the board drew the latest segment
  for (size_t i = 1; i < vertices; ++i) {
    StreamVertex end = c.Read(v, i);
    const ULONG held = Outcode(end, c.Safe(), c.dx, c.dy);
    const bool wasOnBoard = onBoard;
    onBoard = false;
    if (!Cuttable(start) || !Cuttable(end)) {
      // Skipped: the board's strip ends at the start if it reached it.
      if (wasOnBoard) c.Send(start);
      c.CloseAndReopen();
    } else if ((start.outcode | end.outcode) == 0) {
      c.Send(start);
      onBoard = true;
    } else if (Outcode(start, c.Outer(), c.dx, c.dy) & Outcode(end, c.Outer(), c.dx, c.dy)) {
      c.CloseAndReopen();
    } else {
      // Drawn here. The outcodes the cut goes by are those against the cut
      // rectangle itself (the outer bounds): a tighter bound's bit on a vertex
      // inside the rectangle would give a false cut.
      StreamVertex a = start, b = end;
      const int r = c.SoftCut(a, b);
      if (r == 0) {
        c.CloseAndReopen();
      } else {
        if (!(r & 1)) c.Send(a);  // ends the board's strip there
        Put(c.s, prim::kVertexEnd);
        c.Software(start, end);
        Put(c.s, c.header);
      }
    }
    end.outcode = held;
    start = end;
  }
  // The last vertex closes the board's strip only when the board drew the
  // last segment.
  if (onBoard) c.Send(start);
}

void SmoothSegments(VecCall& c, const ULONG* v, size_t vertices) {
  for (size_t i = 0; i + 1 < vertices; i += 2) {
    StreamVertex start = c.Read(v, i), end = c.Read(v, i + 1);
    if (!Cuttable(start) || !Cuttable(end)) continue;
    if ((Outcode(start, c.Safe(), c.dx, c.dy) | Outcode(end, c.Safe(), c.dx, c.dy)) == 0) {
      c.Send(start);
      c.Send(end);
      continue;
    }
    StreamVertex a = start, b = end;
    if (Outcode(a, c.Outer(), c.dx, c.dy) & Outcode(b, c.Outer(), c.dx, c.dy)) continue;
    if (c.SoftCut(a, b) == 0) continue;
    Put(c.s, prim::kVertexEnd);
    c.Software(start, end);
    Put(c.s, c.header);
  }
}

// A stippled anti-aliased segment near the edge: L aliased stippled lines one
// pixel apart across its minor axis, each cut to the screen in a packet of its
// own with its stipple position. value(skip, moved) gives the position.
template <typename Position>
void Bundle(VecCall& c, const StreamVertex& start, const StreamVertex& end, ULONG pieceHeader, Position position) {
  const int lines = c.footprint == 1 ? 2 : 3;
  StreamVertex u = start, w = end;
  const float ax = std::fabs(std::trunc(w.x - u.x)), ay = std::fabs(std::trunc(w.y - u.y));
  float StreamVertex::*minor = ay > ax ? &StreamVertex::x : &StreamVertex::y;
  u.*minor -= float((lines - 1) / 2);
  w.*minor -= float((lines - 1) / 2);
  for (int k = 0; k < lines; ++k) {
    const ULONG su = Outcode(u, c.Screen(), c.dx, c.dy), sw = Outcode(w, c.Screen(), c.dx, c.dy);
    if ((su | sw) == 0) {
      c.LoadStipple(position(0, false), pieceHeader);
      c.Send(u);
      c.Send(w);
    } else if ((su & sw) == 0) {
      StreamVertex a, b;
      const int r = CutToColumns(c, u, w, a, b);
      if (r != 0) {
        const bool moved = r != kClipUnmoved && (r & 1);
        c.LoadStipple(position(moved ? c.Skip(u, w, a) : 0, moved), pieceHeader);
        c.Send(a);
        c.Send(b);
      }
    }
    u.*minor += 1.0f;
    w.*minor += 1.0f;
  }
}

void SmoothStippledStrip(VecCall& c, const ULONG* v, size_t vertices) {
  StreamVertex start = c.Read(v, 0);
  if (vertices == 1) return;
  const ULONG pieceHeader = (c.header & ~prim::kModeAntiAliased) | kPieceStripBits;
  const ULONG entry = c.EntryPosition();
  c.header |= prim::kModeStippleContinues;
  c.CloseAndReopen();
  const Bounds inside = StippledAABounds(c.w, c.h);
  Outcode(start, inside, c.dx, c.dy);
  int pixels = 0;
  bool piecesOpen = false, onBoard = false;
  for (size_t i = 1; i < vertices; ++i) {
    StreamVertex end = c.Read(v, i);
    Outcode(end, inside, c.dx, c.dy);
    const bool wasOnBoard = onBoard;
    onBoard = false;
    if (!Cuttable(start) || !Cuttable(end)) {
      if (wasOnBoard) c.Send(start);
      c.CloseAndReopen();
      piecesOpen = false;
    } else if ((start.outcode | end.outcode) == 0) {
      if (piecesOpen) c.LoadStipple(pixels == 0 ? entry : StippleReloadValue(c.stipple, pixels), c.header);
      piecesOpen = false;
      pixels = FoldPixels(c.stipple, pixels + CountAALinePixels(start, end));
      c.Send(start);
      onBoard = true;
    } else {
      if (!piecesOpen) {
        c.Send(start);
        Put(c.s, prim::kVertexEnd);
        Put(c.s, pieceHeader);
        piecesOpen = true;
      }
      const int before = pixels;
      Bundle(c, start, end, pieceHeader,
             [&](int skip, bool) { return before + skip == 0 ? entry : StippleReloadValue(c.stipple, before + skip); });
      pixels = FoldPixels(c.stipple, pixels + CountAALinePixels(start, end));
    }
    start = end;
  }
  if (onBoard) c.Send(start);
}

void SmoothStippledSegments(VecCall& c, const ULONG* v, size_t vertices) {
  const ULONG header = c.header;
  const ULONG pieceHeader = (header & ~prim::kModeAntiAliased) | kPieceSegmentBits;
  // Every segment's stipple begins where the packet began.
  const ULONG entry = c.EntryPosition();
  bool piecesOpen = false;
  for (size_t i = 0; i + 1 < vertices; i += 2) {
    StreamVertex start = c.Read(v, i), end = c.Read(v, i + 1);
    if (!Cuttable(start) || !Cuttable(end)) continue;
    if ((Outcode(start, c.Safe(), c.dx, c.dy) | Outcode(end, c.Safe(), c.dx, c.dy)) == 0) {
      if (piecesOpen) c.LoadStipple(c.entryRegister, header);
      piecesOpen = false;
      c.Send(start);
      c.Send(end);
      continue;
    }
    if (!piecesOpen) {
      Put(c.s, prim::kVertexEnd);
      Put(c.s, pieceHeader);
      piecesOpen = true;
    }
    Bundle(c, start, end, pieceHeader,
           [&](int skip, bool moved) { return moved ? c.Position(skip) : entry; });
  }
}

}  // namespace

LONG ZqVec(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG* streamStart, SHORT dx, SHORT dy,
           ULONG screen) {
  const prim::Measured m = prim::Measure(packet, available);
  if (m.status != prim::Status::Complete || m.length > available) return -1;
  const LONG consumed = LONG(m.length);
  if (m.vertices == 0) return consumed;
  ScreenRecord* s = &ppdev->screens[screen & 1];
  const ULONG header = packet[0];
  const ULONG mode = PacketMode(header, streamStart);
  VecCall c{s, LayoutOf(header), header, (mode & prim::kModeStippled) != 0, (mode & prim::kModeFlat) != 0,
            dx, dy, ScreenWidth(s), ScreenHeight(s), {}, {}};
  // Layouts the host cannot cut go whole; the engine draws its own part.
  if (!c.layout.cuttable) {
    for (LONG i = 0; i < consumed; ++i) Put(s, packet[i]);
    return consumed;
  }
  c.bounds = ScreenBounds(c.w, c.h);
  if (c.stippled) {
    c.entryRegister = ReadBack(s, kReadStipple);
    c.stipple = DecodeStipple(c.entryRegister, (header & prim::kModeStippleContinues) != 0);
  }
  const bool smooth = (mode & prim::kModeAntiAliased) != 0;
  if (smooth) {
    c.footprint = (ReadBack(s, kReadSmoothLine) & eng::kSmoothLineNarrow) ? 1 : 2;
    if (c.layout.format.color == 0) {
      const ULONG colour = ReadBack(s, kReadColour);
      for (int k = 0; k < 4; ++k) c.regColour[k] = float((colour >> (8 * k)) & 0xFF);
      c.colourSource = 0;
    }
  }
  Put(s, header);
  const bool segments = (mode & prim::kModeSegments) != 0;
  if (smooth && c.stippled)
    (segments ? SmoothStippledSegments : SmoothStippledStrip)(c, packet + 1, m.vertices);
  else if (smooth)
    (segments ? SmoothSegments : SmoothStrip)(c, packet + 1, m.vertices);
  else if (segments)
    Segments(c, packet + 1, m.vertices);
  else
    Strip(c, packet + 1, m.vertices);
  Put(s, prim::kVertexEnd);
  return consumed;
}
