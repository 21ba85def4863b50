// Tables indexed by a code (a command kind, a sub-function): written as a
// list of rows that each name their own key, and placed by that key at
// compile time, so the order of the rows cannot drift from the codes.
// Header-only, standard library only.
#pragma once

#include <array>
#include <cstddef>

namespace kmx {

// Reached only by a table that misses a key, repeats one or names a key out of
// range; not constexpr, so such a table does not compile.
inline void KeyedTableIsIncomplete() {}

// The rows placed at key(row): every key 0 .. N-1 exactly once.
template <size_t N, typename Row, size_t M, typename Key>
constexpr std::array<Row, N> IndexBy(const Row (&rows)[M], Key key) {
  std::array<Row, N> table{};
  std::array<bool, N> seen{};
  for (const Row& row : rows) {
    const auto k = key(row);
    if (static_cast<long long>(k) < 0 || static_cast<size_t>(k) >= N || seen[static_cast<size_t>(k)]) KeyedTableIsIncomplete();
    seen[static_cast<size_t>(k)] = true;
    table[static_cast<size_t>(k)] = row;
  }
  for (bool s : seen)
    if (!s) KeyedTableIsIncomplete();
  return table;
}

}  // namespace kmx
