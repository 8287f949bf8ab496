/*
 * Trims, splits and compares text as raw UTF-8 bytes, without decoding it. trim and first_line
 * return views into the caller's string, so that string must outlive the result.
 */
#include "core/threads/text.h"

#include "zorbel/text.h"

namespace mirvane::core {

namespace {

// Needs i < s.size(), as s[i] is read unchecked. `len` is set only when the result is true. A
// sequence cut off by the end of the text does not match, because substr comes back shorter.
bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) { len = 1; return true; }
  // U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  static constexpr std::string_view kTwo[] = {"\xc2\x85", "\xc2\xa0"};
  for (auto seq : kTwo) if (at(seq)) { len = 2; return true; }
  static constexpr std::string_view kThree[] = {
      "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
      "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
      "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
      "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto seq : kThree) if (at(seq)) { len = 3; return true; }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view s) { return zorbel::utf8_lossy(s); }

// Text of white space alone moves `start` to the end, so the second loop does not run and the
// result is empty.
std::string_view trim(std::string_view s) {
  std::size_t start = 0, len = 0;
  while (start < s.size() && is_unicode_space_at(s, start, len)) start += len;
  std::size_t end = s.size();
  while (end > start) {
    // Step back over one character and test it.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xc0) == 0x80) --k;
    // The length check guards against stray continuation bytes. For "a \x80", k steps back from 2
    // to the space at 1, but 1 + 1 is not 3, so nothing is cut.
    if (is_unicode_space_at(s, k, len) && k + len == end) end = k;
    else break;
  }
  return s.substr(start, end - start);
}

std::string_view first_line(std::string_view s) {
  auto nl = s.find('\n');
  if (nl == std::string_view::npos) return s;
  auto line = s.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// The size test must come first, or the subtraction would wrap around. starts_with needs none,
// since substr shortens the count itself.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace mirvane::core
