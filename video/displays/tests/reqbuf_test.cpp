// Request buffers end to end on the simulated board: a hand-built command
// buffer with fills into the window's buffers is handed over with the flush
// escape and must reach the screens the window is on, patched for it.
#include <string>
#include <vector>

#include "clientbuffer.h"
#include "kmx/engine.h"

namespace {

using kmxtest::ClientBuffer;
using kmxtest::Config;
using kmxtest::Extent;
using kmxtest::Flush;
using kmxtest::GLDesktop;
using kmxtest::Pos;

// Plays the client's part in a flush and checks what comes out at the board. A test lays out a
// shared buffer, writes a prologue and commands into a half with Put, passes the byte length Put
// returned to Flush, then reads back the header, the patched prologue, each screen's word log and
// the pixels. A flush turns the header's half toggle, so the next flush in the same test reads the
// other half. Holding DMA on the board keeps transfers in flight, which makes them countable and
// makes waits visible. The refusal tests call SendGl themselves, so that they can send a size,
// length or window that Flush would not.
constexpr ULONG kFill = eng::RecFill();
constexpr ULONG kRed = 0xFF0000FF, kGreen = 0xFF00FF00;

// The words the engine should receive for a half: its prologue with the
// window origin and buffer selection filled in, then the commands.
std::vector<ULONG> Expected(ULONG origin, ULONG colour, ULONG bufferSelect, const std::vector<ULONG>& commands) {
  // Starting from a copy of the initial prologue means that any prologue word other than the three
  // set below must reach the engine unchanged. A prologue is 24 words, so one fill of three words
  // gives 27 words, or 108 bytes, the length HostileRequest counts from.
  std::vector<ULONG> w(kmx::kInitialPrologue, kmx::kInitialPrologue + kmx::kPrologueWords);
  w[kmx::kProColor] = colour;
  w[kmx::kProWindowOrigin] = origin;
  w[kmx::kProBufferSelect] = bufferSelect;
  w.insert(w.end(), commands.begin(), commands.end());
  return w;
}

TEST(RequestBuffer, HalvesAlternateAndTheOtherHalfIsWaitedFor) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
  ClientBuffer b;
  b.Layout(100, 100);
  const std::vector<ULONG> fill0{kFill, Pos(10, 10), Extent(20, 20)}, fill1{kFill, Pos(40, 40), Extent(5, 5)};
  b.prologue(0)[kmx::kProColor] = kRed;
  b.prologue(1)[kmx::kProColor] = kGreen;
  ULONG len0 = b.Put(0, fill0), len1 = b.Put(1, fill1);
  // The word log is compared whole further down, so whatever adding the window has sent must be
  // gone before the first flush.
  g.ClearLogs();
  g.device.board->HoldDma(true);
  ZqSetWaitBounds(0, 0);  // a wait on a transfer still held gives up and is counted

  ASSERT_EQ(Flush(g, w, b, len0), 1u);
  EXPECT_EQ(b.CurrentHalf(), 1);
  EXPECT_EQ(g.device.board->DmaInFlight(), 1u);
  EXPECT_EQ(ZqWaitTimeouts(), 0u);  // half 2 was never sent
  EXPECT_EQ(CurrentContextType[0], kContextRequestDma);

  // Half 1 is still in flight when half 2 is handed over: the call waits
  // for it, so that the client may refill half 1.
  ASSERT_EQ(Flush(g, w, b, len1), 1u);
  EXPECT_EQ(b.CurrentHalf(), 0);
  // The wait for half 1 gives up at once under the zero bound, and the call still succeeds and
  // sends half 2. One timeout is therefore the sign that the wait took place.
  EXPECT_EQ(ZqWaitTimeouts(), 1u);
  EXPECT_EQ(g.device.board->DmaInFlight(), 2u);
  // The zero bound is lifted before the transfers are let go, so that later waits last until their
  // transfer ends instead of giving up.
  ZqSetWaitBounds(0, INFINITE);
  g.device.board->ReleaseDma();

  std::vector<ULONG> words = Expected(Pos(100, 50), kRed, 0x22, fill0);
  std::vector<ULONG> second = Expected(Pos(100, 50), kGreen, 0x22, fill1);
  words.insert(words.end(), second.begin(), second.end());
  EXPECT_EQ(g.device.board->WordLog(0), words);
  // One half is 102264 bytes and starts behind the 272 bytes that the halves leave free: 272 +
  // 102264 = 102536.
  EXPECT_EQ(b.HalfOffset(1), 102536u);
  // The fill at (10, 10) lands at the window origin plus its position: (100 + 10, 50 + 10) = (110,
  // 60). Selection 0x22 draws into b only, so a stays 0 at the same pixel.
  EXPECT_EQ(g.Px(110, 60).b, kRed);
  EXPECT_EQ(g.Px(110, 60).a, 0u);
  EXPECT_EQ(g.Px(140, 90).b, kGreen);
}

struct OriginCase {
  const char* name;
  // Number of screens the board is configured with; with two, the second begins at desktop column
  // 640.
  ULONG screens;
  RECTL client;
  // Sets PDEV_Y_OFFSET, which moves the origin sent to the engine down by one line.
  bool yOffset;
  int screen;  // the one screen that gets the transfer
  // The origin word expected in the prologue, in coordinates of the receiving screen and not of
  // the desktop.
  ULONG origin;
};

class WindowOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(WindowOrigin, OneTransferToTheWindowsScreenWithTheOriginRelativeToIt) {
  const OriginCase& c = GetParam();
  GLDesktop g(Config(201, c.screens));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(c.client, true);
  if (c.yOffset) {
    // The flag is set straight on the device after the window exists, so the flush itself has to
    // take it into account when it fills in the origin.
    g.device.pdev->flags |= PDEV_Y_OFFSET;
  }
  ClientBuffer b;
  b.Layout(c.client.right - c.client.left, c.client.bottom - c.client.top);
  b.prologue(0)[kmx::kProColor] = kRed;
  const std::vector<ULONG> fill{kFill, Pos(0, 0), Extent(4, 4)};
  ULONG len = b.Put(0, fill);
  g.ClearLogs();
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  const ULONG onScreen = c.screen == 0 ? kmx::kStateOnScreen0 : kmx::kStateOnScreen1;
  // The mask takes in both screen bits and the software bit, so this also proves that the other
  // screen was not marked and that the buffer was not interpreted by the driver.
  EXPECT_EQ(b.header().bufferState & (kmx::kStateOnScreen0 | kmx::kStateOnScreen1 | kmx::kStateSoftware), onScreen);
  EXPECT_EQ(g.device.board->WordLog(c.screen), Expected(c.origin, kRed, 0x22, fill));
  if (c.screens == 2) {
    EXPECT_TRUE(g.device.board->WordLog(1 - c.screen).empty());
  }
  if (!c.yOffset) {
    // Offset (3, 3) is the far corner of the 4 by 4 fill. Px takes desktop coordinates: for the
    // window at 700 it reads column 703, although the origin sent to that screen was 60.
    EXPECT_EQ(g.Px(c.client.left + 3, c.client.top + 3).b, kRed);
  }
}

// Screen origins are subtracted from the window's: 700 - 640 = 60 on the second screen. The window
// ending at 640 tests the boundary, since its right edge is exclusive and its last column is 639,
// so it belongs to screen 0 alone. With the line offset, 50 becomes 51.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOrigin,
    ::testing::Values(OriginCase{"OneScreen", 1, {100, 50, 200, 150}, false, 0, Pos(100, 50)},
                      OriginCase{"ScreenZeroOfTwo", 2, {500, 50, 640, 150}, false, 0, Pos(500, 50)},
                      OriginCase{"ScreenOneOfTwo", 2, {700, 100, 800, 200}, false, 1, Pos(60, 100)},
                      OriginCase{"OneLineYOffset", 1, {100, 50, 200, 150}, true, 0, Pos(100, 51)}),
    [](const auto& info) { return std::string(info.param.name); });

// A window partly under another one draws through a window plane: the
// covered pixels keep their contents.
TEST(RequestBuffer, PartlyCoveredWindowDrawsThroughAMaskPlane) {
  for (bool covered : {false, true}) {
    SCOPED_TRACE(covered);
    GLDesktop g(Config(201));
    ASSERT_TRUE(g.ok);
    HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
    if (covered) g.Add(RECTL{150, 0, 300, 100}, false);
    ClientBuffer b;
    b.Layout(100, 100);
    b.prologue(0)[kmx::kProColor] = kRed;
    ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(100, 100)});
    ASSERT_EQ(Flush(g, w, b, len), 1u);
    // The driver patches the prologue in the client's own buffer, so the raster mode it chose can
    // be read there after the flush.
    const ULONG rasterMode = b.prologue(0)[kmx::kProRasterMode];
    EXPECT_EQ((b.header().bufferState & kmx::kStateMaskWindow) != 0, covered);
    // The top six bits carry the window plane selection and are zero for an uncovered window; the
    // lower 26 bits must come through as the initial prologue has them.
    EXPECT_EQ((rasterMode & 0xFC000000u) != 0, covered) << std::hex << rasterMode;
    EXPECT_EQ(rasterMode & 0x03FFFFFFu, kmx::kInitialPrologue[kmx::kProRasterMode]);
    EXPECT_EQ(g.Px(120, 120).b, kRed);
    EXPECT_EQ(g.Px(170, 120).b, kRed);
    EXPECT_EQ(g.Px(170, 70).b, covered ? 0u : kRed);
  }
}

TEST(RequestBuffer, StraddlingWindowIsInterpretedOnBothScreensWithoutDma) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  // This window lies wholly on screen 0 and so takes the DMA path. It supplies the transfer that
  // the straddling window must wait for.
  HWND other = g.Add(RECTL{100, 300, 150, 350}, true);
  HWND w = g.Add(RECTL{600, 100, 700, 150}, true);
  ClientBuffer b, ob;
  b.Layout(100, 50);
  b.prologue(0)[kmx::kProColor] = kRed;
  ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(100, 50)});
  ob.Layout(50, 50);
  ULONG olen = ob.Put(0, {kFill, Pos(0, 0), Extent(1, 1)});
  g.device.board->HoldDma(true);

  // With nothing in flight: no transfer at all, the pixels are there at once.
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  const ULONG all = kmx::kStateMaskWindow | kmx::kStateSoftware | kmx::kStateOnScreen0 | kmx::kStateOnScreen1;
  EXPECT_EQ(b.header().bufferState & all, all);
  EXPECT_EQ(g.device.board->DmaInFlight(), 0u);
  // Columns 639 and 640 are the two sides of the screen boundary, 600 and 699 the window's own
  // edges. The probes at 599 and 700 show that neither screen draws outside the window.
  for (LONG x : {600L, 639L, 640L, 699L}) EXPECT_EQ(g.Px(x, 120).b, kRed) << x;
  for (LONG x : {599L, 700L}) EXPECT_EQ(g.Px(x, 120).b, 0u) << x;

  // Another window's transfer still in flight is waited for first.
  ASSERT_EQ(Flush(g, other, ob, olen), 1u);
  ASSERT_EQ(g.device.board->DmaInFlight(), 1u);
  ZqSetWaitBounds(0, 0);
  // The first flush turned the toggle to half 1, so the next one reads its commands from there.
  // The old length still fits, because both halves hold a prologue and one fill.
  b.Put(1, {kFill, Pos(0, 0), Extent(1, 1)});
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  // The bound is a minimum because the software path may wait more than once before it writes to
  // the screens.
  EXPECT_GE(ZqWaitTimeouts(), 1u);
  // Still one transfer, the other window's: the straddling flush has added none of its own.
  EXPECT_EQ(g.device.board->DmaInFlight(), 1u);
  ZqSetWaitBounds(0, INFINITE);
  g.device.board->ReleaseDma();
  // The give-up let host words in while the transfer was held.
  for (const kmx::Fault& f : g.device.board->TakeFaults()) EXPECT_EQ(f.kind, kmx::FaultKind::StoreDuringDma);
}

// Until triangles are cut per screen, a straddling window's triangle packet
// goes whole to both screens and each engine draws its own part.
TEST(RequestBuffer, StraddlingWindowsTrianglesReachBothScreens) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{600, 100, 700, 150}, true);
  ClientBuffer b;
  b.Layout(100, 50);
  b.prologue(0)[kmx::kProColor] = kGreen;
  auto F = [](float f) { return kmx::engine::primitive::FloatWord(f); };
  // Vertex coordinates are relative to the window with 4096 added, so o stands for its left or top
  // edge.
  const float o = 4096.0f;
  // Four vertices at the client's corners, (0, 0), (100, 0), (0, 50) and (100, 50), make a strip
  // of two triangles that covers the whole 100 by 50 window. The closing word ends the packet.
  ULONG len = b.Put(0, {kmx::engine::Tri(kmx::engine::primitive::FormatBits(2, false, false, 0, false), 0), F(o), F(o), F(o + 100), F(o), F(o), F(o + 50), F(o + 100),
                        F(o + 50), kmx::engine::kVertexEnd});
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  for (LONG x : {605L, 639L, 640L, 695L}) EXPECT_EQ(g.Px(x, 125).b, kGreen) << x;
  for (LONG x : {595L, 705L}) EXPECT_EQ(g.Px(x, 125).b, 0u) << x;
  EXPECT_TRUE(g.device.board->TakeFaults().empty());
}

TEST(RequestBuffer, HiddenWindowSendsNothingButTheToggleStillFlips) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  g.Add(RECTL{50, 50, 250, 250}, false);
  ClientBuffer b;
  b.Layout(100, 100);
  ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(100, 100)});
  // A window hidden completely has a simple rectangular clip whose bounds are empty, not a complex
  // one. Both asserts pin that form down, since a driver that looked only at the complexity would
  // take the window for an uncovered one.
  const CLIPOBJ& co = g.At(w).wo->coClient;
  ASSERT_EQ(co.iDComplexity, ULONG(DC_RECT));
  ASSERT_GE(co.rclBounds.left, co.rclBounds.right);
  g.ClearLogs();
  // Two flushes take the toggle from 0 to 1 and back. A client that refills the half the toggle
  // names would lose step if a flush without output left it alone.
  for (int expectHalf : {1, 0}) {
    ASSERT_EQ(Flush(g, w, b, len), 1u);
    EXPECT_EQ(b.CurrentHalf(), expectHalf);
  }
  EXPECT_TRUE(g.device.board->WordLog(0).empty());
}

// Patch sites select the draw buffer inside the half; with buffer B in
// front the client's front and back bits trade places everywhere.
TEST(RequestBuffer, PatchSitesAndPrologueFollowTheFrontBuffer) {
  for (ULONG front : {0u, 1u}) {
    SCOPED_TRACE(front);
    GLDesktop g(Config(201));
    ASSERT_TRUE(g.ok);
    HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
    if (front == 1) {
      ASSERT_TRUE(g.Swap(w));
    }
    ASSERT_EQ(ZqFindGLWindow(g.At(w).wo)->frontBuffer, front);
    ClientBuffer b;
    b.Layout(100, 100, kmx::kBufferSelectSingle);  // front
    b.prologue(0)[kmx::kProColor] = kRed;
    // Chain links are word indexes counted from the start of the mapping, hence the byte offset
    // divided by 4. Each record here is two patch words followed by a fill of three, so the second
    // record starts five words after the first.
    const ULONG first = b.HalfOffset(0) / 4 + kmx::kPrologueWords;
    const ULONG second = first + 5;
    b.header().patchChain = LONG(first);
    ULONG len = b.Put(0, {kmx::kPatchLinkTag | second, 0x22, kFill, Pos(0, 0), Extent(2, 2),
                          kmx::kPatchLinkTag | kmx::kPatchLinkEnd, 0x12, kFill, Pos(10, 0), Extent(2, 2)});
    ASSERT_EQ(Flush(g, w, b, len), 1u);
    const ULONG* words = b.words();
    // The driver exchanges bits 0x10 and 0x20 when buffer B is in front: the client's back
    // selection 0x22 becomes 0x12, and its front selection 0x12 becomes 0x22.
    const ULONG back = front == 0 ? 0x22 : 0x12, frontSel = front == 0 ? 0x12 : 0x22;
    EXPECT_EQ(b.prologue(0)[kmx::kProBufferSelect], frontSel);
    // The link word is overwritten with a register load, so the engine reads the site as a command
    // followed by its value. After a flush the chain is used up and must be built again.
    EXPECT_EQ(words[first], eng::LoadProtRegister(eng::Prot::BufferSelect));
    EXPECT_EQ(words[first + 1], back);
    EXPECT_EQ(words[second], eng::LoadProtRegister(eng::Prot::BufferSelect));
    EXPECT_EQ(words[second + 1], frontSel);
    // The first fill went to the back buffer, the second to the front.
    kmx::BoardPixel p0 = g.Px(100, 50), p1 = g.Px(110, 50);
    EXPECT_EQ(front == 0 ? p0.b : p0.a, kRed);
    EXPECT_EQ(front == 0 ? p0.a : p0.b, 0u);
    EXPECT_EQ(front == 0 ? p1.a : p1.b, kRed);
  }
}

TEST(RequestBuffer, StippleChangedWhileOffIsTakenWhenStippleComesOn) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
  GLWindowRecord* record = ZqFindGLWindow(g.At(w).wo);
  ClientBuffer b;
  b.Layout(100, 100);
  ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(1, 1)});
  // The second flush reads half 1, so it needs commands there too.
  b.Put(1, {kFill, Pos(0, 0), Extent(1, 1)});
  b.header().stippleWords[7] = 0x5555AAAA;
  ASSERT_EQ(Flush(g, w, b, len), 1u);  // stipple off: kept for later
  EXPECT_NE(b.header().bufferState & kmx::kStateStipplePending, 0u);
  EXPECT_NE(record->stipple[7], 0x5555AAAAu);
  // Taken after the first flush, so a change can only come from the flush that picks the pattern
  // up.
  const ULONG idBefore = record->maskResourceId;
  b.header().clientFlags |= kmx::kClientPolygonStipple;
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  EXPECT_EQ(b.header().bufferState & kmx::kStateStipplePending, 0u);
  EXPECT_NE(b.header().bufferState & kmx::kStateMaskStipple, 0u);
  EXPECT_EQ(record->stipple[7], 0x5555AAAAu);
  EXPECT_NE(record->maskResourceId, idBefore);
  EXPECT_EQ(b.header().stippleOrigin[0], 100);
  // The stipple is anchored at the window's lower left pixel, as OpenGL counts from the bottom:
  // the bottom edge 150 is exclusive, so the last line is 149.
  EXPECT_EQ(b.header().stippleOrigin[1], 149);
}

// ---- Requests the driver must refuse -------------------------------------------

struct HostileCase {
  const char* name;
  ULONG mappingBytes;  // real size
  // Size the request claims for the mapping; 0 claims the real one.
  ULONG payloadSize;
  LONG lengthDelta;    // added to the honest length
  int patch;           // 0 none; else a chain shape, see Shape()
  // Shape of the texture chain, with the same values as patch.
  int texture;
  // Both the escape's return value and the number of transfers that must be in flight afterwards.
  ULONG expected;
  Refusal why;
};

class HostileRequest : public ::testing::TestWithParam<HostileCase> {};
using R = Refusal;

enum Shape {
  kNone,
  kGood,          // one record in the half, behind the commands
  kIntoHeader,
  kIntoOtherHalf,
  kPastMapping,
  kHalfEnd,       // starts inside, runs past the half's last word
  kSelfLoop,
  kCycle,
};

TEST_P(HostileRequest, RefusedWithNothingSentOrPatched) {
  const HostileCase& c = GetParam();
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
  ClientBuffer b(c.mappingBytes);
  ASSERT_NE(b.view, nullptr);
  const ULONG payloadSize = c.payloadSize ? c.payloadSize : c.mappingBytes;
  b.Layout(100, 100);
  ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(2, 2)});
  // Adding the delta to the honest length may take the request past the half, so the loop has a
  // second bound that keeps its writes inside the mapping.
  const ULONG half0 = b.HalfOffset(0) / 4;
  // A longer honest length runs over no-ops.
  for (ULONG i = len / 4; i < ULONG(LONG(len) + c.lengthDelta) / 4 && i < c.mappingBytes / 4 - half0; ++i)
    b.words()[half0 + i] = kmx::engine::kNoop;
  len = ULONG(LONG(len) + c.lengthDelta);
  // Chained records lie in the half behind the commands, where they are
  // not executed.
  const ULONG halfWords = ((payloadSize - 272) & ~6u) / 8;
  // The honest commands end at word 27 of the half and the first record starts at word 32. A patch
  // record uses its first two words and a texture record keeps its link in the third, so both
  // kinds can share a site.
  const ULONG site = half0 + kmx::kPrologueWords + 8, site2 = site + 4;
  // Gives the word index put at the head of a chain. Index 10 is byte 40, inside the header; the
  // other half's index is its first word behind the prologue; the half's last word leaves no room
  // for the rest of a record. The loop shapes begin at a sound site and go wrong only at a later
  // link.
  auto index = [&](int shape) -> ULONG {
    switch (shape) {
      case kIntoHeader: return 10;
      case kIntoOtherHalf: return half0 + halfWords + kmx::kPrologueWords;
      case kPastMapping: return 0xFFFFF0;
      case kHalfEnd: return half0 + halfWords - 1;
      default: return site;
    }
  };
  // A self loop links site to itself; the cycle runs from site to site2 and back. The shapes with
  // a bad head never get as far as these links.
  const ULONG loopTo = c.patch == kSelfLoop || c.texture == kSelfLoop ? site : site2;
  if (c.patch != kNone) {
    b.header().patchChain = LONG(index(c.patch));
    b.words()[site] = kmx::kPatchLinkTag | (c.patch == kGood ? kmx::kPatchLinkEnd : loopTo);
    b.words()[site + 1] = 0x22;
    b.words()[site2] = kmx::kPatchLinkTag | site;
    b.words()[site2 + 1] = 0x22;
  }
  if (c.texture != kNone) {
    b.header().textureChain = LONG(index(c.texture));
    b.words()[site + 2] = c.texture == kGood ? 0xFFFFFFFF : loopTo;
    b.words()[site2 + 2] = site;
  }
  const ULONG siteWord = c.patch != kNone ? b.words()[site] : 0;
  g.ClearLogs();
  g.device.board->HoldDma(true);
  EXPECT_EQ(kmxtest::SendGl(g.device.so, kmx::GlCmdFlushBuffer, g.At(w).wo, {b.id, payloadSize, len}), c.expected);
  EXPECT_EQ(ZqLastRefusal(), c.why);
  // The hold keeps an accepted transfer in flight, so it is counted here while the word log is
  // still empty, as the next line expects.
  EXPECT_EQ(g.device.board->DmaInFlight(), c.expected);
  EXPECT_TRUE(g.device.board->WordLog(0).empty());
  if (c.patch != kNone) {
    // An accepted chain has its link word replaced by the register load. In the loop cases the
    // first record is sound, so finding its word untouched shows that nothing is patched before
    // the whole chain has been checked.
    EXPECT_EQ(b.words()[site], c.expected == 0 ? siteWord : eng::LoadProtRegister(eng::Prot::BufferSelect));
  }
  g.device.board->ReleaseDma();
}

constexpr ULONG kSize = kmx::kSharedCommandBufferSize;
// Bytes in one half, prologue included; a length may reach this value but not pass it.
constexpr ULONG kHalf = (kSize - 272) / 2;

// The honest length is 108 bytes, so a delta of kHalf - 108 fills the half exactly and passes,
// while one word more is refused. A claimed size of 464 gives halves of 96 bytes, too short for
// 108, and is refused for its length although the mapping is larger too. With 2048 the length fits
// and the size mismatch is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRequest,
    ::testing::Values(
        HostileCase{"Sound", kSize, 0, 0, kNone, kNone, 1, R::kNone},
        HostileCase{"SizeBelowTheMapping", kSize, kSize - 4, 0, kNone, kNone, 0, R::kMappingSizeMismatch},
        HostileCase{"SizeAboveTheMapping", kSize, kSize + 4, 0, kNone, kNone, 0, R::kMappingNotOpened},
        HostileCase{"SizeBelowTheLayout", 4096, 463, 0, kNone, kNone, 0, R::kMappingTooSmall},
        HostileCase{"LayoutInsideAPage", 4096, 464, 0, kNone, kNone, 0, R::kLengthPastHalf},  // halves of 96 bytes
        HostileCase{"HalfAPage", 4096, 2048, 0, kNone, kNone, 0, R::kMappingSizeMismatch},
        HostileCase{"OnePage", 4096, 0, 0, kNone, kNone, 1, R::kNone},
        HostileCase{"LengthNotWords", kSize, 0, 2, kNone, kNone, 0, R::kLengthNotWords},
        HostileCase{"LengthPastTheHalf", kSize, 0, LONG(kHalf + 4) - 108, kNone, kNone, 0, R::kLengthPastHalf},
        HostileCase{"LengthOfTheWholeHalf", kSize, 0, LONG(kHalf) - 108, kNone, kNone, 1, R::kNone},
        HostileCase{"PatchSound", kSize, 0, 0, kGood, kNone, 1, R::kNone},
        HostileCase{"PatchIntoTheHeader", kSize, 0, 0, kIntoHeader, kNone, 0, R::kPatchChain},
        HostileCase{"PatchIntoTheOtherHalf", kSize, 0, 0, kIntoOtherHalf, kNone, 0, R::kPatchChain},
        HostileCase{"PatchPastTheMapping", kSize, 0, 0, kPastMapping, kNone, 0, R::kPatchChain},
        HostileCase{"PatchAtTheHalfsLastWord", kSize, 0, 0, kHalfEnd, kNone, 0, R::kPatchChain},
        HostileCase{"PatchSelfLoop", kSize, 0, 0, kSelfLoop, kNone, 0, R::kPatchChain},
        HostileCase{"PatchCycle", kSize, 0, 0, kCycle, kNone, 0, R::kPatchChain},
        // A sound chain on a board without a texture cache: refused, nothing sent.
        HostileCase{"TextureSoundWithoutCache", kSize, 0, 0, kNone, kGood, 0, R::kNoTextureCache},
        HostileCase{"TextureIntoTheHeader", kSize, 0, 0, kNone, kIntoHeader, 0, R::kTextureChain},
        HostileCase{"TextureIntoTheOtherHalf", kSize, 0, 0, kNone, kIntoOtherHalf, 0, R::kTextureChain},
        HostileCase{"TexturePastTheMapping", kSize, 0, 0, kNone, kPastMapping, 0, R::kTextureChain},
        HostileCase{"TextureAtTheHalfsEnd", kSize, 0, 0, kNone, kHalfEnd, 0, R::kTextureChain},
        HostileCase{"TextureSelfLoop", kSize, 0, 0, kNone, kSelfLoop, 0, R::kTextureChain},
        HostileCase{"TextureCycle", kSize, 0, 0, kNone, kCycle, 0, R::kTextureChain}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's header words and the client's boxes are the client's to
// overwrite: far-out boxes neither overflow nor send the mask code past
// the screen.
TEST(RequestBuffer, ClientWrittenBoxesStayOnTheScreen) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
  g.Add(RECTL{150, 0, 300, 100}, false);
  ClientBuffer b;
  b.Layout(100, 100);
  b.prologue(0)[kmx::kProColor] = kRed;
  b.prologue(1)[kmx::kProColor] = kRed;
  ULONG len = b.Put(0, {kFill, Pos(0, 0), Extent(100, 100)});
  b.Put(1, {kFill, Pos(0, 0), Extent(100, 100)});
  // The minimum is computed because the literal 0x80000000 is unsigned and would not fit a LONG in
  // a braced initialiser.
  constexpr LONG kMax = 0x7FFFFFFF, kMin = -kMax - 1;
  b.header().dirtyBox = {kMax, kMax, kMax, kMax};
  b.header().maskRect = {kMax, kMin, kMax, kMax};
  b.header().clientFlags = kmx::kClientScissor | kmx::kClientPolygonStipple;
  ASSERT_EQ(Flush(g, w, b, len), 1u);

  b.header().bufferState |= kmx::kStateOnScreen0 | kmx::kStateMaskWindow;
  // The box spans the full range of a LONG, so its width, kMax - kMin, does not fit in one: a
  // plain subtraction would overflow.
  b.header().screenBox[0] = {kMin, kMin, kMax, kMax};
  b.header().changeFlags = 0;
  ASSERT_EQ(Flush(g, w, b, len), 1u);
  EXPECT_EQ(g.Px(100, 120).b, kRed);
}

TEST(RequestBuffer, RefusedWithoutAWindowOfTheDriver) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  ClientBuffer b;
  b.Layout(10, 10);
  ULONG len = b.Put(0, {});
  WNDOBJ stranger{};
  // An arbitrary number that belongs to no window made here; the driver has to turn it down
  // without following it as a pointer.
  stranger.pvConsumer = reinterpret_cast<PVOID>(uintptr_t(100000));
  EXPECT_EQ(kmxtest::SendGl(g.device.so, kmx::GlCmdFlushBuffer, nullptr, {b.id, b.size, len}), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNotDriverWindow);
  EXPECT_EQ(kmxtest::SendGl(g.device.so, kmx::GlCmdFlushBuffer, &stranger, {b.id, b.size, len}), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNotDriverWindow);
  // Both refusals come before the header is touched.
  EXPECT_EQ(b.header().bufferState, 0u);
}

}  // namespace
