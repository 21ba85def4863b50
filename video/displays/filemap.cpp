// Cache of the client's shared page-file mappings.
#include "driver.h"

void ZqInitFileMappings() {}
