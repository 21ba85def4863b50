// Resources compiled from a script into a library: dialogs, strings, pictures
// and version information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "kmx/user_test.h"
#include "res/sample_ids.h"

using kmx::test::DialogBuilder;

namespace {

class Resources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(lib_, 0u) << GetLastError(); }
  void TearDown() override { FreeLibrary(lib_); }
  std::vector<BYTE> Data(LPCSTR name, LPCSTR type) {
    const HRSRC r = FindResourceA(lib_, name, type);
    if (!r) return {};
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(lib_, r)));
    return std::vector<BYTE>(p, p + SizeofResource(lib_, r));
  }
  HMODULE lib_ = LoadLibraryA("kmxrestestlib");
};

// What the script's dialog says, built by hand with the compiler's defaults.
DialogBuilder Expected() {
  DialogBuilder b(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 220, 160, "Sample");
  b.Item(KMX_ORDINAL_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 10, 140, 40, 14, IDOK, "OK")
      .Item(KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 60, 140, 40, 14, IDCANCEL, "Cancel")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10, 8, 60, 10, IDC_CHECK, "&Dual")
      .Item(KMX_ORDINAL_BUTTON, BS_GROUPBOX | WS_GROUP, 6, 20, 90, 40, IDC_GROUP, "Orientation")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 12, 30, 70, 10, IDC_RADIO1, "Horizontal")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON, 12, 44, 70, 10, IDC_RADIO2, "Vertical")
      .Item(KMX_ORDINAL_STATIC, SS_LEFT | WS_GROUP, 10, 66, 90, 8, IDC_LABEL, "Less && more")
      .Item(KMX_ORDINAL_STATIC, SS_CENTER, 110, 8, 50, 8, IDC_CENTRE, "Middle")
      .Item(KMX_ORDINAL_STATIC, SS_RIGHT | WS_GROUP, 160, 8, 50, 8, IDC_RIGHT, "Right")
      .Item(KMX_ORDINAL_SCROLLBAR, SBS_HORZ | WS_TABSTOP, 10, 78, 93, 10, IDC_BAR)
      .Item(KMX_ORDINAL_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP, 110, 78, 40, 13, IDC_EDIT)
      .Item(KMX_ORDINAL_LISTBOX, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 10, 94, 90, 40, IDC_LIST)
      .Item(KMX_ORDINAL_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 96, 100, 60, IDC_COMBO)
      .Item(KMX_ORDINAL_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 110, 120, 60, 10, IDC_CUSTOM, "Custom");
  return b;
}

struct Shown {
  int id;
  std::string cls, text;
  LONG style;
  RECT rect;
  bool operator==(const Shown& o) const {
    return id == o.id && cls == o.cls && text == o.text && style == o.style && rect.left == o.rect.left &&
           rect.top == o.rect.top && rect.right == o.rect.right && rect.bottom == o.rect.bottom;
  }
};

std::vector<Shown> Windows(HWND dialog) {
  std::vector<Shown> out;
  auto add = [&](HWND w) {
    Shown s{GetDlgCtrlID(w), std::string(64, 0), std::string(64, 0), GetWindowLongA(w, GWL_STYLE), {}};
    s.cls.resize(size_t(GetClassNameA(w, s.cls.data(), 64)));
    s.text.resize(size_t(GetWindowTextA(w, s.text.data(), 64)));
    GetWindowRect(w, &s.rect);
    out.push_back(s);
  };
  add(dialog);
  EnumChildWindows(
      dialog, [](HWND w, LPARAM p) { return (*reinterpret_cast<decltype(add)*>(p))(w), TRUE; },
      reinterpret_cast<LPARAM>(&add));
  return out;
}

INT_PTR Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(Resources, ScriptDialogEqualsTheSameDialogBuiltInMemory) {
  const DialogBuilder expected = Expected();
  EXPECT_EQ(Data(MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG), expected.bytes());

  kmx::test::HeadlessDesktop desktop{800, 600};
  const HWND fromResource = CreateDialogParamA(lib_, MAKEINTRESOURCEA(IDD_SAMPLE), 0, Quiet, 0);
  const HWND inMemory = CreateDialogIndirectParamA(lib_, expected.get(), 0, Quiet, 0);
  ASSERT_NE(fromResource, 0u);
  ASSERT_NE(inMemory, 0u);
  const auto a = Windows(fromResource), b = Windows(inMemory);
  EXPECT_EQ(a.size(), 15u);
  EXPECT_TRUE(a == b);
  DestroyWindow(fromResource);
  DestroyWindow(inMemory);
}

TEST_F(Resources, FindsByNumberAndByNameWithoutCase) {
  EXPECT_NE(FindResourceA(lib_, "#100", RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(lib_, "logo", RT_GROUP_ICON), nullptr);
  EXPECT_NE(FindResourceA(lib_, "LOGO", "#14"), nullptr);
  EXPECT_EQ(FindResourceA(lib_, MAKEINTRESOURCEA(101), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(lib_, MAKEINTRESOURCEA(1), "OTHER"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SAMPLE), RT_DIALOG), nullptr)
      << "the program has no resources of its own";
}

TEST_F(Resources, LoadStringAtBlockEdgesAndTruncated) {
  struct Case {
    UINT id;
    int size;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {IDS_FIRST, 64, 16, "First of a block"},
      {IDS_FIRST + 1, 64, 6, "Second"},
      {IDS_LAST, 64, 17, "Last of the block"},
      {IDS_LONG, 64, 26, "A string \"quoted\" and long"},
      {IDS_SOLO, 64, 5, "Alone"},
      {IDS_FIRST, 5, 4, "Firs"},
      {IDS_SOLO, 6, 5, "Alone"},
      {IDS_SOLO, 5, 4, "Alon"},
      {IDS_SOLO, 1, 0, ""},
      {IDS_FIRST + 2, 64, 0, ""},  // a hole in a block
      {IDS_LAST + 1, 64, 0, ""},   // a block not there
      {IDS_FIRST - 1, 64, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " into " << c.size);
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadStringA(lib_, c.id, buf, c.size), c.result);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(Resources, PicturesAreDibs) {
  const std::vector<BYTE> four = Data(MAKEINTRESOURCEA(IDB_FOUR), RT_BITMAP);
  ASSERT_EQ(four.size(), 40u + 3 * 4 + 2 * 4);
  auto at = [&](size_t off) { return DWORD(four[off] | four[off + 1] << 8 | four[off + 2] << 16 | four[off + 3] << 24); };
  EXPECT_EQ(at(4), 3u) << "width";
  EXPECT_EQ(at(8), 2u) << "height";
  EXPECT_EQ(four[14], 4) << "bits";
  EXPECT_EQ(at(32), 3u) << "colours used";
  EXPECT_EQ(std::vector<BYTE>(four.begin() + 40, four.begin() + 52),
            (std::vector<BYTE>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}));
  // Bottom row first: "bgr" then "rgb".
  EXPECT_EQ(std::vector<BYTE>(four.begin() + 52, four.end()), (std::vector<BYTE>{0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0}));

  const std::vector<BYTE> rgb = Data(MAKEINTRESOURCEA(IDB_TRUE), RT_BITMAP);
  ASSERT_EQ(rgb.size(), 40u + 8);
  EXPECT_EQ(std::vector<BYTE>(rgb.begin() + 40, rgb.end()), (std::vector<BYTE>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0}));

  const std::vector<BYTE> group = Data("Logo", RT_GROUP_ICON);
  ASSERT_EQ(group.size(), 6u + 14);
  const WORD image = WORD(group[18] | group[19] << 8);
  const std::vector<BYTE> icon = Data(MAKEINTRESOURCEA(image), RT_ICON);
  ASSERT_EQ(icon.size(), 40u + 2 * 4 + 4 * 4 + 4 * 4);
  EXPECT_EQ(icon[8], 8) << "height of colours and mask";
  // Mask rows, bottom first: the transparent corners.
  EXPECT_EQ(icon[40 + 8 + 16], 0x90);
  EXPECT_EQ(icon[40 + 8 + 20], 0x00);
}

TEST_F(Resources, VersionInformation) {
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeA("kmxrestestlib.dll", &handle);
  ASSERT_NE(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA("kmxrestestlib.dll", 0, size, block.data()));

  struct Case {
    const char* path;
    std::string text;
  };
  const Case texts[] = {{"\\StringFileInfo\\040904b0\\ProductVersion", "4.00"},
                        {"\\stringfileinfo\\040904B0\\companyname", "Test maker"}};
  for (const Case& c : texts) {
    LPVOID p = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), c.path, &p, &n)) << c.path;
    EXPECT_EQ(std::string(static_cast<const char*>(p)), c.text);
    EXPECT_EQ(n, c.text.size() + 1);
  }
  LPVOID p = nullptr;
  UINT n = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &n));
  VS_FIXEDFILEINFO fixed;
  ASSERT_EQ(n, sizeof fixed);
  std::memcpy(&fixed, p, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 2u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::memcmp(p, "\x09\x04\xB0\x04", 4), 0);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\Missing", &p, &n));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &p, &n));
  EXPECT_FALSE(GetFileVersionInfoA("kmxrestestlib.dll", 0, size - 1, block.data()));
}

}  // namespace
