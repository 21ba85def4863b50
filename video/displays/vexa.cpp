// Second engine: presence, start-up and context ids. Deleting contexts and
// running its request buffers are in pending.cpp.
#include "driver.h"

BYTE* VexaVirtualDeviceBase;
ULONG ulVexaMaxRC;
ULONG ulVexaContextWords;

namespace {
constexpr DWORD kFileAttributeReadOnly = 0x1;
}

BOOL VexaStartEngine(PDEV*, const kmx::VexaInfo& info) {
  VexaPresentFlag = 1;
  ulVexaContextWords = info.contextSize;
  ulVexaMaxRC = info.contextSize != 0 ? info.contextMemorySize / info.contextSize : 0;
  if (VexaDmaDeviceHandle == 0 || VexaDmaDeviceHandle == INVALID_HANDLE_VALUE)
    VexaDmaDeviceHandle = CreateFileA(kmx::kVexaDmaDeviceName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED | kFileAttributeReadOnly, 0);
  kmx::VexaDmaInitRequest init{0, 0};
  DWORD returned = 0;
  if (DeviceIoControl(VexaDmaDeviceHandle, kmx::IOCTL_VEXADMA_INITIALIZE, &init, sizeof init, nullptr, 0,
                      &returned, nullptr) ||
      GetLastError() == ERROR_IO_PENDING)
    return TRUE;
  VexaPresentFlag = 0;
  return FALSE;
}

// Context ids come from the mapping-id counter, so ids stay unique across
// mappings and contexts.
ULONG VexaCreateRC(PDEV*, kmx::EngineContextAnswer* out) {
  out->contextId = ZqGetFileMappingID();
  out->contextBytes = ulVexaContextWords * 4;
  return out->contextId != 0 ? 1 : 0;
}
