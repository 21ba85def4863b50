/*
 * Prints the module handle as yes or no, the command line and the show value that WinMain
 * receives, then returns 0.
 */
#include <cstdio>

#include "kmx/shell.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  std::printf("module %s, line [%s], show %d\n", instance ? "yes" : "no", commandLine, show);
  return 0;
}
