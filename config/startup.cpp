// Start-up of the model: detection, the board override word, the registry.
#include <cstring>

#include "model.h"
#include "vcfg_ids.h"

namespace vcfg {

namespace {

struct Override {
  const char* word;
  uint32_t board;
};
// Compared exactly: "gl" is no override.
constexpr Override kOverrides[] = {{"GL", kBoardKmx202}, {"KMB", kBoardT9100}, {"KMG", kBoardKmgII}};

}  // namespace

StartupResult InitVideoConfig(const char* word) {
  switch (DetectBoard()) {
    case kDetectOk:
      break;
    case kDetectNoDriver:
    case kDetectUnknownBoard:
      // Nothing of a foreign driver's answers stays.
      gConfig.driverNotRunning = 1;
      gConfig.board = BoardInfo{};
      gConfig.detectedBoardCode = kBoardNoDriver;
      break;
    default:  // kDetectUnknownMonitor
      ShowMessage(IDS_MONITOR_UNKNOWN, MB_ICONERROR);
      return StartupResult::Refused;
  }

  if (word != nullptr && gConfig.board.boardCode != kBoardNoDriver) {
    for (const Override& o : kOverrides)
      if (std::strcmp(word, o.word) == 0) gConfig.board.boardCode = o.board;
  }

  if (gConfig.driverNotRunning != 0) {
    std::strncpy(gConfig.keyPath, kKmxKeyPath, kKeyPathSize - 1);
    gConfig.keyPath[kKeyPathSize - 1] = 0;
  }

  switch (ReadConfiguration(gConfig.keyPath)) {
    case kRegistryOk:
      GatherGraphicsInfo();
      return StartupResult::Ready;
    case kRegistryNoKey:
      ShowMessage(IDS_REGISTRY_ACCESS, MB_ICONERROR);
      return StartupResult::Refused;
    case kRegistryOutOfMemory:
      return StartupResult::OutOfMemory;
    default:  // a repair not written, or no mode table (message 18 shown)
      return StartupResult::Refused;
  }
}

}  // namespace vcfg
