// Geometry buffers handed over with sub-command 0x30003: each half goes to the
// second engine by its DMA, with the window record and origin of each screen
// the window lies on; hostile payloads are refused before anything is sent.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "clientbuffer.h"
#include "kmx/engine.h"
#include "kmx/geometry.h"

namespace {

namespace g = kmx::geometry;
using kmxtest::Config;
using kmxtest::Extent;
using kmxtest::GLDesktop;
using kmxtest::Pos;
using kmxtest::SendGl;

constexpr uint32_t kFirst = 0x40;
constexpr uint32_t kWords = g::kContextWords;
constexpr ULONG kRed = 0xFF0000FF;
// Byte offsets into the buffer, divided by 4 to index words. 276 is word 69, directly after the
// context id in word 68; 102536 is word 25634, so the halves start 102260 bytes apart.
constexpr ULONG kHalf0 = 276, kHalf1 = 102536;

kmx::BoardConfig WithEngine(uint32_t screens = 1, uint32_t slots = 2) {
  kmx::BoardConfig c = Config(kmx::kBoard202, screens);
  // The last two numbers are the context memory and the size of one context, both in words. Their
  // quotient is the slot count, so two slots lie at kFirst and kFirst + kWords.
  c.vexa = {1, 0, 0, kFirst, slots * kWords, kWords};
  return c;
}

// A client's geometry buffer and its context, laid out by hand.
struct GeometryClient {
  kmxtest::ClientBuffer buffer;
  ULONG context = 0;
  HANDLE saveMapping = 0;
  ULONG* save = nullptr;

  // The context comes first because the save area is a named mapping whose name is formed from the
  // context's id. The tests build the desktop before a client, so the driver is already up.
  GeometryClient() {
    kmx::EngineContextAnswer a{};
    VexaCreateRC(nullptr, &a);
    context = a.contextId;
    char name[kmx::kFileMappingNameLength + 1];
    kmx::FormatFileMappingName(context, name);
    saveMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kWords * 4, name);
    save = static_cast<ULONG*>(MapViewOfFile(saveMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    save[0] = g::kFreshContext;
    kmx::RequestBufferHeader& hd = buffer.header();
    // Clearing the header has to precede the field writes below, or it would wipe them.
    hd = kmx::RequestBufferHeader{};
    hd.changeFlags = kmx::kChangeAtLayout;
    hd.dirtyBox = {0, 0, 100, 100};
    hd.maskRect = {0, 0, 100, 100};
    for (ULONG& s : hd.stippleWords) s = 0xFFFFFFFF;
    hd.textureChain = kmx::kChainEnd;
    hd.patchChain = kmx::kChainEnd;
    buffer.words()[68] = context;
    // Both halves get the same start: words 0-5 stay free for the window record that the flush
    // fills in, word 6 heads the prologue and the prologue follows from word 7. Its colour is what
    // the fills draw with, so the pixel checks look for kRed.
    for (ULONG half : {kHalf0, kHalf1}) {
      ULONG* w = buffer.words() + half / 4;
      w[6] = g::PassThroughHeader(g::kPrologueWords);
      std::memcpy(w + 7, kmx::kInitialPrologue, kmx::kPrologueBytes);
      w[7 + kmx::kProColor] = kRed;
      w[7 + kmx::kProBufferSelect] = kmx::kBufferSelectDouble;
    }
  }
  ~GeometryClient() {
    UnmapViewOfFile(save);
    CloseHandle(saveMapping);
  }
  ULONG* Half(ULONG half) { return buffer.words() + half / 4; }
  // Records behind the prologue and the end record; the length to hand over.
  ULONG Put(ULONG half, std::vector<ULONG> records) {
    records.insert(records.end(), {g::kEndHeader, 0});
    // Records start at word 31 of the half and must fit in it. A single Fill is 4 words and the
    // end record 2, so words 31 to 36 are written and 24 bytes are added to the lead.
    std::memcpy(Half(half) + 31, records.data(), records.size() * 4);
    return ULONG(g::kHalfLeadBytes + records.size() * 4);
  }
  ULONG Flush(GLDesktop& d, HWND w, ULONG length) { return Flush(d, w, buffer.size, length); }
  // Takes the mapping size separately, so that a test can claim a size the buffer does not have.
  // The result is 1 for an accepted flush and 0 for a refused one.
  ULONG Flush(GLDesktop& d, HWND w, ULONG size, ULONG length) {
    return SendGl(d.device.so, kmx::GlCmdFlushVertexBuffer, d.At(w).wo, {buffer.id, size, length});
  }
};

std::vector<ULONG> Fill(LONG x, LONG y, LONG w, LONG h) {
  // The header counts the three words after it. The position is relative to the window: (10, 10)
  // in a window at (100, 50) paints from (110, 60).
  return {g::PassThroughHeader(3), eng::RecFill(), Pos(x, y), Extent(w, h)};
}

TEST(VexaFlush, HalvesAlternateWithTheWindowRecordOfTheirScreen) {
  GLDesktop d(WithEngine());
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(VexaPresentFlag, 1u);
  HWND w = d.Add(RECTL{100, 50, 200, 150}, true);
  GeometryClient c;
  const ULONG len = c.Put(kHalf0, Fill(10, 10, 20, 20));
  ASSERT_EQ(c.Flush(d, w, len), 1u);
  EXPECT_EQ(c.buffer.CurrentHalf(), 1);
  const ULONG* h0 = c.Half(kHalf0);
  // The driver wrote these six words into the client's own half: screen 0, the device address of
  // the context's slot, then the window's origin and its size.
  EXPECT_EQ((std::vector<ULONG>(h0, h0 + 6)), (std::vector<ULONG>{g::WindowHeader(0), kFirst, 100, 50, 100, 100}));
  EXPECT_EQ(h0[7 + kmx::kProWindowOrigin], Pos(100, 50));
  EXPECT_EQ(d.device.board->GeometryTransfers(), 1u);
  EXPECT_TRUE(d.device.board->Faults().empty());
  EXPECT_EQ(d.Px(110, 60).b, kRed);
  // One pixel left of the fill's edge at 100 + 10, so a shifted origin would show.
  EXPECT_EQ(d.Px(109, 60).b, 0u);
  // The save area began with the fresh mark; after the first transfer the context's first word in
  // device memory is the live mark.
  EXPECT_EQ(d.device.board->DeviceWords(kFirst, 1)[0], g::kLiveContext);

  // The second half: a point-size load reaches the context words.
  ASSERT_EQ(c.Flush(d, w, c.Put(kHalf1, {g::kPointSizeHeader, 0x40800000})), 1u);
  EXPECT_EQ(c.buffer.CurrentHalf(), 0);
  EXPECT_EQ(c.Half(kHalf1)[1], kFirst);
  EXPECT_EQ(d.device.board->GeometryTransfers(), 2u);
  // The word is 4.0f. The context is still in the first slot, so its point size is read at that
  // slot's address plus the field's offset in words.
  EXPECT_EQ(d.device.board->DeviceWords(kFirst + offsetof(g::ContextWords, pointSize) / 4, 1)[0], 0x40800000u);
  EXPECT_TRUE(d.device.board->Faults().empty());
}

TEST(VexaFlush, WindowOnTwoScreensSendsOneTransferEachFromTheSameState) {
  GLDesktop d(WithEngine(2));
  ASSERT_TRUE(d.ok);
  HWND w = d.Add(RECTL{600, 50, 700, 150}, true);
  GeometryClient c;
  // The fill covers x 630 to 649 on the desktop and the second screen starts at 640, so each
  // screen has to draw ten columns of it.
  ASSERT_EQ(c.Flush(d, w, c.Put(kHalf0, Fill(30, 10, 20, 20))), 1u);
  EXPECT_EQ(d.device.board->GeometryTransfers(), 2u);
  const ULONG* h0 = c.Half(kHalf0);
  EXPECT_EQ(h0[0], g::WindowHeader(1));  // patched last for screen 1
  // The origin is relative to the screen: 600 - 640 = -40.
  EXPECT_EQ(LONG(h0[2]), -40);
  EXPECT_EQ(h0[7 + kmx::kProWindowOrigin], eng::OriginWord(-40, 50));
  EXPECT_EQ(d.Px(635, 60).b, kRed);
  EXPECT_EQ(d.Px(645, 60).b, kRed);
  EXPECT_TRUE(d.device.board->Faults().empty());
}

TEST(VexaFlush, HiddenWindowStillLoadsItsState) {
  GLDesktop d(WithEngine());
  ASSERT_TRUE(d.ok);
  HWND w = d.Add(RECTL{100, 50, 200, 150}, true);
  d.Add(RECTL{90, 40, 210, 160}, false);  // covers it whole
  GeometryClient c;
  std::vector<ULONG> r = Fill(10, 10, 20, 20);
  r.insert(r.end(), {g::kPointSizeHeader, 0x40A00000});
  ASSERT_EQ(c.Flush(d, w, c.Put(kHalf0, r)), 1u);
  EXPECT_EQ(d.device.board->GeometryTransfers(), 1u);
  // Word 4 is the window's width. With it at 0 the fill paints nothing, yet the point size sent in
  // the same buffer still has to reach the context.
  EXPECT_EQ(c.Half(kHalf0)[4], 0u);  // an empty window
  EXPECT_EQ(d.device.board->DeviceWords(kFirst + offsetof(g::ContextWords, pointSize) / 4, 1)[0], 0x40A00000u);
  EXPECT_EQ(d.Px(110, 60).b, 0u);
  EXPECT_TRUE(d.device.board->Faults().empty());
}

TEST(VexaFlush, ContextInFlightIsSavedOnlyAfterItsTransfer) {
  // With a single slot, loading B has to evict A.
  GLDesktop d(WithEngine(1, 1));
  ASSERT_TRUE(d.ok);
  HWND w = d.Add(RECTL{100, 50, 200, 150}, true);
  GeometryClient a, b;
  d.device.board->HoldDma(true);
  ASSERT_EQ(a.Flush(d, w, a.Put(kHalf0, {g::kPointSizeHeader, 0x40A00000})), 1u);
  ASSERT_EQ(d.device.board->DmaInFlight(), 1u);
  // B takes A's only slot while A's transfer is held: A is saved once the
  // transfer has run on its words.
  std::thread release([&] {
    // The load below waits on this thread for A's transfer, so another thread must release it. The
    // pause gives the load time to start waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    d.device.board->ReleaseDma();
  });
  ZqBeginMappingRequest();
  EXPECT_EQ(VexaLoadRC(d.device.pdev, b.context), kFirst);
  release.join();
  d.device.board->HoldDma(false);
  // 5.0f came in with the held transfer, so finding it here proves that the save came after it. An
  // earlier save would have stored the old point size.
  EXPECT_EQ(a.save[offsetof(g::ContextWords, pointSize) / 4], 0x40A00000u);
  EXPECT_EQ(a.save[0], g::kLiveContext);
  // B was loaded but never flushed, so its first word is still the fresh mark from its save area.
  EXPECT_EQ(d.device.board->DeviceWords(kFirst, 1)[0], g::kFreshContext);
  EXPECT_TRUE(d.device.board->Faults().empty());
}

TEST(VexaFlush, HostilePayloadsAreRefusedAndSendNothing) {
  GLDesktop d(WithEngine());
  ASSERT_TRUE(d.ok);
  HWND w = d.Add(RECTL{100, 50, 200, 150}, true);
  GeometryClient c;
  const ULONG len = c.Put(kHalf0, Fill(10, 10, 20, 20));
  const ULONG size = c.buffer.size;
  // Each row spoils one value of a flush that is otherwise valid. 102264 is one word more than the
  // distance between the halves, and 120 bytes is 30 words, one short of where the records start.
  struct Case {
    const char* what;
    ULONG size, length;
    ULONG contextId;  // 0: the client's
    Refusal why;
  } cases[] = {
      {"length not words", size, len + 2, 0, Refusal::kLengthNotWords},
      {"length past the half", size, 102264, 0, Refusal::kLengthPastHalf},
      {"length without the window record", size, 120, 0, Refusal::kLengthPastHalf},
      {"size past the view", size + 4096, len, 0, Refusal::kMappingNotOpened},
      {"size below the view", size - 4096, len, 0, Refusal::kMappingSizeMismatch},
      {"size below the layout", 500, 124, 0, Refusal::kMappingTooSmall},
      {"context never created", size, len, 0x7FFFFF, Refusal::kUnknownContext},
      {"a plain mapping id", size, len, c.buffer.id, Refusal::kUnknownContext},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.buffer.words()[68] = k.contextId ? k.contextId : c.context;
    const ULONG state = c.buffer.header().bufferState;
    // Cleared before each attempt, so a reason left by the previous row cannot satisfy the check.
    ZqClearRefusal();
    EXPECT_EQ(c.Flush(d, w, k.size, k.length), 0u);
    EXPECT_EQ(ZqLastRefusal(), k.why);
    EXPECT_EQ(c.buffer.header().bufferState, state);  // the halves did not toggle
    EXPECT_EQ(d.device.board->GeometryTransfers(), 0u);
  }
  c.buffer.words()[68] = c.context;
  // Chains that leave the half or loop.
  struct Chain {
    const char* what;
    // Links are word indexes from the start of the buffer. The first half starts at word 69, so 10
    // lies before it, and 60000 lies beyond even the start of the second half at 25634. -1 leaves
    // the other chain empty.
    int64_t patch, texture;
    Refusal why;
  } chains[] = {
      {"patch link before the half", 10, -1, Refusal::kPatchChain},
      {"patch link looping", kHalf0 / 4 + 40, -1, Refusal::kPatchChain},
      {"texture link past the half", -1, 60000, Refusal::kTextureChain},
  };
  ULONG* words = c.buffer.words();
  // Word 109 holds 109, so a walk along it never ends. It is word 40 of the half, behind the
  // records in words 31 to 36, and does not disturb the valid flush at the end.
  words[kHalf0 / 4 + 40] = kHalf0 / 4 + 40;  // a site linking to itself
  for (const Chain& k : chains) {
    SCOPED_TRACE(k.what);
    c.buffer.header().patchChain = int32_t(k.patch);
    c.buffer.header().textureChain = int32_t(k.texture);
    // Points the driver back at the first half, the one that holds the records.
    c.buffer.header().bufferState &= ~kmx::kStateHalf2Next;
    ZqClearRefusal();
    EXPECT_EQ(c.Flush(d, w, len), 0u);
    EXPECT_EQ(ZqLastRefusal(), k.why);
    EXPECT_EQ(d.device.board->GeometryTransfers(), 0u);
  }
  c.buffer.header().patchChain = kmx::kChainEnd;
  c.buffer.header().textureChain = kmx::kChainEnd;
  c.buffer.header().bufferState &= ~kmx::kStateHalf2Next;
  // Switched away: nothing is sent.
  DrvAssertMode(d.device.pdev, FALSE);
  ZqClearRefusal();
  EXPECT_EQ(c.Flush(d, w, len), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kSwitchedAway);
  DrvAssertMode(d.device.pdev, TRUE);
  EXPECT_EQ(d.device.board->GeometryTransfers(), 0u);
  // The same buffer and length now pass, so the refusals came from the spoiled values and the mode
  // switch, not from the records.
  EXPECT_EQ(c.Flush(d, w, len), 1u);
  EXPECT_EQ(d.device.board->GeometryTransfers(), 1u);
  EXPECT_TRUE(d.device.board->Faults().empty());
}

ULONG FloatWord(float f) {
  ULONG u;
  std::memcpy(&u, &f, 4);
  return u;
}

// One context's drawing: a first half with its matrices, light and a lit
// triangle, a second half with only a triangle, which draws with the state
// the context words kept.
struct LitClient {
  float shift, red, blue;

  std::vector<ULONG> Triangle(float y0) const {
    // The 14 words after the header are the vertex count, the feature word, one normal and three
    // positions of three floats. The normal is inserted at index 3, ahead of the positions.
    std::vector<ULONG> r = {g::VertexHeader(g::Primitive::Triangles, false, 0, 14), 3, g::kFeatureNormal};
    for (float p : {5.0f, y0, 0.0f, 60.0f, y0 + 10.0f, 0.0f, 20.0f, y0 + 40.0f, 0.0f}) r.push_back(FloatWord(p));
    r.insert(r.begin() + 3, {FloatWord(0.2f), FloatWord(0.1f), FloatWord(1.0f)});
    return r;
  }
  std::vector<ULONG> First() const {
    // 38 words follow: two matrices of 16 and a viewport of 6.
    std::vector<ULONG> r = {g::TransformHeader(g::kTransformModelview | g::kTransformProjection | g::kTransformViewport, 38)};
    const float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, shift, 0, 0, 1};
    // Maps 0..100 to -1..1 (0.02 * 100 - 1 = 1), so vertex units are window pixels. The largest
    // shift, 20, moves x = 60 to 80, still inside the 100-pixel window.
    const float projection[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    for (float f : modelview) r.push_back(FloatWord(f));
    for (float f : projection) r.push_back(FloatWord(f));
    r.insert(r.end(), {0, 0, FloatWord(0.0f), 100, 100, FloatWord(1.0f)});
    r.insert(r.end(), {g::LightsHeader(23), 0x00010001});
    const float light[22] = {0.1f, 0, 0, red, 0.5f, blue, 0, 0, 0, 0.3f, 0.2f, 1, 0, 0, 0, -1, 0, 0, 180, 1, 0, 0};
    for (float f : light) r.push_back(FloatWord(f));
    r.insert(r.end(), {g::kModeBitsHeader, g::kModeLighting | g::kModeSmooth, g::kModeLighting | g::kModeSmooth});
    const std::vector<ULONG> t = Triangle(5.0f);
    r.insert(r.end(), t.begin(), t.end());
    return r;
  }
};

TEST(VexaFlush, ThreeContextsOnTwoSlotsDrawAsEachAlone) {
  const LitClient scenes[3] = {{0.0f, 1.0f, 0.0f}, {20.0f, 0.2f, 1.0f}, {-3.0f, 0.6f, 0.6f}};
  const RECTL places[3] = {{20, 20, 120, 120}, {140, 20, 240, 120}, {260, 20, 360, 120}};
  auto region = [](GLDesktop& d, const RECTL& r) {
    std::vector<ULONG> px;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) px.push_back(d.Px(x, y).b);
    return px;
  };
  std::vector<ULONG> alone[3];
  for (int i = 0; i < 3; ++i) {
    // A new desktop for each scene means no other context competes for the slots, which makes this
    // the reference picture.
    GLDesktop d(WithEngine());
    ASSERT_TRUE(d.ok);
    HWND w = d.Add(places[i], true);
    GeometryClient c;
    ASSERT_EQ(c.Flush(d, w, c.Put(kHalf0, scenes[i].First())), 1u);
    ASSERT_EQ(c.Flush(d, w, c.Put(kHalf1, scenes[i].Triangle(50.0f))), 1u);
    EXPECT_TRUE(d.device.board->Faults().empty());
    alone[i] = region(d, places[i]);
  }
  GLDesktop d(WithEngine());
  ASSERT_TRUE(d.ok);
  HWND w[3];
  for (int i = 0; i < 3; ++i) w[i] = d.Add(places[i], true);
  GeometryClient c[3];
  int flushes[3] = {0, 0, 0};
  // With two slots, 2 evicts 0, 0 evicts 1, 2 is still resident, and 1 evicts 0. Contexts 0 and 1
  // therefore draw their second triangle from saved and reloaded words, and 2 from words that
  // stayed.
  for (int i : {0, 1, 2, 0, 2, 1}) {
    SCOPED_TRACE(i);
    // Has to be read before the next line increments the count.
    const ULONG half = flushes[i] ? kHalf1 : kHalf0;
    const std::vector<ULONG> records = flushes[i]++ ? scenes[i].Triangle(50.0f) : scenes[i].First();
    ASSERT_EQ(c[i].Flush(d, w[i], c[i].Put(half, records)), 1u);
  }
  EXPECT_TRUE(d.device.board->Faults().empty());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<ULONG> together = region(d, places[i]);
    EXPECT_EQ(together, alone[i]);
    // Both triangles drew, lit by the context's own light.
    EXPECT_NE(std::count(together.begin(), together.end(), 0u), ptrdiff_t(together.size()));
  }
  // If the scenes looked alike, drawing with another context's state would go unnoticed.
  EXPECT_NE(alone[0], alone[1]);
}

}  // namespace
