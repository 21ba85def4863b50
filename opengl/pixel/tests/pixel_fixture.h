// A current context whose fake display driver answers read requests by
// filling the pixel buffer from a picture of the window (device rows, top
// first), as the display driver does.
#pragma once

#include <functional>
#include <vector>

#include "core/tests/current_context.h"
#include "kmx/escape.h"
#include "kmx/spanbuf.h"

namespace kmx::icd::test {

struct ReadRequest {
  uint32_t id, size, mode;
  int32_t x, y, width, height;
};

class PixelTest : public CurrentContext {
 protected:
  // The word at device column x, row y of the read kind asked for.
  std::function<uint32_t(int32_t x, int32_t y, uint32_t kind)> screen = [](int32_t, int32_t, uint32_t) {
    return 0u;
  };
  ULONG readAnswer = 1;
  std::vector<ReadRequest> reads;

  void SetUp() override {
    Open();
    display.answerOther = [this](const RecordedCommand& c) -> ULONG {
      if (c.sub != kmx::GlCmdReadRect) return 1;
      return AnswerRead(c);
    };
  }

  ULONG AnswerRead(const RecordedCommand& c) {
    EXPECT_EQ(c.flags, kmx::OPENGL_CMD_WANT_WNDOBJ);
    const ReadRequest r{c.payload.at(0),
                        c.payload.at(1),
                        c.payload.at(2),
                        int16_t(c.payload.at(3) & 0xFFFF),
                        int16_t(c.payload.at(3) >> 16),
                        int32_t(c.payload.at(4) & 0xFFFF),
                        int32_t(c.payload.at(4) >> 16)};
    reads.push_back(r);
    if (readAnswer == 0) return 0;
    char name[kFileMappingNameLength + 1];
    FormatFileMappingName(r.id, name);
    HANDLE m = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    EXPECT_NE(m, 0u);
    if (!m) return 0;
    auto* view = static_cast<uint32_t*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_NE(VirtualQuery(view, &info, sizeof info), 0u);
    // The size the client names is the mapping's true size.
    EXPECT_EQ(info.RegionSize, r.size);
    const uint32_t kind = (r.mode >> kmx::kReadKindShift) & kmx::kReadKindMask;
    const int32_t per = kind == kmx::kReadColourAndPalette ? 2 : 1;
    EXPECT_LE(uint64_t(r.height) * uint64_t(r.width) * uint64_t(per) * 4, uint64_t(info.RegionSize));
    for (int32_t row = 0; row < r.height; ++row)
      for (int32_t col = 0; col < r.width; ++col) {
        uint32_t* at = view + (size_t(row) * size_t(r.width) + size_t(col)) * size_t(per);
        if (per == 2) {
          at[0] = screen(r.x + col, r.y + row, kmx::kReadColour);
          at[1] = screen(r.x + col, r.y + row, kmx::kReadPalette);
        } else {
          at[0] = screen(r.x + col, r.y + row, kind);
        }
      }
    UnmapViewOfFile(view);
    CloseHandle(m);
    return 1;
  }

  // Device row of GL row y in the context's window.
  int32_t DeviceRow(int32_t y) const { return ctx->viewport.windowHeight - 1 - y; }
};

}  // namespace kmx::icd::test
