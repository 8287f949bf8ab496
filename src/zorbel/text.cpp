/*
 * Repairs and cuts UTF-8 by byte offsets. The repair checks each sequence with is_valid_utf8,
 * while the two cutting functions look only at continuation bytes and so rely on valid input.
 */
#include "zorbel/text.h"

#include "base/utf8.h"

namespace zorbel {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid.
std::size_t seq_len(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so 3 bytes.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  return mirvane::base::is_valid_utf8(s.substr(i, n)) ? n : 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string utf8_lossy(std::string_view s) {
  if (mirvane::base::is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = seq_len(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Stray continuation bytes join the bad one, so E2 82 41 gives one U+FFFD and then A.
      ++i;
      while (i < s.size() && is_continuation(s[i]) && !seq_len(s, i)) ++i;
    }
  }
  return out;
}

std::size_t utf8_floor_boundary(std::string_view s, std::size_t at) {
  // Returning here keeps s[at] below in range.
  if (at >= s.size()) return s.size();
  while (at > 0 && is_continuation(s[at])) --at;
  return at;
}

std::string_view utf8_prefix_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && is_continuation(s[i])) ++i;
  }
  return s.substr(0, i);
}

}  // namespace zorbel
