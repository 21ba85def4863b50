// glDrawPixels and glBitmap into the command buffer: the packets and words
// the writers send, the walk of the client image under the unpack modes and
// zoom, the split across halves, and the conversion of single pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/command_buffer.h"
#include "kmx/engine.h"
#include "pixel/pixel_rect.h"
#include "pixel_fixture.h"

namespace kmx::icd::test {
namespace {

using engine::Command;

// The flush slot is a plain function pointer and carries no fixture, so the running fixture
// publishes its word vector here. It is set in SetUp and null again after TearDown.
std::vector<uint32_t>* gRecorded = nullptr;

// The flush slot, keeping each half's words before it is handed over.
void RecordingFlush(RenderContext* ctx) {
  // This copy has to come before the flush, while the two pointers still bound the half that is
  // being handed over.
  gRecorded->insert(gRecorded->end(), ctx->halfStart, ctx->commandWritePointer);
  FlushCommandBuffer(ctx);
}

// One decoded unit of the command stream. words[0] is the header, so in a block packet words[1] is
// the position, words[2] the size, words[3] the count of data words, and the pixels start at
// words[4].
struct Packet {
  Command command;  // None for a draw-buffer patch
  std::vector<uint32_t> words;
  size_t flushesBefore;
};

// Captures the command stream in two parts: `words` holds what has been flushed, and the current
// half between halfStart and commandWritePointer holds the rest. A test that wants a fresh stream
// must drop both, by clearing `words` and moving commandWritePointer back to halfStart.
class DrawPixels : public PixelTest {
 protected:
  std::vector<uint32_t> words;
  std::vector<size_t> flushAt;  // word counts at each flush

  void SetUp() override {
    PixelTest::SetUp();
    // The recorder must be in place before the first flush below, which goes through the slot.
    gRecorded = &words;
    ctx->flushProc = &RecordingFlush;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Validating and flushing here push the start-up state out, and the clear then forgets it.
    // Without this the first draw of a test would be preceded by state words, and exact packet
    // counts would fail.
    Validate();
    ctx->flushProc(ctx);
    words.clear();
  }
  void TearDown() override {
    gRecorded = nullptr;
    PixelTest::TearDown();
  }
  // Biased raster position at window (x, y), depth z.
  void Raster(float x, float y, float z = 0.0f) {
    // Writes the transformed raster position straight into the context, past glRasterPos and its
    // validity test, so a test can place it outside the window. Window coordinates carry the 4096
    // bias: x = -3 is stored as 4093.
    ctx->rasterPos.valid = 1;
    ctx->rasterPosVertex.window[0] = 4096.0f + x;
    ctx->rasterPosVertex.window[1] = 4096.0f + y;
    ctx->rasterPosVertex.window[2] = z;
  }
  // Everything written since SetUp, as packets.
  std::vector<Packet> Packets() const {
    // Works on a copy that shadows the member, so the unflushed tail can be appended without
    // recording it twice, and the method can be called repeatedly between draws.
    std::vector<uint32_t> words = this->words;
    words.insert(words.end(), ctx->halfStart, ctx->commandWritePointer);
    std::vector<Packet> out;
    for (size_t i = 0; i < words.size();) {
      const uint32_t* p = &words[i];
      // Patch entries are recognised by their tag before the engine decoder sees the word. They
      // are exactly two words long, and the second is the value a test looks at.
      if ((p[0] & 0xFF000000u) == kPatchLinkTag) {
        out.push_back({Command::None, {p[0], p[1]}, 0});
        i += 2;
        continue;
      }
      const engine::Packet k = engine::DecodePacket(p, words.size() - i);
      // Without a complete packet there is no length to step by, so the start of the next one is
      // unknown. The walk records a failure and returns what it has decoded so far.
      if (k.status != engine::PacketStatus::Complete) {
        ADD_FAILURE() << "undecodable at word " << i << ": " << engine::Describe(p, words.size() - i);
        break;
      }
      out.push_back({k.command, std::vector<uint32_t>(p, p + k.length), 0});
      i += k.length;
    }
    return out;
  }
  // Keeps the stream order, so the first entry is the first packet of that kind sent.
  std::vector<Packet> Only(Command c) {
    std::vector<Packet> out;
    for (Packet& p : Packets())
      if (p.command == c) out.push_back(p);
    return out;
  }
  int WindowHeight() const { return ctx->viewport.windowHeight; }
};

TEST_F(DrawPixels, OnePixelAtTheOriginIsOnePutBlk32) {
  Raster(0, 0);
  const uint8_t pixel[4] = {0x11, 0x22, 0x33, 0x44};
  glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const auto packets = Packets();
  // The whole cost of a minimal draw: a load of depth and raster mode, the palette selected for
  // the image, the block itself, and the palette put back.
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].words, (std::vector<uint32_t>{engine::LoadRegister(engine::Reg::Depth, engine::Reg::RasterMode), 0, ctx->prologueImage[kProRasterMode]}));
  EXPECT_EQ(packets[1].words, (std::vector<uint32_t>{engine::LoadProtRegister(engine::Prot::PaletteSelect), 0}));
  // GL row 0 is the lowest, so it lands on device row height - 1. The client bytes 11 22 33 44
  // read as one little-endian word give 0x44332211, with red in the low byte.
  EXPECT_EQ(packets[2].words, (std::vector<uint32_t>{ctx->baseHeader | engine::PutBlk32(),
                                                     uint32_t(WindowHeight() - 1) << 16, 1 | 1 << 16, 1,
                                                     0x44332211}));
  // The select register gets only the low three bits of the current palette.
  EXPECT_EQ(packets[3].words, (std::vector<uint32_t>{engine::LoadProtRegister(engine::Prot::PaletteSelect), ctx->palette.currentPalette & 7}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The colour words of every PutBlk32, row by row as sent (top row first).
std::vector<uint32_t> BlockColors(const std::vector<Packet>& packets) {
  std::vector<uint32_t> out;
  // Skips header, position, size and count to reach the pixel words.
  for (const Packet& p : packets)
    if (p.command == Command::PutBlk32) out.insert(out.end(), p.words.begin() + 4, p.words.end());
  return out;
}

TEST_F(DrawPixels, UnpackModesAndMirroredWalks) {
  // Two rows of three RGB pixels; the colour word of pixel (c, r) is red 10r + c.
  const int rowBytes = 32;  // row length 10 x 3 bytes = 30, aligned to 4
  std::vector<uint8_t> image(64, 0);
  // Three RGB pixels use 9 bytes of each 32-byte row. The rest is filled with 0xEE, so a walk with
  // the wrong row stride shows up as a wrong colour.
  for (int r = 0; r < 2; ++r)
    for (int b = 9; b < rowBytes; ++b) image[size_t(r * rowBytes + b)] = 0xEE;  // never drawn
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) image[size_t(r * rowBytes + c * 3)] = uint8_t(10 * r + c);
  // An RGB image has no alpha, so the expected word has alpha 0xFF; green and blue stay 0 from the
  // zeroed image.
  auto red = [](int r, int c) { return uint32_t(10 * r + c) | 0xFF000000u; };
  struct Case {
    const char* what;
    float zoomX, zoomY;
    int column, topRow;  // where the packet lands (device), rows sent top first
    std::vector<uint32_t> colors;
  };
  const int H = 200;
  // With the raster at (10, 20) and height 200, zoom 1 covers rows 20 and 21, so the top device
  // row is 200 - 22 = 178. Zoom x -1 covers columns 7 to 9, ending just left of 10. Zoom y -1
  // covers rows 19 and 18, so the top device row is 180 and source row 0 is sent first.
  const Case cases[] = {
      {"zoom 1", 1, 1, 10, H - 22, {red(1, 0), red(1, 1), red(1, 2), red(0, 0), red(0, 1), red(0, 2)}},
      {"zoom (-1, 1): right edge at the raster position", -1, 1, 7, H - 22,
       {red(1, 2), red(1, 1), red(1, 0), red(0, 2), red(0, 1), red(0, 0)}},
      {"zoom (1, -1): first row on top, downwards", 1, -1, 10, H - 20,
       {red(0, 0), red(0, 1), red(0, 2), red(1, 0), red(1, 1), red(1, 2)}},
  };
  ASSERT_EQ(WindowHeight(), H);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 10);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const Case& c : cases) {
    words.clear();
    Raster(10, 20);
    glPixelZoom(c.zoomX, c.zoomY);
    glDrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    const auto blocks = Only(Command::PutBlk32);
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    EXPECT_EQ(blocks[0].words[1], engine::Pack(c.column, c.topRow)) << c.what;
    EXPECT_EQ(blocks[0].words[2], engine::Pack(3, 2)) << c.what;
    EXPECT_EQ(BlockColors(blocks), c.colors) << c.what;
    // The loop head clears only the flushed words. Unless the half is rewound too, the next case
    // would find this case's block as well.
    ctx->commandWritePointer = ctx->halfStart;
  }
}

TEST_F(DrawPixels, ClippedAtTheLeftTopAndTheEngineRange) {
  std::vector<uint32_t> wide(3000);
  // Each pixel's word holds its own index, so the first colour sent tells how many pixels were
  // skipped on the left.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint32_t(i) | 0xFF000000u;
  struct Case {
    const char* what;
    float x, y;
    int width, height;
    int packets, column, top, drawnWidth, drawnHeight;
    uint32_t firstColor;
  };
  const int H = WindowHeight();
  // Raster x -3 drops pixels 0 to 2, so the block starts at column 0 with colour 3 and is 7 wide.
  // At y = H - 1 a three-row image has only its lowest row inside, which is source row 0, so the
  // first colour is pixel 0 although rows are sent top first.
  const Case cases[] = {
      {"3000 wide cut to 2048", 0, 0, 3000, 1, 1, 0, H - 1, 2048, 1, 0xFF000000u},
      {"raster x -3 loses three columns", -3, 0, 10, 1, 1, 0, H - 1, 7, 1, 0xFF000003u},
      {"at column 2048 nothing", 2048, 0, 10, 1, 0, 0, 0, 0, 0, 0},
      {"above the top: top rows cut", 0, float(H - 1), 2, 3, 1, 0, 0, 2, 1, 0xFF000000u},
      {"wholly left", -20, 0, 10, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    words.clear();
    ctx->commandWritePointer = ctx->halfStart;
    Raster(c.x, c.y);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, c.width);
    glDrawPixels(c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, wide.data());
    const auto blocks = Only(Command::PutBlk32);
    ASSERT_EQ(int(blocks.size()), c.packets) << c.what;
    if (!c.packets) continue;
    EXPECT_EQ(blocks[0].words[1], engine::Pack(c.column, c.top)) << c.what;
    EXPECT_EQ(blocks[0].words[2], engine::Pack(c.drawnWidth, c.drawnHeight)) << c.what;
    EXPECT_EQ(blocks[0].words[4], c.firstColor) << c.what;
  }
  // Wholly outside, the loads and the palette restore still go.
  EXPECT_EQ(Only(Command::LoadProtRegister).size(), 2u);
}

TEST_F(DrawPixels, ImageTallerThanAHalfContinuesWithoutGaps) {
  const int w = 512, h = 120;
  std::vector<uint32_t> image(size_t(w) * h);
  // Bits 16-23 carry the row number, which fits because 120 is below 256. This lets each row be
  // identified later whatever block it arrives in.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) image[size_t(r) * w + c] = uint32_t(r) << 16 | uint32_t(c) | 0xFF000000u;
  Raster(0, 0);
  glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  const auto blocks = Only(Command::PutBlk32);
  // The image is 512 x 120 = 61440 pixel words, more than one half takes, so it must arrive as
  // several blocks.
  ASSERT_GE(blocks.size(), 3u);
  int expectTop = WindowHeight() - h;
  int glRow = h - 1;  // the top row first
  for (const Packet& p : blocks) {
    EXPECT_EQ(engine::PackedX(p.words[1]), 0);
    // Each block has to start on the device row where the previous one ended; a gap or an overlap
    // at a split fails here.
    EXPECT_EQ(engine::PackedY(p.words[1]), expectTop);
    const int rows = int(engine::PackedHeight(p.words[2]));
    // The count covers whole rows only: a block is never split inside a row.
    EXPECT_EQ(p.words[3], uint32_t(rows * w));
    for (int r = 0; r < rows; ++r, --glRow) EXPECT_EQ(p.words[4 + size_t(r) * w] >> 16 & 0xFF, uint32_t(glRow));
    expectTop += rows;
  }
  // Counting down from 119 to -1 proves that all 120 rows were sent, once each.
  EXPECT_EQ(glRow, -1);
}

TEST_F(DrawPixels, ZoomedPixelsAreRecFillsBehindColourLoads) {
  const uint32_t image[2] = {0xFF0000AA, 0xFF0000BB};
  struct Case {
    const char* what;
    float zoomX, zoomY;
    std::vector<uint32_t> want;  // colour, x | y << 16, w | h << 16 per fill
  };
  const int H = WindowHeight();
  // Raster (10, 20), height 200. Zoom 2 gives pixel 0 columns 10-11 and pixel 1 columns 12-13, on
  // rows 20-21. Zoom 0.5 puts the pixel edges at 10, 10.5 and 11, which round down to 10, 10 and
  // 11: pixel 0 gets no width and pixel 1 gets column 10. Zoom -2 puts pixel 1 at 6-7 and pixel 0
  // at 8-9, sent from left to right.
  const Case cases[] = {
      {"zoom 2", 2, 2,
       {0xFF0000AA, engine::Pack(10, H - 22), engine::Pack(2, 2), 0xFF0000BB, engine::Pack(12, H - 22),
        engine::Pack(2, 2)}},
      {"zoom 0.5: the first pixel covers no column", 0.5f, 1, {0xFF0000BB, engine::Pack(10, H - 21), engine::Pack(1, 1)}},
      {"zoom (-2, 1)", -2, 1,
       {0xFF0000BB, engine::Pack(6, H - 21), engine::Pack(2, 1), 0xFF0000AA, engine::Pack(8, H - 21),
        engine::Pack(2, 1)}},
  };
  for (const Case& c : cases) {
    words.clear();
    ctx->commandWritePointer = ctx->halfStart;
    Raster(10, 20);
    glPixelZoom(c.zoomX, c.zoomY);
    glDrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, image);
    std::vector<uint32_t> got;
    const auto packets = Packets();
    // Starts at 1 because every fill is checked together with the packet before it, which must be
    // the load of its colour.
    for (size_t i = 1; i < packets.size(); ++i)
      if (packets[i].command == Command::RecFill) {
        EXPECT_EQ(packets[i - 1].words[0], engine::LoadRegister(engine::Reg::Color)) << c.what;
        got.push_back(packets[i - 1].words[1]);
        got.push_back(packets[i].words[1]);
        got.push_back(packets[i].words[2]);
      }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST_F(DrawPixels, BitmapImagesByTheirBits) {
  // Skip pixels 11: the image starts at byte 1, bit offset 3.
  const uint8_t bits[4] = {0x00, 0x1F, 0x00, 0x00};
  // 11 pixels are one whole byte and 3 bits. Byte 1 is 0x1F, binary 00011111, so the five pixels
  // after those 3 bits are all ones.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 11);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 32);
  Raster(5, 5);
  glDrawPixels(5, 1, GL_COLOR_INDEX, GL_BITMAP, bits);
  const auto maps = Only(Command::PutBitMap);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].words[0] & engine::kBitMapOpaque, engine::kBitMapOpaque);
  EXPECT_EQ(engine::ImageBitOffset(maps[0].words[3]), 3u);
  // MSB first: byte 1 reversed into bits 0-7 of the data word.
  EXPECT_EQ(maps[0].words[4], uint32_t(ReverseBits(0x1F)));
  // glBitmap clears the opaque bit again.
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  // Skip pixels is unpack state shared with glBitmap. It goes back to 0 so that the pointer bits +
  // 1 alone chooses the byte.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glBitmap(8, 1, 0, 0, 0, 0, bits + 1);
  const auto again = Only(Command::PutBitMap);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].words[0] & engine::kBitMapOpaque, 0u);
}

TEST_F(DrawPixels, MirroredAndZoomedBitmapImages) {
  // Five pixels, only the first set (MSB first): mirrored, it is drawn last.
  const uint8_t first[1] = {0x80};
  Raster(20, 5);
  glPixelZoom(-1, 1);
  glDrawPixels(5, 1, GL_COLOR_INDEX, GL_BITMAP, first);
  const auto maps = Only(Command::PutBitMap);
  ASSERT_EQ(maps.size(), 1u);
  // Mirrored, five pixels from raster x 20 cover columns 15 to 19. They occupy bits 7 down to 3 of
  // the byte; reading upwards from bit 3 yields them in reverse order, which is the mirroring, and
  // leaves the 3 unused low bits to be skipped.
  EXPECT_EQ(engine::PackedX(maps[0].words[1]), 15);
  EXPECT_EQ(engine::ImageBitOffset(maps[0].words[3]), 3u);
  // Read least significant bit first from bit 3: the set bit is the fifth pixel.
  EXPECT_EQ(maps[0].words[4], 0x80u);

  // Zoomed, every bit is a fill: the 1 bits in the colour, the 0 bits in the
  // background (DrawPixels bitmaps are opaque).
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  const uint8_t two[1] = {0x80};
  glPixelZoom(2, 2);
  glDrawPixels(2, 1, GL_COLOR_INDEX, GL_BITMAP, two);
  glPixelZoom(1, 1);
  const uint32_t* pro = ctx->prologueImage;
  std::vector<uint32_t> colors;
  const auto packets = Packets();
  for (size_t i = 1; i < packets.size(); ++i)
    if (packets[i].command == Command::RecFill) colors.push_back(packets[i - 1].words[1]);
  // The first bit is 1 and takes the foreground from the prologue image, the second is 0 and takes
  // the background.
  EXPECT_EQ(colors, (std::vector<uint32_t>{pro[kProColor], pro[kProRegister1]}));
}

// Pixels with a depth word and pixels with a palette index use the same two-word block, told apart
// by one bit of the draw-buffer word. The four draws go depth, index, index, depth, so only the
// second and the fourth change that bit and need a patch.
TEST_F(DrawPixels, TwoWordKindPatchedOnlyWhenItChanges) {
  const uint32_t depth[1] = {0x12345600};
  const uint8_t palette[1] = {5};
  // Returns the number of patches and the value of the last one, then empties the stream, so each
  // call covers just the draws since the previous call.
  auto patches = [&] {
    size_t n = 0;
    uint32_t last = 0;
    for (const Packet& p : Packets())
      if (p.command == Command::None) {
        ++n;
        last = p.words[1];
      }
    words.clear();
    ctx->commandWritePointer = ctx->halfStart;
    return std::pair<size_t, uint32_t>(n, last);
  };
  Raster(1, 1);
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth);
  EXPECT_EQ(patches().first, 0u) << "bit 13 starts clear";
  glDrawPixels(1, 1, kPaletteIndexFormat, GL_UNSIGNED_BYTE, palette);
  auto p = patches();
  EXPECT_EQ(p.first, 1u);
  EXPECT_EQ(p.second & engine::kPixelWithIndex, engine::kPixelWithIndex);
  glDrawPixels(1, 1, kPaletteIndexFormat, GL_UNSIGNED_BYTE, palette);
  EXPECT_EQ(patches().first, 0u);
  glDrawPixels(1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth);
  p = patches();
  EXPECT_EQ(p.first, 1u);
  EXPECT_EQ(p.second & engine::kPixelWithIndex, 0u);
}

TEST_F(DrawPixels, PixelsConvertByTypeAndTransfer) {
  struct Case {
    const char* what;
    GLenum format, type;
    std::vector<uint8_t> bytes;
    bool swap;
    float redScale, greenBias;
    uint32_t want;
  };
  const int8_t rgb[3] = {-5, 10, 20};
  const float two = 2.0f, minusHalf = -0.5f, index = 1.75f;
  auto bytesOf = [](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  // Signed bytes map by (2c + 1) / 255: -5 gives -9 and clamps to 0, 10 gives 21 (0x15), 20 gives
  // 41 (0x29). Red 255 at half scale is 127.5 and rounds up to 0x80; bias 0.25 is 63.75 and
  // becomes 0x40. Depth clamps to 0..1 and sits in the upper 24 bits, so 2.0 becomes 0xFFFFFF00.
  // Palette 9 keeps three bits and becomes 1.
  const Case cases[] = {
      {"RGB bytes (-5, 10, 20)", GL_RGB, GL_BYTE, bytesOf(rgb, 3), false, 1, 0, 0xFF291500},
      {"red 255 at scale 0.5", GL_RED, GL_UNSIGNED_BYTE, {255}, false, 0.5f, 0, 0xFF000080},
      {"green bias 0.25 of a red pixel", GL_RED, GL_UNSIGNED_BYTE, {0}, false, 1, 0.25f, 0xFF004000},
      {"short 16384", GL_RED, GL_SHORT, {0x00, 0x40}, false, 1, 0, 0xFF000080},
      {"short 16384 swapped", GL_RED, GL_SHORT, {0x40, 0x00}, true, 1, 0, 0xFF000080},
      {"depth float 2.0", GL_DEPTH_COMPONENT, GL_FLOAT, bytesOf(&two, 4), false, 1, 0, 0xFFFFFF00},
      {"depth float -0.5", GL_DEPTH_COMPONENT, GL_FLOAT, bytesOf(&minusHalf, 4), false, 1, 0, 0},
      {"palette 9", kPaletteIndexFormat, GL_UNSIGNED_BYTE, {9}, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // Set for every case, the neutral values too, so that no case inherits the scale or bias of
    // the one before.
    glPixelTransferf(GL_RED_SCALE, c.redScale);
    glPixelTransferf(GL_GREEN_BIAS, c.greenBias);
    // Calls the fetch procedure directly, without a draw. The request is zeroed and gets only what
    // describes a single element: format, type, element size and byte swap.
    PixelRectRequest rq{};
    rq.formatIndex = FormatIndexOf(c.format);
    rq.typeIndex = TypeIndexOf(c.type);
    rq.elementSize = TypeElementSize[rq.typeIndex];
    rq.swapBytes = c.swap;
    EXPECT_EQ(DrawPixelsFetchProcs[rq.formatIndex](ctx, &rq, c.bytes.data()), c.want) << c.what;
  }
  // The transfer state must be neutral again before the draw below, which applies it as well.
  glPixelTransferf(GL_RED_SCALE, 1);
  glPixelTransferf(GL_GREEN_BIAS, 0);
  // The fast writer gives the same colour as the fetch for integer types.
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  Raster(0, 0);
  glDrawPixels(1, 1, GL_RGB, GL_BYTE, rgb);
  EXPECT_EQ(BlockColors(Packets()), std::vector<uint32_t>{0xFF291500});

  // Palette index 3 with offset 6 wraps to 1.
  glPixelTransferi(GL_INDEX_OFFSET, 6);
  const uint8_t three = 3;
  PixelRectRequest rq{};
  rq.formatIndex = kFormatPaletteIndex;
  rq.typeIndex = kTypeUnsignedByte;
  rq.elementSize = 1;
  EXPECT_EQ(DrawPixelsFetchProcs[kFormatPaletteIndex](ctx, &rq, &three), 1u);
  // The index offset also applies to colour indices, so leaving it at 6 would shift the lookup in
  // the next check.
  glPixelTransferi(GL_INDEX_OFFSET, 0);
  // A float colour index of 1.75 rounds to index 2 before the maps.
  const float map[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  // Entry 2 is 0.5 and gives red 128; cutting 1.75 down to entry 1 would give 64. Only red is
  // compared, since only the red map is loaded here.
  glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 4, map);
  rq.formatIndex = kFormatColorIndex;
  rq.typeIndex = kTypeFloat;
  rq.elementSize = 4;
  EXPECT_EQ(DrawPixelsFetchProcs[kFormatColorIndex](ctx, &rq, reinterpret_cast<const uint8_t*>(&index)) & 0xFF,
            128u);
}

TEST_F(DrawPixels, ArgumentErrors) {
  const uint8_t px[16] = {};
  struct Case {
    const char* what;
    bool rasterValid;
    std::function<void()> call;
    GLenum error;
  };
  // With an invalid raster position even a negative width raises no error, so that test comes
  // before the argument checks. The size case asks for about 2^31 rows of 2^31 pixels of 16 bytes,
  // near 2^66, which must be refused before any client memory is read: px holds only 16 bytes.
  const Case cases[] = {
      {"negative width, invalid raster", false, [&] { glDrawPixels(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px); }, 0},
      {"negative width", true, [&] { glDrawPixels(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px); }, GL_INVALID_VALUE},
      {"RGBA bitmap", true, [&] { glDrawPixels(1, 1, GL_RGBA, GL_BITMAP, px); }, GL_INVALID_ENUM},
      {"unknown format", true, [&] { glDrawPixels(1, 1, 0x1234, GL_UNSIGNED_BYTE, px); }, GL_INVALID_ENUM},
      {"size past 64 bits",
       true,
       [&] {
         glPixelStorei(GL_UNPACK_ROW_LENGTH, INT32_MAX);
         glPixelStorei(GL_UNPACK_SKIP_ROWS, INT32_MAX);
         glDrawPixels(1, 1, GL_RGBA, GL_FLOAT, px);
         glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
         glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
       },
       GL_INVALID_VALUE},
      {"copy of an unknown type", true, [&] { glCopyPixels(0, 0, 1, 1, 0x1803); }, GL_INVALID_ENUM},
      {"copy negative height", true, [&] { glCopyPixels(0, 0, 1, -1, GL_COLOR); }, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    words.clear();
    ctx->commandWritePointer = ctx->halfStart;
    ctx->rasterPos.valid = c.rasterValid;
    // GL keeps the first error until it is read, and this test reads the context field directly,
    // so the field is cleared by hand for each case.
    ctx->errorCode = 0;
    c.call();
    EXPECT_EQ(ctx->errorCode, c.error) << c.what;
    // A refused call must not leave even the register loads behind.
    EXPECT_TRUE(Packets().empty()) << c.what;
  }
}


// Adds the view of the display driver's side: a plain copy travels as a driver command, not as
// words in the command buffer, while a copy that has to be redrawn shows up in the inherited
// packet helpers.
class CopyPixels : public DrawPixels {
 protected:
  std::vector<std::vector<uint32_t>> Copies() const {
    std::vector<std::vector<uint32_t>> out;
    for (const RecordedCommand& c : display.commands)
      if (c.sub == kmx::GlCmdCopyPixels) out.push_back(c.payload);
    return out;
  }
};

TEST_F(CopyPixels, PlainCopiesAreOneScreenToScreenRequest) {
  const int H = WindowHeight();
  struct Case {
    const char* what;
    float rasterX, rasterY;
    int x, y, w, h;
    bool sent;
    int sx, stop, cw, ch, dx, dtop;
  };
  // The expected rectangles count rows from the top: source row 20 with height 4 has its top at H
  // - 24. When the raster x is -2, two columns are cut from both sides: the source moves from 10
  // to 12, the width falls to 3 and the target starts at 0. With the raster at H - 2 only two rows
  // fit, so the source's lower rows 20 and 21 remain.
  const Case cases[] = {
      {"onto itself", 10, 20, 10, 20, 5, 4, true, 10, H - 24, 5, 4, 10, H - 24},
      {"elsewhere", 40, 30, 10, 20, 5, 4, true, 10, H - 24, 5, 4, 40, H - 34},
      {"raster left of the window", -2, 20, 10, 20, 5, 4, true, 12, H - 24, 3, 4, 0, H - 24},
      {"raster above the window", 10, float(H - 2), 10, 20, 5, 4, true, 10, H - 22, 5, 2, 10, 0},
      {"source left of the window", 10, 20, -3, 20, 5, 4, true, 0, H - 24, 2, 4, 10, H - 24},
      {"source above the window", 10, 20, 10, H - 2, 5, 4, true, 10, 0, 5, 2, 10, H - 22},
      {"below the window is the display driver's", 10, -50, 10, 20, 5, 4, true, 10, H - 24, 5, 4, 10, H + 46},
      {"wholly left", -20, 20, 10, 20, 5, 4, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    display.commands.clear();
    Raster(c.rasterX, c.rasterY, 1234.4f);
    glCopyPixels(c.x, c.y, c.w, c.h, GL_COLOR);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), c.sent ? 1u : 0u) << c.what;
    if (!c.sent) continue;
    const auto& p = copies[0];
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0], ctx->bufferId) << c.what;
    EXPECT_EQ(p[1], kSharedCommandBufferSize) << c.what;
    // Read the back buffer, draw into it (both eyes), the raster mode above.
    EXPECT_EQ(p[2], kmx::kCopyReadBack | kmx::kCopyDrawBack | kmx::kCopyDrawLeft | kmx::kCopyDrawRight |
                        (ctx->baseHeader & 0xFFFF) << 16)
        << c.what;
    EXPECT_EQ(p[3], engine::Pack(c.sx, c.stop)) << c.what;
    EXPECT_EQ(p[4], engine::Pack(c.cw, c.ch)) << c.what;
    EXPECT_EQ(p[5], engine::Pack(c.dx, c.dtop)) << c.what;
    // The raster depth 1234.4 goes along as the whole number 1234.
    EXPECT_EQ(p[6], 1234u) << c.what;
    // The copy leaves no pixel data in the command buffer.
    EXPECT_TRUE(Only(Command::PutBlk32).empty()) << c.what;
  }
}

TEST_F(CopyPixels, DrawBuffersAndWhatCopiesNothing) {
  const struct {
    uint32_t buffer;
    int32_t bits;
  } table[] = {{GL_FRONT_LEFT, 0x22}, {GL_FRONT_RIGHT, 0x42}, {GL_BACK_LEFT, 0x24}, {GL_BACK_RIGHT, 0x44},
               {GL_FRONT, 0x62},      {GL_BACK, 0x64},        {GL_LEFT, 0x26},      {GL_RIGHT, 0x46},
               {GL_FRONT_AND_BACK, 0x66}, {GL_NONE, -1},      {GL_AUX0, 0}};
  // The combined buffers are unions of the single ones: GL_FRONT 0x62 is 0x22 | 0x42, GL_LEFT 0x26
  // is 0x22 | 0x24. GL_NONE answers -1 and GL_AUX0 answers 0, so the two stay distinguishable.
  for (const auto& t : table) EXPECT_EQ(CopyDrawBits(t.buffer), t.bits) << std::hex << t.buffer;
  Raster(10, 10);
  glDrawBuffer(GL_NONE);
  glCopyPixels(0, 0, 4, 4, GL_COLOR);
  // Back to a real draw buffer, so that the stencil copy is dropped for its type and not for want
  // of a target.
  glDrawBuffer(GL_BACK);
  glCopyPixels(0, 0, 4, 4, GL_STENCIL);  // stencil is not kept
  EXPECT_TRUE(Copies().empty());
  EXPECT_TRUE(reads.empty());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CopyPixels, TransferAndZoomReadTheSourceAndDrawItAgain) {
  const int H = WindowHeight();
  // The simulated screen encodes its coordinates in the colour, x in red and device y in green, so
  // each drawn word names the source pixel it came from. Depth is one constant.
  screen = [](int32_t x, int32_t y, uint32_t kind) {
    return kind == kmx::kReadDepth ? 0x80000000u : (0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
  };
  // Red scale 0.5: drawn at half red, bottom row first in the buffer's reverse.
  Raster(50, 60);
  // A scale other than 1 rules out the driver's direct copy: the pixels are read back, put through
  // the transfer and sent as a block.
  glPixelTransferf(GL_RED_SCALE, 0.5f);
  glCopyPixels(10, 20, 2, 2, GL_COLOR);
  glPixelTransferf(GL_RED_SCALE, 1.0f);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].x, 10);
  EXPECT_EQ(reads[0].y, H - 22);
  EXPECT_TRUE(Copies().empty());
  const auto blocks = Only(Command::PutBlk32);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].words[1], engine::Pack(50, H - 62));
  // Red holds the halved column: 10 gives 5, and 11 gives 5.5, which rounds to 6. Green is not
  // scaled and still shows the device row.
  const uint32_t top = uint32_t(H - 22) << 8, bottom = uint32_t(H - 21) << 8;
  EXPECT_EQ(BlockColors(blocks), (std::vector<uint32_t>{0xFF000005 | top, 0xFF000006 | top, 0xFF000005 | bottom,
                                                        0xFF000006 | bottom}));

  // Zoom (2, 2): every source pixel a 2 x 2 fill.
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  reads.clear();
  glPixelZoom(2, 2);
  glCopyPixels(10, 20, 2, 2, GL_COLOR);
  glPixelZoom(1, 1);
  ASSERT_EQ(reads.size(), 1u);
  const auto fills = Only(Command::RecFill);
  ASSERT_EQ(fills.size(), 4u);
  // Fills follow the source rows upwards, unlike a block, which is sent top row first. The lower
  // source row covers rows 60-61, top H - 62; the last fill is the second pixel of the upper row,
  // at column 52 and rows 62-63, top H - 64.
  EXPECT_EQ(fills[0].words[1], engine::Pack(50, H - 62));  // the bottom source row first
  EXPECT_EQ(fills[0].words[2], engine::Pack(2, 2));
  EXPECT_EQ(fills[3].words[1], engine::Pack(52, H - 64));

  // Depth: the values unchanged, with the raster colour.
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  reads.clear();
  glCopyPixels(10, 20, 1, 1, GL_DEPTH);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].mode & (kmx::kReadKindMask << kmx::kReadKindShift), kReadKindDepth);
  const auto pairs = Only(Command::PutBlk32x);
  ASSERT_EQ(pairs.size(), 1u);
  // Each pixel of this block is a pair, colour first and depth second. A depth copy has no colour
  // of its own, so the raster colour fills the first word.
  EXPECT_EQ(pairs[0].words[4], ctx->prologueImage[kProColor]);
  EXPECT_EQ(pairs[0].words[5], 0x80000000u);

  // A read the display driver refuses draws nothing.
  words.clear();
  ctx->commandWritePointer = ctx->halfStart;
  // An answer of 0 makes the fixture's driver refuse the read; no block may then be built from the
  // unfilled buffer.
  readAnswer = 0;
  glCopyPixels(10, 20, 1, 1, GL_DEPTH);
  EXPECT_TRUE(Only(Command::PutBlk32x).empty());
}

}  // namespace
}  // namespace kmx::icd::test
