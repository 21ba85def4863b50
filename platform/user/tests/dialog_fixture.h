// Dialog templates for tests, in the platform's binary layout.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kmx/user.h"

namespace kmx::test {

// Builds a template in one byte vector: the constructor writes the header, title and font, and
// each Item call appends a record aligned to 4 bytes. The pointer from get() is good only until
// the next Item call, which may move the bytes.
class DialogBuilder {
 public:
  DialogBuilder(DWORD style, short x, short y, short cx, short cy, const std::string& title) {
    // DS_SETFONT is forced on because a font size and name follow the title.
    DLGTEMPLATE t{style | DS_SETFONT, 0, 0, x, y, cx, cy};
    Put(&t, sizeof t);
    // Two zero words mean no menu and the standard dialog class.
    Word(0);
    Word(0);
    Text(title);
    Word(8);
    Text("MS Sans Serif");
  }
  DialogBuilder& Item(WORD cls, DWORD style, short x, short y, short cx, short cy, WORD id,
                      const std::string& text = "") {
    while (bytes_.size() % 4) bytes_.push_back(0);
    DLGITEMTEMPLATE it{style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
    Put(&it, sizeof it);
    // 0xFFFF announces a class given by number.
    Word(0xFFFF);
    Word(cls);
    Text(text);
    Word(0);
    WORD count;
    std::memcpy(&count, bytes_.data() + offsetof(DLGTEMPLATE, cdit), 2);
    ++count;
    std::memcpy(bytes_.data() + offsetof(DLGTEMPLATE, cdit), &count, 2);
    return *this;
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Put(&w, 2); }
  void Text(const std::string& s) {
    // Reading unsigned characters keeps bytes above 127 from being sign-extended.
    for (unsigned char c : s) Word(c);
    Word(0);
  }
  std::vector<unsigned char> bytes_;
};

}  // namespace kmx::test
