/*
 * Carries drawing commands to the display driver through a shared mapping with two halves, and
 * sends requests beside it as escapes. Commands gather at the write pointer of the current half. A
 * flush first widens the header's dirty rectangle, then sends the escape, and only then picks the
 * next half from the header's toggle and rebuilds its prologue, rectangles and chains. A clear
 * flushes first, so it lands after drawing already queued. The prologue image in the context is
 * the shadow that a new half starts from.
 */
#include "core/command_buffer.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "core/state_flags.h"
#include "kmx/escape.h"
#include "kmx/user.h"
#include "kmx/checked_convert.h"

namespace kmx::icd {

namespace {


// A rounded biased coordinate as an unbiased integer that cannot wrap.
int32_t ToWindow(double v) {
  const double w = v - 4096.0;
  // The self-comparison is true only for NaN, which becomes INT32_MIN. In GrowDirtyBox a NaN low
  // edge therefore pulls the box out to the limit, while a NaN high edge grows nothing.
  return w != w ? INT32_MIN : kmx::SaturateToInt32(w);
}

int32_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. Saturation keeps
// out-of-range colours within their byte when HwClearProc packs them.
uint32_t ColorByte(float c) { return kmx::SaturateToUint8(c * 255.0f + 0.5f); }

}  // namespace

int SendGlCommand(HDC dc, uint32_t sub, uint32_t flags, const uint32_t* payload, uint32_t words,
                  void* out, uint32_t outSize) {
  constexpr uint32_t kMaxWords = 2 + 256;  // the largest payload: a palette load of 256 colours
  struct {
    OpenGLCommandHeader head;
    uint32_t payload[kMaxWords];
  } in{};
  // An oversized payload is refused before the copy could run past the array. The caller then sees
  // 0, which ExtEscape also returns for an unsupported escape.
  if (words > kMaxWords) return 0;
  in.head.subCommand = sub;
  in.head.flags = flags;
  if (words) std::memcpy(in.payload, payload, words * 4);
  return ExtEscape(dc, int(OPENGL_CMD), int(kGlHeadSize + 4 * words), reinterpret_cast<LPCSTR>(&in),
                   int(outSize), static_cast<LPSTR>(out));
}

int SendGlCommand(RenderContext* ctx, uint32_t sub, uint32_t flags, const uint32_t* payload,
                  uint32_t words, void* out, uint32_t outSize) {
  return SendGlCommand(ctx->dc, sub, flags, payload, words, out, outSize);
}

void MakeSharedMapName(uint32_t id, char (&name)[kSharedMapNameSize]) { FormatFileMappingName(id, name); }

// The answer goes straight into id and the escape's result is dropped. EnsureSharedBuffer presets
// its id to 0, so a request that wrote nothing reads as no id.
void QuerySharedBufferId(RenderContext* ctx, uint32_t* id) {
  SendGlCommand(ctx, GlCmdAllocMappingId, 0, nullptr, 0, id, 4);
}

void ReleaseSharedBufferId(RenderContext* ctx, uint32_t id) {
  SendGlCommand(ctx, GlCmdReleaseMappingId, 0, &id, 1, nullptr, 0);
}

// Grows by replacement: a buffer that is too small is released and a new one is made under a
// freshly queried id, so old contents are lost and pointers into the old view become invalid. If
// making the new one then fails, view is null and size is 0, and a later call tries again.
BOOL EnsureSharedBuffer(RenderContext* ctx, uint32_t size, SharedAreaDesc* desc) {
  if (desc->size >= size) return TRUE;
  if (desc->view) {
    ReleaseSharedBufferId(ctx, desc->id);
    UnmapViewOfFile(desc->view);
    CloseHandle(desc->mapping);
    desc->view = nullptr;
    desc->size = 0;
    desc->id = 0;
  }
  uint32_t id = 0;
  QuerySharedBufferId(ctx, &id);
  desc->id = id;
  if (id == 0) return FALSE;
  char name[kSharedMapNameSize];
  MakeSharedMapName(id, name);
  // If an object of this name already exists, Windows opens it with its old size and ignores the
  // one given here, hence the region check after mapping.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  // An id without a mapping is given back, or the display driver keeps it forever.
  auto giveBack = [&] {
    ReleaseSharedBufferId(ctx, id);
    desc->id = 0;
    return FALSE;
  };
  if (!mapping) return giveBack();
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  // A mapping of that name made smaller by someone else would be overrun.
  MEMORY_BASIC_INFORMATION info{};
  if (view && (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < size)) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  if (!view) {
    CloseHandle(mapping);
    return giveBack();
  }
  desc->mapping = mapping;
  desc->view = view;
  desc->size = size;
  return TRUE;
}

void LayoutCommandBuffer(RenderContext* ctx) {
  uint8_t* base = ctx->bufferView;
  bool hw = HasGeometryEngine();
  ctx->half1Start = reinterpret_cast<uint32_t*>(base + (hw ? kHwHalf1Start : kHostHalf1Start));
  ctx->half1Limit = reinterpret_cast<uint32_t*>(base + (hw ? kHwHalf1Limit : kHostHalf1Limit));
  ctx->half2Start = reinterpret_cast<uint32_t*>(base + (hw ? kHwHalf2Start : kHostHalf2Start));
  ctx->half2Limit = reinterpret_cast<uint32_t*>(base + (hw ? kHwHalf2Limit : kHostHalf2Limit));
  ctx->halfStart = ctx->commandWritePointer = ctx->half1Start;
  ctx->commandLimit = ctx->half1Limit;

  ctx->textureBytesUsed = 0;
  ctx->textureByteLimit = TextureMemoryLimit;

  RequestBufferHeader* h = BufferHeader(ctx);
  h->changeFlags = kChangeAtLayout;
  h->clientFlags = 0;
  h->dirtyBox = {0, 0, ctx->clientWidth, ctx->clientHeight};
  h->maskRect = {0, 0, ctx->clientWidth, ctx->clientHeight};
  for (uint32_t& w : h->stippleWords) w = 0xFFFFFFFF;
  h->textureChain = kChainEnd;
  h->patchChain = kChainEnd;
  ctx->textureLink = &h->textureChain;
  ctx->patchLink = &h->patchChain;

  // The drawn box holds x0, x1, y0, y1 with the 4096 bias that ToWindow takes off, so a client 640
  // pixels wide runs from 4096 to 4736.
  ctx->drawnBox[0] = 4096.0f;
  ctx->drawnBox[1] = float(ctx->clientWidth) + 4096.0f;
  ctx->drawnBox[2] = 4096.0f;
  ctx->drawnBox[3] = float(ctx->clientHeight) + 4096.0f;
  ctx->stippleAllOnes = 1;

  std::memcpy(ctx->prologueImage, kInitialPrologue, sizeof ctx->prologueImage);
  ctx->prologueImage[kProBufferSelect] = ctx->format.doubleBuffer ? kBufferSelectDouble : kBufferSelectSingle;
  ctx->colorPlaneMask = 0xFFFFFFFF;
  ctx->baseHeader = kInitialBaseHeader;

  std::memcpy(reinterpret_cast<uint8_t*>(ctx->half1Start) - kPrologueBytes, ctx->prologueImage,
              kPrologueBytes);
  if (hw) {
    std::memcpy(base + kHwEngineAreaIdOffset, &ctx->engineAreaId, 4);
    ctx->hwBlockHeader = reinterpret_cast<uint32_t*>(base + kHwHalf1BlockHeader);
  }
}

void AppendTextureReference(RenderContext* ctx, const TextureObject* tex) {
  // Room is reserved before the link is used, because a flush at this point resets textureLink to
  // the header for the new half. The link stores a dword index: a reference 4096 bytes into the
  // mapping is stored as 1024.
  uint32_t* ref = ReserveCommandRoom(ctx, sizeof(TextureReference));
  *ctx->textureLink = int32_t(DwordIndex(ctx, ref));
  ref[0] = tex->image.id;
  ref[1] = uint32_t(tex->sizeCode);
  ref[2] = uint32_t(kChainEnd);
  ctx->textureLink = reinterpret_cast<int32_t*>(ref + 2);
  ctx->commandWritePointer = ref + 3;
  ctx->textureBytesUsed += kTextureSizeBytes[tex->sizeCode];
}

// Counts from halfStart, which lies behind the prologue, so a half that holds only its prologue
// gives 0 and FlushCommandBuffer skips it.
uint32_t UsedHalfBytes(const RenderContext* ctx) {
  return uint32_t(reinterpret_cast<uint8_t*>(ctx->commandWritePointer) -
                  reinterpret_cast<uint8_t*>(ctx->halfStart)) & ~3u;
}

void GrowDirtyBox(RenderContext* ctx) {
  RequestBufferHeader* h = BufferHeader(ctx);

  int32_t x0 = ToWindow(std::floor(double(ctx->drawnBox[0])));
  int32_t x1 = ToWindow(std::ceil(double(ctx->drawnBox[1])));
  int32_t y0 = ToWindow(std::floor(double(ctx->drawnBox[2])));
  int32_t y1 = ToWindow(std::ceil(double(ctx->drawnBox[3])));
  BufferRect& box = h->dirtyBox;
  if (box.x > x0) {
    box.x = x0;
    h->changeFlags |= kChangeDirtyBox;
  }
  if (box.y > y0) {
    box.y = y0;
    h->changeFlags |= kChangeDirtyBox;
  }
  // Tested after the left edge has moved, since that drags the right edge along. With x 10, width
  // 100 and a drawn range of 5 to 200, x becomes 5, the right edge 105, and the width is then set
  // to 195.
  if (int64_t(box.x) + box.width < x1) {
    box.width = Clamp64(int64_t(x1) - box.x, 0, INT32_MAX);
    h->changeFlags |= kChangeDirtyBox;
  }
  if (int64_t(box.y) + box.height < y1) {
    box.height = Clamp64(int64_t(y1) - box.y, 0, INT32_MAX);
    h->changeFlags |= kChangeDirtyBox;
  }
}

// Must come after the flush escape, because the toggle read from bufferState decides which half is
// filled next.
void StartNextHalf(RenderContext* ctx) {
  RequestBufferHeader* h = BufferHeader(ctx);
  if (h->bufferState & kStateHalf2Next) {
    ctx->halfStart = ctx->commandWritePointer = ctx->half2Start;
    ctx->commandLimit = ctx->half2Limit;
  } else {
    ctx->halfStart = ctx->commandWritePointer = ctx->half1Start;
    ctx->commandLimit = ctx->half1Limit;
  }

  h->changeFlags = 0;
  if (!(RasterMode(ctx) & kRasterPolygonStipple)) h->clientFlags &= ~kClientPolygonStipple;
  std::memcpy(reinterpret_cast<uint8_t*>(ctx->halfStart) - kPrologueBytes, ctx->prologueImage,
              kPrologueBytes);

  const ViewportState& vp = ctx->viewport;
  int32_t vx = int32_t(vp.viewport[0]);
  int32_t vw = int32_t(vp.viewport[2]);
  int32_t vh = int32_t(vp.viewport[3]);
  h->dirtyBox = {vx, vp.viewportTop, vw, vh};
  ctx->drawnBox[0] = float(vx) + 4096.0f;
  ctx->drawnBox[1] = float(int64_t(vx) + vw) + 4096.0f;
  ctx->drawnBox[2] = float(vp.viewportTop) + 4096.0f;
  ctx->drawnBox[3] = float(int64_t(vp.viewportTop) + vh) + 4096.0f;

  ctx->textureLink = &h->textureChain;
  h->textureChain = kChainEnd;
  ctx->textureBytesUsed = 0;
  TextureObject* tex = ctx->activeTexture;
  constexpr uint32_t kHwTexturing = kFlagHwTexture | kFlagTexture;
  // The chain starts empty, so the active texture is referenced again unless its image has
  // changed. The size code test keeps the kTextureSizeBytes lookup in range, and the append needs
  // the write pointer and link reset above.
  if ((ctx->stateFlags & kHwTexturing) == kHwTexturing && tex && !tex->imageChanged &&
      tex->sizeCode >= 0 && tex->sizeCode <= 4) {
    AppendTextureReference(ctx, tex);
    uint32_t min = tex->params.minFilter;
    ctx->textureByteLimit = (min == GL_NEAREST || min == GL_LINEAR) ? TextureMemoryLimit : MipTextureMemoryLimit;
  } else {
    ctx->textureByteLimit = TextureMemoryLimit;
  }

  ctx->patchLink = &h->patchChain;
  h->patchChain = kChainEnd;
}

void FlushCommandBuffer(RenderContext* ctx) {
  uint32_t used = UsedHalfBytes(ctx);
  if (used == 0) return;
  GrowDirtyBox(ctx);
  FlushBufferPayload payload{ctx->bufferId, kSharedCommandBufferSize, used + kHostTransferLead};
  SendGlCommand(ctx, GlCmdFlushBuffer, OPENGL_CMD_WANT_WNDOBJ, &payload.mappingId, 3, nullptr, 0);
  StartNextHalf(ctx);
}

void HwClearProc(RenderContext* ctx, uint32_t mask) {
  if (RasterMode(ctx) & kRasterPolygonStipple) {
    // The reserve comes before the bit is cleared: if it flushes, the new half's prologue still
    // turns stippling on, and the two words written here turn it off. The shadow keeps the bit off
    // for the halves that follow.
    uint32_t* w = ReserveCommandRoom(ctx, 8);
    RasterMode(ctx) &= ~kRasterPolygonStipple;
    w[0] = kLoadRasterMode;
    w[1] = RasterMode(ctx);
    ctx->commandWritePointer = w + 2;
  }
  ctx->flushProc(ctx);
  if (!(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT))) return;

  uint32_t flags = 0, color = 0, colorMask = 0, depth = 0, paletteMask = 0, clearPalette = 0;
  if (mask & GL_COLOR_BUFFER_BIT) {
    const float* c = ctx->colorBuffer.clearColor;
    // Red is the low byte and alpha the high one, so opaque red packs to 0xFF0000FF.
    color = ColorByte(c[3]) << 24 | ColorByte(c[2]) << 16 | ColorByte(c[1]) << 8 | ColorByte(c[0]);
    colorMask = ctx->colorPlaneMask;
    if (ctx->format.alphaBits == 0) {
      color |= 0xFF000000;
      colorMask |= 0xFF000000;
    }
    switch (ctx->colorBuffer.drawBuffer) {
      case GL_BACK:
      case GL_BACK_LEFT:
      case GL_BACK_RIGHT:
        flags = kClearBack | kClearColour;
        break;
      case GL_FRONT:
      case GL_FRONT_LEFT:
      case GL_FRONT_RIGHT:
        flags = kClearFront | kClearColour;
        break;
      case GL_FRONT_AND_BACK:
      case GL_LEFT:
      case GL_RIGHT:
        flags = kClearFront | kClearBack | kClearColour;
        break;
      case GL_NONE:
        flags = 0;
        break;
      default:
        flags = kClearColour;
        break;
    }
    paletteMask = ctx->palette.paletteMask;
    clearPalette = ctx->palette.clearPalette;
  }
  if ((mask & GL_DEPTH_BUFFER_BIT) && ctx->depth.writeMask) {
    double d = ctx->depth.clear;
    if (d == 1.0) {
      depth = 0xFFFFFFFF;
    } else {
      // The negated test also turns NaN into 0. In range, 0.5 scales to 2147483520, which is
      // 0x7FFFFF80.
      if (!(d >= 0.0)) d = 0.0;
      if (d > 1.0) d = 1.0;
      depth = uint32_t(d * 4294967040.0);
    }
    flags |= kClearDepth;
  }
  if (!(flags & (kClearColour | kClearDepth))) return;

  ClearBuffersPayload payload{flags, color, colorMask, depth, 0, 0, 0, 0, paletteMask, clearPalette};
  if (ctx->enable.scissorTest) {
    payload.flags |= kClearScissor;
    // Clamp to the window first so that no field can wrap into its neighbour.
    const int32_t* b = ctx->scissor.scissorBox;
    // Right and bottom are clamped no lower than left and top, so the sizes cannot go negative. In
    // a window 640 wide, x -10 with width 50 gives 0 to 40, and x 700 gives 640 to 640, an empty
    // box.
    int64_t width = ctx->windowWidth, height = ctx->viewport.windowHeight;
    int32_t left = Clamp64(b[0], 0, width);
    int32_t top = Clamp64(ctx->scissor.scissorTop, 0, height);
    int32_t right = Clamp64(int64_t(b[0]) + b[2], left, width);
    int32_t bottom = Clamp64(int64_t(ctx->scissor.scissorTop) + b[3], top, height);
    payload.scissorX = int16_t(left);
    payload.scissorY = int16_t(top);
    payload.scissorWidth = uint16_t(right - left);
    payload.scissorHeight = uint16_t(bottom - top);
  }

  uint32_t words[kClearPayloadSize / 4];
  std::memcpy(words, &payload, sizeof payload);
  SendGlCommand(ctx, GlCmdClearBuffers, OPENGL_CMD_WANT_WNDOBJ, words, kClearPayloadSize / 4, nullptr, 0);
}

void NullProc(RenderContext*) {}

}  // namespace kmx::icd
