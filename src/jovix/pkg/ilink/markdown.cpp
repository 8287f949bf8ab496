#include "jovix/pkg/ilink/markdown.h"

#include "base/utf8.h"

#include <vector>

namespace jovix::ilink {
namespace {

void replace_all(std::string& s, std::string_view what) {
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (size_t at; (at = s.find(what, from)) != std::string::npos; from = at + what.size())
    out.append(s, from, at - from);
  out.append(s, from);
  s = std::move(out);
}

// Characters that end a web address.
bool ends_address(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\f': case U'\r': case U' ':
    case U'(': case U')': case U'<': case U'>': case U'`': case U'*': case U'\0':
    case U'\uFF0C': case U'\u3002': case U'\u3001': case U'\uFF1B': case U'\uFF01':
    case U'\uFF1F': case U'\uFF09': case U'\u3011': case U'\u300D':
      return true;
    default:
      return false;
  }
}

// Length of the address characters starting at s[i] (a byte that is not
// well-formed UTF-8 counts as one character that does not end an address).
size_t address_run(std::string_view s, size_t i) {
  const size_t start = i;
  while (i < s.size()) {
    char32_t c = 0;
    size_t n = mirvane::base::utf8_decode_at(s, i, c);
    if (n == 0) {
      ++i;
      continue;
    }
    if (ends_address(c)) break;
    i += n;
  }
  return i - start;
}

std::string drop_heading_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (true) {
    size_t nl = text.find('\n', from);
    std::string_view line =
        text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    for (std::string_view mark : {"### ", "## ", "# "}) {
      if (line.starts_with(mark)) {
        line.remove_prefix(mark.size());
        break;
      }
    }
    out.append(line);
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    from = nl + 1;
  }
  return out;
}

}  // namespace

std::string strip_markdown(std::string_view text) {
  if (text.empty()) return {};
  const std::string body = drop_heading_marks(text);

  // Shield addresses behind NUL index NUL placeholders.
  std::vector<std::string> kept;
  std::string s;
  s.reserve(body.size());
  const std::string_view b(body);
  size_t i = 0;
  while (i < b.size()) {
    if (b.compare(i, 4, "http") == 0) {
      size_t scheme = 4;
      if (i + 4 < b.size() && b[i + 4] == 's') scheme = 5;
      if (b.compare(i + scheme, 3, "://") == 0) {
        size_t run = address_run(b, i + scheme + 3);
        if (run > 0) {
          size_t len = scheme + 3 + run;
          s.push_back('\0');
          s += std::to_string(kept.size());
          s.push_back('\0');
          kept.emplace_back(b.substr(i, len));
          i += len;
          continue;
        }
      }
      // "https" followed by something else may still hold "http://" later:
      // move on by one byte as a left-to-right search does.
    }
    s.push_back(b[i]);
    ++i;
  }

  for (std::string_view mark : {"```", "**", "__", "`"}) replace_all(s, mark);

  if (kept.empty()) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t p = 0; p < s.size();) {
    if (s[p] == '\0') {
      size_t q = p + 1;
      while (q < s.size() && s[q] >= '0' && s[q] <= '9') ++q;
      if (q > p + 1 && q < s.size() && s[q] == '\0') {
        const std::string digits = s.substr(p + 1, q - p - 1);
        size_t index = 0;
        bool fits = digits.size() <= 9;
        if (fits) index = std::stoul(digits);
        // A placeholder-shaped sequence without its address stays as it is.
        out += (fits && index < kept.size()) ? kept[index] : s.substr(p, q + 1 - p);
        p = q + 1;
        continue;
      }
    }
    out.push_back(s[p]);
    ++p;
  }
  return out;
}

}  // namespace jovix::ilink
