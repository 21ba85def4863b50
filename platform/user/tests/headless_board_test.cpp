// The headless desktop without a display driver and playing the boards whose
// drivers lie outside the package: what the configuration tool's detection
// reads from the vendor escape and the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kmx/escape.h"
#include "kmx/registry_test.h"
#include "kmx/user_test.h"

namespace {

using kmx::test::HeadlessBoard;

// Sends the vector as the escape's input: the sub-function comes first, then its arguments, each a
// 32-bit value. The size is passed in bytes, so two values make 8. The answer is returned
// unchanged.
int Vendor(HDC dc, std::vector<uint32_t> in, int outSize = 0, void* out = nullptr, uint32_t code = kmx::VendorEscape) {
  return ExtEscape(dc, int(code), int(in.size() * 4), reinterpret_cast<LPCSTR>(in.data()), outSize,
                   static_cast<LPSTR>(out));
}

int QuerySupport(HDC dc, uint32_t code) {
  return ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&code), 0, nullptr);
}

// The desktop window's context, as the configuration tool takes it.
class DesktopDc {
 public:
  DesktopDc() : dc_(GetDC(0)) {}
  ~DesktopDc() { ReleaseDC(0, dc_); }
  // Lets the object stand wherever an HDC is expected. A temporary passed straight to Vendor keeps
  // its context until the whole call expression ends.
  operator HDC() const { return dc_; }

 private:
  HDC dc_;
};

// Spells a text as the registry export shows its UTF-16 bytes, low byte first and with a closing
// NUL: "Ab" gives hex:41,00,62,00,00,00. The unsigned loop variable keeps bytes above 7F at two
// digits. The high byte is fixed at 00, so this holds for single-byte characters.
std::string Utf16Hex(const std::string& text) {
  std::string hex = "hex:";
  char b[8];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02x,00,", c);
    hex += b;
  }
  return hex + "00,00";
}

TEST(HeadlessBoards, DetectionEscapesAndMiniportValues) {
  HeadlessBoard options = kmx::test::HeadlessBoardDefaults(104);
  options.options = kmx::kBoardCapsGeometry | kmx::kBoardCapsTexture | kmx::kBoardCapsBit26;
  options.monitorCode = 21;
  HeadlessBoard monitor99 = kmx::test::HeadlessBoardDefaults(102);
  monitor99.monitorCode = 99;
  monitor99.dualCapable = true;
  struct Case {
    const char* name;
    std::optional<HeadlessBoard> board;  // none: no display driver
    int query, caps, monitor, record;     // escape answers; record: of VendorGetHardwareRecord
    const char* service;                  // key the miniport writes, or null
  };
  // The caps answer is the board number combined with the option bits, and the monitor answer is
  // the monitor code with 0x10000 added for a dual-capable board: 65536 + 99 = 65635. A record
  // answer of -1 means that the driver is there but does not serve the request, while 0 is what
  // comes back without a driver.
  const Case cases[] = {
      {"no display driver", std::nullopt, 0, 0, 0, 0, nullptr},
      {"102", kmx::test::HeadlessBoardDefaults(102), 1, 102, 17, -1, "t91xolt"},
      {"102, monitor 99, dual", monitor99, 1, 102, 0x10000 | 99, -1, "t91xolt"},
      {"103", kmx::test::HeadlessBoardDefaults(103), 1, 103, 0x10000 | 17, 1, "kmgxolt"},
      {"104 with every option", options, 1, 0x07000000 | 104, 0x10000 | 21, 1, "kmgxolt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The saved registry is compared as a whole, so values of the case before must be gone before
    // the next board writes its own.
    kmx::test::ResetRegistry();
    // The optional lets a case choose between the two constructors and ends the desktop with each
    // pass. The context is declared later, so it is released first.
    std::optional<kmx::test::HeadlessDesktop> desktop;
    if (c.board)
      desktop.emplace(*c.board, 320, 240);
    else
      desktop.emplace(320, 240);
    ASSERT_TRUE(desktop->ok());
    DesktopDc dc;
    EXPECT_EQ(QuerySupport(dc, kmx::VendorEscape), c.query);
    EXPECT_EQ(QuerySupport(dc, kmx::VendorEscapeAlt), c.query);
    EXPECT_EQ(QuerySupport(dc, kmx::OPENGL_CMD), 0);
    EXPECT_EQ(Vendor(dc, {kmx::VendorGetBoardCaps}), c.caps);
    EXPECT_EQ(Vendor(dc, {kmx::VendorGetMonitorInfo}, 0, nullptr, kmx::VendorEscapeAlt), c.monitor);
    kmx::KmgHardwareRecord record;
    // Fills the record with a non-zero byte, so the text comparisons hold only if the driver wrote
    // the characters and their closing NUL.
    std::memset(&record, 0xAA, sizeof record);
    EXPECT_EQ(Vendor(dc, {kmx::VendorGetHardwareRecord}, sizeof record, &record), c.record);
    if (c.record == 1) {
      EXPECT_EQ(record.memorySize, c.board->memorySize);
      EXPECT_STREQ(record.chipType, c.board->chipType.c_str());
      EXPECT_STREQ(record.dacType, c.board->dacType.c_str());
      EXPECT_STREQ(record.adapterString, c.board->adapterString.c_str());
    }
    const std::string saved = kmx::test::SaveRegistry();
    if (!c.service) {
      EXPECT_EQ(saved.find("HardwareInformation"), std::string::npos) << saved;
      continue;
    }
    std::string expected = std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\") + c.service +
                           "\\Device0]\n" + "\"HardwareInformation.ChipType\"=" + Utf16Hex(c.board->chipType) + "\n" +
                           "\"HardwareInformation.DACType\"=" + Utf16Hex(c.board->dacType) + "\n";
    // A board without an adapter text has no such value at all, rather than an empty one.
    if (!c.board->adapterString.empty())
      expected += "\"HardwareInformation.AdapterString\"=" + Utf16Hex(c.board->adapterString) + "\n";
    char memory[64];
    std::snprintf(memory, sizeof memory, "\"HardwareInformation.MemorySize\"=dword:%08x\n", c.board->memorySize);
    expected += memory;
    // Comparing the whole export also fixes the order of the values and shows that no other key
    // was written.
    EXPECT_EQ(saved, "REGEDIT4\n\n" + expected);
  }
  kmx::test::ResetRegistry();
}

TEST(HeadlessBoards, ShortInputsAndOtherSubFunctions) {
  kmx::test::HeadlessDesktop desktop(kmx::test::HeadlessBoardDefaults(103), 320, 240);
  ASSERT_TRUE(desktop.ok());
  DesktopDc dc;
  const uint32_t code = kmx::VendorEscape;
  // Three bytes cannot hold a 32-bit code, so both the query and the vendor escape answer 0
  // instead of reading past the input.
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 3, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 0);
  EXPECT_EQ(ExtEscape(dc, int(kmx::VendorEscape), 3, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 0);
  EXPECT_EQ(DrawEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&code)), 1);

  char record[sizeof(kmx::KmgHardwareRecord)] = {};
  // One byte less than the record is refused outright; the driver does not fill in a part of it.
  EXPECT_EQ(Vendor(dc, {kmx::VendorGetHardwareRecord}, sizeof record - 1, record), 0);
  EXPECT_EQ(record[8], 0) << "a short output stays untouched";

  // A known sub-function answers 0 when its argument is missing and 1 when it is complete.
  // Sub-functions this driver does not handle answer -1, as the end of the test shows.
  EXPECT_EQ(Vendor(dc, {kmx::VendorSetContrastOther}), 0);
  EXPECT_EQ(Vendor(dc, {kmx::VendorSetContrastOther, 0x3750}), 1);
  // The input is one value for the sub-function followed by the whole table. A single byte less
  // turns the answer from 1 to 0.
  std::vector<uint32_t> gamma(1 + sizeof(kmx::GammaTable) / 4, 0);
  gamma[0] = kmx::VendorSetGammaRamp;
  EXPECT_EQ(Vendor(dc, gamma), 1);
  EXPECT_EQ(ExtEscape(dc, int(kmx::VendorEscape), int(gamma.size() * 4 - 1), reinterpret_cast<LPCSTR>(gamma.data()),
                      0, nullptr),
            0);
  // What only the package's own driver handles.
  EXPECT_EQ(Vendor(dc, {kmx::VendorSetContrast, 50}), -1);
  EXPECT_EQ(Vendor(dc, {kmx::VendorSetSwapSync, 0}), -1);
  EXPECT_EQ(Vendor(dc, {1}), -1);
}

TEST(HeadlessBoards, OnlyTheBoardsWithoutAPackageDriverArePlayed) {
  for (uint16_t board : {uint16_t(0), uint16_t(101), uint16_t(201), uint16_t(204)}) {
    // Clears the error code, so the value checked below must come from this refusal and not from
    // an earlier call.
    SetLastError(0);
    EXPECT_FALSE(kmx::test::StartHeadlessDesktop(kmx::test::HeadlessBoardDefaults(board))) << board;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << board;
  }
  kmx::test::ResetRegistry();
  HeadlessBoard longTexts = kmx::test::HeadlessBoardDefaults(104);
  // Forty characters do not fit: 29 are kept and the NUL makes 30 bytes. The DAC text is compared
  // as well, to show that the long text did not spill into it.
  longTexts.chipType = std::string(40, 'c');
  kmx::test::HeadlessDesktop desktop(longTexts, 64, 64);
  ASSERT_TRUE(desktop.ok());
  kmx::KmgHardwareRecord record{};
  EXPECT_EQ(Vendor(DesktopDc(), {kmx::VendorGetHardwareRecord}, sizeof record, &record), 1);
  EXPECT_EQ(std::string(record.chipType), std::string(29, 'c')) << "cut to its field with the NUL";
  EXPECT_STREQ(record.dacType, longTexts.dacType.c_str());
  kmx::test::ResetRegistry();
}

}  // namespace
