/*
 * Parses version text into numbers and identifier lists, and orders two parsed versions. Parsing
 * cuts the text from the back, build first, then pre-release, so that the rest must be exactly
 * three numbers. Comparison goes the other way, from the major number to the build list, and stops
 * at the first difference. Both lists share one splitter and one comparison.
 */
#include "base/semver.h"

namespace mirvane::base {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying: after 1844674407370955161 a final 5 still fits in 64
    // bits, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Leading zeros in numeric identifiers are refused only with `numeric_strict`, so "01" fails as a
// pre-release but passes as build metadata.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_strict) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty text or a trailing dot yields an empty part, which is refused here.
    if (!identifier_chars(part)) return std::nullopt;
    if (numeric_strict && all_digits(part) && part.size() > 1 && part.front() == '0')
      return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// All-digit identifiers by value (leading zeros aside, longer is larger).
int compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros, more digits mean a larger number, and at equal length text order is
  // numeric order. This works for digits of any length, where a conversion to uint64_t could
  // overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c = 0;
    // Numbers rank below words: "alpha.1" comes before "alpha.beta", and "2" before "10" by value.
    if (na && nb) c = compare_numeric(a[i], b[i]);
    else if (na != nb) c = na ? -1 : 1;
    else c = a[i] < b[i] ? -1 : (a[i] == b[i] ? 0 : 1);
    if (c) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int cmp(uint64_t a, uint64_t b) { return a < b ? -1 : (a == b ? 0 : 1); }

}  // namespace

std::optional<SemVer> semver_parse(std::string_view text) {
  SemVer v;
  // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen does not
  // start a pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; "1.0.0-a-b" has the single pre-release identifier "a-b".
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  const size_t d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const size_t d2 = text.find('.', d1 + 1);
  // Exactly two dots may remain, as those of the pre-release and build are already cut off.
  if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos)
    return std::nullopt;
  auto major = number(text.substr(0, d1));
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int semver_compare(const SemVer& a, const SemVer& b) {
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_lists(a.pre, b.pre)) return c;
  // The empty list ranks the opposite way from the pre-release above: 1.0.0-rc.1 < 1.0.0 <
  // 1.0.0+1. Build lists "01" and "1" compare equal, so zero does not mean identical text.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_lists(a.build, b.build);
}

}  // namespace mirvane::base
