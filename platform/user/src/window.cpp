// Windows: creation, geometry, stacking and visible regions.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "desktop.h"
#include "font.h"

namespace kmx::user {

namespace {

// Keeps the tree of windows, their stacking and the screen area each one shows, and builds the
// window calls on top. One Desktop, guarded by EngineLock, owns the windows by handle; zorder and
// the children lists hold handles, front first. Calls that change place, size, visibility or order
// edit that state and run UpdateRegions, which recomputes visible regions, informs the display,
// paints frames and marks client areas. Messages are sent after a function gives up its hold on
// the lock, so windows are looked up again afterwards. PointerLock is taken before EngineLock
// where both are needed.
Desktop* g_desktop = nullptr;

// The order of the tests decides: a thick frame wins over a dialog frame, and that over a plain
// border. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the masked comparison matches
// WS_DLGFRAME alone; a captioned window without other frame styles falls through to the border
// width.
int FrameWidth(DWORD style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return KMX_THICKFRAME_WIDTH;
  if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME) return KMX_DLGFRAME_WIDTH;
  if (style & WS_BORDER) return KMX_BORDER_WIDTH;
  return 0;
}

// Non-client scroll bars of a window with WS_VSCROLL or WS_HSCROLL.
constexpr int kScrollBarSize = 16;

void AddStockObjects(Desktop& d) {
  struct Stock {
    int index;
    GdiObject::Kind kind;
    int style;
    COLORREF color;
  };
  const Stock stock[] = {
      {WHITE_BRUSH, GdiObject::Kind::Brush, 0, RGB(255, 255, 255)},
      {LTGRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(192, 192, 192)},
      {GRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(128, 128, 128)},
      {DKGRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(64, 64, 64)},
      {BLACK_BRUSH, GdiObject::Kind::Brush, 0, RGB(0, 0, 0)},
      {NULL_BRUSH, GdiObject::Kind::Brush, 1, 0},
      {WHITE_PEN, GdiObject::Kind::Pen, PS_SOLID, RGB(255, 255, 255)},
      {BLACK_PEN, GdiObject::Kind::Pen, PS_SOLID, 0},
      {NULL_PEN, GdiObject::Kind::Pen, PS_NULL, 0},
      {SYSTEM_FONT, GdiObject::Kind::Font, 0, 0},
      {ANSI_VAR_FONT, GdiObject::Kind::Font, 1, 0},
      {DEFAULT_GUI_FONT, GdiObject::Kind::Font, 1, 0},
  };
  // Stored under the fixed handles StockHandle computes, so a stock object is found by the same
  // lookup as a created one; the stock flag tells them apart.
  for (const Stock& s : stock) {
    GdiObject o;
    o.kind = s.kind;
    o.stock = true;
    o.style = s.style;
    o.color = s.color;
    d.objects[StockHandle(s.index)] = o;
  }
  GdiObject bitmap;
  bitmap.kind = GdiObject::Kind::Bitmap;
  bitmap.stock = true;
  // Takes its pixel format from the display's canvas, so the display must already be in place when
  // this runs.
  bitmap.bitmap = NewBitmap(1, 1, d.display->canvas());
  d.objects[StockHandle(kDefaultBitmap)] = bitmap;
}

}  // namespace

// The lock is constructed on the first call, so it is ready whichever static initialiser asks for
// it first.
EngineMutex& EngineLock() {
  static EngineMutex lock;
  return lock;
}

std::recursive_mutex& PointerLock() {
  static std::recursive_mutex lock;
  return lock;
}

Desktop* CurrentDesktop() { return g_desktop; }

// A fixed base plus the index: the same index gives the same handle on each call, without a table.
HGDIOBJ StockHandle(int index) { return 0x00030001u + HGDIOBJ(index); }

// Unlocks before deleting, as the surface belongs to the bitmap. The tests let an object that
// NewBitmap left half built be destroyed too.
BitmapSurface::~BitmapSurface() {
  if (canvas.surface()) EngUnlockSurface(canvas.surface());
  if (hbm) EngDeleteSurface(hbm);
}

std::shared_ptr<BitmapSurface> NewBitmap(int width, int height, const SurfaceCanvas& like) {
  auto b = std::make_shared<BitmapSurface>();
  const bool eight = like.bitsPerPixel() == 8;
  // 8-bit rows are padded to a multiple of four bytes, so width 5 gives 8; 32-bit rows need no
  // padding, and width 5 gives 20.
  const LONG stride = eight ? (width + 3) & ~3 : width * 4;
  b->hbm = EngCreateBitmap(SIZEL{width, height}, stride, eight ? BMF_8BPP : BMF_32BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* pso = b->hbm ? EngLockSurface(b->hbm) : nullptr;
  // Returning here drops b, whose destructor deletes a bitmap that was created but could not be
  // locked.
  if (!pso) return nullptr;
  b->canvas = SurfaceCanvas(pso, nullptr, 0, like.palette());
  return b;
}

// Takes the rectangle as an argument, so UpdateRegions can also ask for the client area at the
// place the window had before. The caption height counts only when both bits of WS_CAPTION are
// set.
RECTL Window::clientOf(const RECTL& r) const {
  const int frame = FrameWidth(style, exStyle);
  const int caption = (style & WS_CAPTION) == WS_CAPTION ? KMX_CAPTION_HEIGHT : 0;
  RECTL c{r.left + frame, r.top + frame + caption, r.right - frame, r.bottom - frame};
  if (style & WS_VSCROLL) c.right -= kScrollBarSize;
  if (style & WS_HSCROLL) c.bottom -= kScrollBarSize;
  // A window smaller than its own frame gets an empty client area instead of an inverted
  // rectangle.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

namespace {

// A simulated process that ends takes its windows along.
void EndOfProcess(DWORD process) {
  // The handles are collected first because destroying a window changes zorder, and because
  // DestroyWindow sends its messages only when the caller does not hold the lock.
  std::vector<HWND> mine;
  {
    std::lock_guard lock(EngineLock());
    if (!g_desktop) return;
    for (HWND h : g_desktop->zorder)
      if (g_desktop->windows[h]->process == process) mine.push_back(h);
  }
  // A window already gone along with its owner merely fails the lookup in DestroyWindow.
  for (HWND h : mine) DestroyWindow(h);
}

}  // namespace

bool StartDesktop(std::unique_ptr<Display> display) {
  kmx::SetProcessEndHook(EndOfProcess);
  std::lock_guard lock(EngineLock());
  // A second start is refused and leaves the running desktop alone; the display handed in is then
  // destroyed with the argument.
  if (g_desktop) return false;
  g_desktop = new Desktop;
  g_desktop->display = std::move(display);
  Window& root = g_desktop->root;
  root.handle = 0x00010001;
  root.style = WS_POPUP | WS_VISIBLE;
  root.className = "#32769";
  root.visible = true;
  root.rect = RECTL{0, 0, g_desktop->display->width(), g_desktop->display->height()};
  // Set once to the whole screen; UpdateRegions changes the root's visibleWindow but not this
  // region.
  root.visibleClient = Region(root.rect);
  AddStockObjects(*g_desktop);
  InitSystemColors(*g_desktop);
  RegisterSystemClasses(*g_desktop);
  // Comes after the system colours are filled in, since painting the background reads them.
  PaintDesktop(*g_desktop);
  return true;
}

void StopDesktop() {
  // The same order as in SetCursorPos and ShowCursor; taking the two locks the other way round
  // could deadlock against them.
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (!g_desktop) return;
  while (!g_desktop->zorder.empty()) DestroyNow(*g_desktop, g_desktop->zorder.front());
  // Covers windows the loop above did not reach through zorder, before the Desktop that owns them
  // is deleted.
  for (auto& [h, w] : g_desktop->windows) ForgetWindow(h);
  delete g_desktop;
  g_desktop = nullptr;
}

// The root is not in the windows map and is matched first. The pointer holds only until that
// window is erased, so it must not be kept after the lock is released.
Window* FindWindow(Desktop& d, HWND handle) {
  if (handle == d.root.handle) return &d.root;
  auto it = d.windows.find(handle);
  return it == d.windows.end() ? nullptr : it->second.get();
}

DeviceContext* FindDc(Desktop& d, HDC handle) {
  auto it = d.dcs.find(handle);
  return it == d.dcs.end() ? nullptr : &it->second;
}

// What remains of the screen once the client areas of windows with a wndobj are cut out.
Region SurfaceRegion(Desktop& d) {
  Region surface(d.root.rect);
  for (auto& [handle, w] : d.windows)
    if (w->wndobj) surface = surface.Subtract(w->visibleClient);
  return surface;
}

static void PaintSolid(Desktop& d, const Region& area, COLORREF color) {
  if (area.Empty()) return;
  GdiObject brush;
  brush.color = color;
  // The bounds give the rectangle to fill and the region clips it, so an area of several pieces
  // needs one call.
  d.display->canvas().Fill(area, area.Bounds(), PATCOPY, &brush, 0, 0, POINT{0, 0});
}

// The list a window is stacked in: its parent's children for a child window, otherwise the
// top-level order.
const std::vector<HWND>& Siblings(Desktop& d, const Window& w) {
  if (w.child()) {
    Window* p = FindWindow(d, w.parent);
    if (p) return p->children;
  }
  return d.zorder;
}

// Parent 0, the root and an unknown handle all give the top-level list. The reference is to the
// live list, so edits through it restack windows.
std::vector<HWND>& ChildList(Desktop& d, HWND parent) {
  Window* p = FindWindow(d, parent);
  return p && p != &d.root ? p->children : d.zorder;
}

// Returns the window itself when it is not a child, and null when a parent in the chain cannot be
// found.
Window* TopLevel(Desktop& d, Window* w) {
  while (w && w->child()) w = FindWindow(d, w->parent);
  return w;
}

// Follows parent links of child windows only: an owned window does not count as a descendant, nor
// does a window count as its own.
bool IsDescendant(Desktop& d, HWND ancestor, HWND h) {
  Window* w = FindWindow(d, h);
  while (w && w->child()) {
    if (w->parent == ancestor) return true;
    w = FindWindow(d, w->parent);
  }
  return false;
}

namespace {

// Every window under `list`, parents before their children.
void TreeOrder(Desktop& d, const std::vector<HWND>& list, std::vector<Window*>& out) {
  for (HWND h : list) {
    Window* w = d.windows[h].get();
    // These are raw pointers, so no window may be destroyed while the caller walks the result.
    out.push_back(w);
    TreeOrder(d, w->children, out);
  }
}

// A scroll bar drawn by the window system in a window's frame.
void PaintFrameScrollBar(Desktop& d, const Region& area, const RECTL& bar, bool vertical, int pos, int min,
                         int max) {
  PaintSolid(d, area.Intersect(Region(bar)), d.sysColors[COLOR_SCROLLBAR]);
  const int side = vertical ? bar.right - bar.left : bar.bottom - bar.top;
  const int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
  // The square that starts `at` pixels along the bar, for either direction; the arrows and the
  // thumb share it.
  auto box = [&](int at) {
    return vertical ? RECTL{bar.left, bar.top + at, bar.right, bar.top + at + side}
                    : RECTL{bar.left + at, bar.top, bar.left + at + side, bar.bottom};
  };
  const COLORREF face = d.sysColors[COLOR_BTNFACE], edge = d.sysColors[COLOR_WINDOWFRAME];
  for (int at : {0, length - side}) {
    const RECTL b = box(at);
    PaintSolid(d, area.Intersect(Region(b)), edge);
    PaintSolid(d, area.Intersect(Region(RECTL{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1})), face);
  }
  // The room left after two end boxes and the thumb: length 100 with side 16 gives 52. When it is
  // negative the bar is too short and gets no thumb.
  const int track = length - 3 * side;
  if (track >= 0 && max > min) {
    // Scales the clamped position into the track, with a 64-bit product against overflow: track
    // 52, range 0 to 10 and position 5 give 16 + 26 = 42.
    const int at = side + int(int64_t(track) * (std::clamp(pos, min, max) - min) / (max - min));
    const RECTL t = box(at);
    PaintSolid(d, area.Intersect(Region(t)), edge);
    PaintSolid(d, area.Intersect(Region(RECTL{t.left + 1, t.top + 1, t.right - 1, t.bottom - 1})), face);
  }
}

}  // namespace

// The caption bar and borders of a window, as far as `area` reaches.
void PaintFrame(Desktop& d, const Window& w, const Region& area) {
  // Everything below is clipped to this region, so painting a frame cannot touch the client area.
  const Region frame = area.Subtract(Region(w.client()));
  if (frame.Empty()) return;
  const int border = FrameWidth(w.style, w.exStyle);
  const RECTL inner{w.rect.left + border, w.rect.top + border, w.rect.right - border, w.rect.bottom - border};
  RECTL caption{inner.left, inner.top, inner.right, w.client().top};
  // Without a full caption the rectangle is made empty, which leaves bar empty and so skips the
  // menu box and the title.
  if ((w.style & WS_CAPTION) != WS_CAPTION) caption.bottom = caption.top;
  const Region bar = EmptyRect(caption) ? Region() : frame.Intersect(Region(caption));
  // The ring between the outer rectangle and inner; frame scroll bars lie inside inner and are not
  // part of it.
  const Region edges = frame.Subtract(Region(inner));
  // Child windows (controls) get a plain line; top-level frames the frame colour.
  PaintSolid(d, edges, w.child() ? d.sysColors[COLOR_WINDOWFRAME] : d.sysColors[COLOR_ACTIVEBORDER]);
  if (!w.child() && border > 1) {
    // A dark outer line around thick and dialog frames.
    const Region outer = edges.Subtract(Region(RECTL{w.rect.left + 1, w.rect.top + 1, w.rect.right - 1,
                                                      w.rect.bottom - 1}));
    if (w.exStyle & WS_EX_DLGMODALFRAME) PaintSolid(d, outer, d.sysColors[COLOR_WINDOWFRAME]);
  }
  PaintSolid(d, bar, d.sysColors[COLOR_ACTIVECAPTION]);
  // Scroll bars in the frame.
  const RECTL c = w.client();
  if ((w.style & WS_VSCROLL) && w.control) {
    const RECTL sb{c.right, c.top, c.right + kScrollBarSize, c.bottom};
    // The range is the number of rows that do not fit: 30 items with 10 rows give 0 to 20. When
    // all fit it is 0 to 0 and no thumb is drawn. At least one row is counted, even for a client
    // area lower than a line.
    const int count = int(w.control->items.size()), rows = std::max(1, (c.bottom - c.top) / kDialogFontHeight);
    PaintFrameScrollBar(d, frame, sb, true, w.control->top, 0, std::max(0, count - rows));
  }
  int textLeft = caption.left + 2;
  if (!bar.Empty() && (w.style & WS_SYSMENU)) {
    // The system-menu box: a raised square with a bar across it.
    const int side = caption.bottom - caption.top;
    const RECTL box{caption.left, caption.top, caption.left + side, caption.bottom};
    PaintSolid(d, bar.Intersect(Region(box)), d.sysColors[COLOR_BTNFACE]);
    // The bar is two pixels high around the middle: for side 18 it covers offsets 8 and 9.
    const int mid = box.top + side / 2;
    PaintSolid(d, bar.Intersect(Region(RECTL{box.left + 3, mid - 1, box.right - 3, mid + 1})),
               d.sysColors[COLOR_BTNTEXT]);
    textLeft = box.right + 3;
  }
  if (!bar.Empty() && !w.title.empty()) {
    const RECTL textArea{textLeft, caption.top, caption.right, caption.bottom};
    // Keeps a long title from running into the system-menu box or past the caption's right end.
    const Region clip = bar.Intersect(Region(textArea));
    if (w.cls)
      d.display->canvas().Text(clip, textLeft, caption.top + (caption.bottom - caption.top - kDialogFontHeight) / 2,
                               w.title.data(), int(w.title.size()), d.sysColors[COLOR_CAPTIONTEXT], 0, false,
                               FontKind::Dialog);
    else
      d.display->canvas().Text(clip, caption.left + 2, caption.top + (caption.bottom - caption.top - kFontHeight) / 2,
                               w.title.data(), int(w.title.size()), RGB(255, 255, 255), 0, false);
  }
}

void Invalidate(Desktop& d, Window& w, const Region& area, bool erase, bool children) {
  // A window without a class has no procedure that could paint; the return also leaves out its
  // children.
  if (!w.cls) return;
  // The area is in desktop coordinates and may be larger than the window, so callers can pass
  // whole window rectangles.
  const Region add = area.Intersect(Region(w.client()));
  if (!add.Empty()) {
    w.update = w.update.Union(add);
    // Once asked for, erasing stays due: a later call with erase false adds area without
    // cancelling it.
    w.erase = w.erase || erase;
  }
  if (children)
    for (HWND h : w.children) Invalidate(d, *d.windows[h], area, erase, true);
}

namespace {

// Visible regions of the children of `w`, within its visible client area.
void ChildRegions(Desktop& d, Window& w) {
  // Collects the rectangles of the visible siblings already visited; the list runs front to back,
  // so these are the ones above.
  Region covered;
  for (HWND h : w.children) {
    Window* c = d.windows[h].get();
    // Children of a hidden window show nothing. Deeper levels get the same result by being cut to
    // an empty visibleClient.
    if (!c->visible || !w.visible) {
      c->visibleWindow = c->visibleClient = Region();
    } else {
      // Siblings overlap unless WS_CLIPSIBLINGS asks to be kept clear of those above.
      const Region whole(c->rect);
      c->visibleWindow = whole.Intersect(w.visibleClient);
      if (c->style & WS_CLIPSIBLINGS) c->visibleWindow = c->visibleWindow.Subtract(covered);
      c->visibleClient = c->visibleWindow.Intersect(Region(c->client()));
      covered = covered.Union(whole);
    }
    // Must follow the assignments above, as the next level is clipped to this child's
    // visibleClient.
    ChildRegions(d, *c);
  }
}

}  // namespace

// Recomputes every visible region, lets the display tell its driver, then
// paints what the window system owns and now shows anew, and marks what the
// windows' own procedures must paint.
void UpdateRegions(Desktop& d, const Region* surfaceWas) {
  // The old regions and places are saved before the passes below overwrite them; what to move,
  // paint and invalidate is worked out as the difference between old and new.
  std::vector<Display::Before> before;
  std::map<HWND, Region> framesBefore;
  std::map<HWND, RECTL> placeBefore;
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    // The client rectangle the driver last heard of: the window may have
    // moved or changed size since.
    if (w->wndobj) before.push_back({w, w->clientOf(w->placed), w->visibleClient});
  }
  for (auto& [h, w] : d.windows) {
    framesBefore[h] = w->visibleWindow;
    placeBefore[h] = w->placed;
  }
  // DestroyNow passes the region it took before removing a window; computed here, it would already
  // include that window's area.
  const Region surfaceBefore = surfaceWas ? *surfaceWas : SurfaceRegion(d);
  const Region desktopBefore = d.root.visibleWindow;
  Region covered;
  const Region screen(d.root.rect);
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    if (!w->visible) {
      w->visibleWindow = w->visibleClient = Region();
    } else {
      const Region whole(w->rect);
      // The walk goes front to back, and each window gets what those above leave over: with one
      // window at columns 0 to 100 and the next at 50 to 150, the second shows 100 to 150.
      w->visibleWindow = whole.Intersect(screen).Subtract(covered);
      w->visibleClient = w->visibleWindow.Intersect(Region(w->client()));
      covered = covered.Union(whole);
    }
    ChildRegions(d, *w);
  }
  // The desktop window's own visible part; its contexts still draw everywhere.
  d.root.visibleWindow = screen.Subtract(covered);
  // A moved window takes along what of it stays valid.
  std::vector<Display::Move> moves;
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    const RECTL was = placeBefore[h];
    // A window moved from left 10 to left 30 gives dx 20. The difference is from the placement
    // last dealt with, not from the previous assignment to rect.
    const int dx = w->rect.left - was.left, dy = w->rect.top - was.top;
    if (dx == 0 && dy == 0) continue;
    // Only pixels that were visible before can be carried along, and only where the window is
    // visible now; a part that was covered has nothing to copy.
    const Region valid = w->visibleWindow.Intersect(framesBefore[h].Offset(dx, dy));
    if (!valid.Empty()) moves.push_back({valid, dx, dy});
  }
  // Precedes all painting, because the moves refer to pixels of the old layout, which the painting
  // below would change.
  d.display->WindowsChanged(before, surfaceBefore, moves);
  // Only the background that was covered before is filled; the rest is left as it is.
  PaintSolid(d, d.root.visibleWindow.Subtract(desktopBefore), d.sysColors[COLOR_BACKGROUND]);
  std::vector<Window*> all;
  TreeOrder(d, d.zorder, all);
  // Parents come before their children, so a child's frame is painted after that of the window
  // containing it.
  for (Window* w : all) {
    const RECTL was = placeBefore[w->handle];
    // From here the new place counts as dealt with, and the next call measures movement and size
    // from it.
    w->placed = w->rect;
    // Skipped when the visible region is unchanged, so a call that alters nothing for a window
    // does not repaint its frame.
    if (!(w->visibleWindow == framesBefore[w->handle])) PaintFrame(d, *w, w->visibleWindow);
    if (!w->cls) continue;
    // What shows anew: all of it after a change of size, else what the move
    // did not bring along.
    const bool resized = w->rect.right - w->rect.left != was.right - was.left ||
                         w->rect.bottom - w->rect.top != was.bottom - was.top;
    const Region kept = resized ? Region()
                                : framesBefore[w->handle].Offset(w->rect.left - was.left, w->rect.top - was.top);
    const Region exposed = w->visibleWindow.Subtract(kept);
    if (exposed.Empty()) continue;
    // Part of what shows anew lies outside the client area. Invalidate drops that part, so it is
    // remembered separately.
    if (!exposed.Subtract(Region(w->client())).Empty()) w->ncPaint = true;
    // Children are left out because this loop visits them too, each with its own exposed part.
    Invalidate(d, *w, exposed, true, false);
  }
}

void PaintDesktop(Desktop& d) {
  // With the old regions emptied, UpdateRegions takes everything visible for newly exposed and
  // paints or marks all of it.
  d.root.visibleWindow = Region();
  for (auto& [h, w] : d.windows) w->visibleWindow = Region();
  UpdateRegions(d);
}

// Removes a window and its children from the tables at once, children first, without sending
// WM_DESTROY or WM_NCDESTROY; DestroyWindow does that beforehand. The caller must hold EngineLock.
// Unknown handles and the root are ignored.
void DestroyNow(Desktop& d, HWND h) {
  Window* w = FindWindow(d, h);
  if (!w || w == &d.root) return;
  while (!w->children.empty()) DestroyNow(d, w->children.front());
  // The surface the driver knew still lacks the window's area.
  const Region surfaceBefore = SurfaceRegion(d);
  // Must run while the window still exists, since the display is given the object itself.
  if (w->wndobj) d.display->WindowDestroyed(*w);
  for (auto& [hdc, dc] : d.dcs)
    if (dc.window == h) dc.window = 0;  // the context is dead until released
  // A child is listed with its parent and any other window in zorder; the handle has to leave that
  // list before the map entry goes, because walks over the lists look each handle up without a
  // test.
  std::vector<HWND>& list = w->child() ? ChildList(d, w->parent) : d.zorder;
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
  for (auto& [other, o] : d.windows)
    if (o->owner == h) o->owner = 0;
  if (d.focus == h) d.focus = 0;
  if (d.capture == h) d.capture = 0;
  if (d.active == h) d.active = 0;
  // Copied out because erasing the map entry destroys *w.
  const HDC own = w->ownDc;
  d.windows.erase(h);
  if (own) d.dcs.erase(own);
  ForgetWindow(h);
  // Fills in what the window covered; the saved region lets the display compare with the surface
  // as it was while the window existed.
  UpdateRegions(d, &surfaceBefore);
}

}  // namespace kmx::user

using namespace kmx::user;

namespace {

// Sets d even when the lookup fails, and d is null when no desktop runs, so callers test the
// result before using d. The caller holds EngineLock, and the root passes only with allowRoot.
Window* LookUp(Desktop*& d, HWND handle, bool allowRoot = false) {
  d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, handle) : nullptr;
  if (!w || (!allowRoot && w == &d->root)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Window positions and sizes stay in the range the platform allows.
constexpr int kMaxCoordinate = 32767;
// With position and size both limited to 32767, right and bottom reach 65534 at most, so the sums
// cannot overflow.
RECTL Placed(int x, int y, int width, int height) {
  x = std::clamp(x, -kMaxCoordinate, kMaxCoordinate);
  y = std::clamp(y, -kMaxCoordinate, kMaxCoordinate);
  width = std::clamp(width, 0, kMaxCoordinate);
  height = std::clamp(height, 0, kMaxCoordinate);
  return RECTL{x, y, x + width, y + height};
}

bool Topmost(Desktop& d, HWND h) { return (d.windows[h]->exStyle & WS_EX_TOPMOST) != 0; }

// Keeps the topmost band first and every owned window above its owner.
void Restack(Desktop& d) {
  auto& z = d.zorder;
  // Moving one window can put another below its owner again, so passes repeat until nothing moves.
  // The limit on passes ends the loop even if owners formed a ring.
  for (size_t pass = 0; pass < z.size(); ++pass) {
    bool moved = false;
    for (size_t i = 0; i < z.size(); ++i) {
      const HWND owner = d.windows[z[i]]->owner;
      if (!owner) continue;
      auto at = std::find(z.begin(), z.end(), owner);
      // A smaller index is nearer the front, so the owner lies above its owned window here:
      // [owner, owned] becomes [owned, owner].
      if (at != z.end() && size_t(at - z.begin()) < i) {
        const HWND h = z[i];
        z.erase(z.begin() + long(i));
        // The owner is searched again because the erase made the earlier iterator invalid.
        z.insert(std::find(z.begin(), z.end(), owner), h);
        moved = true;
      }
    }
    if (!moved) break;
  }
  // A stable partition keeps the order within the topmost band and within the rest; an unstable
  // one would undo the owner order just made.
  std::stable_partition(z.begin(), z.end(), [&](HWND h) { return Topmost(d, h); });
}

// Takes the window out of its list and puts it back directly below `after`, or at an end for the
// special values. A list of children is left at that, while the top-level order goes through
// Restack and may change further.
void Raise(Desktop& d, std::vector<HWND>& z, HWND h, HWND after) {
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    z.insert(z.begin(), h);
  } else if (after == HWND_BOTTOM) {
    z.push_back(h);
  } else {
    // With [A, B, C], placing A after C gives [B, C, A]. If `after` is not in the list, the window
    // goes to the front.
    auto it = std::find(z.begin(), z.end(), after);
    z.insert(it == z.end() ? z.begin() : it + 1, h);
  }
  if (&z == &d.zorder) Restack(d);
}

// Moves a window and everything in it by (dx, dy).
void Shift(Desktop& d, Window& w, int dx, int dy) {
  // Child rectangles are kept in desktop coordinates, so they have to move along with the parent.
  w.rect = RECTL{w.rect.left + dx, w.rect.top + dy, w.rect.right + dx, w.rect.bottom + dy};
  for (HWND h : w.children) Shift(d, *d.windows[h], dx, dy);
}

// Where a window's coordinates count from: its parent's client area.
POINT ParentOrigin(Desktop& d, const Window& w) {
  if (!w.child()) return POINT{0, 0};
  // Relies on a child's parent being present, which DestroyNow keeps true by removing children
  // before their parent.
  const RECTL c = FindWindow(d, w.parent)->client();
  return POINT{c.left, c.top};
}

// The checks the rectangle queries share; `of` gives the rectangle.
template <typename Of>
BOOL QueryRect(HWND window, RECT* rect, Of of) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window, true);
  if (!w) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = of(*w);
  return TRUE;
}

// Moves a point by the window's client origin, `sign` +1 to the desktop, -1
// back; results saturate instead of wrapping.
BOOL ShiftByClient(HWND window, POINT* point, int sign) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window, true);
  if (!w || !point) return FALSE;
  const RECTL c = w->client();
  // The sum is formed in 64 bits and then limited: INT32_MAX plus 10 stays INT32_MAX.
  point->x = LONG(std::clamp<int64_t>(int64_t(point->x) + sign * int64_t(c.left), INT32_MIN, INT32_MAX));
  point->y = LONG(std::clamp<int64_t>(int64_t(point->y) + sign * int64_t(c.top), INT32_MIN, INT32_MAX));
  return TRUE;
}

std::shared_ptr<WindowClass> ClassOf(Desktop& d, LPCSTR name) {
  if (!name) return nullptr;
  // A name that is really an atom is a small number in a pointer and must not be read as a string.
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = ATOM(reinterpret_cast<uintptr_t>(name));
    for (auto& [key, c] : d.classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  std::string key(name);
  // The key is lowered before the search, so "Button" and "BUTTON" reach the same entry.
  for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  auto it = d.classes.find(key);
  return it == d.classes.end() ? nullptr : it->second;
}

bool Mine(const Window& w) { return w.thread == GetCurrentThreadId(); }

}  // namespace

namespace kmx::user {
std::shared_ptr<WindowClass> FindClass(Desktop& d, LPCSTR name) { return ClassOf(d, name); }
}  // namespace kmx::user

extern "C" {

HWND GetDesktopWindow() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d ? d->root.handle : 0;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND h = 0;
  std::shared_ptr<WindowClass> cls;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    cls = ClassOf(*d, className);
    // A string that names no class is accepted and makes a plain window without a procedure; an
    // atom must name an existing class.
    if (!cls && className && IS_INTRESOURCE(className)) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return 0;
    }
    Window* parentWindow = nullptr;
    if (parent != 0 && parent != d->root.handle) {
      parentWindow = FindWindow(*d, parent);
      if (!parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      if (!cls) {
        // Windows without a class are plain top-level rectangles.
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
      }
    }
    const bool child = (style & WS_CHILD) != 0;
    // A child needs a real parent window; neither 0 nor the desktop counts as one.
    if (child && !parentWindow) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return 0;
    }
    if (child) {
      // Defaults are replaced before the parent's origin is added, since the sum would no longer
      // be recognised as CW_USEDEFAULT.
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
      const RECTL c = parentWindow->client();
      x = int(std::clamp<int64_t>(int64_t(x) + c.left, INT32_MIN, INT32_MAX));
      y = int(std::clamp<int64_t>(int64_t(y) + c.top, INT32_MIN, INT32_MAX));
    }
    // Steps new windows down and right by the number that exist: 0 windows give 32, 7 give 256,
    // and 8 start again at 32.
    if (x == CW_USEDEFAULT) x = y = 32 * int(d->windows.size() % 8 + 1);
    if (width == CW_USEDEFAULT) {
      width = std::max(d->root.rect.right / 2, 1);
      height = std::max(d->root.rect.bottom / 2, 1);
    }
    auto w = std::make_unique<Window>();
    w->handle = d->nextWindow++;
    // A window with a class starts hidden and is shown at the end, once its procedure has accepted
    // it; one without a class is visible at once.
    w->style = cls ? style & ~WS_VISIBLE : style;
    w->exStyle = exStyle;
    w->className = className && !IS_INTRESOURCE(className) ? className : cls ? cls->name : "";
    w->title = windowName ? windowName : "";
    w->rect = Placed(x, y, width, height);
    w->visible = !cls && (style & WS_VISIBLE) != 0;
    // Equal to rect from the start, so the first UpdateRegions does not take the new window for a
    // moved one.
    w->placed = w->rect;
    w->thread = GetCurrentThreadId();
    w->process = GetCurrentProcessId();
    w->instance = instance;
    if (cls) {
      w->cls = cls;
      w->proc = cls->proc;
      // Bytes are rounded up to units of eight: 9 bytes take 2 units. A negative count is treated
      // as 0, and the storage starts zeroed.
      w->extra.assign(size_t(std::max(cls->wndExtra, 0) + 7) / 8, 0);
    }
    if (child) {
      w->parent = parent;
      w->id = menu;
    } else if (parentWindow) {
      // An owner is a top-level window, so a child passed as parent is replaced by the top-level
      // window containing it.
      w->owner = TopLevel(*d, parentWindow)->handle;
    }
    // Copied now, because w is empty after the move into the map.
    h = w->handle;
    d->windows[h] = std::move(w);
    if (child) {
      parentWindow->children.push_back(h);  // the first child stays on top, as the tab order has it
    } else {
      d->zorder.insert(d->zorder.begin(), h);
      Restack(*d);
    }
    UpdateRegions(*d);
    // GetDC is given only the handle, so the window must already be in the map.
    if (cls && (cls->style & CS_OWNDC)) d->windows[h]->ownDc = GetDC(h);
  }
  if (!cls) return h;
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName,
                   className && !IS_INTRESOURCE(className) ? className : cls->name.c_str(), exStyle};
  // Refusal is 0 for WM_NCCREATE but -1 for WM_CREATE, and a refused first message means the
  // second is not sent. cs lives in this stack frame, so lpCreateParams and the names in it are
  // good only during these calls.
  if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The procedure may have destroyed its own window while handling the messages.
  if (!IsWindow(h)) return 0;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    Window* w = d ? FindWindow(*d, h) : nullptr;
    if (w) w->created = true;
  }
  RECT r;
  GetClientRect(h, &r);
  // The sizes fit the 16-bit halves, because Placed limits width and height to 32767.
  SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(r.right), WORD(r.bottom)));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL DestroyWindow(HWND window) {
  std::vector<HWND> owned, tree;
  bool hasClass;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = LookUp(d, window);
    if (!w) return FALSE;
    // A window with a class may be destroyed only by the thread that created it, the one its
    // procedure belongs to; one without a class can be removed from any thread.
    if (w->cls && !Mine(*w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A procedure that calls DestroyWindow again from WM_DESTROY gets success, and the outer call
    // finishes the work.
    if (w->destroying) return TRUE;
    hasClass = w->cls != nullptr;
    // Without a class there is no procedure to tell. With HeldCount above 1 the caller holds the
    // lock as well, and messages would be sent with it held, so the window goes without them.
    if (!hasClass || EngineMutex::HeldCount() > 1) {
      DestroyNow(*d, window);
      return TRUE;
    }
    w->destroying = true;
    for (HWND h : d->zorder)
      if (d->windows[h]->owner == window) owned.push_back(h);
    std::vector<Window*> order;
    order.push_back(w);
    // The vector grows while it is walked, so the loop uses an index; the result lists parents
    // before their children.
    for (size_t i = 0; i < order.size(); ++i)
      for (HWND c : order[i]->children) order.push_back(d->windows[c].get());
    for (Window* o : order) tree.push_back(o->handle);
  }
  // Done with the lock released, and before the owner itself gets any destruction message.
  for (HWND o : owned) DestroyWindow(o);
  HWND owner = 0;
  bool wasActive = false;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    Window* w = d ? FindWindow(*d, window) : nullptr;
    // Destroying the owned windows ran window procedures, which may have removed this window as
    // well; the goal is then reached.
    if (!w) return TRUE;
    owner = w->owner;
    wasActive = d->active == window;
  }
  // Hides the window while it still exists, so the screen is put right before the destruction
  // messages go out.
  SetWindowPos(window, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (wasActive) {
    if (owner && IsWindowEnabled(owner)) SetActiveWindow(owner);
    else {
      std::lock_guard lock(EngineLock());
      // The active window is tested again because the lock was released since wasActive was read.
      if (Desktop* d = CurrentDesktop(); d && d->active == window) d->active = 0;
    }
  }
  // WM_DESTROY goes to parents before children, and WM_NCDESTROY below in reverse, children first.
  // IsWindow is asked before each send because a handler may destroy other windows of the tree.
  for (HWND h : tree)
    if (IsWindow(h)) SendMessageA(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it)
    if (IsWindow(*it)) SendMessageA(*it, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard lock(EngineLock());
    if (Desktop* d = CurrentDesktop()) DestroyNow(*d, window);
  }
  FlushPending();
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  bool hasClass;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = LookUp(d, window);
    if (!w) return FALSE;
    hasClass = w->cls != nullptr;
    if (!hasClass) {
      w->title = text ? text : "";
      // The title is drawn in the frame, and no procedure will repaint it for a window without a
      // class.
      if (w->visible) PaintFrame(*d, *w, w->visibleWindow);
      return TRUE;
    }
  }
  // Sent with the lock released, so the procedure does not run under it; null becomes an empty
  // text.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  bool hasClass, mine;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = LookUp(d, window, true);
    if (!w || !text || size <= 0) return 0;
    hasClass = w->cls != nullptr;
    mine = Mine(*w);
    if (!hasClass || !mine) {
      // Another thread's window answers from its stored text, without waiting.
      const size_t n = std::min(w->title.size(), size_t(size - 1));
      // At most size - 1 characters and a terminator: "Hello" into a buffer of 4 gives "Hel" and
      // returns 3.
      std::memcpy(text, w->title.data(), n);
      text[n] = 0;
      return int(n);
    }
  }
  return int(SendMessageA(window, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(text)));
}

BOOL IsWindow(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d && FindWindow(*d, window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  // A window counts as visible only if its parents up to the top-level window are visible too;
  // being covered by others does not matter.
  for (; w; w = w->child() ? FindWindow(*d, w->parent) : nullptr)
    if (!w->visible) return FALSE;
  // Also reached when the handle was unknown and the loop never ran, so the window is looked up
  // once more.
  return d && FindWindow(*d, window) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, shown = false, hidden = false;
  RECT client{};
  POINT origin{};
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = LookUp(d, window);
    if (!w) return FALSE;
    std::vector<HWND>& z = w->child() ? ChildList(*d, w->parent) : d->zorder;
    // A window placed after itself keeps its position; Raise would take it out, fail to find it
    // and put it in front.
    if (!(flags & SWP_NOZORDER) && insertAfter != window) {
      const bool special = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM || insertAfter == HWND_TOPMOST ||
                           insertAfter == HWND_NOTOPMOST;
      // Checked before anything is changed, so a bad handle leaves the window as it was.
      if (!special && std::find(z.begin(), z.end(), insertAfter) == z.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      if (insertAfter == HWND_TOPMOST && !w->child()) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      Raise(*d, z, window, insertAfter);
    }
    // The old rectangle is needed after the update, to tell movement from sizing and to repaint
    // what the window left.
    const RECTL was = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      const POINT o = ParentOrigin(*d, *w);
      // Placed serves only to limit the position here; the size of 1 by 1 is not used.
      const RECTL to = Placed(int(std::clamp<int64_t>(int64_t(x) + o.x, INT32_MIN, INT32_MAX)),
                              int(std::clamp<int64_t>(int64_t(y) + o.y, INT32_MIN, INT32_MAX)), 1, 1);
      Shift(*d, *w, to.left - w->rect.left, to.top - w->rect.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      // Follows the move, so the new size is measured from the new corner.
      const RECTL r = Placed(w->rect.left, w->rect.top, cx, cy);
      w->rect.right = r.right;
      w->rect.bottom = r.bottom;
    }
    if ((flags & SWP_SHOWWINDOW) && !w->visible) w->visible = shown = true;
    if ((flags & SWP_HIDEWINDOW) && w->visible) {
      w->visible = false;
      hidden = true;
    }
    // For windows with a class the style bit follows the visible flag, which is what the region
    // code reads.
    if (w->cls) {
      if (shown) w->style |= WS_VISIBLE;
      if (hidden) w->style &= ~WS_VISIBLE;
    }
    moved = was.left != w->rect.left || was.top != w->rect.top;
    sized = was.right - was.left != w->rect.right - w->rect.left || was.bottom - was.top != w->rect.bottom - w->rect.top;
    UpdateRegions(*d);
    if (hidden && w->child()) {
      // What the child covered is the parent's to paint again.
      if (Window* p = FindWindow(*d, w->parent)) Invalidate(*d, *p, Region(was), true, true);
    }
    // UpdateRegions does not mark a parent's area uncovered by a child, as children are not cut
    // out of its visible region. So the old place is invalidated in the parent, and the child is
    // painted afresh at the new one.
    if ((moved || sized) && w->child()) {
      if (Window* p = FindWindow(*d, w->parent)) {
        Invalidate(*d, *p, Region(was), true, true);
        Invalidate(*d, *w, Region(w->rect), true, true);
      }
    }
    // A window without a class has no procedure to notify.
    if (!w->cls) return TRUE;
    const RECTL c = w->client();
    client = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    const POINT o = ParentOrigin(*d, *w);
    // The position for WM_MOVE is that of the client area, counted from the parent's client area
    // for a child and from the screen otherwise.
    origin = POINT{c.left - o.x, c.top - o.y};
    // Neither a hidden window nor a child inside it may keep the keyboard focus.
    if (hidden && (d->focus == window || IsDescendant(*d, window, d->focus))) d->focus = 0;
  }
  // Sent after the locked block from values copied inside it, since w may be gone by now.
  if (moved) NotifySystem(window, WM_MOVE, 0, MAKELPARAM(WORD(origin.x), WORD(origin.y)));
  if (sized) NotifySystem(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
  FlushPending();
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND window, int command) {
  bool was, hasClass, topLevel;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = LookUp(d, window);
    if (!w) return FALSE;
    was = w->visible;
    hasClass = w->cls != nullptr;
    topLevel = !w->child();
  }
  const bool show = command != SW_HIDE;
  // Announced before the state changes, and only when it will change.
  if (hasClass && show != was) NotifySystem(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  SetWindowPos(window, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  // Activation is for top-level windows with a class, and the two commands named here ask to be
  // shown without it.
  if (hasClass && topLevel && show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) SetActiveWindow(window);
  // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
  return was ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND window) {
  return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetClientRect(HWND window, RECT* rect) {
  return QueryRect(window, rect, [](const Window& w) {
    const RECTL c = w.client();
    // The client area is given in its own coordinates, so left and top are 0 and right and bottom
    // are its size.
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
  });
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  return QueryRect(window, rect,
                   [](const Window& w) { return RECT{w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}; });
}

BOOL ClientToScreen(HWND window, POINT* point) { return ShiftByClient(window, point, 1); }

BOOL ScreenToClient(HWND window, POINT* point) { return ShiftByClient(window, point, -1); }

HWND WindowFromPoint(POINT point) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  for (HWND h : d->zorder) {
    Window* w = d->windows[h].get();
    // Regions of top-level windows do not overlap, so the first hit is the only one. A disabled
    // top-level window is still found; the enabled test applies to children.
    if (!w->visibleWindow.Contains(point.x, point.y)) continue;
    // The deepest visible, enabled child under the point.
    for (bool descended = true; descended;) {
      // Goes down one level per pass and starts over with the children of the window just found,
      // until none matches.
      descended = false;
      for (HWND c : w->children) {
        Window* cw = d->windows[c].get();
        if (cw->visibleWindow.Contains(point.x, point.y) && cw->enabled()) {
          w = cw;
          descended = true;
          break;
        }
      }
    }
    return w->handle;
  }
  // No window is hit: the desktop answers for points on the screen, with right and bottom
  // exclusive, and 0 for points outside.
  return d->root.rect.right > point.x && point.x >= 0 && d->root.rect.bottom > point.y && point.y >= 0
             ? d->root.handle
             : 0;
}

HWND GetTopWindow(HWND parent) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  if (parent != 0 && parent != d->root.handle) {
    Window* p = FindWindow(*d, parent);
    return p && !p->children.empty() ? p->children.front() : 0;
  }
  return d->zorder.empty() ? 0 : d->zorder.front();
}

HWND GetNextWindow(HWND window, UINT direction) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  if (!w || w == &d->root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const auto& z = Siblings(*d, *w);
  auto it = std::find(z.begin(), z.end(), window);
  // At either end of the list the result is 0 without an error; an unknown direction is the case
  // that sets one.
  if (direction == GW_HWNDNEXT) return it + 1 == z.end() ? 0 : *(it + 1);
  if (direction == GW_HWNDPREV) return it == z.begin() ? 0 : *(it - 1);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL SetCursorPos(int x, int y) {
  // Held to the end, so that pointer moves reach the display in the order their positions were
  // stored, even after EngineLock is released.
  std::lock_guard pointer(PointerLock());
  Display* display;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    // Keeps the pointer on the screen: a width of 640 allows 0 to 639.
    x = std::clamp(x, 0, std::max(d->root.rect.right - 1, 0));
    y = std::clamp(y, 0, std::max(d->root.rect.bottom - 1, 0));
    d->cursor = POINT{x, y};
    // While the cursor is hidden only the position is stored; ShowCursor passes it on when the
    // cursor returns.
    if (d->cursorCount < 0) return TRUE;
    display = d->display.get();
    // A display without an asynchronous pointer is called under EngineLock; for the other kind the
    // call waits until that lock is free.
    if (!display->asyncPointer()) {
      display->MovePointer(x, y);
      return TRUE;
    }
  }
  display->MovePointer(x, y);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || !point) return FALSE;
  *point = d->cursor;
  return TRUE;
}

int ShowCursor(BOOL show) {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return -1;
  const bool shown = d->cursorCount >= 0;
  d->cursorCount += show ? 1 : -1;
  // The display is told only when the count crosses between 0 and -1, with x of -1 for hidden.
  // From 0, two hides give -2, and it takes two shows to bring the pointer back.
  if (shown != (d->cursorCount >= 0)) d->display->MovePointer(d->cursorCount >= 0 ? d->cursor.x : -1, d->cursor.y);
  return d->cursorCount;
}

}  // extern "C"
