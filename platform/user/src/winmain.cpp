// The start-up shim of programs: main hands WinMain the program's module and
// its command line, the arguments joined as the platform passes them.
#include <string>

#include "kmx/shell.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i > 1) line += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos) {
      line += '"' + arg + '"';
    } else {
      line += arg;
    }
  }
  return WinMain(GetModuleHandleA(nullptr), 0, line.data(), SW_SHOWNORMAL);
}
