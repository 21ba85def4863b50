// Styled cosmetic lines: the engine's line-style register when the style
// fits it and nothing needs clipping, else a software walk that sends the
// pixels that are on. Style positions count pixels, one style unit being 3.
#include "kmx/cosmetic_line.h"
#include "lines.h"

namespace {

// Module state of one software pass.
struct StyleWalk {
  int64_t StyleLength2;  // twice the array in pixels
  ULONG StartDash;       // LA_STARTGAP
  ULONG cl_on;
  LONG cl_left, cl_top, cl_right, cl_bottom;  // desktop, right and bottom excluded
  const LINEATTRS* la;
  // The segment being walked: its next pixel and how many are left.
  kmx::CosmeticSegment seg{0, 0, 0, 0};
  int64_t index;
  int64_t MAJ_AXIS_PCNT;
} walk;

int64_t ArrayUnits(const LINEATTRS* la) {
  int64_t sum = 0;
  for (ULONG k = 0; k < la->cstyle; ++k) sum += la->pstyle[k].l;
  return sum;
}

// Whether the pixel at style position p (kind 1) falls in a dash.
bool DashAt(int64_t p) {
  p %= walk.StyleLength2;
  const ULONG n = walk.la->cstyle;
  for (ULONG e = 0;; ++e) {
    const int64_t len = int64_t(walk.la->pstyle[e % n].l) * 3;
    if (p < len) return ((e & 1) == 0) != (walk.StartDash != 0);
    p -= len;
  }
}

int64_t StartPosition(const LINEATTRS* la, USHORT kind) {
  const ULONG state = ULONG(la->elStyleState.l);
  if (kind == kLineAlternate) return (state >> 16) & 1;
  return (int64_t(state >> 16) * 3 + (state & 0xFFFF)) % walk.StyleLength2;
}

void StorePosition(LINEATTRS* la, USHORT kind, int64_t pos) {
  la->elStyleState.l = LONG(kind == kLineAlternate ? ULONG(pos & 1) << 16
                                                   : ULONG(pos / 3) << 16 | ULONG(pos % 3));
}

int64_t Advance(int64_t pos, int64_t pixels, USHORT kind) {
  pos += pixels;
  return kind == kLineAlternate ? pos & 1 : pos % walk.StyleLength2;
}

// Calls segment(x0, y0, x1, y1, pos) for each segment of the path in turn,
// with the style position at its first pixel; returns the final position.
template <typename Segment>
int64_t WalkPath(PATHOBJ* ppo, int64_t pos, USHORT kind, Segment segment) {
  PATHOBJ_vEnumStart(ppo);
  LONG curX = 0, curY = 0, startX = 0, startY = 0;
  bool begun = false;
  auto to = [&](LONG x, LONG y) {
    segment(curX, curY, x, y, pos);
    pos = Advance(pos, kmx::CosmeticSegment(curX, curY, x, y).Pixels(), kind);
    curX = x;
    curY = y;
  };
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(ppo, &pd);
    if (pd.count == 0 || pd.pptfx == nullptr) continue;
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      if (pd.flags & PD_RESETSTYLE) pos = 0;
      startX = curX = ZqFixToPixel(pd.pptfx[0].x);
      startY = curY = ZqFixToPixel(pd.pptfx[0].y);
      begun = true;
      i = 1;
    } else if (!begun) {
      continue;
    }
    for (; i < pd.count; ++i) to(ZqFixToPixel(pd.pptfx[i].x), ZqFixToPixel(pd.pptfx[i].y));
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) to(startX, startY);
  } while (more);
  return pos;
}

// One group of pixels under a mask whose bit 15 is the group's first pixel.
template <bool Clipped>
void DoBres(ScreenRecord* s, ULONG last, ULONG mask) {
  int64_t n = (last || walk.MAJ_AXIS_PCNT < 16) ? walk.MAJ_AXIS_PCNT : 16;
  walk.MAJ_AXIS_PCNT -= n;
  for (int64_t j = 0; j < n; ++j, ++walk.index) {
    if (!(mask & (0x8000u >> (j % 16)))) continue;
    const LONG x = LONG(walk.seg.X(walk.index)), y = LONG(walk.seg.Y(walk.index));
    if (Clipped && (x < walk.cl_left || x >= walk.cl_right || y < walk.cl_top || y >= walk.cl_bottom)) continue;
    ZqFifoPut(s, ZqScreenPos(s, x, y));
  }
}

}  // namespace

static void vDoBres(ScreenRecord* s, ULONG last, ULONG mask) { DoBres<false>(s, last, mask); }
static void vDoBresClipped(ScreenRecord* s, ULONG last, ULONG mask) { DoBres<true>(s, last, mask); }

// Emits the segment set up in walk.seg; position is the style position of
// its first pixel. Clipped, only the 16-pixel groups that reach across the
// clip rectangle's major extent are walked: a pixel's state depends on its
// index alone.
static void vWriteStyleWords(ScreenRecord* s, const LINEATTRS*, int64_t major, int64_t position, USHORT kind) {
  int64_t first = 0, last = major;
  auto write = walk.cl_on ? vDoBresClipped : vDoBres;
  if (walk.cl_on) {
    const kmx::CosmeticSegment& g = walk.seg;
    const int64_t xa = g.X(0), xb = g.X(major), ya = g.Y(0), yb = g.Y(major);
    if (std::max(xa, xb) < walk.cl_left || std::min(xa, xb) >= walk.cl_right) return;
    if (std::max(ya, yb) < walk.cl_top || std::min(ya, yb) >= walk.cl_bottom) return;
    if (g.YMajor())
      g.MajorRange(walk.cl_top, int64_t(walk.cl_bottom) - 1, first, last);
    else
      g.MajorRange(walk.cl_left, int64_t(walk.cl_right) - 1, first, last);
    if (first > last) return;
    first -= first % 16;
  }
  walk.index = first;
  walk.MAJ_AXIS_PCNT = last + 1 - first;
  if (kind == kLineAlternate) {
    write(s, 1, ((walk.StartDash + position + first) & 1) ? 0x5555 : 0xAAAA);
    return;
  }
  while (walk.MAJ_AXIS_PCNT > 0) {
    const int64_t at = position + walk.index;
    ULONG mask = 0;
    for (int j = 0; j < 16; ++j)
      if (DashAt(at + j)) mask |= 0x8000u >> j;
    write(s, 0, mask);
  }
}

static void vStrokeOptStyled(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind) {
  ScreenRecord* s = &ppdev->screens[screen];
  ZqReserveFifo(s, 1);
  ZqFifoWrite(s, kCmdPutPix | ppdev->drawCommandBase);
  int64_t pos = WalkPath(ppo, StartPosition(pla, kind), kind, [&](LONG x0, LONG y0, LONG x1, LONG y1, int64_t at) {
    walk.seg = kmx::CosmeticSegment(x0, y0, x1, y1);
    vWriteStyleWords(s, pla, walk.seg.Major(), at, kind);
  });
  ZqFifoPut(s, kPointEnd);
  StorePosition(pla, kind, pos);
}

namespace {

void SetUp(LINEATTRS* pla, USHORT kind) {
  walk.la = pla;
  walk.StyleLength2 = kind == kLineStyleArray ? 6 * ArrayUnits(pla) : 2;
  walk.StartDash = (pla->fl & LA_STARTGAP) ? 1 : 0;
}

}  // namespace

bool ZqStyleArrayUsable(const LINEATTRS* la) {
  if (la->pstyle == nullptr || la->cstyle == 0) return false;
  for (ULONG k = 0; k < la->cstyle; ++k)
    if (la->pstyle[k].l < 0 || la->pstyle[k].l > 0xFFFF) return false;
  return ArrayUnits(la) > 0;
}

void ZqStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind) {
  SetUp(pla, kind);
  walk.cl_on = 0;
  vStrokeOptStyled(ppdev, screen, ppo, pla, kind);
}

void ZqClippedStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind, ULONG count,
                          const RECTL* rectangles) {
  SetUp(pla, kind);
  walk.cl_on = 1;
  const FLOAT_LONG entry = pla->elStyleState;
  for (ULONG k = 0; k < count; ++k) {
    pla->elStyleState = entry;
    walk.cl_left = rectangles[k].left;
    walk.cl_top = rectangles[k].top;
    walk.cl_right = rectangles[k].right;
    walk.cl_bottom = rectangles[k].bottom;
    vStrokeOptStyled(ppdev, screen, ppo, pla, kind);
  }
  walk.cl_on = 0;
}

BOOL ZqOptStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind) {
  ScreenRecord* s = &ppdev->screens[screen];
  const bool startGap = (pla->fl & LA_STARTGAP) != 0;
  ULONG pattern, control;
  if (kind == kLineAlternate) {
    pattern = startGap ? 0xAAAAAAAA : 0x55555555;
    control = 0x11F;
  } else {
    const int64_t sum = ArrayUnits(pla);
    if (sum > 32 || sum <= 0) return FALSE;
    pattern = 0;
    ULONG bit = 0;
    for (ULONG k = 0; k < pla->cstyle; ++k) {
      const bool on = ((k & 1) == 0) != startGap;
      for (LONG u = 0; u < pla->pstyle[k].l; ++u, ++bit)
        if (on) pattern |= 1u << bit;
    }
    control = ULONG(sum - 1) | 0x300;
  }
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, kCmdLoadLineStyle);
  ZqFifoWrite(s, pattern);
  ZqFifoWrite(s, control);
  ZqSetDesktopOrigin(ppdev, screen);
  ZqEmitPolylines(ppdev, s, ppo, kCmdVecStyled);
  ZqRestoreOrigin(ppdev, screen);
  return TRUE;
}

FLOAT_LONG ZqStyleStateAfter(PATHOBJ* ppo, const LINEATTRS* pla, USHORT kind) {
  LINEATTRS la = *pla;
  SetUp(&la, kind);
  int64_t pos = WalkPath(ppo, StartPosition(&la, kind), kind, [](LONG, LONG, LONG, LONG, int64_t) {});
  StorePosition(&la, kind, pos);
  return la.elStyleState;
}
