// Geometry halves handed over with the vertex-buffer flush escape on a board
// with the second engine and two screens, to a window on either screen,
// across both or hidden, with the contexts a client of this process gets
// (three of them on two slots, so they move in and out of device memory);
// or raw words run by the second engine through its DMA device. The input's
// layout is in layout.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "clientbuffer.h"
#include "input.h"
#include "kmx/dma.h"
#include "kmx/geometry.h"
#include "layout.h"

namespace {

namespace g = kmx::geometry;
namespace f = kmxfuzz::geometry;

// Device word where the context slots begin; slot s starts at kFirst + s * kWords. Config, Reset
// and RunEngine all rely on this layout.
constexpr uint32_t kFirst = 0x40;
constexpr uint32_t kSlots = 2;
constexpr uint32_t kWords = g::kContextWords;
constexpr int kContexts = 3;
// Only the header bytes before clipRegionUniq can come from the input; the rest keeps what Reset
// put there.
constexpr size_t kClientHeaderBytes = offsetof(kmx::RequestBufferHeader, clipRegionUniq);
// The buffer: its header, the context id, then the two halves.
constexpr ULONG kContextIdWord = sizeof(kmx::RequestBufferHeader) / 4;
// One word past the header, because the context id sits between them.
constexpr ULONG kFirstHalf = sizeof(kmx::RequestBufferHeader) + 4;
constexpr ULONG kLeadWords = g::kHalfLeadBytes / 4;
constexpr ULONG kRawBytes = 65536;

// One context's id and the mapped memory its words are saved in. The view stays mapped for the
// life of the process.
struct SaveArea {
  ULONG id = 0;
  HANDLE mapping = 0;
  ULONG* words = nullptr;
};

// The machine all inputs share: desktop, client buffer, three contexts and a locked region for raw
// words. It is built on first use and never destroyed, so Reset has to undo whatever an input can
// change.
class Desktop {
 public:
  static constexpr int kWindows = 4;

  static Desktop& Get() {
    static Desktop* d = new Desktop;
    return *d;
  }

  kmxtest::GLDesktop g;
  kmxtest::ClientBuffer buffer;
  HWND windows[kWindows] = {};
  SaveArea contexts[kContexts];
  ULONG halfBytes = 0;
  HANDLE dma = INVALID_HANDLE_VALUE;
  uint32_t* raw = nullptr;
  ULONG rawLock = 0;

  // halfBytes is a multiple of 4, so the division is exact: with halves of 1000 bytes the second
  // starts 250 words after the first.
  ULONG* Half(int half) { return buffer.words() + (kFirstHalf + ULONG(half) * halfBytes) / 4; }

  // Every input starts from fresh contexts and the client's own layout.
  void Reset() {
    // Device slots and save areas are both marked fresh, so a context starts anew whichever of the
    // two it is taken from.
    for (uint32_t s = 0; s < kSlots; ++s) g.device.board->SetDeviceWords(kFirst + s * kWords, {g::kFreshContext});
    for (SaveArea& c : contexts) {
      std::fill(c.words, c.words + kWords, 0u);
      c.words[0] = g::kFreshContext;
    }
    kmx::RequestBufferHeader& hd = buffer.header();
    // An earlier input may have overwritten the header or switched halves; assigning a new one
    // clears that before the fields below are set.
    hd = kmx::RequestBufferHeader{};
    hd.changeFlags = kmx::kChangeAtLayout;
    hd.dirtyBox = {0, 0, 100, 100};
    hd.maskRect = {0, 0, 100, 100};
    for (ULONG& s : hd.stippleWords) s = 0xFFFFFFFF;
    hd.textureChain = kmx::kChainEnd;
    hd.patchChain = kmx::kChainEnd;
    for (int half : {0, 1}) {
      ULONG* w = Half(half);
      std::fill(w, w + halfBytes / 4, 0u);
      // Words 0 to 5 stay zero, word 6 announces the prologue and the prologue starts at word 7.
      w[6] = g::PassThroughHeader(g::kPrologueWords);
      std::memcpy(w + 7, kmx::kInitialPrologue, kmx::kPrologueBytes);
      // Has to follow the copy, which would otherwise put the initial value back.
      w[7 + kmx::kProBufferSelect] = kmx::kBufferSelectDouble;
    }
  }

  // Raw words to the second engine, as the display driver sends a half.
  void SendRaw(const std::vector<uint32_t>& words) {
    // An empty vector may have a null data pointer, which memcpy must not get. The region holds
    // kRawBytes, and RunEngine keeps its words within that.
    if (!words.empty()) std::memcpy(raw, words.data(), words.size() * 4);
    kmx::DmaTransferRequest t{};
    t.address = reinterpret_cast<uintptr_t>(raw);
    t.length = uint32_t(words.size() * 4);
    t.lockId = rawLock;
    DWORD n = 0;
    DeviceIoControl(dma, kmx::IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, nullptr);
  }

  // Board faults are what hostile records are expected to cause.
  void Settle() {
    for (uint32_t s = 0; s < g.device.board->screenCount(); ++s) {
      // Draining comes before the log and the faults are cleared, so that what this input's last
      // words cause is not left for the next one.
      g.device.board->Drain(int(s));
      g.device.board->ClearWordLog(int(s));
    }
    g.device.board->TakeFaults();
  }

 private:
  static kmx::BoardConfig Config() {
    kmx::BoardConfig c = kmxtest::Config(kmx::kBoard202, 2);
    // Built from the same constants as Reset and RunEngine, so the board's slots lie where those
    // two expect them.
    c.vexa = {1, 0, 0, kFirst, kSlots * kWords, kWords};
    c.abortOnFaults = false;
    c.hangPolls = 2000;
    c.wordLogLimit = 4096;
    return c;
  }
  Desktop() : g(Config()) {
    ZqSetWaitBounds(20000, 50);
    windows[0] = g.Add(RECTL{100, 50, 200, 150}, true);
    windows[1] = g.Add(RECTL{700, 50, 800, 150}, true);
    windows[2] = g.Add(RECTL{600, 200, 700, 300}, true);
    windows[3] = g.Add(RECTL{300, 300, 360, 360}, true);
    // Encloses windows[3] on every side and is added after it, which is what hides that window.
    // Its handle is not needed.
    g.Add(RECTL{290, 290, 370, 370}, false);
    // Splits the space after the context id into two equal halves of whole words: 1004 bytes give
    // 1007, then 1001 after the mask and 500 after the shift.
    halfBytes = ((buffer.size - (kFirstHalf - 3)) & ~6u) >> 1;
    for (SaveArea& c : contexts) {
      // The context has to exist first, since its id forms the name under which its save area is
      // created.
      kmx::EngineContextAnswer a{};
      VexaCreateRC(nullptr, &a);
      c.id = a.contextId;
      char name[kmx::kFileMappingNameLength + 1];
      kmx::FormatFileMappingName(c.id, name);
      c.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kWords * 4, name);
      c.words = static_cast<ULONG*>(MapViewOfFile(c.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRawBytes, nullptr);
    raw = static_cast<uint32_t*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    dma = CreateFileA("\\\\.\\VexaDma0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    // The whole region is locked once, and SendRaw quotes the resulting id with each transfer.
    kmx::DmaLockRequest r{reinterpret_cast<uintptr_t>(raw), kRawBytes, 0};
    kmx::DmaLockResult id{};
    DWORD n = 0;
    DeviceIoControl(dma, kmx::IOCTL_VEXADMA_LOCK, &r, sizeof r, &id, sizeof id, &n, nullptr);
    rawLock = id.lockId;
  }
};

// Takes whole words only, at most max: 10 bytes give two words and leave two bytes unread.
std::vector<uint32_t> Words(kmxfuzz::Input& in, size_t max) {
  std::vector<uint32_t> w;
  while (in.left() >= 4 && w.size() < max) w.push_back(in.U32());
  return w;
}

// Sends input words straight to the second engine. Unless kOwnLead is set, six words naming a
// screen, a context slot and a window area go in front, so that the input need not discover them.
void RunEngine(Desktop& d, uint8_t control, kmxfuzz::Input& in) {
  std::vector<uint32_t> words;
  if (!(control & f::kOwnLead)) {
    // Window 1 is the only choice that selects screen 1; the other three use screen 0.
    const uint32_t screen = (control & f::kWindowMask) == 1 ? 1 : 0;
    const uint32_t slot = (control >> f::kContextShift) % kSlots;
    const bool hidden = (control & f::kWindowMask) == 3;
    words = {g::WindowHeader(screen), kFirst + slot * kWords, 20, 10, hidden ? 0u : 100u, hidden ? 0u : 80u};
  }
  // The limit counts the lead as well: of 16384 words, 16378 remain after a lead of six.
  const std::vector<uint32_t> rest = Words(in, kRawBytes / 4 - words.size());
  words.insert(words.end(), rest.begin(), rest.end());
  d.SendRaw(words);
}

// Puts a half into the client buffer and flushes it through the driver. The optional parts are
// read in a fixed order (claimed length, context id, header, save area, body), and changing it
// would change the meaning of saved inputs.
void RunDriver(Desktop& d, uint8_t control, uint8_t options, kmxfuzz::Input& in) {
  const int window = control & f::kWindowMask;
  // pick runs from 0 to 3 but there are three contexts, so kContextFromInput has to be 3 for the
  // lookup below to stay in range.
  const uint8_t pick = (control >> f::kContextShift) & 3;
  const ULONG claimed = (control & f::kClaimedLength) ? in.U32() : 0;
  const ULONG context = pick == f::kContextFromInput ? in.U32() : d.contexts[pick].id;
  if (options & f::kHeaderWords) {
    const std::vector<uint8_t> header = in.Bytes(kClientHeaderBytes);
    if (!header.empty()) std::memcpy(d.buffer.view, header.data(), header.size());
  }
  // Set after the header copy, so header bytes from the input cannot undo the choice, and before
  // CurrentHalf is asked below.
  if (control & f::kSecondHalf) d.buffer.header().bufferState |= kmx::kStateHalf2Next;
  if ((options & f::kSaveArea) && pick != f::kContextFromInput) {
    // The other two take both slots; the chosen one then comes back from its save area.
    for (int c = 0; c < kContexts; ++c) {
      if (c == pick) continue;
      ZqBeginMappingRequest();
      VexaLoadRC(d.g.device.pdev, d.contexts[c].id);
    }
    // Filled after the loads above, because moving the chosen context out may write to its save
    // area.
    const std::vector<uint8_t> save = in.Bytes(kWords * 4);
    if (!save.empty()) std::memcpy(d.contexts[pick].words, save.data(), save.size());
  }
  d.buffer.words()[kContextIdWord] = context;
  const int half = d.buffer.CurrentHalf();
  // With kOwnLead the input also replaces the header at word 6 and the prologue behind it;
  // otherwise those stay as Reset wrote them.
  const ULONG first = (control & f::kOwnLead) ? 6 : kLeadWords;
  // Limited to what is left of the half, so the copy cannot run into the other half or off the
  // buffer.
  const std::vector<uint32_t> body = Words(in, d.halfBytes / 4 - first);
  if (!body.empty()) std::memcpy(d.Half(half) + first, body.data(), body.size() * 4);
  // The length counts from the start of the half: 10 body words after 6 lead words make 64 bytes.
  // A claimed length is passed on as it came and need not match the body.
  const ULONG used = (control & f::kClaimedLength) ? claimed : ULONG(first + body.size()) * 4;
  kmxtest::SendGl(d.g.device.so, kmx::GlCmdFlushVertexBuffer, d.g.At(d.windows[window]).wo,
                  {d.buffer.id, d.buffer.size, used});
}

}  // namespace

// Reset comes before the input and Settle after it, as the desktop is shared by all runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Desktop& d = Desktop::Get();
  d.Reset();
  kmxfuzz::Input in(data, size);
  const uint8_t control = in.U8();
  // Read on both paths, so the payload starts at the third byte even where the raw engine ignores
  // the options.
  const uint8_t options = in.U8();
  if (control & f::kRawEngine)
    RunEngine(d, control, in);
  else
    RunDriver(d, control, options, in);
  d.Settle();
  return 0;
}
