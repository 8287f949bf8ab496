// The one-line texts of tool calls in the transcript: a tool item's title
// and detail normalised into a label and a detail, then turned into an icon
// and a translated line with a present ("Reading") or past ("Read") verb.
// Pure functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

struct ToolTitleSplit {
  std::string_view label;
  std::optional<std::string_view> detail;
};

// Views of `title`, `detail` or of fixed texts; they live as long as the
// inputs do.
ToolTitleSplit split_tool_title(std::string_view title, std::optional<std::string_view> detail);

struct ToolItemText {
  std::string_view icon;  // asset name, "icons/<name>.svg"
  std::string text;       // one line, translated
};

// `finished`: the tool's status is Done or Failed. `root`: the thread's
// working folder, under which details read as paths are shown relative.
ToolItemText tool_item_text(std::string_view title, std::optional<std::string_view> detail,
                            bool finished, const std::optional<std::filesystem::path>& root);

// The template filled with `detail`, or the translated label when the
// detail is empty.
std::string fill_detail(std::string_view label, std::string_view templ, std::string_view detail);

// The display form of an error or turn-status text: "Interrupted" and "The
// turn failed" translated, anything else unchanged.
std::string turn_status_text(std::string_view text);

// The text before the first line feed, less a carriage return before it.
std::string_view first_line(std::string_view text);

}  // namespace mirvane::desktop
