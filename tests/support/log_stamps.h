// Log records as tests compare them: the text a program wrote, without each
// record's leading time stamp and level ("2027-01-03T01:29:30.020Z INFO ").
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace mirvane::testing {

// `text` with the time stamp and level taken off the front of every line
// that starts with them; other lines are left as they are.
inline std::string without_log_stamps(std::string_view text) {
  auto stamp_length = [](std::string_view line) -> std::size_t {
    // "YYYY-MM-DDTHH:MM:SS.mmmZ " then an upper-case level and a space.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
    if (line.size() <= shape.size()) return 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (shape[i] == 'd' ? !std::isdigit(c) : line[i] != shape[i]) return 0;
    }
    std::size_t end = shape.size();
    while (end < line.size() && std::isupper(static_cast<unsigned char>(line[end]))) ++end;
    if (end == shape.size() || end >= line.size() || line[end] != ' ') return 0;
    return end + 1;
  };
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
    out.append(line.substr(stamp_length(line)));
    text.remove_prefix(line.size());
  }
  return out;
}

}  // namespace mirvane::testing
