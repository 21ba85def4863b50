// The configuration tool's outside inputs: a gamma correction file, or the
// values of a Device0 key read at start-up and written back on OK. One input
// is either; its first byte tells which.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "input.h"
#include "kmx/base_test.h"
#include "kmx/registry_test.h"
#include "model.h"

namespace {

// Aborts the run when an invariant the tool relies on does not hold.
void Require(bool ok) {
  // A trap ends the process on the spot, which the fuzzer records as a crash of the current input.
  if (!ok) __builtin_trap();
}

// Created on the first call and kept for the process. The process id in the name keeps fuzzers
// running side by side from overwriting each other's file.
const std::filesystem::path& Drive() {
  static const std::filesystem::path drive = [] {
    auto p = std::filesystem::temp_directory_path() / ("kmx_fuzz_config_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    kmx::test::SetSystemDrive(p.c_str());
    return p;
  }();
  return drive;
}

// Writes the rest of the input as the gamma file and has the tool read it: an accepted file must
// give a valid table, a rejected one must leave the header alone.
void GammaFile(kmxfuzz::Input& in) {
  const std::vector<uint8_t> text = in.Rest();
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(Drive() / "f.gc", std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                                          std::streamsize(text.size()));
  kmx::GammaTable table;
  // The fill pattern makes a write to the header visible when the read fails.
  std::memset(&table, 0xA5, sizeof table);
  if (vcfg::ReadGammaFile("C:\\f.gc", table))
    Require(vcfg::GammaTableValid(table));
  else
    Require(table.header == 0xA5A5A5A5u);
}

// Inputs pick a name by its index, so reordering or inserting entries changes what saved inputs
// mean.
constexpr const char* kNames[] = {
    "DefaultSettings.ForceGeneric",        "DefaultSettings.DualScreen",
    "DefaultSettings.Preferences",         "DefaultSettings.XResolution",
    "DefaultSettings.YResolution",         "DefaultSettings.VRefresh",
    "DefaultSettings.BitsPerPel",          "DefaultSettings.Contrast0",
    "DefaultSettings.Contrast1",           "DefaultSettings.Stereo",
    "DefaultSettings.GammaDataSource0",    "DefaultSettings.GammaValue0",
    "DefaultSettings.GammaFile0",          "DefaultSettings.GammaCorrectionTable0",
    "DefaultSettings.GammaDataSource1",    "DefaultSettings.GammaValue1",
    "DefaultSettings.GammaFile1",          "DefaultSettings.GammaCorrectionTable1",
    "DefaultSettings.Interlaced",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// Fills the key with values from the input, reads the configuration, checks what was accepted and
// writes it back. A refused configuration is a normal outcome and checks nothing.
void RegistryValues(kmxfuzz::Input& in) {
  using namespace vcfg;
  // Registry and configuration outlive a single input; without these resets a result would depend
  // on the inputs before it.
  kmx::test::ResetRegistry();
  ResetVideoConfig();
  // The board and monitor, from the input: every pair that has a mode table.
  static constexpr uint32_t kPairs[][2] = {{201, 17}, {202, 20}, {203, 21}, {201, 27}, {204, 17}, {102, 19},
                                           {102, 27}, {103, 19}, {104, 21}, {104, 27}, {0, 0}};
  // The byte wraps around the 11 pairs: 13 picks index 2, which is {203, 21}.
  const auto& pair = kPairs[in.U8() % (sizeof kPairs / sizeof kPairs[0])];
  gConfig.board.boardCode = gConfig.detectedBoardCode = pair[0];
  gConfig.board.monitorCode = gConfig.detectedMonitorCode = pair[1];
  gConfig.board.dualCapable = (in.U8() & 1) ? kmx::kMonitorDualCapable : 0;

  HKEY key = 0;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKmxKeyPath, 0, nullptr, 0, KEY_WRITE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
  while (!in.empty()) {
    const char* name = kNames[in.U8() % kNameCount];
    // Types 0 to 4 run from REG_NONE to REG_DWORD. Type and length (up to 1599 bytes) are drawn
    // independently of the name, so a value may have the wrong kind or size, and a repeated name
    // replaces its earlier value.
    const DWORD type = in.U8() % 5;
    std::vector<uint8_t> data = in.Bytes(in.U16() % 1600);
    RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size()));
  }
  RegCloseKey(key);

  if (ReadConfiguration(kKmxKeyPath) == kRegistryOk) {
    const DisplaySettings& s = gConfig.registrySettings;
    const int row = ModeRowIndex(s.modeBit);
    Require(row >= 0);
    // A dual-screen setting may survive only on a monitor marked dual capable.
    Require(s.dualScreen <= kOrientationStacked && (s.dualScreen == 0 || gConfig.board.dualCapable != 0));
    for (const CalibrationRecord& r : gConfig.registryPair.screen) {
      Require(r.contrast >= kContrastMin && r.contrast <= kContrastMax);
      Require(r.gammaDataSource >= kGammaSourceValue && r.gammaDataSource <= kGammaSourceDefault);
      Require(GammaTableValid(r.table));
      // The name must end inside its array, or string functions would read past it.
      Require(std::memchr(r.gammaFile, 0, sizeof r.gammaFile) != nullptr);
      // Written as a comparison that NaN fails too.
      Require(r.gamma > 0.0);
    }
    gConfig.calibrationChanged = true;
    Require(WriteConfiguration(kKmxKeyPath, s, gConfig.registryPair) == kRegistryOk);
  }
  // Runs after a refused read as well, so tables do not pile up from input to input.
  FreeModeTables();
}

}  // namespace

// An odd first byte selects the gamma file, an even one the registry values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kmxfuzz::Input in(data, size);
  if (in.U8() & 1)
    GammaFile(in);
  else
    RegistryValues(in);
  return 0;
}
