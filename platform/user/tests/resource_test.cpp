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

// Reads resources back from compiled libraries through the Win32 calls and compares them with
// values worked out by hand. The fixture loads one library for each test, and Data copies raw
// resource bytes out of it for the checks of byte layout; the ordinary load calls serve for
// strings, windows, bitmaps and icons. The malformed bitmap test uses another library, whose table
// PlaceBitmap rewrites before each load, so that one damaged copy of GoodDib is tried at a time.
// Tests that need windows or device contexts put up a headless desktop first.
class Resources : public ::testing::Test {
 protected:
  // The member initialiser has already tried to load the library by now. A fatal failure here
  // keeps the test body from running without it.
  void SetUp() override { ASSERT_NE(lib_, 0u) << GetLastError(); }
  void TearDown() override { FreeLibrary(lib_); }
  std::vector<BYTE> Data(LPCSTR name, LPCSTR type) {
    const HRSRC r = FindResourceA(lib_, name, type);
    // A missing resource gives an empty vector, which then fails the caller's size or content
    // check. A found one is copied, so the bytes do not depend on the library staying loaded.
    if (!r) return {};
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(lib_, r)));
    return std::vector<BYTE>(p, p + SizeofResource(lib_, r));
  }
  HMODULE lib_ = LoadLibraryA("kmxrestestlib");
};

// What the script's dialog says, built by hand with the compiler's defaults.
DialogBuilder Expected() {
  DialogBuilder b(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 220, 160, "Sample");
  // The finished template is compared as bytes, so the item order and each style bit count,
  // including WS_GROUP and WS_TABSTOP.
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
  // RECT has no comparison of its own, so its sides are compared one by one.
  bool operator==(const Shown& o) const {
    return id == o.id && cls == o.cls && text == o.text && style == o.style && rect.left == o.rect.left &&
           rect.top == o.rect.top && rect.right == o.rect.right && rect.bottom == o.rect.bottom;
  }
};

std::vector<Shown> Windows(HWND dialog) {
  std::vector<Shown> out;
  auto add = [&](HWND w) {
    // Class name and text are read into 64-byte buffers and then cut to the returned length, so no
    // padding zeros take part in the comparison. Text beyond 63 characters would be lost.
    Shown s{GetDlgCtrlID(w), std::string(64, 0), std::string(64, 0), GetWindowLongA(w, GWL_STYLE), {}};
    s.cls.resize(size_t(GetClassNameA(w, s.cls.data(), 64)));
    s.text.resize(size_t(GetWindowTextA(w, s.text.data(), 64)));
    GetWindowRect(w, &s.rect);
    out.push_back(s);
  };
  add(dialog);
  // The callback must be a plain function pointer and so cannot capture; the address of add
  // travels through the LPARAM instead. The TRUE after the comma keeps the enumeration going.
  EnumChildWindows(
      dialog, [](HWND w, LPARAM p) { return (*reinterpret_cast<decltype(add)*>(p))(w), TRUE; },
      reinterpret_cast<LPARAM>(&add));
  return out;
}

// FALSE leaves each message to the default dialog handling, so both dialogs show just what their
// templates say.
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
  // The dialog itself and its 14 controls. The count also keeps two equally incomplete lists from
  // passing as equal.
  EXPECT_EQ(a.size(), 15u);
  EXPECT_TRUE(a == b);
  DestroyWindow(fromResource);
  DestroyWindow(inMemory);
}

TEST_F(Resources, FindsByNumberAndByNameWithoutCase) {
  // "#100" is the text form of number 100, which is IDD_SAMPLE; in the same way "#14" below is the
  // number of RT_GROUP_ICON.
  EXPECT_NE(FindResourceA(lib_, "#100", RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(lib_, "logo", RT_GROUP_ICON), nullptr);
  EXPECT_NE(FindResourceA(lib_, "LOGO", "#14"), nullptr);
  // The two errors tell the cases apart: here the type exists but has no entry 101, while "OTHER"
  // below is not a type in the library at all.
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
  // The size counts the terminator, but the result does not. "Alone" fits whole in 6 bytes, is cut
  // to "Alon" in 5, and with 1 byte leaves an empty string and the result 0.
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
    // Filled with a visible character so that the empty-string cases pass just when the call
    // itself writes the terminator.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadStringA(lib_, c.id, buf, c.size), c.result);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(Resources, PicturesAreDibs) {
  const std::vector<BYTE> four = Data(MAKEINTRESOURCEA(IDB_FOUR), RT_BITMAP);
  // A 40-byte header, three palette entries of 4 bytes, and two rows. Three 4-bit pixels need 2
  // bytes, and rows are padded to a multiple of 4.
  ASSERT_EQ(four.size(), 40u + 3 * 4 + 2 * 4);
  auto at = [&](size_t off) { return DWORD(four[off] | four[off + 1] << 8 | four[off + 2] << 16 | four[off + 3] << 24); };
  EXPECT_EQ(at(4), 3u) << "width";
  EXPECT_EQ(at(8), 2u) << "height";
  EXPECT_EQ(four[14], 4) << "bits";
  EXPECT_EQ(at(32), 3u) << "colours used";
  // Palette entries are stored blue, green, red, reserved, so these are red, green and blue as
  // colours 0, 1 and 2. Pixels are packed high half first: 0x21 0x00 below is colours 2, 1, 0.
  EXPECT_EQ(std::vector<BYTE>(four.begin() + 40, four.begin() + 52),
            (std::vector<BYTE>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}));
  // Bottom row first: "bgr" then "rgb".
  EXPECT_EQ(std::vector<BYTE>(four.begin() + 52, four.end()), (std::vector<BYTE>{0x21, 0x00, 0, 0, 0x01, 0x20, 0, 0}));

  const std::vector<BYTE> rgb = Data(MAKEINTRESOURCEA(IDB_TRUE), RT_BITMAP);
  // One row of two 3-byte pixels, padded from 6 to 8 bytes. Each pixel is stored blue first, so
  // 0x30 0x20 0x10 is RGB(0x10, 0x20, 0x30).
  ASSERT_EQ(rgb.size(), 40u + 8);
  EXPECT_EQ(std::vector<BYTE>(rgb.begin() + 40, rgb.end()), (std::vector<BYTE>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0}));

  const std::vector<BYTE> group = Data("Logo", RT_GROUP_ICON);
  // A 6-byte header and one 14-byte entry. The last two bytes of the entry, at offset 18, are the
  // number of the RT_ICON resource that holds the image.
  ASSERT_EQ(group.size(), 6u + 14);
  const WORD image = WORD(group[18] | group[19] << 8);
  const std::vector<BYTE> icon = Data(MAKEINTRESOURCEA(image), RT_ICON);
  // Header, two palette entries, four colour rows and four mask rows, each row padded to 4 bytes:
  // 80 bytes in all.
  ASSERT_EQ(icon.size(), 40u + 2 * 4 + 4 * 4 + 4 * 4);
  EXPECT_EQ(icon[8], 8) << "height of colours and mask";
  // Mask rows, bottom first: the transparent corners.
  EXPECT_EQ(icon[40 + 8 + 16], 0x90);
  // Four bytes on from the row above, where 0x90 is 1001 in its top bits and marks the two
  // corners. No bit is set here, so the whole row is drawn.
  EXPECT_EQ(icon[40 + 8 + 20], 0x00);
}

TEST_F(Resources, VersionInformation) {
  // Starts at a value other than 0, so the check below shows that the call has written to it.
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
  // The second path differs in case from the usual spelling, as the lookup must ignore case.
  const Case texts[] = {{"\\StringFileInfo\\040904b0\\ProductVersion", "4.00"},
                        {"\\stringfileinfo\\040904B0\\companyname", "Test maker"}};
  for (const Case& c : texts) {
    LPVOID p = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), c.path, &p, &n)) << c.path;
    EXPECT_EQ(std::string(static_cast<const char*>(p)), c.text);
    // The length includes the terminator: 5 for "4.00".
    EXPECT_EQ(n, c.text.size() + 1);
  }
  LPVOID p = nullptr;
  UINT n = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &n));
  VS_FIXEDFILEINFO fixed;
  // The length is checked before the copy, so the copy cannot read past the value.
  ASSERT_EQ(n, sizeof fixed);
  std::memcpy(&fixed, p, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 2u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &n));
  EXPECT_EQ(n, 4u);
  // Language and code page as two little-endian words, 0x0409 and 0x04B0: the pair that names the
  // string table 040904b0 above.
  EXPECT_EQ(std::memcmp(p, "\x09\x04\xB0\x04", 4), 0);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\Missing", &p, &n));
  // This node exists but holds just children and no value, so the query fails as it does for a
  // missing name.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &p, &n));
  // A buffer one byte too small is refused, not filled in part.
  EXPECT_FALSE(GetFileVersionInfoA("kmxrestestlib.dll", 0, size - 1, block.data()));
}

// Bitmaps come out in the display's format and read back as the pixel maps say.
TEST_F(Resources, BitmapsOfEachDepthReadBackAsTheirPixelMaps) {
  constexpr COLORREF R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), K = 0, W = RGB(255, 255, 255);
  const struct {
    WORD id;
    int width, height;
    std::vector<COLORREF> pixels;  // top row first
  } cases[] = {
      {IDB_FOUR, 3, 2, {R, G, B, B, G, R}},
      {IDB_EIGHT, 2, 2, {K, W, W, K}},
      {IDB_TRUE, 2, 1, {RGB(0x10, 0x20, 0x30), RGB(0x40, 0x50, 0x60)}},
  };
  kmx::test::HeadlessDesktop desktop{64, 64};
  const HDC screen = GetDC(0), memory = CreateCompatibleDC(screen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const HBITMAP bitmap = LoadBitmapA(lib_, MAKEINTRESOURCEA(c.id));
    ASSERT_NE(bitmap, 0u) << GetLastError();
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    EXPECT_EQ(info.bmBitsPixel, GetDeviceCaps(screen, BITSPIXEL));
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // Copied out and doubled, to show it works as a blit source.
    ASSERT_TRUE(BitBlt(screen, 0, 0, c.width, c.height, memory, 0, 0, SRCCOPY));
    // The doubled copy starts at row 8, clear of the plain copy in the rows above.
    ASSERT_TRUE(StretchBlt(screen, 0, 8, 2 * c.width, 2 * c.height, memory, 0, 0, c.width, c.height, SRCCOPY));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const COLORREF want = c.pixels[size_t(y * c.width + x)];
        EXPECT_EQ(GetPixel(memory, x, y), want) << x << "," << y;
        EXPECT_EQ(GetPixel(screen, x, y), want) << x << "," << y;
        // Each source pixel becomes a 2 x 2 block, and its lower right pixel is read: source (1,
        // 0) is found at (3, 9).
        EXPECT_EQ(GetPixel(screen, 2 * x + 1, 8 + 2 * y + 1), want) << x << "," << y;
      }
    // The old bitmap goes back first, because a bitmap still selected into a device context cannot
    // be deleted.
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  DeleteDC(memory);
  ReleaseDC(0, screen);
}

TEST_F(Resources, IconKeepsTheBackgroundWhereTransparent) {
  kmx::test::HeadlessDesktop desktop{64, 64};
  const HICON icon = LoadIconA(lib_, "logo");
  ASSERT_NE(icon, 0u) << GetLastError();
  // Loading again, in another case, gives the same handle. The icon is shared, so the test does
  // not destroy it.
  EXPECT_EQ(LoadIconA(lib_, "LOGO"), icon);
  const HDC screen = GetDC(0), memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  constexpr COLORREF kBack = RGB(0, 128, 0), Y = RGB(255, 255, 0), K = 0;
  const HBRUSH back = CreateSolidBrush(kBack);
  const RECT all{0, 0, 8, 8};
  // The background is a colour the icon does not contain, so a pixel left alone can be told from a
  // drawn one.
  FillRect(memory, &all, back);
  ASSERT_TRUE(DrawIcon(memory, 2, 3, icon));
  const COLORREF _ = kBack;
  const COLORREF want[4][4] = {{_, K, K, _}, {K, Y, Y, K}, {K, Y, Y, K}, {_, K, K, _}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Drawn at (2, 3), the 4 x 4 icon covers columns 2 to 5 and rows 3 to 6. Pixels around it
      // must keep the background, so its drawn size is checked as well.
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 7;
      EXPECT_EQ(GetPixel(memory, x, y), in ? want[y - 3][x - 2] : kBack) << x << "," << y;
    }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteObject(back);
  DeleteDC(memory);
  ReleaseDC(0, screen);
}

}  // namespace

namespace {

// Fills the table of the test library with one RT_BITMAP 1 holding `dib`. The
// data ends where the table does, so a read past it is caught under the
// address sanitizer.
void PlaceBitmap(HMODULE lib, const std::vector<BYTE>& dib) {
  auto* table = reinterpret_cast<unsigned char*>(GetProcAddress(lib, "KmxResourceTable"));
  // A failed assertion here returns from this helper alone; the calling test goes on.
  ASSERT_NE(table, nullptr);
  uint32_t size;
  // The third word of the table is its size in bytes. It is written back with the new header, so
  // the table can be filled again and again.
  std::memcpy(&size, table + 8, 4);
  // 12 bytes of header and 28 of entry come before the data, and the three must not overlap.
  ASSERT_LE(12 + 28 + dib.size(), size);
  // A 56-byte bitmap in the 168-byte table starts at 112.
  const uint32_t at = uint32_t(size - dib.size());
  const uint32_t head[3] = {0x5345524Bu, 1, size};
  const uint32_t entry[7] = {2, 0, 1, 0, 0x409, at, uint32_t(dib.size())};
  // Clears what an earlier, longer bitmap left behind, so a shortened one is not completed by old
  // bytes.
  std::memset(table, 0, size);
  std::memcpy(table, head, sizeof head);
  std::memcpy(table + sizeof head, entry, sizeof entry);
  std::memcpy(table + at, dib.data(), dib.size());
}

// A 2x2 8-bit DIB with two colours: header, table, two 4-byte rows.
std::vector<BYTE> GoodDib() {
  std::vector<BYTE> b(40 + 8 + 8, 0);
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put32(0, 40);
  put32(4, 2);
  put32(8, 2);
  b[12] = 1;
  b[14] = 8;
  put32(32, 2);
  b[40 + 4] = 0xFF;  // colour 1 blue
  // The first stored pixel takes colour 1 and the rest stay at colour 0, black. Rows are stored
  // bottom first, so the blue pixel is at the lower left.
  b[48] = 1;
  return b;
}

TEST(LoadBitmap, RefusesMalformedDibs) {
  const auto put32 = [](std::vector<BYTE>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  // Each case damages one property of a good bitmap. Some values come from single bytes: setting
  // b[33] to 2 turns the colour count 2 into 514, above the 256 that 8 bits can index, and a
  // height of 3 asks for 12 bytes of rows where 8 are present.
  const struct {
    const char* what;
    void (*spoil)(std::vector<BYTE>&);
  } cases[] = {
      {"shorter than a header", [](std::vector<BYTE>& b) { b.resize(39); }},
      {"core header size", [](std::vector<BYTE>& b) { b[0] = 12; }},
      {"two planes", [](std::vector<BYTE>& b) { b[12] = 2; }},
      {"1 bit", [](std::vector<BYTE>& b) { b[14] = 1; }},
      {"16 bits", [](std::vector<BYTE>& b) { b[14] = 16; }},
      {"32 bits", [](std::vector<BYTE>& b) { b[14] = 32; }},
      {"compressed", [](std::vector<BYTE>& b) { b[16] = 1; }},
      {"no width", [](std::vector<BYTE>& b) { b[4] = 0; }},
      {"negative width", [](std::vector<BYTE>& b) { std::memset(&b[4], 0xFF, 4); }},
      {"no height", [](std::vector<BYTE>& b) { b[8] = 0; }},
      {"huge width", [](std::vector<BYTE>& b) { std::memset(&b[4], 0x7F, 3); }},
      {"rows past the end", [](std::vector<BYTE>& b) { b[8] = 3; }},
      {"last byte missing", [](std::vector<BYTE>& b) { b.pop_back(); }},
      {"palette past the end", [](std::vector<BYTE>& b) { b[32] = 200; }},
      {"more colours than 8 bits hold", [](std::vector<BYTE>& b) { b[33] = 2; }},
      {"more colours than 4 bits hold", [](std::vector<BYTE>& b) { b[14] = 4, b[32] = 17; }},
  };
  kmx::test::HeadlessDesktop desktop{64, 64};
  const HMODULE lib = LoadLibraryA("kmxhostilelib");
  ASSERT_NE(lib, 0u) << GetLastError();
  // The undamaged bitmap must load first; otherwise the refusals below could come from a badly
  // filled table.
  PlaceBitmap(lib, GoodDib());
  const HBITMAP good = LoadBitmapA(lib, MAKEINTRESOURCEA(1));
  ASSERT_NE(good, 0u) << GetLastError();
  DeleteObject(good);
  std::vector<BYTE> topDown = GoodDib();
  // A negative height means the top row is stored first, so the blue pixel moves from the lower
  // left to (0, 0).
  put32(topDown, 8, uint32_t(-2));
  PlaceBitmap(lib, topDown);
  const HBITMAP flipped = LoadBitmapA(lib, MAKEINTRESOURCEA(1));
  ASSERT_NE(flipped, 0u);
  const HDC memory = CreateCompatibleDC(0);
  SelectObject(memory, flipped);
  EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(memory, 0, 1), 0u);
  // The context goes first, as the bitmap is still selected into it.
  DeleteDC(memory);
  DeleteObject(flipped);
  for (const auto& c : cases) {
    // A fresh copy each time, so the damage does not add up from case to case.
    std::vector<BYTE> dib = GoodDib();
    c.spoil(dib);
    PlaceBitmap(lib, dib);
    EXPECT_EQ(LoadBitmapA(lib, MAKEINTRESOURCEA(1)), 0u) << c.what;
  }
  FreeLibrary(lib);
}

}  // namespace
