// Start-up entries of concerns whose own code comes later: the board texture
// cache. Each keeps the least state that the enabling code needs.
#include "driver.h"

void ZqInitTextureCache(PDEV*, ULONG) {}
