// Masking planes: one bit per pixel and plane that the engine can be told to
// honour while it draws (raster mode bit 24 + plane). Plane 0 is scratch (GDI
// mask bitmaps, span and copy masks), plane 1 the polygon stipple, planes 2
// and up cache the visible-region and scissor masks of OpenGL windows. Every
// routine here runs with critSec held.
#pragma once

#include "driver.h"

// Mask kinds.
constexpr ULONG kMaskClip = 0x1;     // the window's visible region
constexpr ULONG kMaskScissor = 0x2;  // the scissor rectangle
constexpr ULONG kMaskStipple = 0x4;  // the polygon stipple

constexpr ULONG kScratchPlane = 0;
constexpr ULONG kStipplePlane = 1;
constexpr ULONG kFirstWindowPlane = 2;
// ZqSetMaskingPlane's answer on a screen with no window plane (fewer than
// three planes): the caller turns on no window plane bit.
constexpr ULONG kNoMaskingPlane = 0xFFFFFFFF;

// CurrentContextType while the engine is loaded for writing masking planes.
constexpr ULONG kContextMaskPlane = 3;
constexpr ULONG kContextStipplePlane = 5;

// Words of one mask descriptor of ScreenRecord::maskPlaneCache; kinds 0 is
// an empty descriptor. The box is in desktop coordinates.
enum MaskDescriptorWord : ULONG {
  kMaskKinds = 0,
  kMaskClipUniq,
  kMaskScissorId,
  kMaskStippleId,
  kMaskLeft,
  kMaskTop,
  kMaskRight,
  kMaskBottom,
};
constexpr ULONG kMaskDescriptorsPerPlane = 4;

// Driver-wide ids, each returned and then incremented; they start at 1.
ULONG ZqGetMaskSerialID();
ULONG ZqGetMaskResourceID();

// Finds or builds the mask a window needs on one screen and returns its plane
// (or kNoMaskingPlane). box: the window's box on that screen; scissorRect
// and stippleOrigin in desktop coordinates; stipple: 32 words, row 0 first.
ULONG ZqSetMaskingPlane(PDEV* ppdev, ULONG screen, const RECTL* box, ULONG kinds, WNDOBJ* pwo,
                        ULONG scissorId, const RECTL* scissorRect, ULONG stippleId, const ULONG* stipple,
                        const POINTL* stippleOrigin);
// Chooses the window plane for a new mask and records its descriptor.
ULONG ZqGetMaskingPlane(ScreenRecord* screen, const RECTL* box, ULONG kinds, ULONG clipUniq, ULONG scissorId,
                        ULONG stippleId);

// Loads the engine for writing masking planes (bit k of `planes` writes plane
// k) unless it is already loaded for exactly those planes. The stipple plane
// alone is state kContextStipplePlane, any other set kContextMaskPlane. Every
// writer of a plane loads its state through here, so the planes loaded are
// known. Waits for no DMA: the caller has.
void ZqLoadMaskWriteState(ScreenRecord* screen, ULONG planes);

// Mask writers; the write state is loaded. Rectangles in desktop coordinates.
void ZqFillMaskingPlane(ScreenRecord* screen, const RECTL* rect, ULONG value);
void ZqSetClippingMask(ScreenRecord* screen, const RECTL* box, WNDOBJ* pwo);
void ZqSetClippingStippleMask(ScreenRecord* screen, const RECTL* box, WNDOBJ* pwo, const ULONG* stipple,
                              const POINTL* stippleOrigin);
void ZqSetScissorMask(ScreenRecord* screen, const RECTL* box, const RECTL* scissorRect);
void ZqSetStippleMask(ScreenRecord* screen, const RECTL* rect, const ULONG* stipple, const POINTL* stippleOrigin);

// Forgets the descriptors of `plane` whose boxes meet rect: whoever writes a
// plane other than through ZqSetMaskingPlane calls it.
void ZqEmptyMaskDescriptors(ScreenRecord* screen, ULONG plane, const RECTL* rect);

// Writes a 1-bit-per-pixel GDI mask into plane 0 of every screen rect meets:
// the mask pixel at sourceOrigin lands on rect's top-left corner (desktop
// coordinates). A 1 bit lets later drawing through plane 0 pass. FALSE, with
// nothing written, when the surface is no 1-bit-per-pixel bitmap or does not
// cover the rectangle from sourceOrigin.
BOOL ZqSetPatternMask(PDEV* ppdev, SURFOBJ* maskSurface, RECTL* rect, POINTL* sourceOrigin);
