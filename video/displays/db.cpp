// OpenGL windows and emulated double buffering: the windows' visible regions
// and the surface region from the engine's change notifications, the buffer
// selection GDI drawing must use, the dummy reads, and the repair of buffer
// contents and select bits at the end of each batch of window changes.
#include <cstring>
#include <limits>

#include "driver.h"
// after driver.h, which it builds on
#include "drawing.h"

namespace {

// State shared by the notification handlers, the repair code and the selector choice for GDI
// drawing. The region arrays are owned here and freed through Release; the entry points that
// receive window changes take CritSecLock before touching them.
struct DoubleBufferSurface {
  CLIPOBJ* cachedClip;  // -1: none remembered
  ULONG cachedUniq;     // its uniqueness value: a reused clip object is tested again
  // The selector found for cachedClip, either kSelectorBufferA or kSelectorShown. It means nothing
  // while cachedClip is kNoClip.
  ULONG cachedMode;
  LONG regionCount;
  // Rectangles that regionRects has room for. It can exceed regionCount, so a shrinking region
  // reuses the array instead of allocating again.
  LONG regionCapacity;
  RECTL* regionRects;
  LONG deltaCount;
  RECTL* deltaRects;
  // NULL while no device is attached; dummyReadBuff and the WOC_CHANGED case then return without
  // doing anything.
  PDEV* pdev;
  ULONG repairAll;  // the next repair copies the whole surface region into buffer A
};
DoubleBufferSurface surface;

CLIPOBJ* const kNoClip = reinterpret_cast<CLIPOBJ*>(static_cast<intptr_t>(-1));

// A moved window: its own direction and offset (old minus new position).
struct MovingWindow {
  // An index into wndObjInfo rather than a pointer, resolved through LiveRecord at the time of
  // use, so a deleted window simply drops out.
  ULONG record;
  ULONG direction;
  LONG dx, dy;
};
struct MovingWindows {
  ULONG count;
  ULONG capacity;
  MovingWindow* windows;
};
MovingWindows movingWins;

constexpr LONG kDeltaBlockRects = 100;
// Newly exposed rectangles of windows that did not move; owners are record
// indices, so a growing record array leaves them valid.
struct DeltaRectBlock {
  LONG count;
  RECTL rects[kDeltaBlockRects];
  ULONG owners[kDeltaBlockRects];
  DeltaRectBlock* next;
};
DeltaRectBlock rgnDeltasNoMove;
// The block that takes the next rectangle, which is the tail of the chain. ResetDeltaBlocks must
// point it back at the static first block, because the block it names may just have been freed.
DeltaRectBlock* rgnDeltasNoMovePtr = &rgnDeltasNoMove;

struct SelectFill {
  LONG x, y;
  ULONG frontBuffer;
  LONG width, height;
};
struct ScreenFills {
  LONG count;
  SelectFill* entries;
};
// One list per screen, filled while pixels are copied and played back afterwards. It holds entries
// only while RepairExposures runs.
ScreenFills rectsOnScreen[2];

// ---- Small helpers ------------------------------------------------------------

template <typename T>
T* Allocate(size_t count) {
  // The division catches a byte count that would overflow. A count of zero gives nullptr too,
  // which callers see as a failure, so they test for empty input first.
  if (count == 0 || count > std::numeric_limits<SIZE_T>::max() / sizeof(T)) return nullptr;
  // LPTR zeroes the memory, and callers depend on that: new rectangle blocks start with count 0
  // and next NULL, and RepairMoves gets its done flags cleared.
  return static_cast<T*>(LocalAlloc(LPTR, count * sizeof(T)));
}

void Release(void* block) {
  if (block != nullptr) LocalFree(block);
}

bool Meets(const RECTL& a, const RECTL& b) {
  // Right and bottom edges are exclusive, so rectangles that merely touch do not meet: 0..100 and
  // 100..200 give false.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// a cut to b; false when nothing is left.
bool ClipTo(RECTL& a, const RECTL& b) {
  if (!Meets(a, b)) return false;
  if (a.left < b.left) a.left = b.left;
  if (a.top < b.top) a.top = b.top;
  if (a.right > b.right) a.right = b.right;
  if (a.bottom > b.bottom) a.bottom = b.bottom;
  return true;
}


// At 8 bits per pixel the colour is in the low byte alone, so the other planes stay write
// protected.
ULONG PlaneMask(const PDEV* ppdev) { return ppdev->bitsPerPixel == 8 ? 0xFF : 0xFFFFFFFF; }
// Reads what the monitor shows, in the screen's colour kind.
ULONG CopyMode(const PDEV* ppdev) {
  return eng::kPixelReadShown | (ppdev->bitsPerPixel == 8 ? eng::kPixelColor8 : eng::kPixelColor32);
}
ULONG WriteFront(ULONG frontBuffer) { return frontBuffer == 0 ? eng::kPixelWriteA : eng::kPixelWriteB; }

// Write enables of the copies: the GDI bits, and the palette index, select
// bit or depth as each copy needs.
constexpr ULONG kCopyEnables = eng::kWriteGdiBits;
constexpr ULONG kCopyWithIndex = eng::kWritePalette | eng::kWriteGdiBits;
constexpr ULONG kSelectEnables = eng::kWriteSelect | eng::kWriteGdiBits;
constexpr ULONG kDepthEnables = eng::kWriteDepth | eng::kWriteGdiBits;

// CurrentContextType and rectsOnScreen are indexed with this count, and rectsOnScreen has two
// entries, hence the limit.
ULONG ScreenCount(const PDEV* ppdev) { return ppdev->numScreens < 2 ? ppdev->numScreens : 2; }

ULONG ReadOutputWord(ScreenRecord* s) {
  // outputFifoReady remembers how many words the last query promised, which saves a query per
  // word. The query has to report at least one word, since the count is lowered straight after it.
  if (s->outputFifoReady == 0) s->outputFifoReady = ZqQueryOutputFifo(s);
  --s->outputFifoReady;
  return ZqFifoRead(s);
}

// The eight words of a dummy read, room reserved by the caller, with state
// word 0 as given; its eight answer words are drained so none is left for
// the next reader.
void DummyRead(ScreenRecord* s, ULONG stateWord0) {
  for (ULONG w : {eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::PlaneMask,
                                        eng::Prot::BufferSelect),
                  stateWord0, 0u, 0xFFFFFFFFu, eng::kPixelColor32, eng::GetBlk32(), ZqPos(0, 0), ZqSize(8, 1)})
    ZqFifoWrite(s, w);
  for (int k = 0; k < 8; ++k) ReadOutputWord(s);
}

template <typename F>
void ForEachChainRect(const GLWindowRecord& record, F f) {
  // The count is limited to the block size before it is used as an index. Blocks left over from an
  // earlier, larger region have count 0 and are passed over without ending the walk.
  for (const ClipRectBlock* b = record.clipRects; b != nullptr; b = b->next) {
    LONG n = b->count < kClipBlockRects ? b->count : kClipBlockRects;
    for (LONG i = 0; i < n; ++i) f(b->rects[i]);
  }
}

template <typename F>
void ForEachDelta(F f) {
  // Blocks before the tail may be partly empty after OnDelete has compacted them, so each block's
  // own count decides how much is visited.
  for (DeltaRectBlock* b = &rgnDeltasNoMove; b != nullptr; b = b->next)
    for (LONG i = 0; i < b->count; ++i) f(b->rects[i], b->owners[i]);
}

void ResetDeltaBlocks() {
  for (DeltaRectBlock* b = rgnDeltasNoMove.next; b != nullptr;) {
    DeltaRectBlock* next = b->next;
    Release(b);
    b = next;
  }
  // The first block is static storage and is emptied rather than freed; the loop above starts at
  // its successor for that reason.
  rgnDeltasNoMove.count = 0;
  rgnDeltasNoMove.next = nullptr;
  rgnDeltasNoMovePtr = &rgnDeltasNoMove;
}

GLWindowRecord* LiveRecord(ULONG index) {
  // A NULL wndObj marks a free slot. OnDelete sets it, so indices kept in the move and delta lists
  // resolve to nullptr once their window has gone.
  if (wndObjInfo == nullptr || index >= numAllocated || wndObjInfo[index].wndObj == nullptr) return nullptr;
  return &wndObjInfo[index];
}

void ReleaseChain(GLWindowRecord& record) {
  for (ClipRectBlock* b = record.clipRects; b != nullptr;) {
    ClipRectBlock* next = b->next;
    Release(b);
    b = next;
  }
  record.clipRects = nullptr;
}

// ---- Moving windows -------------------------------------------------------------

ULONG DirectionOf(LONG dx, LONG dy) {
  // dx, dy: old minus new, so positive is left or up.
  if (dy == 0) return dx == 0 ? 0 : dx > 0 ? 1 : 2;
  if (dx == 0) return dy > 0 ? 3 : 4;
  if (dx > 0) return dy > 0 ? 5 : 6;
  return dy > 0 ? 7 : 8;
}

MovingWindow* FindMove(ULONG record) {
  for (ULONG i = 0; i < movingWins.count; ++i)
    if (movingWins.windows[i].record == record) return &movingWins.windows[i];
  return nullptr;
}

void DropMove(ULONG record) {
  // Compacts in place and keeps the order of the rest; k cannot overtake i, so no entry is
  // overwritten before it has been read.
  ULONG k = 0;
  for (ULONG i = 0; i < movingWins.count; ++i)
    if (movingWins.windows[i].record != record) movingWins.windows[k++] = movingWins.windows[i];
  movingWins.count = k;
}

// False when the list cannot grow.
bool RegisterMove(ULONG record, LONG dx, LONG dy) {
  if (MovingWindow* m = FindMove(record)) {
    // Moved again in the same batch: the contents are still at the place of
    // the last repair.
    m->dx += dx;
    m->dy += dy;
    // Offsets add up: (50, 0) followed by (-20, 10) gives (30, 10) and direction 5. If the sum is
    // (0, 0) the window is back where its buffers are and the entry is dropped.
    m->direction = DirectionOf(m->dx, m->dy);
    if (m->direction == 0) DropMove(record);
    return true;
  }
  if (movingWins.count == movingWins.capacity) {
    ULONG capacity = movingWins.capacity == 0 ? 100 : movingWins.capacity * 2;
    auto* grown = Allocate<MovingWindow>(capacity);
    // The old array is still in place at this point, so a failed growth loses none of the moves
    // already listed.
    if (grown == nullptr) return false;
    if (movingWins.count != 0) std::memcpy(grown, movingWins.windows, movingWins.count * sizeof(MovingWindow));
    Release(movingWins.windows);
    movingWins.windows = grown;
    movingWins.capacity = capacity;
  }
  movingWins.windows[movingWins.count++] = {record, DirectionOf(dx, dy), dx, dy};
  return true;
}

// ---- Notification handlers ----------------------------------------------------------

void OnClientRegion(WNDOBJ* pwo, GLWindowRecord& record) {
  ULONG index = ZqGLWindowIndex(&record);
  bool moved = false;
  // Uses the visibleCount of the previous region: a window that showed nothing has no buffer
  // contents worth moving. A changed size with the same top left corner is not a move.
  if (record.visibleCount > 0 && GetMoveDirection(pwo->rclClient, record.lastClient) != 0) {
    moved = RegisterMove(index, record.lastClient.left - pwo->rclClient.left,
                         record.lastClient.top - pwo->rclClient.top);
    // Without a list entry the offset is lost, so the window falls back to having its front buffer
    // and select bits restored over all its visible rectangles.
    if (!moved) record.repairAll = 1;
  }
  // Must follow the move test above, which needs the old position.
  record.lastClient = pwo->rclClient;
  record.visibleCount = 0;
  if (record.clipRects == nullptr) return;

  ClipRectBlock* block = record.clipRects;
  LONG used = 0;
  bool full = false;
  ZqEnumerateWindow(pwo, [&](const RECTL* rects, ULONG n) {
    for (ULONG i = 0; i < n && !full; ++i) {
      if (used == kClipBlockRects) {
        block->count = kClipBlockRects;
        if (block->next == nullptr) block->next = Allocate<ClipRectBlock>(1);
        if (block->next == nullptr) {
          // What does not fit is left out; the window is repaired whole
          // once memory allows.
          full = true;
          record.repairAll = 1;
          break;
        }
        block = block->next;
        used = 0;
      }
      block->rects[used++] = rects[i];
      // Counts the rectangles really stored, not those enumerated. RepairMovedWindow and
      // RepairExposures size their arrays from this number.
      ++record.visibleCount;
    }
  });
  block->count = used;
  // Empties the blocks the new region did not reach; otherwise ForEachChainRect would still
  // deliver rectangles of the old region.
  for (ClipRectBlock* b = block->next; b != nullptr; b = b->next) b->count = 0;
  // The window moved but is now completely covered, so it has no visible place to repair.
  if (moved && record.visibleCount == 0) DropMove(index);
}

void OnClientDelta(WNDOBJ* pwo, GLWindowRecord& record) {
  // A visible window that moved is skipped because the move repair handles all its visible
  // rectangles, the newly exposed ones included. The test relies on lastClient and visibleCount as
  // the last OnClientRegion call left them.
  if (GetMoveDirection(pwo->rclClient, record.lastClient) != 0 && record.visibleCount != 0) return;
  ULONG owner = ZqGLWindowIndex(&record);
  bool full = false;
  ZqEnumerateWindow(pwo, [&](const RECTL* rects, ULONG n) {
    for (ULONG i = 0; i < n && !full; ++i) {
      DeltaRectBlock* b = rgnDeltasNoMovePtr;
      if (b->count == kDeltaBlockRects) {
        auto* next = Allocate<DeltaRectBlock>(1);
        if (next == nullptr) {
          full = true;
          record.repairAll = 1;
          break;
        }
        b->next = next;
        // The tail pointer advances only after the new block is linked, so ForEachDelta reaches
        // every stored rectangle.
        rgnDeltasNoMovePtr = b = next;
      }
      b->rects[b->count] = rects[i];
      b->owners[b->count] = owner;
      ++b->count;
    }
  });
}

// Counts the rectangles of the object's enumeration, then copies them into an
// array of that many; false when it cannot be allocated. *out is NULL for an
// empty region.
bool CopyRegion(WNDOBJ* pwo, RECTL*& out, LONG& count, LONG capacity) {
  LONG n = 0;
  ZqEnumerateWindow(pwo, [&](const RECTL*, ULONG c) { n += LONG(c); });
  // The array is replaced only when it is too small. For an empty region n is 0 and nothing is
  // allocated, so a NULL array is still a success.
  if (n > capacity) {
    Release(out);
    out = Allocate<RECTL>(size_t(n));
    if (out == nullptr) {
      count = 0;
      return false;
    }
  }
  LONG k = 0;
  ZqEnumerateWindow(pwo, [&](const RECTL* rects, ULONG c) {
    // Bounded by the n of the first pass, so a second enumeration that yields more cannot run past
    // the array.
    for (ULONG i = 0; i < c && k < n; ++i) out[k++] = rects[i];
  });
  count = k;
  return true;
}

void OnSurfaceDelta(WNDOBJ* pwo) {
  Release(surface.deltaRects);
  surface.deltaRects = nullptr;
  surface.deltaCount = 0;
  // Capacity 0 makes any non-empty region get a new array, since the old one was released just
  // above. If that fails, the whole surface region is repaired instead of the exposed part.
  if (!CopyRegion(pwo, surface.deltaRects, surface.deltaCount, 0)) surface.repairAll = 1;
}

void ReleaseSurfaceRegion() {
  Release(surface.regionRects);
  surface.regionRects = nullptr;
  surface.regionCount = 0;
  surface.regionCapacity = 0;
}

void OnSurfaceRegion(WNDOBJ* pwo) {
  // A remembered answer was worked out against the old region, so it has to be forgotten even when
  // the clip object itself is unchanged.
  surface.cachedClip = kNoClip;
  // Only OpenGL windows make the region matter; after the last one has gone
  // it is not kept.
  if (numGLWindows == 0) return ReleaseSurfaceRegion();
  // Without the region nothing counts as contained: GDI then always respects
  // the select bits, which is slower but never wrong.
  if (!CopyRegion(pwo, surface.regionRects, surface.regionCount, surface.regionCapacity))
    surface.regionCapacity = 0;
  else if (surface.regionCount > surface.regionCapacity)
    surface.regionCapacity = surface.regionCount;
}

void OnDelete(GLWindowRecord& record) {
  // Taken first because the move list and the delta blocks know the window by index. Both are
  // purged below, so a new window that gets the same slot does not inherit old repairs.
  ULONG index = ZqGLWindowIndex(&record);
  ReleaseChain(record);
  record.wndObj = nullptr;
  record.repairAll = 0;
  // Deleted before the batch ended: nothing of it is repaired.
  DropMove(index);
  for (DeltaRectBlock* b = &rgnDeltasNoMove; b != nullptr; b = b->next) {
    LONG k = 0;
    for (LONG i = 0; i < b->count; ++i)
      if (b->owners[i] != index) {
        b->rects[k] = b->rects[i];
        b->owners[k++] = b->owners[i];
      }
    b->count = k;
  }
  // The last OpenGL window takes the shared region and move list with it; from then on
  // performDoubleBufferSetup answers kSelectorBufferA at once.
  if (numGLWindows != 0 && --numGLWindows == 0) {
    ReleaseSurfaceRegion();
    Release(movingWins.windows);
    movingWins = MovingWindows{};
    if (PDEV* ppdev = surface.pdev) {
      ppdev->revalidateHelpers = 1;
      ppdev->flags &= ~PDEV_PALETTE_INDEX_PLANE;
    }
  }
}

// ---- Repair -------------------------------------------------------------------------

void ExchangeSort(RECTL* rects, ULONG count, ULONG code) {
  auto first = [code](const RECTL& j, const RECTL& i) {
    switch (code) {
      case 1: return j.left < i.left;
      case 2: return j.right > i.right;
      case 3: return j.top < i.top;
      case 4: return j.bottom > i.bottom;
      case 5: return j.top < i.top || (j.top == i.top && j.left < i.left);
      case 6: return j.bottom > i.bottom || (j.bottom == i.bottom && j.left < i.left);
      case 7: return j.top < i.top || (j.top == i.top && j.right > i.right);
      case 8: return j.bottom > i.bottom || (j.bottom == i.bottom && j.right > i.right);
      default: return false;
    }
  };
  if (count < 2 || code == 0) return;
  for (ULONG i = 0; i + 1 < count; ++i)
    for (ULONG j = count - 1; j > i; --j)
      if (first(rects[j], rects[i])) {
        RECTL t = rects[i];
        rects[i] = rects[j];
        rects[j] = t;
      }
}

// Loads the state that the following copies share. BufferSelect is left out, so each caller loads
// it with the buffer it writes to.
void CopySetup(PDEV* ppdev, ScreenRecord* s, ULONG enables) {
  ZqReserveFifo(s, 7);
  ZqFifoWrite(s, eng::LoadRegister(eng::Reg::RasterFunction));
  ZqFifoWrite(s, eng::kFunctionCopy);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables,
                                       eng::Prot::PlaneMask));
  ZqFifoWrite(s, ppdev->stateWords[0]);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, enables);
  ZqFifoWrite(s, PlaneMask(ppdev));
}

// Copies what the monitor shows into the front buffer over rect, and records
// the select-bit fill that follows.
void readVisibleWriteToBuf(PDEV* ppdev, ULONG screenIndex, ULONG frontBuffer, RECTL rect) {
  ScreenRecord* s = &ppdev->screens[screenIndex];
  if (!ClipTo(rect, s->screenRect)) return;
  // Engine positions count from the screen's own corner: with a screen starting at 1024, a
  // rectangle at left 1100 has x = 76.
  LONG x = rect.left - s->screenRect.left, y = rect.top - s->screenRect.top;
  ScreenFills& fills = rectsOnScreen[screenIndex];
  if (fills.entries != nullptr)
    fills.entries[fills.count++] = {x, y, frontBuffer, rect.right - rect.left, rect.bottom - rect.top};
  ZqReserveFifo(s, 6);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::BufferSelect));
  ZqFifoWrite(s, CopyMode(ppdev) | WriteFront(frontBuffer));
  ZqFifoWrite(s, eng::BitBlt());
  ZqFifoWrite(s, ZqPos(x, y));
  ZqFifoWrite(s, ZqSizeWord(rect));
  // Source and destination are the same place. The pixels change buffer, not position.
  ZqFifoWrite(s, ZqPos(x, y));
}

// Used for moved windows, whose visible picture is already at the new place. It does copy and
// select-bit fill for one rectangle at a time on each screen it meets.
void readVisibleWriteToBufAndSetDBbits(PDEV* ppdev, ULONG frontBuffer, const RECTL& rect) {
  ZqAfterEngineWork(ppdev);
  for (ULONG i = 0; i < ScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL r = rect;
    if (!ClipTo(r, s->screenRect)) continue;
    // The engine registers are about to change, so whatever context was recorded as loaded may no
    // longer be assumed.
    CurrentContextType[i] = kContextUnknown;
    ULONG pos = ZqScreenPos(s, r.left, r.top);
    CopySetup(ppdev, s, kCopyWithIndex);
    ZqReserveFifo(s, 6);
    ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::BufferSelect));
    ZqFifoWrite(s, CopyMode(ppdev) | WriteFront(frontBuffer) | eng::kPixelWithIndex);
    ZqFifoWrite(s, eng::BitBlt());
    ZqFifoWrite(s, pos);
    ZqFifoWrite(s, ZqSizeWord(r));
    ZqFifoWrite(s, pos);
    // The fill has to follow the copy. Select bits decide which buffer is shown, so setting them
    // first would make the copy read the front buffer's old contents.
    ZqReserveFifo(s, 8);
    ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::PaletteSelect,
                                         eng::Prot::BufferSelect));
    ZqFifoWrite(s, kSelectEnables);
    // Plane mask 0 keeps the fill from changing colours. It stays loaded afterwards, which is why
    // BackBufferSetup must load a full mask again.
    ZqFifoWrite(s, 0);
    ZqFifoWrite(s, eng::SelectValue(frontBuffer));
    ZqFifoWrite(s, eng::kPixelColor32);
    ZqFifoWrite(s, eng::FastRecFill());
    ZqFifoWrite(s, pos);
    ZqFifoWrite(s, ZqSizeWord(r));
  }
}

// Writes six words into room the caller has reserved. It does not load the raster function, and
// DepthSetup later relies on the origin and plane mask set here.
void BackBufferSetup(PDEV* ppdev, ScreenRecord* s, ULONG selector) {
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables,
                                       eng::Prot::PlaneMask, eng::Prot::BufferSelect));
  ZqFifoWrite(s, ppdev->stateWords[0]);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, kCopyWithIndex);
  ZqFifoWrite(s, 0xFFFFFFFF);
  ZqFifoWrite(s, selector | eng::kPixelWithIndex | eng::kPixelColor32);
}

// Turns the copy state of BackBufferSetup into one for depth. It must come second, since it loads
// only the registers that differ. The depth test is set to pass for every pixel, so the old depth
// values cannot reject the moved ones.
void DepthSetup(ScreenRecord* s) {
  ZqFifoWrite(s, eng::LoadRegister(eng::Reg::DepthFunction));
  ZqFifoWrite(s, eng::kDepthAlways);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::BufferSelect));
  ZqFifoWrite(s, eng::kRasterDepthTest);
  ZqFifoWrite(s, kDepthEnables);
  ZqFifoWrite(s, eng::kPixelDepth);
}

// Takes screen-wide coordinates and makes them relative to this screen, so both rectangles must
// lie on it. The size comes from dst.
void WriteBlt(ScreenRecord* s, const RECTL& src, const RECTL& dst) {
  const RECTL& o = s->screenRect;
  ZqFifoWrite(s, eng::BitBlt());
  ZqFifoWrite(s, ZqPos(src.left - o.left, src.top - o.top));
  ZqFifoWrite(s, ZqSizeWord(dst));
  ZqFifoWrite(s, ZqPos(dst.left - o.left, dst.top - o.top));
}

// Moves the back buffer and the depth buffer of rect (the window's new
// place) from rect shifted by (dx, dy).
void blitAllBackBuffers(PDEV* ppdev, ULONG frontBuffer, const RECTL& rect, LONG dx, LONG dy) {
  ScreenRecord* order[2] = {&ppdev->screens[0], &ppdev->screens[1]};
  ULONG n = ScreenCount(ppdev);
  if (n == 2) {
    bool sideBySide = ppdev->screens[1].screenRect.left > ppdev->screens[0].screenRect.left;
    // With screens side by side and a move to the left (dx > 0), screen 0 goes first, for the same
    // reason that ExchangeSort starts with the leftmost rectangle: data is read before something
    // else lands on it.
    bool zeroFirst = sideBySide ? dx > 0 : dy > 0;  // the destination lies before the source
    if (!zeroFirst) {
      order[0] = &ppdev->screens[1];
      order[1] = &ppdev->screens[0];
    }
  }
  // Write the back buffer, read the back buffer.
  ULONG selector = frontBuffer == 0 ? eng::kPixelWriteB | eng::kPixelReadB : eng::kPixelWriteA;
  const RECTL source = ZqShifted(rect, dx, dy);
  // Splits the move by source screen, then by destination screen. With screens 0..1024 and
  // 1024..2048, a new place 1000..1100 and dx = 50, the source 1050..1150 is all on screen 1. Its
  // destination splits into 1000..1024 on screen 0, read from 1050..1074, and 1024..1100 on screen
  // 1, read from 1074..1150.
  for (ULONG a = 0; a < n; ++a) {
    ScreenRecord* S = order[a];
    RECTL srcPart = source;
    if (!ClipTo(srcPart, S->screenRect)) continue;
    const RECTL D = ZqShifted(srcPart, -dx, -dy);
    for (ULONG b = 0; b < n; ++b) {
      ScreenRecord* T = order[b];
      RECTL dst = D;
      if (!ClipTo(dst, T->screenRect)) continue;
      RECTL src = ZqShifted(dst, dx, dy);
      if (S == T) {
        ZqReserveFifo(S, 10);
        BackBufferSetup(ppdev, S, selector);
        WriteBlt(S, src, dst);
        ZqReserveFifo(S, 10);
        DepthSetup(S);
        WriteBlt(S, src, dst);
      } else {
        // Between screens one engine reads and the other writes, so both need the same state
        // before the transfer, once for colour and once again for depth.
        for (ScreenRecord* s : {S, T}) {
          ZqReserveFifo(s, 6);
          BackBufferSetup(ppdev, s, selector);
        }
        ZqcrossScreens(ppdev, 0, S, T, &src, &dst);
        for (ScreenRecord* s : {S, T}) {
          ZqReserveFifo(s, 6);
          DepthSetup(s);
        }
        ZqcrossScreens(ppdev, 1, S, T, &src, &dst);
      }
    }
  }
}

// True when moving window a writes where window b still has to read.
bool Overwrites(const MovingWindow& a, const MovingWindow& b) {
  const GLWindowRecord* ra = LiveRecord(a.record);
  const GLWindowRecord* rb = LiveRecord(b.record);
  if (ra == nullptr || rb == nullptr) return false;
  bool hit = false;
  // The chain already holds the new place, so a's rectangles are taken as they are, while b's are
  // shifted by b's offset to find where its buffers still are.
  ForEachChainRect(*ra, [&](const RECTL& dst) {
    if (hit) return;
    ForEachChainRect(*rb, [&](const RECTL& r) {
      if (!hit && Meets(dst, ZqShifted(r, b.dx, b.dy))) hit = true;
    });
  });
  return hit;
}

void RepairMovedWindow(PDEV* ppdev, const MovingWindow& m) {
  GLWindowRecord* record = LiveRecord(m.record);
  // A hidden window has nothing to repair, and stopping here also keeps a zero count away from
  // Allocate, which would look like a failure.
  if (record == nullptr || record->visibleCount <= 0) return;
  RECTL* rects = Allocate<RECTL>(size_t(record->visibleCount));
  if (rects == nullptr) {
    // RepairExposures runs after the moves in the same repair and picks this flag up, so the front
    // buffer and select bits are still restored.
    record->repairAll = 1;
    return;
  }
  ULONG count = 0;
  ForEachChainRect(*record, [&](const RECTL& r) {
    if (count < ULONG(record->visibleCount)) rects[count++] = r;
  });
  ExchangeSort(rects, count, m.direction);
  for (ULONG i = 0; i < count; ++i) {
    // Must come before the back buffer is moved. The new place may still be showing the buffer
    // that is this window's back buffer; moving first would overwrite the picture before it was
    // read.
    readVisibleWriteToBufAndSetDBbits(ppdev, record->frontBuffer, rects[i]);
    blitAllBackBuffers(ppdev, record->frontBuffer, rects[i], m.dx, m.dy);
  }
  Release(rects);
}

// Windows go one after another, each with its own offset; a window whose new
// place covers another one's old place waits until that one has been read.
void RepairMoves(PDEV* ppdev) {
  ULONG n = movingWins.count;
  if (n == 0) return;
  auto* done = Allocate<BYTE>(n);
  if (done == nullptr) {
    for (ULONG i = 0; i < n; ++i)
      if (GLWindowRecord* r = LiveRecord(movingWins.windows[i].record)) r->repairAll = 1;
    movingWins.count = 0;
    return;
  }
  // Each round picks one window that blocks no unfinished one. If window 0 moves onto window 1's
  // old place and window 1 moves elsewhere, round one takes 1 and round two takes 0.
  for (ULONG step = 0; step < n; ++step) {
    ULONG pick = n;
    for (ULONG i = 0; i < n && pick == n; ++i) {
      if (done[i]) continue;
      bool blocked = false;
      for (ULONG j = 0; j < n && !blocked; ++j)
        blocked = j != i && !done[j] && Overwrites(movingWins.windows[i], movingWins.windows[j]);
      if (!blocked) pick = i;
    }
    if (pick == n)  // a cycle: take the first left
      for (ULONG i = 0; i < n && pick == n; ++i)
        if (!done[i]) pick = i;
    // Marked before the repair so that later rounds ignore it: its old place has been read and may
    // be overwritten.
    done[pick] = 1;
    RepairMovedWindow(ppdev, movingWins.windows[pick]);
  }
  Release(done);
  movingWins.count = 0;
}

void ReleaseFills() {
  for (ScreenFills& f : rectsOnScreen) {
    Release(f.entries);
    f.entries = nullptr;
    f.count = 0;
  }
}

// Everything still to do is left to a whole repair of each window involved.
void PostponeExposures() {
  ForEachDelta([](const RECTL&, ULONG owner) {
    if (GLWindowRecord* r = LiveRecord(owner)) r->repairAll = 1;
  });
  ResetDeltaBlocks();
  if (surface.deltaCount > 0) surface.repairAll = 1;
  Release(surface.deltaRects);
  surface.deltaRects = nullptr;
  surface.deltaCount = 0;
}

// Restores front buffers and select bits in two passes: first every copy on both screens, each
// noting a fill, then the fills. Keeping the passes apart means no copy sees select bits that this
// repair has already changed.
void RepairExposures(PDEV* ppdev) {
  LONG windowRects = 0;
  ForEachDelta([&](const RECTL&, ULONG owner) { windowRects += LiveRecord(owner) != nullptr; });
  for (ULONG i = 0; i < numAllocated; ++i)
    if (GLWindowRecord* r = LiveRecord(i); r != nullptr && r->repairAll) windowRects += r->visibleCount;
  LONG desktopRects = surface.deltaCount + (surface.repairAll ? surface.regionCount : 0);
  // An upper bound for each screen's list: a rectangle adds at most one fill per screen, and none
  // where it misses the screen. readVisibleWriteToBuf depends on this bound, as it does not check
  // for room.
  LONG total = windowRects + desktopRects;
  if (total == 0) {
    ResetDeltaBlocks();
    surface.repairAll = 0;
    return;
  }
  ULONG screens = ScreenCount(ppdev);
  for (ULONG i = 0; i < screens; ++i) {
    rectsOnScreen[i].count = 0;
    rectsOnScreen[i].entries = Allocate<SelectFill>(size_t(total));
    if (rectsOnScreen[i].entries == nullptr) {
      // The first list may exist when the second fails, so both are released. No pixel has been
      // touched yet, and the flags let a later repair start over.
      ReleaseFills();
      PostponeExposures();
      return;
    }
  }

  if (windowRects > 0) {
    for (ULONG i = 0; i < screens; ++i) {
      CurrentContextType[i] = kContextUnknown;
      CopySetup(ppdev, &ppdev->screens[i], kCopyEnables);
      ForEachDelta([&](const RECTL& r, ULONG owner) {
        if (GLWindowRecord* w = LiveRecord(owner)) readVisibleWriteToBuf(ppdev, i, w->frontBuffer, r);
      });
      for (ULONG k = 0; k < numAllocated; ++k)
        if (GLWindowRecord* w = LiveRecord(k); w != nullptr && w->repairAll)
          ForEachChainRect(*w, [&](const RECTL& r) { readVisibleWriteToBuf(ppdev, i, w->frontBuffer, r); });
    }
    // Cleared after the loop over the screens, because the second screen needs the same flags as
    // the first.
    for (ULONG k = 0; k < numAllocated; ++k)
      if (GLWindowRecord* w = LiveRecord(k)) w->repairAll = 0;
  }
  ResetDeltaBlocks();

  if (desktopRects > 0) {
    for (ULONG i = 0; i < screens; ++i) {
      CurrentContextType[i] = kContextUnknown;
      CopySetup(ppdev, &ppdev->screens[i], kCopyEnables);
      // The desktop outside the OpenGL windows uses buffer A, hence front buffer 0.
      for (LONG k = 0; k < surface.deltaCount; ++k) readVisibleWriteToBuf(ppdev, i, 0, surface.deltaRects[k]);
      if (surface.repairAll)
        for (LONG k = 0; k < surface.regionCount; ++k) readVisibleWriteToBuf(ppdev, i, 0, surface.regionRects[k]);
    }
  }
  surface.repairAll = 0;
  surface.deltaCount = 0;
  Release(surface.deltaRects);
  surface.deltaRects = nullptr;

  for (ULONG i = 0; i < screens; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    ScreenFills& fills = rectsOnScreen[i];
    if (fills.count == 0) continue;
    ZqReserveFifo(s, 6);
    ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables,
                                         eng::Prot::PlaneMask, eng::Prot::BufferSelect));
    ZqFifoWrite(s, ppdev->stateWords[0]);
    ZqFifoWrite(s, 0);
    // The fills share this state with plane mask 0, so colours stay as they are; only the select
    // value and the rectangle change from one fill to the next.
    ZqFifoWrite(s, kSelectEnables);
    ZqFifoWrite(s, 0);
    ZqFifoWrite(s, eng::kPixelColor32);
    for (LONG k = 0; k < fills.count; ++k) {
      const SelectFill& f = fills.entries[k];
      ZqReserveFifo(s, 5);
      ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::PaletteSelect));
      ZqFifoWrite(s, eng::SelectValue(f.frontBuffer));
      ZqFifoWrite(s, eng::FastRecFill());
      ZqFifoWrite(s, ZqPos(f.x, f.y));
      ZqFifoWrite(s, ZqSize(f.width, f.height));
    }
  }
  ReleaseFills();
}

// The order matters: the dummy read brings both engines to a usable state, and the moves may set
// repairAll flags that the exposure pass then handles.
void Repair(PDEV* ppdev) {
  dummyReadBuff(nullptr);
  RepairMoves(ppdev);
  RepairExposures(ppdev);
}

// The display is away: nothing goes to the engine. Moves cannot be replayed
// later (the contents may be gone), so every window involved is repaired
// whole when the display comes back.
void Defer() {
  for (ULONG i = 0; i < movingWins.count; ++i)
    if (GLWindowRecord* r = LiveRecord(movingWins.windows[i].record)) r->repairAll = 1;
  movingWins.count = 0;
  PostponeExposures();
}

}  // namespace

// Arrays are freed before the structures are overwritten, as the pointers would be lost otherwise.
// Window records and their chains are left alone.
void ZqResetDoubleBufferSurface(PDEV* ppdev) {
  Release(surface.regionRects);
  Release(surface.deltaRects);
  surface = DoubleBufferSurface{};
  surface.cachedClip = kNoClip;
  surface.cachedMode = kSelectorBufferA;
  surface.pdev = ppdev;
  Release(movingWins.windows);
  movingWins = MovingWindows{};
  ResetDeltaBlocks();
}

void ZqAttachDoubleBufferDevice(PDEV* ppdev) { surface.pdev = ppdev; }

void ZqDetachDoubleBufferDevice(PDEV* ppdev) {
  // Compared first, so that detaching one device does not cut off another that has been attached
  // since.
  if (surface.pdev == ppdev) surface.pdev = nullptr;
}

ULONG GetMoveDirection(const RECTL& newRect, const RECTL& oldRect) {
  return DirectionOf(oldRect.left - newRect.left, oldRect.top - newRect.top);
}

// Region notifications are just recorded; the engine work waits for WOC_CHANGED, when the new
// places of all windows in the batch are known and RepairMoves can order them.
void DrvClipChanged(WNDOBJ* pwo, FLONG fl) {
  switch (fl) {
    case WOC_RGN_CLIENT_DELTA:
    case WOC_RGN_CLIENT:
    case WOC_DELETE: {
      CritSecLock lock;
      // Looked up under the lock, which is held until the handler is done, so the record stays
      // valid throughout.
      GLWindowRecord* record = ZqFindGLWindow(pwo);
      if (record == nullptr) return;  // not one of ours, or given up on
      if (fl == WOC_RGN_CLIENT_DELTA)
        OnClientDelta(pwo, *record);
      else if (fl == WOC_RGN_CLIENT)
        OnClientRegion(pwo, *record);
      else
        OnDelete(*record);
      return;
    }
    case WOC_RGN_SURFACE_DELTA: {
      CritSecLock lock;
      if (pwo != nullptr) OnSurfaceDelta(pwo);
      return;
    }
    case WOC_RGN_SURFACE: {
      CritSecLock lock;
      if (pwo != nullptr) OnSurfaceRegion(pwo);
      return;
    }
    case WOC_CHANGED: {
      CritSecLock lock;
      PDEV* ppdev = surface.pdev;
      if (ppdev == nullptr) return;
      if (!ppdev->enabled)
        Defer();
      else
        Repair(ppdev);
      return;
    }
    default:
      return;
  }
}

void ZqResumeOpenGLWindows(PDEV* ppdev) {
  if (numGLWindows == 0 || ppdev != surface.pdev || !ppdev->enabled) return;
  // The mode set may have cleared the frame buffer with its select bits:
  // every window and the desktop get their select bits and front buffers back.
  Defer();
  // Defer has flagged only the windows with pending changes; this adds the rest. It also emptied
  // the move list, so Repair goes straight to the whole repairs.
  for (ULONG i = 0; i < numAllocated; ++i)
    if (GLWindowRecord* r = LiveRecord(i)) r->repairAll = 1;
  surface.repairAll = 1;
  Repair(ppdev);
}

ULONG clipBoxContainedInSurfaceRegion(const RECTL* prcl) {
  LONG y = prcl->top;
  for (LONG i = 0; i < surface.regionCount; ++i) {
    const RECTL& r = surface.regionRects[i];
    if (y >= r.bottom || r.right <= prcl->left) continue;
    // A gap above the rectangle or a part of the box sticking out at either side ends the walk. A
    // box covered jointly by two neighbours in the same row also counts as not contained, which
    // costs speed but not correctness.
    if (r.top > y || r.left > prcl->left || prcl->right > r.right) return kSelectorShown;
    if (prcl->bottom <= r.bottom) return kSelectorBufferA;
    y = r.bottom;
  }
  return kSelectorShown;
}

ULONG performDoubleBufferSetup(CLIPOBJ* pco, RECTL* prcl) {
  if (numGLWindows == 0) return kSelectorBufferA;
  // Pointer and uniqueness value must both match. The dummy read is repeated even on a hit, since
  // only the answer is remembered.
  if (pco != nullptr && pco == surface.cachedClip && pco->iUniq == surface.cachedUniq) {
    if (surface.cachedMode != kSelectorBufferA) dummyReadBuff(prcl);
    return surface.cachedMode;
  }
  if (pco == nullptr) {
    surface.cachedMode = clipBoxContainedInSurfaceRegion(prcl);
    // cachedMode now belongs to a plain rectangle, so the clip object it described before must be
    // forgotten.
    surface.cachedClip = kNoClip;
    if (surface.cachedMode != kSelectorBufferA) dummyReadBuff(prcl);
    return surface.cachedMode;
  }
  surface.cachedClip = pco;
  surface.cachedUniq = pco->iUniq;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  bool any = false;
  do {
    ENUMRECTS8 batch{};
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    ULONG n = batch.c < 8 ? batch.c : 8;
    for (ULONG i = 0; i < n; ++i) {
      any = true;
      surface.cachedMode = clipBoxContainedInSurfaceRegion(&batch.arcl[i]);
      // One rectangle outside the region decides for the whole clip object. The result is already
      // in cachedMode, so the next call with this object skips the enumeration.
      if (surface.cachedMode != kSelectorBufferA) {
        dummyReadBuff(prcl);
        return surface.cachedMode;
      }
    }
    // An empty batch ends the loop even if more is reported, so it cannot spin without progress.
    if (n == 0) break;
  } while (more);
  if (!any && surface.cachedMode != kSelectorBufferA) dummyReadBuff(prcl);
  return any ? kSelectorBufferA : surface.cachedMode;
}

void dummyReadBuff(const RECTL* prcl) {
  PDEV* ppdev = surface.pdev;
  if (ppdev == nullptr) return;
  ZqWaitDMAOnScreens(ppdev);
  ZqAfterEngineWork(ppdev);
  for (ULONG i = 0; i < ScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    // NULL means both screens; otherwise a screen the drawing does not reach is spared the wait.
    if (prcl != nullptr && !Meets(*prcl, s->screenRect)) continue;
    CurrentContextType[i] = kContextUnknown;
    ZqReserveFifo(s, 8);
    DummyRead(s, ppdev->stateWords[0]);
    // DummyRead left this value in the buffer select register, so the shadow copy has to follow
    // it.
    s->stateWordShadow = eng::kPixelColor32;
  }
}

// Works on one screen and leaves the engine as it found it: the four registers that DummyRead
// overwrites are read back first and restored afterwards. That is why, unlike dummyReadBuff, it
// does not mark the context unknown.
void dummyReadBuffNI(ScreenRecord* s) {
  ZqReserveFifo(s, 15);
  ZqFifoWrite(s, eng::ReadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::PlaneMask,
                                       eng::Prot::BufferSelect));
  ULONG saved[4];
  // The saved words must be drained before the dummy read starts, because its answers arrive
  // through the same output FIFO.
  for (ULONG& w : saved) w = ReadOutputWord(s);
  DummyRead(s, 0);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::PlaneMask,
                                       eng::Prot::BufferSelect));
  for (ULONG w : saved) ZqFifoWrite(s, w);
}
