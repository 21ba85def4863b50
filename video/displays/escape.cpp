// The escape dispatcher: the standard query, the OpenGL command escape with
// its sub-commands, the OpenGL information escape and the vendor escape.
// Every read of the input stays within cjIn bytes and every write within
// cjOut bytes; a size is checked before the bytes it covers are touched.
// A refused escape records why (ZqLastRefusal).
#include <cstring>

#include "driver.h"
#include "texture.h"

namespace {

// The answer to an escape code, vendor sub-function or information kind that is not known. An
// unknown OPENGL_CMD sub-command gets 0 instead; see Run.
constexpr ULONG kUnknown = 0xFFFFFFFFu;  // -1

// One escape as the handlers see it.
struct Call {
  PDEV* ppdev;
  const BYTE* in;
  ULONG cjIn;
  BYTE* out;
  ULONG cjOut;
  ULONG head;  // bytes before the payload: 4 vendor, 16 OPENGL_CMD

  // Copied bytewise because the caller's buffer need not be aligned. Nothing is checked here:
  // offset + 4 must already be known to lie within cjIn.
  ULONG Word(ULONG offset) const {
    ULONG w;
    std::memcpy(&w, in + offset, 4);
    return w;
  }
  // First payload word; the caller has checked that it is there.
  ULONG Payload0() const { return Word(head); }
  const BYTE* Payload() const { return in + head; }
  // Unsigned, so it would wrap to a huge size if cjIn were below head. Handlers that use it rely
  // on their row's minIn being at least the head size.
  ULONG PayloadSize() const { return cjIn - head; }
  WNDOBJ* Window() const {
    if (head != kmx::kGlHeadSize || cjIn < kmx::kGlHeadSize) return nullptr;
    uint64_t p;
    std::memcpy(&p, in + offsetof(kmx::OpenGLCommandHeader, windowObject), sizeof p);
    return reinterpret_cast<WNDOBJ*>(static_cast<uintptr_t>(p));
  }
  // The row's minOut must cover offset + 4, since Run compares only that figure with cjOut before
  // the handler writes.
  void WriteWord(ULONG offset, ULONG w) const { std::memcpy(out + offset, &w, 4); }
};

// ---- Sub-functions common to the vendor escape and OPENGL_CMD ---------------------

ULONG BoardCaps(const Call& c) {
  const ScreenRecord& s0 = c.ppdev->screens[0];
  // The answer is one word: the masked bits of the first screen's board id, with capability flags
  // ORed in. The second screen of a two-screen device is not consulted.
  ULONG caps = s0.boardId & kmx::kBoardCapsBoardIdMask;
  if (VexaPresentFlag) caps |= kmx::kBoardCapsGeometry;
  // Texture acceleration only where a texture cache was set up: boards
  // without one take the software path.
  if (ZqTextureCacheConfig()) caps |= kmx::kBoardCapsTexture;
  if (s0.screenInfo.boardFlags & kmx::SCREENINFO_CAP26) caps |= kmx::kBoardCapsBit26;
  return caps;
}

ULONG MonitorInfo(const Call& c) {
  ULONG word = c.ppdev->screens[0].screenInfo.monitorCode;
  if (c.ppdev->dualCapable) word |= kmx::kMonitorDualCapable;
  return word;
}

ULONG SetGammaRamp(const Call& c) {
  kmx::GammaTable table;
  std::memcpy(&table, c.Payload(), sizeof table);
  // Screen 1 needs both the header flag and a second screen. With one screen the flag is ignored
  // and the ramp goes to screen 0 rather than being refused.
  ULONG screen = (table.header & kmx::kGammaScreen1) && c.ppdev->numScreens == 2 ? 1 : 0;
  return ZqLoadGamma(c.ppdev, screen, &table);
}

ULONG GetGammaRamp(const Call& c) {
  // The screen selector is optional because both rows accept 4 bytes of input. It is read only
  // from 8 bytes up for the vendor escape and 20 for OPENGL_CMD; shorter input means screen 0.
  bool header = c.cjIn >= c.head + 4;
  ULONG screen = header && (c.Payload0() & kmx::kGammaScreen1) && c.ppdev->numScreens == 2 ? 1 : 0;
  kmx::GammaRamps ramps;
  ULONG r = ZqReturnGamma(c.ppdev, screen, &ramps);
  // The ramps go through a local, so the caller's buffer stays untouched when the read returns 0.
  if (r) std::memcpy(c.out, &ramps, sizeof ramps);
  return r;
}

ULONG SetPowerSave(const Call& c) { return ZqSetEnergyStar(c.ppdev, c.Payload0()); }
ULONG SetContrast(const Call& c) { return ZqSetContrast(c.ppdev, c.Payload0()); }
ULONG SetSwapSync(const Call& c) {
  // The sense is inverted: a payload of 0 turns waiting for retrace on, any other value turns it
  // off.
  c.ppdev->swapWaitsForRetrace = c.Payload0() == 0 ? 1 : 0;
  return 1;
}

// ---- Vendor-escape-only sub-functions -------------------------------------------------

bool VendorAnnounced(ULONG sub);

ULONG VendorQuery(const Call& c) {
  // The row's minimum of 4 covers only the sub-function word, so the word asked about is checked
  // here; input of 4 to 7 bytes is refused.
  if (c.cjIn < c.head + 4) return ZqRefuse(Refusal::kInputSize);
  return VendorAnnounced(c.Payload0()) ? 1 : 0;
}
ULONG ControlBit3(const Call& c) { return ZqSetDisplayControlBit(c.ppdev, 0x08, c.Payload0()); }
ULONG ControlBit6(const Call& c) { return ZqSetDisplayControlBit(c.ppdev, 0x40, c.Payload0()); }
ULONG ScreenFlag2(const Call& c) {
  // The flag is reported in the output word alone. The return value is 0 whether it is set or
  // clear.
  c.WriteWord(0, (c.ppdev->flags & PDEV_Y_OFFSET) ? 1 : 0);
  return 0;
}

// ---- OPENGL_CMD-only sub-commands -----------------------------------------------------

bool GlAnnounced(ULONG sub);

ULONG GlQuery(const Call& c) {
  // Unlike VendorQuery, input too short to hold the question is not refused; kUnknown is looked up
  // in its place.
  ULONG asked = c.cjIn >= c.head + 4 ? c.Payload0() : kUnknown;
  return GlAnnounced(asked) ? 1 : 0;
}
ULONG Is16Bpp(const Call& c) { return c.ppdev->bitsPerPixel == 16 ? 1 : 0; }
ULONG ReleaseMappingId(const Call& c) {
  // This row is Lock::None, so Run has not entered critSec on the handler's behalf.
  CritSecLock lock;  // the id records are shared with the allocating path
  if (VexaPresentFlag)
    VexaCloseFileMapping(c.ppdev, c.Payload0());
  else
    ZqCloseFileMapping(c.ppdev, c.Payload0());
  return 1;
}
ULONG AllocMappingId(const Call& c) {
  const ULONG id = ZqGetFileMappingID();
  // The word is written even when no id was available; the caller then sees 0 both there and as
  // the result.
  c.WriteWord(0, id);
  return id != 0 ? 1 : 0;
}
ULONG Nop(const Call&) { return 1; }

// At most four planes fit the answer, whatever the screen holds.
ULONG MaskPlaneState(const Call& c) {
  const ScreenRecord& s0 = c.ppdev->screens[0];
  ULONG n = s0.maskPlaneCount < 4 ? s0.maskPlaneCount : 4;
  // The real count is reported, not the clamped one: with 6 planes the answer says 6 but carries 4
  // records. With fewer than 4, the unused records in the output are left as they were.
  c.WriteWord(offsetof(kmx::MaskPlaneState, planeCount), s0.maskPlaneCount);
  c.WriteWord(offsetof(kmx::MaskPlaneState, descriptorsPerPlane), 4);
  for (ULONG i = 0; i < n; ++i) {
    kmx::MaskPlaneRecord rec;
    rec.serial = s0.maskPlaneSerial[i];
    std::memcpy(rec.descriptors, s0.maskPlaneCache[i], sizeof rec.descriptors);
    std::memcpy(c.out + offsetof(kmx::MaskPlaneState, planes) + i * sizeof rec, &rec, sizeof rec);
  }
  return 1;
}

// This handler and the engine ones below pass on the size the caller really sent. Run has checked
// only the row's minimum, so the payload may be longer than the fixed structure.
ULONG ClearBuffers(const Call& c) { return ZqClearBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize()); }
ULONG GetBuffer(const Call& c) { return ZqGetBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize()); }
ULONG PutBuffer(const Call& c) { return ZqPutBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize()); }
ULONG FlushBuffer(const Call& c) {
  return ZqProcessRequestBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize());
}
ULONG SyncMapping(const Call& c) {
  ZqSyncFileMapping(c.Payload0());
  return 1;
}
ULONG CopyPixels(const Call& c) { return ZqCopyPixels(c.ppdev, c.Window(), c.Payload(), c.PayloadSize()); }
ULONG ReadRect(const Call& c) { return ZqReadBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize()); }
// 24 + 4 x count bytes, count and first index within the 256 entries.
ULONG LoadPalette(const Call& c) { return ZqLoadPalette(c.ppdev, c.Payload(), c.PayloadSize()); }
ULONG ReleaseTexture(const Call& c) { return ZqDeleteTexture(c.ppdev, c.Payload(), c.PayloadSize()); }
ULONG CreateEngineContext(const Call& c) {
  // Zeroed first and copied out only on success, so a failed creation leaves the caller's buffer
  // unchanged.
  kmx::EngineContextAnswer answer{};
  ULONG r = VexaCreateRC(c.ppdev, &answer);
  if (r) std::memcpy(c.out, &answer, sizeof answer);
  return r;
}
ULONG DeleteEngineContext(const Call& c) { return VexaDeleteRC(c.ppdev, c.Payload0()); }
ULONG FlushVertexBuffer(const Call& c) {
  return VexaProcessRequestBuffer(c.ppdev, c.Window(), c.Payload(), c.PayloadSize());
}

// ---- Tables ---------------------------------------------------------------------------

enum class Lock {
  None,     // no lock
  State,    // inside critSec: shared ids, mapping cache, engine contexts
  Drawing,  // inside critSec, then the helper set is reconsidered
};

// What Run must verify before a handler may touch the buffers. A handler that reads or writes
// further than minIn and minOut promise has to check the rest itself.
struct Row {
  ULONG sub;
  ULONG minIn;        // whole input, head included
  bool exactIn;       // minIn is the only size accepted
  ULONG minOut;
  bool disabledOne;   // while switched away: answer 1 before any size check
  Lock lock;
  ULONG (*handler)(const Call&);
};

constexpr ULONG kGammaIn = sizeof(kmx::GammaTable);

// Sizes include the 4-byte head, so 8 means one payload word. Every row here runs without critSec
// and also while the device is switched away.
constexpr Row kVendorRows[] = {
    {kmx::VendorQuerySupport, 4, false, 0, false, Lock::None, VendorQuery},
    {kmx::VendorGetBoardCaps, 4, false, 0, false, Lock::None, BoardCaps},
    {kmx::VendorGetMonitorInfo, 4, false, 0, false, Lock::None, MonitorInfo},
    {kmx::VendorSetGammaRamp, 4 + kGammaIn, false, 0, false, Lock::None, SetGammaRamp},
    {kmx::VendorGetGammaRamp, 4, false, sizeof(kmx::GammaRamps), false, Lock::None, GetGammaRamp},
    {kmx::VendorSetPowerSave, 8, false, 0, false, Lock::None, SetPowerSave},
    {kmx::VendorSetContrast, 8, false, 0, false, Lock::None, SetContrast},
    {kmx::VendorSetSwapSync, 8, false, 0, false, Lock::None, SetSwapSync},
    {kmx::VendorSetControlBit3, 8, false, 0, false, Lock::None, ControlBit3},
    {kmx::VendorSetControlBit6, 8, false, 0, false, Lock::None, ControlBit6},
    {kmx::VendorGetScreenFlag2, 4, false, 4, false, Lock::None, ScreenFlag2},
};

// Sizes include the 16-byte head, so 20 means one payload word. Handlers shared with the vendor
// table find their data through Call::head: SetPowerSave reads at offset 16 here and at offset 4
// there. A row with a minimum of 4 promises only the sub-function word, not the whole head.
constexpr Row kGlRows[] = {
    {kmx::GlCmdQuerySupport, 4, false, 0, false, Lock::None, GlQuery},
    {kmx::GlCmdIs16Bpp, 4, false, 0, false, Lock::None, Is16Bpp},
    {kmx::VendorGetBoardCaps, 4, false, 0, false, Lock::None, BoardCaps},
    {kmx::GlCmdReleaseMappingId, 20, false, 0, false, Lock::None, ReleaseMappingId},
    {kmx::GlCmdAllocMappingId, 4, false, 4, false, Lock::State, AllocMappingId},
    {kmx::GlCmdNop, 0, false, 0, false, Lock::None, Nop},
    {kmx::VendorGetMonitorInfo, 4, false, 0, false, Lock::None, MonitorInfo},
    {kmx::VendorSetGammaRamp, 16 + kGammaIn, false, 0, false, Lock::None, SetGammaRamp},
    {kmx::VendorGetGammaRamp, 4, false, sizeof(kmx::GammaRamps), false, Lock::None, GetGammaRamp},
    {kmx::VendorSetPowerSave, 20, false, 0, false, Lock::None, SetPowerSave},
    {kmx::GlCmdGetMaskPlaneState, 4, false, sizeof(kmx::MaskPlaneState), false, Lock::None, MaskPlaneState},
    {kmx::GlCmdClearBuffers, 16 + kmx::kClearPayloadSize, false, 0, true, Lock::Drawing, ClearBuffers},
    {kmx::VendorSetContrast, 20, false, 0, false, Lock::None, SetContrast},
    {kmx::GlCmdNopAlt, 0, false, 0, false, Lock::None, Nop},
    {kmx::GlCmdGetBuffer, 16 + sizeof(kmx::SpanPayload), false, 0, true, Lock::Drawing, GetBuffer},
    {kmx::GlCmdPutBuffer, 16 + sizeof(kmx::SpanPayload), false, 0, true, Lock::Drawing, PutBuffer},
    {kmx::GlCmdFlushBuffer, 16 + sizeof(kmx::FlushBufferPayload), false, 0, true, Lock::Drawing, FlushBuffer},
    {kmx::GlCmdSyncMapping, 20, false, 0, true, Lock::State, SyncMapping},
    {kmx::GlCmdCopyPixels, 16 + kmx::kCopyPayloadSize, false, 0, true, Lock::Drawing, CopyPixels},
    {kmx::GlCmdReadRect, 16 + sizeof(kmx::SpanPayload), false, 0, true, Lock::Drawing, ReadRect},
    {kmx::GlCmdLoadPalette, 24, false, 0, true, Lock::Drawing, LoadPalette},
    {kmx::GlCmdReleaseTexture, 20, true, 0, true, Lock::Drawing, ReleaseTexture},
    {kmx::VendorSetSwapSync, 20, false, 0, false, Lock::None, SetSwapSync},
    {kmx::GlCmdCreateEngineContext, 4, false, sizeof(kmx::EngineContextAnswer), false, Lock::State,
     CreateEngineContext},
    {kmx::GlCmdDeleteEngineContext, 20, false, 0, false, Lock::State, DeleteEngineContext},
    {kmx::GlCmdFlushVertexBuffer, 16 + sizeof(kmx::FlushBufferPayload), false, 0, false, Lock::State,
     FlushVertexBuffer},
};

// Each row names its sub-function and is found by it, so no order matters;
// a sub-function must not have two rows.
template <size_t N>
constexpr bool KeysUnique(const Row (&rows)[N]) {
  // Compares each pair once at compile time. A duplicate stops the build; otherwise FindRow would
  // return the first row and the second could never be reached.
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (rows[i].sub == rows[j].sub) return false;
  return true;
}
static_assert(KeysUnique(kVendorRows));
static_assert(KeysUnique(kGlRows));

template <size_t N>
const Row* FindRow(const Row (&rows)[N], ULONG sub) {
  for (const Row& r : rows)
    if (r.sub == sub) return &r;
  return nullptr;
}

// Announced are exactly the sub-functions with a handler, less the vendor
// escape's undocumented display-control ones and its own query.
bool VendorAnnounced(ULONG sub) {
  // This list is kept by hand: a new row in kVendorRows works at once but is not announced until
  // it is added here too.
  switch (sub) {
    case kmx::VendorQuerySupport:
    case kmx::VendorGetBoardCaps:
    case kmx::VendorGetMonitorInfo:
    case kmx::VendorSetGammaRamp:
    case kmx::VendorGetGammaRamp:
    case kmx::VendorSetPowerSave:
    case kmx::VendorSetContrast:
    case kmx::VendorSetSwapSync:
      return true;
    default:
      return false;
  }
}

// Taken straight from the table, so a new row is announced without further work, the query itself
// included.
bool GlAnnounced(ULONG sub) { return FindRow(kGlRows, sub) != nullptr; }

ULONG Run(const Row* row, const Call& c) {
  if (row == nullptr) {
    ZqRefuse(Refusal::kUnknownSubFunction);
    // The head size tells the two escapes apart: an unknown sub-command yields 0 for OPENGL_CMD
    // and -1 for the vendor escape.
    return c.head == kmx::kGlHeadSize ? 0 : kUnknown;
  }
  // Must stay ahead of the size checks: while switched away, even input that is too short is
  // answered with 1, and neither the handler nor the lock is reached.
  if (row->disabledOne && !c.ppdev->enabled) return 1;
  // For example, 24 bytes pass for SetPowerSave under OPENGL_CMD, whose 20 is a minimum, but are
  // refused for ReleaseTexture, which takes exactly 20.
  if (row->exactIn ? c.cjIn != row->minIn : c.cjIn < row->minIn) return ZqRefuse(Refusal::kInputSize);
  if (c.cjOut < row->minOut) return ZqRefuse(Refusal::kOutputSize);
  switch (row->lock) {
    case Lock::None:
      return row->handler(c);
    case Lock::State: {
      CritSecLock lock;
      ZqBeginMappingRequest();
      return row->handler(c);
    }
    case Lock::Drawing: {
      CritSecLock lock;
      ZqBeginMappingRequest();
      // The result is held so that ZqAfterEngineWork runs after the handler but still inside
      // critSec, which the lock's destructor leaves on return. It runs even when the handler
      // reports failure.
      ULONG r = row->handler(c);
      ZqAfterEngineWork(c.ppdev);
      return r;
    }
  }
  return 0;
}

bool Supported(ULONG code, bool draw) {
  switch (code) {
    case kmx::OPENGL_CMD:
    case kmx::VendorEscape:
    case kmx::VendorEscapeAlt:
      return true;
    case kmx::OPENGL_GETINFO:
      // The information escape has an output buffer to fill, which DrvDrawEscape does not offer.
      return !draw;
    default:
      return false;
  }
}

ULONG QuerySupport(ULONG cjIn, const BYTE* in, bool draw) {
  if (cjIn < 4) return ZqRefuse(Refusal::kInputSize);
  ULONG code;
  std::memcpy(&code, in, 4);
  return Supported(code, draw) ? 1 : 0;
}

// Size before kind: the kind is read only when it is there.
ULONG GetInfo(const Call& c) {
  if (c.cjIn < 4) return ZqRefuse(Refusal::kInputSize);
  // This escape has no head: the kind is the first word, and 0 is the only one answered.
  if (c.Word(0) != 0) {
    ZqRefuse(Refusal::kUnknownSubFunction);
    return kUnknown;
  }
  if (c.cjOut < sizeof(kmx::OpenGLDriverInfo)) return ZqRefuse(Refusal::kOutputSize);
  kmx::OpenGLDriverInfo info{};
  info.version = 1;
  info.driverVersion = 1;
  const char name[] = "KMXI";
  // Widens the four letters one by one. The terminator is not copied, because info was zeroed and
  // the characters after the name are already 0.
  for (size_t i = 0; i < sizeof name - 1; ++i) info.driverName[i] = char16_t(name[i]);
  std::memcpy(c.out, &info, sizeof info);
  return 1;
}

}  // namespace

extern "C" ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  // Clears the record first, so a reason left by an earlier call is not taken for this one's.
  ZqClearRefusal();
  if (pso == nullptr) return ZqRefuse(Refusal::kNoSurface);
  // A null buffer counts as empty whatever size came with it, so the later size checks also cover
  // null pointers.
  if (pvIn == nullptr) cjIn = 0;
  if (pvOut == nullptr) cjOut = 0;
  // The head stays 0 until the escape is known; GetInfo runs with it that way.
  Call c{PdevOf(pso), static_cast<const BYTE*>(pvIn), cjIn, static_cast<BYTE*>(pvOut), cjOut, 0};
  switch (iEsc) {
    case kmx::QUERYESCSUPPORT:
      return QuerySupport(cjIn, c.in, false);
    case kmx::OPENGL_CMD:
      // The sub-function word must be present before Word(0) reads it. This also holds for rows
      // whose own minimum is 0, such as Nop.
      if (cjIn < 4) return ZqRefuse(Refusal::kNoSubFunction);
      c.head = kmx::kGlHeadSize;
      return Run(FindRow(kGlRows, c.Word(0)), c);
    case kmx::OPENGL_GETINFO:
      return GetInfo(c);
    case kmx::VendorEscape:
    case kmx::VendorEscapeAlt:
      if (cjIn < 4) return ZqRefuse(Refusal::kNoSubFunction);
      c.head = kmx::kVendorHeadSize;
      return Run(FindRow(kVendorRows, c.Word(0)), c);
    default:
      ZqRefuse(Refusal::kUnknownEscape);
      return kUnknown;
  }
}

extern "C" ULONG DrvDrawEscape(SURFOBJ*, ULONG iEsc, CLIPOBJ*, RECTL*, ULONG cjIn, PVOID pvIn) {
  ZqClearRefusal();
  // Only the support query is answered here, and it needs no surface, so the surface argument is
  // not looked at.
  if (iEsc != kmx::QUERYESCSUPPORT) {
    ZqRefuse(Refusal::kUnknownEscape);
    return kUnknown;
  }
  if (pvIn == nullptr) cjIn = 0;
  return QuerySupport(cjIn, static_cast<const BYTE*>(pvIn), true);
}
