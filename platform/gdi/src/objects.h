// Private engine records. Each starts with the public object the drivers see;
// the services find the record for a public pointer through a registry, so a
// pointer the engine did not make is never taken for one of its records.
#pragma once

#include <kmx/engine_private.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kmx::gdi {

// Uniqueness values for clip, translation and surface objects.
ULONG NextUniq();
// Engine handles (surfaces, palettes, devices) come from one counter: never 0,
// never reused.
uint32_t NewEngineHandle();

// Maps a public object's address to the private record that starts with it.
template <typename Record>
class Registry {
 public:
  void Add(const void* pub, Record* rec) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[pub] = rec;
  }
  void Remove(const void* pub) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_.erase(pub);
  }
  Record* Find(const void* pub) {
    if (pub == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(pub);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, Record*> map_;
};

// ---- Surfaces and devices --------------------------------------------------
struct EngSurface {
  SURFOBJ so;
  std::unique_ptr<BYTE[]> ownBits;  // engine-allocated bits
  FLONG hooks = 0;
  int locks = 0;
  bool deleted = false;  // handle gone, record kept until the last unlock
};

struct EngDevice {
  std::vector<DRVFN> functions;
  DHPDEV dhpdev = nullptr;
};

EngSurface* FindSurface(HSURF hsurf);
EngSurface* FindSurfaceObject(const SURFOBJ* pso);  // locked or device surface objects
EngDevice* FindDevice(HDEV hdev);
template <typename F>
F DeviceFunction(HDEV hdev, ULONG index) {
  return reinterpret_cast<F>(DriverFunction(hdev, index));
}

// Bytes of one row without padding; 0 for a format the engine does not know.
ULONG RowBytes(ULONG format, LONG width);
ULONG BitsPerPixel(ULONG format);

// ---- Palettes --------------------------------------------------------------
struct EngPalette {
  PALOBJ po;
  ULONG mode = 0;
  std::vector<ULONG> colors;  // indexed: 0x00BBGGRR entries
  FLONG masks[3] = {0, 0, 0};  // bit fields: red, green, blue
};
EngPalette* FindPalette(HPALETTE hpal);
Registry<EngPalette>& PaletteRegistry();

// ---- Clip objects ----------------------------------------------------------
// What a clip or window object enumerates.
struct ClipState {
  Region region;
  const Region* reported = nullptr;  // set while a window notification runs
  std::vector<RECTL> order;          // rectangles of the running enumeration
  size_t next = 0;
  bool started = false;
  const Region& Enumerated() const { return reported ? *reported : region; }
};

struct EngClip {
  CLIPOBJ co;
  ClipState state;
};

// The clip state behind a CLIPOBJ (a clip object or a window's coClient).
Registry<ClipState>& ClipRegistry();
void SetClipObject(CLIPOBJ& co, ClipState& state, const Region& region, bool trivial,
                   const RECTL& trivialBounds);

// Enumeration over a clip state, shared by clip and window objects.
ULONG StartEnumeration(ClipState& state, ULONG iType, ULONG iDirection, ULONG cLimit);
BOOL NextBatch(ClipState* state, ULONG cj, ULONG* pul);

// The rectangles a drawing on a bitmap of `size` inside `target` may touch
// under pco, in band order; false when pco is a complex clip object the
// engine does not know.
bool ClipRects(CLIPOBJ* pco, const RECTL& target, std::vector<RECTL>& out);

// ---- Translations ----------------------------------------------------------
enum class XlateKind { kTrivial, kTable, kToMono, kSwapRedBlue, kPalettes };
struct EngXlate {
  XLATEOBJ xo;
  XlateKind kind = XlateKind::kTrivial;
  std::vector<ULONG> table;   // pulXlate for a table, {background} to mono
  std::vector<ULONG> vector;  // what XLATEOBJ_piVector answers
  EngPalette src, dst;        // copies, for kPalettes
};
Registry<EngXlate>& XlateRegistry();
ULONG TranslateColor(const EngXlate& e, ULONG iColor);
// Deep copy of any translation object (the engine's or a caller's).
std::unique_ptr<EngXlate> CopyXlate(XLATEOBJ* pxlo);

// ---- Brushes ---------------------------------------------------------------
struct EngBrush {
  BRUSHOBJ bo;
  HSURF pattern = 0;  // engine copies
  HSURF mask = 0;
  std::unique_ptr<EngXlate> xlate;
  SURFOBJ* target = nullptr;
  ULONG hatch = 0;
  std::unique_ptr<BYTE[]> realization;
  int realizeCalls = 0;
  bool realizeFailed = false;
};
Registry<EngBrush>& BrushRegistry();

// ---- Paths and strings -----------------------------------------------------
struct EngPath {
  PATHOBJ po;
  struct Record {
    FLONG flags;
    size_t first;
    ULONG count;
  };
  std::vector<POINTFIX> points;
  std::vector<Record> records;
  struct Subpath {
    size_t first;
    size_t count;
    bool closed;
    bool reset;
  };
  std::vector<Subpath> subpaths;
  ULONG recordLimit = 0;
  size_t next = 0;
  void Rebuild();
};
Registry<EngPath>& PathRegistry();

struct EngString {
  STROBJ so;
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHDEF> defs;
  std::vector<std::unique_ptr<ULONG[]>> bits;  // GLYPHBITS blocks, aligned
  ULONG batch = 4;
  size_t next = 0;
};
Registry<EngString>& StringRegistry();

// ---- Window objects --------------------------------------------------------
struct EngWnd {
  WNDOBJ wo;
  ClipState state;
  WNDOBJCHANGEPROC proc = nullptr;
  FLONG fl = 0;
  HWND hwnd = 0;
  int pixelFormat = 0;
  ULONG serial = 0;
};
Registry<EngWnd>& WindowRegistry();

// ---- Errors ----------------------------------------------------------------
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace kmx::gdi
