// An empty resource table that the malformed-bitmap test fills in place; its
// header says how big it is.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) alignas(4) uint32_t KmxResourceTable[42] = {0x5345524Bu, 0,
                                                                                   sizeof KmxResourceTable};
}
