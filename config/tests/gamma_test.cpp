// Gamma curves and gamma correction files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kmx/base_test.h"
#include "model.h"

namespace vcfg {
namespace {

// Checks the gamma ramps computed from an exponent and those read from text files. A table is a
// header of 10 and three ramps of 256 entries from 0 to 1023, and GammaTableValid refuses one that
// breaks either rule. The curve tests work on tables in memory alone. The file tests write text
// into a temporary directory that stands in for drive C: and hand its platform path to
// ReadGammaFile, which must either fill the whole table or leave it untouched.
TEST(GammaCurve, EntriesAtTheEdgesOfTheRange) {
  struct Case {
    double gamma;
    int index;
    uint16_t entry;
  };
  // The entries match 1023 * (i / 255)^(1 / gamma), rounded to nearest. For gamma 0.01 the
  // exponent is 100: index 236 gives about 0.44 and so 0, while index 237 gives about 0.68 and so
  // 1.
  const Case cases[] = {
      {1.0, 0, 0},     {1.0, 1, 4},     {1.0, 5, 20},    {1.0, 9, 36},    {1.0, 255, 1023},
      {2.2, 1, 82},    {2.2, 128, 748}, {5.0, 1, 338},   {5.0, 128, 891}, {0.01, 236, 0},
      {0.01, 237, 1},  {0.01, 254, 691}, {0.01, 255, 1023},
  };
  for (const Case& c : cases) {
    kmx::GammaTable t;
    BuildGammaTable(c.gamma, t);
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " entry " << c.index);
    EXPECT_EQ(t.header, 10u);
    EXPECT_EQ(t.red[c.index], c.entry);
    EXPECT_EQ(t.green[c.index], c.entry);
    EXPECT_EQ(t.blue[c.index], c.entry);
  }
}

TEST(GammaCurve, AnyStoredValueGivesAValidRisingRamp) {
  // The stored value is in hundredths and any positive 32-bit number.
  for (const double gamma : {0.01, 0.5, 5.0, 5.01, 100.0, 2147483647 / 100.0}) {
    SCOPED_TRACE(gamma);
    kmx::GammaTable t;
    BuildGammaTable(gamma, t);
    EXPECT_TRUE(GammaTableValid(t));
    // Equal neighbours are allowed, since low gammas flatten the start: at 0.01 the entries up to
    // 236 are 0.
    for (int i = 1; i < 256; ++i) EXPECT_LE(t.red[i - 1], t.red[i]) << i;
    EXPECT_EQ(t.red[255], 1023);
  }
}

TEST(GammaCurve, DefaultIsTheIdentityRamp) {
  kmx::GammaTable t;
  BuildDefaultGammaTable(t);
  // Integer form of 1023 * i / 255 rounded to nearest. For i = 1 it is (2046 + 255) / 510 = 4.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.red[i], (1023 * i * 2 + 255) / 510);
  EXPECT_TRUE(GammaTableValid(t));
  t.red[17] = 1024;
  EXPECT_FALSE(GammaTableValid(t));
  BuildDefaultGammaTable(t);
  // The screen flag belongs only in the copy sent to the driver, so a table that carries it is not
  // valid. The rebuild above makes the header the sole difference.
  t.header = 10 | kmx::kGammaScreen1;
  EXPECT_FALSE(GammaTableValid(t));
}

class GammaFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's directory.
    drive_ = std::filesystem::temp_directory_path() / ("kmx_gamma_" + std::to_string(::getpid()));
    std::filesystem::create_directories(drive_);
    kmx::test::SetSystemDrive(drive_.c_str());
  }
  void TearDown() override {
    kmx::test::SetSystemDrive("");
    std::filesystem::remove_all(drive_);
  }

  // Writes the file and answers its platform path.
  std::string Write(const std::string& text) {
    // Binary mode keeps "\r\n" and "\n" as given. The temporary stream closes at the end of the
    // statement, so the text is on disk before the reader opens it.
    std::ofstream(drive_ / "curve.gc", std::ios::binary) << text;
    return "C:\\curve.gc";
  }

  // A valid file's text: ramp c holds entry i = (i * (c + 1)) % 1024.
  static std::string Valid(const std::string& magic = "47434446", const std::string& lineEnd = "\n") {
    std::string text = magic + lineEnd + "10" + lineEnd;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) text += std::to_string((i * (c + 1)) % 1024) + lineEnd;
    return text;
  }

  std::filesystem::path drive_;
};

TEST_F(GammaFiles, AcceptedFilesFillTheWholeTable) {
  const std::string accepted[] = {
      Valid(), Valid("0x47434446"), Valid("0X47434446", "\r\n"), Valid("47434446") + "trailing lines are not read\n",
  };
  for (const std::string& text : accepted) {
    kmx::GammaTable t{};
    ASSERT_TRUE(ReadGammaFile(Write(text).c_str(), t)) << text.substr(0, 30);
    EXPECT_EQ(t.header, 10u);
    // The three ramps differ by their factor, so a swapped order would show: 255 * 1, 200 * 2 =
    // 400 and 255 * 3 = 765.
    EXPECT_EQ(t.red[255], 255);
    EXPECT_EQ(t.green[200], 400);
    EXPECT_EQ(t.blue[255], 765);
  }
}

TEST_F(GammaFiles, RefusedFilesLeaveTheTableAlone) {
  std::string shortRamp = Valid();
  // The last blue entry is 765, so cutting at its last occurrence leaves 767 values.
  shortRamp.resize(shortRamp.rfind("765\n"));
  auto replaceLine = [](std::string text, int line, const std::string& with) {
    size_t at = 0;
    for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, with);
  };
  const struct {
    const char* why;
    std::string text;
  } refused[] = {
      {"magic differs in a digit", Valid("47434447")},
      {"magic with a leading digit more", Valid("147434446")},
      {"bits not 10", replaceLine(Valid(), 1, "8")},
      {"missing bits line", "47434446\n"},
      {"65536 + 5 is not 5", replaceLine(Valid(), 2, "65541")},
      {"1024", replaceLine(Valid(), 300, "1024")},
      {"negative", replaceLine(Valid(), 2, "-1")},
      {"no number", replaceLine(Valid(), 2, "")},
      {"text after the number", replaceLine(Valid(), 2, "12x")},
      {"a line longer than the reader takes", replaceLine(Valid(), 2, "00000000012")},
      {"a long line with a CR", replaceLine(Valid("47434446", "\r\n"), 2, "00000000012\r")},
      {"fewer than 768 values", shortRamp},
      {"empty", ""},
  };
  for (const auto& r : refused) {
    kmx::GammaTable t;
    // A pattern no reader would produce, so a header written before the refusal shows up.
    std::memset(&t, 0xAB, sizeof t);
    EXPECT_FALSE(ReadGammaFile(Write(r.text).c_str(), t)) << r.why;
    EXPECT_EQ(t.header, 0xABABABABu) << r.why;
  }
  kmx::GammaTable t{};
  EXPECT_FALSE(ReadGammaFile("C:\\missing.gc", t));
  EXPECT_FALSE(ReadGammaFile("", t));
}

}  // namespace
}  // namespace vcfg
