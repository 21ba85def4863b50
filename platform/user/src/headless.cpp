// The headless desktop: windows and device contexts without a machine. It
// draws with the engine's renderer into a 32-bit engine bitmap, so tests of
// the context layer can look at pixels. Without a board it has no display
// driver; with one it plays the vendor escape of that board's own driver.
#include <algorithm>
#include <cstring>
#include <optional>

#include "desktop.h"
#include "kmx/escape.h"
#include "kmx/user_test.h"

using namespace kmx::user;

namespace {

// The pixel formats the headless display offers, where format n is element n - 1. They belong to
// the process and not to a desktop, so they can be set before one is started and they outlast it.
std::vector<PIXELFORMATDESCRIPTOR>& Formats() {
  static std::vector<PIXELFORMATDESCRIPTOR> formats;
  return formats;
}

constexpr ULONG kUnknown = 0xFFFFFFFF;  // -1 to the caller

bool IsKmg(uint16_t board) { return board == 103 || board == 104; }

// Keeps at most 29 characters and adds the terminator, so a 40-character name is cut and not
// refused.
void CopyText(char (&field)[30], const std::string& text) {
  const size_t n = std::min(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// The vendor escape as the display drivers of boards 102-104 answer it.
ULONG PlayBoardEscape(const kmx::test::HeadlessBoard& board, ULONG code, ULONG inSize, const void* in, ULONG outSize,
                      void* out) {
  // Copied out with memcpy because the caller's bytes need not be aligned for a 32-bit read. The
  // caller of word must have checked that inSize covers offset + 4.
  auto word = [&](ULONG offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const char*>(in) + offset, 4);
    return w;
  };
  // The query carries the escape number it asks about in its first four bytes, and the answer is 1
  // or 0.
  if (code == kmx::QUERYESCSUPPORT) {
    if (inSize < 4) return 0;
    const uint32_t asked = word(0);
    return asked == kmx::VendorEscape || asked == kmx::VendorEscapeAlt ? 1 : 0;
  }
  // Two kinds of refusal are kept apart: kUnknown for a request this board does not answer, and 0
  // for one it knows but whose buffers are too small.
  if (code != kmx::VendorEscape && code != kmx::VendorEscapeAlt) return kUnknown;
  if (inSize < kmx::kVendorHeadSize) return 0;
  switch (word(0)) {
    case kmx::VendorGetBoardCaps:
      // The board code fills the id bits. Masking the options keeps stray bits there from turning
      // one board code into another.
      return board.boardCode | (board.options & ~kmx::kBoardCapsBoardIdMask);
    case kmx::VendorGetMonitorInfo:
      return board.monitorCode | (board.dualCapable ? kmx::kMonitorDualCapable : 0);
    case kmx::VendorSetContrastOther:
      // The contrast and gamma requests are checked for length only; the values are not stored and
      // have no effect on the drawing.
      return inSize >= kmx::kVendorHeadSize + 4 ? 1 : 0;
    case kmx::VendorSetGammaRamp:
      return inSize >= kmx::kVendorHeadSize + sizeof(kmx::GammaTable) ? 1 : 0;
    case kmx::VendorGetHardwareRecord: {
      if (!IsKmg(board.boardCode)) return kUnknown;
      if (outSize < sizeof(kmx::KmgHardwareRecord)) return 0;
      // Zero-initialised, so the bytes after each copied string are zero as well. It is built
      // locally and copied out whole, since the output buffer has no guaranteed alignment.
      kmx::KmgHardwareRecord record{};
      record.memorySize = board.memorySize;
      CopyText(record.chipType, board.chipType);
      CopyText(record.dacType, board.dacType);
      CopyText(record.adapterString, board.adapterString);
      std::memcpy(out, &record, sizeof record);
      return 1;
    }
    default:
      return kUnknown;
  }
}

class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay(int width, int height, std::optional<kmx::test::HeadlessBoard> board) : board_(std::move(board)) {
    // Rows are width * 4 bytes, as each pixel takes four; a width of 640 gives 2560. With null for
    // the bits, the engine allocates the memory itself.
    bitmap_ = EngCreateBitmap(SIZEL{width, height}, width * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* pso = bitmap_ ? EngLockSurface(bitmap_) : nullptr;
    // No function table and no hooks, so drawing goes to the engine's renderer. A null surface is
    // stored too, and ok() reports it after construction.
    canvas_ = SurfaceCanvas(pso, nullptr, 0);
  }
  // The surface has to be unlocked before its bitmap is deleted.
  ~HeadlessDisplay() override {
    if (canvas_.surface()) EngUnlockSurface(canvas_.surface());
    if (bitmap_) EngDeleteSurface(bitmap_);
  }
  bool ok() const { return canvas_.surface() != nullptr; }

  int width() const override { return canvas_.width(); }
  int height() const override { return canvas_.height(); }
  int bitsPerPixel() const override { return 32; }

  ULONG Escape(const DeviceContext&, Window&, bool, ULONG code, ULONG inSize, void* in, ULONG outSize,
               void* out) override {
    // Without a board, each escape answers 0, as for a driver that does not support it.
    return board_ ? PlayBoardEscape(*board_, code, inSize, in, outSize, out) : 0;
  }

  int DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) override {
    const int count = int(Formats().size());
    // Copies no more than the caller's size or the structure's size, whichever is smaller. The
    // count is returned even when the format is out of range and nothing is copied.
    if (pfd && format >= 1 && format <= count)
      std::memcpy(pfd, &Formats()[format - 1], std::min<size_t>(bytes, sizeof *pfd));
    return count;
  }
  BOOL SetPixelFormat(Window&, int) override { return TRUE; }
  // Nothing is exchanged, as drawing goes straight into the one bitmap. The result only tells
  // whether the window's format is double-buffered; format 0 and numbers past the list give FALSE.
  BOOL SwapBuffers(Window& w) override {
    const int f = w.pixelFormat;
    return f >= 1 && f <= int(Formats().size()) && (Formats()[f - 1].dwFlags & PFD_DOUBLEBUFFER) ? TRUE : FALSE;
  }
  void WindowsChanged(const std::vector<Before>&, const Region&, const std::vector<Move>& moves) override {
    // There are no window objects to notify here, so moving the pixels is all that is left of a
    // change.
    for (const Move& m : moves) m.CopyOn(canvas_);
  }
  void WindowDestroyed(Window&) override {}
  SurfaceCanvas& canvas() override { return canvas_; }
  void MovePointer(int, int) override {}

 private:
  std::optional<kmx::test::HeadlessBoard> board_;
  HBITMAP bitmap_ = 0;
  SurfaceCanvas canvas_;
};

// The display is built first and then handed over to StartDesktop. False covers a bad size, a
// bitmap that could not be made and a desktop that would not start.
bool Start(int width, int height, std::optional<kmx::test::HeadlessBoard> board) {
  if (width <= 0 || height <= 0) return false;
  std::lock_guard lock(EngineLock());
  auto display = std::make_unique<HeadlessDisplay>(width, height, std::move(board));
  if (!display->ok() || !StartDesktop(std::move(display))) return false;
  // Marks the desktop as this file's own, so that StopHeadlessDesktop leaves the desktop of a
  // running machine alone.
  CurrentDesktop()->headless = true;
  return true;
}

}  // namespace

namespace kmx::test {

bool StartHeadlessDesktop(int width, int height) { return Start(width, height, std::nullopt); }

// Gives a board record that a test can adjust before starting. Memory sizes are in bytes: 4u << 20
// is 4194304, or 4 MB. An unlisted code keeps the structure's own defaults and is refused by
// StartHeadlessDesktop.
HeadlessBoard HeadlessBoardDefaults(uint16_t boardCode) {
  HeadlessBoard b;
  b.boardCode = boardCode;
  switch (boardCode) {
    case 102:
      b.memorySize = 4u << 20;
      b.chipType = "Tarvex T9100";
      b.dacType = "Quillon QD525";
      break;
    case 103:
      b.dualCapable = true;
      b.memorySize = 16u << 20;
      b.chipType = "KMG Plus";
      b.dacType = "KMG RAMDAC";
      b.adapterString = "Dual KMG Plus";
      break;
    case 104:
      b.dualCapable = true;
      b.memorySize = 8u << 20;
      b.chipType = "KMG ll";
      b.dacType = "KMG RAMDAC";
      b.adapterString = "Dual KMG ll";
      break;
  }
  return b;
}

bool StartHeadlessDesktop(const HeadlessBoard& board, int width, int height) {
  if (board.boardCode != 102 && !IsKmg(board.boardCode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(EngineLock());  // re-entrant: Start takes it again
  // Checked before the registry is written, so a refused start does not overwrite the hardware
  // information of the desktop already running.
  if (CurrentDesktop()) return false;
  // The last argument leaves out empty strings. The defaults for board 102 set no adapter string
  // here, while those for 103 and 104 do.
  kmx::user::WriteHardwareInformation(board.boardCode == 102 ? "t91xolt" : "kmgxolt", board.chipType, board.dacType,
                                      board.adapterString, board.memorySize, true);
  return Start(width, height, board);
}

void StopHeadlessDesktop() {
  // The pointer lock is taken before the engine lock, the same order as in StopMachine and
  // SetDisplayMode. Taking them the other way round in one place could deadlock two threads.
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (CurrentDesktop() && CurrentDesktop()->headless) StopDesktop();
}

void SetHeadlessPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats) {
  // The list is replaced under the engine lock, since the display reads it while the pixel format
  // calls hold that lock.
  std::lock_guard lock(EngineLock());
  Formats() = std::move(formats);
}

}  // namespace kmx::test
