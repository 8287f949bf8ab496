/*
 * Small text helpers on string views; trimming and UTF-8 repair are passed on to library
 * functions.
 */
#include "core/model/threads/text.h"

#include "base/utf8.h"
#include "zorbel/text.h"

namespace mirvane::core {

std::string utf8_lossy(std::string_view s) { return zorbel::utf8_lossy(s); }

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

std::string_view first_line(std::string_view s) {
  auto nl = s.find('\n');
  if (nl == std::string_view::npos) return s;
  auto line = s.substr(0, nl);
  // A carriage return is dropped just before a newline; "a\r" without one comes back whole.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap around.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace mirvane::core
