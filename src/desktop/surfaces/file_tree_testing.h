// Test support for views holding a FileTree: its rows as indented names.
#pragma once

#include "desktop/surfaces/file_tree.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

// Each row's name, indented one space per level.
inline std::vector<std::string> file_tree_row_names(const desktop::FileTree& tree) {
  std::vector<std::string> out;
  for (const auto& r : tree.rows()) out.push_back(std::string(r.depth, ' ') + r.entry.name);
  return out;
}

// "[a][ b]...": the names in one line, for failure messages.
inline std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += "[" + n + "]";
  return out;
}

// The index of the first row named `name`.
inline std::optional<std::size_t> file_tree_row_named(const desktop::FileTree& tree, const std::string& name) {
  for (std::size_t i = 0; i < tree.rows().size(); ++i)
    if (tree.rows()[i].entry.name == name) return i;
  return std::nullopt;
}

}  // namespace mirvane::testing
