// Tool calls in the transcript's small vocabulary: a title such as "Run" or
// "Edit", a one-line detail and the file the call concerns. Pure functions.
#pragma once

#include "base/codec/value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct ToolDescription {
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::filesystem::path> path;

  bool operator==(const ToolDescription&) const = default;
};

// Describes a call of tool `name` with `input` (the argument object; any
// other value makes every key look-up find nothing).
ToolDescription tool_item_describe(std::string_view name, const base::codec::Value& input);

// True when the path's extension, ASCII lower-cased, is png, jpg, jpeg, gif
// or webp. ".png" alone has no extension.
bool is_image_file(const std::filesystem::path& path);

// True when the first line of `text` reads as a shell command line of a
// known program (leading VAR=value assignments skipped).
bool looks_like_shell_command(std::string_view text);

}  // namespace mirvane::core
