// The board texture cache: where textures land on board 202 and on board 204
// with texture memory, references rewritten into texture base loads, reloads
// for a second screen, release, requests that do not fit, and hostile
// texture mappings refused without reading outside them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "device.h"
#include "display_state.h"
#include "kmx/base_test.h"
#include "kmx/cmdbuf.h"
#include "kmx/engine.h"
#include "kmx/escape.h"
#include "kmx/miniport.h"
#include "kmx/texmap.h"
#include "texture.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;
namespace tmap = kmx::texmap;

constexpr ULONG kLoadBase = kmx::engine::LoadRegister(kmx::engine::Reg::TextureBase);

struct Mapping {
  HANDLE handle = 0;
  ULONG* words = nullptr;
  ULONG id = 0;
};

class TextureCache : public ::testing::Test {
 protected:
  std::unique_ptr<Device> d;
  std::deque<Mapping> maps;  // references stay valid as mappings are added
  std::vector<ULONG> request = std::vector<ULONG>(4096);

  void TearDown() override {
    for (Mapping& m : maps) {
      UnmapViewOfFile(m.words);
      CloseHandle(m.handle);
    }
    d.reset();
    ZqFreeTextureCache();
  }

  void Open(uint32_t board, bool textureMemory = false, uint32_t screens = 1) {
    kmx::BoardConfig c = Config(board, screens);
    if (textureMemory) c.screenInfo[0].boardFlags = kmx::SCREENINFO_TEXTURE;
    d = std::make_unique<Device>(c);
    ASSERT_TRUE(d->Enable());
  }

  Mapping& NewMapping(ULONG words) {
    Mapping m;
    m.id = ZqGetFileMappingID();
    char name[kmx::kFileMappingNameLength + 1];
    kmx::FormatFileMappingName(m.id, name);
    m.handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, words * 4, name);
    m.words = static_cast<ULONG*>(MapViewOfFile(m.handle, FILE_MAP_WRITE, 0, 0, 0));
    EXPECT_NE(m.words, nullptr);
    maps.push_back(m);
    return maps.back();
  }

  // A square texture of `side` texels, size code `code`, with `levels`
  // levels (the mip chain in its own mapping); returns the image mapping.
  Mapping& Texture(ULONG code, ULONG side, ULONG levels = 1) {
    ULONG chainId = 0;
    if (levels > 1) {
      ULONG words = 1;
      for (ULONG l = 1, s = side / 2; l < levels; ++l, s = s > 1 ? s / 2 : 1) words += 6 + s * s;
      Mapping& chain = NewMapping(words + 16);
      chain.words[0] = words - 1;
      ULONG at = 1;
      for (ULONG l = 1, s = side / 2; l < levels; ++l, s = s > 1 ? s / 2 : 1) {
        chain.words[at + 2] = kmx::engine::kPutBlk32;
        chain.words[at + 4] = s | s << 16;
        chain.words[at + 5] = s * s;
        at += 6 + s * s;
      }
      chainId = chain.id;
    }
    Mapping& m = NewMapping(side * side + 60);
    m.words[0] = (side * side + 11) | levels << 24;
    m.words[1] = code;
    m.words[3] = chainId;
    m.words[8] = kmx::engine::kPutBlk32;
    m.words[10] = side | side << 16;
    m.words[11] = side * side;
    return m;
  }

  kmx::RequestBufferHeader* Header() { return reinterpret_cast<kmx::RequestBufferHeader*>(request.data()); }

  // A request naming the textures in order from word 100 on; the result of
  // the load.
  ULONG Load(const std::vector<std::pair<ULONG, ULONG>>& refs, ULONG screens = kmx::kStateOnScreen0) {
    Header()->bufferState = screens;
    Header()->textureChain = refs.empty() ? -1 : 100;
    for (size_t k = 0; k < refs.size(); ++k) {
      ULONG* r = request.data() + 100 + 3 * k;
      r[0] = refs[k].first;
      r[1] = refs[k].second;
      r[2] = k + 1 < refs.size() ? ULONG(100 + 3 * (k + 1)) : 0xFFFFFFFFu;
    }
    ZqClearRefusal();
    return ZqLoadTextures(d->pdev, reinterpret_cast<BYTE*>(request.data()), request.size() * 4, Header());
  }
  ULONG AddressAt(size_t k) const {
    EXPECT_EQ(request[100 + 3 * k], kLoadBase);
    EXPECT_EQ(request[102 + 3 * k], kmx::engine::kNoop);
    return request[101 + 3 * k];
  }
};

TEST_F(TextureCache, NoCacheOnBoard201) {
  Open(201, true);
  EXPECT_EQ(ZqTextureCacheConfig(), nullptr);
  EXPECT_EQ(Load({{Texture(0, 4).id, 0}}), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNoTextureCache);
  EXPECT_EQ(ZqDeleteTexture(d->pdev, nullptr, 0), 1u);
}

TEST_F(TextureCache, BlockLayouts) {
  struct Case {
    uint32_t board;
    bool textureMemory;
    std::vector<ULONG> codes;
    std::vector<ULONG> addresses;
  } cases[] = {
      // Board 202: 16 blocks a row; the first square splits down to block 0.
      {202, false, {0, 0, 0, 0, 0}, {0x0, 0x80, 0x800000, 0x800080, 0x100}},
      {202, false, {1, 1, 2}, {0x0, 0x100, 0x200}},
      // Board 204 with texture memory: 8 blocks a row, texel columns from 1024.
      {204, true, {0, 0, 0}, {0x400, 0x480, 0x800400}},
      {204, true, {3, 3}, {0x400, 0x4000000 + 0x400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.board << " " << c.codes.size());
    Open(c.board, c.textureMemory);
    ASSERT_NE(ZqTextureCacheConfig(), nullptr);
    for (size_t k = 0; k < c.codes.size(); ++k) {
      Mapping& m = Texture(c.codes[k], 4);
      ASSERT_EQ(Load({{m.id, c.codes[k]}}), 1u) << ZqRefusalName(ZqLastRefusal());
      EXPECT_EQ(AddressAt(0), c.addresses[k]) << k;
      // The load prologue the driver wrote in front of the client's packet.
      EXPECT_EQ(m.words[4], 0x10040100u);
      EXPECT_EQ(m.words[5], 0x802u);
      EXPECT_EQ(m.words[6], 0x00030800u);
      EXPECT_EQ(m.words[7], c.addresses[k]);
    }
    TearDown();
    maps.clear();
  }
}

TEST_F(TextureCache, SameTextureTwiceInOneRequest) {
  Open(202);
  Mapping& m = Texture(0, 8);
  ASSERT_EQ(Load({{m.id, 0}, {m.id, 0}}), 1u);
  EXPECT_EQ(AddressAt(0), AddressAt(1));
  EXPECT_EQ(ZqTextureFreeCount(0), 3);
  // Resident now: a later request loads nothing and names the same place.
  const ULONG address = AddressAt(0);
  ASSERT_EQ(Load({{m.id, 0}}), 1u);
  EXPECT_EQ(AddressAt(0), address);
}

// Tearing the cache down leaves no handle behind: the transfer event made
// with it goes too, and a cache made again loads with an event of its own.
TEST_F(TextureCache, TearDownLeavesNoHandle) {
  Open(202);
  ASSERT_NE(ZqTextureCacheConfig(), nullptr);
  const size_t withCache = kmx::test::LiveHandles();
  ZqFreeTextureCache();
  EXPECT_EQ(kmx::test::LiveHandles(), withCache - 1);
  ZqInitTextureCache(d->pdev, 202);
  ASSERT_NE(ZqTextureCacheConfig(), nullptr);
  EXPECT_EQ(kmx::test::LiveHandles(), withCache);
  Mapping& m = Texture(0, 8);
  EXPECT_EQ(Load({{m.id, 0}}), 1u);
}

TEST_F(TextureCache, WindowMovedToTheSecondScreen) {
  Open(202, false, 2);
  Mapping& m = Texture(0, 8);
  ASSERT_EQ(Load({{m.id, 0}}, kmx::kStateOnScreen0), 1u);
  const LONG n = ZqTextureCacheFind(m.id);
  ASSERT_NE(n, kNoBlock);
  EXPECT_EQ(ZqTextureCacheBlocks()[n].flags & 0x60, 0x20);
  ASSERT_EQ(Load({{m.id, 0}}, kmx::kStateOnScreen1), 1u);
  EXPECT_EQ(ZqTextureCacheBlocks()[n].flags & 0x60, 0x60);
  EXPECT_EQ(ZqTextureCacheFind(m.id), n);
}

TEST_F(TextureCache, MipLevelsAndTheLastMipmappedTextureDeleted) {
  Open(202);
  Mapping& m = Texture(0, 8, 4);
  ASSERT_EQ(Load({{m.id, 0}}), 1u) << ZqRefusalName(ZqLastRefusal());
  EXPECT_EQ(ZqTextureMipAreas(), 0);
  const ULONG a = AddressAt(0);
  const Mapping& chain = maps[maps.size() - 2];
  EXPECT_EQ(chain.words[1], kLoadBase);
  EXPECT_EQ(chain.words[2], ((a >> 1) & 0x03FF03FFu) | ((a ^ 0x08000000u) & 0xF8000000u) | 0x04000400u);
  ULONG id = m.id;
  EXPECT_EQ(ZqDeleteTexture(d->pdev, reinterpret_cast<const BYTE*>(&id), 4), 1u);
  EXPECT_EQ(ZqTextureCacheFind(m.id), kNoBlock);
  EXPECT_EQ(ZqTextureMipAreas(), 2);
  // Deleting again gives nothing back twice.
  const LONG free0 = ZqTextureFreeCount(0);
  EXPECT_EQ(ZqDeleteTexture(d->pdev, reinterpret_cast<const BYTE*>(&id), 4), 1u);
  EXPECT_EQ(ZqTextureFreeCount(0), free0);
}

TEST_F(TextureCache, MoreTexturesThanFitAreLoadedAfterAFlush) {
  Open(204, true);
  // Two squares of size 3 hold two; the third empties the cache.
  Mapping& a = Texture(3, 4);
  Mapping& b = Texture(3, 4);
  Mapping& c = Texture(3, 4);
  ASSERT_EQ(Load({{a.id, 3}}), 1u);
  ASSERT_EQ(Load({{b.id, 3}}), 1u);
  ASSERT_EQ(Load({{c.id, 3}}), 1u) << ZqRefusalName(ZqLastRefusal());
  EXPECT_EQ(ZqTextureCacheFind(a.id), kNoBlock);
  EXPECT_NE(ZqTextureCacheFind(c.id), kNoBlock);
}

TEST_F(TextureCache, ARequestThatFitsNoCacheFails) {
  Open(204, true);
  Mapping& a = Texture(3, 4);
  Mapping& b = Texture(3, 4);
  Mapping& c = Texture(3, 4);
  EXPECT_EQ(Load({{a.id, 3}, {b.id, 3}, {c.id, 3}}), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kTextureNoRoom);
  // The cache still works.
  EXPECT_EQ(Load({{a.id, 3}}), 1u);
}

TEST_F(TextureCache, HostileMappingsAndReferences) {
  struct Case {
    const char* name;
    std::function<void(ULONG* image, ULONG* reference)> spoil;
    Refusal why;
  } cases[] = {
      {"unknown size code", [](ULONG*, ULONG* r) { r[1] = 5; }, Refusal::kTextureSize},
      {"size code far out", [](ULONG*, ULONG* r) { r[1] = 0xFFFFFFFFu; }, Refusal::kTextureSize},
      {"no such mapping", [](ULONG*, ULONG* r) { r[0] = 0x7FFF0000u; }, Refusal::kTextureMapping},
      {"no levels", [](ULONG* m, ULONG*) { m[0] &= 0x00FFFFFFu; }, Refusal::kTextureMapping},
      {"twelve levels", [](ULONG* m, ULONG*) { m[0] = (m[0] & 0x00FFFFFFu) | 12u << 24; }, Refusal::kTextureMapping},
      {"word count past the mapping", [](ULONG* m, ULONG*) { m[0] = 0x01FFFFFFu; }, Refusal::kTextureMapping},
      {"count word past the texels", [](ULONG* m, ULONG*) { m[11] = 0xFFFFFF; }, Refusal::kTextureMapping},
      {"wider than its block", [](ULONG* m, ULONG*) { m[10] = 256 | 1 << 16; }, Refusal::kTextureMapping},
      {"not a block put", [](ULONG* m, ULONG*) { m[8] = 0x10040100u; }, Refusal::kTextureMapping},
      {"mip chain that is not there", [](ULONG* m, ULONG*) { m[0] = (m[0] & 0x00FFFFFFu) | 2u << 24; },
       Refusal::kTextureMapping},
  };
  Open(202);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mapping& m = Texture(0, 4);
    ULONG* ref = request.data() + 100;
    Header()->bufferState = kmx::kStateOnScreen0;
    Header()->textureChain = 100;
    ref[0] = m.id;
    ref[1] = 0;
    ref[2] = 0xFFFFFFFFu;
    c.spoil(m.words, ref);
    const ULONG before[3] = {ref[0], ref[1], ref[2]};
    ZqClearRefusal();
    EXPECT_EQ(ZqLoadTextures(d->pdev, reinterpret_cast<BYTE*>(request.data()), request.size() * 4, Header()), 0u);
    EXPECT_EQ(ZqLastRefusal(), c.why);
    EXPECT_EQ(ref[0], before[0]);
    EXPECT_EQ(ref[1], before[1]);
  }
  // Hostile mip chains: records past the chain's count or wider than the level.
  for (int spoil = 0; spoil < 3; ++spoil) {
    SCOPED_TRACE(spoil);
    Mapping& m = Texture(0, 8, 3);
    ULONG* chain = maps[maps.size() - 2].words;
    if (spoil == 0) chain[0] = 3;
    if (spoil == 1) chain[5] = 0xFFFFFFu;
    if (spoil == 2) chain[4] = 200 | 1 << 16;
    EXPECT_EQ(Load({{m.id, 0}}), 0u);
    EXPECT_EQ(ZqLastRefusal(), Refusal::kTextureMapping);
  }
}

}  // namespace
