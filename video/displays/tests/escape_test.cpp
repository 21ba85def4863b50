// The escape dispatcher: one table of code x entry point x sizes x display
// state, then the RAMDAC, contrast and display-control effects on the board.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;

// An unknown escape code and an unknown sub-function of the vendor or information escape are
// expected to answer with this. An unknown sub-function of OPENGL_CMD answers 0 instead, so the
// two refusals must not be merged.
constexpr ULONG kMinus1 = 0xFFFFFFFFu;
constexpr ULONG kGl = kmx::OPENGL_CMD;
constexpr ULONG kVendor = kmx::VendorEscape;

// Rows fill this struct by position, so a new field belongs at the end with a default value. Put
// anywhere else, it would shift the meaning of the existing rows.
struct EscapeRow {
  const char* what;
  ULONG code;
  bool draw;
  ULONG sub;       // first input word
  // Send allocates exactly this many bytes, and 0 makes it pass a null input pointer.
  ULONG cjIn;
  // This is the size the driver is told, not the size of the real buffer, which is 64 bytes
  // longer. Rows with draw set do not pass it on, since DrvDrawEscape takes no output.
  ULONG cjOut;
  // False turns the display mode off around this one call. It is how rows show which sub-commands
  // answer 1 without looking at their input while the display is away.
  bool enabled;
  // For a query this is 1 or 0 for supported or not. For some escapes it is data, such as the 201
  // of the caps rows, so a non-zero answer does not always mean just success.
  ULONG expected;
  Refusal why = Refusal::kNone;  // an answer of 0 that is no refusal keeps kNone
  ULONG payload0 = 0;  // word after the head (offset 4 vendor, 16 OPENGL_CMD)
  // The second word sits at offset 8 for the vendor escape and 20 for OPENGL_CMD. Only the palette
  // rows set it: there payload0 is the first entry and payload1 the count.
  ULONG payload1 = 0;
};

using R = Refusal;

// Sizes mostly come in pairs, the smallest accepted and one byte less. A gamma load needs a 1540
// byte table after the head, hence 1544 for the vendor escape (4 + 1540) and 1556 for OPENGL_CMD
// (16 + 1540). A palette load needs 24 + 4 * count, so 256 colours take 1048. The "away" rows send
// sizes that are refused with the display on and expect 1, which pins the display check before the
// size check. Texture release is stricter: 20 bytes pass and 24 are refused.
const std::vector<EscapeRow>& Rows() {
  // Built once on the first call, so the returned reference stays valid for the rest of the run.
  static const std::vector<EscapeRow> rows = {
      // Standard query.
      {"query OPENGL_CMD", kmx::QUERYESCSUPPORT, false, kGl, 4, 0, true, 1},
      {"query OPENGL_GETINFO", kmx::QUERYESCSUPPORT, false, kmx::OPENGL_GETINFO, 4, 0, true, 1},
      {"query XOLT", kmx::QUERYESCSUPPORT, false, kVendor, 4, 0, true, 1},
      {"query QVRX", kmx::QUERYESCSUPPORT, false, kmx::VendorEscapeAlt, 4, 0, true, 1},
      {"query other", kmx::QUERYESCSUPPORT, false, 7, 4, 0, true, 0},
      {"query short", kmx::QUERYESCSUPPORT, false, kGl, 3, 0, true, 0, R::kInputSize},
      {"draw query GETINFO", kmx::QUERYESCSUPPORT, true, kmx::OPENGL_GETINFO, 4, 0, true, 0},
      {"draw query OPENGL_CMD", kmx::QUERYESCSUPPORT, true, kGl, 4, 0, true, 1},
      {"draw query XOLT", kmx::QUERYESCSUPPORT, true, kVendor, 4, 0, true, 1},
      {"draw OPENGL_CMD", kGl, true, 6, 16, 0, true, kMinus1, R::kUnknownEscape},
      {"draw vendor", kVendor, true, 3, 4, 0, true, kMinus1, R::kUnknownEscape},
      {"unknown code", 0x1234, false, 0, 4, 0, true, kMinus1, R::kUnknownEscape},
      {"draw unknown code", 0x1234, true, 0, 4, 0, true, kMinus1, R::kUnknownEscape},
      // Information escape: size before kind.
      {"getinfo", kmx::OPENGL_GETINFO, false, 0, 4, 532, true, 1},
      {"getinfo no input", kmx::OPENGL_GETINFO, false, 0, 0, 532, true, 0, R::kInputSize},
      {"getinfo kind 1", kmx::OPENGL_GETINFO, false, 1, 4, 532, true, kMinus1, R::kUnknownSubFunction},
      {"getinfo short output", kmx::OPENGL_GETINFO, false, 0, 4, 531, true, 0, R::kOutputSize},
      // Vendor escape.
      {"vendor short", kVendor, false, 3, 3, 0, true, 0, R::kNoSubFunction},
      {"vendor query 3", kVendor, false, kmx::VendorQuerySupport, 8, 0, true, 1, R::kNone, 3},
      {"vendor query contrast", kVendor, false, kmx::VendorQuerySupport, 8, 0, true, 1, R::kNone, 0x20002},
      {"vendor query 11", kVendor, false, kmx::VendorQuerySupport, 8, 0, true, 0, R::kNone, 11},
      {"vendor query no word", kVendor, false, kmx::VendorQuerySupport, 4, 0, true, 0, R::kInputSize},
      {"vendor 1", kVendor, false, 1, 8, 0, true, kMinus1, R::kUnknownSubFunction},
      {"vendor caps", kVendor, false, kmx::VendorGetBoardCaps, 4, 0, true, 201},
      {"vendor monitor", kVendor, false, kmx::VendorGetMonitorInfo, 4, 0, true, 3 | kmx::kMonitorDualCapable},
      {"vendor set gamma", kVendor, false, kmx::VendorSetGammaRamp, 1544, 0, true, 1},
      {"vendor set gamma short", kVendor, false, kmx::VendorSetGammaRamp, 1543, 0, true, 0, R::kInputSize},
      {"vendor get gamma", kVendor, false, kmx::VendorGetGammaRamp, 4, 1536, true, 1},
      {"vendor get gamma short out", kVendor, false, kmx::VendorGetGammaRamp, 4, 1535, true, 0, R::kOutputSize},
      {"vendor power save", kVendor, false, kmx::VendorSetPowerSave, 8, 0, true, 1},
      {"vendor power save short", kVendor, false, kmx::VendorSetPowerSave, 7, 0, true, 0, R::kInputSize},
      {"vendor contrast", kVendor, false, kmx::VendorSetContrast, 8, 0, true, 1, R::kNone, 50},
      {"vendor contrast short", kVendor, false, kmx::VendorSetContrast, 7, 0, true, 0, R::kInputSize},
      {"vendor swap sync", kVendor, false, kmx::VendorSetSwapSync, 8, 0, true, 1},
      {"vendor bit 3", kVendor, false, kmx::VendorSetControlBit3, 8, 0, true, 0, R::kNone, 1},
      {"vendor bit 6", kVendor, false, kmx::VendorSetControlBit6, 8, 0, true, 0, R::kNone, 0},
      {"vendor bit 6 short", kVendor, false, kmx::VendorSetControlBit6, 7, 0, true, 0, R::kInputSize},
      {"vendor flag 2", kVendor, false, kmx::VendorGetScreenFlag2, 4, 4, true, 0},
      {"vendor flag 2 short out", kVendor, false, kmx::VendorGetScreenFlag2, 4, 3, true, 0, R::kOutputSize},
      {"QVRX caps", kmx::VendorEscapeAlt, false, kmx::VendorGetBoardCaps, 4, 0, true, 201},
      // OPENGL_CMD.
      {"gl short", kGl, false, 0, 3, 0, true, 0, R::kNoSubFunction},
      {"gl query flush", kGl, false, kmx::GlCmdQuerySupport, 20, 0, true, 1, R::kNone, kmx::GlCmdFlushBuffer},
      {"gl query release texture", kGl, false, kmx::GlCmdQuerySupport, 20, 0, true, 1, R::kNone,
       kmx::GlCmdReleaseTexture},
      {"gl query 0x20006", kGl, false, kmx::GlCmdQuerySupport, 20, 0, true, 0, R::kNone, 0x20006},
      {"gl query 0x2000A", kGl, false, kmx::GlCmdQuerySupport, 20, 0, true, 0, R::kNone, 0x2000A},
      {"gl query 1", kGl, false, kmx::GlCmdQuerySupport, 20, 0, true, 0, R::kNone, 1},
      {"gl query no word", kGl, false, kmx::GlCmdQuerySupport, 16, 0, true, 0},
      {"gl 1", kGl, false, 1, 20, 0, true, 0, R::kUnknownSubFunction},
      {"gl unknown", kGl, false, 0x20006, 20, 0, true, 0, R::kUnknownSubFunction},
      {"gl is 16 bpp", kGl, false, kmx::GlCmdIs16Bpp, 4, 0, true, 0},
      {"gl caps", kGl, false, kmx::VendorGetBoardCaps, 4, 0, true, 201},
      {"gl monitor", kGl, false, kmx::VendorGetMonitorInfo, 4, 0, true, 3 | kmx::kMonitorDualCapable},
      {"gl set gamma", kGl, false, kmx::VendorSetGammaRamp, 1556, 0, true, 1},
      {"gl set gamma short", kGl, false, kmx::VendorSetGammaRamp, 1555, 0, true, 0, R::kInputSize},
      {"gl get gamma", kGl, false, kmx::VendorGetGammaRamp, 4, 1536, true, 1},
      {"gl power save", kGl, false, kmx::VendorSetPowerSave, 20, 0, true, 1},
      {"gl power save short", kGl, false, kmx::VendorSetPowerSave, 19, 0, true, 0, R::kInputSize},
      {"gl contrast", kGl, false, kmx::VendorSetContrast, 20, 0, true, 1, R::kNone, 100},
      {"gl swap sync", kGl, false, kmx::VendorSetSwapSync, 20, 0, true, 1},
      {"gl swap sync short", kGl, false, kmx::VendorSetSwapSync, 19, 0, true, 0, R::kInputSize},
      {"gl release id", kGl, false, kmx::GlCmdReleaseMappingId, 20, 0, true, 1, R::kNone, 12345},
      {"gl release id short", kGl, false, kmx::GlCmdReleaseMappingId, 19, 0, true, 0, R::kInputSize},
      {"gl alloc id", kGl, false, kmx::GlCmdAllocMappingId, 16, 4, true, 1},
      {"gl alloc id short out", kGl, false, kmx::GlCmdAllocMappingId, 16, 3, true, 0, R::kOutputSize},
      {"gl nop", kGl, false, kmx::GlCmdNop, 4, 0, true, 1},
      {"gl nop alt", kGl, false, kmx::GlCmdNopAlt, 4, 0, true, 1},
      {"gl mask planes", kGl, false, kmx::GlCmdGetMaskPlaneState, 4, 664, true, 1},
      {"gl mask planes short out", kGl, false, kmx::GlCmdGetMaskPlaneState, 4, 663, true, 0, R::kOutputSize},
      {"gl clear short", kGl, false, kmx::GlCmdClearBuffers, 47, 0, true, 0, R::kInputSize},
      {"gl clear away", kGl, false, kmx::GlCmdClearBuffers, 4, 0, false, 1},
      {"gl get buffer short", kGl, false, kmx::GlCmdGetBuffer, 35, 0, true, 0, R::kInputSize},
      {"gl get buffer away", kGl, false, kmx::GlCmdGetBuffer, 35, 0, false, 1},
      {"gl put buffer short", kGl, false, kmx::GlCmdPutBuffer, 35, 0, true, 0, R::kInputSize},
      {"gl put buffer away", kGl, false, kmx::GlCmdPutBuffer, 0, 0, false, 0, R::kNoSubFunction},  // no sub word at all
      {"gl flush short", kGl, false, kmx::GlCmdFlushBuffer, 27, 0, true, 0, R::kInputSize},
      {"gl flush away", kGl, false, kmx::GlCmdFlushBuffer, 27, 0, false, 1},
      {"gl sync", kGl, false, kmx::GlCmdSyncMapping, 20, 0, true, 1, R::kNone, 77},
      {"gl sync short", kGl, false, kmx::GlCmdSyncMapping, 19, 0, true, 0, R::kInputSize},
      {"gl sync away", kGl, false, kmx::GlCmdSyncMapping, 4, 0, false, 1},
      {"gl copy short", kGl, false, kmx::GlCmdCopyPixels, 43, 0, true, 0, R::kInputSize},
      {"gl copy away", kGl, false, kmx::GlCmdCopyPixels, 43, 0, false, 1},
      {"gl read rect short", kGl, false, kmx::GlCmdReadRect, 35, 0, true, 0, R::kInputSize},
      {"gl read rect away", kGl, false, kmx::GlCmdReadRect, 35, 0, false, 1},
      {"gl palette 256", kGl, false, kmx::GlCmdLoadPalette, 1048, 0, true, 1, R::kNone, 0, 256},
      {"gl palette one short", kGl, false, kmx::GlCmdLoadPalette, 1047, 0, true, 0, R::kInputSize, 0, 256},
      {"gl palette 7, 256", kGl, false, kmx::GlCmdLoadPalette, 1048, 0, true, 1, R::kNone, 7, 256},
      {"gl palette 8", kGl, false, kmx::GlCmdLoadPalette, 32, 0, true, 0, R::kPaletteRange, 8, 2},
      {"gl palette 255", kGl, false, kmx::GlCmdLoadPalette, 32, 0, true, 0, R::kPaletteRange, 255, 2},
      {"gl palette count past 256", kGl, false, kmx::GlCmdLoadPalette, 24 + 4 * 257, 0, true, 0, R::kPaletteRange, 0,
       257},
      {"gl palette no count", kGl, false, kmx::GlCmdLoadPalette, 23, 0, true, 0, R::kInputSize},
      {"gl palette away", kGl, false, kmx::GlCmdLoadPalette, 4, 0, false, 1},
      {"gl release texture", kGl, false, kmx::GlCmdReleaseTexture, 20, 0, true, 1},
      {"gl release texture 24", kGl, false, kmx::GlCmdReleaseTexture, 24, 0, true, 0, R::kInputSize},
      {"gl release texture away", kGl, false, kmx::GlCmdReleaseTexture, 24, 0, false, 1},
      {"gl create context", kGl, false, kmx::GlCmdCreateEngineContext, 4, 8, true, 1},
      {"gl create context short out", kGl, false, kmx::GlCmdCreateEngineContext, 4, 7, true, 0, R::kOutputSize},
      {"gl delete context never created", kGl, false, kmx::GlCmdDeleteEngineContext, 20, 0, true, 0, R::kUnknownContext},
      {"gl delete context short", kGl, false, kmx::GlCmdDeleteEngineContext, 19, 0, true, 0, R::kInputSize},
      {"gl vertex flush short", kGl, false, kmx::GlCmdFlushVertexBuffer, 27, 0, true, 0, R::kInputSize},
  };
  return rows;
}

// Builds the input from the row's words, makes the call through the entry point the row chose and
// checks the bytes behind the output. The refusal reason is left for the caller to read, so no
// other escape may be sent on this thread in between.
ULONG Send(SURFOBJ* so, const EscapeRow& r) {
  // Exactly cjIn bytes, so a read past them is a heap overflow under the
  // sanitizer; the output has a guard band after cjOut.
  std::vector<BYTE> in(r.cjIn);
  // A word is stored only if all four bytes fit; otherwise its bytes stay zero. With cjIn 3 even
  // the sub-function is dropped, so the driver sees three zero bytes, and with cjIn 19 an
  // OPENGL_CMD payload at offset 16 is left out.
  auto put = [&](size_t offset, ULONG w) {
    if (offset + 4 <= in.size()) std::memcpy(in.data() + offset, &w, 4);
  };
  put(0, r.sub);
  // Only OPENGL_CMD has the 16 byte head. Every other code, the alternate vendor code included,
  // has its payload right after the first word.
  size_t head = r.code == kGl ? 16 : 4;
  put(head, r.payload0);
  put(head + 4, r.payload1);
  // The fill value lets the loop below tell untouched bytes from written ones. A stray write of
  // 0xCD itself would go unnoticed.
  std::vector<BYTE> out(r.cjOut + 64, 0xCD);
  // An empty vector may still return a non-null data pointer, so a zero length is turned into an
  // explicit null.
  ULONG result = r.draw ? DrvDrawEscape(so, r.code, nullptr, nullptr, r.cjIn, in.empty() ? nullptr : in.data())
                        : DrvEscape(so, r.code, r.cjIn, in.empty() ? nullptr : in.data(), r.cjOut, out.data());
  for (size_t i = r.cjOut; i < out.size(); ++i)
    if (out[i] != 0xCD) {
      // This must be a non-fatal failure, because the fatal assertions of the test library return
      // without a value and cannot be used in a function that returns one. One report per call is
      // enough, hence the break.
      ADD_FAILURE() << "wrote past the output at byte " << i;
      break;
    }
  return result;
}

// One device serves all rows in order, so what a row changes (gamma, contrast, palette, contexts,
// mapping ids) is still there for the rows after it. A new row must not depend on fresh state.
TEST(Escape, TableOfCodesSizesAndDisplayState) {
  kmx::BoardConfig config = Config(201, 1);
  // Announced texture memory, but board 201 keeps no texture cache: the caps
  // do not claim texture acceleration.
  config.screenInfo[0].boardFlags = kmx::SCREENINFO_TEXTURE;
  // The monitor rows expect this code back, combined with the dual-capable flag.
  config.screenInfo[0].monitorCode = 3;
  Device d(config);
  ASSERT_TRUE(d.Enable());
  for (const EscapeRow& r : Rows()) {
    SCOPED_TRACE(r.what);
    // The mode is switched per row and restored below, so each row starts with the display on
    // whatever the row before it did.
    if (!r.enabled) DrvAssertMode(d.pdev, FALSE);
    EXPECT_EQ(Send(d.so, r), r.expected);
    // Checked on successful rows too, where it must be kNone. A reason left over from the previous
    // refused row would therefore show up here.
    EXPECT_EQ(ZqLastRefusal(), r.why);
    if (!r.enabled) DrvAssertMode(d.pdev, TRUE);
  }
}

TEST(Escape, InformationNamesTheClientDriver) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  ULONG kind = 0;
  // Cleared first, so the fields checked below can only come from the driver.
  kmx::OpenGLDriverInfo info{};
  ASSERT_EQ(DrvEscape(d.so, kmx::OPENGL_GETINFO, 4, &kind, sizeof info, &info), 1u);
  EXPECT_EQ(info.version, 1u);
  EXPECT_EQ(info.driverVersion, 1u);
  EXPECT_EQ(std::u16string(info.driverName), u"KMXI");
}

// The count reports all six configured planes, while the structure has room for four. Serials 100
// to 103 must arrive and 104 and 105 must not spill into the guard bytes behind it.
TEST(Escape, MaskPlaneStateHoldsAtMostFourPlanes) {
  kmx::BoardConfig config = Config(201);
  config.screenInfo[0].maskPlaneCount = 6;
  Device d(config);
  ASSERT_TRUE(d.Enable());
  for (ULONG i = 0; i < 6; ++i) d.pdev->screens[0].maskPlaneSerial[i] = 100 + i;
  // The marker goes into the last plane that fits, so a copy that stops early or uses the wrong
  // stride is caught.
  d.pdev->screens[0].maskPlaneCache[3][2][7] = 0x77;
  // Only the first four bytes of the head are sent below; the sub-function alone is enough for
  // this query.
  kmx::OpenGLCommandHeader head{kmx::GlCmdGetMaskPlaneState, 0, 0};
  std::vector<BYTE> out(sizeof(kmx::MaskPlaneState) + 64, 0xCD);
  ASSERT_EQ(DrvEscape(d.so, kGl, 4, &head, sizeof(kmx::MaskPlaneState), out.data()), 1u);
  // The bytes are copied into a real structure because the byte buffer is not guaranteed to be
  // aligned for it.
  kmx::MaskPlaneState state;
  std::memcpy(&state, out.data(), sizeof state);
  EXPECT_EQ(state.planeCount, 6u);
  EXPECT_EQ(state.descriptorsPerPlane, 4u);
  EXPECT_EQ(state.unused[0], 0xCD) << "bytes 8-135 are not written";
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(state.planes[i].serial, 100 + i);
  EXPECT_EQ(state.planes[3].descriptors[2][7], 0x77u);
  for (size_t i = sizeof state; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
}

TEST(Escape, MappingIdsCountUpAndSwapSyncFollowsTheWord) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  kmx::OpenGLCommandHeader head{kmx::GlCmdAllocMappingId, 0, 0};
  // Both start at 0, and the check is on their difference only: the first id may be any number as
  // long as the next one follows it.
  ULONG a = 0, b = 0;
  ASSERT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &a), 1u);
  ASSERT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &b), 1u);
  EXPECT_EQ(b, a + 1);
  for (ULONG word : {1u, 0u}) {
    ULONG in[2] = {kmx::VendorSetSwapSync, word};
    ASSERT_EQ(DrvEscape(d.so, kVendor, 8, in, 0, nullptr), 1u);
    // The sense is inverted: a word of 1 turns the wait for retrace off and 0 turns it on.
    // Starting with 1 and ending with 0 makes the flag take both values.
    EXPECT_EQ(d.pdev->swapWaitsForRetrace, word == 0 ? 1u : 0u);
  }
}

// A client looping on the id escape holds at most the per-process bound;
// an id given back makes room for one more.
TEST(Escape, MappingIdsAProcessHoldsAreBounded) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  kmx::OpenGLCommandHeader head{kmx::GlCmdAllocMappingId, 0, 0};
  ULONG id = 0, first = 0;
  // Reaching the bound exactly relies on this process holding no ids when the loop starts. The
  // first id is kept so that it can be returned later.
  for (ULONG i = 0; i < kMappingIdsPerProcess; ++i) {
    ASSERT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &id), 1u) << i;
    if (i == 0) first = id;
  }
  EXPECT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &id), 0u);
  // The variable still held the last id handed out, so a 0 here proves that the refused call wrote
  // to the output instead of leaving the old id in place.
  EXPECT_EQ(id, 0u);
  // Five words make the 20 bytes a release needs: 16 for the head, then the id at offset 16.
  ULONG release[5] = {kmx::GlCmdReleaseMappingId, 0, 0, 0, first};  // head, then the id
  ASSERT_EQ(DrvEscape(d.so, kGl, sizeof release, &release, 0, nullptr), 1u);
  EXPECT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &id), 1u);
  EXPECT_NE(id, 0u);
}

// A client that ends without giving its ids back holds none afterwards; one
// still running keeps what it holds.
TEST(Escape, MappingIdsOfAnEndedProcessAreDropped) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // Both clients work on locals of this test through a pointer, so the test must not return while
  // a client is still running.
  struct Client {
    Device* d;
    ULONG count;
    HANDLE proceed;  // 0: end at once
    HANDLE allocated;
  };
  // Must stay without captures so that it converts to a plain function pointer; everything it
  // needs comes in through the context.
  auto run = [](void* context) -> DWORD {
    auto* c = static_cast<Client*>(context);
    kmx::OpenGLCommandHeader head{kmx::GlCmdAllocMappingId, 0, 0};
    for (ULONG i = 0; i < c->count; ++i) {
      ULONG id = 0;
      // Leaving early skips the event, so a failed allocation in the running client shows up as a
      // timeout in the test's wait for it.
      if (DrvEscape(c->d->so, kGl, 16, &head, 4, &id) != 1) return 1;
    }
    SetEvent(c->allocated);
    // The wait is bounded, so a client does not linger forever if the test stops at a failed
    // assertion before it sets the event.
    if (c->proceed) WaitForSingleObject(c->proceed, 10000);
    return 0;
  };
  // Three ids against two for the other client, so a count booked to the wrong process cannot
  // pass. Both events are manual-reset and start unset.
  Client ending{&d, 3, 0, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  Client running{&d, 2, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD endingId = 0, runningId = 0;
  HANDLE endingProcess = 0, runningProcess = 0;
  ASSERT_TRUE(kmx::StartProcess("ending", nullptr, run, &ending, &endingId, &endingProcess));
  ASSERT_EQ(WaitForSingleObject(endingProcess, 10000), WAIT_OBJECT_0);
  // The end of a process does not clear its ids by itself. They stay counted until the next
  // allocation, which the running client makes below.
  EXPECT_EQ(ZqMappingIdsHeld(endingId), 3u);  // nothing asked for an id since
  // The next id asked for, by anyone, drops them.
  ASSERT_TRUE(kmx::StartProcess("running", nullptr, run, &running, &runningId, &runningProcess));
  // Waiting for the event rather than the process matters: the client has taken both ids but is
  // still alive, which is the state the next checks need.
  ASSERT_EQ(WaitForSingleObject(running.allocated, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ZqMappingIdsHeld(endingId), 0u);
  EXPECT_EQ(ZqMappingIdsHeld(runningId), 2u);

  kmx::OpenGLCommandHeader head{kmx::GlCmdAllocMappingId, 0, 0};
  ULONG id = 0;
  // A third process allocates while the running client is blocked, so the clean-up runs again with
  // a live holder present. That holder must keep its two ids.
  ASSERT_EQ(DrvEscape(d.so, kGl, 16, &head, 4, &id), 1u);
  EXPECT_EQ(ZqMappingIdsHeld(runningId), 2u);
  // This process has asked once on this device, and its count is separate from those of the two
  // clients.
  EXPECT_EQ(ZqMappingIdsHeld(GetCurrentProcessId()), 1u);

  // Released only after the last count. Earlier, the client could end and its ids could be dropped
  // by the allocation above.
  SetEvent(running.proceed);
  EXPECT_EQ(WaitForSingleObject(runningProcess, 10000), WAIT_OBJECT_0);
  // The ending client's proceed handle is 0 and is therefore not in the list.
  for (HANDLE h : {ending.allocated, running.proceed, running.allocated, endingProcess, runningProcess})
    CloseHandle(h);
}

// Two devices check two effects: the words a palette load sends to each screen's engine, and the
// switch from the quick drawing helpers back to the full set.
TEST(Escape, DrawingSubCommandLoadsThePaletteAndReturnsToTheFullHelpers) {
  struct {
    kmx::OpenGLCommandHeader head;
    // These fields follow the 16 byte head, so first is at offset 16, count at 20 and the colours
    // at 24. Three colours give 36 bytes in all.
    ULONG first, count, colours[3];
  } in{{kmx::GlCmdLoadPalette, 1, 0}, 5, 3, {0x112233, 0x445566, 0x778899}};
  {
    Device d(Config(201, 2));
    ASSERT_TRUE(d.Enable());
    // Cleared after enabling, so that the logs compared below hold only what the palette load
    // sent.
    d.board->ClearWordLog(0);
    d.board->ClearWordLog(1);
    ASSERT_EQ(DrvEscape(d.so, kGl, sizeof in, &in, 0, nullptr), 1u);
    // One escape must reach both screens. The expected words are the command, the first entry
    // shifted up by 8 (5 becomes 0x500), the count, then the colours unchanged.
    for (int screen : {0, 1})
      EXPECT_EQ(d.board->WordLog(screen),
                (std::vector<uint32_t>{eng::kLoadPalette, 5 << 8, 3, 0x112233, 0x445566, 0x778899}))
          << "screen " << screen;
    EXPECT_EQ(CurrentContextType[0], kContextUnknown);
  }
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  {
    // Held only while the helpers are validated; the block ends before the escape is sent.
    CritSecLock lock;
    ZqValidateGDIHelpers(d.pdev, 0);
  }
  // Without the quick helpers in place first, the final check for 0 would prove nothing.
  ASSERT_EQ(d.pdev->quickHelpersInstalled, 1u);
  in.count = 1;
  // One colour needs 24 + 4 = 28 bytes, so the other two colours in the structure lie outside the
  // length passed.
  ASSERT_EQ(DrvEscape(d.so, kGl, 28, &in, 0, nullptr), 1u);
  EXPECT_EQ(d.pdev->quickHelpersInstalled, 0u) << "OpenGL work brings the full set back";
}

// ---- RAMDAC, contrast, power saving ---------------------------------------------------------

kmx::GammaTable Ramp(ULONG header, int seed) {
  // Gives each channel its own slope and offset, so swapped channels or screens are caught. With
  // seed 9, entry 1 is red 13, green 5 (1029 wrapped by the mask) and blue 34. The mask keeps
  // values within 0 to 1023.
  kmx::GammaTable t{};
  t.header = header | 10;
  for (int i = 0; i < 256; ++i) {
    t.red[i] = uint16_t((i * 4 + seed) & 0x3FF);
    t.green[i] = uint16_t((1023 - i * 3 + seed) & 0x3FF);
    t.blue[i] = uint16_t((i * 7 + 3 * seed) & 0x3FF);
  }
  return t;
}

std::vector<BYTE> VendorInput(ULONG sub, const void* payload, size_t size) {
  std::vector<BYTE> in(4 + size);
  std::memcpy(in.data(), &sub, 4);
  // An empty payload may come with a null pointer, which must not be handed to memcpy even for
  // zero bytes.
  if (size) std::memcpy(in.data() + 4, payload, size);
  return in;
}

TEST(Gamma, SetThenGetRoundTripsOnTheChosenScreen) {
  // The last field is the screen expected to receive the ramp. On a board with one screen the
  // screen 1 flag still ends up on screen 0.
  struct Case {
    uint32_t screens;
    ULONG header;
    int screen;
  } cases[] = {{1, 0, 0}, {1, kmx::kGammaScreen1, 0}, {2, 0, 0}, {2, kmx::kGammaScreen1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screens << " screens, header " << c.header);
    Device d(Config(202, c.screens));
    ASSERT_TRUE(d.Enable());
    // Read before the load as the reference for the other screen. With one screen the value is
    // read but not compared.
    uint16_t before = d.board->Gamma(1 - c.screen, 0, 5);
    kmx::GammaTable t = Ramp(c.header, 9);
    auto in = VendorInput(kmx::VendorSetGammaRamp, &t, sizeof t);
    ASSERT_EQ(DrvEscape(d.so, kVendor, ULONG(in.size()), in.data(), 0, nullptr), 1u);
    // The board is sampled at both ends and in the middle; the comparison of the whole ramps comes
    // with the read-back below.
    for (int i : {0, 1, 128, 255}) {
      EXPECT_EQ(d.board->Gamma(c.screen, 0, i), t.red[i]);
      EXPECT_EQ(d.board->Gamma(c.screen, 1, i), t.green[i]);
      EXPECT_EQ(d.board->Gamma(c.screen, 2, i), t.blue[i]);
    }
    if (c.screens == 2) {
      EXPECT_EQ(d.board->Gamma(1 - c.screen, 0, 5), before) << "other screen untouched";
    }

    // The request carries the same header word as the load, 8 bytes in all, so that the read picks
    // the same screen.
    auto get = VendorInput(kmx::VendorGetGammaRamp, &c.header, 4);
    kmx::GammaRamps ramps{};
    ASSERT_EQ(DrvEscape(d.so, kVendor, ULONG(get.size()), get.data(), sizeof ramps, &ramps), 1u);
    EXPECT_EQ(0, std::memcmp(ramps.red, t.red, sizeof ramps.red));
    EXPECT_EQ(0, std::memcmp(ramps.green, t.green, sizeof ramps.green));
    EXPECT_EQ(0, std::memcmp(ramps.blue, t.blue, sizeof ramps.blue));
  }
}

TEST(Gamma, ReadWithoutHeaderIsScreenZero) {
  Device d(Config(202, 2));
  ASSERT_TRUE(d.Enable());
  // Different seeds make the two screens' ramps differ, so returning screen 1 here would fail the
  // comparison.
  kmx::GammaTable t1 = Ramp(kmx::kGammaScreen1, 1), t0 = Ramp(0, 2);
  for (const kmx::GammaTable* t : {&t1, &t0}) {
    auto in = VendorInput(kmx::VendorSetGammaRamp, t, sizeof *t);
    ASSERT_EQ(DrvEscape(d.so, kVendor, ULONG(in.size()), in.data(), 0, nullptr), 1u);
  }
  ULONG sub = kmx::VendorGetGammaRamp;
  kmx::GammaRamps ramps{};
  ASSERT_EQ(DrvEscape(d.so, kVendor, 4, &sub, sizeof ramps, &ramps), 1u);
  EXPECT_EQ(0, std::memcmp(ramps.red, t0.red, sizeof ramps.red));
}

// Each side has a flag. The loader raises gammaInUse, then waits for pointerInUse to drop before
// it touches the RAMDAC, and lowers its own flag when done.
TEST(Gamma, WaitsForThePointerAfterAnnouncingItself) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  kmx::GammaTable t = Ramp(0, 5);
  uint16_t before = d.board->Gamma(0, 0, 1);
  // If the old entry already equalled the new one, which is 9 here, the check that nothing was
  // written yet could not fail.
  ASSERT_NE(before, t.red[1]);
  // Set before the thread starts, otherwise the loader could finish without having to wait.
  pointerInUse.store(1);
  std::thread loader([&] { ZqLoadGamma(d.pdev, 0, &t); });
  while (gammaInUse.load() == 0) std::this_thread::yield();
  // Non-fatal on purpose: returning here would destroy a thread that has not been joined, which
  // ends the whole program.
  EXPECT_EQ(d.board->Gamma(0, 0, 1), before) << "RAMDAC untouched while the pointer holds it";
  pointerInUse.store(0);
  loader.join();
  EXPECT_EQ(gammaInUse.load(), 0u);
  EXPECT_EQ(d.board->Gamma(0, 0, 1), t.red[1]);
}

TEST(Contrast, PercentagesPerScreenClampedAndNoneOnBoard204) {
  // The low byte of the packed word is the percentage for screen 0 and the next byte that for
  // screen 1. Values scale to 0 to 255 rounding down: 50 gives 127, 25 gives 63 and 20 gives 51.
  // Anything above 100 counts as 100, so 150 gives 255.
  struct Case {
    uint32_t board, screens;
    ULONG packed;
    uint32_t screen0, screen1;
  } cases[] = {{201, 2, 50 | 100 << 8, 127, 255},
               {202, 2, 0 | 25 << 8, 0, 63},
               {201, 2, 150 | 255 << 8, 255, 255},
               {201, 1, 20 | 100 << 8, 51, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.board << " packed " << c.packed);
    Device d(Config(c.board, c.screens));
    ASSERT_TRUE(d.Enable());
    ULONG in[2] = {kmx::VendorSetContrast, c.packed};
    ASSERT_EQ(DrvEscape(d.so, kVendor, 8, in, 0, nullptr), 1u);
    EXPECT_EQ(d.board->Contrast(0), c.screen0);
    // With a single screen the second percentage is ignored here and its expected value in the
    // table is not checked.
    if (c.screens == 2) {
      EXPECT_EQ(d.board->Contrast(1), c.screen1);
    }
  }
  Device d(Config(204, 2));
  ASSERT_TRUE(d.Enable());
  // Board 204 answers 1 all the same, so only the unchanged readings show that no contrast was
  // set.
  uint32_t c0 = d.board->Contrast(0), c1 = d.board->Contrast(1);
  ULONG in[2] = {kmx::VendorSetContrast, 10 | 90 << 8};
  EXPECT_EQ(DrvEscape(d.so, kVendor, 8, in, 0, nullptr), 1u);
  EXPECT_EQ(d.board->Contrast(0), c0);
  EXPECT_EQ(d.board->Contrast(1), c1);
}

TEST(PowerSave, SetsAndClearsTheDisplayControlBitsOnEveryScreen) {
  Device d(Config(201, 2));
  ASSERT_TRUE(d.Enable());
  // In the last step the request arrives while the display is off. It still answers 1, but the
  // bits stay clear as the step before left them.
  struct Step {
    ULONG on;
    bool enabled;
    bool dark;
  } steps[] = {{1, true, true}, {0, true, false}, {1, false, false}};
  for (const Step& s : steps) {
    if (!s.enabled) DrvAssertMode(d.pdev, FALSE);
    ULONG in[2] = {kmx::VendorSetPowerSave, s.on};
    EXPECT_EQ(DrvEscape(d.so, kVendor, 8, in, 0, nullptr), 1u);
    for (int screen : {0, 1})
      EXPECT_EQ(d.board->DisplayControl(screen) & kmx::kDisplayPowerSave, s.dark ? kmx::kDisplayPowerSave : 0u)
          << "screen " << screen << " on " << s.on << " enabled " << s.enabled;
    // Turned back on after the reading, because the reading has to show the state with the display
    // off.
    if (!s.enabled) DrvAssertMode(d.pdev, TRUE);
  }
}

TEST(DisplayControl, VendorBitsThreeAndSix) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // Any non-zero word sets the bit, as the 5 shows, and 0 clears it. The masks are 0x08 for bit 3
  // and 0x40 for bit 6.
  struct Step {
    ULONG sub, word, bit;
    bool set;
  } steps[] = {{kmx::VendorSetControlBit3, 1, 0x08, true},
               {kmx::VendorSetControlBit6, 5, 0x40, true},
               {kmx::VendorSetControlBit3, 0, 0x08, false},
               {kmx::VendorSetControlBit6, 0, 0x40, false}};
  for (const Step& s : steps) {
    ULONG in[2] = {s.sub, s.word};
    // These two sub-functions answer 0 even when they work, so success can only be seen in the
    // register.
    EXPECT_EQ(DrvEscape(d.so, kVendor, 8, in, 0, nullptr), 0u);
    EXPECT_EQ((d.board->DisplayControl(0) & s.bit) != 0, s.set) << s.sub << " " << s.word;
  }
}

// Each caller reads the reason of its own latest escape: a refusal on one
// thread neither shows on another nor outlives the caller's next escape.
TEST(Escape, RefusalsAreKeptPerCallingThread) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // With no input at all the reason is still the unknown code, not the size.
  EXPECT_EQ(DrvEscape(d.so, 0x1234, 0, nullptr, 0, nullptr), kMinus1);
  ASSERT_EQ(ZqLastRefusal(), Refusal::kUnknownEscape);
  // Starts at a value the thread is not expected to return, so kNone afterwards proves that the
  // thread really stored its answer.
  Refusal other = Refusal::kCount;
  // The new thread has sent no escape of its own and must read kNone although this thread was just
  // refused. Joining in the same statement makes the value safe to read on the next line.
  std::thread([&] { other = ZqLastRefusal(); }).join();
  EXPECT_EQ(other, Refusal::kNone);
  ULONG query = kGl;
  // A successful escape on the same thread has to replace the earlier reason with kNone.
  EXPECT_EQ(DrvEscape(d.so, kmx::QUERYESCSUPPORT, 4, &query, 0, nullptr), 1u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNone);
}

}  // namespace
