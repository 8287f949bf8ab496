// The translation tables, generated at build time from the files in data/
// (see cmake/tools/i18n_gen.cpp). Read-only data: each language is six
// consecutive arrays of (English, translation) pairs in table order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvane::core::i18n_data {

struct Pair {
  const char* en;
  std::uint32_t en_len;
  const char* tr;
  std::uint32_t tr_len;
};

struct Array {
  const Pair* pairs;
  std::size_t count;
};

inline constexpr int kTranslatedLanguages = 4;  // zh-CN, zh-TW, ja, ko
inline constexpr int kArraysPerTable = 6;

struct Table {
  Array arrays[kArraysPerTable];
};

// Indexed by language index - 1.
extern const Table kTables[kTranslatedLanguages];

}  // namespace mirvane::core::i18n_data
