// The machine boots with this display driver and shows the desktop.
#include <algorithm>
#include <cstdio>
#include <string>

#include "device.h"
#include "kmx/dma.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

TEST(Machine, StartsWithTheSecondEngineWhenAsked) {
  kmxtest::FreshDriver();
  kmx::MachineConfig config;
  config.boardId = kmx::kBoard202;
  config.geometryContexts = kmx::kGeometryMaxContexts + 1;
  EXPECT_FALSE(kmx::StartMachine(config));
  config.geometryContexts = 8;
  ASSERT_TRUE(kmx::StartMachine(config)) << GetLastError();
  kmx::Board* board = kmx::Board::Current();
  ASSERT_NE(board, nullptr);
  const kmx::VexaInfo& info = board->config().vexa;
  EXPECT_EQ(info.present, 1u);
  EXPECT_EQ(info.contextMemorySize / info.contextSize, 8u);
  // The driver judged the record good and started the engine's DMA device.
  const std::vector<uint32_t> controls = board->VexaControls();
  EXPECT_NE(std::find(controls.begin(), controls.end(), kmx::IOCTL_VEXADMA_INITIALIZE), controls.end());
  kmx::StopMachine();
}

TEST(Machine, BootsWithTheDriverAndShowsTheClearedDesktop) {
  struct Case {
    uint32_t bpp;
    uint32_t screens;
  } cases[] = {{32, 1}, {8, 1}, {32, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, " << c.screens << " screens");
    kmxtest::FreshDriver();
    kmx::MachineConfig config;
    config.width = 640;
    config.height = 480;
    config.bitsPerPixel = c.bpp;
    config.screens = c.screens;
    ASSERT_TRUE(kmx::StartMachine(config));
    kmx::Board* board = kmx::Board::Current();
    ASSERT_NE(board, nullptr);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = board->RenderDesktop(&w, &h);
    ASSERT_EQ(w, 640u * c.screens);
    ASSERT_EQ(h, 480u);
    // Desktop colour everywhere the shell has nothing else, on every screen.
    for (uint32_t x : {5u, w / 2 + 7, w - 3}) {
      const uint8_t* p = &rgba[4 * (size_t(h - 4) * w + x)];
      EXPECT_EQ(p[0], 0) << "x " << x;
      EXPECT_EQ(p[1], 128) << "x " << x;
      EXPECT_EQ(p[2], 128) << "x " << x;
    }
    std::string path = ::testing::TempDir() + "kmxivdd_desktop.png";
    EXPECT_TRUE(kmx::Screenshot(path));
    std::remove(path.c_str());
    kmx::StopMachine();
  }
}

// Each machine loads the driver anew and must start as the first one would,
// whatever boards, depths and screen counts the process ran before: a board
// with one screen after one with two, and each again after the other.
TEST(Machine, StartsWhateverMachinesRanBefore) {
  kmxtest::FreshDriver();
  struct Case {
    uint32_t board, bpp, screens, width, height, geometryContexts;
  } cases[] = {{kmx::kBoard201, 32, 1, 640, 480, 0},   {kmx::kBoard201, 8, 1, 640, 480, 0},
               {kmx::kBoard201, 32, 2, 640, 480, 0},   {kmx::kBoard202, 32, 1, 1280, 1024, 8},
               {kmx::kBoard202, 32, 2, 1280, 1024, 0}, {kmx::kBoard201, 8, 1, 1024, 768, 0},
               {kmx::kBoard202, 32, 1, 640, 480, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "board " << c.board << ", " << c.bpp << " bpp, " << c.screens
                                      << " screens, " << c.width << "x" << c.height);
    kmx::MachineConfig config;
    config.boardId = c.board;
    config.width = c.width;
    config.height = c.height;
    config.bitsPerPixel = c.bpp;
    config.screens = c.screens;
    config.geometryContexts = c.geometryContexts;
    ASSERT_TRUE(kmx::StartMachine(config)) << "error " << GetLastError();
    uint32_t w = 0, h = 0;
    kmx::MachineBoard()->RenderDesktop(&w, &h);
    EXPECT_EQ(w, c.width * c.screens);
    EXPECT_EQ(h, c.height);
    // Only board 202 has a texture cache, and only its own.
    EXPECT_EQ(ZqTextureCacheBlocks() != nullptr, c.board == kmx::kBoard202);
    // The second engine is started by the first PDEV of each load.
    const std::vector<uint32_t> controls = kmx::MachineBoard()->VexaControls();
    EXPECT_EQ(std::find(controls.begin(), controls.end(), kmx::IOCTL_VEXADMA_INITIALIZE) != controls.end(),
              c.geometryContexts != 0);
    kmx::StopMachine();
  }
}

}  // namespace
