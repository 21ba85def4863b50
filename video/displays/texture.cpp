// The board texture cache: a buddy allocator of square blocks of texture
// memory with areas kept back for mip levels, the loading of the textures a
// request buffer references, and the release of a texture's place.
#include "texture.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display_state.h"
#include "drawing.h"
#include "driver.h"
#include "kmx/cmdbuf.h"
#include "kmx/dma.h"
#include "kmx/engine.h"
#include "kmx/miniport.h"
#include "kmx/texmap.h"

namespace eng = kmx::engine;
namespace tmap = kmx::texmap;

namespace {

// ---- Configuration, by board ------------------------------------------------------

TextureCacheConfig Config;
// Lives until the driver is unloaded.
std::unique_ptr<TextureBlock[]> CacheStorage;
// Points into CacheStorage. Null means that there is no cache, and ZqLoadTextures and
// ZqDeleteTexture test for that before they touch the lists or the hash.
TextureBlock* texture_cache = nullptr;
struct FreeList {
  LONG first = kNoBlock;  // last in, first out
  SHORT count = 0;
};
// List k holds free squares of 2^k by 2^k blocks, each named by its top-left block. Blocks are
// numbered along lines of lineBlocks, so the block below n is n + lineBlocks.
FreeList texture_free_hdr[kMaxTextureSizeIndex + 1];
LONG texture_hash[kTextureHashHeads];  // first block of each chain, kNoBlock when empty
SHORT texture_mipmap_count = 0;        // mip areas reserved and unused (0-2), -1 after the special reclaim
// Cached textures that have mip levels. Going from 0 to 1 claims the areas kept back for levels;
// TAllocateTexture does that once and later mip-mapped textures share them.
ULONG mip_map_count = 0;
HANDLE TextureDmaEvent = 0;

constexpr ULONG kRewriteLoad = eng::LoadRegister(eng::Reg::TextureBase);
constexpr ULONG kLoadPixelMode = eng::LoadProtRegister(eng::Prot::BufferSelect);
constexpr ULONG kLoadPlaneMask = eng::LoadProtRegister(eng::Prot::PlaneMask);
constexpr ULONG kTexturePixelMode = eng::kPixelTexture | eng::kPixelColor32;
static_assert(kRewriteLoad == 0x00030800 && kLoadPixelMode == 0x10040100 && kLoadPlaneMask == 0x10040010);
static_assert(kTexturePixelMode == 0x802);

// The most passes one request takes: a flush, then a pass from the emptied
// cache, then one more for the mip areas the first mip-mapped texture
// reserves. A request that still does not fit never will.
constexpr int kMaxTexturePasses = 4;

TextureBlock& Block(LONG n) { return texture_cache[n]; }

void PushFree(ULONG k, LONG n) {
  TextureBlock& b = Block(n);
  b.state = TextureBlockState::Free;
  b.nextFree = texture_free_hdr[k].first;
  texture_free_hdr[k].first = n;
  ++texture_free_hdr[k].count;
}

// The block leaves as Split. TAllocateTexture then marks it Texture, while TBustFree pushes the
// same number again as a smaller square.
LONG PopFree(ULONG k) {
  FreeList& l = texture_free_hdr[k];
  const LONG n = l.first;
  if (n == kNoBlock) return kNoBlock;
  l.first = Block(n).nextFree;
  --l.count;
  Block(n).state = TextureBlockState::Split;
  return n;
}

// Adds to the list without emptying it. Pushing from the back puts the first block named at the
// head, so {0, 64} is handed out as 0, then 64.
void SetFreeList(ULONG k, std::initializer_list<LONG> blocks) {
  for (auto it = blocks.end(); it != blocks.begin();) PushFree(k, *--it);
}

ULONG Pow2(ULONG k) { return 1u << k; }

// The low five bits of the id pick the chain, so ids 5 and 37 share one and the full id must be
// compared.
LONG FindCached(ULONG id) {
  for (LONG n = texture_hash[id & (kTextureHashHeads - 1)]; n != kNoBlock; n = Block(n).hashNext)
    if (Block(n).id == id) return n;
  return kNoBlock;
}

void HashInsert(LONG n) {
  LONG& head = texture_hash[Block(n).id & (kTextureHashHeads - 1)];
  Block(n).hashNext = head;
  head = n;
}

void HashRemove(LONG n) {
  // p addresses the link that leads to the block, be it the head or a hashNext, so the first block
  // of a chain needs no special case.
  for (LONG* p = &texture_hash[Block(n).id & (kTextureHashHeads - 1)]; *p != kNoBlock; p = &Block(*p).hashNext)
    if (*p == n) {
      *p = Block(n).hashNext;
      return;
    }
}

// Forgets every texture without closing mappings, so a caller with queued blocks must run
// CloseQueued first. The lists are emptied before the two largest squares go in, because
// SetFreeList only adds.
void TFlushCache() {
  mip_map_count = 0;
  for (LONG& h : texture_hash) h = kNoBlock;
  for (FreeList& l : texture_free_hdr) l = FreeList{};
  for (ULONG n = 0; n < Config.cacheBlocks; ++n) Block(LONG(n)).state = TextureBlockState::Split;
  SetFreeList(Config.highestIndex, {0, LONG(Config.cacheBlocks / 2)});
  texture_mipmap_count = 0;
}

// Splits one free square of index k until list `target` has pieces. List k must not be empty and k
// must exceed target. Each round pops the first piece of the round before, and the other pieces
// stay free at their own size.
void TBustFree(ULONG k, ULONG target) {
  ULONG h = Pow2(k - 1);
  const LONG line = LONG(Config.lineBlocks);
  // A square of the largest size gives up only part of itself; the rest is kept back for mip
  // levels. On board 202, splitting block 0 (h = 8, line = 16) frees 0, 8 and 128 and keeps 136,
  // which is mip1.
  if (k == Config.highestIndex) {
    const LONG n = PopFree(k);
    ++texture_mipmap_count;
    // On board 204 the last largest square keeps back two quarters. For n = 64, h = 4 and line =
    // 8, blocks 64 and 96 become free, while 68 (mip3) and 100 (mip2) are held.
    if (Config.kmrt && texture_free_hdr[k].count == 0)
      SetFreeList(k - 1, {n, n + line * LONG(h)});
    else
      SetFreeList(k - 1, {n, n + LONG(h), n + line * LONG(h)});
    --k;
    h /= 2;
  }
  while (k > target) {
    const LONG n = PopFree(k);
    // Below the largest size all four quarters become free: with line = 8, block 0 at k = 2 gives
    // 0, 2, 16 and 18.
    SetFreeList(k - 1, {n, n + LONG(h), n + line * LONG(h), n + line * LONG(h) + LONG(h)});
    --k;
    h /= 2;
  }
}

// The closed fields are nulled, so a second call does nothing. Clearing the queued flag lets the
// next request judge the texture by its screen bits alone.
void CloseViews(TextureBlock& b) {
  if (b.view) UnmapViewOfFile(b.view);
  if (b.handle) CloseHandle(b.handle);
  if (b.mipView) UnmapViewOfFile(b.mipView);
  if (b.mipHandle) CloseHandle(b.mipHandle);
  b.view = b.mipView = nullptr;
  b.handle = b.mipHandle = 0;
  b.viewWords = b.mipViewWords = 0;
  b.flags &= ~kTextureQueued;
}

ULONG& Word(BYTE* view, ULONG i) { return reinterpret_cast<ULONG*>(view)[i]; }

// ---- Checked layouts ------------------------------------------------------------------

// The image mapping's word 0 and its base-level packet, checked against the
// view: levels 1 to 11, a PutBlk32 of at most the block's side, its texels
// inside the count word 0 gives and the view holds.
bool ImageLayoutFits(const BYTE* view, SIZE_T words, ULONG sizeIndex, ULONG* levels) {
  if (words < tmap::kTexels) return false;
  const ULONG* w = reinterpret_cast<const ULONG*>(view);
  const ULONG count = w[0] & 0x00FFFFFF, lv = w[0] >> 24;
  if (lv < 1 || lv > tmap::kMaxLevels) return false;
  // The count leaves out word 0 itself, so the mapping must hold count + 1 words.
  if (count + 1 > words || count + 1 < tmap::kTexels) return false;
  const ULONG side = tmap::kBlockTexels << sizeIndex;
  const ULONG width = w[tmap::kBlockCommand + 2] & 0xFFFF, height = w[tmap::kBlockCommand + 2] >> 16;
  if (w[tmap::kBlockCommand] != eng::kPutBlk32 || w[tmap::kBlockCommand + 1] != 0) return false;
  if (width > side || height > side) return false;
  const ULONG n = w[tmap::kBlockCommand + 3] & 0x00FFFFFF;
  // The texels must fill the stated length exactly, since ZqLoadTextures takes its transfer size
  // from word 0 and not from the rectangle.
  if (n != width * height || tmap::kTexels + n != count + 1) return false;
  *levels = lv;
  return true;
}

// The words of the first `records` level records of a mip chain, or 0 when
// they do not lie inside the count word 0 gives and the view holds.
ULONG ChainLayoutWords(const BYTE* view, SIZE_T words, ULONG records, ULONG side) {
  if (words < 1) return 0;
  const ULONG* w = reinterpret_cast<const ULONG*>(view);
  const ULONG count = w[0];
  if (count >= words) return 0;
  ULONG at = 1;
  for (ULONG r = 0; r < records; ++r) {
    // Each record is one level, half the side of the level before but at least 1. A base side of
    // 256 allows 128, then 64; up to two texels more are accepted each way.
    side = side > 1 ? side / 2 : 1;
    if (count - (at - 1) < tmap::kLevelHeaderWords) return 0;
    const ULONG width = w[at + 4] & 0xFFFF, height = w[at + 4] >> 16;
    if (w[at + 2] != eng::kPutBlk32 || w[at + 3] != 0 || width > side + 2 || height > side + 2) return 0;
    const ULONG n = w[at + 5] & 0x00FFFFFF;
    // Bounding n by what is left keeps at - 1 from passing count, so the unsigned subtractions
    // here and in the next round cannot wrap.
    if (n != width * height || n > count - (at - 1) - tmap::kLevelHeaderWords) return 0;
    at += tmap::kLevelHeaderWords + n;
  }
  return at - 1;
}

// ---- Allocation ----------------------------------------------------------------------

enum class Alloc { Done, StartOver, Failed };

// The views of one texture, opened and checked.
struct Opened {
  BYTE* view = nullptr;
  HANDLE handle = 0;
  SIZE_T words = 0;
  BYTE* mipView = nullptr;
  HANDLE mipHandle = 0;
  SIZE_T mipWords = 0;
  ULONG levels = 1;
  ULONG chainWords = 0;
  // Works on a partly opened texture, and after Attach has emptied the record it releases nothing.
  void Close() {
    if (view) UnmapViewOfFile(view);
    if (handle) CloseHandle(handle);
    if (mipView) UnmapViewOfFile(mipView);
    if (mipHandle) CloseHandle(mipHandle);
    *this = Opened{};
  }
};

// When a check fails, the views opened so far are closed here. On success the caller owns them
// until it calls Attach or Close.
bool OpenTexture(ULONG id, ULONG sizeIndex, Opened* o) {
  SIZE_T bytes = 0;
  o->view = ZqOpenTextureFile(id, &o->handle, &bytes);
  if (!o->view) return false;
  o->words = bytes / 4;
  if (!ImageLayoutFits(o->view, o->words, sizeIndex, &o->levels)) return o->Close(), false;
  if (o->levels > 1) {
    o->mipView = ZqOpenTextureFile(Word(o->view, tmap::kMipChainId), &o->mipHandle, &bytes);
    if (!o->mipView) return o->Close(), false;
    o->mipWords = bytes / 4;
    // The base level lies in the image mapping, so the chain holds one record fewer than the level
    // count.
    o->chainWords = ChainLayoutWords(o->mipView, o->mipWords, o->levels - 1, tmap::kBlockTexels << sizeIndex);
    if (o->chainWords == 0) return o->Close(), false;
  }
  return true;
}

// Hands the views over to the block and empties `o`, so only the block closes them. The block's
// own views must already be closed, because they are overwritten.
void Attach(TextureBlock& b, Opened& o) {
  b.view = o.view;
  b.handle = o.handle;
  b.viewWords = o.words;
  b.mipView = o.mipView;
  b.mipHandle = o.mipHandle;
  b.mipViewWords = o.mipWords;
  b.chainWords = o.chainWords;
  b.levels = o.levels;
  o = Opened{};
}

// The column in texels goes to the low half and the row in texels to the high half. On board 204,
// block 36 is column 4, row 4: 4 * 128 + 1024 is 0x600, and 32 << 20 is 0x02000000, giving
// 0x02000600.
ULONG AddressWord(LONG n) {
  const ULONG u = ULONG(n);
  return ((u & Config.umask) << Config.ushift) + ((u & Config.vmask) << Config.vshift) + Config.forceBit;
}

// Prologue of the base level and the load commands of each mip level.
void WriteLoadCommands(TextureBlock& b, LONG n) {
  const ULONG a = AddressWord(n);
  // Words 4 to 7 are the first ones transferred, so the board has its pixel mode and texture base
  // before the block of texels arrives.
  Word(b.view, 4) = kLoadPixelMode;
  Word(b.view, 5) = kTexturePixelMode;
  Word(b.view, 6) = kRewriteLoad;
  Word(b.view, 7) = a;
  if (b.levels <= 1) return;
  const ULONG toggle = Config.kmrt ? 0x04000000u : 0x08000000u, mask = Config.kmrt ? 0xFC000000u : 0xF8000000u;
  // Level 1 lies in the opposite half of texture memory from the base, at half its coordinates,
  // inside a kept-back area. Block 0 gives 0x04000600 on board 204 (block 68, mip3) and 0x0C000400
  // on board 202 (block 392, mip2).
  ULONG bits = (a ^ toggle) & mask;
  ULONG l = Config.kmrt ? (((a >> 1) & 0x03FF01FFu) | bits | 0x00000600u)
                        : (((a >> 1) & 0x03FF03FFu) | bits | 0x04000400u);
  ULONG at = 1;
  for (ULONG level = 1; level < b.levels; ++level) {
    if (level > 1) {
      // Successive levels alternate between the halves. For block 0 on board 204, level 2 becomes
      // 0x02000700, which is back in the first half, inside the mip1 area.
      bits ^= toggle;
      l = Config.kmrt ? ((((l | 0x04000000u) >> 1) & 0x03FF01FFu) | bits | 0x00000600u)
                      : (((l >> 1) & 0x03FF03FFu) | bits | 0x04000400u);
    }
    Word(b.mipView, at) = kRewriteLoad;
    Word(b.mipView, at + 1) = l;
    // Steps over the level's texels by its own count, which ChainLayoutWords has already checked
    // against the view.
    at += tmap::kLevelHeaderWords + (Word(b.mipView, at + 5) & 0x00FFFFFF);
  }
}

LONG FirstFreeFrom(ULONG k) {
  for (ULONG j = k; j <= Config.highestIndex; ++j)
    if (texture_free_hdr[j].count > 0) return LONG(j);
  return -1;
}

Alloc TAllocateTexture(ULONG id, ULONG sizeIndex, Opened& o, LONG* out) {
  if (o.levels > 1) {
    // The first mip-mapped texture splits the largest squares that are still free, so that both
    // halves of texture memory have their level areas.
    if (mip_map_count == 0) {
      while (texture_free_hdr[Config.highestIndex].count > 0) TBustFree(Config.highestIndex, Config.nextToHighest);
      // This happens, for instance, when a texture occupies a whole largest square. Only an
      // emptied cache can then supply both areas.
      if (texture_mipmap_count != 2) return Alloc::StartOver;
      // The areas now belong to the levels, so the release to ordinary textures further down must
      // not find them.
      texture_mipmap_count = 0;
    }
    ++mip_map_count;
  }
  for (;;) {
    const LONG j = FirstFreeFrom(sizeIndex);
    if (j >= 0) {
      // A larger square is split only when no square of the wanted size is free.
      if (ULONG(j) > sizeIndex) TBustFree(ULONG(j), sizeIndex);
      const LONG n = PopFree(sizeIndex);
      if (n == kNoBlock) return Alloc::Failed;
      TextureBlock& b = Block(n);
      b.id = id;
      b.sizeIndex = BYTE(sizeIndex);
      b.flags = o.levels > 1 ? kTextureHasMips : 0;
      b.state = TextureBlockState::Texture;
      Attach(b, o);
      HashInsert(n);
      WriteLoadCommands(b, n);
      *out = n;
      return Alloc::Done;
    }
    // The kept-back areas are smaller than the largest size, so releasing them could not help this
    // texture.
    if (sizeIndex == Config.highestIndex) return Alloc::StartOver;
    if (texture_mipmap_count > 0) {
      if (Config.kmrt)
        SetFreeList(Config.nextToHighest, {Config.mip1, Config.mip2, Config.mip3});
      else
        SetFreeList(Config.nextToHighest, {Config.mip1, Config.mip2});
      texture_mipmap_count = 0;
      continue;
    }
    // On board 204, small textures may use the parts of the kept-back areas that levels do not
    // reach. The -1 set below stops a second release of the same blocks.
    if (Config.kmrt && sizeIndex + 1 < Config.highestIndex && texture_mipmap_count == 0 && mip_map_count != 0) {
      texture_mipmap_count = -1;
      const LONG m2 = Config.mip2;
      // With mip2 = 100 these are the two-by-two squares 100, 102, 116 and 86. Square 118 is left
      // out, because levels from 2 on that fall in the second half land there.
      SetFreeList(Config.nextToHighest - 1, {m2, m2 + 2, m2 + 16, m2 - 14});
      continue;
    }
    return Alloc::StartOver;
  }
}

// ---- Loading ----------------------------------------------------------------------------

struct Ref {
  ULONG index;  // word index of the reference in the mapping
  LONG block;
};

bool Transfer(BYTE* from, ULONG bytes, ULONG missing) {
  if (bytes == 0) return true;
  // One lock, taken through the first device, serves the transfers to both screens, so it is
  // released only after the loop.
  kmx::DmaLockRequest lock{reinterpret_cast<uintptr_t>(from), bytes, 0};
  kmx::DmaLockResult locked{};
  DWORD returned = 0;
  if (!DeviceIoControl(ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_LOCK, &lock, sizeof lock, &locked, sizeof locked,
                       &returned, nullptr))
    return false;
  bool ok = true;
  for (ULONG screen = 0; screen < 2 && ok; ++screen) {
    if (!(missing & (kmx::kStateOnScreen0 << screen))) continue;
    kmx::DmaTransferRequest request{};
    request.address = reinterpret_cast<uintptr_t>(from);
    request.length = bytes;
    request.lockId = locked.lockId;
    OVERLAPPED ov{};
    ov.hEvent = TextureDmaEvent;
    // The event is manual-reset and stays signalled after a transfer, so it is cleared before it
    // stands for the next one.
    if (TextureDmaEvent) ResetEvent(TextureDmaEvent);
    if (!DeviceIoControl(ZqDmaDeviceHandle[screen], kmx::IOCTL_ZQDMA_TRANSFER, &request, sizeof request, nullptr,
                         0, &returned, TextureDmaEvent ? &ov : nullptr)) {
      // The source stays locked and mapped until the board has its words.
      if (GetLastError() != ERROR_IO_PENDING)
        ok = false;
      else if (TextureDmaEvent)
        ZqWaitEvent(TextureDmaEvent);
    }
  }
  // Reached after a failed transfer too, so the lock never outlasts the call.
  kmx::DmaUnlockRequest unlock{locked.lockId};
  DeviceIoControl(ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_UNLOCK, &unlock, sizeof unlock, nullptr, 0, &returned,
                  nullptr);
  return ok;
}

void CloseQueued(std::vector<Ref>& pending) {
  for (const Ref& r : pending) CloseViews(Block(r.block));
  pending.clear();
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------

const TextureCacheConfig* ZqTextureCacheConfig() { return texture_cache ? &Config : nullptr; }
const TextureBlock* ZqTextureCacheBlocks() { return texture_cache; }
LONG ZqTextureCacheFind(ULONG id) { return texture_cache ? FindCached(id) : kNoBlock; }
LONG ZqTextureFreeCount(ULONG sizeIndex) {
  return texture_cache && sizeIndex <= Config.highestIndex ? texture_free_hdr[sizeIndex].count : 0;
}
LONG ZqTextureMipAreas() { return texture_mipmap_count; }
ULONG ZqTextureBlockAddress(LONG block) { return AddressWord(block); }

// There are no views to close here: ZqLoadTextures closes those of its queued blocks on every way
// out.
void ZqFreeTextureCache() {
  CacheStorage.reset();
  texture_cache = nullptr;
  Config = TextureCacheConfig{};
  // Made with the cache; the next cache makes its own.
  if (TextureDmaEvent) CloseHandle(TextureDmaEvent);
  TextureDmaEvent = 0;
}

void ZqInitTextureCache(PDEV* ppdev, ULONG boardId) {
  if (texture_cache) return;
  const bool kmrt = boardId == kmx::kBoard204 && (ppdev->screens[0].screenInfo.boardFlags & kmx::SCREENINFO_TEXTURE);
  if (boardId != kmx::kBoard202 && !kmrt) return;
  TextureCacheConfig c{};
  c.kmrt = kmrt;
  c.usize = kmrt ? 1024 : 2048;
  c.vsize = kmrt ? 2048 : 4096;
  c.umask = kmrt ? 0x7 : 0xF;
  c.vmask = kmrt ? 0x78 : 0x1F0;
  c.ushift = 7;
  c.vshift = kmrt ? 20 : 19;
  c.forceBit = kmrt ? 1024 : 0;
  c.cacheBlocks = kmrt ? 128 : 512;
  c.highestIndex = kmrt ? 3 : 4;
  c.nextToHighest = c.highestIndex - 1;
  c.lineBlocks = c.usize >> 7;
  // The areas are quarters of the two largest squares. Board 204 has 8 blocks to a line, so mip1 =
  // 4 * 9 = 36, mip2 = 36 + 64 = 100 and mip3 = 100 - 32 = 68. Board 202 gets 136, 392 and 264.
  c.mip1 = LONG((c.usize >> 8) * (c.lineBlocks + 1));
  c.mip2 = c.mip1 + LONG(c.lineBlocks * c.lineBlocks);
  c.mip3 = c.mip2 - LONG(c.lineBlocks * c.lineBlocks / 2);
  CacheStorage.reset(new (std::nothrow) TextureBlock[c.cacheBlocks]());
  texture_cache = CacheStorage.get();
  if (!texture_cache) return;
  // Set only once the blocks exist, and before TFlushCache, which reads the block count and the
  // largest index from it.
  Config = c;
  if (!TextureDmaEvent) TextureDmaEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TFlushCache();
}

ULONG ZqDeleteTexture(PDEV*, const BYTE* payload, ULONG size) {
  if (!texture_cache || size < 4) return 1;
  ULONG id;
  std::memcpy(&id, payload, 4);
  const LONG n = FindCached(id);
  if (n == kNoBlock) return 1;
  TextureBlock& b = Block(n);
  // Only a block that holds a texture goes back: none is ever freed twice.
  if (b.state != TextureBlockState::Texture) return 1;
  // The chain is found from the id, so this must come before the id is cleared.
  HashRemove(n);
  CloseViews(b);
  if (b.flags & kTextureHasMips) {
    if (mip_map_count > 0 && --mip_map_count == 0) texture_mipmap_count = 2;
  }
  b.id = 0;
  b.flags = 0;
  // The square returns to the list of its own size and is not joined with its neighbours. Larger
  // squares come back only with TFlushCache.
  PushFree(b.sizeIndex, n);
  return 1;
}

ULONG ZqLoadTextures(PDEV* ppdev, BYTE* view, SIZE_T viewBytes, kmx::RequestBufferHeader* header) {
  if (!texture_cache) return ZqRefuse(Refusal::kNoTextureCache);
  const ULONG visible = header->bufferState & (kmx::kStateOnScreen0 | kmx::kStateOnScreen1);
  const ULONG viewWords = ULONG(viewBytes / 4);
  // The chain was checked to lie inside the half and to end; still, every
  // reference is read inside the view only.
  auto ref = [&](ULONG i) { return reinterpret_cast<ULONG*>(view) + i; };
  std::vector<Ref> resident, pending;
  std::vector<ULONG> order;
  // A reference is three words: texture id, size index and the word index of the next reference,
  // with -1 at the end.
  for (LONG i = header->textureChain; i != -1;) {
    // The cast makes negative indices huge, so one comparison rejects them too. More references
    // than the view has room for means that the chain loops.
    if (ULONG(i) > viewWords - 3 || order.size() > viewWords / 3) return ZqRefuse(Refusal::kTextureChain);
    order.push_back(ULONG(i));
    i = LONG(ref(ULONG(i))[2]);
  }

  for (int pass = 0;; ++pass) {
    if (pass == kMaxTexturePasses) {
      CloseQueued(pending);
      return ZqRefuse(Refusal::kTextureNoRoom);
    }
    resident.clear();
    bool startOver = false;
    for (ULONG i : order) {
      const ULONG id = ref(i)[0], sizeIndex = ref(i)[1];
      if (sizeIndex > Config.highestIndex) {
        CloseQueued(pending);
        return ZqRefuse(Refusal::kTextureSize);
      }
      const LONG n = FindCached(id);
      if (n != kNoBlock) {
        TextureBlock& b = Block(n);
        if (b.sizeIndex != sizeIndex) {
          CloseQueued(pending);
          return ZqRefuse(Refusal::kTextureSize);
        }
        // A texture referenced twice in one request is loaded once, and one already on every
        // visible screen is not sent again; their references still need rewriting.
        if ((b.flags & kTextureQueued) || (b.flags & visible) == visible) {
          resident.push_back({i, n});
          continue;
        }
        Opened o;
        // A cached texture that some visible screen lacks is opened again. Its mapping must still
        // agree on having mip levels, because the areas were claimed by that flag at allocation.
        if (!OpenTexture(id, sizeIndex, &o) || (o.levels > 1) != ((b.flags & kTextureHasMips) != 0)) {
          o.Close();
          CloseQueued(pending);
          return ZqRefuse(Refusal::kTextureMapping);
        }
        Attach(b, o);
        WriteLoadCommands(b, n);
        b.flags |= kTextureQueued;
        pending.push_back({i, n});
        continue;
      }
      Opened o;
      if (!OpenTexture(id, sizeIndex, &o)) {
        CloseQueued(pending);
        return ZqRefuse(Refusal::kTextureMapping);
      }
      LONG block = kNoBlock;
      const Alloc a = TAllocateTexture(id, sizeIndex, o, &block);
      if (a == Alloc::Failed) {
        o.Close();
        CloseQueued(pending);
        return ZqRefuse(Refusal::kTextureNoRoom);
      }
      if (a == Alloc::StartOver) {
        o.Close();
        CloseQueued(pending);
        // Textures placed earlier in this pass are lost as well, so the next pass goes through the
        // whole request again.
        TFlushCache();
        startOver = true;
        break;
      }
      Block(block).flags |= kTextureQueued;
      pending.push_back({i, block});
    }
    if (!startOver) break;
  }

  // Overwrites the id, the size and the link to the next reference, so it may run only when no
  // further pass will read them.
  auto rewrite = [&](const Ref& r) {
    ULONG* w = ref(r.index);
    w[0] = kRewriteLoad;
    w[1] = AddressWord(r.block);
    w[2] = eng::kNoop;
  };
  for (const Ref& r : resident) rewrite(r);
  if (pending.empty()) return 1;

  for (ULONG j = 0; j < ZqScreenCount(ppdev); ++j) {
    ScreenRecord* s = &ppdev->screens[j];
    // The request's DMA must finish before the host writes to the FIFO itself. The context is then
    // marked unknown, and the free count is zeroed before space is reserved.
    if (CurrentContextType[j] == kContextRequestDma) {
      ZqWaitDMA(s);
      CurrentContextType[j] = kContextUnknown;
      s->fifoFree = 0;
    }
    ZqReserveFifo(s, 2);
    // All planes are enabled, so that a mask left by earlier drawing cannot drop bits of the
    // texels.
    ZqFifoWrite(s, kLoadPlaneMask);
    ZqFifoWrite(s, 0xFFFFFFFFu);
  }

  bool ok = true;
  // After a failed transfer nothing more is sent, but the remaining references are still rewritten
  // and their views closed.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    rewrite(*it);
    TextureBlock& b = Block(it->block);
    const ULONG missing = visible & ~ULONG(b.flags);
    if (ok) {
      const ULONG count = Word(b.view, 0) & 0x00FFFFFF;
      // Skips words 0 to 3, which are not for the board. A count of 1000 sends words 4 to 1000,
      // which is 997 words or 4000 - 12 bytes.
      ok = Transfer(b.view + 16, count * 4 - 12, missing);
      if (ok && (b.flags & kTextureHasMips)) ok = Transfer(b.mipView + 4, b.chainWords * 4, missing);
      // Set only when base and levels have both arrived; without these bits the next request that
      // needs the texture sends it again.
      if (ok) b.flags |= BYTE(visible);
    }
    CloseViews(b);
  }
  return ok ? 1 : ZqRefuse(Refusal::kDmaRefused);
}
