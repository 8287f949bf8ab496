// The one line that sums up a thinking item: the newest short bold or
// heading line of streamed reasoning, or a line cleaned of Markdown marks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The last line (trimmed) that is a bold-only line or a Markdown heading
// of at most 56 characters, without its marks and trailing colons.
std::optional<std::string> thinking_headline(std::string_view text);

// One line without heading hashes, one list or quote mark and a bold pair,
// cut to 120 characters; empty for a blank line.
std::string preview_line(std::string_view line);

// The summary of a thinking item: while live the headline, else the last
// line with a preview; otherwise the first line with one. Empty when no
// line has a preview.
std::string thinking_summary(std::string_view text, bool live);

}  // namespace mirvane::desktop
