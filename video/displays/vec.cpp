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
  for (size_t i = 1; i < vertices; ++i) {
    StreamVertex end = ReadStreamVertex(c.layout, v + i * stride);
    Outcode(end, c.bounds, c.dx, c.dy);
    if (!Cuttable(start) || !Cuttable(end)) {
      // Skipped: the dash pattern runs on from where it was.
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
        }
        if (c.stippled) pixels = FoldPixels(c.stipple, pixels + EngineLinePixels(start, end));
      }
    }
    start = end;
  }
  if (start.outcode == 0) c.Send(start);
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
  // Anti-aliased lines and layouts the host cannot cut go whole; the engine
  // draws its own part of them.
  if (!c.layout.cuttable || (mode & prim::kModeAntiAliased)) {
    for (LONG i = 0; i < consumed; ++i) Put(s, packet[i]);
    return consumed;
  }
  c.bounds = ScreenBounds(c.w, c.h);
  if (c.stippled) {
    c.entryRegister = ReadBack(s, kReadStipple);
    c.stipple = DecodeStipple(c.entryRegister, (header & prim::kModeStippleContinues) != 0);
  }
  Put(s, header);
  if (mode & prim::kModeSegments)
    Segments(c, packet + 1, m.vertices);
  else
    Strip(c, packet + 1, m.vertices);
  Put(s, prim::kVertexEnd);
  return consumed;
}
