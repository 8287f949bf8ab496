/*
 * Finds inline links in one forward pass and rewrites chosen destinations. An Index built first
 * records where brackets, parentheses, quotes and backtick runs lie, so the pass can look
 * positions up by binary search rather than read ahead again. The scan skips fenced blocks, code
 * spans and escaped bytes, hands a "[" to link_at, and goes on after the link found there. Both
 * replace functions go through replace_where, which combines the scan's byte ranges with a test of
 * the destination; those ranges hold for the scanned text alone.
 */
#include "core/links/cloud_agents/markdown_links.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/threads/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

namespace mirvane::core {

namespace {

// Greater than any stored position, so std::min over several lookups picks a real one where there
// is one. scan_markdown_links returns no links for texts long enough to reach it.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

bool link_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

using Positions = std::vector<uint32_t>;

// The first position in the sorted list at or after `from`; kNone.
uint32_t next_at(const Positions& list, size_t from) {
  auto it = std::lower_bound(list.begin(), list.end(), static_cast<uint32_t>(from));
  return it == list.end() ? kNone : *it;
}

// What the scan looks up instead of searching the text again. Backslashes
// pair up with the next byte the same way from every place the scan starts
// a search, so "unescaped" is decided once for the whole text.
struct Index {
  // Maximal runs of backticks by length.
  std::unordered_map<uint32_t, Positions> runs;
  // Unescaped "[" with the "]" that closes it (kNone when none does).
  Positions open_brackets, bracket_close;
  // Unescaped "(" with the paren level after it, and unescaped ")" by the
  // level after them.
  Positions open_parens;
  // Signed, because a stray ")" takes the level below zero: in "a) (b)" the levels are -1, 0 and
  // -1.
  std::vector<int64_t> open_level;
  std::unordered_map<int64_t, Positions> close_by_level;
  Positions spaces, gt, lf, dq, sq;  // unescaped
  Positions raw_close, raw_lf, raw_dq, raw_sq;
  // Closing searches already made: position -> the ")" found, or kNone.
  std::unordered_map<uint32_t, uint32_t> closing;

  explicit Index(std::string_view t) {
    const size_t n = t.size();
    for (size_t i = 0; i < n;) {
      if (t[i] != '`') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && t[j] == '`') ++j;
      runs[static_cast<uint32_t>(j - i)].push_back(static_cast<uint32_t>(i));
      // Runs are taken whole, so three backticks are not also listed as a run of two.
      i = j;
    }
    for (size_t i = 0; i < n; ++i) {
      const char c = t[i];
      if (c == ')') raw_close.push_back(static_cast<uint32_t>(i));
      else if (c == '\n') raw_lf.push_back(static_cast<uint32_t>(i));
      else if (c == '"') raw_dq.push_back(static_cast<uint32_t>(i));
      else if (c == '\'') raw_sq.push_back(static_cast<uint32_t>(i));
    }
    // Holds indexes into open_brackets, innermost last. For "[a[b]" the "]" goes to the second
    // "[", and the first keeps kNone.
    Positions stack;
    int64_t level = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = t[i];
      const auto p = static_cast<uint32_t>(i);
      if (c == '\\') {
        ++i;
        continue;
      }
      if (link_space(c)) spaces.push_back(p);
      switch (c) {
        case '[':
          stack.push_back(static_cast<uint32_t>(open_brackets.size()));
          open_brackets.push_back(p);
          bracket_close.push_back(kNone);
          break;
        case ']':
          if (!stack.empty()) {
            bracket_close[stack.back()] = p;
            stack.pop_back();
          }
          break;
        case '(':
          ++level;
          open_parens.push_back(p);
          open_level.push_back(level);
          break;
        case ')':
          // Lowered before it is stored, so the ")" matching a "(" at level 1 is filed under 0.
          --level;
          close_by_level[level].push_back(p);
          break;
        case '>':
          gt.push_back(p);
          break;
        case '\n':
          lf.push_back(p);
          break;
        case '"':
          dq.push_back(p);
          break;
        case '\'':
          sq.push_back(p);
          break;
        default:
          break;
      }
    }
  }

  // The "]" closing the label of the "[" at `open`.
  uint32_t label_close(size_t open) const {
    auto it = std::lower_bound(open_brackets.begin(), open_brackets.end(), static_cast<uint32_t>(open));
    if (it == open_brackets.end() || *it != open) return kNone;
    return bracket_close[static_cast<size_t>(it - open_brackets.begin())];
  }

  // The level after the unescaped "(" at `pos`.
  int64_t level_after_open(size_t pos) const {
    // There is no check for a miss: pos must be an unescaped "(". link_at passes the byte right
    // after an indexed "]", so no backslash precedes it.
    auto it = std::lower_bound(open_parens.begin(), open_parens.end(), static_cast<uint32_t>(pos));
    return open_level[static_cast<size_t>(it - open_parens.begin())];
  }

  // The first ")" at or after `from` that brings the level below `level`.
  uint32_t unbalanced_close(size_t from, int64_t level) const {
    // Levels move by one at a time, so the first ")" filed under level - 1 is the one sought. In
    // "(a(b)c)", from 1 with level 1, the ")" at 4 is filed under 1 and skipped, and the one at 6
    // is found under 0.
    auto it = close_by_level.find(level - 1);
    return it == close_by_level.end() ? kNone : next_at(it->second, from);
  }

  // From `from`, outside a title: the ")" that closes the link, or kNone
  // when a line feed or the end of the text comes first.
  uint32_t closing_paren(size_t from) {
    // Starting points met on the way, which all share the final answer, kNone included. Storing it
    // for each spares later links from walking the same titles again.
    std::vector<uint32_t> passed;
    uint32_t found = kNone;
    size_t at = from;
    for (;;) {
      if (auto memo = closing.find(static_cast<uint32_t>(at)); memo != closing.end()) {
        found = memo->second;
        break;
      }
      passed.push_back(static_cast<uint32_t>(at));
      const uint32_t close = next_at(raw_close, at), line = next_at(raw_lf, at);
      const uint32_t d = next_at(raw_dq, at), s = next_at(raw_sq, at);
      const uint32_t first = std::min({close, line, d, s});
      if (first == kNone || first == line) break;
      if (first == close) {
        found = close;
        break;
      }
      // A title runs to the next unescaped quotation mark of its kind.
      const uint32_t end = next_at(first == d ? dq : sq, size_t{first} + 1);
      if (end == kNone) break;
      at = size_t{end} + 1;
    }
    for (uint32_t p : passed) closing[p] = found;
    return found;
  }
};

struct Found {
  MarkdownLink link;
  size_t resume = 0;  // where the scan goes on
};

// The link whose label opens with the "[" at `open`, if it is one.
std::optional<Found> link_at(std::string_view t, Index& ix, size_t open, bool image) {
  const uint32_t close = ix.label_close(open);
  if (close == kNone) return std::nullopt;
  size_t i = size_t{close} + 1;
  if (i >= t.size() || t[i] != '(' || i + 1 >= t.size()) return std::nullopt;
  const size_t paren = i;
  ++i;
  while (i < t.size() && link_space(t[i])) ++i;
  if (i >= t.size() || t[i] == ')') return std::nullopt;
  Found f;
  f.link.is_image = image;
  if (t[i] == '<') {
    const uint32_t gt = next_at(ix.gt, i + 1), lf = next_at(ix.lf, i + 1);
    if (gt == kNone || (lf != kNone && lf < gt)) return std::nullopt;
    // The closing ")" must come before the next line feed; it settles where the scan resumes and
    // is not part of the link's range.
    const uint32_t close_paren = next_at(ix.raw_close, size_t{gt} + 1);
    const uint32_t line_end = next_at(ix.raw_lf, size_t{gt} + 1);
    if (close_paren == kNone || (line_end != kNone && line_end < close_paren)) return std::nullopt;
    f.link.dest = std::string(base::trim_unicode_space(t.substr(i + 1, gt - i - 1)));
    // The range takes in the angle brackets, so a replacement drops them and markdown_link_target
    // adds its own where needed.
    f.link.start = i;
    f.link.end = size_t{gt} + 1;
    f.resume = size_t{close_paren} + 1;
    return f;
  }
  // A bare destination ends at white space or at the ")" that closes the link's own "(". In
  // "[a](b(c)d "t")" the space is at 9 and that ")" at 13, so dest is "b(c)d" with the range 4 to
  // 9.
  const uint32_t space = next_at(ix.spaces, i);
  const uint32_t unbalanced = ix.unbalanced_close(i, ix.level_after_open(paren));
  size_t end = std::min<size_t>({space == kNone ? t.size() : space, unbalanced == kNone ? t.size() : unbalanced,
                                 t.size()});
  if (end == i) return std::nullopt;
  const uint32_t close_paren = ix.closing_paren(end);
  if (close_paren == kNone) return std::nullopt;
  f.link.dest = std::string(t.substr(i, end - i));
  f.link.start = i;
  f.link.end = end;
  f.resume = size_t{close_paren} + 1;
  return f;
}

// The length of the run of `c` at `i`.
size_t run_at(std::string_view t, size_t i, char c) {
  size_t j = i;
  while (j < t.size() && t[j] == c) ++j;
  return j - i;
}

size_t next_line(std::string_view t, size_t i) {
  const size_t lf = t.find('\n', i);
  return lf == std::string_view::npos ? t.size() : lf + 1;
}

bool only_space_to_line_end(std::string_view t, size_t i) {
  for (; i < t.size() && t[i] != '\n'; ++i)
    if (t[i] != ' ' && t[i] != '\t' && t[i] != '\r' && t[i] != '\f' && t[i] != '\v') return false;
  return true;
}

// link_at requires "(" directly after "]", so without this pair there is no link and the callers
// can skip building the Index.
bool has_link_syntax(std::string_view text) { return text.find("](") != std::string_view::npos; }

template <class Match>
std::pair<std::string, bool> replace_where(std::string_view text, const std::filesystem::path& path, Match match) {
  const std::string target = markdown_link_target(path);
  auto links = scan_markdown_links(text);
  std::string out(text);
  bool replaced = false;
  // From last to first: a replacement may change the length, and the ranges before it stay valid.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (!match(*it)) continue;
    out.replace(it->start, it->end - it->start, target);
    replaced = true;
  }
  return {std::move(out), replaced};
}

}  // namespace

std::vector<MarkdownLink> scan_markdown_links(std::string_view t) {
  std::vector<MarkdownLink> links;
  if (t.size() >= kNone) return links;
  Index ix(t);
  bool fence_open = false;
  char fence_char = 0;
  size_t fence_len = 0;
  size_t i = 0;
  bool line_start = true;
  while (i < t.size()) {
    if (line_start) {
      line_start = false;
      size_t j = i;
      while (j < t.size() && j - i < 3 && t[j] == ' ') ++j;
      const char c = j < t.size() ? t[j] : '\0';
      const size_t run = (c == '`' || c == '~') ? run_at(t, j, c) : 0;
      if (run >= 3) {
        // Inside a block, a shorter run or the other character closes nothing: four backticks are
        // not closed by three. A block left open runs to the end of the text.
        if (!fence_open) {
          fence_open = true;
          fence_char = c;
          fence_len = run;
        } else if (c == fence_char && run >= fence_len && only_space_to_line_end(t, j + run)) {
          fence_open = false;
        }
        i = next_line(t, j);
        line_start = true;
        continue;
      }
      if (fence_open) {
        i = next_line(t, i);
        line_start = true;
        continue;
      }
    }
    const char c = t[i];
    if (c == '\n') {
      ++i;
      line_start = true;
    } else if (c == '\\') {
      i += 2;
    } else if (c == '`') {
      // A span closes at a run of exactly the same length. For two backticks, a, one backtick, b,
      // two backticks, the close is at 5 and the scan goes on at 7; without a match the run is
      // plain text.
      const size_t n = run_at(t, i, '`');
      const auto runs = ix.runs.find(static_cast<uint32_t>(n));
      const uint32_t close = runs == ix.runs.end() ? kNone : next_at(runs->second, i + n);
      i = close == kNone ? i + n : size_t{close} + n;
    } else if (c == '[' || (c == '!' && i + 1 < t.size() && t[i + 1] == '[')) {
      const bool image = c == '!';
      const size_t open = image ? i + 1 : i;
      auto found = link_at(t, ix, open, image);
      if (found) {
        links.push_back(std::move(found->link));
        // Past the whole link, so ranges do not overlap: "[![a](b)](c)" yields c alone.
        i = found->resume;
      } else {
        // Steps past the "[" alone, so a link inside the failed label is still found: "[a [b](c)"
        // yields c.
        i = open + 1;
      }
    } else {
      ++i;
    }
  }
  return links;
}

std::string markdown_link_target(const std::filesystem::path& path) {
  const std::string text = path_lossy(path);
  // Without the brackets, "/tmp/a b" would be read back as "/tmp/a".
  if (base::contains_unicode_space(text) || text.find_first_of("()<>") != std::string::npos)
    return "<" + text + ">";
  return text;
}

std::pair<std::string, bool> replace_markdown_link(std::string_view text, std::string_view address,
                                                   const std::filesystem::path& path) {
  if (address.empty() || !has_link_syntax(text)) return {std::string(text), false};
  // Both sides are trimmed but not decoded, so "a%20b" does not match "a b" here.
  const std::string_view want = base::trim_unicode_space(address);
  return replace_where(text, path,
                       [&](const MarkdownLink& l) { return base::trim_unicode_space(l.dest) == want; });
}

std::string markdown_percent_decode(std::string_view s) { return utf8_lossy(base::percent_decode(s)); }

std::pair<std::string, bool> replace_markdown_links(std::string_view text,
                                                    const std::vector<std::string>& candidates,
                                                    const std::filesystem::path& path) {
  if (candidates.empty() || !has_link_syntax(text)) return {std::string(text), false};
  auto known = [&](std::string_view s) {
    return std::find(candidates.begin(), candidates.end(), s) != candidates.end();
  };
  return replace_where(text, path, [&](const MarkdownLink& l) {
    const std::string_view d = base::trim_unicode_space(l.dest);
    if (d.empty()) return false;
    if (known(d)) return true;
    // Forms are tried from the exact one to the loosest: "out%20a.txt?v=1" decodes to "out
    // a.txt?v=1", and cutting at the "?" gives "out a.txt".
    const std::string p = markdown_percent_decode(d);
    if (p != d && known(p)) return true;
    const size_t cut = p.find_first_of("?#");
    const std::string_view q = base::trim_unicode_space(std::string_view(p).substr(0, cut));
    return !q.empty() && q != p && known(q);
  });
}

}  // namespace mirvane::core
