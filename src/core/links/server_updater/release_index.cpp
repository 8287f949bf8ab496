/*
 * Reads the line-based release index of the server and decides which of two versions is newer.
 * Both parsers split the text with each_line and fields, whose views point into the caller's text,
 * and copy what they return. server_version_is_newer prefers semantic versioning and falls back to
 * version_is_newer, which compares the numbers from numeric_version_parts.
 */
#include "core/links/server_updater/release_index.h"

#include "base/semver.h"
#include "base/utf8.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Calls `f` with each line, its line feed and a carriage return before it
// removed.
template <typename F>
void each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a line feed is still delivered, while a final line feed does not produce
    // an extra empty line.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    start = end + 1;
  }
}

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view without_v(std::string_view s) {
  // Trimmed first, so that a 'v' behind leading white space is found; " vv0.2" becomes "0.2". A
  // capital 'V' stays.
  s = base::trim_unicode_space(s);
  while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  return s;
}

}  // namespace

base::Result<std::optional<ServerRelease>> parse_release_index(std::string_view text,
                                                               std::string_view platform_key,
                                                               std::string_view base) {
  std::optional<std::string> version;
  std::optional<std::pair<std::string, std::string>> package;
  // When a key is repeated the last line wins, and lines with another number of fields are
  // ignored.
  each_line(text, [&](std::string_view line) {
    line = base::trim_unicode_space(line);
    if (line.empty() || line.front() == '#') return;
    const auto f = fields(line);
    if (f.size() == 2 && f[0] == "version") version = std::string(f[1]);
    else if (f.size() == 3 && f[0] == platform_key)
      package = std::make_pair(std::string(f[1]), std::string(f[2]));
  });
  // An index without a version or without this platform means no release, not an error.
  if (!version || !package) return std::optional<ServerRelease>();
  const std::string prefix = std::string(without_trailing_slashes(base)) + "/";
  if (!package->first.starts_with(prefix))
    return base::make_error("refusing update package outside CDN ({})", package->first);
  const std::string& sum = package->second;
  bool hex = sum.size() == 64;
  for (char c : sum)
    hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  if (!hex) return base::Error("invalid update checksum in release index");
  return std::optional<ServerRelease>(ServerRelease{*version, package->first, sum});
}

// Stops at the first piece that is empty, not a number or too large, keeping what came before:
// "0.1.44-beta.3" gives 0, 1, 44 and "1..2" gives 1.
std::vector<uint64_t> numeric_version_parts(std::string_view text) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(".-+", start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece.empty()) break;
    uint64_t v = 0;
    bool ok = true;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      const auto d = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, since unsigned arithmetic would wrap silently; v * 10 + d may
      // reach UINT64_MAX but not pass it.
      if (v > (UINT64_MAX - d) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + d;
    }
    if (!ok) break;
    out.push_back(v);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool server_version_is_newer(std::string_view candidate, std::string_view current) {
  const std::string_view a = without_v(candidate), b = without_v(current);
  const auto sa = base::semver_parse(a), sb = base::semver_parse(b);
  // Semantic versioning ranks 1.0.0 above 1.0.0-rc1, which the numeric comparison below would
  // treat as equal.
  if (sa && sb) return base::semver_compare(*sa, *sb) > 0;
  return version_is_newer(a, b);
}

bool version_is_newer(std::string_view candidate, std::string_view current) {
  const auto na = numeric_version_parts(without_v(candidate)), nb = numeric_version_parts(without_v(current));
  // Without this, a candidate that has no leading number would be compared as zeros.
  if (na.empty()) return false;
  for (size_t i = 0; i < na.size() || i < nb.size(); ++i) {
    // Missing parts count as 0, so "0.1" equals "0.1.0" and is older than "0.1.44".
    const uint64_t x = i < na.size() ? na[i] : 0, y = i < nb.size() ? nb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<std::string> parse_release_version(std::string_view text) {
  std::optional<std::string> found;
  each_line(text, [&](std::string_view line) {
    // Here the first version line wins, and fields after the version are tolerated, unlike in
    // parse_release_index.
    if (found) return;
    const auto f = fields(line);
    if (f.size() >= 2 && f[0] == "version") found = std::string(f[1]);
  });
  return found;
}

}  // namespace mirvane::core
