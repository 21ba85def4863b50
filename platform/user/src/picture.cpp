// Pictures from resources: bitmaps in the display's format, icons (a
// module's or the standard ones) and the system cursors.
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop.h"

namespace kmx::user {

namespace {

// The standard icons: a coloured disc with a sign in it.
struct IconLook {
  // The number callers pass to LoadIconA; the handle is kIconBase plus this id.
  WORD id;
  COLORREF back;
  COLORREF fore;
  // A space means a plain disc, with no glyph drawn.
  char sign;
};
constexpr IconLook kIcons[] = {
    {IDI_APPLICATION, RGB(255, 255, 255), RGB(0, 0, 128), ' '}, {IDI_HAND, RGB(255, 0, 0), RGB(255, 255, 255), 'X'},
    {IDI_QUESTION, RGB(255, 255, 255), RGB(0, 0, 128), '?'},    {IDI_EXCLAMATION, RGB(255, 255, 0), RGB(0, 0, 0), '!'},
    {IDI_ASTERISK, RGB(255, 255, 255), RGB(0, 0, 255), 'i'},
};
// Handle ranges that cannot meet: standard icons and cursors add a 16-bit id to their base, so
// they end at 0x5FFFF and 0x6FFFF, and module icons start above both. DrawIcon tells the kinds
// apart by range alone.
constexpr HICON kIconBase = 0x00050000;
constexpr HCURSOR kCursorBase = 0x00060000;
constexpr HICON kModuleIconBase = 0x00080000;  // + index into ModuleIcons()

// Bounds one picture to 2^28 pixels, so the size sums in ReadDib stay far from overflow in 64
// bits.
constexpr int64_t kMaxSide = 16384;
constexpr size_t kHeaderSize = 40;

// A decoded DIB, top row first.
struct Picture {
  int width = 0, height = 0;
  // Row by row, pixel (x, y) at y * width + x; clear uses the same index.
  std::vector<COLORREF> color;
  std::vector<bool> clear;  // icons: the mask keeps the background here
};

// Little-endian, byte by byte, so p needs no alignment. The top byte is widened to unsigned first
// because shifting it as an int could reach the sign bit.
uint32_t Get32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// An uncompressed 4-, 8- or 24-bit DIB of `size` bytes; for icons the header
// height covers the colour rows and the mask rows after them.
std::optional<Picture> ReadDib(const BYTE* p, size_t size, bool icon) {
  // The size test must come before Get32, which already reads four bytes.
  if (!p || size < kHeaderSize || Get32(p) != kHeaderSize) return std::nullopt;
  // Held in 64 bits so that negating the lowest 32-bit height cannot overflow.
  const int64_t width = int32_t(Get32(p + 4)), height = int32_t(Get32(p + 8));
  const unsigned bits = Get16(p + 14);
  const uint32_t used = Get32(p + 32);
  if (Get16(p + 12) != 1 || Get32(p + 16) != 0 || (bits != 4 && bits != 8 && bits != 24)) return std::nullopt;
  // An icon's header height counts both halves, so 64 means 32 rows; an odd, zero or top-down
  // height is refused.
  if (icon && (height <= 0 || height % 2)) return std::nullopt;
  const bool topDown = height < 0;
  const int64_t rows = icon ? height / 2 : topDown ? -height : height;
  if (width <= 0 || width > kMaxSide || rows <= 0 || rows > kMaxSide) return std::nullopt;
  // 24-bit pictures may carry a table too (for palette devices); it is skipped.
  const uint32_t colours = bits == 24 ? used : used ? used : 1u << bits;
  // A count of 0 stands for a full table: 16 entries at 4 bits, 256 at 8 bits, none at 24 bits.
  // Larger tables than the depth can index are refused.
  if (colours > (bits == 24 ? 256u : 1u << bits)) return std::nullopt;
  const uint64_t table = kHeaderSize, pixels = table + 4ull * colours;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, rounded up to 16 bytes, and
  // their mask row takes 4 bytes.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4, maskStride = (uint64_t(width) + 31) / 32 * 4;
  const uint64_t mask = pixels + stride * uint64_t(rows);
  // This one test covers every pixel and mask read in the loops below, so they carry no checks of
  // their own.
  if (mask + (icon ? maskStride * uint64_t(rows) : 0) > size) return std::nullopt;

  Picture out;
  out.width = int(width);
  out.height = int(rows);
  out.color.resize(size_t(width * rows));
  out.clear.resize(out.color.size());
  for (int64_t y = 0; y < rows; ++y) {
    // Bottom-up files store the last row first; the same source row number is used for the mask.
    const int64_t from = topDown ? y : rows - 1 - y;
    const BYTE* row = p + pixels + stride * uint64_t(from);
    for (int64_t x = 0; x < width; ++x) {
      COLORREF c = 0;
      if (bits == 24) {
        // The file stores blue, green, red.
        c = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      } else {
        // At 4 bits a byte holds two pixels, the left one in the high half.
        const unsigned i = bits == 8 ? row[x] : (x % 2 ? row[x / 2] & 0xF : row[x / 2] >> 4);
        // An index past the table is black rather than a read past it.
        if (i < colours) c = RGB(p[table + 4 * i + 2], p[table + 4 * i + 1], p[table + 4 * i]);
      }
      out.color[size_t(y * width + x)] = c;
      // The highest bit of a mask byte is its leftmost pixel; a set bit leaves the background
      // showing.
      if (icon)
        out.clear[size_t(y * width + x)] = (p[mask + maskStride * uint64_t(from) + uint64_t(x / 8)] >> (7 - x % 8)) & 1;
    }
  }
  return out;
}

struct ModuleIcon {
  HINSTANCE module;
  std::vector<BYTE> image;  // the icon resource, to hand out one handle per picture
  Picture picture;
};
// Guards ModuleIcons(), both its size and its elements.
std::mutex& IconLock() {
  static std::mutex lock;
  return lock;
}
// Never shrinks: icon handles stay valid for the process, as loaded icons are
// shared.
std::vector<ModuleIcon>& ModuleIcons() {
  static std::vector<ModuleIcon> icons;
  return icons;
}

// Goes from the group directory to one image resource, decodes it and registers it. A resource
// that is not found returns 0 with no error set here; malformed data sets ERROR_INVALID_DATA.
HICON LoadModuleIcon(HINSTANCE instance, LPCSTR name) {
  const HRSRC group = FindResourceA(instance, name, RT_GROUP_ICON);
  if (!group) return 0;
  const auto* g = static_cast<const BYTE*>(LockResource(LoadResource(instance, group)));
  const size_t groupSize = SizeofResource(instance, group);
  const size_t count = groupSize >= 6 ? Get16(g + 4) : 0;
  // The directory is a 6-byte header and 14 bytes per image, so two images need 34 bytes. Checking
  // the whole length here lets the loop below index freely.
  if (groupSize < 6 || Get16(g) != 0 || Get16(g + 2) != 1 || count == 0 || groupSize < 6 + 14 * count) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // The 32-pixel image when there is one, else the first.
  size_t pick = 0;
  for (size_t k = 0; k < count; ++k)
    if (g[6 + 14 * k] == 32 && g[7 + 14 * k] == 32) {
      pick = k;
      break;
    }
  // The last word of a directory entry is the id of its RT_ICON resource.
  const HRSRC r = FindResourceA(instance, MAKEINTRESOURCEA(Get16(g + 6 + 14 * pick + 12)), RT_ICON);
  if (!r) return 0;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(instance, r)));
  const size_t size = SizeofResource(instance, r);
  std::optional<Picture> picture = ReadDib(bytes, size, true);
  if (!picture) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  std::vector<BYTE> image(bytes, bytes + size);
  // Decoding is finished before the lock is taken. The search and the append share one hold of it,
  // so two threads loading the same icon cannot both add it.
  std::lock_guard lock(IconLock());
  std::vector<ModuleIcon>& icons = ModuleIcons();
  for (size_t k = 0; k < icons.size(); ++k)
    if (icons[k].module == instance && icons[k].image == image) return kModuleIconBase + HICON(k);
  icons.push_back({instance, std::move(image), std::move(*picture)});
  return kModuleIconBase + HICON(icons.size() - 1);
}

// Paints each row in the edge colour, then its inside in the back colour, leaving a one-pixel
// ring.
BOOL DrawStandardIcon(HDC dc, int x, int y, const IconLook& look) {
  const HBRUSH back = CreateSolidBrush(look.back), fore = CreateSolidBrush(look.fore);
  // A disc: rows of a circle of diameter 30 inside the 32x32 cell.
  for (int r = 0; r < 30; ++r) {
    // Twice the distance from the centre line, from -29 to 29, which keeps half pixels in whole
    // numbers. For r = 0 half ends at 3, giving a row 8 pixels wide; for r = 14 it ends at 14,
    // giving 30.
    const int dy = 2 * r - 29;
    int half = 0;
    while ((2 * half + 2) * (2 * half + 2) + dy * dy <= 30 * 30) ++half;
    const RECT row{x + 16 - half - 1, y + 1 + r, x + 16 + half + 1, y + 2 + r};
    FillRect(dc, &row, fore);
    const RECT inner{row.left + 1, row.top, row.right - 1, row.bottom};
    // The top and bottom rows stay in the edge colour to close the ring.
    if (r > 0 && r < 29) FillRect(dc, &inner, back);
  }
  if (look.sign != ' ') {
    // The sign, each glyph pixel as a 3x3 block.
    const uint8_t* rows = GlyphRows(static_cast<unsigned char>(look.sign));
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c)
        if (rows[r] & (0x10 >> c)) {
          // Glyph pixel (0, 0) covers x + 9 to x + 11 and y + 6 to y + 8.
          const RECT px{x + 9 + 3 * c, y + 6 + 3 * r, x + 12 + 3 * c, y + 9 + 3 * r};
          FillRect(dc, &px, fore);
        }
  }
  DeleteObject(back);
  DeleteObject(fore);
  return TRUE;
}

}  // namespace

}  // namespace kmx::user

using namespace kmx::user;

extern "C" {

// Decodes the resource before taking the engine lock, then converts each colour to the display's
// pixel format, so later drawing from the bitmap needs no conversion.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  const HRSRC r = FindResourceA(instance, name, RT_BITMAP);
  if (!r) return 0;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(instance, r)));
  const std::optional<Picture> picture = ReadDib(bytes, SizeofResource(instance, r), false);
  if (!picture) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Bitmap;
  o.bitmap = NewBitmap(picture->width, picture->height, d->display->canvas());
  if (!o.bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const SurfaceCanvas& c = o.bitmap->canvas;
  SURFOBJ* so = c.surface();
  const bool eight = c.bitsPerPixel() == 8;
  for (int y = 0; y < picture->height; ++y) {
    // Rows are lDelta bytes apart, which may differ from the width in bytes.
    auto* row = static_cast<unsigned char*>(so->pvScan0) + y * so->lDelta;
    for (int x = 0; x < picture->width; ++x) {
      const ULONG pixel = c.DevicePixel(picture->color[size_t(y) * size_t(picture->width) + size_t(x)]);
      if (eight)
        row[x] = static_cast<unsigned char>(pixel);
      else
        std::memcpy(row + 4 * x, &pixel, 4);
    }
  }
  // The object gets its handle only once it is filled, so no half-made bitmap is ever in the
  // table.
  const HBITMAP h = d->nextObject++;
  d->objects[h] = std::move(o);
  return h;
}

// A nonzero instance looks in that module's resources; zero means the standard icons, which are
// known by number only.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance != 0) return LoadModuleIcon(instance, name);
  if (IS_INTRESOURCE(name)) {
    const WORD id = WORD(reinterpret_cast<uintptr_t>(name));
    for (const IconLook& i : kIcons)
      if (i.id == id) return kIconBase + id;
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

// Only three system cursors are known; a module's own cursors and names given as text are refused.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance == 0 && IS_INTRESOURCE(name)) {
    const WORD id = WORD(reinterpret_cast<uintptr_t>(name));
    if (id == IDC_ARROW || id == IDC_IBEAM || id == IDC_WAIT) return kCursorBase + id;
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  for (const IconLook& i : kIcons)
    if (kIconBase + i.id == icon) return DrawStandardIcon(dc, x, y, i);
  Picture picture;
  {
    // The picture is copied under the lock because another thread's load may grow the vector and
    // move its elements. Drawing then runs without the lock.
    std::lock_guard lock(IconLock());
    const std::vector<ModuleIcon>& icons = ModuleIcons();
    // The lower bound is tested first, so the subtraction cannot go below zero.
    if (icon < kModuleIconBase || icon - kModuleIconBase >= icons.size()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    picture = icons[icon - kModuleIconBase].picture;
  }
  // A device context that reports no planes cannot be drawn on, so the call fails before any pixel
  // is set.
  if (GetDeviceCaps(dc, PLANES) == 0) return FALSE;
  for (int r = 0; r < picture.height; ++r)
    for (int c = 0; c < picture.width; ++c) {
      const size_t k = size_t(r) * size_t(picture.width) + size_t(c);
      if (!picture.clear[k]) SetPixel(dc, x + c, y + r, picture.color[k]);
    }
  return TRUE;
}

}  // extern "C"
