// The execute table holds a real routine for every OpenGL entry point.
#include <gtest/gtest.h>

#include <string>

#include "core/gl_entries.h"

namespace kmx::icd::test {
namespace {

TEST(ExecuteTable, NoEntryIsAPlaceholder) {
  std::string placeholders;
  for (uint32_t i = 0; i < kGlEntryCount; ++i)
    if (IsPlaceholderEntry(reinterpret_cast<const void*>(GlProcTableEntry(ExecuteProcTable, i))))
      placeholders += std::string(" ") + GlEntryName(i);
  EXPECT_EQ(placeholders, "");
}

TEST(ExecuteTable, RealRoutinesAreNotPlaceholders) {
  EXPECT_FALSE(IsPlaceholderEntry(reinterpret_cast<const void*>(&glVertex3f)));
  EXPECT_FALSE(IsPlaceholderEntry(nullptr));
}

}  // namespace
}  // namespace kmx::icd::test
