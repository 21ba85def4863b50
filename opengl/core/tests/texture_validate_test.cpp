// Texture validation: which texture, hardware or software, the texture mode
// register, eviction and the per-half texture references.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "core/state_flags.h"
#include "core/validate.h"
#include "current_context.h"

namespace kmx::icd::test {
namespace {

// Builds textures by hand in the context's default objects, runs validation on them, and checks
// the chosen path, the mode register, the memory accounting and the release commands caught by the
// fake display. Define fills the level records, with Log2 giving the size exponents, and backs
// them with real file mappings. Enable2D switches texturing on, and Revalidate marks the binding
// changed and validates. That mark is needed because the tests write fields directly instead of
// going through GL calls. The fixture owns the mappings and has to hide them from the driver
// before the context goes away.
int Log2(int v) {
  int n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}

class Textures : public CurrentContext {
 protected:
  // Handle and view of every Map call, including mappings a texture no longer uses, so TearDown
  // can free them all.
  std::vector<std::pair<HANDLE, void*>> mappings;

  void SetUp() override { Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 204 | kBoardTextureAccel); }
  void TearDown() override {
    for (auto& m : mappings) {
      UnmapViewOfFile(m.second);
      CloseHandle(m.first);
    }
    // The default objects' mappings are the test's: keep the driver off them.
    if (ctx) ctx->defaultTexture1D.image = ctx->defaultTexture2D.image = TextureMappingDesc{};
    if (ctx) ctx->defaultTexture1D.mipChain = ctx->defaultTexture2D.mipChain = TextureMappingDesc{};
    // Has to come last, since the lines above still write to ctx and the driver must find the
    // descriptors empty when it shuts down.
    CurrentContext::TearDown();
  }

  TextureMappingDesc Map(uint32_t words, uint32_t id) {
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, which starts out as zeros.
    // The size is in words, so it is multiplied by 4 for bytes.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, words * 4, nullptr);
    void* view = MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    mappings.push_back({h, view});
    return {words * 4, id, h, view};
  }

  // A texture of `levels` levels from width x height down, every level present.
  void Define(TextureObject* tex, int width, int height, int components, int levels, int sizeCode = 1) {
    int w = width, h = height;
    // One word leads the chain, and every level below the base adds 6 header words and its texels.
    // For 8 x 4 with four levels that is 1 + 14 + 8 + 7 = 30 words.
    uint32_t chainWords = 1;
    for (int l = 0; l < levels; ++l) {
      TextureLevel& lv = tex->levels[l];
      // Wipes what an earlier Define in the same test left, such as texel pointers or a broken
      // size.
      lv = TextureLevel{};
      lv.width = lv.innerWidth = w;
      lv.height = lv.innerHeight = h;
      lv.log2Width = Log2(w);
      lv.log2Height = Log2(h);
      lv.defined = 1;
      lv.components = components;
      if (l > 0) chainWords += 6 + uint32_t(w * h);
      // Each side halves until it reaches 1 and stays there: 8 x 4, 4 x 2, 2 x 1, 1 x 1.
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    tex->maxLevel = levels - 1;
    tex->sizeCode = sizeCode;
    // Room for 8 leading words and the base level. Adding the target to the id keeps the 1D and 2D
    // mappings apart.
    tex->image = Map(8 + uint32_t(width * height), 0x100 + uint32_t(tex->target));
    if (levels > 1) tex->mipChain = Map(chainWords, 0x200 + uint32_t(tex->target));
    // A filter that uses mipmaps needs the complete chain, so a texture with one level gets a
    // plain filter.
    tex->params.minFilter = levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    tex->params.wrapS = tex->params.wrapT = GL_REPEAT;
    tex->imageChanged = 1;
  }

  void Enable2D() {
    ctx->enable.texture2D = 1;
    ctx->texture.texEnvMode = GL_MODULATE;
  }
  void Revalidate() {
    Dirty(kDirtyTexture, dirty::kTextureBinding, dirty::kSummaryTexture);
    Validate();
  }
  // Both bits mean the hardware textures, kFlagTexture alone means software does, and 0 means
  // texturing is off.
  uint32_t Flags() const { return ctx->stateFlags & (kFlagHwTexture | kFlagTexture); }
  size_t Releases() const {
    size_t n = 0;
    for (const auto& c : display.commands) n += c.sub == GlCmdReleaseTexture;
    return n;
  }
};

TEST_F(Textures, TwoDimensionalWinsOverOneDimensional) {
  Define(&ctx->defaultTexture1D, 64, 1, 3, 1);
  Define(&ctx->defaultTexture2D, 64, 64, 3, 1);
  ctx->enable.texture1D = 1;
  Enable2D();
  Revalidate();
  EXPECT_EQ(ctx->activeTexture, &ctx->defaultTexture2D);
  EXPECT_EQ(Flags(), kFlagHwTexture | kFlagTexture);
  // The 1D texture was enabled all along and takes over as soon as 2D is switched off.
  ctx->enable.texture2D = 0;
  Revalidate();
  EXPECT_EQ(ctx->activeTexture, &ctx->defaultTexture1D);
}

TEST_F(Textures, TextureMatrixOrGenerationSelectsGeneratedCoordinates) {
  struct Case {
    bool moved, gen;
    VertexFn proc;
  } cases[] = {{false, false, &TexCoordPassThrough},
               {true, false, &TexGenProc},
               {false, true, &TexGenProc},
               {true, true, &TexGenProc}};
  for (const Case& c : cases) {
    // One changed scale is enough to make the matrix differ from the identity, and 1.0 restores it
    // for the next case.
    ctx->textureTop->matrix[5] = c.moved ? 2.0f : 1.0f;
    ctx->enable.texGen[2] = c.gen;
    Dirty(kDirtyTexture, dirty::kTextureMatrix | dirty::kTextureGenEnable, dirty::kSummaryTexture);
    Validate();
    // One routine serves both a moved matrix and generation, so only the two flags tell the cases
    // apart.
    EXPECT_EQ(ctx->texCoordProc, c.proc);
    EXPECT_EQ((ctx->stateFlags & kFlagTextureMatrix) != 0, c.moved);
    EXPECT_EQ((ctx->stateFlags & kFlagTexGen) != 0, c.gen);
  }
}

TEST_F(Textures, IncompleteOrUnsupportedTexturesTurnTexturingOff) {
  struct Case {
    const char* what;
    int components, levels;
    GLenum env;
    int missingLevel;
  } cases[] = {
      {"decal luminance", 1, 1, GL_DECAL, -1}, {"blend rgb", 3, 1, GL_BLEND, -1},
      {"no image", 3, 1, GL_MODULATE, 0},      {"mip level missing", 3, 7, GL_MODULATE, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* tex = &ctx->defaultTexture2D;
    Define(tex, 64, 64, c.components, c.levels);
    if (c.missingLevel >= 0) tex->levels[c.missingLevel].defined = 0;
    Enable2D();
    ctx->texture.texEnvMode = c.env;
    Revalidate();
    EXPECT_EQ(Flags(), 0u);
    // -1 is an empty chain: no reference to a texture may be left in the buffer header.
    EXPECT_EQ(BufferHeader(ctx)->textureChain, -1);
  }
  // Texturing and GL_MODULATE are still set from the last case. Level 4 of a 64-wide texture has
  // to be 64 / 16 = 4 wide.
  Define(&ctx->defaultTexture2D, 64, 64, 3, 7);
  ctx->defaultTexture2D.levels[4].width = 5;  // wrong size for its level
  Revalidate();
  EXPECT_EQ(Flags(), 0u);
}

TEST_F(Textures, SoftwareTexturingSendsNoReference) {
  struct Case {
    const char* what;
    GLenum wrapS, wrapT, env;
    int components;
    bool accel;
  } cases[] = {
      {"clamp s", GL_CLAMP, GL_REPEAT, GL_MODULATE, 3, true},
      {"clamp t", GL_REPEAT, GL_CLAMP, GL_MODULATE, 3, true},
      {"decal rgba", GL_REPEAT, GL_REPEAT, GL_DECAL, 4, true},
      {"board without texturing", GL_REPEAT, GL_REPEAT, GL_MODULATE, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* tex = &ctx->defaultTexture2D;
    Define(tex, 32, 32, c.components, 1);
    tex->params.wrapS = c.wrapS;
    tex->params.wrapT = c.wrapT;
    Enable2D();
    ctx->texture.texEnvMode = c.env;
    // Changed behind the context's back, so the next validation must look at the board flags again
    // and not rely on an earlier answer.
    BoardFlags = c.accel ? (204 | kBoardTextureAccel) : 204;
    display.commands.clear();
    Revalidate();
    EXPECT_EQ(Flags(), kFlagTexture);
    EXPECT_EQ(BufferHeader(ctx)->textureChain, -1);
    EXPECT_EQ(Releases(), 0u);
  }
  BoardFlags = 204 | kBoardTextureAccel;
}

TEST_F(Textures, ChangedImageIsDroppedBeforeItsNewReference) {
  TextureObject* tex = &ctx->defaultTexture2D;
  Define(tex, 64, 32, 4, 1, 2);
  Enable2D();
  int32_t chainAtRelease = 0;
  // Stands in for the fake display to catch the state of the chain at the moment of the release.
  // The board must drop the old image before the buffer refers to the new one, so the chain still
  // has to be empty then.
  kmx::test::SetEscapeHook([&](const kmx::test::EscapeCall& call) -> ULONG {
    uint32_t sub;
    std::memcpy(&sub, call.in, 4);
    if (sub == GlCmdReleaseTexture) chainAtRelease = BufferHeader(ctx)->textureChain;
    return 1;
  });
  uint32_t* from = ctx->commandWritePointer;
  Revalidate();
  display.Reinstall();
  EXPECT_EQ(chainAtRelease, -1);
  EXPECT_EQ(tex->imageChanged, 0);
  // Only the first two words are a register record. The texture reference starts right behind them
  // and would not decode as a command.
  DecodedStream d = Decode(from, from + 2);
  // The low bits hold the size exponents, 5 for height 32 and 6 for width 64.
  EXPECT_EQ(d.plain[12], 0x500000u | 5u << 4 | 6u);  // linear, 64 x 32, modulate
  EXPECT_EQ(ctx->prologueImage[kProTextureMode], d.plain[12]);
  const RequestBufferHeader* h = BufferHeader(ctx);
  // The chain holds a position in words from the start of the buffer, not an address.
  ASSERT_EQ(uint32_t(h->textureChain), uint32_t(from + 2 - reinterpret_cast<uint32_t*>(ctx->bufferView)));
  EXPECT_EQ(from[2], tex->image.id);
  EXPECT_EQ(from[3], 2u);
  EXPECT_EQ(from[4], 0xFFFFFFFFu);
  EXPECT_EQ(ctx->textureBytesUsed, 262144u);
  EXPECT_EQ(static_cast<uint32_t*>(tex->image.view)[0] >> 24, 1u);

  // Unchanged: referenced again without a release.
  display.commands.clear();
  Revalidate();
  EXPECT_EQ(Releases(), 0u);
  // Memory is counted per reference, so using the same image twice within a half counts it twice.
  EXPECT_EQ(ctx->textureBytesUsed, 2u * 262144u);
}

TEST_F(Textures, MipmapTexturesLoadTheChainAndLeavingMipmapsDropsIt) {
  TextureObject* tex = &ctx->defaultTexture2D;
  Define(tex, 16, 16, 3, 5);
  tex->params.minFilter = GL_NEAREST_MIPMAP_NEAREST;
  Enable2D();
  uint32_t* from = ctx->commandWritePointer;
  Revalidate();
  auto* image = static_cast<uint32_t*>(tex->image.view);
  // The top byte of the first image word is the number of levels, here 16, 8, 4, 2 and 1; without
  // mipmaps it is 1.
  EXPECT_EQ(image[0] >> 24, 5u);
  EXPECT_EQ(image[3], tex->mipChain.id);
  EXPECT_EQ(Decode(from, from + 2).plain[12], 0x500000u | 0x7000u | 4u << 4 | 4u);
  EXPECT_EQ(ctx->textureByteLimit, MipTextureMemoryLimit);
  EXPECT_EQ(Releases(), 1u);

  display.commands.clear();
  tex->params.minFilter = GL_LINEAR;  // the board still holds the whole chain
  Revalidate();
  EXPECT_EQ(image[0] >> 24, 1u);
  // The image did not change, yet leaving the mipmaps needs a release, because the loaded copy no
  // longer matches the level count.
  EXPECT_EQ(Releases(), 1u);
}

TEST_F(Textures, NonSquareChainIsRepackedWithinItsMapping) {
  TextureObject* tex = &ctx->defaultTexture2D;
  Define(tex, 8, 4, 3, 4);  // 8x4, 4x2, 2x1, 1x1
  // Asks validation to repack the chain; the flag goes back to 0 only when that has succeeded.
  tex->chainSquare = 1;
  uint32_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  tex->levels[2].texels = texels;
  tex->levels[3].texels = texels + 2;
  Enable2D();
  Revalidate();
  EXPECT_EQ(Flags(), kFlagHwTexture | kFlagTexture);
  auto* m = static_cast<uint32_t*>(tex->mipChain.view);
  // Level 1 has its header in words 1 to 6: the size as height above width, then the word count, 2
  // * 4 = 8. Its texels fill words 7 to 14, so the next header starts at 15.
  EXPECT_EQ(m[5], 2u << 16 | 4u);
  EXPECT_EQ(m[6], 8u);
  uint32_t p = 7 + 8;
  EXPECT_EQ(m[p + 2], engine::PutBlk32());
  EXPECT_EQ(m[p + 4], 1u << 16 | 2u);
  EXPECT_EQ(m[p + 6], 1u);
  EXPECT_EQ(m[p + 7], 2u);
  p += 6 + 2;
  EXPECT_EQ(m[p + 6], 3u);
  // The first word counts everything after itself: the last texel sits at 23 + 6 = 29, in a chain
  // of 30 words.
  EXPECT_EQ(m[0], p + 6 + 1 - 1);
  EXPECT_EQ(tex->chainSquare, 0);

  // A chain mapping too small for the levels is not written past its end.
  Define(tex, 8, 4, 3, 4);
  tex->chainSquare = 1;
  // Four words where 30 are needed: the repack has to give up, leave its request standing and let
  // software do the texturing.
  tex->mipChain = Map(4, 0x333);
  tex->levels[2].texels = texels;
  tex->levels[3].texels = texels;
  Revalidate();
  EXPECT_EQ(Flags(), kFlagTexture);
  EXPECT_EQ(tex->chainSquare, 1);
}

TEST_F(Textures, HalfReferencesStayUnderTheBoardLimit) {
  // Board 204: 1,310,720 bytes per half for mip-mapped textures; size code 3 is 1 MB.
  TextureObject* tex = &ctx->defaultTexture2D;
  Define(tex, 16, 16, 3, 5, 3);
  Enable2D();
  Revalidate();
  EXPECT_EQ(ctx->textureBytesUsed, 1048576u);
  EXPECT_TRUE(display.commands.empty() || display.commands.back().sub != GlCmdFlushBuffer);
  uint32_t* oldHalf = ctx->halfStart;
  // Two references would make 2,097,152 bytes, above the limit of 1,310,720. The old half is
  // handed over and the count starts again with this one reference.
  Revalidate();  // a second reference would pass the limit: a new half takes it
  EXPECT_NE(ctx->halfStart, oldHalf);
  EXPECT_EQ(display.commands.back().sub, GlCmdFlushBuffer);
  EXPECT_EQ(ctx->textureBytesUsed, 1048576u);
  EXPECT_LE(ctx->textureBytesUsed, MipTextureMemoryLimit);
  // The new half opens with the reference, so the chain points at its very first word.
  EXPECT_EQ(uint32_t(BufferHeader(ctx)->textureChain), uint32_t(ctx->halfStart - reinterpret_cast<uint32_t*>(ctx->bufferView)));
}

}  // namespace
}  // namespace kmx::icd::test
