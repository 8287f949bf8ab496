/*
 * Rewrites a reply's stored text for display without touching the input. `reply_bubbles` runs
 * `strip_reply_control_tags` and then splits at bubble markers; `fix_cjk_bold_labels` is a
 * separate step that finds candidates by pattern and uses the parsed Markdown tree to tell prose
 * from code and HTML. Results may view the argument, so a caller that chains the steps must keep
 * each earlier result alive. `reply_preview` works alone and returns its own string.
 */
#include "desktop/conversation/reply_shaping.h"

#include "desktop/conversation/gfm_tree.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/bots/reply_text.h"
#include "desktop/conversation/char_prefix.h"
#include "kestun/plan.h"

#include <QChar>

#include <cmark-gfm.h>

#include <memory>
#include <vector>

namespace mirvane::desktop {
namespace {

constexpr std::string_view kModeUpdate = "[MODE_UPDATE]";

std::string_view skip_leading_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(s, i, c);
    // Stops at a byte that does not decode as well as at the first character that is not a space.
    if (n == 0 || !base::is_unicode_space(c)) break;
    i += n;
  }
  return s.substr(i);
}

// The lines of `text`: cut at each LF, a CR before it dropped, no empty
// line after a final LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR on a last line without LF stays, because it is not part of a line ending: "A\r\nB\r"
    // gives "A" and "B\r".
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_mode_update_line(std::string_view line) {
  return skip_leading_space(line).substr(0, kModeUpdate.size()) == kModeUpdate;
}

// No value means that no line was dropped and the caller keeps its text byte for byte. Once a line
// is dropped, the rest is joined anew with LF and loses a final line break:
// "[MODE_UPDATE]\r\nA\r\nB\r\n" becomes "A\nB". The marker in the middle of a line does not count.
std::optional<std::string> drop_mode_update_lines(std::string_view text) {
  if (text.find(kModeUpdate) == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text);
  bool any = false;
  for (std::string_view l : lines) any = any || is_mode_update_line(l);
  if (!any) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  // A flag rather than a test for empty `out`, since the first kept line may be empty and its line
  // break must still appear: "[MODE_UPDATE]\n\nA" becomes "\nA".
  bool first = true;
  for (std::string_view l : lines) {
    if (is_mode_update_line(l)) continue;
    if (!first) out += '\n';
    out += l;
    first = false;
  }
  return out;
}

// The pattern **X…:**C of a bold label: X not space, "*" or "\", then
// anything but "*", "\", CR and LF, an ASCII or full-width colon, "**",
// and C a Han character or an ASCII digit. Returns the position of C when
// the pattern starts at `i`, and sets `next` past C.
std::optional<size_t> bold_label_at(std::string_view s, size_t i, size_t& next) {
  if (s.substr(i, 2) != "**" || i + 2 >= s.size()) return std::nullopt;
  char32_t first = 0;
  const size_t first_len = base::utf8_decode_at(s, i + 2, first);
  if (first_len == 0 || first == '*' || first == '\\' || base::is_unicode_space(first)) {
    return std::nullopt;
  }
  // For "**注意：**请" at 0, the first character takes bytes 2 to 4, the run starts at 5 and ends at
  // 11, the captured character is at 13 and `next` becomes 16.
  const size_t run_start = i + 2 + first_len;
  size_t end = run_start;
  while (end < s.size() && s[end] != '*' && s[end] != '\\' && s[end] != '\r' && s[end] != '\n') {
    ++end;
  }
  if (s.substr(end, 2) != "**") return std::nullopt;
  const std::string_view run = s.substr(run_start, end - run_start);
  // The colon must come after the first character, which is not part of `run`: "**:**1" has an
  // empty run and does not match. The full-width colon is three bytes in UTF-8, hence the longer
  // suffix test.
  const bool colon = (!run.empty() && run.back() == ':') ||
                     (run.size() >= 3 && run.substr(run.size() - 3) == "\xEF\xBC\x9A");
  if (!colon) return std::nullopt;
  const size_t c_at = end + 2;
  char32_t c = 0;
  const size_t c_len = c_at < s.size() ? base::utf8_decode_at(s, c_at, c) : 0;
  if (c_len == 0) return std::nullopt;
  const bool digit = c >= '0' && c <= '9';
  if (!digit && QChar::script(static_cast<char32_t>(c)) != QChar::Script_Han) return std::nullopt;
  next = c_at + c_len;
  return c_at;
}

// Left-to-right, non-overlapping matches in s[from, to): their starts and
// the positions of their captured characters.
struct LabelMatch {
  size_t start;
  size_t capture;
};
std::vector<LabelMatch> bold_label_matches(std::string_view s, size_t from, size_t to) {
  std::vector<LabelMatch> out;
  // Cut at `to` but not at `from`, so that positions stay offsets into `s` while no match can take
  // its captured character from beyond the range.
  const std::string_view range = s.substr(0, to);
  size_t i = from;
  while (i < to) {
    size_t next = 0;
    if (std::optional<size_t> c = bold_label_at(range, i, next)) {
      out.push_back({i, *c});
      i = next;
    } else {
      // Stepping by bytes is fine in UTF-8, where the byte of "*" never occurs inside a longer
      // character.
      ++i;
    }
  }
  return out;
}

// The byte offset of each line's start.
std::vector<size_t> line_starts(std::string_view text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The source bytes of a text node, when its recorded range holds exactly
// its text; nodes without a range, or whose range the parser left stale
// (after autolinks, across escapes), give none.
std::optional<std::pair<size_t, size_t>> text_node_range(cmark_node* node, std::string_view text,
                                                         const std::vector<size_t>& starts) {
  const int line = cmark_node_get_start_line(node);
  const int col = cmark_node_get_start_column(node);
  const int end_line = cmark_node_get_end_line(node);
  const int end_col = cmark_node_get_end_column(node);
  if (line <= 0 || col <= 0 || end_line != line || end_col < col) return std::nullopt;
  if (static_cast<size_t>(line) > starts.size()) return std::nullopt;
  // Lines and columns count from 1, columns are bytes, and the end column is inclusive. For a line
  // that starts at byte 10, columns 3 to 5 give the range [12, 15).
  const size_t begin = starts[static_cast<size_t>(line) - 1] + static_cast<size_t>(col) - 1;
  const size_t end = starts[static_cast<size_t>(line) - 1] + static_cast<size_t>(end_col);
  if (end > text.size()) return std::nullopt;
  const char* literal = cmark_node_get_literal(node);
  if (!literal || text.substr(begin, end - begin) != std::string_view(literal)) return std::nullopt;
  return std::pair(begin, end);
}

// Tells whether the "**" at `p` is no plain opener: a "*" before it makes a longer run, and an odd
// number of backslashes escapes it. One backslash gives true, two give false because they escape
// each other. It looks at the whole text, since the deciding character may lie before the node's
// range.
bool escaped_or_starred(std::string_view s, size_t p) {
  if (p == 0) return false;
  if (s[p - 1] == '*') return true;
  size_t run = 0;
  while (run < p && s[p - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

}  // namespace

ShapedText strip_reply_control_tags(std::string_view text) {
  std::optional<std::string> owned;
  // The text as the steps so far have left it, so each later step sees the output of the earlier
  // ones. The searches before the steps avoid a copy when there is nothing to remove.
  auto current = [&]() -> std::string_view { return owned ? std::string_view(*owned) : text; };
  if (current().find(core::kRememberOpen) != std::string_view::npos ||
      current().find(core::kRememberMeOpen) != std::string_view::npos) {
    owned = core::split_memory_blocks(current()).text;
  }
  if (current().find(core::kNewTopicTag) != std::string_view::npos) {
    owned = core::strip_new_topic_tag(current()).text;
  }
  // Lower case serves the search alone; the stripping gets the text in its own case.
  if (base::ascii_lower(current()).find("<kestun-plan") != std::string::npos) {
    owned = kestun::strip_plan_tags(current());
  }
  if (std::optional<std::string> dropped = drop_mode_update_lines(current())) {
    owned = std::move(*dropped);
  }
  return owned ? ShapedText(std::move(*owned)) : ShapedText(text);
}

ShapedText reply_bubbles(std::string_view text) {
  ShapedText shaped = strip_reply_control_tags(text);
  if (shaped.str().find(core::kBubbleTag) == std::string_view::npos) return shaped;
  return ShapedText(core::bot_split_bubbles(shaped.str()));
}

// Markdown does not let "**" close when punctuation stands before it and a letter or digit right
// after it, so such labels stay in the tree as literal asterisks. A space after the "**" lets it
// close.
ShapedText fix_cjk_bold_labels(std::string_view text) {
  // Any match inside a text node is also a match in the full text, so an empty result here makes
  // parsing needless.
  if (bold_label_matches(text, 0, text.size()).empty()) return ShapedText(text);
  GfmTree root = parse_gfm_tree(text);
  if (!root) return ShapedText(text);
  const std::vector<size_t> starts = line_starts(text);
  std::vector<size_t> gaps;
  cmark_iter* iter = cmark_iter_new(root.get());
  for (cmark_event_type ev = cmark_iter_next(iter); ev != CMARK_EVENT_DONE;
       ev = cmark_iter_next(iter)) {
    cmark_node* node = cmark_iter_get_node(iter);
    // Code and HTML have node types of their own and are skipped here. Bold that the parser did
    // close leaves no asterisks in a text node, so it is not changed either.
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_TEXT) continue;
    const auto range = text_node_range(node, text, starts);
    if (!range) continue;
    for (const LabelMatch& m : bold_label_matches(text, range->first, range->second)) {
      if (!escaped_or_starred(text, m.start)) gaps.push_back(m.capture);
    }
  }
  // Released by hand, so the loop above must not return early.
  cmark_iter_free(iter);
  if (gaps.empty()) return ShapedText(text);
  std::string out;
  out.reserve(text.size() + gaps.size());
  size_t at = 0;
  // Copies the text up to each gap and adds a space, which needs the offsets in rising order. With
  // a gap at 13, "**注意：**请" becomes its first 13 bytes, a space and the last character.
  for (size_t g : gaps) {
    out.append(text.substr(at, g - at));
    out += ' ';
    at = g;
  }
  out.append(text.substr(at));
  return ShapedText(std::move(out));
}

std::optional<std::string> reply_preview(std::string_view text) {
  size_t start = 0;
  // Equality lets an empty text, or one that ends in a break, pass through once more and leave by
  // the `break` below. For "\n\n  \n\nFirst" the pieces start at 0, 2 and 6, and the first two are
  // blank.
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = base::trim_unicode_space(text.substr(start, end - start));
    if (!piece.empty()) {
      // A byte offset after at most 400 characters, so a cut never splits a character; reaching
      // the end means that nothing is cut and no "…" is added.
      const size_t i = char_prefix_end(piece, 400);
      if (i >= piece.size()) return std::string(piece);
      return std::string(piece.substr(0, i)) + "…";
    }
    if (end == text.size()) break;
    start = end + 2;
  }
  return std::nullopt;
}

}  // namespace mirvane::desktop
