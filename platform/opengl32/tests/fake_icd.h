// A client driver double for the system OpenGL library's tests: its state and
// call log live in libgl32_fake_icd_state, which the tests link, while the
// driver itself (libgl32_fake_icd) is only ever loaded by the library under
// test, so that a refused load really unloads it.
#pragma once

#include <string>
#include <vector>

#include "GL/gl.h"

namespace fake_icd {

struct Call {
  std::string what;           // export or entry point name: "DrvSetContext", "glBegin"
  int entry = -1;             // table slot of an OpenGL entry point
  bool compile = false;       // arrived through the compile table
  GlDriverContext slot = nullptr;  // the thread's context slot during the call
  DWORD thread = 0;
  std::vector<std::string> args;
};

// How the driver answers.
struct Controls {
  BOOL attachAnswer = TRUE;   // DllMain process attach
  BOOL versionAnswer = TRUE;  // DrvValidateVersion(1)
  bool failCreate = false;    // DrvCreateContext gives null
  bool failSet = false;       // DrvSetContext gives null (after filling the slot)
  bool shortTable = false;    // DrvSetContext hands out a table whose count is 305
  bool shortOnNewList = false;  // glNewList hands the callback that table instead
};

Controls& Control();
void Reset();  // default controls, empty log
void Record(Call call);
std::vector<Call> TakeCalls();
// Contexts the driver has created and not yet deleted.
int LiveContexts();
void CountContext(int delta);

}  // namespace fake_icd
