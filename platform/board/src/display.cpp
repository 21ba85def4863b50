// What the monitors show: per pixel the shown buffer through the pixel's
// palette and the gamma ramps, the hardware cursor over it, then contrast;
// black while the display saves power. Both screens in their arrangement.
#include <png.h>

#include <cstdio>

#include "board_impl.h"

namespace kmx {

namespace {

// Renders the desktop as 8-bit RGBA and can save it as a PNG. RenderDesktop holds the board mutex
// while it builds an image for each configured screen: MonitorPixel resolves the colours,
// DrawCursor paints over them, and contrast and power saving are applied as the pixels are copied
// to their place on the desktop. WritePng works from the finished copy, so the mutex is no longer
// held while the file is written.
struct Rgb {
  uint32_t r, g, b;
};

// The low three bits of the pixel's palette number pick one of eight 256-entry palettes. At 8 bits
// per pixel one entry supplies all three components; at other depths each colour byte is its own
// index, red lowest. With palette 2 and colour 0x00332211, red comes from entry 0x211, green from
// 0x222 and blue from 0x233.
Rgb MonitorPixel(const board::Screen& s, const BoardPixel& p, uint32_t bpp) {
  const uint32_t c = p.select ? p.b : p.a;
  const uint32_t base = static_cast<uint32_t>(p.palette & 7) << 8;
  Rgb v;
  if (bpp == 8) {
    const uint32_t e = s.palette[base | (c & 0xFF)];
    v = {e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF};
  } else {
    v = {s.palette[base | (c & 0xFF)] & 0xFF, (s.palette[base | ((c >> 8) & 0xFF)] >> 8) & 0xFF,
         (s.palette[base | ((c >> 16) & 0xFF)] >> 16) & 0xFF};
  }
  // The ramps hold 10-bit values; dropping two bits brings 1023 to 255.
  return {static_cast<uint32_t>(s.ramdac.gamma[0][v.r] >> 2), static_cast<uint32_t>(s.ramdac.gamma[1][v.g] >> 2),
          static_cast<uint32_t>(s.ramdac.gamma[2][v.b] >> 2)};
}

// Cursor pixel (AND, XOR): (0,0) colour 0x0303, (0,1) colour 0x0304,
// (1,0) transparent, (1,1) inverts. Control bit 3 moves it one line down.
void DrawCursor(const board::Screen& s, std::vector<Rgb>& img) {
  const board::Ramdac& r = s.ramdac;
  const uint32_t control = r.regs[0x0204];
  if (!(control & 0x04)) return;
  // The position is a signed 16-bit value, so the cursor can hang over the left or top edge: bytes
  // 0xF0 and 0xFF give -16. Pixels that fall outside the screen are skipped in the loop.
  const int cx = static_cast<int16_t>(r.regs[0x0200] | (r.regs[0x0201] << 8));
  const int cy = static_cast<int16_t>(r.regs[0x0202] | (r.regs[0x0203] << 8)) + ((control & 0x08) ? 1 : 0);
  Rgb colors[2];
  for (int i = 0; i < 2; ++i)
    colors[i] = {static_cast<uint32_t>(r.colors[3 + i][0] >> 2), static_cast<uint32_t>(r.colors[3 + i][1] >> 2),
                 static_cast<uint32_t>(r.colors[3 + i][2] >> 2)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int px = cx + x, py = cy + y;
      if (px < 0 || py < 0 || static_cast<uint32_t>(px) >= s.width || static_cast<uint32_t>(py) >= s.height) continue;
      // Each row takes 16 bytes with four pixels to a byte, the leftmost in the top bits. Pixel x
      // 5, y 1 is in register 0x411, shifted right by 4. The 64 rows end exactly at register
      // 0x7FF.
      const uint8_t byte = r.regs[0x400 + y * 16 + x / 4];
      const uint32_t bits = (byte >> (6 - 2 * (x % 4))) & 3;
      Rgb& out = img[static_cast<size_t>(py) * s.width + px];
      switch (bits) {
        case 0: out = colors[0]; break;
        case 1: out = colors[1]; break;
        case 2: break;
        default: out = {255 - out.r, 255 - out.g, 255 - out.b}; break;
      }
    }
}

}  // namespace

std::vector<uint8_t> Board::RenderDesktop(uint32_t* width, uint32_t* height) const {
  // The mutex is not recursive, so a caller must not already hold it.
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Impl& b = *impl_;
  const uint32_t w = b.screens[0].width, h = b.screens[0].height;
  const bool two = b.config.screens == 2;
  const bool side = b.config.arrangement == kArrangementSideBySide;
  // The first screen's size sets the cell for both. Two 1280x1024 screens give 2560x1024 side by
  // side and 1280x2048 otherwise.
  const uint32_t dw = two && side ? 2 * w : w, dh = two && !side ? 2 * h : h;
  std::vector<uint8_t> rgba(static_cast<size_t>(dw) * dh * 4, 0);
  for (uint32_t i = 0; i < b.config.screens; ++i) {
    const board::Screen& s = b.screens[i];
    std::vector<Rgb> img(static_cast<size_t>(s.width) * s.height);
    for (size_t k = 0; k < img.size(); ++k) img[k] = MonitorPixel(s, s.Get(k), b.bitsPerPixel);
    DrawCursor(s, img);
    // Every bit of the power-save mask must be set; a part of it leaves the picture on.
    const bool dark = (s.displayControl & kDisplayPowerSave) == kDisplayPowerSave;
    const uint32_t ox = side ? i * w : 0, oy = side ? 0 : i * h;
    for (uint32_t y = 0; y < s.height && oy + y < dh; ++y)
      for (uint32_t x = 0; x < s.width && ox + x < dw; ++x) {
        const Rgb& c = img[static_cast<size_t>(y) * s.width + x];
        uint8_t* o = &rgba[(static_cast<size_t>(oy + y) * dw + ox + x) * 4];
        // Contrast 255 keeps the value, while 128 turns 200 into 100. The cursor is already in the
        // image, so it dims too.
        o[0] = dark ? 0 : static_cast<uint8_t>(c.r * s.contrast / 255);
        o[1] = dark ? 0 : static_cast<uint8_t>(c.g * s.contrast / 255);
        o[2] = dark ? 0 : static_cast<uint8_t>(c.b * s.contrast / 255);
      }
  }
  // Alpha is set over the whole desktop, so places no screen covers come out opaque black.
  for (size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;
  if (width) *width = dw;
  if (height) *height = dh;
  return rgba;
}

bool WriteRgbaPng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then returns nonzero, so a failure
  // in any later png call ends in this cleanup. The null tests must come first because png_jmpbuf
  // needs a valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a write that fails only at this point is still reported as
  // false.
  return std::fclose(f) == 0;
}

bool Board::WritePng(const std::string& path) const {
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> rgba = RenderDesktop(&w, &h);
  // An empty desktop is refused before the file is opened, so an existing file at that path is
  // left alone.
  if (w == 0 || h == 0) return false;
  return WriteRgbaPng(path, rgba.data(), w, h);
}

}  // namespace kmx
