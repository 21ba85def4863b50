// Texture images in the mapping layout the display driver loads: level 0,
// the mip chain, argument refusals, texel words, conversion of client images,
// display-list records, and the compaction of a square chain at validation.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state_flags.h"
#include "core/tests/current_context.h"
#include "kmx/engine.h"
#include "pixel/image.h"
#include "pixel/tex_image.h"
#include "state/list_ops.h"

namespace kmx::icd::test {
namespace {

// Drives the GL texture entry points on a context opened over a recording display, then reads the
// driver's mappings word by word instead of rendering. A store goes through glTexImage into the
// current texture object, whose image mapping holds level 0 and whose mipChain mapping holds the
// levels above it. Tests share the fixture's context, so the pending GL error and the command log
// carry over from one call to the next within a test. Conversion tests bypass the store and call
// ConvertTexImage directly, while the list test records stores first and replays them afterwards.
class TexImage : public CurrentContext {
 protected:
  void SetUp() override { Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 202 | kBoardTextureAccel); }
  TextureObject* Tex2D() { return ctx->currentTexture2D; }
  // Looks the view up at each call because a store may replace the mapping; a pointer kept across
  // stores could refer to the old one.
  const uint32_t* Image() { return static_cast<const uint32_t*>(Tex2D()->image.view); }
  const uint32_t* Chain() { return static_cast<const uint32_t*>(Tex2D()->mipChain.view); }
  // Counts the logged commands with this code since the log was last cleared, so a test clears
  // display.commands before the step it measures.
  size_t Count(uint32_t sub) const {
    size_t n = 0;
    for (const auto& c : display.commands) n += c.sub == sub;
    return n;
  }
  // Width and height include the border on both sides: a 3x3 store with border 1 has an inner size
  // of 1x1.
  void Store2D(int level, int w, int h, int border = 0, const void* pixels = nullptr, int components = 4,
               GLenum format = GL_RGBA) {
    glTexImage2D(GL_TEXTURE_2D, level, components, w, h, border, format, GL_UNSIGNED_BYTE, pixels);
  }
};

TEST_F(TexImage, Level0MappingLayout) {
  std::vector<uint32_t> pixels(256 * 256, 0x11223344u);
  Store2D(0, 256, 256, 0, pixels.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const TextureObject* t = Tex2D();
  EXPECT_EQ(t->image.size, 262384u);
  EXPECT_EQ(Image()[0], 0x0101000Bu);
  EXPECT_EQ(Image()[1], 1u);
  EXPECT_EQ(t->sizeCode, 1);
  // Halving 256 eight times gives 1, so level 8 is the last one.
  EXPECT_EQ(t->maxLevel, 8);
  EXPECT_EQ(t->levels[0].texels, Image() + 12);
  EXPECT_EQ(Image()[8], engine::kPutBlk32);
  // Four words precede the texels: the command, a zero, width and height packed as low and high
  // halves, and the number of texel words, 256 * 256 = 65536.
  EXPECT_EQ(Image()[9], 0u);
  EXPECT_EQ(Image()[10], 256u | 256u << 16);
  EXPECT_EQ(Image()[11], 65536u);
  EXPECT_EQ(Image()[12], 0x11223344u);
  EXPECT_EQ(Image()[12 + 65535], 0x11223344u);
  EXPECT_EQ(t->imageChanged, 1);
}

TEST_F(TexImage, ArgumentRefusals) {
  // Accepted cases sit beside the refused ones to pin the limits: 3x4 fails without a border,
  // while 3x3 with border 1 passes because its inner side is 1.
  struct Case {
    GLenum target;
    int level, components, w, h, border;
    GLenum format, type, error;
  } cases[] = {
      {GL_TEXTURE_1D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGB, GL_BITMAP, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, 0x1407, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, -1, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 11, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 0, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 5, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 4, 8, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 4, 3, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 4, 3, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {GL_TEXTURE_2D, 0, 4, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},  // inner size 0
      {GL_TEXTURE_2D, 0, 4, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
      {GL_TEXTURE_2D, 0, 4, 2048, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 4, 8, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      // A level whose side at level 0 would pass 1024 needs more levels than there are.
      {GL_TEXTURE_2D, 1, 4, 1024, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 10, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 10, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " border " << c.border << " level " << c.level);
    glTexImage2D(c.target, c.level, c.components, c.w, c.h, c.border, c.format, c.type, nullptr);
    // Reading the error also clears it, so each case starts with none pending.
    EXPECT_EQ(glGetError(), c.error);
  }
  EnterBegin();
  Store2D(0, 8, 8);
  // The error is read only after leaving the begin state, since glGetError is itself an invalid
  // operation between glBegin and glEnd.
  LeaveBegin();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(TexImage, InnerSizeZeroAndBorders) {
  Store2D(0, 2, 2, 1);
  // The reference stays bound to the level record, so the checks after the second store see its
  // new values.
  const TextureLevel& l0 = Tex2D()->levels[0];
  // 2 - 2 * 1 leaves no inner texels, and the logarithms are then 0 instead of being taken of
  // zero.
  EXPECT_EQ(l0.innerWidth, 0);
  EXPECT_EQ(l0.log2Width, 0);
  EXPECT_EQ(l0.log2Height, 0);
  Store2D(0, 3, 3, 1);
  EXPECT_EQ(l0.innerWidth, 1);
  EXPECT_EQ(l0.width, 3);
  EXPECT_EQ(Image()[10], 3u | 3u << 16);
  // An empty level above 0 lays nothing out and writes nothing.
  Store2D(1, 2, 2, 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(Tex2D()->levels[1].texels, nullptr);
  EXPECT_EQ(Tex2D()->mipChain.view, nullptr);
}

TEST_F(TexImage, ChainFromLevelOne) {
  Store2D(0, 64, 16);
  Store2D(1, 32, 8);
  const TextureObject* t = Tex2D();
  EXPECT_EQ(t->mipChain.size, 1776u);
  EXPECT_EQ(t->chainSquare, 0);
  EXPECT_EQ(t->maxLevel, 6);
  const int sizes[][2] = {{32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  // Word 0 of the chain holds a length, so the first level's block starts at word 1. Each block
  // has 6 header words followed by its texels: level 1 has texels at word 7 and its 32 * 8 texels
  // put level 2's block at word 263.
  uint32_t p = 1;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const TextureLevel& lv = t->levels[k];
    EXPECT_EQ(lv.width, sizes[k - 1][0]);
    EXPECT_EQ(lv.height, sizes[k - 1][1]);
    // Storing level 1 lays out all the smaller levels too, but only the stored one counts as
    // defined.
    EXPECT_EQ(lv.defined, k == 1);
    EXPECT_EQ(lv.texels, Chain() + p + 6);
    EXPECT_EQ(Chain()[p + 2], engine::kPutBlk32);
    EXPECT_EQ(Chain()[p + 4], uint32_t(sizes[k - 1][0]) | uint32_t(sizes[k - 1][1]) << 16);
    EXPECT_EQ(Chain()[p + 5], uint32_t(sizes[k - 1][0] * sizes[k - 1][1]));
    p += 6 + uint32_t(sizes[k - 1][0] * sizes[k - 1][1]);
  }
  // The length leaves out its own word: 6 * 6 header words and 343 texels make 379.
  EXPECT_EQ(Chain()[0], p - 1);
  EXPECT_EQ(t->levels[7].texels, nullptr);
}

TEST_F(TexImage, ChainFromTheSmallestLevelIsSquareAndKeepsIt) {
  Store2D(0, 64, 16);
  const uint32_t one = 0xFF0000FFu;
  // A 1x1 level 6 doubles back to 64x64 at level 0, so level 1 gets a 32x32 slot although level 0
  // was stored as 64x16.
  Store2D(6, 1, 1, 0, &one);
  const TextureObject* t = Tex2D();
  EXPECT_EQ(t->chainSquare, 1);
  EXPECT_EQ(t->maxLevel, 6);
  EXPECT_EQ(t->levels[1].width, 32);
  EXPECT_EQ(t->levels[1].height, 32);
  const uint32_t id = t->mipChain.id;
  void* level1 = t->levels[1].texels;
  // The real 32x8 level fits in its 32x32 slot, so the chain needs no new mapping and the texel
  // already stored in level 6 survives.
  Store2D(1, 32, 8);
  EXPECT_EQ(t->mipChain.id, id);
  EXPECT_EQ(t->levels[1].texels, level1);
  EXPECT_EQ(t->levels[6].defined, 1);
  EXPECT_EQ(*static_cast<uint32_t*>(t->levels[6].texels), one);
}

TEST_F(TexImage, CompactionMovesEveryLevelPointer) {
  Store2D(0, 64, 16);
  std::vector<uint32_t> px(32 * 8);
  const int sizes[][2] = {{1, 1}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}};
  // Level 6 comes first on purpose: its 1x1 size is what makes the chain square. Entries pair with
  // sizes by position.
  const int levels[] = {6, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) {
    // Filling each level with its own number shows later whether its texels moved along with its
    // pointer.
    for (auto& v : px) v = 0xFF000000u | uint32_t(levels[i]);
    Store2D(levels[i], sizes[i][0], sizes[i][1], 0, px.data());
  }
  // Without a square chain at this point the compaction checks below would prove nothing.
  ASSERT_EQ(Tex2D()->chainSquare, 1);
  ctx->enable.texture2D = 1;
  // The filter is assigned to both the texture object and the context's parameters. Direct
  // assignment bypasses the GL calls, so the dirty bits have to be raised by hand before Validate.
  Tex2D()->params.minFilter = ctx->texture.texParams2D.minFilter = GL_LINEAR_MIPMAP_LINEAR;
  Dirty(kDirtyTexture, dirty::kTextureBinding, dirty::kSummaryTexture);
  Validate();
  const TextureObject* t = Tex2D();
  EXPECT_EQ(t->chainSquare, 0);
  // The top byte becomes 7 for levels 0 to 6; it was 1 when only level 0 had been stored.
  EXPECT_EQ(Image()[0] >> 24, 7u);
  EXPECT_EQ(Image()[3], t->mipChain.id);
  uint32_t p = 1;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const TextureLevel& lv = t->levels[k];
    EXPECT_EQ(lv.texels, Chain() + p + 6);
    EXPECT_EQ(Chain()[p + 4], uint32_t(lv.width) | uint32_t(lv.height) << 16);
    // The assertion stops at the first wrong texel, where an expectation could report up to 256
    // for one level.
    for (int i = 0; i < lv.width * lv.height; ++i) ASSERT_EQ(Chain()[p + 6 + i], 0xFF000000u | uint32_t(k));
    p += 6 + uint32_t(lv.width * lv.height);
  }
  EXPECT_EQ(Chain()[0], p - 1);
}

TEST_F(TexImage, RestoringLevel0SmallerKeepsTheMapping) {
  Store2D(0, 64, 64);
  const uint32_t id = Tex2D()->image.id;
  // Drops the commands of the first store so that the counts cover only the stores that follow.
  display.commands.clear();
  Store2D(0, 32, 32);
  EXPECT_EQ(Count(GlCmdReleaseTexture), 0u);
  EXPECT_EQ(Tex2D()->image.id, id);
  EXPECT_EQ(Tex2D()->imageChanged, 1);
  // A larger one evicts the old image and takes a new mapping.
  Store2D(0, 128, 128);
  EXPECT_EQ(Count(GlCmdReleaseTexture), 1u);
  EXPECT_NE(Tex2D()->image.id, id);
}

TEST_F(TexImage, ComponentExpansion) {
  struct Case {
    int components;
    GLenum format;
    uint8_t bytes[4];
    uint32_t texel;
  } cases[] = {
      {1, GL_LUMINANCE, {0x40}, 0xFF404040u},
      {2, GL_LUMINANCE_ALPHA, {0x10, 0x80}, 0x80101010u},
      {3, GL_RGBA, {1, 2, 3, 4}, 0xFF030201u},
      {4, GL_RGBA, {1, 2, 3, 4}, 0x04030201u},
      {4, GL_RED, {9}, 0xFF000009u},
      {4, GL_ALPHA, {9}, 0x09000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texel);
    Store2D(0, 1, 1, 0, c.bytes, c.components, c.format);
    // Red is the lowest byte and alpha the highest. With 3 components the client's alpha 4 is
    // replaced by 255, giving 0xFF030201 instead of 0x04030201.
    EXPECT_EQ(Image()[12], c.texel);
  }
}

TEST_F(TexImage, NullPixelsAreNeverRead) {
  Store2D(0, 4, 4, 0, nullptr, 3);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // With 3 components the texel is black with alpha 255, not an all-zero word.
  EXPECT_EQ(Image()[12], 0xFF000000u);
}

TEST_F(TexImage, NoStorageRecordsOutOfMemoryForBothDimensions) {
  // With no ids left the display can't supply a mapping, which makes the store fail after its
  // arguments have been accepted.
  display.idsLeft = 0;
  Store2D(0, 4, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  glTexImage1D(GL_TEXTURE_1D, 0, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(Tex2D()->image.view, nullptr);
  // The image is marked dirty even though the failed store left no view behind.
  EXPECT_EQ(ctx->dirtyWords[kDirtyTexture] & dirty::kTextureImage, dirty::kTextureImage);
}

TEST_F(TexImage, OneDimensionalChain) {
  glTexImage1D(GL_TEXTURE_1D, 0, 4, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexImage1D(GL_TEXTURE_1D, 1, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const TextureObject* t = ctx->currentTexture1D;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->maxLevel, 3);
  EXPECT_EQ(t->levels[0].innerHeight, 1);
  EXPECT_EQ(t->levels[1].width, 4);
  // The height stays 1 at every level instead of halving to 0.
  EXPECT_EQ(t->levels[1].height, 1);
  // Larger than the largest texture once brought back to level 0.
  glTexImage1D(GL_TEXTURE_1D, 2, 4, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// ---- Conversion of client images ----------------------------------------------------

class Convert : public TexImage {
 protected:
  uint32_t One(GLenum format, GLenum type, const void* pixel) {
    // The preset value makes an output word that was never written show up as a mismatch.
    uint32_t out = 0xDEADBEEF;
    EXPECT_TRUE(ConvertTexImage(ctx, 1, 1, format, type, pixel, &out, false));
    return out;
  }
};

TEST_F(Convert, ElementsScalesAndBiases) {
  const int8_t lo = -128, hi = 127;
  // Signed bytes map by (2c + 1) / 255, so -128 gives -1, limited to 0, and 127 gives exactly 1.
  EXPECT_EQ(One(GL_RED, GL_BYTE, &lo), 0xFF000000u);
  EXPECT_EQ(One(GL_RED, GL_BYTE, &hi), 0xFF0000FFu);
  const int16_t zero = 0;
  EXPECT_EQ(One(GL_LUMINANCE, GL_SHORT, &zero), 0xFF000000u);  // 1/65535 rounds to 0
  const float half[3] = {0.5f, 2.0f, -1.0f};
  // 0.5 * 255 = 127.5 rounds up to 0x80; 2.0 and -1.0 are limited to 255 and 0.
  EXPECT_EQ(One(GL_RGB, GL_FLOAT, half), 0xFF00FF80u);
  ctx->pixel.scale[0] = 2.0f;
  const uint8_t v200 = 200;
  EXPECT_EQ(One(GL_RED, GL_UNSIGNED_BYTE, &v200), 0xFF0000FFu);
  // Restores the red scale so that only the bias acts. The bias also reaches components the format
  // lacks: green is absent, counts as 0 and becomes 0.5, or 0x80.
  ctx->pixel.scale[0] = 1.0f;
  ctx->pixel.bias[1] = 0.5f;
  const uint8_t blue = 0x30;
  EXPECT_EQ(One(GL_BLUE, GL_UNSIGNED_BYTE, &blue), 0xFF308000u);
}

TEST_F(Convert, ColourIndexThroughTheMaps) {
  std::vector<float> red(16, 0.0f);
  red[8] = 1.0f;
  glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 16, red.data());
  ctx->pixel.indexShift = 1;
  ctx->pixel.indexOffset = 2;
  const uint8_t three = 3;
  // Shift comes before offset: (3 << 1) + 2 = 8 hits the one entry set to 1, while 2 gives 6 and
  // reads 0. The mask keeps red alone because the other maps were not loaded.
  EXPECT_EQ(One(GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &three) & 0xFF, 0xFFu);
  const uint8_t two = 2;
  EXPECT_EQ(One(GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &two) & 0xFF, 0u);
}

TEST_F(Convert, BitmapsWithDefaultMapsAndSkips) {
  const uint8_t bits[2] = {0xF8, 0x01};
  uint32_t out[8];
  // The default maps hold a single zero entry each, so both bit values give 0, alpha included.
  EXPECT_TRUE(ConvertTexImage(ctx, 8, 1, GL_COLOR_INDEX, GL_BITMAP, bits, out, false));
  for (uint32_t t : out) EXPECT_EQ(t, 0u);
  // Index 1 maps to white, index 0 to black: the bits read LSB first after 3 skipped.
  const float ones[2] = {0.0f, 1.0f};
  for (GLenum m : {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_I_TO_G, GL_PIXEL_MAP_I_TO_B, GL_PIXEL_MAP_I_TO_A})
    glPixelMapfv(m, 2, ones);
  glPixelStorei(GL_UNPACK_LSB_FIRST, 1);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
  EXPECT_TRUE(ConvertTexImage(ctx, 8, 1, GL_COLOR_INDEX, GL_BITMAP, bits, out, false));
  // After 3 skipped bits, 0xF8 supplies five ones and 0x01 a sixth; the next two bits are 0. The
  // row thus runs across the byte boundary.
  const uint32_t expect[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0, 0};  // 0x3F
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << i;
  // MSB first: 0x80 is the first pixel.
  glPixelStorei(GL_UNPACK_LSB_FIRST, 0);
  // The skip has to go back to 0, or the 2 pixels would start at bit 3 of a one-byte image.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  const uint8_t msb = 0x80;
  EXPECT_TRUE(ConvertTexImage(ctx, 2, 1, GL_COLOR_INDEX, GL_BITMAP, &msb, out, false));
  EXPECT_EQ(out[0], ~0u);
  EXPECT_EQ(out[1], 0u);
}

TEST_F(Convert, RowsUnderAlignment) {
  // 3 RGB pixels a row: 9 bytes, 12 with alignment 4.
  uint8_t image[24] = {};
  // Bytes 9 to 11 stay zero as padding. A reader that ignored the alignment would take them as the
  // fourth pixel and give 0xFF000000 in out[3].
  for (int i = 0; i < 9; ++i) image[i] = uint8_t(i + 1), image[12 + i] = uint8_t(i + 0x11);
  uint32_t out[6];
  EXPECT_TRUE(ConvertTexImage(ctx, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, image, out, false));
  EXPECT_EQ(out[2], 0xFF090807u);
  EXPECT_EQ(out[3], 0xFF131211u);
}

// ---- Display lists -----------------------------------------------------------------

TEST_F(TexImage, ListRecordsReplayTheStore) {
  const uint32_t texels[4] = {1, 2, 3, 4};
  // GL_COMPILE records without executing, so the current texture still has no view until the list
  // is called.
  glNewList(5, GL_COMPILE);
  ListCompileTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  ListCompileTexImage1D(GL_TEXTURE_1D, 0, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  ListCompileTexImage2D(GL_TEXTURE_2D, 0, 4, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);  // recorded as an error
  glEndList();
  EXPECT_EQ(Tex2D()->image.view, nullptr);
  glCallList(5);
  // The refused 3x2 store raises its error at replay, not while compiling, and leaves the 2x2
  // image stored before it in place.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  ASSERT_NE(Image(), nullptr);
  EXPECT_EQ(Image()[10], 2u | 2u << 16);
  // Texels start at word 12, so word 15 is the fourth and last of the 2x2 image.
  EXPECT_EQ(Image()[15], 4u);
  const auto* one = static_cast<const uint32_t*>(ctx->currentTexture1D->image.view);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[13], 2u);
}

}  // namespace
}  // namespace kmx::icd::test
