/*
 * Works on views into the caller's text and copies only the line it returns. Text is split into
 * lines; a live item is searched from the end for a headline and then for a line with a preview, a
 * finished one from the start for a preview alone. Limits count decoded characters, so Chinese
 * text gets as many as English.
 */
#include "desktop/conversation/thinking_text.h"

#include "base/utf8.h"

#include <vector>

namespace mirvane::desktop {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Only a "\r" before a newline is dropped. "a\r\nb\n" gives "a", "b" and a last empty line,
    // which the callers skip as blank.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  // Ends only because each decode moves `i` on by at least one byte.
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    i += base::utf8_decode_at(s, i, c);
    ++n;
  }
  return n;
}

std::string_view first_chars(std::string_view s, size_t max) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < max; ++n) {
    char32_t c = 0;
    i += base::utf8_decode_at(s, i, c);
  }
  return s.substr(0, i);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

std::optional<std::string> thinking_headline(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = base::trim_unicode_space(*it);
    if (line.empty()) continue;
    // The size check keeps the stars of "***" from serving as both opening and closing pair.
    if (line.size() >= 4 && starts_with(line, "**") && ends_with(line, "**")) {
      std::string_view inner = base::trim_unicode_space(line.substr(2, line.size() - 4));
      // Takes off ASCII and full-width colons in any mix; the full-width one is three bytes in
      // UTF-8.
      while (true) {
        if (ends_with(inner, ":")) {
          inner.remove_suffix(1);
        } else if (ends_with(inner, "\xEF\xBC\x9A")) {
          inner.remove_suffix(3);
        } else {
          break;
        }
      }
      // A bold line that is empty or too long does not end the search; the loop goes on to the
      // line above.
      if (!inner.empty() && char_count(inner) <= 56) return std::string(inner);
    }
    size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    // "#tag" has no space after its hash and seven hashes are one too many, so neither is a
    // heading.
    if (n >= 1 && n <= 6 && line.size() > n && line[n] == ' ') {
      const std::string_view rest = base::trim_unicode_space(line.substr(n + 1));
      if (!rest.empty() && char_count(rest) <= 56) return std::string(rest);
    }
  }
  return std::nullopt;
}

std::string preview_line(std::string_view line) {
  std::string_view s = base::trim_unicode_space(line);
  if (s.empty()) return {};
  if (starts_with(s, "#")) {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    s = base::trim_unicode_space(s);
  }
  // The marks come off in a fixed order, each once: "> - item" becomes "- item", and "### **Bold
  // heading**" loses its hashes first, then its stars.
  if (s.size() >= 2 && (starts_with(s, "- ") || starts_with(s, "* ") || starts_with(s, "> "))) {
    s = base::trim_unicode_space(s.substr(2));
  }
  if (s.size() >= 4 && starts_with(s, "**") && ends_with(s, "**")) {
    s = base::trim_unicode_space(s.substr(2, s.size() - 4));
  }
  return std::string(first_chars(s, 120));
}

std::string thinking_summary(std::string_view text, bool live) {
  if (live) {
    // A headline wins over newer plain lines: "a\n**Head**\nb" gives "Head", not "b".
    if (auto headline = thinking_headline(text)) return *headline;
    const std::vector<std::string_view> lines = split_lines(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      std::string p = preview_line(*it);
      if (!p.empty()) return p;
    }
    return {};
  }
  for (std::string_view line : split_lines(text)) {
    std::string p = preview_line(line);
    if (!p.empty()) return p;
  }
  return {};
}

}  // namespace mirvane::desktop
