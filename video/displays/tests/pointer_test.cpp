// The hardware pointer as the board's cursor registers show it.
#include <atomic>
#include <cstring>
#include <thread>

#include "desk.h"
#include "pointer.h"

using namespace kmxtest;

namespace {

// A 1-bpp mask of width x (2 * height): AND rows filled with andByte, XOR
// rows with xorByte.
struct Mask {
  EngineBitmap bm;
  Mask(LONG w, LONG h, BYTE andByte = 0x00, BYTE xorByte = 0xFF) : bm(w, 2 * h, BMF_1BPP) {
    for (LONG y = 0; y < 2 * h; ++y) std::memset(bm.Row(y), y < h ? andByte : xorByte, size_t(bm.so->lDelta));
  }
  SURFOBJ* so() const { return bm.so; }
};

ULONG SetShape(Desk& desk, SURFOBJ* mask, LONG hx, LONG hy, LONG x, LONG y, SURFOBJ* colour = nullptr) {
  return DrvSetPointerShape(desk.screen(), mask, colour, nullptr, hx, hy, x, y, nullptr, SPS_CHANGE);
}

// (AND, XOR) of cursor pixel (x, y) in the board's image.
std::pair<int, int> CursorPixel(const kmx::CursorState& c, int x, int y) {
  int bits = c.image[y * 16 + x / 4] >> (6 - 2 * (x % 4)) & 3;
  return {bits >> 1, bits & 1};
}

TEST(Pointer, SizesAcceptedAndDeclined) {
  Desk desk(kLayouts[1]);
  struct Case {
    LONG w, h;
    ULONG result;
  } cases[] = {{32, 32, SPS_ACCEPT_NOEXCLUDE}, {64, 64, SPS_ACCEPT_NOEXCLUDE}, {65, 64, SPS_DECLINE},
               {64, 65, SPS_DECLINE},         {8, 1, SPS_ACCEPT_NOEXCLUDE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Mask mask(c.w, c.h);
    EXPECT_EQ(SetShape(desk, mask.so(), 0, 0, 10, 10), c.result);
    EXPECT_EQ(desk.dev.board->Cursor(0).Visible(), c.result == SPS_ACCEPT_NOEXCLUDE);
  }
}

// The shape in the image, its colours, and everything outside it transparent;
// a width that is not a multiple of 8 keeps its last pixels and not the
// padding bits after them.
TEST(Pointer, ShapeImageAndColours) {
  Desk desk(kLayouts[1]);
  Mask mask(12, 3, 0x00, 0x00);
  // Row 0: AND 0 everywhere, XOR alternating; padding bits set in both planes.
  mask.bm.Row(0)[0] = 0x00;
  mask.bm.Row(0)[1] = 0x0F;
  mask.bm.Row(3)[0] = 0xAA;
  mask.bm.Row(3)[1] = 0xAF;
  ASSERT_EQ(SetShape(desk, mask.so(), 0, 0, 5, 5), SPS_ACCEPT_NOEXCLUDE);
  kmx::CursorState c = desk.dev.board->Cursor(0);
  EXPECT_EQ(c.color[0], 0x000000u);
  EXPECT_EQ(c.color[1], 0xFFFFFFu);
  for (int x = 0; x < 64; ++x) {
    SCOPED_TRACE(x);
    std::pair<int, int> want = x < 12 ? std::pair{0, (x + 1) % 2} : std::pair{1, 0};
    EXPECT_EQ(CursorPixel(c, x, 0), want);
    EXPECT_EQ(CursorPixel(c, x, 1), (x < 12 ? std::pair{0, 0} : std::pair{1, 0}));
    EXPECT_EQ(CursorPixel(c, x, 40), (std::pair{1, 0}));
  }
}

struct MoveCase {
  const char* name;
  ULONG board;
  bool yOffset;
};
const MoveCase kMoveCases[] = {{"board_201", 201, false}, {"board_204", 204, false}, {"board_202_y_offset", 202, true}};

// Positions relative to each screen, negative ones too; moving across the
// border of two screens switches the cursors over.
TEST(Pointer, MovesAcrossTwoScreens) {
  for (const MoveCase& mc : kMoveCases) {
    SCOPED_TRACE(mc.name);
    kmx::BoardConfig config = Config(mc.board, 2, kmx::kArrangementSideBySide);
    config.modes = {{kScreenW, kScreenH, 32, 60, kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS, 1, 320, 240}};
    Device dev(config);
    ASSERT_TRUE(dev.Enable(Mode(kScreenW, kScreenH, 32)));
    if (mc.yOffset) dev.pdev->flags |= PDEV_Y_OFFSET;
    Mask mask(16, 16);
    ASSERT_EQ(DrvSetPointerShape(dev.so, mask.so(), nullptr, nullptr, 4, 6, 20, 3, nullptr, 0),
              SPS_ACCEPT_NOEXCLUDE);
    EXPECT_STREQ(ZqMovePointerName(dev.pdev), mc.board == 204 ? "vMoveADV7160KMR" : "vMoveADV7160KMXI");
    struct Step {
      LONG x, y;
      bool on0, on1;
      int x0, y0, x1, y1;  // expected positions where shown
    } steps[] = {
        {20, 3, true, false, 16, -3, 0, 0},      // partly above the top
        {90, 30, true, true, 86, 24, -10, 24},   // over the border: on both
        {120, 40, false, true, 0, 0, 20, 34},    // screen 1 only
        {100, 40, false, true, 0, 0, 0, 34},     // touching screen 0's edge is not on it
        {10, 60, true, false, 6, 54, 0, 0},      // back to screen 0
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << "at " << s.x << "," << s.y);
      DrvMovePointer(dev.so, s.x, s.y, nullptr);
      kmx::CursorState c0 = dev.board->Cursor(0), c1 = dev.board->Cursor(1);
      EXPECT_EQ(c0.Visible(), s.on0);
      EXPECT_EQ(c1.Visible(), s.on1);
      if (s.on0) {
        EXPECT_EQ((std::pair{c0.x, c0.y}), (std::pair{s.x0, s.y0}));
      }
      if (s.on1) {
        EXPECT_EQ((std::pair{c1.x, c1.y}), (std::pair{s.x1, s.y1}));
      }
      for (const kmx::CursorState* c : {&c0, &c1}) {
        if (c->Visible()) {
          EXPECT_EQ(c->control, mc.yOffset ? 0x0Eu : 0x06u);
        }
      }
    }
    EXPECT_TRUE(dev.board->TakeFaults().empty());
  }
}

// Hiding and showing again, at load time and afterwards. Board 204's move
// writes only the position, so the switch on must come from the move itself.
TEST(Pointer, HiddenAndShownAgain) {
  for (ULONG board : {201u, 204u}) {
    SCOPED_TRACE(board);
    kmx::BoardConfig config = Config(board);
    config.modes = {{kScreenW, kScreenH, 32, 60, kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS, 1, 320, 240}};
    Device dev(config);
    ASSERT_TRUE(dev.Enable(Mode(kScreenW, kScreenH, 32)));
    Mask mask(32, 32);
    ASSERT_EQ(DrvSetPointerShape(dev.so, mask.so(), nullptr, nullptr, 0, 0, -1, 0, nullptr, 0), SPS_ACCEPT_NOEXCLUDE);
    EXPECT_FALSE(dev.board->Cursor(0).Visible());
    DrvMovePointer(dev.so, 30, 20, nullptr);
    EXPECT_TRUE(dev.board->Cursor(0).Visible());
    EXPECT_EQ(dev.board->Cursor(0).x, 30);
    DrvMovePointer(dev.so, -1, 0, nullptr);
    EXPECT_FALSE(dev.board->Cursor(0).Visible());
    DrvMovePointer(dev.so, 31, 20, nullptr);
    EXPECT_TRUE(dev.board->Cursor(0).Visible());
    EXPECT_EQ(dev.board->Cursor(0).x, 31);
  }
}

// A shape left to the engine takes the cursor away; moves then change nothing.
TEST(Pointer, DeclinedShapeHidesTheCursor) {
  Desk desk(kLayouts[1]);
  Mask mask(32, 32), large(80, 32);
  ASSERT_EQ(SetShape(desk, mask.so(), 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
  ASSERT_TRUE(desk.dev.board->Cursor(0).Visible());
  EXPECT_EQ(SetShape(desk, large.so(), 0, 0, 10, 10), SPS_DECLINE);
  EXPECT_FALSE(desk.dev.board->Cursor(0).Visible());
  DrvMovePointer(desk.screen(), 40, 40, nullptr);
  EXPECT_FALSE(desk.dev.board->Cursor(0).Visible());
  EXPECT_EQ(desk.dev.board->Cursor(0).x, 10);
}

// While the gamma code holds the RAMDAC a position is skipped, and the next
// move writes it.
TEST(Pointer, MoveYieldsToGamma) {
  Desk desk(kLayouts[1]);
  Mask mask(32, 32);
  ASSERT_EQ(SetShape(desk, mask.so(), 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
  gammaInUse.store(1);
  DrvMovePointer(desk.screen(), 50, 40, nullptr);
  gammaInUse.store(0);
  EXPECT_EQ(pointerInUse.load(), 0u);
  EXPECT_EQ(desk.dev.board->Cursor(0).x, 10);
  DrvMovePointer(desk.screen(), 51, 40, nullptr);
  EXPECT_EQ(desk.dev.board->Cursor(0).x, 51);
  EXPECT_EQ(desk.dev.board->Cursor(0).y, 40);
}

// Gamma loads and pointer moves on two threads share the RAMDAC address
// register: every ramp arrives whole and the last move's position stands.
TEST(Pointer, MovesAndGammaLoadsShareTheRamdac) {
  Desk desk(kLayouts[1]);
  Mask mask(16, 16);
  ASSERT_EQ(SetShape(desk, mask.so(), 0, 0, 10, 10), SPS_ACCEPT_NOEXCLUDE);
  kmx::GammaTable table{};
  for (int i = 0; i < 256; ++i) {
    table.red[i] = uint16_t(1023 - 4 * i);
    table.green[i] = uint16_t(3 * i);
    table.blue[i] = uint16_t(i ^ 0x155);
  }
  std::atomic<bool> done{false};
  std::thread gamma([&] {
    for (int k = 0; k < 4; ++k) ZqLoadGamma(desk.pdev(), 0, &table);
    done = true;
  });
  for (int k = 0; !done; ++k) DrvMovePointer(desk.screen(), 10 + k % 50, 20 + k % 30, nullptr);
  gamma.join();
  DrvMovePointer(desk.screen(), 33, 44, nullptr);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(desk.dev.board->Gamma(0, 0, i), table.red[i] & 0x3FF) << i;
    ASSERT_EQ(desk.dev.board->Gamma(0, 1, i), table.green[i] & 0x3FF) << i;
    ASSERT_EQ(desk.dev.board->Gamma(0, 2, i), table.blue[i] & 0x3FF) << i;
  }
  kmx::CursorState c = desk.dev.board->Cursor(0);
  EXPECT_TRUE(c.Visible());
  EXPECT_EQ((std::pair{c.x, c.y}), (std::pair{33, 44}));
  EXPECT_EQ(c.color[1], 0xFFFFFFu);
  EXPECT_TRUE(desk.dev.board->TakeFaults().empty());
}

}  // namespace
