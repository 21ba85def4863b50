// The tool's one process-wide model.
#include <cstring>

#include "model.h"

namespace vcfg {

VideoConfig gConfig{};

void ResetVideoConfig() {
  FreeModeTables();
  std::memset(&gConfig, 0, sizeof gConfig);
}

}  // namespace vcfg
