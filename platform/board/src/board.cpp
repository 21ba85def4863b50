// The board object: configuration, boot state, FIFO behaviour, the status
// register, faults, DMA completion and the C++ API.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "board_impl.h"

namespace kmx {

namespace {
// Holds the board that finished construction last. A destructor clears it only while it still
// points at that same board.
std::atomic<Board*> g_current{nullptr};
constexpr size_t kFaultLimit = 10000;
}  // namespace

// The switch has no default label, so a compiler can warn when a new kind lacks a case. The return
// after it serves values outside the enum.
const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::InputOverflow: return "store into a full input FIFO";
    case FaultKind::OutputUnderflow: return "load from an empty output FIFO";
    case FaultKind::StoreDuringDma: return "host store while a DMA transfer is in flight";
    case FaultKind::UnknownCommand: return "unknown command";
    case FaultKind::PacketPastDma: return "packet runs past the end of a DMA transfer";
    case FaultKind::Hang: return "hang: status polled without progress";
    case FaultKind::BadRegister: return "no such register";
    case FaultKind::Geometry: return "bad second-engine record";
  }
  return "fault";
}

// The constructor of Board overwrites boardId with the configured board's number, so the 201 here
// matters only to code that uses this record directly.
ScreenInfo DefaultScreenInfo() {
  ScreenInfo info{};
  info.boardId = 201;
  info.monitorCode = 1;
  info.inputFifoSize = 512;
  info.outputFifoSize = 256;
  info.maskPlaneCount = 4;
  return info;
}

// A mode's index is its position in this vector, and SetMode takes that index, so inserting an
// entry renumbers those after it. The loops yield 5 sizes x 2 depths x 2 rates = 20 modes;
// 1024x768 at 8 bits and 60 Hz is index 8. The four special modes follow as 20 to 23.
std::vector<BoardMode> DefaultBoardModes() {
  std::vector<BoardMode> modes;
  // Columns are width and height in pixels, then width and height in millimetres.
  const uint32_t sizes[][4] = {{640, 480, 180, 135}, {800, 600, 240, 180}, {1024, 768, 280, 210},
                               {1280, 1024, 320, 240}, {1600, 1200, 360, 270}};
  for (const auto& s : sizes)
    for (uint32_t bpp : {8u, 32u})
      for (uint32_t hz : {60u, 72u}) {
        BoardMode m;
        m.width = s[0];
        m.height = s[1];
        m.bitsPerPixel = bpp;
        m.frequency = hz;
        m.xMillimeter = s[2];
        m.yMillimeter = s[3];
        if (bpp == 8) m.attributes |= VIDEO_MODE_PALETTE_DRIVEN;
        modes.push_back(m);
      }
  BoardMode stereo{1280, 1024, 32, 120};
  stereo.attributes |= VIDEO_MODE_INTERLACED;
  modes.push_back(stereo);
  modes.push_back(BoardMode{1024, 768, 16, 60});
  modes.push_back(BoardMode{1024, 768, 24, 60});
  BoardMode text{720, 400, 4, 70};
  // Plain assignment, unlike the |= above: the text mode ends up without VIDEO_MODE_GRAPHICS,
  // which is why SetMode refuses it.
  text.attributes = VIDEO_MODE_COLOR;
  modes.push_back(text);
  return modes;
}

}  // namespace kmx

namespace kmx::board {

// Returns the engine and both FIFOs to the boot state. The registers are zeroed first and then
// three of them get working values, so the fills must stay ahead of the assignments. The pixel
// planes are left to Resize.
void Screen::BootEngine() {
  input.clear();
  output.clear();
  pending.clear();
  plain.fill(0);
  prot.fill(0);
  // Ready to draw: copy raster function, all planes, 32-bit colour into buffer A.
  plain[engine::RegIndex(engine::Reg::RasterFunction)] = engine::kFunctionCopy;
  prot[engine::RegIndex(engine::Prot::PlaneMask)] = 0xFFFFFFFF;
  prot[engine::RegIndex(engine::Prot::BufferSelect)] = kPixelColor32 | kPixelWriteA;
  // Drops a half-received packet; otherwise the first word after a reset would be taken as its
  // continuation.
  executor.Abandon();
}

void Screen::BootDisplay() {
  ramdac.Boot();
  for (int i = 0; i < kPaletteMemory; ++i) {
    // The grey ramp repeats every 256 entries, so each palette starts out the same: entry 0x1A5
    // becomes 0xA5A5A5.
    const uint32_t v = static_cast<uint32_t>(i & 0xFF);
    palette[i] = v | (v << 8) | (v << 16);
  }
  displayControl = 0;
  contrast = 255;
}

// assign refills every plane with the values of a default BoardPixel, so the old picture is lost
// even when the size stays the same.
void Screen::Resize(uint32_t w, uint32_t h) {
  width = w;
  height = h;
  const size_t n = static_cast<size_t>(w) * h;
  const BoardPixel none;
  colorA.assign(n, none.a);
  colorB.assign(n, none.b);
  depth.assign(n, none.depth);
  select.assign(n, none.select);
  paletteIndex.assign(n, none.palette);
  mask.assign(n, none.mask);
}

// Feeds at most maxWords queued words and stops early when the engine stalls. The stall test is
// repeated before each word because the word just fed may have caused one. Callers pass SIZE_MAX
// for "as many as will go" and 1 for a throttled step.
void Screen::RunInput(size_t maxWords) {
  while (maxWords-- > 0 && !input.empty() && !Stalled()) {
    const uint32_t w = input.front();
    input.pop_front();
    executor.Feed(w);
  }
}

// Unlike RunInput this ignores Stalled(), so the queue is empty afterwards whatever output is
// waiting. Words that don't fit the output FIFO stay in pending until MoveOutput finds room.
void Screen::FlushInput() {
  while (!input.empty()) {
    executor.Feed(input.front());
    input.pop_front();
  }
}

void Screen::MoveOutput() {
  while (!pending.empty() && output.size() < outputCapacity) output.push_back(TakePending());
}

// One word written by the host. A store during a DMA transfer is recorded as a fault, yet the word
// is still processed. A word that meets a full FIFO is recorded and dropped. Progress() is called
// before that check, so even a lost word counts as activity for hang detection.
void Screen::Store(uint32_t word) {
  if (dmaInFlight > 0)
    board->AddFault(FaultKind::StoreDuringDma, index, "word " + engine::Hex(word));
  Progress();
  const bool instant = board->config.execution == ExecutionMode::Instant;
  // The shortcut needs an empty queue, or this word would overtake the ones stored before it.
  if (instant && input.empty() && !Stalled()) {
    executor.Feed(word);  // the common case: straight to the engine
    return;
  }
  if (input.size() >= inputCapacity) {
    board->AddFault(FaultKind::InputOverflow, index, "word " + engine::Hex(word) + " lost");
    return;
  }
  input.push_back(word);
  if (instant) RunInput(SIZE_MAX);
}

// Takes one word from the output FIFO. An empty FIFO records a fault and yields 0. In the
// throttled mode nothing is moved here, so pending words reach the FIFO through Status or through
// Board's own calls.
uint32_t Screen::Load() {
  const bool instant = board->config.execution == ExecutionMode::Instant;
  if (instant) MoveOutput();
  if (output.empty()) {
    board->AddFault(FaultKind::OutputUnderflow, index, "read 0");
    return 0;
  }
  const uint32_t w = output.front();
  output.pop_front();
  Progress();
  // The pop has freed a slot. Pending output is moved first because that can end a stall, and only
  // then can the queued input go on.
  if (instant) {
    MoveOutput();
    RunInput(SIZE_MAX);
  }
  return w;
}

// A status read also drives the simulation: it moves words, counts polls without progress, and
// then builds the bits from what is left. The order matters, since a waiter must see the effect of
// the movement its own poll caused.
uint32_t Screen::Status() {
  ++statusReads;
  const BoardConfig& cfg = board->config;
  if (cfg.execution == ExecutionMode::Throttled) {
    // Up to throttleWords single-word steps, each preferring output over input. With throttleWords
    // 0 nothing moves, and repeated polling ends in a Hang fault.
    for (uint32_t n = 0; n < cfg.throttleWords; ++n) {
      if (!pending.empty() && output.size() < outputCapacity) {
        output.push_back(TakePending());
        Progress();
      } else if (!input.empty() && !Stalled()) {
        RunInput(1);
      } else {
        break;
      }
    }
  } else {
    MoveOutput();
    RunInput(SIZE_MAX);
  }
  // The progress counter belongs to the board, so activity counted for one screen also resets the
  // other's idle count at its next read.
  if (board->progress != lastProgress) {
    lastProgress = board->progress;
    // With hangPolls 3, the third read in a row that finds the counter unchanged raises the fault.
    // The count then restarts, so three more such reads are needed for the next one.
    idlePolls = 0;
  } else if (++idlePolls >= cfg.hangPolls) {
    idlePolls = 0;
    board->AddFault(FaultKind::Hang, index,
                    std::to_string(cfg.hangPolls) + " status reads, input " + std::to_string(input.size()) +
                        " words, output " + std::to_string(output.size()) + " words");
    if (cfg.abortOnFaults) {
      std::fprintf(stderr, "board: screen %d hangs (input %zu words, output %zu words); aborting\n", index,
                   input.size(), output.size());
      std::abort();
    }
    // Let the waiter go on so that the test can see the fault: drop the
    // unread output that blocks the engine, or give the reader a word.
    if (!input.empty()) {
      output.clear();
      pending.clear();
      RunInput(SIZE_MAX);
    } else if (output.empty()) {
      output.push_back(0);
    }
  }

  const size_t used = input.size();
  // This is the configured size, whereas inputCapacity can be one word less. For a size of 512 the
  // half bit appears from 257 words on.
  const size_t size = board->config.screenInfo[index].inputFifoSize;
  uint32_t bits = 0;
  if (!output.empty()) bits |= kStatusReadBack;
  if (used == 0) bits |= kStatusInputEmpty;
  if (used > size / 2) bits |= kStatusInputHalf;
  if (used <= 16) bits |= kStatusInputAlmostEmpty;
  // Set when fewer than 16 words are free: with a capacity of 512, from 497 used words on. The min
  // keeps the unsigned subtraction from wrapping if more words than the capacity are queued.
  if (inputCapacity - std::min(used, inputCapacity) < 16) bits |= kStatusInputAlmostFull;
  const size_t out = output.size();
  if (out == 0) bits |= kStatusOutputEmpty;
  // On this board both lower bits switch together at 15 words, so 4 to 14 waiting words show
  // neither. Other boards set them separately at 4 and 16 and do not set the 136 bit here.
  if (cfg.boardId == kBoard204) {
    if (out >= 15) bits |= kStatusOutput4 | kStatusOutput16;
    if (out >= 136) bits |= kStatusOutput136;
  } else {
    if (out >= 4) bits |= kStatusOutput4;
    if (out >= 16) bits |= kStatusOutput16;
  }
  if (out >= outputCapacity) bits |= kStatusOutputFull;
  // The retrace bit follows the number of status reads, not time. With a period of 2 it is clear
  // on read 1, set on reads 2 and 3, and clear on 4 and 5. The max guards against division by
  // zero.
  const uint64_t period = std::max<uint32_t>(1, cfg.retracePeriod);
  if ((statusReads / period) & 1) bits |= kStatusRetrace;
  return bits;
}

}  // namespace kmx::board

namespace kmx {

using board::Screen;

// Faults past kFaultLimit are dropped silently, so CountFaults cannot exceed that limit until
// TakeFaults empties the list.
void Board::Impl::AddFault(FaultKind kind, int screen, std::string detail) {
  if (faults.size() < kFaultLimit) faults.push_back({kind, screen, std::move(detail)});
}

// Returns the error of the first entry that matches; an empty device name in the entry matches
// every device. A positive times counts down and the entry is erased at zero, so 2 fails two
// calls. A negative times is not counted and stays until ClearFailures.
DWORD Board::Impl::Injected(const std::string& device, uint32_t code) {
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if (it->code != code || (!it->device.empty() && it->device != device)) continue;
    // Copied out first because erase invalidates the iterator.
    const DWORD error = it->error;
    if (it->times > 0 && --it->times == 0) failures.erase(it);
    return error;
  }
  return ERROR_SUCCESS;
}

// The Locked suffix means that the caller holds mu, or that no other thread can reach the board
// yet, as in the constructor. Both screens are resized, even when one is configured.
void Board::Impl::SetModeLocked(const BoardMode& mode) {
  bitsPerPixel = mode.bitsPerPixel;
  for (Screen& s : screens) s.Resize(mode.width, mode.height);
}

// Restores registers, FIFOs, display state and picture. Recorded faults, injected failures, texels
// and the word log survive.
void Board::Impl::ResetLocked() {
  for (Screen& s : screens) {
    s.BootEngine();
    s.BootDisplay();
    s.Resize(config.bootWidth, config.bootHeight);
  }
  bitsPerPixel = config.bootBitsPerPixel;
}

void Board::Impl::RunTransfer(board::DmaTransfer& t) { RunTransfer(t.screen, t.words.data(), t.words.size()); }

// Runs a whole transfer at once; a negative screen selects the geometry engine. A packet may not
// span transfers: if one is still open at the end, its words are abandoned and reported, so that
// the next transfer begins with a fresh header.
void Board::Impl::RunTransfer(int screen, const uint32_t* words, size_t count) {
  if (screen < 0) {
    RunGeometry(words, count);
    return;
  }
  Screen& s = screens[screen];
  s.FlushInput();  // words already in the FIFO go first
  s.executor.Feed(words, count);
  if (s.executor.Open()) {
    const size_t n = s.executor.Abandon();
    AddFault(FaultKind::PacketPastDma, screen,
             std::to_string(n) + " words of an unfinished packet at the end of a " + std::to_string(count) +
                 "-word transfer");
  }
  s.MoveOutput();
  s.Progress();
}

// Texels lie row by row, with index row * textureWidth + column. Coordinates outside the texture
// are ignored, and the memory is allocated by the first write that lands inside. Until then
// TexelAt reads 0.
void Board::Impl::StoreTexel(uint32_t column, uint32_t row, uint32_t value) {
  if (column >= config.textureWidth || row >= config.textureHeight) return;
  if (texels.empty()) texels.assign(static_cast<size_t>(config.textureWidth) * config.textureHeight, 0);
  texels[static_cast<size_t>(row) * config.textureWidth + column] = value;
}

uint32_t Board::Impl::TexelAt(uint32_t column, uint32_t row) const {
  if (texels.empty() || column >= config.textureWidth || row >= config.textureHeight) return 0;
  return texels[static_cast<size_t>(row) * config.textureWidth + column];
}

// ---- Board ------------------------------------------------------------------

Board::Board(const BoardConfig& config) : impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.config = config;
  // Any count other than 2 becomes 1, so later loops over screens stay within the two-element
  // arrays.
  b.config.screens = config.screens == 2 ? 2 : 1;
  b.modes = config.modes.empty() ? DefaultBoardModes() : config.modes;
  b.holdDma = config.holdDma;
  // Applies only when both dimensions are zero; a configuration that gives either one keeps its
  // own values.
  if (b.config.textureWidth == 0 && b.config.textureHeight == 0) {
    // The boards' own texture memories, allocated only when texels arrive.
    if (config.boardId == kBoard202) {
      b.config.textureWidth = 2048;
      b.config.textureHeight = 4096;
    } else if (config.boardId == kBoard204 && (config.screenInfo[0].boardFlags & SCREENINFO_TEXTURE)) {
      b.config.textureWidth = 1024;
      b.config.textureHeight = 2048;
    }
  }
  // Both screens are set up even if one is configured, because the accessors mask the number with
  // 1 and can reach screen 1 regardless. Windows are reserved for the configured screens alone.
  for (int i = 0; i < 2; ++i) {
    Screen& s = b.screens[i];
    s.board = &b;
    s.index = i;
    ScreenInfo& info = b.config.screenInfo[i];
    info.boardId = static_cast<uint16_t>(config.boardId);
    // The 204 holds one word less than its FIFO size: 512 gives 511. The zero test keeps the
    // subtraction from wrapping.
    s.inputCapacity = info.inputFifoSize - (config.boardId == kBoard204 && info.inputFifoSize > 0 ? 1 : 0);
    s.outputCapacity = info.outputFifoSize;
  }
  b.ResetLocked();
  for (uint32_t i = 0; i < b.config.screens; ++i) b.screens[i].window = board::ReserveWindow(&b.screens[i]);

  auto add = [&](const char* name, std::unique_ptr<Device> d) {
    // The registry gets a raw pointer while devices keeps ownership, so the destructor must
    // unregister the names before the members are destroyed.
    RegisterDevice(name, d.get());
    b.deviceNames.push_back(name);
    b.devices.push_back(std::move(d));
  };
  add(kMiniportDevice, board::MakeMiniport(&b));
  for (uint32_t i = 0; i < b.config.screens; ++i) add(kZqDmaDevice[i], board::MakeDma(&b, static_cast<int>(i)));
  if (b.config.vexa.present) {
    // Device memory covers the context memory the miniport reports, as far as
    // the aperture's windows reach.
    const uint64_t words = static_cast<uint64_t>(b.config.vexa.firstContextAddress) + b.config.vexa.contextMemorySize;
    b.geometry.memory.assign(static_cast<size_t>(std::min<uint64_t>(words, board::kVexaMaxDeviceWords)), 0);
    b.geometry.aperture = board::ReserveAperture(&b);
    add(kVexaDmaDevice, board::MakeDma(&b, -1));
  }
  // Published last, so Current() does not hand out a board that is still being built.
  g_current.store(this);
}

Board::~Board() {
  Impl& b = *impl_;
  Board* self = this;
  // Clears the pointer only if it still names this board; one created later stays current.
  g_current.compare_exchange_strong(self, nullptr);
  for (const std::string& name : b.deviceNames) UnregisterDevice(name.c_str());
  std::deque<board::DmaTransfer> held;
  {
    std::lock_guard<std::mutex> lock(b.mu);
    // The queue is emptied under the lock but completed after it is released. Held transfers end
    // with ERROR_GEN_FAILURE and their words are not run.
    held.swap(b.inFlight);
  }
  for (auto& t : held) CompleteIo(t.request, ERROR_GEN_FAILURE, 0);
  for (Screen& s : b.screens) board::ReleaseWindow(s.window);
  board::ReleaseAperture(b.geometry.aperture);
  // Only TakeFaults removes faults from the list. A test that merely looks at them with Faults()
  // still aborts here when abortOnFaults is set.
  if (b.config.abortOnFaults && !b.faults.empty()) {
    std::fprintf(stderr, "board: %zu fault(s) recorded and not taken:\n", b.faults.size());
    for (const Fault& f : b.faults) std::fprintf(stderr, "  screen %d: %s: %s\n", f.screen, FaultName(f.kind), f.detail.c_str());
    std::abort();
  }
}

Board* Board::Current() { return g_current.load(); }

const BoardConfig& Board::config() const { return impl_->config; }
uint32_t Board::screenCount() const { return impl_->config.screens; }

// Returns false and changes nothing for an index past the table or a mode without the graphics
// attribute. Success clears the picture through Resize but leaves the engine registers alone.
bool Board::SetMode(uint32_t modeIndex) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (modeIndex >= impl_->modes.size() || !(impl_->modes[modeIndex].attributes & VIDEO_MODE_GRAPHICS)) return false;
  impl_->SetModeLocked(impl_->modes[modeIndex]);
  return true;
}

void Board::Reset() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->ResetLocked();
}

uint32_t Board::width() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[0].width;
}
uint32_t Board::height() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[0].height;
}
uint32_t Board::bitsPerPixel() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->bitsPerPixel;
}

std::vector<VideoModeInformation> board::BuildModeTable(const std::vector<BoardMode>& modes) {
  std::vector<VideoModeInformation> out;
  for (size_t i = 0; i < modes.size(); ++i) {
    const BoardMode& m = modes[i];
    VideoModeInformation r{};
    r.length = sizeof(VideoModeInformation);
    r.modeIndex = static_cast<uint32_t>(i);
    r.visScreenWidth = m.width;
    r.visScreenHeight = m.height;
    // Bytes per line with the depth rounded up to whole bytes: 1024 pixels at 24 bits give 3072,
    // and 720 at 4 bits give 720.
    r.screenStride = m.width * ((m.bitsPerPixel + 7) / 8);
    r.numberOfPlanes = m.planes;
    r.bitsPerPlane = m.bitsPerPixel;
    r.frequency = m.frequency;
    r.xMillimeter = m.xMillimeter;
    r.yMillimeter = m.yMillimeter;
    const uint32_t bits = m.bitsPerPixel == 16 ? 5 : 8;
    r.numberRedBits = r.numberGreenBits = r.numberBlueBits = bits;
    if (m.bitsPerPixel == 16) {
      r.redMask = 0x7C00;
      r.greenMask = 0x03E0;
      r.blueMask = 0x001F;
    } else if (m.bitsPerPixel >= 24) {
      // Red sits in the low byte here, whereas the 16-bit layout above has red in the high bits.
      // Modes below 16 bits keep zero masks.
      r.redMask = 0x0000FF;
      r.greenMask = 0x00FF00;
      r.blueMask = 0xFF0000;
    }
    r.attributeFlags = m.attributes;
    r.videoMemoryBitmapWidth = m.width;
    r.videoMemoryBitmapHeight = m.height;
    out.push_back(r);
  }
  return out;
}

std::vector<VideoModeInformation> Board::ModeTable() const { return board::BuildModeTable(impl_->modes); }

BoardPixel Board::Pixel(int screen, int x, int y) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].Get(x, y);
}

void Board::SetPixel(int screen, int x, int y, const BoardPixel& pixel) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  board::Screen& s = impl_->screens[screen & 1];
  const ptrdiff_t i = s.Index(x, y);
  if (i >= 0) s.Put(static_cast<size_t>(i), pixel);
}

// Takes no lock itself because Pixel does, and std::mutex must not be locked twice by one thread.
// Shown follows the pixel's own select value, so neighbouring pixels may come from different
// buffers.
uint32_t Board::Color(int screen, Buffer buffer, int x, int y) const {
  const BoardPixel p = Pixel(screen, x, y);
  if (buffer == Buffer::Shown) return p.select ? p.b : p.a;
  return buffer == Buffer::A ? p.a : p.b;
}

// Writes both colour buffers and leaves depth, mask and select untouched. Positions for which At
// yields null are skipped, so the rectangle may hang over the edge.
void Board::FillColor(int screen, int x, int y, int w, int h, uint32_t color) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      if (auto p = impl_->screens[screen & 1].At(i, j)) p->a = p->b = color;
}

uint32_t Board::Texel(uint32_t column, uint32_t row) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->TexelAt(column, row);
}

void Board::Store(int screen, uint32_t word) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->screens[screen & 1].Store(word);
}

// Bypasses the FIFO limit and the check for a store during DMA. Queued words run first to keep the
// order, and an unfinished packet stays open for the next call, unlike at the end of a transfer.
void Board::Execute(int screen, const uint32_t* words, size_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Screen& s = impl_->screens[screen & 1];
  s.FlushInput();
  s.executor.Feed(words, count);
  s.MoveOutput();
}

void Board::Execute(int screen, std::initializer_list<uint32_t> words) { Execute(screen, words.begin(), words.size()); }

void Board::Drain(int screen) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Screen& s = impl_->screens[screen & 1];
  s.FlushInput();
  s.MoveOutput();
}

// Counts words still in pending as well, so the result can exceed the output FIFO's capacity.
size_t Board::OutputAvailable(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Screen& s = impl_->screens[screen & 1];
  return s.output.size() + static_cast<size_t>(s.pending.words);
}

uint32_t Board::Load(int screen) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Screen& s = impl_->screens[screen & 1];
  // Needed for the throttled mode, where Screen::Load does not refill the FIFO before testing it.
  s.MoveOutput();
  return s.Load();
}

size_t Board::InputUsed(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].input.size();
}

uint32_t Board::ReadStatus(int screen) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].Status();
}

uint32_t Board::PlainRegister(int screen, int n) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Screen& s = impl_->screens[screen & 1];
  // Number 3 reads protected register 1 instead of a plain one; other numbers wrap at 16.
  return n == 3 ? s.prot[1] : s.plain[n & 15];
}

uint32_t Board::ProtectedRegister(int screen, int n) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].prot[n & 15];
}

volatile ULONG* Board::RegisterWindow(int screen) const {
  return static_cast<volatile ULONG*>(impl_->screens[screen & 1].window);
}

std::vector<uint32_t> Board::WordLog(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].log;
}

void Board::ClearWordLog(int screen) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->screens[screen & 1].log.clear();
  impl_->screens[screen & 1].logTruncated = false;
}

std::string Board::DescribeWordLog(int screen) const {
  // WordLog locks and unlocks by itself, so the lock for the truncation flag can be taken only
  // after it returns.
  const std::vector<uint32_t> log = WordLog(screen);
  std::string s = engine::DescribeStream(log.data(), log.size());
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->screens[screen & 1].logTruncated) s += "(log truncated)\n";
  return s;
}

std::vector<Fault> Board::Faults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->faults;
}

std::vector<Fault> Board::TakeFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<Fault> out;
  out.swap(impl_->faults);
  return out;
}

size_t Board::CountFaults(FaultKind kind) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<size_t>(std::count_if(impl_->faults.begin(), impl_->faults.end(),
                                           [&](const Fault& f) { return f.kind == kind; }));
}

// Sets the flag only. Transfers already held stay in flight until ReleaseDma or the destructor
// completes them.
void Board::HoldDma(bool hold) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->holdDma = hold;
}

size_t Board::DmaInFlight() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->inFlight.size();
}

// Runs up to count held transfers, oldest first, and returns how many were run. The geometry
// engine's transfers have a negative screen and therefore no dmaInFlight count to lower.
size_t Board::ReleaseDma(size_t count) {
  std::vector<IoRequest*> done;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    while (count-- > 0 && !impl_->inFlight.empty()) {
      board::DmaTransfer t = std::move(impl_->inFlight.front());
      impl_->inFlight.pop_front();
      if (t.screen >= 0) --impl_->screens[t.screen].dmaInFlight;
      impl_->RunTransfer(t);
      done.push_back(t.request);
    }
  }
  // Signalled outside the lock: a waiter may come straight back to the board.
  for (IoRequest* r : done) CompleteIo(r, ERROR_SUCCESS, 0);
  impl_->dmaDone.notify_all();
  return done.size();
}

// Addresses past the end read as 0. The 64-bit sum stops a high address from wrapping round to the
// start of the memory.
std::vector<uint32_t> Board::DeviceWords(uint32_t address, uint32_t count) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<uint32_t> out(count, 0);
  const auto& m = impl_->geometry.memory;
  for (uint32_t i = 0; i < count; ++i)
    if (static_cast<uint64_t>(address) + i < m.size()) out[i] = m[address + i];
  return out;
}

void Board::SetDeviceWords(uint32_t address, const std::vector<uint32_t>& words) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& m = impl_->geometry.memory;
  for (size_t i = 0; i < words.size(); ++i)
    if (static_cast<uint64_t>(address) + i < m.size()) m[address + i] = words[i];
}

uint64_t Board::GeometryTransfers() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->geometry.transfers;
}

uint64_t Board::GeometryVertexRecords() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->geometry.vertexRecords;
}

std::vector<uint32_t> Board::VexaControls() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->vexaControls;
}

size_t Board::LockedRanges() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->locks.size();
}

// A times of 0 adds nothing. Entries are searched in the order they were added, so an earlier
// match hides a later one.
void Board::FailControl(const std::string& device, uint32_t code, DWORD error, int times) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (times == 0) return;
  impl_->failures.push_back({device, code, error, times});
}

void Board::ClearFailures() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->failures.clear();
}

uint16_t Board::Gamma(int screen, int component, int entry) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].ramdac.gamma[component % 3][entry & 0xFF];
}

uint32_t Board::PaletteEntry(int screen, int palette, int entry) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].palette[((palette & 7) << 8) | (entry & 0xFF)];
}

CursorState Board::Cursor(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const board::Ramdac& r = impl_->screens[screen & 1].ramdac;
  CursorState c;
  c.control = r.regs[0x0204];
  // Two register bytes form a signed 16-bit position, low byte first: 0xF0 and 0xFF give -16, a
  // cursor partly off the left edge.
  c.x = static_cast<int16_t>(r.regs[0x0200] | (r.regs[0x0201] << 8));
  c.y = static_cast<int16_t>(r.regs[0x0202] | (r.regs[0x0203] << 8));
  for (int i = 0; i < 2; ++i) {
    // Cursor colours are taken from entries 3 and 4. Each component loses its two low bits, so
    // 1023 becomes 255, and red lands in the low byte.
    const auto& col = r.colors[3 + i];
    c.color[i] = static_cast<uint32_t>(col[0] >> 2) | (static_cast<uint32_t>(col[1] >> 2) << 8) |
                 (static_cast<uint32_t>(col[2] >> 2) << 16);
  }
  std::copy(r.regs.begin() + 0x400, r.regs.begin() + 0x800, c.image);
  return c;
}

uint32_t Board::RamdacRegister(int screen, uint32_t index) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const board::Ramdac& r = impl_->screens[screen & 1].ramdac;
  return index < r.regs.size() ? r.regs[index] : 0;
}

uint32_t Board::DisplayControl(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].displayControl;
}

uint32_t Board::Contrast(int screen) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->screens[screen & 1].contrast;
}

}  // namespace kmx
