// Device controls of the board's DMA drivers and the records they carry.
// Devices: "\\.\ZqDma0" (screen 0), "\\.\ZqDma1" (screen 1), "\\.\VexaDma0"
// (second engine). A transfer moves locked pages of a page-file mapping into
// the engine's input FIFO; with an overlapped record it may answer
// ERROR_IO_PENDING and signal the record's event when the words have arrived.
//
// 64-bit build: a field holding an address is 8 bytes wide; every other field
// keeps its width (tail padding is spelled out).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx {

constexpr const char* kZqDmaDeviceName[2] = {"\\\\.\\ZqDma0", "\\\\.\\ZqDma1"};
constexpr const char* kVexaDmaDeviceName = "\\\\.\\VexaDma0";

// Engine DMA (screen devices; lock and unlock go to screen 0's device).
constexpr uint32_t IOCTL_ZQDMA_LOCK = 0x90010000;      // in: DmaLockRequest, out: u32 lock id
constexpr uint32_t IOCTL_ZQDMA_UNLOCK = 0x90010004;    // in: DmaUnlockRequest
constexpr uint32_t IOCTL_ZQDMA_TRANSFER = 0x90010008;  // in: DmaTransferRequest

// Second-engine DMA.
constexpr uint32_t IOCTL_VEXADMA_LOCK = 0x90050000;
constexpr uint32_t IOCTL_VEXADMA_UNLOCK = 0x90050004;
constexpr uint32_t IOCTL_VEXADMA_TRANSFER = 0x90050008;
constexpr uint32_t IOCTL_VEXADMA_INITIALIZE = 0x9005000C;  // in: VexaDmaInitRequest
constexpr uint32_t IOCTL_VEXADMA_WAIT = 0x90050010;        // in: VexaDmaWaitRequest

// Input of the lock controls: the pages stay resident until unlocked.
struct DmaLockRequest {
  uint64_t address;  // first byte
  uint32_t length;   // bytes
  uint32_t padding;
};
static_assert(sizeof(DmaLockRequest) == 16);
static_assert(offsetof(DmaLockRequest, length) == 8);

// Answer of the lock controls.
struct DmaLockResult {
  uint32_t lockId;
};
static_assert(sizeof(DmaLockResult) == 4);

// Input of the unlock controls.
struct DmaUnlockRequest {
  uint32_t lockId;
};
static_assert(sizeof(DmaUnlockRequest) == 4);

// Input of the transfer controls: `length` bytes from `address` (inside a
// locked range) reach the engine in order. `reserved` is not filled.
struct DmaTransferRequest {
  uint64_t address;
  uint32_t length;
  uint32_t lockId;
  uint8_t reserved[20];
  uint32_t padding;
};
static_assert(sizeof(DmaTransferRequest) == 40);
static_assert(offsetof(DmaTransferRequest, length) == 8);
static_assert(offsetof(DmaTransferRequest, lockId) == 12);
static_assert(offsetof(DmaTransferRequest, reserved) == 16);

// Input of IOCTL_VEXADMA_INITIALIZE: {screen 0, 0}.
struct VexaDmaInitRequest {
  uint32_t screen;
  uint32_t zero;
};
static_assert(sizeof(VexaDmaInitRequest) == 8);

// Input of IOCTL_VEXADMA_WAIT: not interpreted; returns once the transfer in
// flight has completed.
struct VexaDmaWaitRequest {
  uint32_t unused[8];
};
static_assert(sizeof(VexaDmaWaitRequest) == 32);

}  // namespace kmx
