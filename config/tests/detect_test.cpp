// Board detection and the vendor escape, against a display driver played by
// an escape hook on the headless desktop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmx/user_test.h"
#include "model.h"

namespace vcfg {
namespace {

// What the played driver answers, and what it was sent.
struct PlayedDriver {
  // These defaults play a driver that detects cleanly as board 201 with monitor 17, so a test sets
  // only the answers it wants to differ.
  int support = 1;           // QUERYESCSUPPORT
  uint32_t caps = 201;       // VendorGetBoardCaps
  uint32_t monitor = 17;     // VendorGetMonitorInfo
  int recordAnswer = 1;      // VendorGetHardwareRecord
  char recordFill = 'X';     // every byte of the record, no NUL anywhere
  int setAnswer = 1;         // contrast, gamma, swap
  // Each entry is a copy of the input bytes, because the caller's buffer may be gone by the time a
  // test looks.
  std::vector<std::vector<uint8_t>> sent;  // vendor escapes, sub-function first
  std::vector<HDC> contexts;
  uint32_t recordOutSize = 0;

  // Every escape logs its context first, the support query included, so the release check covers
  // the whole conversation. Vendor calls are then recorded and answered by the sub-function in
  // their first four bytes. Sub-functions without a case of their own get setAnswer.
  ULONG Answer(const kmx::test::EscapeCall& c) {
    contexts.push_back(c.dc);
    if (c.escape == kmx::QUERYESCSUPPORT) return ULONG(support);
    // The support query is answered above this check, so it never shows up in sent. The size test
    // guarantees that each recorded call holds a full sub-function word.
    if (c.escape != kmx::VendorEscape || c.inSize < 4) return 0;
    const auto* in = static_cast<const uint8_t*>(c.in);
    sent.emplace_back(in, in + c.inSize);
    uint32_t sub;
    // Copied rather than cast, since the input is only known to be bytes and may not be aligned
    // for a 32-bit read.
    std::memcpy(&sub, in, 4);
    switch (sub) {
      case kmx::VendorGetBoardCaps:
        return caps;
      case kmx::VendorGetMonitorInfo:
        return monitor;
      case kmx::VendorGetHardwareRecord:
        recordOutSize = c.outSize;
        // The buffer is filled even when recordAnswer is 0, so a test can tell whether the caller
        // discards what a refusing driver wrote.
        if (c.out != nullptr) std::memset(c.out, recordFill, c.outSize);
        return ULONG(recordAnswer);
      default:
        return ULONG(setAnswer);
    }
  }
};

// Puts a played driver behind the escape hook and starts each test from a reset gConfig. The hook
// captures this fixture, so it must be removed in TearDown, before driver_ is destroyed.
class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    ResetVideoConfig();
    kmx::test::SetEscapeHook([this](const kmx::test::EscapeCall& c) { return driver_.Answer(c); });
  }
  void TearDown() override {
    kmx::test::SetEscapeHook({});
    ResetVideoConfig();
  }

  // Every context the driver saw is released again.
  void ExpectContextsReleased() {
    // ReleaseDC returns 0 for a context that is no longer held, so 0 is the good answer here. A
    // context the code forgot would be released by this very call, return 1 and fail.
    for (HDC dc : driver_.contexts) EXPECT_EQ(ReleaseDC(GetDesktopWindow(), dc), 0) << "context still held";
  }

  kmx::test::HeadlessDesktop desktop_;
  PlayedDriver driver_;
};

// Each row feeds the three driver words to DetectBoard and checks what lands in gConfig. The low
// 16 bits of caps are the board code and the flags lie above: 0x10000 | 101 is reported as board
// 101, which is unknown. A failure keeps what was learned before it, so monitor 18 on board 201
// leaves board 201 with monitor code 0.
TEST_F(Detection, WordsGiveBoardMonitorAndModel) {
  struct Case {
    int support;
    uint32_t caps, monitor;
    int result;
    uint32_t board, monitorCode;
    bool dual;
    uint32_t modelString;  // 0: not checked
    const char* keyPath;
  };
  const uint32_t tex = kmx::kBoardCapsTexture, geo = kmx::kBoardCapsGeometry, roam = kmx::kBoardCapsBit26;
  const Case cases[] = {
      {1, 201, 17, kDetectOk, 201, 17, false, 62, kKmxKeyPath},
      {1, 202 | geo, 19, kDetectOk, 202, 19, false, 64, kKmxKeyPath},
      {1, 203 | tex, 20, kDetectOk, 203, 20, false, 67, kKmxKeyPath},
      {1, 201 | tex | geo | roam, 27, kDetectOk, 201, 27, false, 66, kKmxKeyPath},
      {1, 204, 17, kDetectOk, 204, 17, false, 61, kKmxKeyPath},
      {1, 204 | tex, 17, kDetectOk, 204, 17, false, 76, kKmxKeyPath},
      {1, 204 | tex | geo, 17, kDetectOk, 204, 17, false, 65, kKmxKeyPath},
      {1, 204 | geo, 17, kDetectOk, 204, 17, false, 63, kKmxKeyPath},
      {1, 201, 99, kDetectOk, 201, 17, false, 0, kKmxKeyPath},  // not identified: multi-sync
      {1, 201, kmx::kMonitorDualCapable | 21, kDetectOk, 201, 21, true, 0, kKmxKeyPath},
      {1, 102, 20, kDetectOk, 102, 20, false, 0, kT9100KeyPath},
      {1, 103, 21, kDetectOk, 103, 21, false, 0, kKmgKeyPath},
      {1, 104, 27, kDetectOk, 104, 27, false, 0, kKmgKeyPath},
      {0, 201, 17, kDetectNoDriver, 0, 0, false, 0, ""},
      {-1, 201, 17, kDetectNoDriver, 0, 0, false, 0, ""},
      {1, 205, 17, kDetectUnknownBoard, 205, 0, false, 0, ""},
      {1, 0x10000 | 101, 17, kDetectUnknownBoard, 101, 0, false, 0, ""},
      {1, 201, 18, kDetectUnknownMonitor, 201, 0, false, 0, ""},
      {1, 201, 0, kDetectUnknownMonitor, 201, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "caps " << std::hex << c.caps << " monitor " << c.monitor);
    // Without this reset, a failing row could see the board codes and key path of the row before
    // it, and its expected zeros would mean nothing.
    ResetVideoConfig();
    driver_.support = c.support;
    driver_.caps = c.caps;
    driver_.monitor = c.monitor;
    driver_.contexts.clear();
    EXPECT_EQ(DetectBoard(), c.result);
    EXPECT_EQ(gConfig.board.boardCode, c.board);
    EXPECT_EQ(gConfig.board.monitorCode, c.monitorCode);
    // dualCapable holds a flag word rather than a bool, hence the comparison with 0.
    EXPECT_EQ(gConfig.board.dualCapable != 0, c.dual);
    if (c.result == kDetectOk) {
      EXPECT_EQ(gConfig.detectedMonitorCode, c.monitorCode);
    }
    if (c.modelString != 0) {
      EXPECT_EQ(BoardModelStringId(gConfig.board), c.modelString);
    }
    EXPECT_STREQ(gConfig.keyPath, c.keyPath);
    ExpectContextsReleased();
  }
}

// Builds BoardInfo by hand, without the driver, and looks the id up in the running module. The
// test program must therefore carry the tool's string table as a resource.
TEST_F(Detection, ModelStringsNameTheirBoards) {
  // The ids point at the model texts of the tool's string table.
  const struct {
    uint32_t caps;
    const char* text;
  } cases[] = {
      {201, "KMX2"}, {204, "KMX1"}, {201 | kmx::kBoardCapsGeometry, "KMX4"}, {204 | kmx::kBoardCapsTexture, "KMX1T"},
      {204 | kmx::kBoardCapsTexture | kmx::kBoardCapsGeometry, "KMX5"},
  };
  for (const auto& c : cases) {
    BoardInfo b{};
    b.boardCode = c.caps & 0xFFFF;
    b.texture = c.caps & kmx::kBoardCapsTexture;
    b.geometry = c.caps & kmx::kBoardCapsGeometry;
    // Zeroed, so an id without a string compares as empty text and fails.
    char text[32] = {};
    LoadStringA(GetModuleHandleA(nullptr), BoardModelStringId(b), text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(Detection, KmgRecordIsClearedCheckedAndItsTextsEndInTheirFields) {
  driver_.caps = 103;
  driver_.monitor = 21;
  ASSERT_EQ(DetectBoard(), kDetectOk);
  EXPECT_EQ(driver_.recordOutSize, sizeof(kmx::KmgHardwareRecord));
  // A reference into gConfig, so the checks further down see the result of the later detections
  // too.
  const kmx::KmgHardwareRecord& r = gConfig.kmgRecord;
  // The driver sent only 'X' bytes, so a length of 29 means that a terminator was put at index 29.
  // Without it strlen would run on into the fields that follow.
  EXPECT_EQ(std::strlen(r.chipType), 29u);
  EXPECT_EQ(std::strlen(r.dacType), 29u);
  EXPECT_EQ(std::strlen(r.adapterString), 29u);

  // A refused request leaves nothing of what the driver wrote.
  ResetVideoConfig();
  // A refused record does not make detection fail: the result stays kDetectOk and only the record
  // is empty.
  driver_.recordAnswer = 0;
  ASSERT_EQ(DetectBoard(), kDetectOk);
  EXPECT_EQ(r.memorySize, 0u);
  EXPECT_STREQ(r.chipType, "");
  ExpectContextsReleased();

  // Other boards are not asked.
  ResetVideoConfig();
  driver_.sent.clear();
  driver_.caps = 201;
  ASSERT_EQ(DetectBoard(), kDetectOk);
  // Rebuilds the low 24 bits of the sub-function from its little-endian bytes. Index 2 exists
  // because Answer records only calls of four bytes or more.
  for (const auto& s : driver_.sent) EXPECT_NE(s[0] | s[1] << 8 | s[2] << 16, int(kmx::VendorGetHardwareRecord));
}

// Sets the board code directly instead of detecting, since the send functions choose their escape
// by it. The board set last stays in force for the steps below it.
TEST_F(Detection, VendorOperationsByBoard) {
  auto lastSent = [&] {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // must return one.
    EXPECT_FALSE(driver_.sent.empty());
    return driver_.sent.empty() ? std::vector<uint8_t>{} : driver_.sent.back();
  };
  auto word = [](const std::vector<uint8_t>& s, size_t at) {
    uint32_t w = 0;
    // A message too short for the word reads as 0 instead of running past its end.
    if (s.size() >= at + 4) std::memcpy(&w, s.data() + at, 4);
    return w;
  };
  CalibrationPair pair{};
  pair.screen[0].contrast = 80;
  pair.screen[1].contrast = 55;

  gConfig.board.boardCode = 201;
  EXPECT_TRUE(SendContrasts(pair));
  std::vector<uint8_t> s = lastSent();
  EXPECT_EQ(s.size(), 8u);
  EXPECT_EQ(word(s, 0), kmx::VendorSetContrast);
  // Screen 0 sits in the low byte and screen 1 in the next: 80 is 0x50 and 55 is 0x37, giving
  // 0x3750.
  EXPECT_EQ(word(s, 4), 0x3750u);

  gConfig.board.boardCode = 102;
  EXPECT_TRUE(SendContrasts(pair));
  EXPECT_EQ(word(lastSent(), 0), kmx::VendorSetContrastOther);

  kmx::GammaTable table;
  BuildGammaTable(2.2, table);
  EXPECT_TRUE(SendGammaTable(1, table));
  s = lastSent();
  // 4 bytes of sub-function, 4 of header and 3 ramps of 256 two-byte entries: 8 + 1536 = 1544.
  EXPECT_EQ(s.size(), 1544u);
  EXPECT_EQ(word(s, 0), kmx::VendorSetGammaRamp);
  EXPECT_EQ(word(s, 4), 10u | kmx::kGammaScreen1);
  EXPECT_EQ(std::memcmp(s.data() + 8, table.red, 1536), 0);
  EXPECT_EQ(table.header, 10u);  // only the copy sent carries the flag
  EXPECT_TRUE(SendGammaTable(0, table));
  EXPECT_EQ(word(lastSent(), 4), 10u);

  // Swap preference only where the driver has it.
  driver_.sent.clear();
  EXPECT_TRUE(SendSwapPreference(kPreferenceNoSwapSync));
  // Board 102 is still set, and the call succeeds although nothing was sent.
  EXPECT_TRUE(driver_.sent.empty());
  gConfig.board.boardCode = 204;
  EXPECT_TRUE(SendSwapPreference(kPreferenceNoSwapSync));
  s = lastSent();
  EXPECT_EQ(word(s, 0), kmx::VendorSetSwapSync);
  EXPECT_EQ(word(s, 4), 2u);

  // A driver that refuses says so.
  driver_.setAnswer = 0;
  EXPECT_FALSE(SendContrasts(pair));
  EXPECT_FALSE(SendGammaTable(0, table));
  // Fails only because board 204 is set; on board 102 no escape would be sent and the refusal
  // would go unseen.
  EXPECT_FALSE(SendSwapPreference(0));
  ExpectContextsReleased();
}

}  // namespace
}  // namespace vcfg
