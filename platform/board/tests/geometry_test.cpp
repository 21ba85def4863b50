// The second engine: its device memory through the aperture's windows, and
// record streams sent by its DMA device, as the display driver sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/engine.h"
#include "kmx/geometry.h"
#include "kmx/hwaccess.h"
#include "kmx/miniport.h"

namespace kmx {
namespace {

namespace g = geometry;
using namespace kmx::engine;

// Contexts start at word 0x100, not 0, so a test can name addresses below the context area and
// expect them to be refused.
constexpr uint32_t kFirst = 0x100;
constexpr uint32_t kSlotWords = 512;

BoardConfig WithEngine() {
  BoardConfig c;
  c.boardId = kBoard202;
  c.bootWidth = 32;
  c.bootHeight = 16;
  // Two slots of 512 words follow kFirst, so the contexts sit at 0x100 and 0x300 and the memory
  // ends at word 0x500.
  c.vexa = {1, 0, 0, kFirst, 2 * kSlotWords, kSlotWords};
  return c;
}

// Copies the float's bit pattern into a stream word without converting the value: 1.0f gives
// 0x3F800000.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class GeometryEngine : public ::testing::Test {
 protected:
  // The miniport handle is closed once the aperture is mapped, yet memory_ is used for the whole
  // test, so the mapping must outlive that handle.
  GeometryEngine() : board_(WithEngine()) {
    HANDLE mp = CreateFileA("\\\\.\\KmxMiniport0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    DWORD n = 0;
    DeviceIoControl(mp, IOCTL_KMX_MAP_VEXA_MEMORY, nullptr, 0, &memory_, sizeof memory_, &n, nullptr);
    CloseHandle(mp);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, nullptr);
    view_ = static_cast<uint32_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    dma_ = CreateFileA("\\\\.\\VexaDma0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    // The lock covers the whole 64 KB view. Send names it by lockId and passes an address inside
    // the view.
    DmaLockRequest r{reinterpret_cast<uintptr_t>(view_), 65536, 0};
    DmaLockResult id{};
    DeviceIoControl(dma_, IOCTL_VEXADMA_LOCK, &r, sizeof r, &id, sizeof id, &n, nullptr);
    lock_ = id.lockId;
    // A fresh tag makes the first window record that names a slot load default state there and
    // mark it live. Tests also read the tag back to see whether a slot was touched.
    board_.SetDeviceWords(kFirst, {g::kFreshContext});
    board_.SetDeviceWords(kFirst + kSlotWords, {g::kFreshContext});
  }
  ~GeometryEngine() override {
    // The DMA handle closes first, while the view that its lock covers is still mapped.
    CloseHandle(dma_);
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  // The offset is in bytes, so callers multiply a word index by 4. The result is meant for the
  // register macros, since a plain dereference faults.
  volatile ULONG* At(uint32_t offset) {
    return reinterpret_cast<volatile ULONG*>(static_cast<uintptr_t>(memory_.deviceMemory) + offset);
  }
  // Sends window record + `records` + end record for the context at `address`.
  BOOL Send(uint32_t address, const std::vector<uint32_t>& records, bool end = true, OVERLAPPED* ov = nullptr) {
    // The window is screen 0 at its full 32 by 16 size, matching WithEngine.
    std::vector<uint32_t> w = {g::WindowHeader(0), address, 0, 0, 32, 16};
    w.insert(w.end(), records.begin(), records.end());
    // Tests of unterminated streams pass end as false.
    if (end) w.insert(w.end(), {g::kEndHeader, 0});
    // Each call writes from the start of the view, so a stream must fit in 16384 words, and a held
    // transfer must finish before the next call overwrites its records.
    std::memcpy(view_, w.data(), w.size() * 4);
    DmaTransferRequest t{};
    t.address = reinterpret_cast<uintptr_t>(view_);
    t.length = static_cast<uint32_t>(w.size() * 4);
    t.lockId = lock_;
    DWORD n = 0;
    return DeviceIoControl(dma_, IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, ov);
  }
  // Reads the slot back as a structure. ContextWords must be exactly kContextWords words long for
  // the copy to stay inside the vector.
  g::ContextWords Context(uint32_t address) {
    const std::vector<uint32_t> w = board_.DeviceWords(address, g::kContextWords);
    g::ContextWords c;
    std::memcpy(&c, w.data(), sizeof c);
    return c;
  }

  // Declared first, so the board exists before the constructor opens its devices and is destroyed
  // after the destructor body has closed them.
  Board board_;
  // Zeroed so that a failed map request leaves deviceMemory at 0, which the aperture tests check
  // before touching it.
  VexaMemoryInfo memory_{};
  HANDLE mapping_ = 0;
  uint32_t* view_ = nullptr;
  HANDLE dma_ = 0;
  uint32_t lock_ = 0;
};

TEST_F(GeometryEngine, DeviceMemoryIsReachedThroughItsTwoWindows) {
  ASSERT_NE(memory_.deviceMemory, 0u);
  EXPECT_EQ(memory_.apertureBytes, 0x1000000u);
  // Both windows index the same memory: word 0x123 is at byte 0x48C of each, so a store through
  // one is read back through the other.
  WRITE_REGISTER_ULONG(At(kVexaWriteWindow + 4 * 0x123), 0xCAFE);
  EXPECT_EQ(READ_REGISTER_ULONG(At(kVexaReadWindow + 4 * 0x123)), 0xCAFEu);
  EXPECT_EQ(board_.DeviceWords(0x123, 1)[0], 0xCAFEu);
  EXPECT_TRUE(board_.Faults().empty());
  // Stores into the read window, loads from the write window or below the
  // read window, and words past the memory are recorded faults.
  const uint32_t words = kFirst + 2 * kSlotWords;
  WRITE_REGISTER_ULONG(At(kVexaReadWindow), 1);
  EXPECT_EQ(READ_REGISTER_ULONG(At(kVexaWriteWindow)), 0u);
  EXPECT_EQ(READ_REGISTER_ULONG(At(0x100)), 0u);
  EXPECT_EQ(READ_REGISTER_ULONG(At(kVexaReadWindow + 4 * words)), 0u);
  WRITE_REGISTER_ULONG(At(kVexaWriteWindow + 4 * words), 1);
  // One fault for each of the five accesses above. The refused loads return 0 instead of stopping
  // the program.
  EXPECT_EQ(board_.CountFaults(FaultKind::BadRegister), 5u);
  board_.TakeFaults();
}

TEST_F(GeometryEngine, PlainLoadOfTheApertureFaults) {
  // Without a mapping the load below would die on a bad address anyway, and the test would pass
  // without proving anything about the aperture.
  ASSERT_NE(memory_.deviceMemory, 0u);
  EXPECT_DEATH({ (void)*At(kVexaReadWindow); }, "");
}

TEST_F(GeometryEngine, RecordTableLoadsTheContextWords) {
  // The low bits of a header hold the length of the body, here 0x10 for the 16 matrix words.
  std::vector<uint32_t> s = {0x85001010};
  for (int i = 0; i < 16; ++i) s.push_back(Bits(static_cast<float>(i + 1)));
  // The body is 0xB1 = 177 words: the enable word and eight lights of 22 words.
  s.insert(s.end(), {0x880000B1, 0x00FF00FF});
  // Quarters are exact in a float, so the checks can compare for equality. The last word of light
  // 7 is number 7 * 22 + 21 = 175 and holds 43.75.
  for (uint32_t i = 0; i < 8 * g::kLightWords; ++i) s.push_back(Bits(static_cast<float>(i) / 4.0f));
  s.insert(s.end(), {0x87005004, Bits(0.1f), Bits(0.2f), Bits(0.3f), Bits(0.4f)});
  // The length 0x82 = 130 is the vertex count, three tag words and 21 vertices of 6 words.
  s.insert(s.end(), {0x05008082, 21, 0x11111111});
  // A tag word holds one hex digit per vertex and comes before each group of eight. The last group
  // has five vertices, hence 0x00011111.
  for (uint32_t k = 0; k < 21; ++k) {
    if (k == 8) s.push_back(0x11111111);
    if (k == 16) s.push_back(0x00011111);
    for (int i = 0; i < 6; ++i) s.push_back(Bits(0.5f));
  }
  ASSERT_TRUE(Send(kFirst, s));
  EXPECT_TRUE(board_.Faults().empty());
  const g::ContextWords c = Context(kFirst);
  EXPECT_EQ(c.tag, g::kLiveContext);
  EXPECT_EQ(c.modelview[15], 16.0f);
  EXPECT_EQ(c.projection[0], 1.0f);  // untouched default
  EXPECT_EQ(c.lightsEnabled, 0xFFu);
  EXPECT_EQ(c.lights[0].ambient[1], 0.25f);
  EXPECT_EQ(c.lights[7].quadraticAttenuation, (7 * 22 + 21) / 4.0f);
  EXPECT_EQ(c.material[0][4], 0.1f);
  EXPECT_EQ(c.material[0][7], 0.4f);
  EXPECT_EQ(c.material[1][4], 0.8f);  // the back face keeps its default
  // The count is of records, so 21 vertices in one record add 1.
  EXPECT_EQ(board_.GeometryVertexRecords(), 1u);
  // The other context was never loaded.
  EXPECT_EQ(board_.DeviceWords(kFirst + kSlotWords, 1)[0], g::kFreshContext);
}

TEST_F(GeometryEngine, HostOnlyHalfReachesTheScreensEngine) {
  std::vector<uint32_t> s = {g::PassThroughHeader(g::kPrologueWords), LoadRegister(Reg::Color)};
  s.push_back(0x5A);
  // The block must be as long as its header says. The register load takes two words and no-ops
  // fill the rest.
  s.resize(1 + g::kPrologueWords, kNoop);
  // The colour loaded by the first block is still in force for this fill.
  s.insert(s.end(), {g::PassThroughHeader(3), kRecFill, Pack(2, 2), Pack(3, 3)});
  ASSERT_TRUE(Send(kFirst, s));
  EXPECT_TRUE(board_.Faults().empty());
  EXPECT_EQ(board_.Color(0, Buffer::A, 3, 3), 0x5Au);
  EXPECT_EQ(board_.Color(0, Buffer::A, 1, 1), 0u);
}

TEST_F(GeometryEngine, BadRecordStopsTheTransferWhereItStands) {
  const std::vector<uint32_t> modelview = [] {
    std::vector<uint32_t> m = {0x85001010};
    for (int i = 0; i < 16; ++i) m.push_back(Bits(2.0f));
    return m;
  }();
  // Puts the bad record between a good one and a point-size record, so the context shows both that
  // the first ran and that the last did not.
  auto then = [&](std::vector<uint32_t> bad) {
    std::vector<uint32_t> s = modelview;
    s.insert(s.end(), bad.begin(), bad.end());
    s.insert(s.end(), {0x8B000001, Bits(7.0f)});  // must not run
    return s;
  };
  // With end false the stream lacks its end record. The record with a length past the transfer
  // claims 16 words when only three follow.
  struct Case {
    const char* what;
    std::vector<uint32_t> records;
    bool end;
  } cases[] = {
      {"unknown opcode", then({0x20000000}), true},
      {"length past the transfer", then({0x85001010, 0}), false},
      {"count beyond the limit", then({0x02008004, 21, 0, 0, 0}), true},
      {"body not matching the header", then({0x02008006, 1, 0, 0, 0, 0, 0}), true},
      {"block ending inside a packet", then({g::PassThroughHeader(2), kRecFill, 0}), true},
      {"a second window record", then({g::WindowHeader(0), kFirst, 0, 0, 1, 1}), true},
      {"no end record", modelview, false},
  };
  for (const Case& c : cases) {
    // Starts each case from default state; otherwise the modelview left by the case before would
    // satisfy the check below.
    board_.SetDeviceWords(kFirst, {g::kFreshContext});
    // The request itself succeeds even when a record is bad; the error shows up as a board fault.
    ASSERT_TRUE(Send(kFirst, c.records, c.end)) << c.what;
    EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 1u) << c.what;
    board_.TakeFaults();
    const g::ContextWords ctx = Context(kFirst);
    EXPECT_EQ(ctx.modelview[0], 2.0f) << c.what;  // what ran before stays
    EXPECT_EQ(ctx.pointSize, 1.0f) << c.what;     // nothing after runs
  }
  EXPECT_EQ(board_.DeviceWords(kFirst + kSlotWords, 1)[0], g::kFreshContext);
}

// Vertex values no program should send: every primitive, every polygon
// mode, wide and thin, lit, fogged, textured and perspective, draws what it
// can and nothing out of bounds (the sanitizers watch the conversions).
TEST_F(GeometryEngine, HostileVertexValuesDrawSafely) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // NaN, infinities, values near the float limit, a denormal, both zeros, one ordinary value and
  // one far off the screen.
  const float values[] = {nan, inf, -inf, 3e38f, -3e38f, 1e-40f, 0.0f, -0.0f, 5.0f, 1e9f};
  std::vector<uint32_t> state = {0x85000000 | g::kTransformProjection | 16};
  // The last element is 0, so the resulting w comes from z and not from a constant. Zero, NaN and
  // infinite z values then become w values too.
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
  for (float f : projection) state.push_back(Bits(f));
  state.insert(state.end(), {g::kLineStateHeader, Bits(1e30f), 3, 0x00FF, g::kPointSizeHeader, Bits(inf),
                             g::kFogHeader, Bits(nan), Bits(inf), Bits(-inf), Bits(nan), Bits(0), Bits(0)});
  // 23 words are the enable word and one light of 22.
  state.insert(state.end(), {g::LightsHeader(23), 0x00010001});
  for (int k = 0; k < 22; ++k) state.push_back(Bits(values[k % 10]));
  const uint32_t modes[] = {0, g::kModeFrontLine | g::kModeBackLine, g::kModeFrontPoint | g::kModeBackPoint};
  for (uint32_t polygonMode : modes) {
    // Walks the uniform vertex opcodes, whose distance from kUniformBase is the primitive number.
    for (uint32_t op = g::kUniformBase; op < g::kTaggedBase; ++op) {
      std::vector<uint32_t> s = state;
      const uint32_t mode = g::kModeLighting | g::kModeLocalViewer | g::kModeTwoSided | (3u << g::kModeFogShift) |
                            g::kModeDepthTest | g::kModeTexture | g::kModeLineStipple | polygonMode;
      s.insert(s.end(), {g::kModeBitsHeader, g::kModeKnown, mode});
      const auto p = static_cast<g::Primitive>(op - g::kUniformBase);
      // Eight vertices with colour, normal and texture coordinates.
      std::vector<uint32_t> r = {g::VertexHeader(p, false, g::kVertexColour4, 0), 8, 0xFFFFFFFF};
      // Thirteen words per vertex hold all ten values. Moving the start by 3 each time gives a
      // field a different value in each of the eight vertices.
      for (int k = 0; k < 8; ++k)
        for (int w = 0; w < 4 + 3 + 3 + 3; ++w) r.push_back(Bits(values[(k * 3 + w) % 10]));
      // The header was built with length 0, so the real length can be ORed in: 2 + 8 * 13 = 106
      // words.
      r[0] |= uint32_t(r.size() - 1);
      s.insert(s.end(), r.begin(), r.end());
      ASSERT_TRUE(Send(kFirst, s)) << op;
      // Odd numbers in a well-formed record are not a record error. Faults of other kinds are
      // dropped unchecked by the next line.
      EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 0u) << op;
      board_.TakeFaults();
    }
  }
}

// A viewport at either end of the integer range puts a point's window
// position there; thin and wide points alike.
TEST_F(GeometryEngine, PointsAtTheIntegerLimitsDrawSafely) {
  // As signed numbers these are -2147483648 and 2147483647, so adding or subtracting half a wide
  // point's size can leave the 32-bit range.
  for (uint32_t at : {0x80000000u, 0x7FFFFFFFu}) {
    for (float size : {1.0f, 4.0f, 5.0f}) {
      SCOPED_TRACE(testing::Message() << at << " size " << size);
      const std::vector<uint32_t> s = {g::TransformHeader(g::kTransformViewport, g::kViewportWords),
                                       at, at, Bits(0.0f), 64, 64, Bits(1.0f),
                                       g::kPointSizeHeader, Bits(size),
                                       g::VertexHeader(g::Primitive::Points, false, 0, 5), 1, 0,
                                       Bits(0.0f), Bits(0.0f), Bits(0.0f)};
      ASSERT_TRUE(Send(kFirst, s));
      EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 0u);
      board_.TakeFaults();
    }
  }
}

TEST_F(GeometryEngine, BadWindowRecordsOrContextTagsRunNothing) {
  const std::vector<uint32_t> point = {0x8B000001, Bits(3.0f)};
  // Below the area, one word either side of a slot start, just past the second slot, and the
  // largest address.
  const uint32_t addresses[] = {0, kFirst - 1, kFirst + 1, kFirst + 2 * kSlotWords, 0xFFFFFFFF};
  for (uint32_t a : addresses) {
    ASSERT_TRUE(Send(a, point));
    EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 1u) << a;
    board_.TakeFaults();
  }
  board_.SetDeviceWords(kFirst, {0x12345678});
  ASSERT_TRUE(Send(kFirst, point));
  EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 1u);
  board_.TakeFaults();
  // A tag that is neither fresh nor live is refused and left as it was, not replaced by defaults.
  EXPECT_EQ(board_.DeviceWords(kFirst, 1)[0], 0x12345678u);
  // Screen 1 does not exist on this board.
  board_.SetDeviceWords(kFirst, {g::kFreshContext});
  // Built by hand because Send writes the window record for screen 0.
  std::vector<uint32_t> w = {g::WindowHeader(1), kFirst, 0, 0, 1, 1, 0x8B000001, Bits(3.0f), g::kEndHeader, 0};
  std::memcpy(view_, w.data(), w.size() * 4);
  DmaTransferRequest t{};
  t.address = reinterpret_cast<uintptr_t>(view_);
  t.length = static_cast<uint32_t>(w.size() * 4);
  t.lockId = lock_;
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(dma_, IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, nullptr));
  EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 1u);
  board_.TakeFaults();
  // The context address is valid here, so the fresh tag shows that the bad screen stopped the
  // record before any state was loaded.
  EXPECT_EQ(board_.DeviceWords(kFirst, 1)[0], g::kFreshContext);
}

TEST_F(GeometryEngine, HeldTransfersRunAtReleaseAndWaitReturnsAfterIt) {
  board_.HoldDma(true);
  OVERLAPPED ov{};
  // Manual reset and initially unsignalled, so the event stays set for the check at the end
  // however early the transfer completes.
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(Send(kFirst, {0x8B000001, Bits(5.0f)}, true, &ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  EXPECT_EQ(board_.DmaInFlight(), 1u);
  EXPECT_EQ(board_.DeviceWords(kFirst, 1)[0], g::kFreshContext);
  // The release comes from another thread because this one blocks in the wait. The delay gives the
  // wait time to begin first.
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    board_.ReleaseDma();
  });
  VexaDmaWaitRequest w{};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(dma_, IOCTL_VEXADMA_WAIT, &w, sizeof w, nullptr, 0, &n, nullptr));
  // Read before the join, so the value can be relied on only because the wait returns after the
  // transfer has run.
  EXPECT_EQ(Context(kFirst).pointSize, 5.0f);
  release.join();
  // The transfer's own event is signalled as well as the separate wait. Both ov and its event must
  // stay alive until then.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 1000), WAIT_OBJECT_0);
  CloseHandle(ov.hEvent);
  board_.HoldDma(false);
}

}  // namespace
}  // namespace kmx
