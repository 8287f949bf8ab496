// What the sandbox's files share about paths: lexical comparisons only,
// nothing read from the disk.
#pragma once

#include <cstddef>
#include <filesystem>

namespace zorbel::sandbox_detail {

// The number of named components of `p`.
inline std::size_t depth_of(const std::filesystem::path& p) {
  std::size_t n = 0;
  for (const auto& part : p)
    if (!part.empty()) ++n;
  return n;
}

// True when `path` equals `root` or lies below it, by whole components.
inline bool at_or_below(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

}  // namespace zorbel::sandbox_detail
