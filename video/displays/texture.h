// The board texture cache: its configuration by board, the record of each
// block of texture memory, and what tests and the request-buffer code see.
#pragma once

#include "driver.h"
#include "kmx/cmdbuf.h"

constexpr LONG kNoBlock = -1;
constexpr ULONG kTextureHashHeads = 32;
constexpr ULONG kMaxTextureSizeIndex = 4;

// Block flags.
constexpr BYTE kTextureHasMips = 0x01;
constexpr BYTE kTextureQueued = 0x04;  // queued for loading by the current request
// 0x20 and 0x40: loaded on screen 0 and 1 (the request state's screen bits).

// What a block is now: which blocks belong to a texture is recorded, so a
// block is never handed out or freed twice.
enum class TextureBlockState : BYTE { Split, Free, Texture };

struct TextureBlock {
  ULONG id;       // the texture's image mapping id
  LONG hashNext;  // next block of the hash chain
  LONG nextFree;  // next block of the free list while free
  BYTE* view;     // while loading: the image mapping
  BYTE* mipView;  // while loading: the mip-chain mapping
  HANDLE handle, mipHandle;
  SIZE_T viewWords, mipViewWords;
  ULONG chainWords;  // words of the checked mip records
  ULONG levels;
  BYTE flags;
  BYTE sizeIndex;
  TextureBlockState state;
};

struct TextureCacheConfig {
  bool kmrt;  // board 204 with texture memory
  ULONG usize, vsize, umask, vmask, ushift, vshift, forceBit;
  ULONG cacheBlocks, highestIndex, nextToHighest, lineBlocks;
  LONG mip1, mip2, mip3;
};

// Makes every texture the half references resident and rewrites each
// reference into a load of the texture base register. 0 (refused) when the
// board has no cache, a reference or texture mapping is malformed, or the
// request does not fit an emptied cache.
ULONG ZqLoadTextures(PDEV* ppdev, BYTE* view, SIZE_T viewBytes, kmx::RequestBufferHeader* header);

// Frees the cache, so that the next first PDEV sets it up anew (a fresh
// load of the driver, in tests).
void ZqFreeTextureCache();

// Inspection, for tests: null or kNoBlock while there is no cache.
const TextureCacheConfig* ZqTextureCacheConfig();
const TextureBlock* ZqTextureCacheBlocks();
LONG ZqTextureCacheFind(ULONG id);
LONG ZqTextureFreeCount(ULONG sizeIndex);
LONG ZqTextureMipAreas();
ULONG ZqTextureBlockAddress(LONG block);
