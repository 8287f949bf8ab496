// The highlighting language of a file, chosen by its name and extension.
#pragma once

#include <filesystem>
#include <string_view>

namespace mirvane::desktop {

// One of "bash", "c", "cpp", "css", "diff", "go", "html", "java",
// "javascript", "json", "make", "markdown", "python", "rust", "toml",
// "tsx", "typescript", "yaml", or "text" for any other name. Never fails.
std::string_view language_for_file_name(const std::filesystem::path& path);

}  // namespace mirvane::desktop
