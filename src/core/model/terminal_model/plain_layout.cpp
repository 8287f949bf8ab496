/*
 * Keeps the layout flags up to date by searching raw output for escape, shift-out and shift-in
 * bytes. scan first joins a sequence cut off in the previous call, then handles each hit, passing
 * control sequences to control, which sets or clears flags from their parameters. State carries
 * over between calls, so output must arrive in the order it was written.
 */
#include "core/model/terminal_model/plain_layout.h"

#include <vector>

namespace mirvane::core {

namespace {

// Splits at ';', with -1 for a field without digits: "5;;7" gives 5, -1, 7, and an empty string
// gives one -1.
std::vector<long> numbers_of(std::string_view params) {
  std::vector<long> out;
  size_t from = 0;
  while (from <= params.size()) {
    size_t to = params.find(';', from);
    if (to == std::string_view::npos) to = params.size();
    long v = -1;  // missing
    for (char ch : params.substr(from, to - from))
      if (ch >= '0' && ch <= '9') v = (v < 0 ? 0 : v) * 10 + (ch - '0');
    out.push_back(v);
    from = to + 1;
  }
  return out;
}

}  // namespace

void PlainLayout::reset() {
  region_ = nowrap_ = origin_ = margins_ = insert_ = charset_ = shifted_ = false;
}

void PlainLayout::control(std::string_view params, char final, uint16_t rows) {
  const bool is_private = !params.empty() && params.front() == '?';
  if (is_private) params.remove_prefix(1);
  if (final == 'p' && params == "!") {  // soft reset
    reset();
    return;
  }
  if (final == 'r' && !is_private) {
    const auto n = numbers_of(params);
    const long top = n.empty() ? -1 : n[0];
    const long bottom = n.size() < 2 ? -1 : n[1];
    // With 24 rows, "1;24" and empty parameters cover the whole screen and clear the flag; "2;24"
    // and "1;10" set it.
    region_ = top > 1 || (bottom >= 0 && bottom < rows);
    return;
  }
  if (final != 'h' && final != 'l') return;
  const bool set = final == 'h';
  for (long v : numbers_of(params)) {
    if (!is_private && v == 4) insert_ = set;
    if (!is_private) continue;
    if (v == 6) origin_ = set;
    else if (v == 7) nowrap_ = !set;
    else if (v == 69) margins_ = set;
  }
}

void PlainLayout::scan(std::string_view bytes, uint16_t rows) {
  std::string window;
  if (!tail_.empty()) {
    // `bytes` becomes a view into `window`, which therefore has to live until the loop ends.
    window = std::move(tail_);
    tail_.clear();
    window.append(bytes);
    bytes = window;
  }
  for (size_t i = bytes.find_first_of("\x1b\x0e\x0f"); i != std::string_view::npos;
       i = bytes.find_first_of("\x1b\x0e\x0f", i + 1)) {
    if (bytes[i] == '\x0e' || bytes[i] == '\x0f') {
      shifted_ = bytes[i] == '\x0e';
      continue;
    }
    const std::string_view rest = bytes.substr(i);
    if (rest.size() < 2 || (rest[1] == '(' && rest.size() < 3)) {
      tail_ = std::string(rest);
      return;
    }
    if (rest[1] == 'c') {
      reset();
    } else if (rest[1] == '(') {
      charset_ = rest[2] != 'B';
    } else if (rest[1] == '[') {
      size_t end = 2;
      while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 0x20 &&
             static_cast<unsigned char>(rest[end]) < 0x40)
        ++end;
      if (end >= rest.size()) {
        // Cut at the end: kept for the next output, unless it runs away.
        if (rest.size() < 64) tail_ = std::string(rest);
        return;
      }
      control(rest.substr(2, end - 2), rest[end], rows);
      i += end;
    }
  }
}

}  // namespace mirvane::core
