// Format and type indices, client image layout and unpacking.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel/image.h"

namespace kmx::icd {
namespace {

// Checks the arithmetic between GL image arguments and bytes in client memory. Format and type
// enums become table indices, which LayoutClientImage takes, while ComputeImageSize and
// UnpackClientImage take the enums themselves. The PixelStoreModes initialisers run swap bytes,
// LSB first, row length, skip rows, skip pixels, alignment. The tests are tables of hand-computed
// cases and share no state, so a new case needs only a new row.
TEST(PixelIndices, FormatsAndTypesMapToTheirTables) {
  struct Case {
    uint32_t format;
    int32_t index, components;
  };
  const Case formats[] = {
      {GL_COLOR_INDEX, 0, 1},      {GL_STENCIL_INDEX, 1, 1}, {GL_DEPTH_COMPONENT, 2, 1}, {GL_RED, 3, 1},
      {GL_ALPHA, 6, 1},            {GL_RGB, 7, 3},           {GL_RGBA, 8, 4},            {GL_LUMINANCE, 9, 1},
      {GL_LUMINANCE_ALPHA, 10, 2}, {kPaletteIndexFormat, 11, 1}, {0x190B, -1, 0},        {GL_BITMAP, -1, 0},
  };
  for (const Case& c : formats) {
    EXPECT_EQ(FormatIndexOf(c.format), c.index) << std::hex << c.format;
    // An unknown enum gives index -1, which must not reach the table lookup.
    if (c.index >= 0) {
      EXPECT_EQ(FormatComponentCount[c.index], c.components) << std::hex << c.format;
    }
  }
  // No enum in the list above maps to this index, so its entry is checked directly.
  EXPECT_EQ(FormatComponentCount[kFormatColorPalette], 2);
  struct TypeCase {
    uint32_t type;
    int32_t index, size;
  };
  // A bitmap has element size 1 although its pixels are single bits; width is rounded up to bytes
  // elsewhere.
  const TypeCase types[] = {{GL_BYTE, 0, 1},  {GL_UNSIGNED_BYTE, 1, 1}, {GL_SHORT, 2, 2},
                            {GL_UNSIGNED_SHORT, 3, 2}, {GL_INT, 4, 4}, {GL_UNSIGNED_INT, 5, 4},
                            {GL_FLOAT, 6, 4}, {GL_BITMAP, 7, 1},        {0x1407, -1, 0}};
  for (const TypeCase& c : types) {
    EXPECT_EQ(TypeIndexOf(c.type), c.index) << std::hex << c.type;
    if (c.index >= 0) {
      EXPECT_EQ(TypeElementSize[c.index], c.size) << std::hex << c.type;
    }
  }
}

TEST(ImageSize, TightlyPackedBytesInSixtyFourBits) {
  uint64_t n = 0;
  // Ten one-bit pixels round up to 2 bytes a row, and three rows make 6.
  ASSERT_TRUE(ComputeImageSize(10, 3, GL_COLOR_INDEX, GL_BITMAP, &n));
  EXPECT_EQ(n, 6u);
  // 5 pixels x 3 components x 2 bytes is 30 bytes a row, 60 for two rows.
  ASSERT_TRUE(ComputeImageSize(5, 2, GL_RGB, GL_SHORT, &n));
  EXPECT_EQ(n, 60u);
  // 2^31 - 1 squared times 16 bytes does not fit a pointer difference.
  EXPECT_FALSE(ComputeImageSize(INT32_MAX, INT32_MAX, GL_RGBA, GL_FLOAT, &n));
  // 2^32 pixels of 16 bytes: the product must be formed in 64 bits, or it would wrap to 0.
  ASSERT_TRUE(ComputeImageSize(65536, 65536, GL_RGBA, GL_FLOAT, &n));
  EXPECT_EQ(n, uint64_t(1) << 36);
}

TEST(ImageLayout, StridesSkipsAndBitOffsets) {
  struct Case {
    const char* what;
    PixelStoreModes store;
    int32_t width, height;
    uint32_t format, type;
    uint64_t rowBytes, firstByte;
    // Bits to skip inside the first byte; nonzero only for bitmaps. Skipping 11 pixels gives byte
    // 1, bit 3.
    uint32_t bitOffset;
    // Counted from the client's base pointer, skips included, with the last row unpadded. Two
    // skipped rows of 16 bytes and one skipped pixel of 8 start the image at 40; one stride of 16
    // and a last row of 16 end it at 72. An image without pixels spans 0 bytes, whatever the
    // skips.
    uint64_t spanBytes;
  };
  const Case cases[] = {
      {"3-wide RGB bytes, alignment 4", {0, 0, 0, 0, 0, 4}, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 12, 0, 0, 21},
      {"row length 10, alignment 4", {0, 0, 10, 0, 0, 4}, 3, 1, GL_RGB, GL_UNSIGNED_BYTE, 32, 0, 0, 9},
      {"skip rows and pixels", {0, 0, 0, 2, 1, 1}, 2, 2, GL_RGBA, GL_SHORT, 16, 40, 0, 72},
      {"bitmap skip pixels 11", {0, 0, 16, 0, 11, 1}, 5, 1, GL_COLOR_INDEX, GL_BITMAP, 2, 1, 3, 2},
      {"bitmap, alignment 8", {0, 0, 0, 1, 0, 8}, 9, 2, GL_COLOR_INDEX, GL_BITMAP, 8, 8, 0, 18},
      {"empty image", {0, 0, 0, 5, 5, 4}, 0, 7, GL_RGBA, GL_FLOAT, 0, 80, 0, 0},
  };
  for (const Case& c : cases) {
    ImageLayout l{};
    ASSERT_TRUE(LayoutClientImage(c.store, c.width, c.height, FormatIndexOf(c.format), TypeIndexOf(c.type), &l))
        << c.what;
    EXPECT_EQ(l.rowBytes, c.rowBytes) << c.what;
    EXPECT_EQ(l.firstByte, c.firstByte) << c.what;
    EXPECT_EQ(l.bitOffset, c.bitOffset) << c.what;
    EXPECT_EQ(l.spanBytes, c.spanBytes) << c.what;
  }
}

TEST(ImageLayout, SizesPastSixtyFourBitsAreRefused) {
  const PixelStoreModes cases[] = {
      {0, 0, INT32_MAX, INT32_MAX, 0, 8},          // skip rows x a huge row
      {0, 0, INT32_MAX, 0, INT32_MAX, 8},          // fine alone, with many rows it is not
  };
  ImageLayout l;
  // A row is close to 2^35 bytes, so skipping INT32_MAX of them needs about 2^66.
  EXPECT_FALSE(LayoutClientImage(cases[0], 4, 4, kFormatRgba, kTypeFloat, &l));
  EXPECT_FALSE(LayoutClientImage(cases[1], 4, INT32_MAX, kFormatRgba, kTypeFloat, &l));
  // With one row only the pixel skip counts, about 2^35 bytes plus 64 for the four pixels, which
  // fits.
  EXPECT_TRUE(LayoutClientImage(cases[1], 4, 1, kFormatRgba, kTypeFloat, &l));
  // An image that would wrap the address space from its base.
  ASSERT_TRUE(LayoutClientImage(PixelStoreModes{0, 0, 0, 0, 0, 4}, 1024, 1024, kFormatRgba, kTypeFloat, &l));
  // The image spans 16 MiB but the base lies 100 bytes below the top of the address space.
  EXPECT_FALSE(ImageAddressable(reinterpret_cast<void*>(UINTPTR_MAX - 100), l));
  EXPECT_FALSE(ImageAddressable(nullptr, l));
}

TEST(Unpack, BitmapsComeOutLeastSignificantBitFirst) {
  struct Case {
    const char* what;
    PixelStoreModes store;
    int32_t width;
    std::vector<uint8_t> source;
    std::vector<uint8_t> out;
  };
  // Output bits start at bit 0 whatever the source order. With 3 pixels skipped, LSB-first 0xF8
  // gives five ones and bit 0 of 0x01 a sixth, hence 0x3F; MSB-first 0x1F, 0x80 gives the same
  // six.
  const Case cases[] = {
      {"MSB first 0x80", {0, 0, 0, 0, 0, 1}, 8, {0x80}, {0x01}},
      {"LSB first copied", {0, 1, 0, 0, 0, 1}, 12, {0x5A, 0x0F}, {0x5A, 0x0F}},
      {"skip 3, LSB first, 8 pixels", {0, 1, 16, 0, 3, 1}, 8, {0xF8, 0x01}, {0x3F}},
      // Only the first source byte holds the 5 pixels: the next is not read.
      {"skip 3, 5 pixels", {0, 1, 0, 0, 3, 1}, 5, {0xF8}, {0x1F}},
      {"skip 3, MSB first", {0, 0, 16, 0, 3, 1}, 8, {0x1F, 0x80}, {0x3F}},
  };
  for (const Case& c : cases) {
    // The 0xEE fill exposes output bits that the unpacker leaves unwritten.
    std::vector<uint8_t> out(c.out.size(), 0xEE);
    ASSERT_TRUE(UnpackClientImage(c.store, c.width, 1, GL_COLOR_INDEX, GL_BITMAP, c.source.data(), out.data()))
        << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(Unpack, RowsArePackedAndElementsSwapped) {
  // 3-pixel RGB rows with alignment 4: a stride of 12, rows of 9.
  const uint8_t rgb[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  std::vector<uint8_t> out(18);
  // The three 0xEE padding bytes after the first row must not appear in the output.
  ASSERT_TRUE(UnpackClientImage(PixelStoreModes{0, 0, 0, 0, 0, 4}, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, rgb, out.data()));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  const uint8_t shorts[4] = {0x12, 0x34, 0x56, 0x78};
  std::vector<uint8_t> swapped(4);
  // Swapping works within each 2-byte element, so the two pixels keep their order.
  ASSERT_TRUE(UnpackClientImage(PixelStoreModes{1, 0, 0, 0, 0, 1}, 2, 1, GL_LUMINANCE, GL_SHORT, shorts,
                                swapped.data()));
  EXPECT_EQ(swapped, (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56}));
  std::vector<uint8_t> word(4);
  // The same four bytes as one float are reversed as a whole: the element size sets the swap unit.
  ASSERT_TRUE(UnpackClientImage(PixelStoreModes{1, 0, 0, 0, 0, 1}, 1, 1, GL_RED, GL_FLOAT, shorts, word.data()));
  EXPECT_EQ(word, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));

  EXPECT_FALSE(UnpackClientImage(PixelStoreModes{0, 0, 0, 0, 0, 4}, 1, 1, 0x1234, GL_UNSIGNED_BYTE, rgb, out.data()));
}

}  // namespace
}  // namespace kmx::icd
