// The design-review viewer's application interface as its clients and any
// viewer that serves them speak it: the shared registry of running
// instances, the names of the objects that guard it, and the request codes
// and argument layouts carried by WM_COPYDATA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx::vtapi {

// Global names. The per-instance ones take the slot index in decimal.
constexpr const char* kRegistryLockName = "Revalto_API_shmem_VT_lock";
constexpr const char* kRegistryName = "Revalto_API_shmem_VT";
constexpr const char* kInstanceLockFormat = "Revalto_API_mem_lock_%d";
constexpr const char* kInstanceReadyFormat = "Revalto_API_func_lock_%d";
constexpr const char* kReplyClassName = "VTX_api_callback_class";
constexpr const char* kReplyWindowName = "VTX_api_callback";
// Main windows of the viewer are titled "Revalto - <model>".
constexpr const char* kMainTitlePrefix = "Revalto -";

constexpr size_t kSlotTextBytes = 300;

// One slot of the registry mapping. Slot 0 is the header, whose third word
// is the number of slots including itself; the others describe instances.
struct ApiRegistrySlot {
  uint32_t inUse;      // not 0 when the slot describes an instance
  uint32_t window;     // the instance's API window, the target of requests
  uint32_t processId;  // in the header: the slot count
  uint32_t reserved;
  // The description, NUL, then at once the working directory (ending in a
  // backslash), NUL.
  char texts[kSlotTextBytes];
};
static_assert(sizeof(ApiRegistrySlot) == 316);
static_assert(offsetof(ApiRegistrySlot, window) == 4);
static_assert(offsetof(ApiRegistrySlot, processId) == 8);
static_assert(offsetof(ApiRegistrySlot, texts) == 16);

// WM_COPYDATA's data word is kRequestBase plus the function code; the first
// parameter is the window that receives the reply, itself a WM_COPYDATA.
constexpr uint32_t kRequestBase = 0x40000;
constexpr uint32_t kFunctionMask = 0xFFFF;

enum Function : uint16_t {
  kGetVersion = 3,  // no arguments; reply: the version text from offset 0
  kSetView = 24,    // ApiSetViewArgs; no reply read
  kGetView = 39,    // the view index; reply: ApiViewReply
};

constexpr uint32_t kVersionReplyBytes = 260;

struct ApiSetViewArgs {
  int32_t view;
  int32_t values[4];
};
static_assert(sizeof(ApiSetViewArgs) == 20);

struct ApiViewReply {
  int32_t unused;
  int32_t values[4];
};
static_assert(sizeof(ApiViewReply) == 20);
static_assert(offsetof(ApiViewReply, values) == 4);

// Statuses of a call; any other value is the instance's own answer.
enum Status : int32_t {
  kOk = 0,
  kUnreachable = 1,
  kNoBuffer = 37,
  kShortReply = 47,
};
// What the reply window answers when it cannot keep a reply.
constexpr int32_t kReplyNoMemory = 20;

}  // namespace kmx::vtapi
