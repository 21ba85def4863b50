// Colour and depth span transfers on the simulated board: puts land on the
// visible pixels of the named buffer, gets and pixel reads bring back what
// the board holds, and requests whose areas the mapping does not hold are
// refused without touching the board or the mapping.
#include "spans.h"

#include <string>
#include <vector>

#include "clientbuffer.h"

// Known patterns go into a client mapping and onto the board, a request is sent through the
// window, and the result is compared pixel by pixel with what the patterns predict. SpanBuffer
// lays out the mapping and Spans owns the desktop and window; Payload joins them by naming the
// mapping, the buffer bits and the rectangle. The order matters: window state, header edits and
// area contents must be in place before Send, and areas are wiped between a put and a get so that
// old data cannot pass for a result. Expected values use client-relative coordinates for the areas
// and desktop coordinates for the board.
extern "C" BOOL DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);

namespace {

using kmx::gdi::Region;
using kmxtest::ClientBuffer;
using kmxtest::Config;
using kmxtest::Extent;
using kmxtest::GLDesktop;
using kmxtest::Pos;

// Fill byte for mapping memory before a transfer. A location that still reads 0xEE, or 0xEEEEEEEE
// as a word, counts as not stored to.
constexpr BYTE kUntouched = 0xEE;
constexpr ULONG kUntouchedWord = 0xEEEEEEEE;

// Puts x in bits 0 to 11 and y in bits 12 to 23 under a fixed top byte, so a pixel stored at the
// wrong place shows where it came from: (3, 4) gives 0x5A004003. An 8-bit area keeps just the low
// byte, here 3, which tells columns apart but not rows.
ULONG ColourAt(LONG x, LONG y) { return 0x5A000000u | ULONG(x & 0xFFF) | ULONG(y & 0xFFF) << 12; }
// Stays within 24 bits. The largest area used here, 90 by 60 at most, gives values under 70,000,
// so none can equal the 0xABCDEF that Before() puts in the depth.
ULONG DepthAt(LONG x, LONG y) { return ULONG(x * 131 + y * 977) & 0xFFFFFF; }
// Wraps at 256, so the pattern repeats, but neighbours differ: one step right adds 7 and one step
// down adds 3.
BYTE AlphaAt(LONG x, LONG y) { return BYTE(x * 7 + y * 3 + 1); }
// Board contents before a put, so an unwritten pixel is told apart.
kmx::BoardPixel Before(LONG x, LONG y) {
  kmx::BoardPixel p;
  // The two colour buffers differ in the top byte alone, 0x11 against 0x22. Comparisons cut down
  // to 8 bits see the desktop row in both of them.
  p.a = 0x11000000u | ULONG(x) << 8 | ULONG(y & 0xFF);
  p.b = 0x22000000u | ULONG(x) << 8 | ULONG(y & 0xFF);
  p.depth = 0xABCDEF;
  p.palette = BYTE((x + 2 * y) & 7);
  return p;
}

// A span mapping: the header, then front colour, back colour, alpha, depth
// and mask areas of `rows` rows of `stride` pixels.
struct SpanBuffer {
  // Areas follow one another after 64 bytes kept for the header, each start rounded up to four
  // bytes. With stride 40, 30 rows and 32-bit colour, front is 64, back 4864, alpha 9664, depth
  // 10864 and mask 15664, and the whole takes 15904 bytes. The member order matters, because m is
  // built from the size before the offsets are computed in the body.
  SpanBuffer(ULONG stride_, ULONG rows_, bool colour32_)
      : stride(stride_), rows(rows_), colour32(colour32_), m(Bytes(stride_, rows_)) {
    const ULONG pixels = stride * rows;
    const ULONG cb = colour32 ? 4 : 1;
    front = 64;
    back = front + ((pixels * cb + 3) & ~3u);
    alpha = back + ((pixels * cb + 3) & ~3u);
    depth = alpha + ((pixels + 3) & ~3u);
    mask = depth + pixels * 4;
    // The fill comes before the header is written, since it covers the header bytes too. The
    // value-initialised header then replaces them, so fields not set below do not keep 0xEE bytes.
    std::memset(m.view, kUntouched, m.size);
    kmx::SpanBufferHeader& h = header();
    h = kmx::SpanBufferHeader{};
    h.stride = stride;
    h.colourBits = colour32 ? 32 : 8;
    // The back area is announced by default and the mask area is not. Tests that want masking set
    // bit 0x100 themselves.
    h.areaFlags = kmx::kSpanBackArea;
    h.frontColour = front;
    h.backColour = back;
    h.alpha = alpha;
    h.depth = depth;
    h.mask = mask;
  }
  // Counts both colour areas at four bytes a pixel even for 8-bit colour, so one formula serves
  // both depths. An 8-bit mapping therefore has spare bytes after its mask. Mask rows are padded
  // to whole 32-bit words.
  static ULONG Bytes(ULONG stride, ULONG rows) {
    const ULONG pixels = stride * rows;
    return 64 + 2 * ((pixels * 4 + 3) & ~3u) + ((pixels + 3) & ~3u) + pixels * 4 + ((stride + 31) / 32) * 4 * rows;
  }
  kmx::SpanBufferHeader& header() { return *reinterpret_cast<kmx::SpanBufferHeader*>(m.view); }
  // The area argument is a byte offset such as front or back, and x and y count from the client's
  // corner. For 8-bit colour the result is the byte widened to a word, so an unwritten pixel reads
  // 0xEE and not 0xEEEEEEEE.
  ULONG Colour(ULONG area, LONG x, LONG y) {
    const size_t i = size_t(x) + size_t(stride) * size_t(y);
    if (!colour32) return m.view[area + i];
    ULONG w;
    std::memcpy(&w, m.view + area + 4 * i, 4);
    return w;
  }
  void SetColour(ULONG area, LONG x, LONG y, ULONG v) {
    const size_t i = size_t(x) + size_t(stride) * size_t(y);
    if (colour32)
      std::memcpy(m.view + area + 4 * i, &v, 4);
    else
      m.view[area + i] = BYTE(v);
  }
  ULONG Depth(LONG x, LONG y) {
    ULONG w;
    std::memcpy(&w, m.view + depth + 4 * (size_t(x) + size_t(stride) * size_t(y)), 4);
    return w;
  }
  void SetDepth(LONG x, LONG y, ULONG v) {
    std::memcpy(m.view + depth + 4 * (size_t(x) + size_t(stride) * size_t(y)), &v, 4);
  }
  BYTE& Alpha(LONG x, LONG y) { return m.view[alpha + size_t(x) + size_t(stride) * size_t(y)]; }
  // The lowest bit of a byte is its leftmost pixel. With stride 80 a mask row takes 12 bytes, so
  // pixel (37, 5) is bit 5 of byte 64 of the mask. Bits are only added, so the area must be zeroed
  // first for an exact mask.
  void SetMaskBit(LONG x, LONG y) {
    m.view[mask + size_t(y) * ((stride + 31) / 32) * 4 + size_t(x) / 8] |= BYTE(1u << (x & 7));
  }
  // Client-relative pixels of the rectangle get their pattern values.
  void Fill(LONG x0, LONG y0, LONG w, LONG h) {
    for (LONG y = y0; y < y0 + h; ++y)
      for (LONG x = x0; x < x0 + w; ++x) {
        SetColour(front, x, y, ColourAt(x, y));
        SetColour(back, x, y, ~ColourAt(x, y));
        SetDepth(x, y, DepthAt(x, y));
        Alpha(x, y) = AlphaAt(x, y);
      }
  }
  // Starts at the front area to keep the header, so the same mapping can serve a get right after a
  // put. The mask is overwritten as well and would have to be set again for another masked put.
  void ClearAreas() { std::memset(m.view + front, kUntouched, m.size - front); }

  ULONG stride, rows;
  bool colour32;
  ClientBuffer m;
  ULONG front, back, alpha, depth, mask;
};

// Moves a read kind into its bit field of the mode word. The back-buffer and right-eye bits are
// then ORed on by the caller.
ULONG Kind(ULONG k) { return k << kmx::kReadKindShift; }

// Five words in the order the requests take them. The id and size are passed separately, not taken
// from a buffer, so that a test can name a mapping or size that does not match the real one.
std::vector<ULONG> Payload(ULONG id, ULONG size, ULONG kinds, LONG x, LONG y, LONG w, LONG h) {
  return {id, size, kinds, Pos(x, y), Extent(w, h)};
}

// One OpenGL window with the desktop around it set to Before().
class Spans {
 public:
  Spans(ULONG screens, RECTL client, std::vector<RECTL> above = {}, LONG format = 1,
        ULONG arrangement = kmx::kArrangementSideBySide)
      : g(Config(201, screens, arrangement)), client_(client) {
    EXPECT_TRUE(g.ok);
    w = g.Add(client, true, format);
    for (const RECTL& r : above) g.Add(r, false);
    // The pattern is laid down after all windows are added, so it is the state a request finds. It
    // covers the client and its two-pixel border, not the whole desktop.
    ForAround([&](LONG x, LONG y) { g.SetPx(x, y, Before(x, y)); });
  }

  ULONG Send(ULONG sub, const std::vector<ULONG>& payload) {
    return kmxtest::SendGl(g.device.so, sub, g.At(w).wo, payload);
  }
  // Gives the live record, through which tests change frontBuffer before sending a request.
  GLWindowRecord* Record() { return ZqFindGLWindow(g.At(w).wo); }
  Region Visible() { return g.At(w).visible; }
  // The desktop starts at 0, 0 and its right and bottom edges are exclusive. Clients that hang
  // over an edge need this test before a pixel is set or read.
  bool OnDesktop(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < g.desktop.right && y < g.desktop.bottom; }

  // f(x, y) for each desktop pixel of the client and two pixels around it.
  template <typename F>
  void ForAround(F f) {
    // The border makes a write that strays one or two pixels past the client visible. For a client
    // starting at x -12 the scan starts at -14, but f is first called at x 0.
    for (LONG y = client_.top - 2; y < client_.bottom + 2; ++y)
      for (LONG x = client_.left - 2; x < client_.right + 2; ++x)
        if (OnDesktop(x, y)) f(x, y);
  }
  // Compares with the pattern from the constructor, so it holds only where no successful put or
  // fill has reached these pixels. Every mismatch is counted but just the first three are printed,
  // because bad++ runs only once a difference is found.
  bool BoardUnchanged() {
    int bad = 0;
    ForAround([&](LONG x, LONG y) {
      const kmx::BoardPixel p = g.Px(x, y), b = Before(x, y);
      if ((p.a != b.a || p.b != b.b || p.depth != b.depth || p.palette != b.palette) && bad++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " changed";
    });
    return bad == 0;
  }

  GLDesktop g;
  HWND w;
  RECTL client_;
};

struct RoundTrip {
  const char* name;
  ULONG screens;
  RECTL client;
  LONG x, y, w, h;  // client-relative
  bool colour32, alpha;
  std::vector<RECTL> above;
};

// A put writes the visible part of the rectangle into the front buffer
// (depth too) and nothing else; a get of it brings back the board's
// contents of the whole rectangle on every screen, hidden pixels included.
TEST(Spans, PutsLandOnVisiblePixelsAndGetsReadTheBoardBack) {
  const RoundTrip cases[] = {
      {"32-bit with alpha", 1, {100, 50, 180, 110}, 0, 0, 80, 60, true, true, {}},
      {"32-bit part", 1, {100, 50, 180, 110}, 10, 7, 33, 20, true, false, {}},
      {"8-bit three wide", 1, {100, 50, 180, 110}, 5, 3, 3, 9, false, false, {}},
      {"8-bit with alpha", 1, {100, 50, 180, 110}, 1, 2, 21, 11, false, true, {}},
      {"window above", 1, {100, 50, 180, 110}, 0, 0, 80, 60, true, false, {{120, 40, 140, 70}, {90, 90, 130, 100}}},
      {"across screens 32-bit", 2, {600, 100, 690, 150}, 4, 3, 80, 40, true, true, {}},
      {"across screens 8-bit", 2, {600, 100, 690, 150}, 36, 0, 7, 50, false, false, {}},
      {"8-bit across screens above", 2, {600, 100, 690, 150}, 0, 0, 90, 50, false, false, {{630, 110, 660, 120}}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    Spans t(c.screens, c.client, c.above);
    const LONG cw = c.client.right - c.client.left, chh = c.client.bottom - c.client.top;
    SpanBuffer b(ULONG(cw), ULONG(chh), c.colour32);
    // Only the rectangle is filled. The rest of the areas stays 0xEE, so a put that reads from a
    // wrong place brings 0xEE bytes onto the board.
    b.Fill(c.x, c.y, c.w, c.h);
    const ULONG kinds = kmx::kSpanFront | (c.alpha ? kmx::kSpanAlpha : 0);
    ASSERT_EQ(t.Send(kmx::GlCmdPutBuffer, Payload(b.m.id, b.m.size, kinds, c.x, c.y, c.w, c.h)), 1u);
    // A put is limited by this region, which windows added above can cut. The get further down
    // ignores it and is expected to store every pixel of the rectangle.
    const Region visible = t.Visible();
    int bad = 0;
    t.ForAround([&](LONG x, LONG y) {
      const LONG wx = x - c.client.left, wy = y - c.client.top;
      const bool in = wx >= c.x && wx < c.x + c.w && wy >= c.y && wy < c.y + c.h && visible.Contains(x, y);
      const kmx::BoardPixel got = t.g.Px(x, y), old = Before(x, y);
      // These start as the old contents, so pixels outside the rectangle or hidden by another
      // window must match in full.
      ULONG wantA = old.a, wantDepth = old.depth, mask = 0xFFFFFFFF;
      if (in) {
        // Depth is expected to change although the kinds word does not name it: it goes along with
        // the colour put.
        wantDepth = DepthAt(wx, wy);
        if (c.colour32)
          wantA = c.alpha ? ULONG(AlphaAt(wx, wy)) << 24 | ColourAt(wx, wy) : ColourAt(wx, wy);
        else if (c.alpha)
          wantA = ULONG(AlphaAt(wx, wy)) << 24 | (ColourAt(wx, wy) & 0xFF);
        else
          wantA = ColourAt(wx, wy), mask = 0xFF;  // 8-bit writes reach the low byte only
        wantA &= mask;
      }
      if (((got.a & mask) != wantA || got.depth != wantDepth || got.b != old.b) && bad++ < 4)
        ADD_FAILURE() << "put " << x << "," << y << ": " << std::hex << got.a << "/" << got.depth << " want " << wantA
                      << "/" << wantDepth;
    });
    EXPECT_EQ(bad, 0);

    // Without this the areas would still hold the values just put, and a get that stored nothing
    // could look right.
    b.ClearAreas();
    ASSERT_EQ(t.Send(kmx::GlCmdGetBuffer, Payload(b.m.id, b.m.size, kinds, c.x, c.y, c.w, c.h)), 1u);
    for (LONG wy = 0; wy < chh; ++wy)
      for (LONG wx = 0; wx < cw; ++wx) {
        const bool in = wx >= c.x && wx < c.x + c.w && wy >= c.y && wy < c.y + c.h;
        const kmx::BoardPixel px = t.g.Px(c.client.left + wx, c.client.top + wy);
        // Expectations for pixels outside the rectangle, where the get must leave the fill alone.
        // Alpha also keeps this value inside the rectangle when the request does not ask for it.
        ULONG colour = c.colour32 ? kUntouchedWord : kUntouched, depth = kUntouchedWord, alpha = kUntouched;
        if (in) {
          // When alpha is requested the top byte goes to the alpha area and the 32-bit colour
          // comes back with that byte zero. Without alpha the whole board word is returned.
          colour = c.colour32 ? (c.alpha ? px.a & 0xFFFFFF : px.a) : px.a & 0xFF;
          depth = px.depth;
          if (c.alpha) alpha = px.a >> 24;
        }
        if ((b.Colour(b.front, wx, wy) != colour || b.Depth(wx, wy) != depth || b.Alpha(wx, wy) != alpha) && bad++ < 4)
          ADD_FAILURE() << "get " << wx << "," << wy << ": " << std::hex << b.Colour(b.front, wx, wy) << " want "
                        << colour;
      }
    EXPECT_EQ(bad, 0);
    // Only the front buffer was requested, so the back area must still hold the fill.
    EXPECT_EQ(b.Colour(b.back, c.x, c.y), c.colour32 ? kUntouchedWord : kUntouched);
  }
}

// Which areas go to which of the pixel's two colour buffers, by the
// request's buffer bits, the header's back-colour bit and the window's
// front buffer.
TEST(Spans, BufferBitsChooseTheColourBuffers) {
  enum Source { None, FrontArea, BackArea };
  struct Case {
    const char* name;
    ULONG kinds;
    bool headerBack;
    ULONG frontBuffer;
    ULONG result;
    Source a, b;  // what buffers A and B end up holding
  } cases[] = {
      {"front", kmx::kSpanFront, true, 0, 1, FrontArea, None},
      {"back", kmx::kSpanBack, true, 0, 1, None, BackArea},
      {"both", kmx::kSpanFront | kmx::kSpanBack, true, 0, 1, FrontArea, BackArea},
      {"both without the header's back area", kmx::kSpanFront | kmx::kSpanBack, false, 0, 1, FrontArea, None},
      {"front is B", kmx::kSpanFront, true, 1, 1, None, FrontArea},
      {"both, front is B", kmx::kSpanFront | kmx::kSpanBack, true, 1, 1, BackArea, FrontArea},
      {"back without the header's back area", kmx::kSpanBack, false, 0, 0, None, None},
      {"no buffer", 0, true, 0, 0, None, None},
  };
  for (const bool colour32 : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (colour32 ? ", 32-bit" : ", 8-bit"));
      const RECTL client{100, 50, 140, 80};
      Spans t(1, client);
      // Set before the request, since the transfer looks at it to decide whether buffer A or B is
      // the front.
      t.Record()->frontBuffer = c.frontBuffer;
      SpanBuffer b(40, 30, colour32);
      if (!c.headerBack) b.header().areaFlags = 0;
      b.Fill(0, 0, 40, 30);
      ASSERT_EQ(t.Send(kmx::GlCmdPutBuffer, Payload(b.m.id, b.m.size, c.kinds, 2, 3, 20, 10)), c.result);
      // A refused put must leave the board as it was, and there is then nothing for a get to bring
      // back.
      if (c.result == 0) {
        EXPECT_TRUE(t.BoardUnchanged());
        continue;
      }
      const ULONG mask = colour32 ? 0xFFFFFFFF : 0xFF;
      auto want = [&](Source s, LONG x, LONG y, ULONG old) {
        if (s == None) return old & mask;
        return (s == FrontArea ? ColourAt(x, y) : ~ColourAt(x, y)) & mask;
      };
      int bad = 0;
      for (LONG y = 3; y < 13; ++y)
        for (LONG x = 2; x < 22; ++x) {
          const kmx::BoardPixel px = t.g.Px(client.left + x, client.top + y),
                                old = Before(client.left + x, client.top + y);
          if (((px.a & mask) != want(c.a, x, y, old.a) || (px.b & mask) != want(c.b, x, y, old.b)) && bad++ < 3)
            ADD_FAILURE() << x << "," << y << ": " << std::hex << px.a << " " << px.b;
        }
      EXPECT_EQ(bad, 0);

      // The get of the same request brings the same buffers back.
      b.ClearAreas();
      ASSERT_EQ(t.Send(kmx::GlCmdGetBuffer, Payload(b.m.id, b.m.size, c.kinds, 2, 3, 20, 10)), 1u);
      const bool front = (c.kinds & kmx::kSpanFront) != 0;
      // Asking for the back buffer is not enough: the header must announce the area too. With both
      // buffers asked for and no back area, the request still succeeds and transfers the front
      // alone.
      const bool back = (c.kinds & kmx::kSpanBack) && c.headerBack;
      auto shown = [&](bool wantFront, const kmx::BoardPixel& px) {
        // Picks A when the wanted buffer is the front and A is the front, or when neither holds.
        // With frontBuffer 1, asking for the front compares true with false and yields B.
        return ((wantFront == (c.frontBuffer == 0)) ? px.a : px.b) & mask;
      };
      for (LONG y = 3; y < 13; ++y)
        for (LONG x = 2; x < 22; ++x) {
          const kmx::BoardPixel px = t.g.Px(client.left + x, client.top + y);
          if (front) {
            EXPECT_EQ(b.Colour(b.front, x, y), shown(true, px)) << x << "," << y;
          }
          if (back) {
            EXPECT_EQ(b.Colour(b.back, x, y), shown(false, px)) << x << "," << y;
          }
          if (!front) {
            EXPECT_EQ(b.Colour(b.front, x, y), colour32 ? kUntouchedWord : kUntouched);
          }
          if (!back) {
            EXPECT_EQ(b.Colour(b.back, x, y), colour32 ? kUntouchedWord : kUntouched);
          }
        }
    }
}

// Only pixels whose mask bit is set are written, whatever the rectangle's
// bit offset in the mask rows and on either screen; the mask flag without
// the header's mask bit writes everything.
TEST(Spans, MaskedPutsWriteOnlyWhereTheMaskIsSet) {
  struct Case {
    const char* name;
    ULONG screens;
    RECTL client;
    LONG x, y, w, h;
    bool headerMask;
  } cases[] = {
      {"aligned", 1, {100, 50, 180, 110}, 0, 0, 64, 40, true},
      {"bit offset", 1, {100, 50, 180, 110}, 37, 5, 41, 30, true},
      {"across screens", 2, {600, 100, 690, 150}, 5, 2, 70, 30, true},
      {"no mask area", 1, {100, 50, 180, 110}, 3, 1, 20, 10, false},
  };
  // Three columns in every seven are set, and the pattern shifts from row to row. Seven shares no
  // factor with 8 or 32, so a mask taken from the wrong bit, byte or word gives a visibly
  // different result. In row 0, columns 0, 3 and 5 are set.
  auto maskBit = [](LONG x, LONG y) { return (x * 3 + y * 5) % 7 < 3; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spans t(c.screens, c.client);
    const LONG cw = c.client.right - c.client.left, chh = c.client.bottom - c.client.top;
    SpanBuffer b(ULONG(cw), ULONG(chh), true);
    // The constructor left 0xEE here, and SetMaskBit can only add bits, so stale ones would let
    // extra pixels through.
    std::memset(b.m.view + b.mask, 0, b.m.size - b.mask);
    if (!c.headerMask)
      b.header().areaFlags = kmx::kSpanBackArea;
    else
      b.header().areaFlags |= 0x100;
    // The whole client gets the pattern, not just the rectangle, so a write outside the rectangle
    // or under a clear mask bit differs from Before().
    b.Fill(0, 0, cw, chh);
    for (LONG y = 0; y < chh; ++y)
      for (LONG x = 0; x < cw; ++x)
        if (maskBit(x, y)) b.SetMaskBit(x, y);
    // Cached descriptors of plane 0: the one the mask overwrites goes.
    ScreenRecord& s0 = t.g.device.pdev->screens[0];
    const LONG mx = c.client.left + c.x, my = c.client.top + c.y;
    // Word 0 marks the entry as in use and the last four words are its left, top, right and
    // bottom. This one is a 4 by 4 square at the rectangle's corner, for instance 100, 50 to 104,
    // 54 in the aligned case; the next lies at the desktop's corner, away from the window.
    const ULONG meets[8] = {1, 0, 0, 0, ULONG(mx), ULONG(my), ULONG(mx + 4), ULONG(my + 4)};
    const ULONG apart[8] = {1, 0, 0, 0, 0, 0, 10, 10};
    std::memcpy(s0.maskPlaneCache[0][0], meets, sizeof meets);
    std::memcpy(s0.maskPlaneCache[0][1], apart, sizeof apart);
    ASSERT_EQ(
        t.Send(kmx::GlCmdPutBuffer, Payload(b.m.id, b.m.size, kmx::kSpanFront | kmx::kSpanMasked, c.x, c.y, c.w, c.h)),
        1u);
    // A transfer that really uses a mask must drop the overlapping entry. When the header
    // announces no mask area, the entry survives in spite of the mask flag in the request.
    EXPECT_EQ(s0.maskPlaneCache[0][0][0], c.headerMask ? 0u : 1u);
    EXPECT_EQ(s0.maskPlaneCache[0][1][0], 1u);
    int bad = 0;
    t.ForAround([&](LONG x, LONG y) {
      const LONG wx = x - c.client.left, wy = y - c.client.top;
      const bool in = wx >= c.x && wx < c.x + c.w && wy >= c.y && wy < c.y + c.h;
      const bool written = in && (!c.headerMask || maskBit(wx, wy));
      const ULONG want = written ? ColourAt(wx, wy) : Before(x, y).a;
      if (t.g.Px(x, y).a != want && bad++ < 4) ADD_FAILURE() << x << "," << y << " " << written;
    });
    EXPECT_EQ(bad, 0);
  }
}

// The engine state a transfer leaves (depth pixel mode, mask test, read
// selector) is not GDI's: a solid fill after it on each screen lands in
// colour as usual.
TEST(Spans, GdiDrawsNormallyAfterATransfer) {
  struct Case {
    const char* name;
    ULONG sub;
    ULONG kinds;
    bool colour32, mask;
  } cases[] = {
      {"8-bit put", kmx::GlCmdPutBuffer, kmx::kSpanFront, false, false},
      {"masked put", kmx::GlCmdPutBuffer, kmx::kSpanFront | kmx::kSpanMasked, true, true},
      {"get of both buffers", kmx::GlCmdGetBuffer, kmx::kSpanFront | kmx::kSpanBack, false, false},
      {"palette read", kmx::GlCmdReadRect, Kind(kmx::kReadColourAndPalette) | kmx::kReadBack, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RECTL client{600, 100, 690, 150};
    Spans t(2, client);
    // The palette read treats this mapping as plain pixel rows and overwrites its header. It needs
    // 90 * 50 * 2 words, or 36000 bytes, and the mapping has 59164.
    SpanBuffer b(90, 50, c.colour32);
    // The mask itself keeps the 0xEE fill, which sets six bits in each byte, so the put runs with
    // a mixed mask.
    if (c.mask) b.header().areaFlags |= 0x100;
    b.Fill(0, 0, 90, 50);
    // GDI draws first, so the engine is loaded for it when the transfer comes.
    BRUSHOBJ first{0x00102030, nullptr};
    // One rectangle lies on each screen, both clear of the window, so every screen's engine has
    // drawn before the transfer. The colour differs from that of the later fill, so a later fill
    // that drew nothing would be noticed. The raster operation 0xF0F0 copies the brush.
    for (RECTL r : {RECTL{10, 10, 30, 20}, RECTL{700, 10, 720, 20}})
      ASSERT_TRUE(DrvBitBlt(t.g.device.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &first, nullptr,
                            0xF0F0));
    ASSERT_EQ(t.Send(c.sub, Payload(b.m.id, b.m.size, c.kinds, 0, 0, 90, 50)), 1u);
    BRUSHOBJ brush{0x00345678, nullptr};
    for (RECTL r : {RECTL{10, 10, 30, 20}, RECTL{700, 10, 720, 20}}) {
      ASSERT_TRUE(
          DrvBitBlt(t.g.device.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) ASSERT_EQ(t.g.Px(x, y).a & 0xFFFFFF, 0x345678u) << x << "," << y;
    }
  }
}

struct ReadCase {
  const char* name;
  ULONG mode;
  ULONG frontBuffer;
  // Words stored per pixel from the board pixel; empty: nothing stored.
  std::vector<ULONG (*)(const kmx::BoardPixel&)> words;
};

ULONG WordA(const kmx::BoardPixel& p) { return p.a; }
ULONG WordB(const kmx::BoardPixel& p) { return p.b; }
ULONG WordDepth(const kmx::BoardPixel& p) { return p.depth; }
ULONG WordPalette(const kmx::BoardPixel& p) { return p.palette; }

// Each kind of pixel read on one screen, across two and with a screen
// clipping the rectangle: the rectangle row by row from the top, only the
// part on the desktop written, other kinds writing nothing.
TEST(Spans, PixelReadsStoreEachKindAtItsPlace) {
  // The kinds with no words must still report success while leaving the buffer as it was.
  const ReadCase kinds[] = {
      {"front colour", Kind(kmx::kReadColour), 0, {WordA}},
      {"back colour", Kind(kmx::kReadColour) | kmx::kReadBack, 0, {WordB}},
      {"front colour, front is B", Kind(kmx::kReadColour), 1, {WordB}},
      {"back colour, front is B", Kind(kmx::kReadColour) | kmx::kReadBack, 1, {WordA}},
      {"depth", Kind(kmx::kReadDepth), 0, {WordDepth}},
      {"palette", Kind(kmx::kReadPalette), 0, {WordPalette}},
      {"colour and palette", Kind(kmx::kReadColourAndPalette) | kmx::kReadBack, 0, {WordB, WordPalette}},
      {"kind 2", Kind(2), 0, {}},
      {"kind 5", Kind(5), 0, {}},
      {"kind 7", Kind(7), 0, {}},
  };
  struct Place {
    const char* name;
    ULONG screens;
    RECTL client;
    LONG x, y, w, h;
  } places[] = {{"one screen", 1, {100, 50, 160, 90}, 3, 4, 25, 17},
                {"across screens", 2, {620, 60, 680, 100}, 1, 2, 50, 30},
                {"clipped at the left", 1, {-12, 60, 40, 100}, 2, 3, 30, 20}};
  for (const Place& pl : places)
    for (const ReadCase& k : kinds) {
      SCOPED_TRACE(testing::Message() << pl.name << ", " << k.name);
      Spans t(pl.screens, pl.client);
      t.Record()->frontBuffer = k.frontBuffer;
      // Kinds that store nothing still get a buffer of one word per pixel, so there is memory in
      // which a wrong store would show.
      const ULONG per = k.words.empty() ? 1 : ULONG(k.words.size());
      ClientBuffer buf(ULONG(pl.w * pl.h) * per * 4);
      std::memset(buf.view, kUntouched, buf.size);
      ASSERT_EQ(t.Send(kmx::GlCmdReadRect, Payload(buf.id, buf.size, k.mode, pl.x, pl.y, pl.w, pl.h)), 1u);
      int bad = 0;
      for (LONG r = 0; r < pl.h; ++r)
        for (LONG col = 0; col < pl.w; ++col)
          for (ULONG j = 0; j < per; ++j) {
            // In the clipped case the rectangle starts at desktop x -10, so columns 0 to 9 must
            // keep the fill and column 10 holds desktop x 0. Clipping does not shift the later
            // columns to the left.
            const LONG x = pl.client.left + pl.x + col, y = pl.client.top + pl.y + r;
            const bool stored = !k.words.empty() && t.OnDesktop(x, y);
            const ULONG want = stored ? k.words[j](t.g.Px(x, y)) : kUntouchedWord;
            // Rows are as wide as the rectangle, not the window, and there is no header in front.
            // Words of one pixel are adjacent: with width 25 and two words each, the palette of
            // row 1, column 2 is word (25 + 2) * 2 + 1 = 55.
            const ULONG got = buf.words()[(size_t(r) * pl.w + col) * per + j];
            if (got != want && bad++ < 4) ADD_FAILURE() << col << "," << r << " word " << j << ": " << std::hex << got;
          }
      EXPECT_EQ(bad, 0);
      // Also shows that the board values used as expectations above are the original ones.
      EXPECT_TRUE(t.BoardUnchanged());
    }
}

// In a stereo window every row of a one-eye read shows that eye's line at
// or directly above it (left eye on even desktop lines); rows are checked
// against the lines on the board.
TEST(Spans, StereoReadsShowTheWantedEyeOnEveryRow) {
  struct Case {
    LONG top;  // desktop line of the rectangle's first row
    LONG h;
    bool right;
    bool extraRow;  // the buffer holds the extra row a stereo read may write
    bool stacked;   // on two stacked screens, the lower one starting at line 480
  } cases[] = {{61, 10, false, true, false},  {61, 9, false, true, false}, {60, 10, false, true, false},
               {60, 9, false, false, false},  {60, 10, true, true, false}, {60, 7, true, false, false},
               {61, 8, true, false, false},   {61, 5, true, true, false},  {471, 20, false, true, true},
               {470, 21, false, false, true}, {471, 20, true, true, true}, {470, 21, true, false, true},
               {470, 9, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " height " << c.h << (c.right ? " right" : " left")
                                    << (c.extraRow ? "" : ", no extra row") << (c.stacked ? ", stacked" : ""));
    const RECTL client = c.stacked ? RECTL{100, 450, 140, 500} : RECTL{100, 50, 140, 90};
    Spans t(c.stacked ? 2 : 1, client, {}, 3, c.stacked ? kmx::kArrangementStacked : kmx::kArrangementSideBySide);
    // The checks below mean something only if format 3 gives this window a stereo pixel format, so
    // the test stops here if it does not.
    ASSERT_NE(t.Record()->pixelFormat, nullptr);
    ASSERT_TRUE(t.Record()->pixelFormat->dwFlags & PFD_STEREO);
    const LONG w = 12;
    // With the extra row, 12 pixels by 10 rows take 528 bytes, otherwise 480. The request must
    // succeed either way. Only the first h rows are compared, so what lands in the extra row is
    // left open.
    ClientBuffer buf(ULONG(w * (c.h + (c.extraRow ? 1 : 0))) * 4);
    std::memset(buf.view, kUntouched, buf.size);
    const ULONG mode = Kind(kmx::kReadColour) | (c.right ? kmx::kReadRightEye : 0);
    ASSERT_EQ(t.Send(kmx::GlCmdReadRect, Payload(buf.id, buf.size, mode, 4, c.top - client.top, w, c.h)), 1u);
    const LONG wanted = c.right ? 1 : 0;
    for (LONG r = 0; r < c.h; ++r) {
      const LONG line = c.top + r;
      const LONG shows = (line & 1) == wanted ? line : line - 1;
      for (LONG col = 0; col < w; ++col)
        EXPECT_EQ(buf.words()[size_t(r) * w + col], t.g.Px(client.left + 4 + col, shows).a) << "row " << r;
    }
  }
}

// Requests whose sizes, offsets or rectangles reach outside the mapping, or
// whose mapping cannot be opened, return 0 and touch neither the board nor
// the mapping.
TEST(Spans, HostileRequestsAreRefusedUntouched) {
  struct Case {
    const char* name;
    // The reason is checked as well as the result, so a case cannot pass by being refused for
    // something other than what it sets up.
    Refusal why;
    ULONG sub;
    void (*edit)(SpanBuffer&);
    LONG x, y, w, h;
    ULONG sizeDelta;  // added to the mapping size the payload names
    ULONG idDelta;
    ULONG size = 0;  // else the mapping size the payload names
    ULONG readKind = kmx::kReadColour;
    ULONG kinds = 0;  // of a put or get; else every buffer, alpha and mask
  } cases[] = {
      {"depth area runs past the end", Refusal::kAreaOutsideMapping, kmx::GlCmdPutBuffer,
       [](SpanBuffer& b) { b.header().depth = b.m.size - 64; }, 0, 0, 40, 30, 0, 0},
      {"colour offset wraps", Refusal::kAreaOutsideMapping, kmx::GlCmdGetBuffer,
       [](SpanBuffer& b) { b.header().frontColour = 0xFFFFFFF0; }, 0, 0, 4, 4, 0, 0},
      {"alpha offset past the end", Refusal::kAreaOutsideMapping, kmx::GlCmdGetBuffer,
       [](SpanBuffer& b) { b.header().alpha = b.m.size; }, 0, 0, 4, 4, 0, 0},
      {"huge stride", Refusal::kAreaOutsideMapping, kmx::GlCmdPutBuffer,
       [](SpanBuffer& b) { b.header().stride = 0xFFFF; }, 0, 0, 10, 20, 0, 0},
      {"rectangle left of the areas", Refusal::kAreaOutsideMapping, kmx::GlCmdPutBuffer,
       [](SpanBuffer& b) { b.header().frontColour = 0; }, -20, 0, 30, 4, 0, 0},
      {"mask rows past the end", Refusal::kMaskOutsideMapping, kmx::GlCmdPutBuffer,
       [](SpanBuffer& b) {
         // Eight bytes hold exactly one mask row at stride 40, and thirty are needed. The flag has
         // to be set too, because without it the mask area is not used.
         b.header().mask = b.m.size - 8;
         b.header().areaFlags |= 0x100;
       },
       0, 0, 40, 30, 0, 0},
      {"last row of depth past the end", Refusal::kAreaOutsideMapping, kmx::GlCmdGetBuffer,
       [](SpanBuffer& b) { b.header().depth = b.m.size - 40 * 29 * 4; }, 0, 0, 40, 30, 0, 0},
      {"mapping size below the header", Refusal::kMappingTooSmall, kmx::GlCmdPutBuffer, nullptr, 0, 0, 4, 4, 0, 0,
       sizeof(kmx::SpanBufferHeader) - 4},
      {"mapping size beyond the view", Refusal::kMappingNotOpened, kmx::GlCmdGetBuffer, nullptr, 0, 0, 4, 4, 4096,
       0},
      {"unknown mapping", Refusal::kMappingNotOpened, kmx::GlCmdPutBuffer, nullptr, 0, 0, 4, 4, 0, 1000},
      {"pixel buffer one row short", Refusal::kRowsOutsideMapping, kmx::GlCmdReadRect, nullptr, 0, 0, 40, 30, 0, 0,
       40 * 29 * 4},
      {"colour and palette need two words", Refusal::kRowsOutsideMapping, kmx::GlCmdReadRect, nullptr, 0, 0, 40, 30,
       0, 0, 40 * 30 * 4, kmx::kReadColourAndPalette},
      {"pixel buffer beyond the view", Refusal::kMappingNotOpened, kmx::GlCmdReadRect, nullptr, 0, 0, 4, 4, 1u << 20,
       0},
      {"neither buffer named", Refusal::kNoBufferNamed, kmx::GlCmdPutBuffer, nullptr, 0, 0, 4, 4, 0, 0, 0,
       kmx::kReadColour, kmx::kSpanAlpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RECTL client{100, 50, 140, 80};
    Spans t(1, client);
    SpanBuffer b(40, 30, true);
    if (c.edit) c.edit(b);
    // Taken after the edit, so the altered header is part of what must stay the same.
    const std::vector<BYTE> before(b.m.view, b.m.view + b.m.size);
    // A size of zero in the case means the real size plus the delta. The mapping itself does not
    // change; only the size named in the request does.
    const ULONG size = c.size != 0 ? c.size : b.m.size + c.sizeDelta;
    const ULONG every = kmx::kSpanFront | kmx::kSpanBack | kmx::kSpanAlpha | kmx::kSpanMasked;
    const ULONG kinds = c.sub == kmx::GlCmdReadRect ? Kind(c.readKind) : c.kinds != 0 ? c.kinds : every;
    EXPECT_EQ(t.Send(c.sub, Payload(b.m.id + c.idDelta, size, kinds, c.x, c.y, c.w, c.h)), 0u);
    EXPECT_EQ(ZqLastRefusal(), c.why);
    EXPECT_TRUE(t.BoardUnchanged());
    EXPECT_TRUE(std::memcmp(before.data(), b.m.view, b.m.size) == 0);
  }
}

}  // namespace
