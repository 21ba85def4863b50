// The software interpreter: the stream walk over one half, the handlers'
// cuts to one screen, and on the board the union of both screens' output
// against the uncut stream.
#include <cstring>
#include <string>
#include <vector>

#include "interpreter.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;
using kmxtest::Mode;
using kmxtest::stream::Cat;
using kmxtest::stream::DrawSplit;
using kmxtest::stream::DrawWide;
using kmxtest::stream::Image;
using kmxtest::stream::StreamAt;
using kmxtest::stream::Words;
namespace eng = kmx::engine;

// Used for positions and for sizes alike. Coordinates may be negative, as for a window that hangs
// over the left or top edge.
constexpr uint32_t P(int x, int y) { return eng::Pack(x, y); }

// The register prologue at the head of every half: plain registers of mask
// 0x3FF7 (raster function copy), then protected 0-8 (window origin, raster
// mode 0, 32-bit colour into buffer A).
Words Prologue(int originX = 0, int originY = 0) {
  // All words start at zero, so the fields not set below, such as the raster mode, keep the value
  // 0. Streams given to the walk in these tests begin with this block.
  Words w(kmx::kPrologueWords, 0);
  w[kmx::kProLoadRegisters] = eng::kLoadPlainState;
  w[kmx::kProBlendLogic] = eng::kFunctionCopy;
  w[kmx::kProLoadProtected] = eng::kLoadProtectedState;
  w[kmx::kProWindowOrigin] = eng::OriginWord(originX, originY);
  w[kmx::kProModeEnables] = eng::kModeEnablesAll;
  w[kmx::kProColorPlaneMask] = 0xFFFFFFFF;
  w[kmx::kProBufferSelect] = eng::kPixelWriteA | eng::kPixelColor32;
  return w;
}

// A half of exactly `available` words on the heap, so a read past it is seen
// by the sanitizer.
struct Half {
  explicit Half(const Words& w, size_t available) : words(new ULONG[available]), size(available) {
    // `available` may be smaller than the stream, which cuts a packet off, or larger, in which
    // case the rest is zero.
    for (size_t i = 0; i < available; ++i) words[i] = i < w.size() ? w[i] : 0;
  }
  // The array belongs to this object, so a Half is passed by its pointer and not copied; a copy
  // would free the same array twice.
  ~Half() { delete[] words; }
  ULONG* words;
  size_t size;
};

// The device has two screens of 640 x 480, and each walk or handler call serves one of them.
class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(d.Enable(Mode(640, 480, 32))); }

  // Runs the walk on one screen and returns what that screen's engine got.
  Words Walk(const Words& stream, LONG count, size_t available, int screen = 0, SHORT dx = 0, SHORT dy = 0) {
    Half half(stream, available);
    // Words left over from enabling the device or from an earlier walk must run before the log is
    // emptied, or they would be taken for output of this walk.
    d.board->Drain(screen);
    d.board->ClearWordLog(screen);
    {
      CritSecLock lock;
      // No free FIFO space is on record at the start, so the walk cannot rely on a figure left by
      // earlier traffic.
      d.pdev->screens[screen].fifoFree = 0;
      // Two lengths are passed: `count` is how many words the stream claims to have, and half.size
      // is how many can really be read. The cases below let them differ.
      HandleSoftwareClipping(half.words, count, ULONG(half.size), d.pdev, half.words, dx, dy, ULONG(screen));
    }
    d.board->Drain(screen);
    return d.board->WordLog(screen);
  }
  // The plain case: count and half are both exactly the stream's length, on screen 0 with no
  // offset.
  Words Walk(const Words& stream) { return Walk(stream, LONG(stream.size()), stream.size()); }

  Device d{Config(201, 2)};
};

TEST_F(Interpreter, APrologueAloneIsForwardedAsItStands) {
  const Words prologue = Prologue(3, 4);
  // The prologue's length is fixed here because the stream cases place their packets straight
  // after it.
  ASSERT_EQ(prologue.size(), 24u);
  EXPECT_EQ(Walk(prologue), prologue);
}

struct WalkCase {
  const char* name;
  Words body;         // after the prologue
  Words sent;         // after the prologue
  // Shortens the count while the words stay readable. With two fills and a cut of 5, the count
  // ends one word into the first fill. That fill has begun, so it is still sent whole; the second
  // starts beyond the count and is not.
  int countCut = 0;   // words of the body not counted
  // Shortens the memory and leaves the count alone. A fill that has two of its three words inside
  // the half must be dropped, not sent in part or read beyond the end.
  int halfCut = 0;    // words of the body beyond the end of the half
};

// Each case puts a stop after the prologue, mostly between two good fills: the first must come out
// and the second must not.
class StreamWalk : public Interpreter, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(StreamWalk, SendsEverythingBeforeTheStopAndNothingAfter) {
  const WalkCase& c = GetParam();
  const Words stream = Cat(Prologue(), c.body);
  const size_t available = stream.size() - size_t(c.halfCut);
  // The prologue is part of both count and half, so a cut always falls in the body. The comparison
  // covers the whole log, which also catches a stray word sent in front of the stop.
  const Words log = Walk(stream, LONG(stream.size()) - c.countCut, available);
  EXPECT_EQ(log, Cat(Prologue(), c.sent)) << eng::DescribeStream(log.data(), log.size());
}

const uint32_t kFill[] = {eng::kRecFill, P(1, 2), P(3, 4)};
// One complete fill packet of three words, used as a marker before and after the packet under
// test.
const Words kFillWords(kFill, kFill + 3);

INSTANTIATE_TEST_SUITE_P(
    Stops, StreamWalk,
    ::testing::Values(
        WalkCase{"stray_closing_word", Cat(Cat(kFillWords, {eng::kVertexEnd}), kFillWords), kFillWords},
        WalkCase{"stray_point_end", Cat(Cat(kFillWords, {eng::kPointEnd}), kFillWords), kFillWords},
        WalkCase{"span_fill_stub", Cat(Cat(kFillWords, {eng::kSpanFill, 0, 0}), kFillWords), kFillWords},
        WalkCase{"op4_span_fill_stub", Cat(Cat(kFillWords, {0x04000000, 0, 0}), kFillWords), kFillWords},
        WalkCase{"fast_fill_stub", Cat(Cat(kFillWords, {eng::kFastRecFill, 0, 0}), kFillWords), kFillWords},
        WalkCase{"protected_sub_0_no_command", Cat(Cat(kFillWords, {0x10000000}), kFillWords), kFillWords},
        WalkCase{"single_words_forwarded",
                 Cat({eng::kNoop, eng::kWait, eng::kpNoop}, kFillWords),
                 Cat({eng::kNoop, eng::kWait, eng::kpNoop}, kFillWords)},
        WalkCase{"count_ends_inside_a_packet", Cat(kFillWords, kFillWords), kFillWords, 5},
        WalkCase{"fill_truncated_by_the_half", Cat(kFillWords, kFillWords), kFillWords, 0, 1},
        WalkCase{"register_load_truncated", Cat(kFillWords, {eng::LoadRegisterMask(0xFFFF), 1, 2, 3}), kFillWords},
        WalkCase{"block_count_past_the_half",
                 Cat(kFillWords, {eng::kPutBlk32, P(0, 0), P(2, 2), 4, 1, 2, 3}), kFillWords},
        WalkCase{"block_count_above_w_h",
                 Cat(Cat(kFillWords, {eng::kPutBlk32, P(0, 0), P(2, 1), 3, 1, 2, 3}), kFillWords), kFillWords},
        WalkCase{"block_count_below_w_h",
                 Cat(Cat(kFillWords, {eng::kPutBlk32, P(0, 0), P(2, 2), 3, 1, 2, 3}), kFillWords), kFillWords},
        WalkCase{"two_word_block_count_of_one_word_pixels",
                 Cat(Cat(kFillWords, {eng::kPutBlk32x, P(0, 0), P(2, 1), 2, 1, 2}), kFillWords), kFillWords},
        WalkCase{"bitmap_count_disagrees",
                 Cat(Cat(kFillWords, {eng::kPutBitMap, P(0, 0), P(40, 2), 0xC0000002, 1, 2}), kFillWords),
                 kFillWords},
        WalkCase{"bitmap_count_past_the_half",
                 Cat(kFillWords, {eng::kPutBitMap, P(0, 0), P(8, 3), 0xC0000003, 1, 2}), kFillWords},
        WalkCase{"points_without_their_end", Cat(kFillWords, {eng::kPutPix, P(1, 1), P(2, 2)}), kFillWords},
        WalkCase{"points_end_beyond_the_half", Cat(kFillWords, {eng::kPutPix, P(1, 1), eng::kPointEnd}),
                 kFillWords, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Handlers, one packet each --------------------------------------------------------

struct CutCase {
  const char* name;
  Words packet;
  // The offset turns packet coordinates into screen coordinates for the cut, but is not added to
  // what is sent. A fill at x 600, 100 wide, with dx 10 starts at screen x 610 and has 30 columns
  // left, so it goes out as x 600 with width 30.
  SHORT dx, dy;
  // Words of the incoming packet that were used up. This is the full packet length even if little
  // or nothing was sent, since the walk needs it to find the next packet.
  LONG consumed;
  // Fills, blocks, bitmaps and copies that miss the screen send nothing. A point list whose points
  // all fall outside still sends its command and closing word, while a list that was empty from
  // the start sends nothing.
  Words sent;
};

class Handler : public Interpreter, public ::testing::WithParamInterface<CutCase> {};

// Cutting one side of a copy must move the other with it. Source x -10 with width 30 and
// destination x 625 loses 10 columns on the left, which gives source 0, width 20 and destination
// 635; the screen's right edge then leaves 5.
TEST_P(Handler, CutsItsPacketToTheScreen) {
  const CutCase& c = GetParam();
  Half half(c.packet, c.packet.size());
  // The handler is found from the command word as in a real walk. The result is checked before use
  // because -1 means that no entry matches.
  const LONG i = indexToReqTable(half.words);
  ASSERT_GE(i, 0);
  d.board->ClearWordLog(0);
  LONG consumed;
  {
    CritSecLock lock;
    d.pdev->screens[0].fifoFree = 0;
    // Calling the handler directly needs no prologue, so the log holds this packet's output and
    // nothing else.
    consumed = reqTable[i].handler(half.words, ULONG(half.size), d.pdev, half.words, c.dx, c.dy, 0);
  }
  d.board->Drain(0);
  EXPECT_EQ(consumed, c.consumed) << reqTable[i].name;
  const Words log = d.board->WordLog(0);
  EXPECT_EQ(log, c.sent) << eng::DescribeStream(log.data(), log.size());
}

// The data words count up from 0x100, so each one shows its place in the block. When a 2 x 12
// block loses its first 10 rows, the output must begin with 0x100 + 20.
Words Block(uint32_t command, int x, int y, int w, int h, int wordsPerPixel) {
  Words b = {command, P(x, y), P(w, h), uint32_t(w * h * wordsPerPixel)};
  for (int i = 0; i < w * h * wordsPerPixel; ++i) b.push_back(0x100 + uint32_t(i));
  return b;
}

// The screen is 640 x 480.
INSTANTIATE_TEST_SUITE_P(
    Table, Handler,
    ::testing::Values(
        CutCase{"fill_wholly_left", {eng::kRecFill, P(-50, 10), P(20, 5)}, 0, 0, 3, {}},
        CutCase{"fill_left_of_screen_by_origin", {eng::kRecFill, P(10, 10), P(20, 5)}, -30, 0, 3, {}},
        CutCase{"fill_below_screen", {eng::kRecFill, P(10, 470), P(20, 5)}, 0, 10, 3, {}},
        CutCase{"fill_right_edge_cut",
                {eng::RecFill(eng::kHostDrawing), P(600, 7), P(100, 5)}, 10, 0, 3,
                {eng::RecFill(eng::kHostDrawing), P(600, 7), P(30, 5)}},
        CutCase{"fill_top_left_cut", {eng::kRecFill, P(-4, -6), P(10, 10)}, 2, 3, 3,
                {eng::kRecFill, P(-2, -3), P(8, 7)}},
        CutCase{"empty_fill", {eng::kRecFill, P(5, 5), P(0, 5)}, 0, 0, 3, {}},
        CutCase{"block_of_the_lower_stacked_screen",
                Block(eng::kPutBlk32, 0, 0, 2, 12, 1), 0, -10, 28,
                {eng::kPutBlk32, P(0, 10), P(2, 2), 4, 0x100 + 20, 0x100 + 21, 0x100 + 22, 0x100 + 23}},
        CutCase{"block_cut_on_the_left",
                Block(eng::kPutBlk32, -2, 0, 3, 2, 1), 0, 0, 10,
                {eng::kPutBlk32, P(0, 0), P(1, 2), 2, 0x100 + 2, 0x100 + 5}},
        CutCase{"block_off_screen", Block(eng::kPutBlk32, 700, 0, 2, 2, 1), 0, 0, 8, {}},
        CutCase{"two_word_block_cut_on_the_right",
                Block(eng::kPutBlk32x, 638, 0, 3, 1, 2), 0, 0, 10,
                {eng::kPutBlk32x, P(638, 0), P(2, 1), 4, 0x100, 0x101, 0x102, 0x103}},
        // 20 pixels at bit offset 6, cut by 5 on the left: first pixel at bit
        // 11, so byte 1 of each row with the new offset 3, 3 bytes a row.
        CutCase{"bitmap_cut_by_five",
                {eng::kPutBitMap, P(-5, 0), P(20, 2), 0xC6000002, 0x44332211, 0x88776655}, 0, 0, 6,
                {eng::kPutBitMap, P(0, 0), P(15, 2), 0x43000002, 0x66443322, 0x00008877}},
        CutCase{"bitmap_cut_on_the_right",
                {eng::kPutBitMap, P(630, 1), P(40, 1), 0xC0000002, 0x44332211, 0x88776655}, 0, 0, 6,
                {eng::kPutBitMap, P(630, 1), P(10, 1), 0x40000001, 0x00002211}},
        CutCase{"bitmap_off_screen",
                {eng::kPutBitMap, P(10, 500), P(8, 1), 0xC0000001, 0x11}, 0, 0, 5, {}},
        CutCase{"points_none", {eng::kPutPix, eng::kPointEnd}, 0, 0, 2, {}},
        CutCase{"points_all_off_screen", {eng::kPutPix, P(-1, 0), P(640, 3), eng::kPointEnd}, 0, 0, 4,
                {eng::kPutPix, eng::kPointEnd}},
        CutCase{"points_with_colours",
                {eng::PutPix(eng::primitive::PointFormatBits(1, false), 0), P(5, 5), 0xAA, P(-3, 5), 0xBB, P(639, 479), 0xCC, eng::kPointEnd}, 0,
                0, 8, {eng::PutPix(eng::primitive::PointFormatBits(1, false), 0), P(5, 5), 0xAA, P(639, 479), 0xCC, eng::kPointEnd}},
        CutCase{"copy_source_partly_left",
                {eng::kBitBlt, P(-10, 5), P(30, 4), P(100, 50)}, 0, 0, 4,
                {eng::kBitBlt, P(0, 5), P(20, 4), P(110, 50)}},
        CutCase{"copy_destination_partly_right",
                {eng::kBitBlt, P(10, 5), P(30, 4), P(630, 50)}, 0, 0, 4,
                {eng::kBitBlt, P(10, 5), P(10, 4), P(630, 50)}},
        CutCase{"copy_both_cut", {eng::kBitBlt, P(-10, 0), P(30, 4), P(625, 100)}, 0, 0, 4,
                {eng::kBitBlt, P(0, 0), P(5, 4), P(635, 100)}},
        CutCase{"copy_destination_off_screen", {eng::kBitBlt, P(10, 0), P(30, 4), P(10, 600)}, 0, 0, 4, {}},
        CutCase{"register_mask_none", {eng::kLoadRegister}, 0, 0, 1, {eng::kLoadRegister}},
        CutCase{"register_mask_all",
                Cat({eng::LoadRegisterMask(0xFFFF)}, Words(16, 0)), 0, 0, 17,
                Cat({eng::LoadRegisterMask(0xFFFF)}, Words(16, 0))},
        CutCase{"protected_register_load",
                {eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::PlaneMask), 0, 0xFFFFFFFF}, 0, 0, 3,
                {eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::PlaneMask), 0, 0xFFFFFFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

// indexToReqTable() returns positions in this table, so an entry that is moved or inserted would
// send commands to the wrong handler.
TEST(RequestTable, NamesItsHandlersInCommandOrder) {
  const char* expected[kReqTableSize] = {
      "ZqLoadRegister", "ZqNoop",        "ZqVec",        "ZqTri",          "ZqRecFill",       "ZqSpanFill",
      "ZqBitBlt",       "ZqPutPix",      "ZqClipVec",    "ZqpNoop",        "ZqInterlock",     "ZqSetUserId",
      "ZqWait",         "ZqLoadProtRegister", "ZqLoadGE_DT", "ZqLoadGE_AATBL", "ZqLoadIZ",      "ZqLoadVSM",
      "ZqFastRecFill",  "ZqPutBitMap",   "ZqPutBlk8",    "ZqPutBlk32",     "ZqPutBlk32x",     "ZqSaveContext",
      "ZqReadRegister", "ZqReadProtRegister", "ZqReadGE_DT", "ZqReadGE_AATBL", "ZqReadIZ",       "ZqGetBitmap",
      "ZqGetBlk8",      "ZqGetBlk32",    "ZqGetBlk32x"};
  for (int i = 0; i < kReqTableSize; ++i) EXPECT_STREQ(reqTable[i].name, expected[i]) << i;
  const ULONG words[] = {0x00100000, 0x10130000, 0x10000000, 0x03020000, 0x04550000, 0x30000000, 0x7FF80000};
  // Entry 1 is ZqNoop and entry 12 is ZqWait. Two different command words lead to entry 5,
  // ZqSpanFill, and -1 marks words that have no handler.
  const LONG index[] = {1, 12, -1, 5, 5, -1, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(indexToReqTable(&words[i]), index[i]) << std::hex << words[i];
}

// With an input FIFO of 34 words that runs 1 word per status read, a long
// block still arrives whole and in order.
TEST(InterpreterFifo, EveryWordArrivesInOrderThroughATinyThrottledFifo) {
  kmx::BoardConfig config = Config(201);
  config.execution = kmx::ExecutionMode::Throttled;
  config.throttleWords = 1;
  // The limits are set before the device is built from this configuration. The stream is 24 + 4 +
  // 120 = 148 words, more than four times the FIFO, so it cannot be sent without waiting for room
  // repeatedly.
  config.screenInfo[0].inputFifoSize = 34;
  Device d(config);
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  const Words stream = Cat(Prologue(), Block(eng::kPutBlk32, 10, 10, 12, 10, 1));
  Half half(stream, stream.size());
  d.board->Drain(0);
  d.board->ClearWordLog(0);
  {
    CritSecLock lock;
    d.pdev->screens[0].fifoFree = 0;
    HandleSoftwareClipping(half.words, LONG(half.size), ULONG(half.size), d.pdev, half.words, 0, 0, 0);
  }
  d.board->Drain(0);
  EXPECT_EQ(d.board->WordLog(0), stream);
  // The block starts at (10, 10) and is 12 x 10, so (21, 19) is its last pixel and must hold its
  // last data word, number 119. This shows that the words were drawn as well as received.
  EXPECT_EQ(d.board->Color(0, kmx::Buffer::A, 21, 19), 0x100u + 119);
}

// ---- Both screens against the uncut stream ---------------------------------------

// Drawing of a window that straddles the two 640 x 480 screens: fills, a
// block, a bitmap, points and a copy that stays on each screen (copyTo moves
// it along the edge between them).
Words Drawing(uint32_t copyTo) {
  // Coordinates are relative to the window. Its origin comes from the prologue in front, so the
  // same words can be drawn at another place.
  Words w = {eng::LoadRegister(eng::Reg::Color, eng::Reg::Background), 0x00FF0000, 0x000000FF};
  auto add = [&](const Words& more) { w.insert(w.end(), more.begin(), more.end()); };
  add({eng::kRecFill, P(10, 5), P(60, 20)});
  add({eng::LoadRegister(eng::Reg::Color), 0x0000FF00});
  // The fill begins 5 columns left of the window's origin, so a negative packet coordinate is
  // covered too.
  add({eng::kRecFill, P(-5, 40), P(100, 3)});
  // 50 x 6 pixels at one word each make the 300 in the count word. Neighbouring pixels get
  // different values, so a block resumed at the wrong word after a cut is noticed.
  Words block = {eng::kPutBlk32, P(20, 60), P(50, 6), 300};
  for (uint32_t i = 0; i < 300; ++i) block.push_back(0x010203 * (i % 7) + i);
  add(block);
  // 45 pixels at bit offset 5: 7 bytes a row, 2 words.
  Words bitmap = {eng::kPutBitMap | eng::kBitMapOpaque, P(3, 80), P(45, 4), 0xC5000008};
  for (uint32_t i = 0; i < 8; ++i) bitmap.push_back(0x9A3C5F17u * (i + 1));
  add(bitmap);
  // With the window at desktop x 600 the screens meet at window x 40, so the points at 38 and 39
  // fall on the left screen and those at 41 and 80 on the right.
  add({eng::PutPix(eng::primitive::PointFormatBits(1, false), 0), P(38, 90), 0x112233, P(39, 91), 0x445566, P(41, 92), 0x778899, P(80, 93),
       0xABCDEF, eng::kPointEnd});
  // A copied pixel must find its source on its own screen. Side by side, the copy moves straight
  // down by 40 rows; stacked, it moves right by 60 columns, so no pixel crosses the edge between
  // the screens.
  add({eng::kBitBlt, P(20, 60), P(50, 6), copyTo});
  return w;
}

struct UnionCase {
  const char* name;
  uint16_t arrangement;
  // At left 600 the screens meet at window column 40; at top 417 they meet at window row 63, which
  // runs through the middle of the block in rows 60 to 65.
  LONG left, top;  // the window on the desktop
  uint32_t copyTo;
};

class InterpreterUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(InterpreterUnion, BothScreensTogetherDrawWhatTheUncutStreamDraws) {
  const UnionCase& c = GetParam();
  constexpr int kWidth = 140, kHeight = 110;
  const bool stacked = c.arrangement == kmx::kArrangementStacked;
  constexpr uint32_t kGround = 0x00808080;
  // The origin is left to the caller, so the reference and both halves of the split drawing are
  // made from the same words and differ only in where the window lies.
  const StreamAt streamAt = [&](int x, int y) { return Cat(Prologue(x, y), Drawing(c.copyTo)); };
  Image reference;
  // DrawWide() hands back its image through a parameter. A fatal failure inside it would end only
  // that function, so it is checked here before the image is indexed.
  ASSERT_NO_FATAL_FAILURE(DrawWide(streamAt, c.left, c.top, kWidth, kHeight, kGround, reference));
  Device d(Config(201, 2, c.arrangement));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  const Image split = DrawSplit(d, streamAt, c.left, c.top, kWidth, kHeight, kGround, stacked);
  int differences = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int desktopX = c.left + x, desktopY = c.top + y;
      // Both images are stored row by row over the window's 140 x 110 area, so one index serves
      // both and the desktop position is needed only for the message.
      const uint32_t got = split[size_t(y) * kWidth + x];
      if (got != reference[size_t(y) * kWidth + x] && ++differences <= 5)
        ADD_FAILURE() << "pixel (" << desktopX << ", " << desktopY << "): " << std::hex << got << " instead of "
                      << reference[size_t(y) * kWidth + x];
    }
  EXPECT_EQ(differences, 0);
  // Two blank images would agree as well. Pixel (40, 62) lies in the block, at data word 2 * 50 +
  // 20 = 120, and must differ from the ground colour.
  EXPECT_NE(reference[size_t(62) * kWidth + 40], kGround) << "the block was drawn";
}

INSTANTIATE_TEST_SUITE_P(Arrangements, InterpreterUnion,
                         ::testing::Values(UnionCase{"side_by_side", kmx::kArrangementSideBySide, 600, 100, P(20, 100)},
                                           UnionCase{"stacked", kmx::kArrangementStacked, 100, 417, P(80, 60)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
