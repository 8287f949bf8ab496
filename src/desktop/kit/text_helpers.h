// Text helpers of the desktop's rendered text: link targets and code fences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// A link target with each "%XX" (either case) turned into its byte, every
// other byte kept, read as UTF-8 with malformed sequences replaced by
// U+FFFD. Never fails.
std::string percent_decode_text(std::string_view text);

// `code` as a fenced Markdown code block: a fence of max(3, longest run of
// backticks in the code + 1) backticks, the trimmed language (none: empty),
// a line feed, the code, a line feed and the fence.
std::string markdown_code_fence(std::optional<std::string_view> language, std::string_view code);

}  // namespace mirvane::desktop
