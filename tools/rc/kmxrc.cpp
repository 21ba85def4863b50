// kmxrc: compiles a resource script into the resource table of a module, a C++
// source holding the table in the platform's binary layouts.
//   kmxrc [-I dir]... script.rc output.cpp
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kmx/restable.h"
#include "kmx/user.h"
#include "kmx/winuser.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- Names the scripts use without defining them -------------------------------
#define N(x) {#x, uint32_t(x)}
const std::map<std::string, uint32_t> kNames = {
    N(WS_OVERLAPPED), N(WS_POPUP), N(WS_CHILD), N(WS_VISIBLE), N(WS_DISABLED), N(WS_CLIPSIBLINGS),
    N(WS_CLIPCHILDREN), N(WS_CAPTION), N(WS_BORDER), N(WS_DLGFRAME), N(WS_VSCROLL), N(WS_HSCROLL),
    N(WS_SYSMENU), N(WS_THICKFRAME), N(WS_GROUP), N(WS_TABSTOP), N(WS_MINIMIZEBOX), N(WS_MAXIMIZEBOX),
    N(WS_OVERLAPPEDWINDOW), N(WS_EX_DLGMODALFRAME), N(WS_EX_NOPARENTNOTIFY), N(WS_EX_TOPMOST),
    N(WS_EX_TRANSPARENT), N(WS_EX_TOOLWINDOW), N(WS_EX_CLIENTEDGE), N(WS_EX_CONTROLPARENT), N(BS_PUSHBUTTON),
    N(BS_DEFPUSHBUTTON), N(BS_CHECKBOX), N(BS_AUTOCHECKBOX), N(BS_RADIOBUTTON), N(BS_3STATE), N(BS_AUTO3STATE),
    N(BS_GROUPBOX), N(BS_AUTORADIOBUTTON), N(SS_LEFT), N(SS_CENTER), N(SS_RIGHT), N(SS_ICON), N(SS_BLACKRECT),
    N(SS_GRAYRECT), N(SS_WHITERECT), N(SS_BLACKFRAME), N(SS_GRAYFRAME), N(SS_WHITEFRAME), N(SS_SIMPLE),
    N(SS_LEFTNOWORDWRAP), N(SS_BITMAP), N(SS_NOPREFIX), N(SS_NOTIFY), N(SBS_HORZ), N(SBS_VERT), N(ES_LEFT),
    N(ES_CENTER), N(ES_RIGHT), N(ES_AUTOHSCROLL), N(ES_READONLY), N(ES_NUMBER), N(LBS_NOTIFY), N(LBS_SORT),
    N(LBS_NOINTEGRALHEIGHT), N(CBS_SIMPLE), N(CBS_DROPDOWN), N(CBS_DROPDOWNLIST), N(CBS_SORT), N(DS_ABSALIGN),
    N(DS_SYSMODAL), N(DS_3DLOOK), N(DS_SETFONT), N(DS_MODALFRAME), N(DS_NOIDLEMSG), N(DS_SETFOREGROUND),
    N(DS_CENTER), N(IDOK), N(IDCANCEL), N(IDABORT), N(IDRETRY), N(IDIGNORE), N(IDYES), N(IDNO),
    {"IDC_STATIC", 0xFFFFFFFFu}, {"LANG_NEUTRAL", 0}, {"LANG_ENGLISH", 9}, {"SUBLANG_NEUTRAL", 0},
    {"SUBLANG_DEFAULT", 1}, {"SUBLANG_ENGLISH_US", 1}, {"VS_FF_DEBUG", 1}, {"VS_FF_PRERELEASE", 2},
    {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VOS_NT_WINDOWS32", 0x40004}, {"VOS__WINDOWS32", 4},
    {"VFT_APP", 1}, {"VFT_DLL", 2}, {"VFT_DRV", 3}, {"VFT2_UNKNOWN", 0}, {"VFT2_DRV_DISPLAY", 4},
};
#undef N

enum : uint32_t { kRtBitmap = 2, kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16 };

// ---- Tokens --------------------------------------------------------------------
struct Token {
  enum Kind { End, Name, Number, String, Punct } kind = End;
  std::string text;
  uint32_t value = 0;
  std::string where;
};

class Lexer {
 public:
  Lexer(std::vector<std::string> includeDirs) : dirs_(std::move(includeDirs)) {}

  // Reads a file (script or ids header), preprocessing it into tokens.
  void Read(const fs::path& file, std::vector<Token>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot open " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<bool> active;  // nesting of #if blocks
    size_t lineNo = 0, pos = 0;
    bool inComment = false;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      ++lineNo;
      while (!line.empty() && line.back() == '\\' && pos < text.size()) {  // joined lines
        line.pop_back();
        end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line += text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string where = file.filename().string() + ":" + std::to_string(lineNo);
      size_t i = line.find_first_not_of(" \t");
      const bool skipping = std::find(active.begin(), active.end(), false) != active.end();
      if (!inComment && i != std::string::npos && line[i] == '#') {
        Directive(line.substr(i + 1), where, active, file, out, skipping);
        continue;
      }
      if (skipping) continue;
      Tokenize(line, where, inComment, out);
    }
    if (!active.empty()) throw Error(file.string() + ": #if without #endif");
  }

  const std::map<std::string, std::vector<Token>>& Defines() const { return defines_; }

 private:
  void Directive(const std::string& d, const std::string& where, std::vector<bool>& active, const fs::path& file,
                 std::vector<Token>& out, bool skipping) {
    std::istringstream is(d);
    std::string word;
    is >> word;
    std::string rest;
    std::getline(is, rest);
    const size_t a = rest.find_first_not_of(" \t");
    rest = a == std::string::npos ? std::string() : rest.substr(a);
    if (word == "ifdef" || word == "ifndef") {
      const std::string name = rest.substr(0, rest.find_first_of(" \t"));
      active.push_back((defines_.count(name) > 0) == (word == "ifdef"));
    } else if (word == "if") {
      active.push_back(rest != "0");
    } else if (word == "else") {
      if (active.empty()) throw Error(where + ": #else without #if");
      active.back() = !active.back();
    } else if (word == "endif") {
      if (active.empty()) throw Error(where + ": #endif without #if");
      active.pop_back();
    } else if (skipping || word == "pragma" || word.empty()) {
    } else if (word == "define") {
      size_t sp = rest.find_first_of(" \t");
      const std::string name = rest.substr(0, sp);
      if (name.empty() || name.find('(') != std::string::npos) throw Error(where + ": unsupported #define");
      std::vector<Token> body;
      bool c = false;
      Tokenize(sp == std::string::npos ? std::string() : rest.substr(sp), where, c, body);
      defines_[name] = body;
    } else if (word == "undef") {
      defines_.erase(rest);
    } else if (word == "include") {
      if (rest.size() < 2) throw Error(where + ": #include needs a file");
      const std::string name = rest.substr(1, rest.find_first_of("\">", 1) - 1);
      if (rest[0] == '<') return;  // the platform's own headers: their names are built in
      fs::path found = Find(name, file.parent_path());
      if (found.empty()) throw Error(where + ": cannot find " + name);
      Read(found, out);
    } else {
      throw Error(where + ": unsupported #" + word);
    }
  }

 public:
  fs::path Find(const std::string& name, const fs::path& near) const {
    if (fs::exists(near / name)) return near / name;
    for (const std::string& d : dirs_)
      if (fs::exists(fs::path(d) / name)) return fs::path(d) / name;
    return {};
  }

 private:
  static void Tokenize(const std::string& line, const std::string& where, bool& inComment, std::vector<Token>& out) {
    size_t i = 0;
    while (i < line.size()) {
      if (inComment) {
        size_t e = line.find("*/", i);
        if (e == std::string::npos) return;
        inComment = false;
        i = e + 2;
        continue;
      }
      const char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (line.compare(i, 2, "//") == 0) {
        return;
      } else if (line.compare(i, 2, "/*") == 0) {
        inComment = true;
        i += 2;
      } else if (c == '"' || (c == 'L' && i + 1 < line.size() && line[i + 1] == '"')) {
        if (c == 'L') ++i;
        Token t{Token::String, "", 0, where};
        for (++i;; ++i) {
          if (i >= line.size()) throw Error(where + ": text without its closing quote");
          if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
              t.text += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (line[i] == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e == 'a' ? '\b' : e;
            continue;
          }
          t.text += line[i];
        }
        out.push_back(t);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t e = i;
        while (e < line.size() && std::isalnum(static_cast<unsigned char>(line[e]))) ++e;
        std::string s = line.substr(i, e - i);
        if (!s.empty() && (s.back() == 'L' || s.back() == 'l')) s.pop_back();
        size_t used = 0;
        unsigned long v = 0;
        try {
          v = std::stoul(s, &used, 0);
        } catch (...) {
          used = 0;
        }
        if (used != s.size() || v > 0xFFFFFFFFul) throw Error(where + ": bad number " + s);
        out.push_back({Token::Number, s, uint32_t(v), where});
        i = e;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t e = i;
        while (e < line.size() && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
        out.push_back({Token::Name, line.substr(i, e - i), 0, where});
        i = e;
      } else if (std::strchr("{},|&~+-()", c)) {
        out.push_back({Token::Punct, std::string(1, c), 0, where});
        ++i;
      } else {
        throw Error(where + ": unexpected '" + std::string(1, c) + "'");
      }
    }
  }

  std::vector<std::string> dirs_;
  std::map<std::string, std::vector<Token>> defines_;
};

// ---- Output ----------------------------------------------------------------------
struct Resource {
  uint32_t typeId = 0;
  std::string typeName;
  uint32_t nameId = 0;
  std::string nameName;
  uint32_t language = 0;
  Bytes data;
};

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutText(Bytes& b, const std::string& s) {  // ANSI text as UTF-16 with its NUL
  for (char c : s) Put16(b, uint8_t(c));
  Put16(b, 0);
}
void Align(Bytes& b, size_t n) {
  while (b.size() % n) b.push_back(0);
}

// ---- Pictures ---------------------------------------------------------------------
struct Picture {
  int width = 0, height = 0, bits = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<int> index;         // per pixel, top row first; -1 transparent
};

// A text pixel map: "pixmap W H BITS COLOURS", then one line per colour
// ("c RRGGBB" or "c none"), then H rows of W characters.
Picture ReadPixmap(const std::string& text, const std::string& file) {
  std::istringstream in(text);
  std::string word;
  Picture p;
  size_t colours = 0;
  if (!(in >> word >> p.width >> p.height >> p.bits >> colours) || word != "pixmap" || p.width <= 0 ||
      p.height <= 0 || p.width > 4096 || p.height > 4096 || (p.bits != 4 && p.bits != 8 && p.bits != 24) ||
      colours == 0 || (p.bits < 24 && colours > (1u << p.bits)))
    throw Error(file + ": expected \"pixmap W H 4|8|24 COLOURS\"");
  std::map<char, int> chars;
  std::string line;
  std::getline(in, line);
  for (size_t k = 0; k < colours; ++k) {
    if (!std::getline(in, line) || line.size() < 3 || line[1] != ' ') throw Error(file + ": bad colour line");
    const std::string v = line.substr(2);
    int idx = -1;
    if (v != "none") {
      size_t used = 0;
      uint32_t rgb = 0;
      try {
        rgb = uint32_t(std::stoul(v, &used, 16));
      } catch (...) {
      }
      if (used != 6 || v.size() != 6) throw Error(file + ": colour must be RRGGBB or none");
      idx = int(p.palette.size());
      p.palette.push_back(rgb);
    }
    if (!chars.emplace(line[0], idx).second) throw Error(file + ": colour character given twice");
  }
  for (int y = 0; y < p.height; ++y) {
    if (!std::getline(in, line)) throw Error(file + ": fewer rows than the height");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (int(line.size()) != p.width) throw Error(file + ": row " + std::to_string(y + 1) + " is not the width");
    for (char c : line) {
      auto it = chars.find(c);
      if (it == chars.end()) throw Error(file + ": pixel character without a colour");
      p.index.push_back(it->second);
    }
  }
  if (p.palette.empty()) p.palette.push_back(0);
  return p;
}

// A DIB: header, colour table, rows bottom-up. For icons the height doubles
// and the transparency mask follows.
Bytes MakeDib(const Picture& p, bool icon) {
  Bytes b;
  const int bits = p.bits;
  const uint32_t stride = ((uint32_t(p.width) * bits + 31) / 32) * 4;
  const uint32_t maskStride = ((uint32_t(p.width) + 31) / 32) * 4;
  const uint32_t colours = bits == 24 ? 0 : uint32_t(p.palette.size());
  Put32(b, 40);
  Put32(b, uint32_t(p.width));
  Put32(b, uint32_t(icon ? 2 * p.height : p.height));
  Put16(b, 1);
  Put16(b, uint32_t(bits));
  Put32(b, 0);
  Put32(b, stride * uint32_t(p.height) + (icon ? maskStride * uint32_t(p.height) : 0));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, colours);
  Put32(b, 0);
  for (uint32_t k = 0; k < colours; ++k) {
    b.push_back(uint8_t(p.palette[k]));
    b.push_back(uint8_t(p.palette[k] >> 8));
    b.push_back(uint8_t(p.palette[k] >> 16));
    b.push_back(0);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < p.width; ++x) {
      const int i = p.index[size_t(y) * p.width + x];
      const int k = i < 0 ? 0 : i;
      if (bits == 24) {
        const uint32_t rgb = i < 0 ? 0 : p.palette[size_t(k)];
        row[size_t(x) * 3] = uint8_t(rgb);
        row[size_t(x) * 3 + 1] = uint8_t(rgb >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(rgb >> 16);
      } else if (bits == 8) {
        row[size_t(x)] = uint8_t(k);
      } else {
        row[size_t(x) / 2] |= uint8_t(x % 2 ? k : k << 4);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (icon) {
    for (int y = p.height - 1; y >= 0; --y) {
      Bytes row(maskStride, 0);
      for (int x = 0; x < p.width; ++x)
        if (p.index[size_t(y) * p.width + x] < 0) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

// ---- The script ---------------------------------------------------------------------
class Compiler {
 public:
  Compiler(std::vector<Token> tokens, const Lexer& lexer, fs::path dir)
      : t_(std::move(tokens)), lexer_(lexer), dir_(std::move(dir)) {}

  std::vector<Resource> Run() {
    while (!AtEnd()) Statement();
    for (auto& [key, strings] : stringBlocks_) {
      Resource r;
      r.typeId = kRtString;
      r.nameId = key.second;
      r.language = key.first;
      for (const auto& s : strings) {
        Put16(r.data, uint32_t(s.size()));
        for (char c : s) Put16(r.data, uint8_t(c));
      }
      out_.push_back(std::move(r));
    }
    return std::move(out_);
  }

 private:
  bool AtEnd() const { return i_ >= t_.size(); }
  const Token& Peek() const {
    static const Token end;
    return AtEnd() ? end : t_[i_];
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Error((AtEnd() ? std::string("end of script") : Peek().where) + ": " + what);
  }
  Token Next() {
    if (AtEnd()) Fail("unexpected end of the script");
    return t_[i_++];
  }
  bool IsName(const char* n) const { return Peek().kind == Token::Name && Peek().text == n; }
  bool IsPunct(const char* p) const { return Peek().kind == Token::Punct && Peek().text == p; }
  void Comma() {
    if (IsPunct(",")) ++i_;
  }
  void Begin() {
    if (IsName("BEGIN") || IsPunct("{")) {
      ++i_;
      return;
    }
    Fail("expected BEGIN");
  }
  bool EndOfBlock() {
    if (IsName("END") || IsPunct("}")) {
      ++i_;
      return true;
    }
    if (AtEnd()) Fail("block without END");
    return false;
  }
  std::string Text() {
    if (Peek().kind != Token::String) Fail("expected text in quotes");
    return Next().text;
  }

  // Expressions: numbers, defined names, style names, ( ), ~, -, + and &; '|'
  // chains with NOT handled by Style.
  uint32_t Primary(int depth = 0) {
    if (depth > 32) Fail("names defined in a loop");
    const Token t = Next();
    if (t.kind == Token::Number) return t.value;
    if (t.kind == Token::Punct && t.text == "(") {
      const uint32_t v = Or();
      if (!IsPunct(")")) Fail("expected ')'");
      ++i_;
      return v;
    }
    if (t.kind == Token::Punct && t.text == "~") return ~Primary(depth);
    if (t.kind == Token::Punct && t.text == "-") return 0u - Primary(depth);
    if (t.kind == Token::Name) {
      auto d = lexer_.Defines().find(t.text);
      if (d != lexer_.Defines().end()) {
        Compiler sub(d->second, lexer_, dir_);
        const uint32_t v = sub.Or();
        if (!sub.AtEnd()) Fail("the definition of " + t.text + " is not one value");
        return v;
      }
      auto n = kNames.find(t.text);
      if (n != kNames.end()) return n->second;
      --i_;
      Fail("unknown name " + t.text);
    }
    --i_;
    Fail("expected a value");
  }
  uint32_t Term() {
    uint32_t v = Primary();
    for (;;) {
      if (IsPunct("+")) {
        ++i_;
        v += Primary();
      } else if (IsPunct("-")) {
        ++i_;
        v -= Primary();
      } else if (IsPunct("&")) {
        ++i_;
        v &= Primary();
      } else {
        return v;
      }
    }
  }
  uint32_t Or() {
    uint32_t v = Term();
    while (IsPunct("|")) {
      ++i_;
      v |= Term();
    }
    return v;
  }
  // A style: `base` with the terms or-ed in, a NOT term taken out.
  uint32_t Style(uint32_t base) {
    for (bool first = true; first || IsPunct("|"); first = false) {
      if (!first) ++i_;
      if (IsName("NOT")) {
        ++i_;
        base &= ~Term();
      } else {
        base |= Term();
      }
    }
    return base;
  }

  // A resource's name: a number, a defined name, or a name of its own.
  void NameOf(const Token& t, Resource& r) {
    if (t.kind == Token::Number) {
      r.nameId = t.value;
    } else if (t.kind == Token::String || !lexer_.Defines().count(t.text)) {
      r.nameName = t.text;
      for (char& c : r.nameName) c = char(std::toupper(static_cast<unsigned char>(c)));
    } else {
      Compiler sub(lexer_.Defines().at(t.text), lexer_, dir_);
      r.nameId = sub.Or();
    }
    if (r.nameName.empty() && (r.nameId == 0 || r.nameId > 0xFFFF)) Fail("a resource number must be 1 to 65535");
  }

  void SkipMemoryOptions() {
    while (IsName("DISCARDABLE") || IsName("MOVEABLE") || IsName("PURE") || IsName("PRELOAD") ||
           IsName("LOADONCALL") || IsName("FIXED") || IsName("IMPURE"))
      ++i_;
  }

  void Statement() {
    if (IsName("LANGUAGE")) {
      ++i_;
      const uint32_t primary = Or();
      Comma();
      language_ = primary | Or() << 10;
      return;
    }
    if (IsName("STRINGTABLE")) {
      ++i_;
      StringTable();
      return;
    }
    const Token name = Next();
    if (name.kind != Token::Name && name.kind != Token::Number && name.kind != Token::String)
      Fail("expected a resource name");
    const Token type = Next();
    Resource r;
    NameOf(name, r);
    r.language = language_;
    if (type.kind != Token::Name) Fail("expected a resource type");
    if (type.text == "DIALOG") {
      r.typeId = kRtDialog;
      Dialog(r.data);
    } else if (type.text == "BITMAP") {
      SkipMemoryOptions();
      r.typeId = kRtBitmap;
      r.data = Bitmap(Text());
    } else if (type.text == "ICON") {
      SkipMemoryOptions();
      Icon(r, Text());
      return;
    } else if (type.text == "VERSIONINFO") {
      r.typeId = kRtVersion;
      Version(r.data);
    } else {
      --i_;
      Fail("unsupported resource type " + type.text);
    }
    out_.push_back(std::move(r));
  }

  void StringTable() {
    SkipMemoryOptions();
    if (IsName("LANGUAGE")) Statement();
    Begin();
    while (!EndOfBlock()) {
      const std::string where = Peek().where;
      const uint32_t id = Or();
      if (id > 0xFFFF) Fail("string number past 65535");
      Comma();
      std::string s = Text();
      auto& block = stringBlocks_[{language_, (id >> 4) + 1}];
      if (block.empty()) block.resize(16);
      if (!block[id & 15].empty()) throw Error(where + ": string " + std::to_string(id) + " given twice");
      if (s.empty()) throw Error(where + ": empty strings are not kept");
      block[id & 15] = s;
    }
  }

  struct Item {
    uint32_t style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    uint32_t classOrdinal = 0;
    std::string className;
    std::string text;
    bool textIsOrdinal = false;
    uint32_t textOrdinal = 0;
  };

  void Rect(Item& it) {
    it.x = int(Or());
    Comma();
    it.y = int(Or());
    Comma();
    it.cx = int(Or());
    Comma();
    it.cy = int(Or());
  }

  void Dialog(Bytes& b) {
    SkipMemoryOptions();
    Item d;
    Rect(d);
    uint32_t style = WS_POPUP | WS_BORDER | WS_SYSMENU, exStyle = 0;
    std::string caption, fontFace, cls;
    uint32_t fontSize = 0;
    bool haveFont = false;
    for (;;) {
      if (IsName("STYLE")) {
        ++i_;
        style = Style(0);
      } else if (IsName("EXSTYLE")) {
        ++i_;
        exStyle = Style(0);
      } else if (IsName("CAPTION")) {
        ++i_;
        caption = Text();
        style |= WS_CAPTION;
      } else if (IsName("FONT")) {
        ++i_;
        fontSize = Or();
        Comma();
        fontFace = Text();
        haveFont = true;
      } else if (IsName("CLASS")) {
        ++i_;
        cls = Text();
      } else {
        break;
      }
    }
    if (haveFont) style |= DS_SETFONT;
    std::vector<Item> items;
    Begin();
    while (!EndOfBlock()) items.push_back(Control());
    Put32(b, style);
    Put32(b, exStyle);
    Put16(b, uint32_t(items.size()));
    for (int v : {d.x, d.y, d.cx, d.cy}) Put16(b, uint32_t(v));
    Put16(b, 0);  // no menu
    if (cls.empty()) {
      Put16(b, 0);
    } else {
      PutText(b, cls);
    }
    PutText(b, caption);
    if (style & DS_SETFONT) {
      Put16(b, fontSize);
      PutText(b, fontFace);
    }
    for (const Item& it : items) {
      Align(b, 4);
      Put32(b, it.style);
      Put32(b, it.exStyle);
      for (int v : {it.x, it.y, it.cx, it.cy}) Put16(b, uint32_t(v));
      Put16(b, it.id);
      if (it.classOrdinal) {
        Put16(b, 0xFFFF);
        Put16(b, it.classOrdinal);
      } else {
        PutText(b, it.className);
      }
      if (it.textIsOrdinal) {
        Put16(b, 0xFFFF);
        Put16(b, it.textOrdinal);
      } else {
        PutText(b, it.text);
      }
      Put16(b, 0);  // no creation data
    }
  }

  Item Control() {
    struct Kind {
      const char* name;
      bool hasText;
      uint32_t ordinal;
      uint32_t style;
    };
    static const Kind kinds[] = {
        {"DEFPUSHBUTTON", true, KMX_ORDINAL_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"PUSHBUTTON", true, KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP},
        {"LTEXT", true, KMX_ORDINAL_STATIC, SS_LEFT | WS_GROUP},
        {"CTEXT", true, KMX_ORDINAL_STATIC, SS_CENTER | WS_GROUP},
        {"RTEXT", true, KMX_ORDINAL_STATIC, SS_RIGHT | WS_GROUP},
        {"GROUPBOX", true, KMX_ORDINAL_BUTTON, BS_GROUPBOX},
        {"AUTORADIOBUTTON", true, KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON},
        {"AUTOCHECKBOX", true, KMX_ORDINAL_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP},
        {"EDITTEXT", false, KMX_ORDINAL_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP},
        {"LISTBOX", false, KMX_ORDINAL_LISTBOX, LBS_NOTIFY | WS_BORDER},
        {"COMBOBOX", false, KMX_ORDINAL_COMBOBOX, CBS_SIMPLE | WS_TABSTOP},
        {"SCROLLBAR", false, KMX_ORDINAL_SCROLLBAR, SBS_HORZ},
    };
    Item it;
    if (IsName("CONTROL")) {
      ++i_;
      TextOrOrdinal(it);
      Comma();
      it.id = Or() & 0xFFFF;
      Comma();
      ClassOf(it);
      Comma();
      it.style = Style(WS_CHILD | WS_VISIBLE);
      Comma();
      Rect(it);
      if (IsPunct(",")) {
        ++i_;
        it.exStyle = Style(0);
      }
      return it;
    }
    for (const Kind& k : kinds) {
      if (!IsName(k.name)) continue;
      ++i_;
      if (k.hasText) {
        TextOrOrdinal(it);
        Comma();
      }
      it.id = Or() & 0xFFFF;
      Comma();
      Rect(it);
      it.classOrdinal = k.ordinal;
      it.style = WS_CHILD | WS_VISIBLE | k.style;
      if (IsPunct(",")) {
        ++i_;
        it.style = Style(it.style);
      }
      if (IsPunct(",")) {
        ++i_;
        it.exStyle = Style(0);
      }
      return it;
    }
    Fail("unsupported control statement " + Peek().text);
  }

  void TextOrOrdinal(Item& it) {
    if (Peek().kind == Token::String) {
      it.text = Next().text;
    } else {
      it.textIsOrdinal = true;
      it.textOrdinal = Or() & 0xFFFF;
    }
  }

  void ClassOf(Item& it) {
    static const std::pair<const char*, uint32_t> known[] = {
        {"BUTTON", KMX_ORDINAL_BUTTON},       {"EDIT", KMX_ORDINAL_EDIT},         {"STATIC", KMX_ORDINAL_STATIC},
        {"LISTBOX", KMX_ORDINAL_LISTBOX},     {"SCROLLBAR", KMX_ORDINAL_SCROLLBAR}, {"COMBOBOX", KMX_ORDINAL_COMBOBOX}};
    const Token t = Next();
    if (t.kind != Token::String && t.kind != Token::Name) Fail("expected a control class");
    std::string upper = t.text;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (auto& [n, o] : known)
      if (upper == n) {
        it.classOrdinal = o;
        return;
      }
    it.className = t.text;
  }

  std::string ReadFile(const std::string& name) {
    const fs::path p = lexer_.Find(name, dir_);
    if (p.empty()) Fail("cannot find " + name);
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  Bytes Bitmap(const std::string& file) {
    const std::string s = ReadFile(file);
    if (s.size() >= 14 && s.compare(0, 2, "BM") == 0) {  // a bitmap file made at build time
      const Bytes b(s.begin() + 14, s.end());
      if (b.size() < 40 || b[0] != 40) Fail(file + " is not a bitmap with a 40-byte header");
      return b;
    }
    return MakeDib(ReadPixmap(s, file), false);
  }

  void Icon(Resource& group, const std::string& file) {
    const Picture p = ReadPixmap(ReadFile(file), file);
    if (p.width > 255 || p.height > 255) Fail(file + ": icons are at most 255 pixels");
    Resource image;
    image.typeId = kRtIcon;
    image.nameId = ++icons_;
    image.language = language_;
    image.data = MakeDib(p, true);
    group.typeId = kRtGroupIcon;
    Put16(group.data, 0);
    Put16(group.data, 1);
    Put16(group.data, 1);
    group.data.push_back(uint8_t(p.width));
    group.data.push_back(uint8_t(p.height));
    group.data.push_back(uint8_t(p.bits < 8 ? 1u << p.bits : 0));
    group.data.push_back(0);
    Put16(group.data, 1);
    Put16(group.data, uint32_t(p.bits));
    Put32(group.data, uint32_t(image.data.size()));
    Put16(group.data, image.nameId);
    out_.push_back(std::move(image));
    out_.push_back(std::move(group));
  }

  // Version blocks: length, value length, type (1 text), key, then the value
  // and the children, each on a 4-byte boundary.
  static size_t OpenBlock(Bytes& b, const std::string& key, uint32_t valueLength, uint32_t type) {
    Align(b, 4);
    const size_t at = b.size();
    Put16(b, 0);
    Put16(b, valueLength);
    Put16(b, type);
    PutText(b, key);
    Align(b, 4);
    return at;
  }
  static void CloseBlock(Bytes& b, size_t at) { Set16(b, at, uint32_t(b.size() - at)); }

  void Version(Bytes& b) {
    uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u};
    static const char* const fields[] = {"FILEVERSION", "PRODUCTVERSION", "FILEFLAGSMASK", "FILEFLAGS",
                                         "FILEOS",      "FILETYPE",       "FILESUBTYPE"};
    for (bool more = true; more;) {
      more = false;
      for (int f = 0; f < 7; ++f) {
        if (!IsName(fields[f])) continue;
        ++i_;
        more = true;
        if (f < 2) {
          uint32_t v[4] = {};
          for (int k = 0; k < 4; ++k) {
            v[k] = Or() & 0xFFFF;
            if (k < 3 && !IsPunct(",")) break;
            if (k < 3) ++i_;
          }
          fixed[2 + 2 * f] = v[0] << 16 | v[1];
          fixed[3 + 2 * f] = v[2] << 16 | v[3];
        } else {
          fixed[4 + f] = Or();
        }
      }
    }
    const size_t root = OpenBlock(b, "VS_VERSION_INFO", 52, 0);
    for (uint32_t v : fixed) Put32(b, v);
    Begin();
    while (!EndOfBlock()) VersionItem(b);
    CloseBlock(b, root);
  }

  void VersionItem(Bytes& b) {
    if (IsName("BLOCK")) {
      ++i_;
      const size_t at = OpenBlock(b, Text(), 0, 1);
      Begin();
      while (!EndOfBlock()) VersionItem(b);
      CloseBlock(b, at);
      return;
    }
    if (!IsName("VALUE")) Fail("expected BLOCK or VALUE");
    ++i_;
    const std::string key = Text();
    Comma();
    if (Peek().kind == Token::String) {
      std::string v = Text();
      if (!v.empty() && v.back() == '\0') v.pop_back();
      const size_t at = OpenBlock(b, key, uint32_t(v.size() + 1), 1);
      PutText(b, v);
      CloseBlock(b, at);
      return;
    }
    const size_t at = OpenBlock(b, key, 0, 0);
    const size_t start = b.size();
    for (bool first = true; first || IsPunct(","); first = false) {
      if (!first) ++i_;
      Put16(b, Or() & 0xFFFF);
    }
    Set16(b, at + 2, uint32_t(b.size() - start));
    CloseBlock(b, at);
  }

  std::vector<Token> t_;
  size_t i_ = 0;
  const Lexer& lexer_;
  fs::path dir_;
  uint32_t language_ = 0;
  uint32_t icons_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::string>> stringBlocks_;
  std::vector<Resource> out_;
};

Bytes Table(const std::vector<Resource>& list) {
  Bytes b;
  Put32(b, kmx::kResourceTableMagic);
  Put32(b, uint32_t(list.size()));
  Put32(b, 0);
  const size_t entries = b.size();
  b.resize(entries + list.size() * sizeof(kmx::ResourceEntry));
  auto name = [&](const std::string& n) {
    const uint32_t at = uint32_t(b.size());
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
    return at;
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const Resource& r = list[k];
    Bytes e;
    Put32(e, r.typeId);
    Put32(e, r.typeId ? 0 : name(r.typeName));
    Put32(e, r.nameId);
    Put32(e, r.nameId ? 0 : name(r.nameName));
    Put32(e, r.language);
    Align(b, 4);
    Put32(e, uint32_t(b.size()));
    Put32(e, uint32_t(r.data.size()));
    b.insert(b.end(), r.data.begin(), r.data.end());
    std::copy(e.begin(), e.end(), b.begin() + long(entries + k * sizeof(kmx::ResourceEntry)));
  }
  const uint32_t size = uint32_t(b.size());
  b[8] = uint8_t(size);
  b[9] = uint8_t(size >> 8);
  b[10] = uint8_t(size >> 16);
  b[11] = uint8_t(size >> 24);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dirs, files;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "-I") == 0 && a + 1 < argc) {
      dirs.push_back(argv[++a]);
    } else {
      files.push_back(argv[a]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: kmxrc [-I dir]... script.rc output.cpp\n");
    return 2;
  }
  try {
    Lexer lexer(dirs);
    std::vector<Token> tokens;
    lexer.Read(files[0], tokens);
    Compiler compiler(std::move(tokens), lexer, fs::path(files[0]).parent_path());
    const Bytes table = Table(compiler.Run());
    std::ofstream out(files[1], std::ios::binary);
    out << "// Made by kmxrc from " << fs::path(files[0]).filename().string() << "; do not edit.\n"
        << "extern \"C\" __attribute__((visibility(\"default\"), used, aligned(4))) const unsigned char "
        << kmx::kResourceTableSymbol << "[" << table.size() << "] = {";
    for (size_t k = 0; k < table.size(); ++k) out << (k % 24 ? "" : "\n") << unsigned(table[k]) << ",";
    out << "\n};\n";
    if (!out) throw Error("cannot write " + files[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kmxrc: %s\n", e.what());
    std::remove(files[1].c_str());
    return 1;
  }
  return 0;
}
