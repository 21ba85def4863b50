// Board detection through the vendor escape, and the escape's operations.
#include <cstring>

#include "model.h"

namespace vcfg {

namespace {

// A device context of the desktop window for the length of one scope, so no
// return path keeps it.
class DesktopContext {
 public:
  // GetDC answers null when it has no context to give. The object still exists then, and dc()
  // passes that null on to the caller.
  DesktopContext() : dc_(GetDC(GetDesktopWindow())) {}
  ~DesktopContext() {
    // A null context was never acquired, so there is nothing to give back.
    if (dc_ != 0) ReleaseDC(GetDesktopWindow(), dc_);
  }
  // A copy would release the same context a second time.
  DesktopContext(const DesktopContext&) = delete;
  DesktopContext& operator=(const DesktopContext&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
};

// The escape number stays the same for these calls; the first 32-bit word of `in` picks the
// operation. ExtEscape answers above zero on success, zero for an unsupported escape and below
// zero on an error.
int Escape(HDC dc, const void* in, int inSize, void* out = nullptr, int outSize = 0) {
  return ExtEscape(dc, int(kmx::VendorEscape), inSize, static_cast<LPCSTR>(in), outSize, static_cast<LPSTR>(out));
}

// Answer word of a sub-function without input beyond its number; the driver
// answers in the escape's result.
int Ask(HDC dc, uint32_t subFunction) { return Escape(dc, &subFunction, sizeof subFunction); }

bool KnownBoard(uint32_t code) { return IsKmxBoard(code) || IsMakerBoard(code); }

// The unidentified code counts as known here, so detection goes on and DetectBoard can replace it.
bool KnownMonitor(uint32_t code) {
  switch (code) {
    case kMonitorMultiSync:
    case kMonitor19:
    case kMonitorHalcyra20:
    case kMonitorHalcyra21:
    case kMonitorHalcyra27:
    case kMonitorUnidentified:
      return true;
    default:
      return false;
  }
}

const char* BoardKeyPath(uint32_t board) {
  if (board == kBoardT9100) return kT9100KeyPath;
  if (IsKmgBoard(board)) return kKmgKeyPath;
  return kKmxKeyPath;
}

template <size_t N>
void EndWithinField(char (&text)[N]) {
  text[N - 1] = 0;
}

// The record is cleared again after a failed call, so a partly filled answer never stays in
// gConfig.
void ReadKmgHardwareRecord(HDC dc) {
  kmx::KmgHardwareRecord& record = gConfig.kmgRecord;
  std::memset(&record, 0, sizeof record);
  uint32_t subFunction = kmx::VendorGetHardwareRecord;
  if (Escape(dc, &subFunction, sizeof subFunction, &record, sizeof record) <= 0) {
    std::memset(&record, 0, sizeof record);
    return;
  }
  EndWithinField(record.chipType);
  EndWithinField(record.dacType);
  EndWithinField(record.adapterString);
}

}  // namespace

// The board record is emptied first and filled as the answers arrive, so an early return keeps
// what was found up to there. An unknown monitor, for instance, leaves the board code set and the
// monitor code zero. The registry path is set only on success.
int DetectBoard() {
  BoardInfo& board = gConfig.board;
  board = {};
  gConfig.detectedBoardCode = kBoardNoDriver;
  DesktopContext desktop;

  uint32_t query[1] = {kmx::VendorEscape};
  if (ExtEscape(desktop.dc(), int(kmx::QUERYESCSUPPORT), sizeof query, reinterpret_cast<LPCSTR>(query), 0,
                nullptr) <= 0)
    return kDetectNoDriver;

  const uint32_t caps = uint32_t(Ask(desktop.dc(), kmx::VendorGetBoardCaps));
  // Each flag is the masked bit of the answer, not shifted down, so readers compare it with zero.
  board.texture = caps & kmx::kBoardCapsTexture;
  board.roam = caps & kmx::kBoardCapsBit26;
  board.geometry = caps & kmx::kBoardCapsGeometry;
  board.boardCode = caps & kmx::kBoardCapsBoardIdMask;
  gConfig.detectedBoardCode = board.boardCode;
  if (!KnownBoard(board.boardCode)) return kDetectUnknownBoard;

  if (IsKmgBoard(board.boardCode)) ReadKmgHardwareRecord(desktop.dc());

  const uint32_t monitor = uint32_t(Ask(desktop.dc(), kmx::VendorGetMonitorInfo));
  // One answer word carries both the monitor code, in its low 16 bits, and the two-screen flag.
  uint32_t code = monitor & 0xFFFF;
  board.dualCapable = monitor & kmx::kMonitorDualCapable;
  if (!KnownMonitor(code)) return kDetectUnknownMonitor;
  if (code == kMonitorUnidentified) code = kMonitorMultiSync;
  board.monitorCode = code;
  gConfig.detectedMonitorCode = code;

  // strncpy adds no terminator when the source fills the count, so the last byte is set by hand.
  std::strncpy(gConfig.keyPath, BoardKeyPath(board.boardCode), kKeyPathSize - 1);
  gConfig.keyPath[kKeyPathSize - 1] = 0;
  return kDetectOk;
}

// `screen` and `table` matter only for gamma, `value` only for contrast and swap. True means the
// driver answered above zero, or that the setting does not apply to this board.
bool SendVendorEscape(VendorOperation op, int screen, uint32_t value, const kmx::GammaTable* table) {
  const uint32_t board = gConfig.board.boardCode;
  DesktopContext desktop;
  switch (op) {
    case VendorOperation::SetContrast: {
      const uint32_t in[2] = {IsMakerBoard(board) ? kmx::VendorSetContrastOther : kmx::VendorSetContrast, value};
      return Escape(desktop.dc(), in, sizeof in) > 0;
    }
    case VendorOperation::LoadGammaTable: {
      if (table == nullptr) return false;
      struct {
        uint32_t subFunction;
        kmx::GammaTable table;
      } in;
      // The driver receives the number and the table as one block; padding between them would
      // shift every entry.
      static_assert(sizeof in == kmx::kVendorHeadSize + sizeof(kmx::GammaTable));
      in.subFunction = kmx::VendorSetGammaRamp;
      in.table = *table;
      // The screen mark goes into the local copy, so the caller's table keeps the plain header
      // that GammaTableValid demands.
      if (screen == 1) in.table.header |= kmx::kGammaScreen1;
      return Escape(desktop.dc(), &in, sizeof in) > 0;
    }
    case VendorOperation::SwapPreference: {
      if (!IsKmxBoard(board)) return true;  // the other boards' drivers have no such setting
      const uint32_t in[2] = {kmx::VendorSetSwapSync, value};
      return Escape(desktop.dc(), in, sizeof in) > 0;
    }
  }
  return false;
}

bool SendContrasts(const CalibrationPair& pair) {
  return SendVendorEscape(VendorOperation::SetContrast, 0,
                          PackContrasts(pair.screen[0].contrast, pair.screen[1].contrast));
}

bool SendGammaTable(int screen, const kmx::GammaTable& table) {
  return SendVendorEscape(VendorOperation::LoadGammaTable, screen, 0, &table);
}

bool SendSwapPreference(uint32_t swapBit) { return SendVendorEscape(VendorOperation::SwapPreference, 0, swapBit); }

uint32_t BoardModelStringId(const BoardInfo& board) {
  // The index is built from three bits: 1 for the KMX204 board, 2 for geometry, 4 for texture. A
  // KMX204 with texture alone gives 1 + 4 = 5, which is string 76; a board with none of them gives
  // 0, string 62.
  static constexpr uint32_t kModelStrings[8] = {62, 61, 64, 63, 67, 76, 66, 65};
  const uint32_t index = (board.boardCode == kBoardKmx204 ? 1u : 0u) | (board.geometry != 0 ? 2u : 0u) |
                         (board.texture != 0 ? 4u : 0u);
  return kModelStrings[index];
}

}  // namespace vcfg
