// The language library carries every dialog, picture and text of the tool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kmx/user.h"
#include "kmx/winres.h"
#include "kmx/winuser.h"
#include "vcfg_ids.h"

namespace {

class LanguageLibrary : public testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs, which is why it checks
  // the handle.
  void SetUp() override {
    module_ = LoadLibraryA("C:\\WINDOWS\\system32\\qlr0409");
    ASSERT_NE(module_, HMODULE(0));
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = 0;
};

// The test reads the raw dialog template: style and extended style take the first 8 bytes, then
// come the item count and the rectangle as 16-bit words.
TEST_F(LanguageLibrary, DialogsHaveTheirSizeInDialogUnits) {
  struct Case {
    int id;
    int cx, cy, items;
  };
  const Case cases[] = {{IDD_VIDEO_CONFIG, 317, 211, 34}, {IDD_LIST_MODES, 257, 141, 5},
                        {IDD_CALIBRATION, 157, 210, 22},  {IDD_CALIBRATION_SIDE, 157, 268, 27},
                        {IDD_CALIBRATION_STACKED, 157, 268, 27}, {IDD_CONFIRM_SETTINGS, 339, 146, 9},
                        {IDD_PREFERENCES, 218, 92, 4},    {IDD_GAMMA_TEST, 257, 193, 4},
                        {IDD_GRAPHICS_INFO, 237, 198, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HRSRC r = FindResourceA(module_, MAKEINTRESOURCEA(WORD(c.id)), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    const auto* t = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
    // Five words from offset 8 end at byte 18, so this check keeps the copy below inside the
    // resource.
    ASSERT_GE(SizeofResource(module_, r), 18u);
    uint16_t w[5];
    std::memcpy(w, t + 8, sizeof w);  // item count, x, y, cx, cy
    EXPECT_EQ(w[0], c.items);
    EXPECT_EQ(w[3], c.cx);
    EXPECT_EQ(w[4], c.cy);
  }
}

// A bitmap resource starts directly with its info header, without the file header a .bmp file has.
// Width is therefore at byte 4, height at 8 and the bit count at 14.
TEST_F(LanguageLibrary, PicturesHaveTheirSizeAndDepth) {
  struct Case {
    int id;
    int width, height, bits;
  };
  const Case cases[] = {{IDB_COLOR_STRIP, 192, 21, 4}, {IDB_MONITOR, 32, 32, 4},
                        {IDB_LOGO, 222, 41, 4},        {IDB_TEST_PICTURE, 206, 154, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HRSRC r = FindResourceA(module_, MAKEINTRESOURCEA(WORD(c.id)), RT_BITMAP);
    ASSERT_NE(r, nullptr);
    const auto* h = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&width, h + 4, 4);
    std::memcpy(&height, h + 8, 4);
    std::memcpy(&bits, h + 14, 2);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bits, c.bits);
  }
  // The icon group is looked up by its name, as the main dialog does when it loads the icon.
  EXPECT_NE(FindResourceA(module_, kMonitorIconName, RT_GROUP_ICON), nullptr);
}

TEST_F(LanguageLibrary, TextsAsTheToolShowsThem) {
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {{IDS_CAPTION, "Video Configuration"},
                        {IDS_GRAPHICS_TYPE, "Graphics Type:  "},
                        {IDS_REGISTRY_READ_ONLY, "Cannot write Registry; No configuration can be preformed."},
                        {IDS_COLORS_16M, "16.7 million colors"},
                        {IDS_ACCELERATION, " Acceleration"},
                        {IDS_KMX1T, "KMX1T"}};
  for (const Case& c : cases) {
    char text[400];
    // LoadStringA answers the number of characters copied, and zero when the string does not
    // exist.
    ASSERT_GT(LoadStringA(module_, UINT(c.id), text, sizeof text), 0) << c.id;
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(LanguageLibrary, ExportsLocalHook) {
  using Hook = LONG (*)(DWORD, DWORD, DWORD, DWORD);
  Hook hook = GetProcAddressAs<Hook>(module_, "LocalHook");
  ASSERT_NE(hook, nullptr);
  // The arguments are arbitrary, since the function ignores them and answers 0.
  EXPECT_EQ(hook(1, 2, 3, 4), 0);
}

}  // namespace
