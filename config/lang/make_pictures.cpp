// Draws the tool's larger pictures at build time as bitmap files: the colour
// strip, the logo and the gamma test picture. Usage: make_pictures <folder>.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width, height, bits;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> index;     // per pixel, top row first
};

void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

bool WriteBmp(const Picture& p, const std::string& path) {
  const uint32_t stride = ((uint32_t(p.width) * uint32_t(p.bits) + 31) / 32) * 4;
  const uint32_t colours = uint32_t(p.palette.size());
  const uint32_t offset = 14 + 40 + 4 * colours;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put(b, offset + stride * uint32_t(p.height), 4);
  Put(b, 0, 4);
  Put(b, offset, 4);
  Put(b, 40, 4);
  Put(b, uint32_t(p.width), 4);
  Put(b, uint32_t(p.height), 4);
  Put(b, 1, 2);
  Put(b, uint32_t(p.bits), 2);
  Put(b, 0, 4);
  Put(b, stride * uint32_t(p.height), 4);
  Put(b, 0, 4);
  Put(b, 0, 4);
  Put(b, colours, 4);
  Put(b, 0, 4);
  for (uint32_t c : p.palette) Put(b, c, 4);  // blue, green, red, 0
  for (int y = p.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint8_t i = p.index[size_t(y) * size_t(p.width) + size_t(x)];
      if (p.bits == 8)
        row[size_t(x)] = i;
      else
        row[size_t(x) / 2] |= uint8_t(x % 2 ? i : i << 4);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// The 16 standard colours in their usual order.
constexpr std::array<uint32_t, 16> kStandard = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
enum : uint8_t { kBlack = 0, kNavy = 4, kGrey = 8, kRed = 9, kYellow = 11, kWhite = 15 };

Picture ColorStrip() {
  Picture p{192, 21, 4, {kStandard.begin(), kStandard.end()}, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.index.push_back(uint8_t(x / 12));
  return p;
}

// 5 x 7 capitals of the maker's name.
struct Glyph {
  char c;
  std::array<const char*, 7> rows;
};
constexpr Glyph kGlyphs[] = {
    {'V', {"X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."}},
    {'A', {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'S', {".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."}},
    {'T', {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."}},
    {'R', {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'L', {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"}},
    {'I', {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"}},
    {'O', {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."}},
    {'N', {"X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"}},
};

// A navy emblem with a yellow triangle on the left, the name in navy on white
// beside it, underlined in red. The top left pixel is the emblem's.
Picture Logo() {
  Picture p{222, 41, 4, {kStandard.begin(), kStandard.end()}, {}};
  p.index.assign(size_t(p.width) * size_t(p.height), kWhite);
  auto set = [&](int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.index[size_t(y) * size_t(p.width) + size_t(x)] = c;
  };
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) set(x, y, kNavy);
  for (int y = 8; y <= 32; ++y) {  // apex at the top, base at the bottom
    const int half = (y - 8) * 14 / 24;
    for (int x = 20 - half; x <= 20 + half; ++x) set(x, y, kYellow);
  }
  // Tall letters, so the name fits the dialog's logo area (about 190 pixels
  // wide) that shows the picture's left part.
  const std::string name = "VASTRELION";
  const int scaleX = 2, scaleY = 3, pitch = 12, left = 48, top = 6, right = 186;
  for (size_t k = 0; k < name.size(); ++k)
    for (const Glyph& g : kGlyphs) {
      if (g.c != name[k]) continue;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (g.rows[size_t(r)][c] == 'X')
            for (int dy = 0; dy < scaleY; ++dy)
              for (int dx = 0; dx < scaleX; ++dx)
                set(left + int(k) * pitch + c * scaleX + dx, top + r * scaleY + dy, kNavy);
    }
  for (int y = 32; y < 35; ++y)
    for (int x = left; x < right; ++x) set(x, y, kRed);
  for (int x = left; x < right; ++x) set(x, 37, kGrey);
  (void)kBlack;
  return p;
}

// Hue spectrum red, yellow, green, cyan, blue, magenta and back to red from
// left to right, fading towards grey from top to bottom: 32 hues x 8 steps.
Picture TestPicture() {
  Picture p{206, 154, 8, {}, {}};
  constexpr int kHues = 32, kSteps = 8;
  for (int s = 0; s < kSteps; ++s)
    for (int h = 0; h < kHues; ++h) {
      const double t = 6.0 * h / kHues;  // 0..6 around the hue circle
      const int sector = int(t);
      const double f = t - sector;
      double r = 0, g = 0, b = 0;
      switch (sector) {
        case 0: r = 1, g = f; break;
        case 1: r = 1 - f, g = 1; break;
        case 2: g = 1, b = f; break;
        case 3: g = 1 - f, b = 1; break;
        case 4: r = f, b = 1; break;
        default: r = 1, b = 1 - f; break;
      }
      const double w = double(s) / (kSteps - 1);  // weight of grey
      auto mix = [&](double v) { return uint32_t(255.0 * v * (1 - w) + 128.0 * w + 0.5); };
      p.palette.push_back(mix(r) << 16 | mix(g) << 8 | mix(b));
    }
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.index.push_back(uint8_t((y * kSteps / p.height) * kHues + x * kHues / p.width));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!WriteBmp(ColorStrip(), dir + "/color_strip.bmp") || !WriteBmp(Logo(), dir + "/logo.bmp") ||
      !WriteBmp(TestPicture(), dir + "/test_picture.bmp")) {
    std::fprintf(stderr, "make_pictures: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
