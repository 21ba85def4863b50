// Engine handles, surfaces, bitmaps and devices.
#include "objects.h"

#include <cstring>
#include <limits>
#include <map>

namespace kmx::gdi {
namespace {

// Keeps the engine's surfaces and devices and maps handles and SURFOBJ pointers to them. Creation
// fills an EngSurface and passes it to AddSurface, which enters it in both surface maps;
// g_surfaces owns it while the handle lives. EngAssociateSurface ties a surface to a device and
// its hooks. Lock and unlock count users, and a surface deleted while locked loses its handle at
// once but lives on until the last unlock.
std::atomic<uint32_t> g_nextHandle{0x00E00010};

std::mutex g_mutex;  // guards the maps below
std::map<HSURF, std::unique_ptr<EngSurface>> g_surfaces;
std::unordered_map<const SURFOBJ*, EngSurface*> g_surfaceObjects;
std::map<HDEV, std::unique_ptr<EngDevice>> g_devices;

std::atomic<ULONG> g_uniq{1};

// A bitmap larger than this is refused: cjBits is 32-bit.
constexpr uint64_t kMaxBitmapBytes = 0x40000000;

HSURF AddSurface(std::unique_ptr<EngSurface> surface) {
  HSURF h = NewEngineHandle();
  surface->so.hsurf = h;
  std::lock_guard<std::mutex> lock(g_mutex);
  // The raw pointer is stored before the move on the next line empties surface.
  g_surfaceObjects[&surface->so] = surface.get();
  g_surfaces[h] = std::move(surface);
  return h;
}

}  // namespace

ULONG NextUniq() { return g_uniq.fetch_add(1); }
uint32_t NewEngineHandle() { return g_nextHandle.fetch_add(1); }

// Zero marks an unknown format; the create functions rely on that to refuse it.
ULONG BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

ULONG RowBytes(ULONG format, LONG width) {
  // Computed in 64 bits, with negative widths counted as 0. Five pixels at 4 bpp are 20 bits, so 3
  // bytes; padding is left to the caller.
  uint64_t bits = uint64_t(BitsPerPixel(format)) * uint64_t(width < 0 ? 0 : width);
  return ULONG((bits + 7) / 8);
}

EngSurface* FindSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_surfaces.find(hsurf);
  return it == g_surfaces.end() ? nullptr : it->second.get();
}

// Unlike FindSurface, this still finds a surface that was deleted while locked.
EngSurface* FindSurfaceObject(const SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_surfaceObjects.find(pso);
  return it == g_surfaceObjects.end() ? nullptr : it->second;
}

EngDevice* FindDevice(HDEV hdev) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_devices.find(hdev);
  return it == g_devices.end() ? nullptr : it->second.get();
}

HDEV CreateDevice(const DRVENABLEDATA& ded) {
  // A null table is accepted when its count is 0. The entries are copied into the device.
  if (ded.c > 0 && ded.pdrvfn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto device = std::make_unique<EngDevice>();
  device->functions.assign(ded.pdrvfn, ded.pdrvfn + ded.c);
  HDEV h = NewEngineHandle();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices[h] = std::move(device);
  return h;
}

void SetDevicePdev(HDEV hdev, DHPDEV dhpdev) {
  if (EngDevice* d = FindDevice(hdev)) d->dhpdev = dhpdev;
}

BOOL DeleteDevice(HDEV hdev) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_devices.erase(hdev) == 0) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

PFN DriverFunction(HDEV hdev, ULONG index) {
  EngDevice* d = FindDevice(hdev);
  if (d == nullptr) return nullptr;
  // The first entry with the index wins; an unknown device or a function missing from the table
  // gives null.
  for (const DRVFN& f : d->functions)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

FLONG SurfaceHooks(HSURF hsurf) {
  EngSurface* s = FindSurface(hsurf);
  return s ? s->hooks : 0;
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

void EngSetLastError(ULONG iError) { SetLastError(iError); }

HSURF EngCreateSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || BitsPerPixel(iFormatCompat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto s = std::make_unique<EngSurface>();
  // Zeroing leaves pvBits and pvScan0 null: a device surface has no pixels the engine can address.
  std::memset(&s->so, 0, sizeof s->so);
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  s->so.iUniq = NextUniq();
  return AddSurface(std::move(s));
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  EngSurface* s = FindSurface(hsurf);
  EngDevice* d = FindDevice(hdev);
  if (s == nullptr || d == nullptr) return Fail(ERROR_INVALID_HANDLE);
  s->so.hdev = hdev;
  // The value is copied, so SetDevicePdev must run first; a later change does not reach surfaces
  // already associated.
  s->so.dhpdev = d->dhpdev;
  s->hooks = flHooks;
  return TRUE;
}

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  ULONG minRow = RowBytes(iFormat, sizl.cx);
  if (sizl.cx <= 0 || sizl.cy <= 0 || minRow == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Without a stride the engine picks whole 32-bit words per row.
  uint64_t stride = lWidth > 0 ? uint64_t(lWidth) : (uint64_t(minRow) + 3) / 4 * 4;
  // Ten pixels at 24 bpp need 30 bytes, so the default stride is 32. A given stride below 30 is
  // refused, as is a total over the limit, multiplied in 64 bits so that it cannot wrap.
  if (stride < minRow || stride * uint64_t(sizl.cy) > kMaxBitmapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto s = std::make_unique<EngSurface>();
  std::memset(&s->so, 0, sizeof s->so);
  size_t bytes = size_t(stride * uint64_t(sizl.cy));
  BYTE* bits = static_cast<BYTE*>(pvBits);
  if (bits == nullptr) {
    // The nothrow form lets a failed allocation be reported as a last error rather than an
    // exception.
    s->ownBits.reset(new (std::nothrow) BYTE[bytes]);
    if (!s->ownBits) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memset(s->ownBits.get(), 0, bytes);
    bits = s->ownBits.get();
  } else {
    // The caller keeps ownership of this memory: ownBits stays empty, so deleting the surface does
    // not free it.
    fl |= BMF_USERMEM;
  }
  s->so.sizlBitmap = sizl;
  s->so.cjBits = ULONG(bytes);
  s->so.pvBits = bits;
  if (fl & BMF_TOPDOWN) {
    s->so.pvScan0 = bits;
    s->so.lDelta = LONG(stride);
  } else {
    // Bottom-up rows start at the end of the buffer and step backwards. With stride 32 and 4 rows,
    // row 0 is at offset 96 and row 3 at offset 0.
    s->so.pvScan0 = bits + size_t(stride) * size_t(sizl.cy - 1);
    s->so.lDelta = -LONG(stride);
  }
  s->so.iBitmapFormat = iFormat;
  s->so.iType = STYPE_BITMAP;
  s->so.fjBitmap = USHORT(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM));
  s->so.iUniq = NextUniq();
  return AddSurface(std::move(s));
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  EngSurface* s = FindSurface(hsurf);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // Needs a matching EngUnlockSurface, or a later delete leaves the object alive.
  ++s->locks;
  return &s->so;
}

void EngUnlockSurface(SURFOBJ* pso) {
  // Declared before the lock so that the surface is freed after the mutex is released.
  std::unique_ptr<EngSurface> gone;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_surfaceObjects.find(pso);
  if (it == g_surfaceObjects.end() || it->second->locks == 0) return;
  EngSurface* s = it->second;
  if (--s->locks == 0 && s->deleted) {
    g_surfaceObjects.erase(it);
    // EngDeleteSurface gave up ownership of this surface, so the last unlock takes it over.
    gone.reset(s);
  }
}

BOOL EngDeleteSurface(HSURF hsurf) {
  std::unique_ptr<EngSurface> s;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_surfaces.find(hsurf);
    if (it == g_surfaces.end()) return Fail(ERROR_INVALID_HANDLE);
    s = std::move(it->second);
    // Dropping the handle first makes new lock attempts fail, even while earlier locks are still
    // held.
    g_surfaces.erase(it);
    if (s->locks > 0) {
      // Still locked: the surface object stays valid until the last unlock.
      s->deleted = true;
      s.release();
      return TRUE;
    }
    g_surfaceObjects.erase(&s->so);
  }
  return TRUE;
}

}  // extern "C"
