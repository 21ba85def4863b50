// Blit entry points: the raster-operation decision tree of DrvBitBlt,
// DrvCopyBits, the screen-to-screen copies and the host-staged copy between
// the two screens, with the screen preparation every full helper does.
#include "driver.h"

// ---- Tables -------------------------------------------------------------------
namespace {

// DrvBitBlt takes the engine function from the low byte of an entry for source rops and from the
// next byte for pattern rops. Rop 0xEE thus yields 0x67 and rop 0xFA also yields 0x67, from
// different bytes. The high bits tell which operands the rop reads.
struct RopEntry {
  BYTE rop3;
  ULONG entry;
};
// No listed entry is zero, not even the one for 0xAA, because DrvBitBlt reads a zero as "the
// engine has no single step for this rop". A rop added here stops reaching the decomposition
// switch when both of its halves are listed.
constexpr RopEntry kAccelerated[] = {
    {0x00, 0x00000060}, {0x05, 0x02006800}, {0x0A, 0x02006400}, {0x0F, 0x02006C00}, {0x11, 0x01000068},
    {0x22, 0x01000064}, {0x33, 0x0100006C}, {0x44, 0x01000062}, {0x50, 0x02006200}, {0x55, 0x0000006A},
    {0x5A, 0x02006600}, {0x5F, 0x02006E00}, {0x66, 0x01000066}, {0x77, 0x0100006E}, {0x88, 0x01000061},
    {0x99, 0x01000069}, {0xA0, 0x02006100}, {0xA5, 0x02006900}, {0xAA, 0x00000065}, {0xAF, 0x02006D00},
    {0xBB, 0x0100006D}, {0xC0, 0x03006163}, {0xCC, 0x01000063}, {0xDD, 0x0100006B}, {0xEE, 0x01000067},
    {0xF0, 0x02006300}, {0xF5, 0x02006B00}, {0xFA, 0x02006700}, {0xFF, 0x0000006F},
};

struct Rop2Table {
  ULONG v[256];
};
// The value-initialised table leaves every rop that kAccelerated doesn't list at zero.
constexpr Rop2Table MakeRop2() {
  Rop2Table t{};
  for (const RopEntry& e : kAccelerated) t.v[e.rop3] = e.entry;
  return t;
}
constexpr Rop2Table kRop2 = MakeRop2();

struct ByteTable {
  BYTE v[256];
};
// Bit b of the index becomes bit 7 - b of the result: 0x01 gives 0x80 and 0x12 gives 0x48.
constexpr ByteTable MakeBitReverse() {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t.v[i] = BYTE(r);
  }
  return t;
}
constexpr ByteTable kBitReverse = MakeBitReverse();

}  // namespace

// An array can't be initialised from another array, so the macros spell out all 256 elements from
// the compile-time table.
const ULONG Zqrop2[256] = {
#define R(i) kRop2.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};
const BYTE BitReverse[256] = {
#define B(i) kBitReverse.v[i]
#define B8(i) B(i), B(i + 1), B(i + 2), B(i + 3), B(i + 4), B(i + 5), B(i + 6), B(i + 7)
#define B64(i) B8(i), B8(i + 8), B8(i + 16), B8(i + 24), B8(i + 32), B8(i + 40), B8(i + 48), B8(i + 56)
    B64(0), B64(64), B64(128), B64(192)
#undef B64
#undef B8
#undef B
};
// The order matches the GDI mix codes 1 to 16 taken modulo 16. Entry 13, copy pen, holds 0x63 as
// kAccelerated does for 0xCC, and entry 0, white, holds 0x6F as it does for 0xFF.
const BYTE ZqMixToFbfunc[16] = {0x6F, 0x60, 0x68, 0x64, 0x6C, 0x62, 0x6A, 0x66,
                                0x6E, 0x61, 0x69, 0x65, 0x6D, 0x63, 0x6B, 0x67};

// ---- Screen preparation --------------------------------------------------------
void ZqLoadShadowed(ScreenRecord* s, ULONG* shadow, ULONG command, ULONG value) {
  // The skip is right only while the shadow equals what the board holds. Code that loads one of
  // these registers directly must put the old value back or mark the context as foreign, so that
  // ZqReloadGdiState sends the shadows again.
  if (*shadow == value) return;
  *shadow = value;
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, value);
}

void ZqReloadGdiState(PDEV* ppdev, ULONG i) {
  ScreenRecord* s = &ppdev->screens[i];
  // Six words are written by name and the rest come from stateWords, so the reservation leaves
  // room for eight of those. Change both together.
  ZqReserveFifo(s, 14);
  ZqFifoWrite(s, kCmdLoadColours);
  // The shadows themselves are sent, so from here on board and shadows agree and ZqLoadShadowed
  // may compare against them again.
  ZqFifoWrite(s, s->foregroundShadow);
  ZqFifoWrite(s, s->backgroundShadow);
  ZqFifoWrite(s, s->mixShadow);
  ZqFifoWrite(s, kLoadGdiState);
  for (ULONG w : ppdev->stateWords) ZqFifoWrite(s, w);
  ZqFifoWrite(s, s->stateWordShadow);
  CurrentContextType[i] = ppdev->gdiContextType;
  // The Quick set trusts a state nobody else touched since it was installed.
  if (ppdev->numScreens < 2) ppdev->revalidateHelpers = 1;
}

// The order matters: pending DMA is waited for first, then foreign state is replaced, and only
// then are single registers compared with their shadows. Comparing earlier would skip loads that
// the board needs.
void ZqPrepareScreen(PDEV* ppdev, ULONG i, bool hasColour, ULONG colour, ULONG function, ULONG pixelMode,
                     ULONG destReading) {
  // All screens are waited for, not just screen i. A screen that had DMA running is marked
  // unknown, so its GDI state is reloaded when its own turn comes.
  for (ULONG k = 0; k < ZqScreenCount(ppdev); ++k) {
    if (CurrentContextType[k] != kContextRequestDma) continue;
    ZqWaitDMA(&ppdev->screens[k]);
    CurrentContextType[k] = kContextUnknown;
  }
  ScreenRecord* s = &ppdev->screens[i];
  if (CurrentContextType[i] != ppdev->gdiContextType) ZqReloadGdiState(ppdev, i);
  if (hasColour) ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, colour);
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
  ZqLoadShadowed(s, &s->stateWordShadow, kCmdLoadPixelMode, pixelMode);
  // This register has no shadow, so it is sent on each call that asks for it. ZqScreenToScreen
  // passes the result of performMultiVLTSetup here, and any non-zero value takes palette writes
  // out of the enables.
  if (destReading) {
    ZqReserveFifo(s, 2);
    ZqFifoWrite(s, kCmdLoadWriteEnables);
    ZqFifoWrite(s, ppdev->stateWords[3] & ~eng::kWritePalette);
  }
}

// ---- Copies between screens --------------------------------------------------
namespace {

constexpr ULONG kFallbackStagingWords = 256;
// Holds the words per pass of the latest copy. An empty rectangle returns before it is set and
// leaves the former value.
ULONG lastStagingWords = 0;


}  // namespace

extern "C" ULONG ZqLastCrossStagingWords() { return lastStagingWords; }

// The staging buffer is settled before any command goes out, so the commands
// never stand without their data: at full size, else a fixed small one.
BOOL ZqcrossScreens(PDEV* ppdev, ULONG singleWord, ScreenRecord* srcScreen, ScreenRecord* dstScreen,
                    RECTL* srcRect, RECTL* dstRect) {
  LONG w = dstRect->right - dstRect->left, h = dstRect->bottom - dstRect->top;
  if (w <= 0 || h <= 0) return TRUE;
  // A pixel takes one word, or two when singleWord is zero: a 10 x 4 copy moves 40 or 80 words.
  ULONG total = ULONG(w) * ULONG(h) * (singleWord ? 1 : 2);
  // The buffer is static and so shared by all calls, which must not overlap. DrvCopyBits and
  // Blit::CopyScreen hold CritSecLock around the copy.
  static ULONG fallback[kFallbackStagingWords];
  // A failed allocation is no error here; it only makes the loop below take more passes.
  ULONG* staging = static_cast<ULONG*>(LocalAlloc(LMEM_FIXED, SIZE_T(total) * sizeof(ULONG)));
  ULONG chunk = total;
  bool owned = staging != nullptr;
  if (!owned) {
    staging = fallback;
    chunk = std::min(total, kFallbackStagingWords);
  }
  lastStagingWords = chunk;

  // The size comes from the destination alone and goes to both boards. Of srcRect only the corner
  // is used, so the caller must pass rectangles of equal size.
  ULONG size = ZqSize(w, h);
  ZqReserveFifo(srcScreen, 3);
  ZqFifoWrite(srcScreen, singleWord ? kCmdGetBlk32 : kCmdGetBlk32x);
  ZqFifoWrite(srcScreen, ZqScreenPos(srcScreen, srcRect->left, srcRect->top));
  ZqFifoWrite(srcScreen, size);
  ZqReserveFifo(dstScreen, 4);
  // Only the put carries drawCommandBase. ZqCopyPixels relies on this to send the written half
  // through its masking plane.
  ZqFifoWrite(dstScreen, (singleWord ? kCmdPutBlk32 : kCmdPutBlk32x) | ppdev->drawCommandBase);
  ZqFifoWrite(dstScreen, ZqScreenPos(dstScreen, dstRect->left, dstRect->top));
  ZqFifoWrite(dstScreen, size);
  // The destination is told the full word count up front, so the loop must deliver exactly that
  // many words, whatever the chunk size.
  ZqFifoWrite(dstScreen, total);
  // With 600 words and the 256-word fallback the passes are 256, 256 and 88. A full-size buffer
  // needs one pass.
  for (ULONG done = 0; done < total;) {
    ULONG n = std::min(chunk, total - done);
    for (ULONG k = 0; k < n; ++k) staging[k] = ZqFifoGet(srcScreen);
    for (ULONG k = 0; k < n; ++k) ZqFifoPut(dstScreen, staging[k]);
    done += n;
  }
  // The fallback is static storage and must not reach LocalFree.
  if (owned) LocalFree(staging);
  return TRUE;
}

// ---- Screen to screen ----------------------------------------------------------
namespace {

// No translation object at all counts as trivial.
bool NonTrivial(const XLATEOBJ* pxlo) { return pxlo != nullptr && !(pxlo->flXlate & XO_TRIVIAL); }

// Clip enumeration order that reads every source pixel before it is written.
ULONG CopyDirection(const RECTL& dst, const POINTL& src) {
  // With the source at (10, 20) and the target at (0, 0) the move goes up and left, so rectangles
  // come from the top and from the left. Equal rows take the upward branch, where only the left or
  // right half of the choice matters.
  if (src.y > dst.top) return src.x > dst.left ? CD_RIGHTDOWN : CD_LEFTDOWN;
  return src.x > dst.left ? CD_RIGHTUP : CD_LEFTUP;
}

// The four words are command, source corner, size and target corner, in that order. The size is
// that of dst, so src must be equally large.
void WriteBitBlt(PDEV* ppdev, ScreenRecord* s, const RECTL& src, const RECTL& dst) {
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, kCmdBitBlt | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, src.left, src.top));
  ZqFifoWrite(s, ZqSizeWord(dst));
  ZqFifoWrite(s, ZqScreenPos(s, dst.left, dst.top));
}

}  // namespace

BOOL ZqScreenToScreen(PDEV* ppdev, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                      ULONG function) {
  // The refusal comes before any register or command is written, so the caller can hand the whole
  // copy to the engine.
  if (NonTrivial(pxlo)) return FALSE;
  // The offset is source minus target: adding it to a target rectangle gives its source, and
  // subtracting it leads back.
  LONG dx = pptlSrc->x - prclTrg->left, dy = pptlSrc->y - prclTrg->top;
  RECTL srcAll = ZqShifted(*prclTrg, dx, dy);
  ULONG bits = performDoubleBufferSetup(pco, prclTrg);
  ULONG singleWord = 0;
  // Both branches leave the result for the source rectangle in bits. The target's result only
  // decides whether singleWord may be set, which needs kSelectorBufferA for both rectangles.
  if (bits == kSelectorBufferA) {
    bits = performDoubleBufferSetup(nullptr, &srcAll);
    singleWord = bits == kSelectorBufferA;
  } else {
    bits = performDoubleBufferSetup(nullptr, &srcAll);
  }
  // Without the palette-index plane one word per pixel is enough for a copy between screens,
  // whatever the selectors say.
  if (!(ppdev->flags & PDEV_PALETTE_INDEX_PLANE)) singleWord = 1;
  ppdev->copyStateWord = ppdev->stateModeBase | bits | eng::kPixelWithIndex;

  ULONG n = ZqScreenCount(ppdev);
  bool involved[2] = {false, false};
  for (ULONG i = 0; i < n; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    // A screen that holds only source pixels is prepared too, since it has to carry out the read.
    // One that meets neither rectangle gets no words at all.
    if (ZqEmpty(ZqIntersect(*prclTrg, s->screenRect)) && ZqEmpty(ZqIntersect(srcAll, s->screenRect))) continue;
    involved[i] = true;
    ULONG mode = performMultiVLTSetup(bits, function);
    // A result of 1 drops kPixelWithIndex for this screen. The same result is then passed on as
    // destReading.
    ULONG pixelMode = mode == 1 ? ppdev->copyStateWord & ~eng::kPixelWithIndex : ppdev->copyStateWord;
    ZqPrepareScreen(ppdev, i, false, 0, function, pixelMode, mode);
  }
  ULONG order[2];
  ULONG count = 0;
  if (involved[0] && involved[1]) {
    // The screen written first must be the one whose old pixels the other doesn't need. With
    // screen 0 on the left and a move to the left, screen 0 goes first and reads its strip from
    // screen 1 before that is overwritten.
    bool forward = ppdev->dualDirection == 1 ? prclTrg->left < pptlSrc->x : prclTrg->top < pptlSrc->y;
    order[0] = forward ? 0 : 1;
    order[1] = forward ? 1 : 0;
    count = 2;
  } else if (involved[0] || involved[1]) {
    order[0] = involved[0] ? 0 : 1;
    count = 1;
  }
  BOOL ok = TRUE;
  for (ULONG di = 0; di < count; ++di) {
    ScreenRecord* D = &ppdev->screens[order[di]];
    RECTL dst = ZqIntersect(*prclTrg, D->screenRect);
    if (ZqEmpty(dst)) continue;
    auto copyPart = [&](RECTL part) {
      // The sources follow the same order as the targets. The first target therefore moves its own
      // pixels before the strip from the other screen lands on the place they leave.
      for (ULONG si = 0; si < count; ++si) {
        ScreenRecord* S = &ppdev->screens[order[si]];
        // With dx = 100, a part from 900 to 1000 reads 1000 to 1100. A screen ending at 1024
        // supplies 1000 to 1024, which lands at 900 to 924, and the other screen supplies the
        // rest.
        RECTL src = ZqIntersect(ZqShifted(part, dx, dy), S->screenRect);
        if (ZqEmpty(src)) continue;
        RECTL to = ZqShifted(src, -dx, -dy);
        if (S == D) {
          dummyReadBuffNI(S);
          WriteBitBlt(ppdev, S, src, to);
        } else if (!ZqcrossScreens(ppdev, singleWord, S, D, &src, &to)) {
          ok = FALSE;
        }
      }
    };
    // Clip rectangles must be enumerated in copy order, or an early one could overwrite the source
    // of a later one. A null or trivial clip needs a single copy.
    if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL)
      ZqForEachClipRect(pco, dst, CopyDirection(*prclTrg, *pptlSrc), copyPart);
    else
      copyPart(dst);
  }
  return ok;
}

// Works on screen 0 alone and skips ZqPrepareScreen: no DMA wait and no context check. It depends
// on the callers' revalidateHelpers test having run first.
BOOL ZqScreenToScreenQuick(PDEV* ppdev, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                           ULONG function) {
  if (NonTrivial(pxlo)) return FALSE;
  ScreenRecord* s = &ppdev->screens[0];
  LONG dx = pptlSrc->x - prclTrg->left, dy = pptlSrc->y - prclTrg->top;
  RECTL srcAll = ZqShifted(*prclTrg, dx, dy);
  // Leaves before the pixel mode is changed, so there is nothing to restore on this path.
  if (ZqEmpty(ZqIntersect(srcAll, s->screenRect)) || ZqEmpty(ZqIntersect(*prclTrg, s->screenRect))) return TRUE;
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
  ppdev->copyStateWord = ppdev->stateModeBase | eng::kPixelWithIndex | eng::kPixelWriteA;
  // The pixel mode is loaded past stateWordShadow, which keeps its old value. The last lines of
  // the function put the drawing word back, so a return added in between would leave the copy mode
  // on the board.
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadPixelMode);
  ZqFifoWrite(s, ppdev->copyStateWord);
  RECTL dst = ZqIntersect(*prclTrg, s->screenRect);
  auto copyPart = [&](RECTL part) {
    // Target pixels whose source lies off the screen are left as they are.
    RECTL src = ZqIntersect(ZqShifted(part, dx, dy), s->screenRect);
    if (ZqEmpty(src)) return;
    WriteBitBlt(ppdev, s, src, ZqShifted(src, -dx, -dy));
  };
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL)
    ZqForEachClipRect(pco, dst, CopyDirection(*prclTrg, *pptlSrc), copyPart);
  else
    copyPart(dst);
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadPixelMode);
  ZqFifoWrite(s, ppdev->drawStateWord);
  return TRUE;
}

// ---- DrvCopyBits -------------------------------------------------------------
extern "C" BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                            POINTL* pptlSrc) {
  if (psoDst == nullptr || psoSrc == nullptr || prclDst == nullptr || pptlSrc == nullptr) return FALSE;
  CritSecLock lock;
  if (psoDst->iType == STYPE_DEVICE) {
    PDEV* ppdev = PdevOf(psoDst);
    // Must come before the helper pointers of ppdev are used, because the flag asks for the
    // installed set to be checked again.
    if (ppdev->revalidateHelpers) ZqValidateGDIHelpers(ppdev, 0);
    if (psoSrc->iType == STYPE_DEVICE) {
      if (ppdev->ScreenToScreen(ppdev, psoDst, pco, pxlo, prclDst, pptlSrc, kFnCopy)) return TRUE;
      // A translation the copy cannot honour: the engine draws it.
      return ZqPuntBitmapToScreenCopy(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
    }
    if (psoSrc->iType == STYPE_BITMAP) {
      if (ppdev->BitmapToScreen(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc, kFnCopy)) return TRUE;
      return ZqPuntBitmapToScreenCopy(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
    }
    return FALSE;
  }
  // Reading the screen back calls ZqScreenToBitmap directly, not through a pointer in ppdev, and
  // so does without the helper check above.
  if (psoDst->iType == STYPE_BITMAP && psoSrc->iType == STYPE_DEVICE) {
    if (ZqScreenToBitmap(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc, kFnCopy)) return TRUE;
    return ZqPuntScreenToBitmapCopy(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
  }
  return FALSE;
}

// ---- DrvBitBlt ---------------------------------------------------------------
namespace {

// Keeps the arguments of one DrvBitBlt call together, so that the decision tree can repeat the
// call with another rop or pass it on unchanged. The pointers are borrowed and live only as long
// as the call.
struct Blit {
  SURFOBJ* trg;
  SURFOBJ* src;
  SURFOBJ* mask;
  CLIPOBJ* pco;
  XLATEOBJ* pxlo;
  RECTL* prcl;
  POINTL* pptlSrc;
  POINTL* pptlMask;
  BRUSHOBJ* pbo;
  POINTL* pptlBrush;
  PDEV* ppdev;

  // Goes through the whole decision tree again with the same operands. The rops of a decomposition
  // must therefore be ones the tree draws without decomposing them again.
  BOOL Again(ROP4 rop4) const {
    return DrvBitBlt(trg, src, mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  BOOL Punt(ROP4 rop4) const {
    return ZqPuntBitBlt(trg, src, mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  BOOL PuntBitmap(ROP4 rop4) const {
    return ZqPuntBitmapToScreenBlit(trg, src, mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  // A missing brush is not a pattern, so callers must test pbo themselves before they read its
  // colour.
  bool Pattern() const { return pbo != nullptr && pbo->iSolidColor == BRUSHOBJ_NOT_SOLID; }
  void Solid(ULONG colour, ULONG code) const {
    CritSecLock lock;
    ppdev->SolidFill(ppdev, pco, prcl, colour, code);
  }
  // False when the brush cannot be drawn here.
  bool Fill(ULONG code) const {
    if (pbo == nullptr) return false;
    if (!Pattern()) {
      Solid(pbo->iSolidColor, code);
      return true;
    }
    // The realization is fetched before the lock is taken, and may lead GDI to call
    // DrvRealizeBrush. A brush refused there comes back as null.
    RealizedBrush* rb = ZqBrushOf(pbo);
    if (rb == nullptr) return false;
    CritSecLock lock;
    ppdev->PatternFill(ppdev, rb, pco, prcl, pptlBrush, code);
    return true;
  }
  BOOL CopyScreen(ULONG code) const {
    CritSecLock lock;
    return ppdev->ScreenToScreen(ppdev, trg, pco, pxlo, prcl, pptlSrc, code);
  }
  BOOL CopyBitmap(ULONG code) const {
    CritSecLock lock;
    return ppdev->BitmapToScreen(trg, src, pco, pxlo, prcl, pptlSrc, code);
  }
};

// Clears transparentPattern on every way out once it may have been set.
struct TransparentScope {
  PDEV* ppdev;
  // Runs after the return expression has been evaluated, so a fill in a return statement still
  // sees the flag.
  ~TransparentScope() { ppdev->transparentPattern = 0; }
};

}  // namespace

extern "C" BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) {
  if (psoTrg == nullptr || psoTrg->iType != STYPE_DEVICE)
    return ZqPuntBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (prclTrg == nullptr) return FALSE;
  PDEV* ppdev = PdevOf(psoTrg);
  {
    // The lock covers only the helper check. The Blit methods take it again around each drawing
    // call.
    CritSecLock lock;
    if (ppdev->revalidateHelpers) ZqValidateGDIHelpers(ppdev, 0);
  }
  Blit b{psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, ppdev};
  // Two rop3 codes remain, the foreground in the low byte and the background in the high one, so
  // both are valid indexes into Zqrop2. 0xAAF0 splits into 0xF0 and 0xAA.
  rop4 &= 0xFFFF;

  switch (rop4) {
    case 0xF0F0: return b.Fill(kFnCopy) ? TRUE : b.Punt(rop4);
    case 0x5A5A: return b.Fill(kFnXor) ? TRUE : b.Punt(rop4);
    case 0x5555: b.Solid(0xFFFFFFFF, kFnInvert); return TRUE;
    default: break;
  }
  ULONG fg = rop4 & 0xFF, bg = rop4 >> 8;
  ULONG F = Zqrop2[fg], B = Zqrop2[bg];
  bool needsSource = ((F | B) & kRopUsesSource) != 0;
  // A rop that reads a source the call does not carry is the caller's error;
  // 0x44FF without a source is the one the tree itself draws as nothing.
  if (needsSource && (psoSrc == nullptr || pptlSrc == nullptr) && !(rop4 == 0x44FF && psoSrc == nullptr))
    return FALSE;

  if (F == 0 || B == 0) {
    // The passes of a decomposition change the destination; a screen source
    // overlapping it would be read after the first pass changed it.
    if (psoSrc != nullptr && psoSrc->iType == STYPE_DEVICE && pptlSrc != nullptr) {
      // The source rectangle has the target's size, starting at pptlSrc. Touching edges don't
      // count as overlap, only a common area does.
      RECTL from{pptlSrc->x, pptlSrc->y, pptlSrc->x + (prclTrg->right - prclTrg->left),
                 pptlSrc->y + (prclTrg->bottom - prclTrg->top)};
      if (!ZqEmpty(ZqIntersect(from, *prclTrg))) return b.Punt(rop4);
    }
    // A failed pass doesn't stop the later ones; it only turns the result to FALSE.
    auto all = [&](std::initializer_list<ROP4> rops) {
      BOOL ok = TRUE;
      for (ROP4 r : rops)
        if (!b.Again(r)) ok = FALSE;
      return ok;
    };
    switch (rop4) {
      // With D = 0xAA, P = 0xF0 and S = 0xCC: D xor P is 0x5A, and with S gives 0x48, and xor P
      // again gives 0xB8. The order of the passes can't be changed.
      case 0xB8B8: return all({0x5A5A, 0x8888, 0x5A5A});
      // D xor S is 0x66, xor P makes it 0x96, and the inversion gives 0x69.
      case 0x6969: return all({0x6666, 0x5A5A, 0x5555});
      case 0xE2E2:
        if (NonTrivial(pxlo) || psoSrc == nullptr || psoSrc->iBitmapFormat == BMF_1BPP) return b.Punt(rop4);
        // Here the middle pass is D and not S: 0x5A and 0x33 gives 0x12, and xor 0xF0 gives 0xE2.
        return all({0x5A5A, 0x2222, 0x5A5A});
      // D or not S is 0xBB, and or-ing in P = 0xF0 gives 0xFB.
      case 0xFBFB: return all({0xBBBB, 0xFAFA});
      default: return b.Punt(rop4);
    }
  }

  TransparentScope scope{ppdev};
  RealizedBrush* rb = nullptr;
  if ((F | B) & kRopUsesPattern) {
    // Background rop 0xAA means "keep the destination", which a pattern fill honours by leaving
    // out its background pixels.
    if (bg == 0xAA) ppdev->transparentPattern = 1;
    if (b.Pattern() && (rb = ZqBrushOf(pbo)) == nullptr) {
      // Cleared by hand because the scope's destructor would run only after the punt has returned.
      ppdev->transparentPattern = 0;
      return b.Punt(rop4);
    }
  }

  if (fg != bg) {
    if (rop4 == 0xAAF0 && psoMask != nullptr) {
      if (pbo == nullptr) return FALSE;
      // The mask chooses between pattern and destination: under its 1 bits
      // the whole pattern is drawn, background pixels included.
      ppdev->transparentPattern = 0;
      BOOL done;
      {
        CritSecLock lock;
        // A non-null rb means a pattern brush that has been realized. Null here means a solid one,
        // since a failed realization has already left above.
        done = rb != nullptr ? ZqPatternFillMask(psoMask, pptlMask, ppdev, rb, pco, prclTrg, pptlBrush, kFnCopy)
                             : ZqSolidFillMask(psoMask, pptlMask, ppdev, pco, prclTrg, pbo->iSolidColor, kFnCopy);
      }
      // A mask the plane cannot take goes to the engine with the rest.
      return done ? TRUE : b.Punt(rop4);
    }
    // Without a mask the pattern's own bits choose, so transparentPattern stays set during this
    // fill.
    if (rop4 == 0xAAF0) return b.Fill(kFnCopy) ? TRUE : b.Punt(rop4);
    if (rop4 == 0x44FF && psoSrc == nullptr) return TRUE;
    ppdev->transparentPattern = 0;
    return b.Punt(rop4);
  }

  switch (fg) {
    case 0x00: b.Solid(0, kFnCopy); return TRUE;
    case 0xFF: b.Solid(0xFFFFFFFF, kFnCopy); return TRUE;
    case 0xAA: return TRUE;
    // P and S takes two steps: the source is copied first, then the brush is ANDed onto it. The
    // source pointer was checked near the top, as this rop reads a source.
    case 0xC0:
      if (psoSrc->iType == STYPE_DEVICE) {
        if (!b.CopyScreen(kFnCopy)) return b.Punt(rop4);
      } else if (psoSrc->iType == STYPE_BITMAP) {
        if (!b.CopyBitmap(kFnCopy)) return b.PuntBitmap(rop4);
      } else {
        return FALSE;
      }
      return b.Fill(kFnAnd) ? TRUE : FALSE;
    default: break;
  }
  ULONG flags = F & (kRopUsesSource | kRopUsesPattern);
  // For rop 0xA0 the entry 0x02006100 gives function 0x61, taken from the second byte.
  if (flags == kRopUsesPattern) return b.Fill(F >> 8 & 0xFF) ? TRUE : b.Punt(rop4);
  if (flags == kRopUsesSource) {
    ULONG code = F & 0xFF;
    if (psoSrc->iType == STYPE_DEVICE) return b.CopyScreen(code) ? TRUE : b.Punt(rop4);
    if (b.CopyBitmap(code)) return TRUE;
    return b.PuntBitmap(rop4);
  }
  return b.Punt(rop4);
}
