/*
 * Checks DeviceIoControl against a fake device that answers at once or keeps the request for
 * later. The fixture registers the device by name and opens a handle to it, and each test sends
 * control codes through that handle. Held requests are finished from a second thread with
 * CompleteIo, which either signals the caller's event or lets a blocked synchronous call return.
 * The device object belongs to the fixture, so it must be unregistered before the fixture goes
 * away.
 */
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "kmx/win32.h"

namespace {

// Echoes its input, or holds the call until the test releases it.
class TestDevice : public kmx::Device {
 public:
  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                  kmx::IoRequest* request) override {
    // The request is kept past the return of this call; ERROR_IO_PENDING tells the caller that
    // CompleteIo will supply the result.
    if (code == kHold) {
      heldOverlapped = kmx::IsOverlapped(request);
      held = request;
      return ERROR_IO_PENDING;
    }
    if (code != kEcho) return ERROR_INVALID_FUNCTION;
    if (outSize < inSize) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, in, inSize);
    *returned = inSize;
    return ERROR_SUCCESS;
  }
  static constexpr DWORD kEcho = 0x100, kHold = 0x104;
  kmx::IoRequest* held = nullptr;
  bool heldOverlapped = false;
};

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    kmx::RegisterDevice("KmxTestDev", &dev);
    // Opened for overlapped use, yet a call without an OVERLAPPED still has to be synchronous,
    // which two of the tests rely on.
    h = CreateFileA("\\\\.\\KmxTestDev", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(h);
    kmx::UnregisterDevice("KmxTestDev");
  }
  TestDevice dev;
  HANDLE h = 0;
};

TEST_F(Devices, SynchronousAnswers) {
  uint32_t in = 0x12345678, out = 0;
  DWORD got = 0;
  EXPECT_TRUE(DeviceIoControl(h, TestDevice::kEcho, &in, 4, &out, 4, &got, nullptr));
  EXPECT_EQ(out, in);
  EXPECT_EQ(got, 4u);
  // Four bytes do not fit into two, and the device's own error code must come back as the last
  // error.
  EXPECT_FALSE(DeviceIoControl(h, TestDevice::kEcho, &in, 4, &out, 2, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DeviceIoControl(h, 0x999, nullptr, 0, nullptr, 0, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(Devices, OverlappedPendingSignalsItsEventOnCompletion) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // set: the call must reset it
  DWORD got = 0;
  EXPECT_FALSE(DeviceIoControl(h, TestDevice::kHold, nullptr, 0, nullptr, 0, &got, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Shows that the event, created set, was reset by the call and stays so while the request is
  // held.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 20), WAIT_TIMEOUT);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  ASSERT_NE(dev.held, nullptr);
  EXPECT_TRUE(dev.heldOverlapped);
  std::thread worker([&] { kmx::CompleteIo(dev.held, ERROR_SUCCESS, 32); });
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 2000), WAIT_OBJECT_0);
  worker.join();
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(got, 32u);
  kmx::CompleteIo(dev.held, ERROR_SUCCESS, 0);  // a second completion is ignored
  CloseHandle(ov.hEvent);
}

TEST_F(Devices, SynchronousCallerWaitsForAHeldRequest) {
  std::thread worker([&] {
    while (!dev.held) Sleep(1);
    kmx::CompleteIo(dev.held, ERROR_GEN_FAILURE, 0);
  });
  // Blocks here until the worker completes the request, and takes both its failure and its error
  // code from that completion.
  EXPECT_FALSE(DeviceIoControl(h, TestDevice::kHold, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  worker.join();
  EXPECT_FALSE(dev.heldOverlapped);
}

TEST_F(Devices, UnknownOrUnregisteredDevicesFail) {
  EXPECT_EQ(CreateFileA("\\\\.\\NoSuchDevice", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Without the device prefix the registered name is not recognised.
  EXPECT_EQ(CreateFileA("KmxTestDev", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  kmx::UnregisterDevice("KmxTestDev");
  // The handle is still open, but requests through it fail once its device is unregistered.
  EXPECT_FALSE(DeviceIoControl(h, TestDevice::kEcho, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
