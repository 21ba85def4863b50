// The encoder against the decoder: every word the builders make is the word
// the engine's documentation prints, and decodes back to the fields it was
// built from.
#include <gtest/gtest.h>

#include "kmx/engine.h"

namespace kmx {
namespace {

using namespace kmx::engine;
namespace prim = kmx::engine::primitive;

// Words as the documentation of the command stream prints them, beside the
// builder expression that writes each.
struct Example {
  // The expected word, written as a literal so that it does not depend on the builders under test.
  uint32_t word;
  // What the builder returns for the same command.
  uint32_t built;
  // Names the row in a failure message, since the loops below share one assertion among all rows.
  const char* what;
};
// In a register list each register sets one low bit: colour, depth and raster mode are bits 0, 2
// and 3, giving 0x0003000D. Reading uses the same mask under another command code, so stipple
// control is 0x00030020 to load and 0x30030020 to read. The table is constexpr, so the builders
// must stay usable in constant expressions. A new row is picked up by both loops over the table.
constexpr Example kExamples[] = {
    {0x00033FF7,
     LoadRegister(Reg::Color, Reg::Background, Reg::Depth, Reg::StipplePattern, Reg::StippleControl, Reg::AlphaTest,
                  Reg::DepthFunction, Reg::RasterFunction, Reg::Plain9, Reg::SmoothLine, Reg::TextureBase,
                  Reg::TextureMode, Reg::Plain13),
     "prologue plain registers"},
    {0x100401FF,
     LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::ModeEnables, Prot::WriteEnables, Prot::PlaneMask,
                      Prot::Prot5, Prot::Prot6, Prot::PaletteSelect, Prot::BufferSelect),
     "prologue protected registers, GDI state"},
    {0x100401FB,
     LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask, Prot::Prot5, Prot::Prot6,
                      Prot::PaletteSelect, Prot::BufferSelect),
     "buffer swap"},
    {0x00030001, LoadRegister(Reg::Color), "foreground colour"},
    {0x00030002, LoadRegister(Reg::Background), "background colour"},
    {0x00030004, LoadRegister(Reg::Depth), "point depth"},
    {0x00030008, LoadRegister(Reg::RasterMode), "raster mode through the plain set"},
    {0x0003000D, LoadRegister(Reg::Color, Reg::Depth, Reg::RasterMode), "bitmap colour, depth and mode"},
    {0x00030020, LoadRegister(Reg::StippleControl), "stipple control"},
    {0x00030030, LoadRegister(Reg::StipplePattern, Reg::StippleControl), "line style"},
    {0x00030080, LoadRegister(Reg::DepthFunction), "depth function"},
    {0x00030100, LoadRegister(Reg::RasterFunction), "engine function code"},
    {0x00030103, LoadRegister(Reg::Color, Reg::Background, Reg::RasterFunction), "GDI colours"},
    {0x00030180, LoadRegister(Reg::DepthFunction, Reg::RasterFunction), "depth function and function code"},
    {0x00030185, LoadRegister(Reg::Color, Reg::Depth, Reg::DepthFunction, Reg::RasterFunction), "clear registers"},
    {0x00030344, LoadRegister(Reg::Depth, Reg::AlphaTest, Reg::RasterFunction, Reg::Plain9), "copy registers"},
    {0x00030400, LoadRegister(Reg::SmoothLine), "smooth-line register"},
    {0x00030800, LoadRegister(Reg::TextureBase), "texture base"},
    {0x00031000, LoadRegister(Reg::TextureMode), "texture mode"},
    {0x10040001, LoadProtRegister(Prot::Origin), "origin"},
    {0x10040002, LoadProtRegister(Prot::RasterMode), "raster mode"},
    {0x10040008, LoadProtRegister(Prot::WriteEnables), "write enables"},
    {0x1004000A, LoadProtRegister(Prot::RasterMode, Prot::WriteEnables), "raster mode and write enables"},
    {0x10040010, LoadProtRegister(Prot::PlaneMask), "plane mask"},
    {0x10040011, LoadProtRegister(Prot::Origin, Prot::PlaneMask), "window origin and plane mask"},
    {0x10040018, LoadProtRegister(Prot::WriteEnables, Prot::PlaneMask), "write enables and plane mask"},
    {0x1004001B, LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask),
     "copy state"},
    {0x10040080, LoadProtRegister(Prot::PaletteSelect), "palette select"},
    {0x10040100, LoadProtRegister(Prot::BufferSelect), "buffer select"},
    {0x1004010A, LoadProtRegister(Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect), "masked state"},
    {0x1004010B, LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::BufferSelect),
     "masking-plane state"},
    {0x10040113, LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::PlaneMask, Prot::BufferSelect),
     "window read state"},
    {0x1004011B,
     LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask, Prot::BufferSelect),
     "copy and mask set-up"},
    {0x10040198, LoadProtRegister(Prot::WriteEnables, Prot::PlaneMask, Prot::PaletteSelect, Prot::BufferSelect),
     "select-bit fill"},
    {0x1004019B,
     LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::WriteEnables, Prot::PlaneMask, Prot::PaletteSelect,
                      Prot::BufferSelect),
     "clear state"},
    {0x30030020, ReadRegister(Reg::StippleControl), "read stipple control"},
    {0x30030001, ReadRegister(Reg::Color), "read colour"},
    {0x30030400, ReadRegister(Reg::SmoothLine), "read smooth-line register"},
    {0x30040113, ReadProtRegister(Prot::Origin, Prot::RasterMode, Prot::PlaneMask, Prot::BufferSelect),
     "read window state"},
    {0x00100000, kNoop, "no-op"},
    {0x10130001, Wait(kWaitRetrace), "wait for the retrace"},
    {0x10080B03, kLoadPalette, "palette load"},
    {0x03000000, RecFill(), "fill"},
    {0x03008400, RecFill(kHostDrawing | kModeDepthTest), "depth-tested fill"},
    {0x13010000, FastRecFill(), "fast fill"},
    {0x05000000, BitBlt(), "screen copy"},
    {0x14000000, PutBitMap(), "transparent bitmap"},
    {0x14000800, PutBitMap(kBitMapOpaque), "opaque bitmap"},
    {0x14008800, PutBitMap(kHostDrawing | kBitMapOpaque), "host opaque bitmap"},
    {0x14010000, PutBlk8(), "8-bit block"},
    {0x14020000, PutBlk32(), "32-bit block"},
    {0x14028000, PutBlk32(kHostDrawing), "host 32-bit block"},
    {0x14030000, PutBlk32x(), "two-word block"},
    {0x34010000, GetBlk8(), "8-bit read"},
    {0x34020000, GetBlk32(), "32-bit read"},
    {0x34028000, GetBlk32(kHostDrawing), "host 32-bit read"},
    {0x34030000, GetBlk32x(), "two-word read"},
    {0x01000038, Vec(prim::FormatBits(0, false, false, 0, false), kVecGdiMode), "GDI polyline"},
    {0x0100403C, Vec(0, kVecGdiMode | kModeStippled | kModeStippleContinues), "styled polyline"},
    {0x06000020, PutPix(0, kPutPixGdiMode), "GDI pixels"},
    {0x06000000, PutPix(0, 0), "points"},
    {0x06200000, PutPix(prim::PointFormatBits(2, false), 0), "points with float colours"},
    {0x06600000, PutPix(prim::PointFormatBits(2, true), 0), "points with float colours and alpha"},
    {0x02000000, Tri(prim::FormatBits(0, false, false, 0, false), 0), "packed triangle strip"},
    {0x02020000, Tri(prim::FormatBits(2, false, false, 0, false), 0), "float triangle strip"},
    {0x020E0000, Tri(prim::FormatBits(2, true, true, 0, false), 0), "textured, depth"},
    {0x02220000, Tri(prim::FormatBits(2, false, false, 2, false), 0), "float colours"},
    {0x022E0000, Tri(prim::FormatBits(2, true, true, 2, false), 0), "textured, depth, colours"},
    {0x02620000, Tri(prim::FormatBits(2, false, false, 2, true), 0), "colours with alpha"},
    {0x026E0000, Tri(prim::FormatBits(2, true, true, 2, true), 0), "everything"},
    {0x01020000, Vec(prim::FormatBits(2, false, false, 0, false), 0), "float line"},
    {0x01660000, Vec(prim::FormatBits(2, true, false, 2, true), 0), "line with depth and colours"},
    {0x016E0002, Vec(prim::FormatBits(2, true, true, 2, true), kModeSegments), "independent lines"},
};

TEST(EngineWordsTest, BuildersWriteTheDocumentedWords) {
  // The built word is printed again in hex because the test library prints integers in decimal,
  // which is hard to match with the table.
  for (const Example& e : kExamples) EXPECT_EQ(e.built, e.word) << e.what << ": " << Hex(e.built);
}

// Runs the table the other way: a word is split into command, sub-operation and operand, then put
// together again. A bit that belonged to none of the three would be lost and the words would
// differ.
TEST(EngineWordsTest, DecodedFieldsEncodeBackToTheWord) {
  for (const Example& e : kExamples) {
    const Command c = Classify(e.word);
    // Stops the test at an unknown word, because its fields could not be encoded again without a
    // command.
    ASSERT_NE(c, Command::None) << e.what;
    EXPECT_EQ(CommandWord(c, SubOperation(e.word), Operand(e.word)), e.word) << e.what;
  }
}

TEST(EngineWordsTest, EveryCommandKindClassifiesAsItself) {
  // Relies on the enumerators running from 0 to kCommandCount - 1 without gaps, so a new command
  // must be added inside that range and counted.
  for (int i = 0; i < kCommandCount; ++i) {
    const Command c = static_cast<Command>(i);
    EXPECT_EQ(Classify(CommandWord(c)), c) << CommandName(c);
    // The index must depend on the command alone, so a non-zero sub-operation is put in to show
    // that it does not disturb the result.
    EXPECT_EQ(CommandIndex(CommandWord(c, 0x1234)), i) << CommandName(c);
  }
  // The end markers travel in the same stream as commands, so the classifier must not take either
  // for one.
  EXPECT_EQ(Classify(kVertexEnd), Command::None);
  EXPECT_EQ(Classify(kPointEnd), Command::None);
}

TEST(EngineWordsTest, RegisterListsDecodeToTheirRegisters) {
  // The three registers are bits 0, 2 and 10, so the mask is 0x405 and the word is 0x00030405.
  const uint32_t w = LoadRegister(Reg::Color, Reg::Depth, Reg::SmoothLine);
  // One value follows the command word for each bit set in its mask.
  const uint32_t words[] = {w, 1, 2, 3};
  // Values go to registers in rising bit order, so 1, 2 and 3 land in r0, r2 and r10. The text is
  // compared exactly, including the hex width and the final newline.
  EXPECT_EQ(DescribeStream(words, 4), "LoadRegister r0=0x00000001 r2=0x00000002 r10=0x00000003\n");
  // Building from a ready-made mask must give the same word as naming the registers.
  EXPECT_EQ(LoadRegisterMask(RegisterMask(Reg::Color, Reg::Depth, Reg::SmoothLine)), w);
  // The protected set has its own numbering and command code, so it is checked separately.
  EXPECT_EQ(LoadProtRegisterMask(RegisterMask(Prot::BufferSelect)), LoadProtRegister(Prot::BufferSelect));
}

TEST(EngineWordsTest, VertexFormatsEncodeBackToTheirFields) {
  // A format is seven bits wide, so this tries all 128 values, including combinations the builders
  // would not produce.
  for (uint32_t f = 0; f < 0x80; ++f) {
    // The decoder takes the format where it sits in a command word, from bit 16 up, while
    // FormatBits returns it unshifted.
    const prim::Format d = prim::DecodeFormat(f << 16);
    // Bit 22 counts only after float or double colours.
    const uint32_t expected = d.color >= 2 ? f : f & ~0x40u;
    // With colour format 2, 0x62 comes back whole. 0x42 has the alpha bit but no colours, so it
    // comes back as 0x02.
    EXPECT_EQ(prim::FormatBits(d), expected) << "format " << f;
    // The mode bit is set here to show that it stays out of the format when the word is taken
    // apart.
    EXPECT_EQ(SubOperation(Tri(prim::FormatBits(d), kModeOwnMode)), expected);
  }
}

TEST(EngineWordsTest, ImageAndBlockCountWords) {
  // The top byte of the first word is 0x80 for the true flag, 0x40 present in both words, and the
  // bit offset 13 = 0x0D, which add up to 0xCD. The second has no flag and offset 5, giving 0x45.
  const uint32_t padded = ImageWord(13, true, 3), packed = ImageWord(5, false, 2);
  EXPECT_EQ(padded, 0xCD000003u);
  EXPECT_EQ(packed, 0x45000002u);
  // The offset must come back without the two flag bits above it.
  EXPECT_EQ(ImageBitOffset(padded), 13u);
  // The mask leaves the count alone, dropping the flags and the offset in the top byte.
  EXPECT_EQ(padded & kImageCountMask, 3u);
  // The same top two bits as a padded image word with offset 0, above a count of 2.
  EXPECT_EQ(Blk8CountWord(2), 0xC0000002u);
  // Negative origins are cut to 13 bits: -1 becomes 0x1FFF in the low half and -2 becomes 0x1FFE
  // in the high half. Without the cut, the sign bits of x would spill into y.
  EXPECT_EQ(OriginWord(-1, -2), 0x1FFE1FFFu);
  // Palettes are 0x100 entries apart, so entry 0x10 of palette 3 is at 3 * 0x100 + 0x10.
  EXPECT_EQ(PaletteAddress(3, 0x10), 0x310u);
}

}  // namespace
}  // namespace kmx
