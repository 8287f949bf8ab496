// The agent daemon's home folder and its atomic file write.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace zorbel {

// ZORBEL_HOME when set, else the brand's home, else ~/.zorbel ("." standing
// in for a missing home folder). Creates nothing.
std::filesystem::path zorbel_home_dir();

// Writes `bytes` to a sibling temporary file named after this process and
// moves it over `path`.
mirvane::base::Status zorbel_write_file_atomic(const std::filesystem::path& path,
                                               std::string_view bytes);

}  // namespace zorbel
