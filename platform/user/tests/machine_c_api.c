/* Compiled as C: the machine interface is usable from plain C programs. */
#include "kmx/machine.h"

uint32_t KmxTestDefaultBoardFromC(void);

uint32_t KmxTestDefaultBoardFromC(void) {
  KmxMachineConfig config;
  KmxMachineDefaults(&config);
  return config.boardId * 10000u + config.width;
}
