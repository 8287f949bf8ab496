#include "core/model/white_space.h"

namespace mirvane::core {

namespace {

// The White_Space characters beyond ASCII, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

// The length of the white space at the start (or end) of `s`; 0 if none.
size_t space_len(std::string_view s, bool at_end) {
  if (s.empty()) return 0;
  const char c = at_end ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kWideSpaces)
    if (at_end ? s.ends_with(w) : s.starts_with(w)) return w.size();
  return 0;
}

}  // namespace

size_t white_space_len(std::string_view s) { return space_len(s, false); }

std::string_view trim_white_space(std::string_view s) {
  while (size_t n = space_len(s, false)) s.remove_prefix(n);
  while (size_t n = space_len(s, true)) s.remove_suffix(n);
  return s;
}

}  // namespace mirvane::core
