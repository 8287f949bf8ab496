// Channel-neutral shaping of outgoing message text, applied before a
// channel's own step. Pure functions: text in, text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jovix::imtext {

inline constexpr std::string_view kSplitMarker = "<|split|>";

// The chat bubbles of a text: the parts between "<|split|>" markers,
// trimmed, blank ones dropped. Empty for a blank text.
std::vector<std::string> split(std::string_view text);

// The text with every Markdown table (a header row, a separator line, data
// rows) rewritten as plain lines: "a: b" for two columns, cells joined with
// " · " otherwise. Text without any "|" comes back unchanged.
std::string flatten_tables(std::string_view text);

namespace detail {
bool is_table_row(std::string_view line);
bool is_table_separator(std::string_view line);
std::vector<std::string> parse_table_row(std::string_view line);
std::string render_flat_table(const std::vector<std::vector<std::string>>& rows);
}  // namespace detail

}  // namespace jovix::imtext
