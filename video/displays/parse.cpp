// The stream walk of the software interpreter and its register, fill, copy,
// point and block handlers. Packet contents come from the client: every
// field is read once, checked against the others and against the words left
// in the half before anything of the packet is sent.
#include "parse.h"

#include "kmx/engine.h"

namespace eng = kmx::engine;

namespace {

// Walks client command packets and re-sends them to one screen's FIFO, cut to that screen's edges.
// HandleSoftwareClipping finds the handler for each command word in reqTable; the handler checks
// its packet, writes the cut form with ZqStreamWord and returns the length of the original packet,
// so the walk advances by what the client wrote and not by what was sent. Fills, copies, blocks
// and images share the edge arithmetic of ZqCutToScreen. Coordinates stay window-relative on
// output: dx and dy serve only to compare them with the screen.
LONG ScreenWidth(const ScreenRecord* s) { return s->screenRect.right - s->screenRect.left; }
LONG ScreenHeight(const ScreenRecord* s) { return s->screenRect.bottom - s->screenRect.top; }

// The mask keeps the index at 0 or 1 whatever number is passed in.
ScreenRecord* Screen(PDEV* ppdev, ULONG screen) { return &ppdev->screens[screen & 1]; }

void SendWords(ScreenRecord* s, const ULONG* words, ULONG n) {
  for (ULONG i = 0; i < n; ++i) ZqStreamWord(s, words[i]);
}

// Register loads and single-word commands go through as they are.
LONG ForwardRegisterLoad(const ULONG* packet, ULONG available, PDEV* ppdev, ULONG screen) {
  if (available < 1) return -1;
  // One value word follows for each register bit counted in the command word: three set bits make
  // a packet of 4 words.
  const ULONG n = 1 + ULONG(eng::PopCount16(packet[0]));
  if (n > available) return -1;
  SendWords(Screen(ppdev, screen), packet, n);
  return LONG(n);
}

// Serves the no-op, wait and register-read handlers, whose packets hold no coordinates and so need
// no cut.
LONG ForwardOneWord(const ULONG* packet, ULONG available, PDEV* ppdev, ULONG screen) {
  if (available < 1) return -1;
  ZqStreamWord(Screen(ppdev, screen), packet[0]);
  return 1;
}

// Sends nothing, and its -1 stops the walk at this packet, so the packets after it in the half are
// not interpreted either.
LONG Stub(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG) { return -1; }

// Blocks of one (PutBlk32) or two (PutBlk32x) words per pixel.
template <ULONG WordsPerPixel>
LONG PutBlock(const ULONG* packet, ULONG available, PDEV* ppdev, SHORT dx, SHORT dy, ULONG screen) {
  if (available < 4) return -1;
  const ULONG command = packet[0], position = packet[1], size = packet[2];
  const ULONG count = packet[3] & eng::kBlockCountMask;
  const ULONG w = eng::PackedWidth(size), h = eng::PackedHeight(size);
  // The row addresses below are computed from w and h, so both must agree exactly with the count
  // that was checked against the half. The product is taken in 64 bits so it cannot wrap into a
  // match. A 10 by 4 block at two words per pixel must announce 80.
  if (uint64_t(WordsPerPixel) * w * h != count || count > available - 4) return -1;
  const LONG consumed = LONG(count + 4);

  ScreenRecord* s = Screen(ppdev, screen);
  CutRect c;
  if (!ZqCutToScreen(s, eng::PackedX(position), eng::PackedY(position), LONG(w), LONG(h), dx, dy, &c))
    return consumed;
  ZqStreamWord(s, command);
  ZqStreamWord(s, eng::Pack(c.x, c.y));
  ZqStreamWord(s, eng::Pack(c.width, c.height));
  // The count must describe the cut block, not the client's: 10 by 4 cut to 6 by 4 at two words
  // per pixel sends 48.
  ZqStreamWord(s, WordsPerPixel * ULONG(c.width) * ULONG(c.height));
  const ULONG* data = packet + 4;
  for (LONG r = 0; r < c.height; ++r) {
    // Skips whole source rows at the uncut width, then the columns cut off on the left. With w =
    // 10, c.row = 1 and c.column = 4, the first row sent starts at data word 14 for one word per
    // pixel.
    const ULONG* row = data + (size_t(c.row + r) * w + ULONG(c.column)) * WordsPerPixel;
    SendWords(s, row, ULONG(c.width) * WordsPerPixel);
  }
  return consumed;
}

// Packs bytes four to a word, the first in bits 0-7, into the FIFO.
class ByteStream {
 public:
  explicit ByteStream(ScreenRecord* s) : s_(s) {}
  void Put(ULONG byte) {
    // Bytes 0x11, 0x22, 0x33, 0x44 leave as the word 0x44332211.
    word_ |= (byte & 0xFF) << (8 * fill_);
    if (++fill_ == 4) Flush();
  }
  // Call once after the last Put, or up to three trailing bytes are never sent. The unused high
  // bytes of that last word are zero.
  void Finish() {
    if (fill_ != 0) Flush();
  }

 private:
  void Flush() {
    ZqStreamWord(s_, word_);
    // Put only ORs bits in, so the word has to start from zero again.
    word_ = 0;
    fill_ = 0;
  }
  ScreenRecord* s_;
  ULONG word_ = 0;
  ULONG fill_ = 0;
};

// Byte k of a word sequence in address order.
ULONG ByteAt(const ULONG* words, size_t k) { return (words[k >> 2] >> (8 * (k & 3))) & 0xFF; }

}  // namespace

// ---- FIFO output and the rectangle cut --------------------------------------------------

void ZqStreamWord(ScreenRecord* screen, ULONG word) {
  while (screen->fifoFree < 1) screen->fifoFree = ZqQueryInputFifo(screen);
  // Slots are counted down here, so the hardware is asked again only when the known free slots
  // have run out.
  screen->fifoFree -= 1;
  ZqFifoWrite(screen, word);
}

// Moves the rectangle to screen coordinates, clamps its edges and moves the result back. On a
// screen 1280 wide with dx = -100, x = 50 and width = 200 cover columns -50 to 149; clamped to 0
// to 149 they give out->x = 100, width = 150 and column = 50. When it returns false, out is left
// unwritten, so callers must not read it.
bool ZqCutToScreen(const ScreenRecord* screen, LONG x, LONG y, LONG width, LONG height, SHORT dx, SHORT dy,
                   CutRect* out) {
  if (width <= 0 || height <= 0) return false;
  const LONG W = ScreenWidth(screen), H = ScreenHeight(screen);
  LONG x0 = x + dx, y0 = y + dy;
  // x1 and y1 are the last pixels inside the rectangle, hence the W - 1 and H - 1 limits and the +
  // 1 when sizes are rebuilt.
  LONG x1 = x0 + width - 1, y1 = y0 + height - 1;
  if (x0 >= W || y0 >= H || x1 < 0 || y1 < 0) return false;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > W - 1) x1 = W - 1;
  if (y1 > H - 1) y1 = H - 1;
  out->x = x0 - dx;
  out->y = y0 - dy;
  out->width = x1 - x0 + 1;
  out->height = y1 - y0 + 1;
  out->column = out->x - x;
  out->row = out->y - y;
  return true;
}

// ---- The walk ------------------------------------------------------------------------

LONG indexToReqTable(const ULONG* word) { return eng::CommandIndex(*word); }

void HandleSoftwareClipping(const ULONG* words, LONG count, ULONG available, PDEV* ppdev, const ULONG* streamStart,
                            SHORT dx, SHORT dy, ULONG screen) {
  ULONG consumed = 0;
  const ULONG* p = words;
  // count limits where a packet may start, available where it must end: with count 10 and
  // available 30, a packet starting at word 9 may run on to the end. The signed comparison makes a
  // zero or negative count an empty walk.
  while (LONG(consumed) < count && consumed < available) {
    const LONG i = indexToReqTable(p);
    if (i < 0) return;
    const ULONG left = available - consumed;
    // A packet that does not end inside the half is not started.
    if (eng::DecodePacket(p, left).status == eng::PacketStatus::NeedMore) return;
    // Any decode status other than NeedMore gets this far, so handlers must still check lengths
    // and fields themselves.
    const LONG n = reqTable[i].handler(p, left, ppdev, streamStart, dx, dy, screen);
    // A length of 0 would repeat the same packet forever, and one beyond left would make the next
    // subtraction wrap.
    if (n <= 0 || ULONG(n) > left) return;
    p += n;
    consumed += ULONG(n);
  }
}

// ---- Handlers ------------------------------------------------------------------------

LONG ZqLoadRegister(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardRegisterLoad(packet, available, ppdev, screen);
}

LONG ZqLoadProtRegister(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT,
                        ULONG screen) {
  return ForwardRegisterLoad(packet, available, ppdev, screen);
}

LONG ZqNoop(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardOneWord(packet, available, ppdev, screen);
}

LONG ZqpNoop(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardOneWord(packet, available, ppdev, screen);
}

LONG ZqWait(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardOneWord(packet, available, ppdev, screen);
}

// Nothing is read back here: the read-back words stay for whoever asked.
LONG ZqReadRegister(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT, ULONG screen) {
  return ForwardOneWord(packet, available, ppdev, screen);
}

LONG ZqReadProtRegister(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT, SHORT,
                        ULONG screen) {
  return ForwardOneWord(packet, available, ppdev, screen);
}

LONG ZqRecFill(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy, ULONG screen) {
  if (available < 3) return -1;
  const ULONG command = packet[0], position = packet[1], size = packet[2];
  ScreenRecord* s = Screen(ppdev, screen);
  CutRect c;
  if (!ZqCutToScreen(s, eng::PackedX(position), eng::PackedY(position), LONG(eng::PackedWidth(size)),
                     LONG(eng::PackedHeight(size)), dx, dy, &c))
    return 3;
  // The first word goes out only after the cut has succeeded, so an off-screen fill leaves nothing
  // half-sent in the FIFO.
  ZqStreamWord(s, command);
  ZqStreamWord(s, eng::Pack(c.x, c.y));
  ZqStreamWord(s, eng::Pack(c.width, c.height));
  return 3;
}

// The copy reads from and writes to this screen only: the source is cut
// first and the destination shrinks with it, then the destination is cut and
// the source follows.
LONG ZqBitBlt(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy, ULONG screen) {
  if (available < 4) return -1;
  const ULONG command = packet[0], source = packet[1], size = packet[2], target = packet[3];
  ScreenRecord* s = Screen(ppdev, screen);
  const LONG sx = eng::PackedX(source), sy = eng::PackedY(source);
  const LONG tx = eng::PackedX(target), ty = eng::PackedY(target);
  const LONG w = LONG(eng::PackedWidth(size)), h = LONG(eng::PackedHeight(size));

  CutRect src;
  if (!ZqCutToScreen(s, sx, sy, w, h, dx, dy, &src)) return 4;
  // Destination edges move with the source's: left and top by the offsets
  // into the source, right and bottom by what was cut off there.
  CutRect dst;
  // With dx = -20, a copy of width 100 from x = 0 to x = 50 loses 20 source columns: src.x is 20
  // and src.width 80, so the destination is cut as 80 columns from x = 70.
  if (!ZqCutToScreen(s, tx + src.column, ty + src.row, src.width, src.height, dx, dy, &dst)) return 4;
  ZqStreamWord(s, command);
  // dst.column and dst.row count only what the second cut removed, as the first cut is already in
  // src.x and src.y. Leaving them out would shift the copied picture whenever the destination
  // crosses the left or top edge.
  ZqStreamWord(s, eng::Pack(src.x + dst.column, src.y + dst.row));
  ZqStreamWord(s, eng::Pack(dst.width, dst.height));
  ZqStreamWord(s, eng::Pack(dst.x, dst.y));
  return 4;
}

LONG ZqPutPix(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy, ULONG screen) {
  if (available < 2) return -1;
  // An empty point list is just the command and its closing word; it is consumed without sending
  // either.
  if (packet[1] == eng::kPointEnd) return 2;
  const ULONG command = packet[0];
  const eng::primitive::Measured m = eng::primitive::Measure(packet, available);
  if (m.status != eng::primitive::Status::Complete) return -1;
  const ULONG stride = eng::PointStride(command);
  ScreenRecord* s = Screen(ppdev, screen);
  const LONG W = ScreenWidth(s), H = ScreenHeight(s);
  ZqStreamWord(s, command);
  // The bound keeps the closing word from being read as a point. Two points of stride 2 make a
  // length of 6, and the loop runs for p = 1 and p = 3.
  for (size_t p = 1; p + stride < m.length; p += stride) {
    const ULONG point = packet[p];
    const LONG x = eng::PackedX(point) + dx, y = eng::PackedY(point) + dy;
    // Points are dropped one by one, together with the data words that follow them.
    if (x < 0 || x >= W || y < 0 || y >= H) continue;
    ZqStreamWord(s, point);
    SendWords(s, packet + p + 1, stride - 1);
  }
  // The command has already been sent, so the list must be closed even when no point was on the
  // screen.
  ZqStreamWord(s, eng::kPointEnd);
  return LONG(m.length);
}

LONG ZqPutBlk32(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy, ULONG screen) {
  return PutBlock<1>(packet, available, ppdev, dx, dy, screen);
}

LONG ZqPutBlk32x(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy,
                 ULONG screen) {
  return PutBlock<2>(packet, available, ppdev, dx, dy, screen);
}

// A 1-bit image. Source rows are ((width + offset + 7) >> 3) bytes padded to
// whole words, whatever the padding flag says; the cut image goes out with
// its rows packed byte to byte and its own bit offset.
LONG ZqPutBitMap(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG*, SHORT dx, SHORT dy,
                 ULONG screen) {
  if (available < 4) return -1;
  const ULONG command = packet[0], position = packet[1], size = packet[2], image = packet[3];
  const ULONG count = image & eng::kImageCountMask;
  const ULONG offset = (image >> 24) & 0x1F;
  const ULONG w = eng::PackedWidth(size), h = eng::PackedHeight(size);
  // Rounds up to bytes, then to words: width 30 at offset 5 needs 5 bytes, so each source row
  // takes 2 words.
  const ULONG strideWords = ((w + offset + 7) / 8 + 3) / 4;
  // As in PutBlock, an exact match in 64 bits ties the row addresses used below to the count
  // checked against the half.
  if (uint64_t(strideWords) * h != count || count > available - 4) return -1;
  const LONG consumed = LONG(count + 4);

  ScreenRecord* s = Screen(ppdev, screen);
  CutRect c;
  if (!ZqCutToScreen(s, eng::PackedX(position), eng::PackedY(position), LONG(w), LONG(h), dx, dy, &c))
    return consumed;
  // With offset 5 and 10 columns cut off, b is 15: the first byte sent is byte 1 of the row and
  // the first pixel is its bit 7. A cut width of 20 then needs (20 + 7 + 7) >> 3 = 4 bytes per
  // row.
  const ULONG b = ULONG(c.column) + offset;  // bit of the first pixel shown, in a source row
  const ULONG bitOffset = b & 7;
  const ULONG firstByte = b >> 3;
  const ULONG rowBytes = (ULONG(c.width) + bitOffset + 7) >> 3;
  ZqStreamWord(s, command);
  ZqStreamWord(s, eng::Pack(c.x, c.y));
  ZqStreamWord(s, eng::Pack(c.width, c.height));
  // The word count covers all rows run together: 5 rows of 3 bytes are 15 bytes, or 4 words. It
  // must equal what the ByteStream below puts out, or the engine would lose its place in the
  // stream.
  ZqStreamWord(s, ((eng::kImageMarker >> 24 | bitOffset) << 24) | ((ULONG(c.height) * rowBytes + 3) >> 2));
  ByteStream out(s);
  const ULONG* data = packet + 4;
  for (LONG r = 0; r < c.height; ++r) {
    const ULONG* row = data + size_t(c.row + r) * strideWords;
    // Whole bytes are copied without shifting bits, because bitOffset in the header tells where
    // the first pixel lies. The cut lies inside the packet's width, so firstByte + k stays within
    // the source row.
    for (ULONG k = 0; k < rowBytes; ++k) out.Put(ByteAt(row, firstByte + k));
  }
  // Called after the last row and not after each one, since the rows are packed without padding
  // between them.
  out.Finish();
  return consumed;
}

// ---- The table ----------------------------------------------------------------------

namespace {

// Each row names the command kind it serves; the table is placed by kind.
struct ReqRow {
  eng::Command command;
  ReqTableEntry entry;
};
// Builds the name from the function itself, so the two cannot differ. Stub rows spell out their
// name because no such handler is declared.
#define KMX_REQ(fn) {#fn, fn}
// Rows with Stub keep a named slot for a command that ends the walk. To carry such a command,
// replace Stub with a handler that returns the full packet length even when nothing is visible.
constexpr ReqRow kReqRows[] = {
    {eng::Command::LoadRegister, KMX_REQ(ZqLoadRegister)},
    {eng::Command::Noop, KMX_REQ(ZqNoop)},
    {eng::Command::Vec, KMX_REQ(ZqVec)},
    {eng::Command::Tri, KMX_REQ(ZqTri)},
    {eng::Command::RecFill, KMX_REQ(ZqRecFill)},
    {eng::Command::SpanFill, {"ZqSpanFill", Stub}},
    {eng::Command::BitBlt, KMX_REQ(ZqBitBlt)},
    {eng::Command::PutPix, KMX_REQ(ZqPutPix)},
    {eng::Command::ClipVec, {"ZqClipVec", Stub}},
    {eng::Command::pNoop, KMX_REQ(ZqpNoop)},
    {eng::Command::Interlock, {"ZqInterlock", Stub}},
    {eng::Command::SetUserId, {"ZqSetUserId", Stub}},
    {eng::Command::Wait, KMX_REQ(ZqWait)},
    {eng::Command::LoadProtRegister, KMX_REQ(ZqLoadProtRegister)},
    {eng::Command::LoadGE_DT, {"ZqLoadGE_DT", Stub}},
    {eng::Command::LoadGE_AATBL, {"ZqLoadGE_AATBL", Stub}},
    {eng::Command::LoadIZ, {"ZqLoadIZ", Stub}},
    {eng::Command::LoadVSM, {"ZqLoadVSM", Stub}},
    {eng::Command::FastRecFill, {"ZqFastRecFill", Stub}},
    {eng::Command::PutBitMap, KMX_REQ(ZqPutBitMap)},
    {eng::Command::PutBlk8, {"ZqPutBlk8", Stub}},
    {eng::Command::PutBlk32, KMX_REQ(ZqPutBlk32)},
    {eng::Command::PutBlk32x, KMX_REQ(ZqPutBlk32x)},
    {eng::Command::SaveContext, {"ZqSaveContext", Stub}},
    {eng::Command::ReadRegister, KMX_REQ(ZqReadRegister)},
    {eng::Command::ReadProtRegister, KMX_REQ(ZqReadProtRegister)},
    {eng::Command::ReadGE_DT, {"ZqReadGE_DT", Stub}},
    {eng::Command::ReadGE_AATBL, {"ZqReadGE_AATBL", Stub}},
    {eng::Command::ReadIZ, {"ZqReadIZ", Stub}},
    {eng::Command::GetBitmap, {"ZqGetBitmap", Stub}},
    {eng::Command::GetBlk8, {"ZqGetBlk8", Stub}},
    {eng::Command::GetBlk32, {"ZqGetBlk32", Stub}},
    {eng::Command::GetBlk32x, {"ZqGetBlk32x", Stub}},
};
#undef KMX_REQ

// Rows are placed by the numeric value of their command, so their order in kReqRows does not
// matter.
constexpr std::array<ReqTableEntry, kReqTableSize> PlaceReqRows() {
  const auto placed =
      kmx::IndexBy<kReqTableSize>(kReqRows, [](const ReqRow& r) { return static_cast<int>(r.command); });
  std::array<ReqTableEntry, kReqTableSize> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = placed[i].entry;
  return table;
}

}  // namespace

// The extern declaration in parse.h gives this const object external linkage; without it the table
// would be local to this file.
const std::array<ReqTableEntry, kReqTableSize> reqTable = PlaceReqRows();

// The walk checks an index only for being negative, so the table needs a slot for each command
// kind.
static_assert(kReqTableSize == eng::kCommandCount);
