// What a tool call's row can do beyond its one line: whether it opens to
// show its code and output, which file it names, and the part of a long
// output the row's box holds. Pure functions.
#pragma once

#include "core/model/threads/chat_item.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvane::desktop {

struct ToolFacts {
  // The row opens to show code, output or images.
  bool expandable = false;
  // Shown as code in the open row: the item's code, else a title of more
  // than one line.
  std::optional<std::string_view> code;
  // The file the call worked on: its path, else the detail of a "View
  // image", "Read" or "Edit" call; relative ones joined onto `root`.
  std::optional<std::filesystem::path> file;
};

// Views into `tool`; they live as long as the item does.
ToolFacts tool_facts(const core::ToolItem& tool, const std::optional<std::filesystem::path>& root);

// The last `cap` bytes of `text` at most, starting on a character
// boundary, so a huge output never reaches the text layout whole.
std::string_view output_tail(std::string_view text, size_t cap);

}  // namespace mirvane::desktop
