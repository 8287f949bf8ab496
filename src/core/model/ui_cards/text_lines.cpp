/*
 * Cuts text into lines and strips leading white space without copying: the results are views that
 * last only as long as the caller's text.
 */
#include "core/model/ui_cards/text_lines.h"

#include "core/model/white_space.h"

namespace mirvane::core {

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed keeps a trailing carriage return.
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view trim_white_space_start(std::string_view s) {
  while (size_t n = white_space_len(s)) s.remove_prefix(n);
  return s;
}

}  // namespace mirvane::core
