// The board engine's command stream: command words, their builders, packet
// lengths and a printable decoding. One description of the stream for
// everyone who writes or reads it: both drivers, the simulated board, the
// tests and the display driver's software interpreter. Header-only, standard
// library only.
//
// A command word holds the operation in bits 24-31 (signed: negative is no
// command), the sub-operation in bits 16-22 (the vertex format for lines and
// triangles) and the operand in bits 0-15 (register mask, mode bits or 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kmx/engine_primitives.h"
#include "kmx/engine_registers.h"
#include "kmx/keyed_table.h"

namespace kmx::engine {

// ---- Command kinds --------------------------------------------------------------
// In the order of the display driver's request table, so a kind's value is its
// table index.
enum class Command : int {
  None = -1,
  LoadRegister = 0,
  Noop,
  Vec,
  Tri,
  RecFill,
  SpanFill,
  BitBlt,
  PutPix,
  ClipVec,
  pNoop,
  Interlock,
  SetUserId,
  Wait,
  LoadProtRegister,
  LoadGE_DT,
  LoadGE_AATBL,
  LoadIZ,
  LoadVSM,
  FastRecFill,
  PutBitMap,
  PutBlk8,
  PutBlk32,
  PutBlk32x,
  SaveContext,
  ReadRegister,
  ReadProtRegister,
  ReadGE_DT,
  ReadGE_AATBL,
  ReadIZ,
  GetBitmap,
  GetBlk8,
  GetBlk32,
  GetBlk32x,
};
constexpr int kCommandCount = 33;

// Operation, sub-operation and name of each kind. The encoder writes these;
// Classify below reads them back (the tests tie the two).
struct CommandCode {
  Command command;
  uint32_t operation;
  uint32_t sub;  // SpanFill also has operation 0x04 with any sub-operation
  const char* name;
};
constexpr CommandCode kCommandList[] = {
    {Command::LoadRegister, 0x00, 0x03, "LoadRegister"},
    {Command::Noop, 0x00, 0x10, "Noop"},
    {Command::Vec, 0x01, 0x00, "Vec"},
    {Command::Tri, 0x02, 0x00, "Tri"},
    {Command::RecFill, 0x03, 0x00, "RecFill"},
    {Command::SpanFill, 0x03, 0x02, "SpanFill"},
    {Command::BitBlt, 0x05, 0x00, "BitBlt"},
    {Command::PutPix, 0x06, 0x00, "PutPix"},
    {Command::ClipVec, 0x07, 0x00, "ClipVec"},
    {Command::pNoop, 0x10, 0x10, "pNoop"},
    {Command::Interlock, 0x10, 0x11, "Interlock"},
    {Command::SetUserId, 0x10, 0x12, "SetUserId"},
    {Command::Wait, 0x10, 0x13, "Wait"},
    {Command::LoadProtRegister, 0x10, 0x04, "LoadProtRegister"},
    {Command::LoadGE_DT, 0x10, 0x05, "LoadGE_DT"},
    {Command::LoadGE_AATBL, 0x10, 0x06, "LoadGE_AATBL"},
    {Command::LoadIZ, 0x10, 0x07, "LoadIZ"},
    {Command::LoadVSM, 0x10, 0x08, "LoadVSM"},
    {Command::FastRecFill, 0x13, 0x01, "FastRecFill"},
    {Command::PutBitMap, 0x14, 0x00, "PutBitMap"},
    {Command::PutBlk8, 0x14, 0x01, "PutBlk8"},
    {Command::PutBlk32, 0x14, 0x02, "PutBlk32"},
    {Command::PutBlk32x, 0x14, 0x03, "PutBlk32x"},
    {Command::SaveContext, 0x30, 0x01, "SaveContext"},
    {Command::ReadRegister, 0x30, 0x03, "ReadRegister"},
    {Command::ReadProtRegister, 0x30, 0x04, "ReadProtRegister"},
    {Command::ReadGE_DT, 0x30, 0x05, "ReadGE_DT"},
    {Command::ReadGE_AATBL, 0x30, 0x06, "ReadGE_AATBL"},
    {Command::ReadIZ, 0x30, 0x07, "ReadIZ"},
    {Command::GetBitmap, 0x34, 0x00, "GetBitmap"},
    {Command::GetBlk8, 0x34, 0x01, "GetBlk8"},
    {Command::GetBlk32, 0x34, 0x02, "GetBlk32"},
    {Command::GetBlk32x, 0x34, 0x03, "GetBlk32x"},
};
// The same rows indexed by Command.
constexpr auto kCommandCodes = IndexBy<kCommandCount>(kCommandList, [](const CommandCode& c) { return static_cast<int>(c.command); });

// The command word of kind c: sub-operation `sub` (the vertex format of Vec
// and Tri), operand `operand`.
constexpr uint32_t CommandWord(Command c, uint32_t sub, uint32_t operand) {
  return (kCommandCodes[static_cast<int>(c)].operation << 24) | ((sub & 0x7F) << 16) | (operand & 0xFFFF);
}
constexpr uint32_t CommandWord(Command c, uint32_t operand = 0) {
  return CommandWord(c, kCommandCodes[static_cast<int>(c)].sub, operand);
}

// ---- Command words (operation and sub-operation, operand 0) -----------------
constexpr uint32_t kLoadRegister = CommandWord(Command::LoadRegister);
constexpr uint32_t kNoop = CommandWord(Command::Noop);
constexpr uint32_t kVec = CommandWord(Command::Vec);
constexpr uint32_t kTri = CommandWord(Command::Tri);
constexpr uint32_t kRecFill = CommandWord(Command::RecFill);
constexpr uint32_t kSpanFill = CommandWord(Command::SpanFill);
constexpr uint32_t kBitBlt = CommandWord(Command::BitBlt);
constexpr uint32_t kPutPix = CommandWord(Command::PutPix);
constexpr uint32_t kClipVec = CommandWord(Command::ClipVec);
constexpr uint32_t kpNoop = CommandWord(Command::pNoop);
constexpr uint32_t kInterlock = CommandWord(Command::Interlock);
constexpr uint32_t kSetUserId = CommandWord(Command::SetUserId);
constexpr uint32_t kWait = CommandWord(Command::Wait);
constexpr uint32_t kLoadProtRegister = CommandWord(Command::LoadProtRegister);
constexpr uint32_t kLoadGE_DT = CommandWord(Command::LoadGE_DT);
constexpr uint32_t kLoadGE_AATBL = CommandWord(Command::LoadGE_AATBL);
constexpr uint32_t kLoadIZ = CommandWord(Command::LoadIZ);
constexpr uint32_t kLoadVSM = CommandWord(Command::LoadVSM);
constexpr uint32_t kFastRecFill = CommandWord(Command::FastRecFill);
constexpr uint32_t kPutBitMap = CommandWord(Command::PutBitMap);
constexpr uint32_t kPutBlk8 = CommandWord(Command::PutBlk8);
constexpr uint32_t kPutBlk32 = CommandWord(Command::PutBlk32);
constexpr uint32_t kPutBlk32x = CommandWord(Command::PutBlk32x);
constexpr uint32_t kSaveContext = CommandWord(Command::SaveContext);
constexpr uint32_t kReadRegister = CommandWord(Command::ReadRegister);
constexpr uint32_t kReadProtRegister = CommandWord(Command::ReadProtRegister);
constexpr uint32_t kReadGE_DT = CommandWord(Command::ReadGE_DT);
constexpr uint32_t kReadGE_AATBL = CommandWord(Command::ReadGE_AATBL);
constexpr uint32_t kReadIZ = CommandWord(Command::ReadIZ);
constexpr uint32_t kGetBitmap = CommandWord(Command::GetBitmap);
constexpr uint32_t kGetBlk8 = CommandWord(Command::GetBlk8);
constexpr uint32_t kGetBlk32 = CommandWord(Command::GetBlk32);
constexpr uint32_t kGetBlk32x = CommandWord(Command::GetBlk32x);

// The palette load: LoadVSM with this operand, then the start address in the
// palette memory (palette number << 8 names entry 0 of that palette), the
// count and the count colour words.
constexpr uint32_t kPaletteLoadOperand = 0x0B03;
constexpr uint32_t kLoadPalette = CommandWord(Command::LoadVSM, kPaletteLoadOperand);

// Closing words of line, triangle and point packets.
using primitive::kPointEnd;
using primitive::kVertexEnd;

// ---- Operand bits -------------------------------------------------------------
// Bit 15 of a drawing command: the packet carries its own mode bits, each on
// only where the mode enables (protected register 2) allow it; clear, the
// raster mode (protected register 1) gives them. The display driver sets it in
// all its own drawing (its drawCommandBase).
constexpr uint32_t kHostDrawing = 0x8000;
// PutBitMap: 0 bits in the background colour (else they leave the pixel).
constexpr uint32_t kBitMapOpaque = 0x0800;
// Vec and Tri mode bits.
using primitive::kModeAntiAliased;
using primitive::kModeDepthTest;
using primitive::kModeFlat;
using primitive::kModeOwnMode;
using primitive::kModeSegments;
using primitive::kModeStippleContinues;
using primitive::kModeBit4;
using primitive::kModePointVecClears;
using primitive::kModeStippled;
// The operands of the display driver's integer polylines and pixels (bits
// 3-5 and 5, which this board ignores).
constexpr uint32_t kVecGdiMode = 0x0038;
constexpr uint32_t kPutPixGdiMode = 0x0020;

// PutBitMap image word.
constexpr uint32_t kImageRowsPadded = 0x80000000;  // each row starts on a word
constexpr uint32_t kImageMarker = 0x40000000;      // always set by the writers
constexpr uint32_t kImageCountMask = 0x00FFFFFF;
// Block put count word: bits 0-23 the number of data words.
constexpr uint32_t kBlockCountMask = 0x00FFFFFF;

// ---- Fields -------------------------------------------------------------------
constexpr int Operation(uint32_t word) { return static_cast<int8_t>(word >> 24); }
constexpr uint32_t SubOperation(uint32_t word) { return (word >> 16) & 0x7F; }
constexpr uint32_t Operand(uint32_t word) { return word & 0xFFFF; }

// Position and size words: x (width) in bits 0-15, y (height) in bits 16-31.
constexpr uint32_t Pack(int x, int y) {
  return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
}
constexpr int PackedX(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
constexpr int PackedY(uint32_t word) { return static_cast<int16_t>(word >> 16); }
constexpr uint32_t PackedWidth(uint32_t word) { return word & 0xFFFF; }
constexpr uint32_t PackedHeight(uint32_t word) { return word >> 16; }

// Image word: bits 24-28 the bit offset of the first pixel in each row (up
// to 31 with word-aligned rows).
constexpr uint32_t ImageBitOffset(uint32_t image) { return (image >> 24) & 0x1F; }

// ---- Encoding -----------------------------------------------------------------
// Builders for every word the drivers write; each sets the fields the decoder
// above and Classify read, so Classify(word) names the kind built.

// Register loads and reads by register list, e.g.
// LoadRegister(Reg::Color, Reg::RasterFunction); data words follow in
// ascending register order.
template <typename... R>
constexpr uint32_t LoadRegister(Reg first, R... rest) {
  return kLoadRegister | RegisterMask(first, rest...);
}
template <typename... R>
constexpr uint32_t LoadProtRegister(Prot first, R... rest) {
  return kLoadProtRegister | RegisterMask(first, rest...);
}
template <typename... R>
constexpr uint32_t ReadRegister(Reg first, R... rest) {
  return kReadRegister | RegisterMask(first, rest...);
}
template <typename... R>
constexpr uint32_t ReadProtRegister(Prot first, R... rest) {
  return kReadProtRegister | RegisterMask(first, rest...);
}
// The two loads of a command-buffer prologue: plain registers 0-2 and 4-13,
// then protected registers 0-8 (the display driver's whole GDI state too).
constexpr uint32_t kLoadPlainState =
    LoadRegister(Reg::Color, Reg::Background, Reg::Depth, Reg::StipplePattern, Reg::StippleControl, Reg::AlphaTest,
                 Reg::DepthFunction, Reg::RasterFunction, Reg::Plain9, Reg::SmoothLine, Reg::TextureBase,
                 Reg::TextureMode, Reg::Plain13);
constexpr uint32_t kLoadProtectedState =
    LoadProtRegister(Prot::Origin, Prot::RasterMode, Prot::ModeEnables, Prot::WriteEnables, Prot::PlaneMask,
                     Prot::Prot5, Prot::Prot6, Prot::PaletteSelect, Prot::BufferSelect);
// The same from a mask assembled at run time (bit n: register n).
constexpr uint32_t LoadRegisterMask(uint32_t mask) { return kLoadRegister | (mask & 0xFFFF); }
constexpr uint32_t LoadProtRegisterMask(uint32_t mask) { return kLoadProtRegister | (mask & 0xFFFF); }

// Fills, blits and block transfers; `mode` is the operand (kHostDrawing, the
// depth test, kBitMapOpaque).
constexpr uint32_t RecFill(uint32_t mode = 0) { return kRecFill | (mode & 0xFFFF); }
constexpr uint32_t FastRecFill(uint32_t mode = 0) { return kFastRecFill | (mode & 0xFFFF); }
constexpr uint32_t BitBlt(uint32_t mode = 0) { return kBitBlt | (mode & 0xFFFF); }
constexpr uint32_t PutBitMap(uint32_t mode = 0) { return kPutBitMap | (mode & 0xFFFF); }
constexpr uint32_t PutBlk8(uint32_t mode = 0) { return kPutBlk8 | (mode & 0xFFFF); }
constexpr uint32_t PutBlk32(uint32_t mode = 0) { return kPutBlk32 | (mode & 0xFFFF); }
constexpr uint32_t PutBlk32x(uint32_t mode = 0) { return kPutBlk32x | (mode & 0xFFFF); }
constexpr uint32_t GetBlk8(uint32_t mode = 0) { return kGetBlk8 | (mode & 0xFFFF); }
constexpr uint32_t GetBlk32(uint32_t mode = 0) { return kGetBlk32 | (mode & 0xFFFF); }
constexpr uint32_t GetBlk32x(uint32_t mode = 0) { return kGetBlk32x | (mode & 0xFFFF); }

// Wait: operand bit 0 waits for the vertical retrace.
constexpr uint32_t kWaitRetrace = 0x0001;
constexpr uint32_t Wait(uint32_t operand = 0) { return kWait | (operand & 0xFFFF); }

// Line, triangle and point packet headers: the vertex format (bits 16-22,
// primitive::FormatBits) and the mode bits.
constexpr uint32_t Vec(uint32_t format, uint32_t mode) { return CommandWord(Command::Vec, format, mode); }
constexpr uint32_t Tri(uint32_t format, uint32_t mode) { return CommandWord(Command::Tri, format, mode); }
constexpr uint32_t PutPix(uint32_t format, uint32_t mode) { return CommandWord(Command::PutPix, format, mode); }

// Image word of PutBitMap: the bit offset of each row's first pixel,
// whether rows start on a word, and the number of data words.
constexpr uint32_t ImageWord(uint32_t bitOffset, bool rowsPadded, uint32_t words) {
  return (rowsPadded ? kImageRowsPadded : 0) | kImageMarker | ((bitOffset & 0x1F) << 24) | (words & kImageCountMask);
}
// Count word of a PutBlk8: the rows are whole words (the image word's marks).
constexpr uint32_t Blk8CountWord(uint32_t words) { return ImageWord(0, true, words); }

constexpr Command Classify(uint32_t word) {
  const int op = Operation(word);
  const uint32_t sub = SubOperation(word);
  switch (op) {
    case 0x00:
      return sub == 3 ? Command::LoadRegister : sub == 0x10 ? Command::Noop : Command::None;
    case 0x01: return Command::Vec;
    case 0x02: return Command::Tri;
    case 0x03: return sub == 0 ? Command::RecFill : sub == 2 ? Command::SpanFill : Command::None;
    case 0x04: return Command::SpanFill;
    case 0x05: return Command::BitBlt;
    case 0x06: return Command::PutPix;
    case 0x07: return Command::ClipVec;
    case 0x10:
      switch (sub) {
        case 0x10: return Command::pNoop;
        case 0x11: return Command::Interlock;
        case 0x12: return Command::SetUserId;
        case 0x13: return Command::Wait;
        case 4: return Command::LoadProtRegister;
        case 5: return Command::LoadGE_DT;
        case 6: return Command::LoadGE_AATBL;
        case 7: return Command::LoadIZ;
        case 8: return Command::LoadVSM;
        default: return Command::None;
      }
    case 0x13: return sub == 1 ? Command::FastRecFill : Command::None;
    case 0x14:
      return sub == 0   ? Command::PutBitMap
             : sub == 1 ? Command::PutBlk8
             : sub == 2 ? Command::PutBlk32
             : sub == 3 ? Command::PutBlk32x
                        : Command::None;
    case 0x30:
      switch (sub) {
        case 1: return Command::SaveContext;
        case 3: return Command::ReadRegister;
        case 4: return Command::ReadProtRegister;
        case 5: return Command::ReadGE_DT;
        case 6: return Command::ReadGE_AATBL;
        case 7: return Command::ReadIZ;
        default: return Command::None;
      }
    case 0x34:
      return sub == 0   ? Command::GetBitmap
             : sub == 1 ? Command::GetBlk8
             : sub == 2 ? Command::GetBlk32
             : sub == 3 ? Command::GetBlk32x
                        : Command::None;
    default: return Command::None;
  }
}

// The request-table index of a command word, or -1.
constexpr int CommandIndex(uint32_t word) { return static_cast<int>(Classify(word)); }

constexpr const char* CommandName(Command c) {
  const int i = static_cast<int>(c);
  return i >= 0 && i < kCommandCount ? kCommandCodes[i].name : "none";
}

constexpr int PopCount16(uint32_t mask) {
  int n = 0;
  for (mask &= 0xFFFF; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// ---- Vertex formats (Vec, Tri) and points (PutPix) ------------------------------------
// Described in engine_primitives.h; coordinate format 0 is the packed integer
// point closed by kPointEnd, formats 1-3 float or double vertices closed by
// kVertexEnd.
using primitive::PointStride;
using primitive::VertexCloser;
constexpr uint32_t VertexStride(uint32_t word) { return primitive::DecodeFormat(word).stride; }

// ---- Packet lengths -----------------------------------------------------------------
enum class PacketStatus {
  Complete,  // `length` words make the packet
  NeedMore,  // the packet goes on past the words available
  Unknown,   // no command, or a command whose packet this board does not know
};

struct Packet {
  Command command = Command::None;
  PacketStatus status = PacketStatus::Unknown;
  size_t length = 0;  // words, command word and closing word included
};

inline Packet Sized(Command c, size_t available, size_t length) {
  return {c, available >= length ? PacketStatus::Complete : PacketStatus::NeedMore, length};
}

// The packet that starts at words[0], given `available` words (at least 1).
inline Packet DecodePacket(const uint32_t* words, size_t available) {
  if (available == 0) return {Command::None, PacketStatus::NeedMore, 0};
  const uint32_t w = words[0];
  const Command c = Classify(w);
  switch (c) {
    case Command::LoadRegister:
    case Command::LoadProtRegister:
      return Sized(c, available, 1 + static_cast<size_t>(PopCount16(w)));
    case Command::Noop:
    case Command::pNoop:
    case Command::Wait:
    case Command::ReadRegister:
    case Command::ReadProtRegister:
      return Sized(c, available, 1);
    case Command::RecFill:
    case Command::FastRecFill:
    case Command::GetBlk8:
    case Command::GetBlk32:
    case Command::GetBlk32x:
      return Sized(c, available, 3);
    case Command::BitBlt:
      return Sized(c, available, 4);
    case Command::Vec:
    case Command::Tri:
    case Command::PutPix: {
      const primitive::Measured m = primitive::Measure(words, available);
      return {c, m.status == primitive::Status::Complete ? PacketStatus::Complete : PacketStatus::NeedMore, m.length};
    }
    case Command::PutBitMap:
    case Command::PutBlk8:
    case Command::PutBlk32:
    case Command::PutBlk32x:
      if (available < 4) return {c, PacketStatus::NeedMore, 0};
      return Sized(c, available, 4 + static_cast<size_t>(words[3] & kBlockCountMask));
    case Command::LoadVSM:
      if (Operand(w) != kPaletteLoadOperand) return {c, PacketStatus::Unknown, 0};
      if (available < 3) return {c, PacketStatus::NeedMore, 0};
      return Sized(c, available, 3 + static_cast<size_t>(words[2] & 0xFFFF));
    default:
      return {c, PacketStatus::Unknown, 0};
  }
}

// ---- Printable decoding -------------------------------------------------------------
inline std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

inline std::string PointText(uint32_t w) {
  char b[32];
  std::snprintf(b, sizeof b, "(%d,%d)", PackedX(w), PackedY(w));
  return b;
}

inline std::string SizeText(uint32_t w) {
  char b[32];
  std::snprintf(b, sizeof b, "%ux%u", PackedWidth(w), PackedHeight(w));
  return b;
}

// One line for the packet at words[0] (`length` words as DecodePacket gave,
// or what is available), e.g. "RecFill (10,20) 30x40".
inline std::string Describe(const uint32_t* words, size_t length) {
  if (length == 0) return "";
  const uint32_t w = words[0];
  const Command c = Classify(w);
  std::string s = c == Command::None ? "word " + Hex(w) : CommandName(c);
  auto at = [&](size_t i) -> uint32_t { return i < length ? words[i] : 0; };
  auto has = [&](size_t n) { return length >= n; };
  const bool gdi = (Operand(w) & kHostDrawing) != 0;
  switch (c) {
    case Command::LoadRegister:
    case Command::LoadProtRegister:
    case Command::ReadRegister:
    case Command::ReadProtRegister: {
      const bool load = c == Command::LoadRegister || c == Command::LoadProtRegister;
      size_t k = 1;
      for (int bit = 0; bit < 16; ++bit) {
        if (((w >> bit) & 1) == 0) continue;
        s += " r" + std::to_string(bit);
        if (load) s += has(k + 1) ? "=" + Hex(at(k)) : "=?";
        ++k;
      }
      if (Operand(w) == 0) s += " (none)";
      break;
    }
    case Command::RecFill:
    case Command::FastRecFill:
      if (has(3)) s += " " + PointText(at(1)) + " " + SizeText(at(2));
      break;
    case Command::GetBlk8:
    case Command::GetBlk32:
    case Command::GetBlk32x:
      if (has(3)) s += " from " + PointText(at(1)) + " " + SizeText(at(2));
      break;
    case Command::BitBlt:
      if (has(4)) s += " " + PointText(at(1)) + " " + SizeText(at(2)) + " to " + PointText(at(3));
      break;
    case Command::PutBitMap:
      s += (Operand(w) & kBitMapOpaque) ? " opaque" : " transparent";
      if (has(4)) {
        s += " " + PointText(at(1)) + " " + SizeText(at(2)) + " offset " + std::to_string(ImageBitOffset(at(3))) +
             ((at(3) & kImageRowsPadded) ? " padded" : " packed") + " words " +
             std::to_string(at(3) & kImageCountMask);
      }
      break;
    case Command::PutBlk8:
    case Command::PutBlk32:
    case Command::PutBlk32x:
      if (has(4)) s += " " + PointText(at(1)) + " " + SizeText(at(2)) + " words " + std::to_string(at(3) & kBlockCountMask);
      break;
    case Command::Vec:
    case Command::Tri:
    case Command::PutPix:
      if (primitive::IsRasterForm(w)) return primitive::Describe(words, length);
      break;
    default:
      break;
  }
  switch (c) {
    case Command::Vec: {  // the integer polyline
      s += " mode " + primitive::ModeText(w) + ":";
      const uint32_t stride = VertexStride(w);
      for (size_t p = 1; p < length && at(p) != kPointEnd; p += stride) s += " " + PointText(at(p));
      break;
    }
    case Command::PutPix: {
      const uint32_t stride = PointStride(w);
      for (size_t p = 1; p < length && at(p) != kPointEnd; p += stride) s += " " + PointText(at(p));
      break;
    }
    case Command::LoadVSM:
      if (Operand(w) == kPaletteLoadOperand && has(3)) {
        s += " palette " + std::to_string((at(1) >> 8) & 7) + " from entry " + std::to_string(at(1) & 0xFF) +
             " count " + std::to_string(at(2) & 0xFFFF);
      }
      break;
    default:
      break;
  }
  if (gdi && c != Command::None && c != Command::LoadRegister && c != Command::LoadProtRegister &&
      c != Command::ReadRegister && c != Command::ReadProtRegister)
    s += " [host]";
  return s;
}

// Every packet of a word sequence, one line each; a word that starts no known
// packet is listed alone, an unfinished packet at the end is marked.
inline std::string DescribeStream(const uint32_t* words, size_t count) {
  std::string out;
  size_t i = 0;
  while (i < count) {
    const Packet p = DecodePacket(words + i, count - i);
    if (p.status == PacketStatus::Complete) {
      out += Describe(words + i, p.length) + "\n";
      i += p.length;
    } else if (p.status == PacketStatus::NeedMore) {
      out += Describe(words + i, count - i) + " (unfinished)\n";
      break;
    } else {
      out += (p.command == Command::None ? "word " + Hex(words[i]) : std::string(CommandName(p.command)) + " " + Hex(words[i])) +
             " (not decoded)\n";
      ++i;
    }
  }
  return out;
}

}  // namespace kmx::engine
