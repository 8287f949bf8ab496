// Test support: a file written with its folders made, for tests that lay
// out a tree of files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace mirvane::testing {

// Writes `text` as the whole of the file at `path`, making its folders.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace mirvane::testing
