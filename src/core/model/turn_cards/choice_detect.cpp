/*
 * Finds multiple-choice questions in plain text and turns them into a card. The text is split into
 * lines, fenced lines are marked, and every other line is tried as an option line. The detector
 * then collects runs of options numbered from 1, looks upward for the question line, and keeps a
 * list when something shows that a choice is being asked for. The last kept lists with nothing but
 * blank lines between them become the card's questions, and the text around them becomes its title
 * and footer.
 */
#include "core/model/turn_cards/choice_detect.h"

#include "base/ascii.h"
#include "base/unicode_case.h"
#include "core/model/ui_cards/text_lines.h"
#include "core/model/white_space.h"

#include <array>
#include <initializer_list>
#include <span>
#include <vector>

namespace mirvane::core {

namespace {

// A marker is taken off the start of an option in any case; `trailing` says whether it is taken
// off the end as well. The bold words without brackets and the star are not, as there they may
// belong to the sentence: "Keep ⭐" stays whole.
struct Marker {
  std::string_view text;
  bool trailing;
};

// Every cased letter of these markers is ASCII, and no other character
// lower-cases to one of them, so comparing with ASCII case ignored is the
// full lower-case comparison.
constexpr std::array<Marker, 12> kMarkers = {{
    {"(recommended)", true},
    {"\xEF\xBC\x88recommended\xEF\xBC\x89", true},  // "（recommended）"
    {"[recommended]", true},
    {"**(recommended)**", true},
    {"**recommended**", false},
    {"(\xE6\x8E\xA8\xE8\x8D\x90)", true},                      // "(推荐)"
    {"\xEF\xBC\x88\xE6\x8E\xA8\xE8\x8D\x90\xEF\xBC\x89", true},  // "（推荐）"
    {"[\xE6\x8E\xA8\xE8\x8D\x90]", true},                      // "[推荐]"
    {"**(\xE6\x8E\xA8\xE8\x8D\x90)**", true},                  // "**(推荐)**"
    {"**\xEF\xBC\x88\xE6\x8E\xA8\xE8\x8D\x90\xEF\xBC\x89**", true},  // "**（推荐）**"
    {"**\xE6\x8E\xA8\xE8\x8D\x90**", false},                   // "**推荐**"
    {"\xE2\xAD\x90", false},                                   // "⭐"
}};

constexpr std::string_view kFullColon = "\xEF\xBC\x9A";    // "："
constexpr std::string_view kIdeoComma = "\xE3\x80\x81";    // "、"
constexpr std::string_view kEmDash = "\xE2\x80\x94";       // "—"

// Searched as plain substrings in the lower-cased question, so entries with capitals would not
// match. A hit inside a longer word counts too.
constexpr std::array<std::string_view, 18> kCues = {
    "\xE8\xAF\xB7\xE9\x80\x89\xE6\x8B\xA9",  // 请选择
    "\xE9\x80\x89\xE5\x93\xAA",              // 选哪
    "\xE9\x80\x89\xE4\xB8\x80\xE4\xB8\xAA",  // 选一个
    "\xE5\xB8\x8C\xE6\x9C\x9B",              // 希望
    "\xE5\x81\x8F\xE5\xA5\xBD",              // 偏好
    "\xE5\x80\xBE\xE5\x90\x91",              // 倾向
    "\xE5\x93\xAA\xE7\xA7\x8D",              // 哪种
    "\xE5\x93\xAA\xE4\xB8\xAA",              // 哪个
    "\xE5\x93\xAA\xE4\xBA\x9B",              // 哪些
    "\xE6\x80\x8E\xE4\xB9\x88\xE8\xB5\xB0",  // 怎么走
    "\xE5\xA6\x82\xE4\xBD\x95\xE5\xA4\x84\xE7\x90\x86",  // 如何处理
    "choose", "select", "prefer", "which", "pick one", "pick an option", "would you like"};

// Matched in the same way as `kCues`, but on lists already accepted: a hit here sets multi-select
// and does not make a list a question.
constexpr std::array<std::string_view, 10> kMultiCues = {
    "\xE5\xA4\x9A\xE9\x80\x89",                                      // 多选
    "\xE4\xB8\x80\xE4\xB8\xAA\xE6\x88\x96\xE5\xA4\x9A\xE4\xB8\xAA",  // 一个或多个
    "\xE4\xB8\x80\xE9\xA1\xB9\xE6\x88\x96\xE5\xA4\x9A\xE9\xA1\xB9",  // 一项或多项
    "multi-select", "multiselect", "select all", "choose all", "multiple choice", "pick all",
    "select multiple"};

bool starts_with_marker(std::string_view s, std::string_view marker) {
  return s.size() >= marker.size() && base::eq_ignore_ascii_case(s.substr(0, marker.size()), marker);
}

bool ends_with_marker(std::string_view s, std::string_view marker) {
  return s.size() >= marker.size() &&
         base::eq_ignore_ascii_case(s.substr(s.size() - marker.size()), marker);
}

std::string_view trim_white_space_end(std::string_view s) {
  // Trimming both ends of the text from its first non-blank character on
  // gives the end trim alone.
  const std::string_view start_trimmed = trim_white_space_start(s);
  const std::string_view both = trim_white_space(start_trimmed);
  return s.substr(0, (s.size() - start_trimmed.size()) + both.size());
}

// Drops white space and the given marks from the start, in any order.
std::string_view drop_leading(std::string_view s, std::initializer_list<std::string_view> marks) {
  // Each pass takes off one piece and starts again, so blanks and marks may alternate: ") : x"
  // becomes "x". It ends when a pass removes nothing or the text runs out.
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    if (size_t n = white_space_len(s)) {
      s.remove_prefix(n);
      changed = true;
      continue;
    }
    for (std::string_view m : marks) {
      if (s.starts_with(m)) {
        s.remove_prefix(m.size());
        changed = true;
        break;
      }
    }
  }
  return s;
}

// Digits and letters both stop at the eighth, so a series has at most eight options, and a line
// marked "9." is not an option.
bool is_digit_marker(char c) { return c >= '1' && c <= '8'; }
bool is_letter_marker(char c) { return c >= 'A' && c <= 'H'; }
// Expects a character that one of the two tests above accepted: '3' gives 3 and 'C' gives 3.
int ordinal_of(char c) { return is_digit_marker(c) ? c - '0' : c - 'A' + 1; }

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// Any indentation is allowed, and so is text after the fence, such as a language name.
bool is_fence_opener(std::string_view line, std::string_view fence) {
  return trim_white_space_start(line).starts_with(fence);
}

// Lines inside fenced blocks, their fence lines included; an unclosed fence
// runs to the end.
std::vector<bool> fenced_lines(const std::vector<std::string_view>& lines) {
  std::vector<bool> fenced(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view fence;
    if (is_fence_opener(lines[i], "```")) fence = "```";
    else if (is_fence_opener(lines[i], "~~~")) fence = "~~~";
    else continue;
    fenced[i] = true;
    size_t j = i + 1;
    while (j < lines.size()) {
      fenced[j] = true;
      // Only the kind of fence that opened the block closes it, so "~~~" inside a "```" block is
      // content.
      if (is_fence_opener(lines[j], fence)) break;
      ++j;
    }
    // Leaves `i` on the closing fence so that the loop steps past it; otherwise that line would
    // open a new block. For an unclosed fence `i` is the line count and the loop ends.
    i = j;
  }
  return fenced;
}

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  for (std::string_view p : phrases) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// A run of options with its inclusive line range. `first_line` starts at the first option and
// moves up to the question line once one is found, so the range then covers both. `question` stays
// empty when there is none.
struct OptionList {
  bool has_question = false;
  size_t question_line = 0;
  std::string question;
  std::vector<ParsedOption> options;
  bool multi_select = false;
  size_t first_line = 0;
  size_t last_line = 0;
};

// The question text of a found question line; nothing when the line is a
// table row or a rule.
std::optional<std::string> question_text(std::string_view line) {
  std::string_view t = trim_white_space(line);
  if (t.starts_with("|")) return std::nullopt;
  // True for lines made up of these characters alone, such as "---" or "***".
  if (t.find_first_not_of(" *-_") == std::string_view::npos) return std::nullopt;
  while (t.starts_with("#")) t = trim_white_space_start(t.substr(1));
  if (t.starts_with(">")) t = trim_white_space_start(t.substr(1));
  t = trim_white_space(t);
  bool unwrapped = false;
  for (std::string_view wrap : {std::string_view("**"), std::string_view("__")}) {
    if (unwrapped) break;
    // At least four characters are needed so that the opening and closing pairs do not share any:
    // "***" is not a wrapped text.
    if (t.size() >= 4 && t.starts_with(wrap) && t.ends_with(wrap)) {
      const std::string_view inner = trim_white_space(t.substr(2, t.size() - 4));
      // A further pair inside means that the outer ones do not belong together: "**a** or **b**"
      // is left as it is.
      if (!inner.empty() && inner.find(wrap) == std::string_view::npos) {
        t = inner;
        unwrapped = true;
      }
    }
  }
  return std::string(t);
}

// Any one sign is enough: a recommended option, bracketed markers, a question mark at the end of
// the question, or a cue phrase. The list must hold at least one option, and `lowered_question`
// must be the lower-cased `list.question`.
bool accepted(const OptionList& list, const std::string& lowered_question) {
  for (const auto& o : list.options) {
    if (o.recommended) return true;
  }
  // The first option speaks for all, since `collect` adds only options of the same style.
  const auto style = list.options.front().style;
  if (style == OptionMarkerStyle::bracketed_digit || style == OptionMarkerStyle::bracketed_letter)
    return true;
  const std::string_view q = trim_white_space(list.question);
  if (!q.empty() && (q.ends_with("?") || q.ends_with("\xEF\xBC\x9F" /* "？" */))) return true;
  return contains_any(lowered_question, kCues);
}

class Detector {
 public:
  // The lines are views, so the text must outlive the detector.
  explicit Detector(std::string_view text)
      : lines_(split_text_lines(text)), fenced_(fenced_lines(lines_)) {
    // Keeps one entry per line, so `parsed_` and `lines_` share indices. Fenced lines get no
    // option and can therefore neither start nor continue a list.
    parsed_.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i)
      parsed_.push_back(fenced_[i] ? std::nullopt : parse_choice_option_line(lines_[i]));
  }

  std::optional<NormalizedChoiceCard> run() {
    if (lines_.size() < 2) return std::nullopt;
    size_t p = 0;
    while (p < lines_.size()) {
      // A list must begin at 1 or A; a run starting at "2." is passed over line by line.
      if (!parsed_[p] || parsed_[p]->ordinal != 1) {
        ++p;
        continue;
      }
      OptionList list = collect(p);
      // Moves past the collected lines even if the list is rejected below. `last_line` is never
      // above the starting line, so the scan always advances.
      p = list.last_line + 1;
      if (list.options.size() < 2) continue;
      // Must run before the acceptance check, which reads the question, and before the list is
      // stored, since the search is bounded by the last list in `accepted_`.
      find_question(list);
      const std::string lowered = base::unicode_lower(list.question);
      if (!accepted(list, lowered)) continue;
      list.multi_select = contains_any(lowered, kMultiCues);
      accepted_.push_back(std::move(list));
    }
    if (accepted_.empty()) return std::nullopt;
    return result();
  }

 private:
  // Needs `j` within the lines and a list with its first option. Comparing the style keeps "A."
  // from following "1."; indentation plays no part.
  bool continues(size_t j, const OptionList& list, int expected) const {
    return parsed_[j] && parsed_[j]->style == list.options.front().style &&
           parsed_[j]->ordinal == expected;
  }

  OptionList collect(size_t p) {
    OptionList list;
    list.options.push_back(*parsed_[p]);
    list.first_line = p;
    list.last_line = p;
    // After eight options this is 9, which no line can match, so the list ends there.
    int expected = 2;
    size_t j = p + 1;
    while (j < lines_.size() && !fenced_[j]) {
      if (is_blank(lines_[j])) {
        size_t k = j + 1;
        while (k < lines_.size() && is_blank(lines_[k])) ++k;
        // Blank lines are crossed only when the next option follows them. Otherwise the list ends
        // and `last_line` stays on the last option, leaving the blanks to the text below.
        if (k == lines_.size() || fenced_[k] || !continues(k, list, expected)) break;
        j = k;
        continue;
      }
      // Tested before the indentation rule, so that an indented "   2. B" is the next option and
      // not more text for the first.
      if (continues(j, list, expected)) {
        list.options.push_back(*parsed_[j]);
        ++expected;
        list.last_line = j++;
        continue;
      }
      const std::string_view raw = lines_[j];
      // An indented line that is no option extends the option above: "1. A" and "   more detail"
      // give "A more detail". An indented line that does parse as an option but is out of sequence
      // ends the list. Recommendation markers were already removed when the option was parsed, so
      // one in this added text stays.
      if ((raw.starts_with("  ") || raw.starts_with("\t")) && !parsed_[j]) {
        auto& last = list.options.back().text;
        last += ' ';
        last += trim_white_space(raw);
        list.last_line = j++;
        continue;
      }
      break;
    }
    return list;
  }

  // The nearest non-blank line above the list, no higher than the line
  // after the previous accepted list.
  void find_question(OptionList& list) const {
    // Keeps a list from taking an option line of the previous accepted list as its question.
    const size_t limit = accepted_.empty() ? 0 : accepted_.back().last_line + 1;
    for (size_t q = list.first_line; q-- > limit;) {
      if (fenced_[q]) return;
      if (is_blank(lines_[q])) continue;
      if (auto text = question_text(lines_[q])) {
        list.has_question = true;
        list.question_line = q;
        list.question = std::move(*text);
        list.first_line = q;
      }
      // The first non-blank line decides, even when it is a table row or a rule; the search does
      // not go on to a line above it.
      return;
    }
  }

  // Covers lines from `begin` up to but not including `end`; an empty range gives an empty string,
  // as for the footer when the list ends the text.
  std::string joined(size_t begin, size_t end) const {
    std::string out;
    for (size_t k = begin; k < end; ++k) {
      if (k > begin) out += '\n';
      out += lines_[k];
    }
    return std::string(trim_white_space(out));
  }

  // Needs at least one accepted list. Walks back from the last one while only blank lines lie
  // between neighbours; since `first_line` includes the question line, a question between two
  // lists does not separate them.
  NormalizedChoiceCard result() const {
    size_t first = accepted_.size() - 1;
    while (first > 0) {
      bool only_blank = true;
      for (size_t k = accepted_[first - 1].last_line + 1; k < accepted_[first].first_line; ++k)
        only_blank = only_blank && is_blank(lines_[k]);
      // Earlier lists beyond the gap are not lost: with prose between two lists, the first list
      // and the prose become part of the title.
      if (!only_blank) break;
      --first;
    }
    NormalizedChoiceCard card;
    card.title = joined(0, accepted_[first].first_line);
    card.footer = joined(accepted_.back().last_line + 1, lines_.size());
    for (size_t i = first; i < accepted_.size(); ++i) {
      NormalizedChoiceQuestion q;
      q.prompt = accepted_[i].question;
      q.multi_select = accepted_[i].multi_select;
      for (const auto& o : accepted_[i].options) q.options.push_back({o.key, o.text, o.recommended});
      card.questions.push_back(std::move(q));
    }
    return card;
  }

  // Declared in the order the constructor needs: `fenced_` is computed from `lines_`, and members
  // are initialised in declaration order.
  std::vector<std::string_view> lines_;
  std::vector<bool> fenced_;
  std::vector<std::optional<ParsedOption>> parsed_;
  std::vector<OptionList> accepted_;
};

}  // namespace

std::pair<std::string, bool> strip_recommended_markers(std::string_view text) {
  std::string_view t = trim_white_space(text);
  bool recommended = false;
  for (bool again = true; again;) {
    again = false;
    for (const Marker& m : kMarkers) {
      if (!starts_with_marker(t, m.text)) continue;
      // Also drops what joined the marker to the text, so "**Recommended**: Keep" becomes "Keep".
      // The scan then starts over, as several markers may follow each other.
      t = drop_leading(t.substr(m.text.size()), {"-", ":", kEmDash, kFullColon});
      recommended = again = true;
      break;
    }
  }
  for (bool again = true; again;) {
    again = false;
    for (const Marker& m : kMarkers) {
      if (!m.trailing || !ends_with_marker(t, m.text)) continue;
      t = trim_white_space_end(t.substr(0, t.size() - m.text.size()));
      recommended = again = true;
      break;
    }
  }
  // May return an empty text with true, as for "(Recommended)" alone; the option parser turns that
  // down.
  return {std::string(trim_white_space(t)), recommended};
}

std::optional<ParsedOption> parse_choice_option_line(std::string_view line) {
  std::string_view t = trim_white_space_start(line);
  if (t.empty()) return std::nullopt;
  for (std::string_view bullet : {"- ", "* ", "+ ", "\xE2\x80\xA2 " /* "• " */}) {
    if (t.starts_with(bullet)) {
      t = trim_white_space_start(t.substr(bullet.size()));
      break;
    }
  }
  // Declared out here because `t`, and later `rest`, may view it until the option's text is copied
  // out.
  std::string unbolded;
  bool bold = false;
  if (t.starts_with("**")) {
    const size_t close = t.find("**", 2);
    if (close != std::string_view::npos) {
      const std::string_view x = t.substr(2, close - 2);
      const std::string_view y = trim_white_space_start(t.substr(close + 2));
      // Under six bytes, the bold part is taken as a marker and not as bold wording. The space put
      // back in makes "**2.**Slow" read "2. Slow".
      if (x.size() < 6 && !y.empty()) {
        unbolded.append(x).append(" ").append(y);
        t = unbolded;
        bold = true;
      }
    }
  }
  ParsedOption option;
  std::string_view rest;
  if (t.starts_with("[")) {
    // Exactly one byte may stand between the brackets, so "[10] x" is not an option.
    if (t.size() < 3 || t[2] != ']') return std::nullopt;
    // "[B](" begins a Markdown link.
    if (t.size() > 3 && t[3] == '(') return std::nullopt;
    rest = drop_leading(t.substr(3), {")", ".", ":", kFullColon, kIdeoComma});
    if (rest.empty()) return std::nullopt;
    if (is_digit_marker(t[1])) option.style = OptionMarkerStyle::bracketed_digit;
    else if (is_letter_marker(t[1])) option.style = OptionMarkerStyle::bracketed_letter;
    else return std::nullopt;
    option.key = std::string(1, t[1]);
  } else {
    if (t.empty() || !(is_digit_marker(t[0]) || is_letter_marker(t[0]))) return std::nullopt;
    const bool digit = is_digit_marker(t[0]);
    const std::string_view after = t.substr(1);
    // The dot and the bracket need a space after them, which keeps "1.5" from being read as option
    // 1. The ideographic comma needs none.
    std::vector<std::string_view> separators = {". ", ") ", kIdeoComma};
    // Colons are accepted after letters but not digits: "H: Last" is an option and "1: x" is not.
    if (!digit) {
      separators.push_back(": ");
      separators.push_back(kFullColon);
    }
    // Bold may have ended after more than the marker: "**A.x** y" becomes "A.x y", whose dot has
    // no space after it.
    if (bold) {
      separators.push_back(".");
      separators.push_back(")");
    }
    size_t taken = 0;
    for (std::string_view sep : separators) {
      if (after.starts_with(sep)) {
        taken = sep.size();
        break;
      }
    }
    if (taken == 0) return std::nullopt;
    rest = trim_white_space_start(after.substr(taken));
    option.style = digit ? OptionMarkerStyle::plain_digit : OptionMarkerStyle::plain_letter;
    option.key = std::string(1, t[0]);
  }
  auto [text, recommended] = strip_recommended_markers(rest);
  if (text.empty()) return std::nullopt;
  option.text = std::move(text);
  option.recommended = recommended;
  option.ordinal = ordinal_of(option.key[0]);
  return option;
}

std::optional<NormalizedChoiceCard> detect_choice_question(std::string_view text) {
  // The card holds its own strings, so it stays valid after the detector and the text are gone.
  return Detector(text).run();
}

}  // namespace mirvane::core
