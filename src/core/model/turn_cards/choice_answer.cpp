/*
 * Converts between the picks made on a card of questions and the text of a reply, in both
 * directions. choice_answer_text writes one line per question, numbered when there are several.
 * parse_choice_answer tries a fixed series of forms, from one line per question to a list of picks
 * for a single question, and the first form that fits the whole text wins. Each form cuts the text
 * with split_on and ends in find_choice_option, which compares keys only. The readers fill in
 * selected positions and never the free text of an answer.
 */
#include "core/model/turn_cards/choice_answer.h"

#include "base/ascii.h"
#include "core/model/turn_cards/choice_labels.h"
#include "core/model/white_space.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace mirvane::core {

namespace {

// Joins the parts of an answer in choice_answer_text and is a delimiter in each of the three
// readers; the two sides have to change together.
constexpr std::string_view kPartSeparator = "\xEF\xBC\x9B";  // "；"

// The byte length of the delimiter `s` starts with, 0 when none.
size_t delimiter_len(std::string_view s, std::initializer_list<std::string_view> delims,
                     bool at_white_space) {
  if (at_white_space) {
    if (size_t n = white_space_len(s)) return n;
  }
  for (std::string_view d : delims) {
    if (s.starts_with(d)) return d.size();
  }
  return 0;
}

// The non-empty pieces of `text` between delimiters.
std::vector<std::string_view> split_on(std::string_view text,
                                       std::initializer_list<std::string_view> delims,
                                       bool at_white_space) {
  // The pieces are views into `text` and must not outlive it. Adjacent delimiters produce no empty
  // piece, so "1,,3" gives "1" and "3".
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = delimiter_len(text.substr(i), delims, at_white_space);
    if (n == 0) {
      // Stepping by single bytes is fine in UTF-8: a delimiter that is a complete character cannot
      // match in the middle of another one.
      ++i;
      continue;
    }
    if (i > start) pieces.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// Strips the marks around a typed key, repeatedly from both ends.
std::string_view strip_key_marks(std::string_view s) {
  static constexpr std::array<std::string_view, 9> kMarks = {
      " ", "(", ")", ".", ":", "[", "]", "\xEF\xBC\x9A" /* "：" */, "\xE3\x80\x81" /* "、" */};
  // Passes repeat until one changes nothing, since the marks are tried in a fixed order and may be
  // nested. "[(2)]." becomes "(2)" in the first pass and "2" in the second; the third finds
  // nothing to strip.
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (std::string_view m : kMarks) {
      if (s.starts_with(m)) {
        s.remove_prefix(m.size());
        changed = true;
      }
      if (s.ends_with(m)) {
        s.remove_suffix(m.size());
        changed = true;
      }
    }
  }
  return s;
}

// The option one piece of a typed answer names: its bracketed key first,
// else the whole piece as a key.
std::optional<size_t> option_of_piece(const std::vector<NormalizedChoiceOption>& options,
                                      std::string_view piece) {
  piece = trim_white_space(piece);
  if (piece.starts_with("[")) {
    const size_t close = piece.find(']', 1);
    if (close != std::string_view::npos) {
      // For "[2] Blue" only "2" is looked up, so the label after the bracket does not matter. An
      // unknown key or a missing "]" falls through to the whole piece.
      if (auto found = find_choice_option(options, piece.substr(1, close - 1))) return found;
    }
  }
  return find_choice_option(options, piece);
}

// Keeps the order of first mention; a key typed twice selects its option once.
void add_once(std::vector<std::uint64_t>& positions, size_t p) {
  if (std::find(positions.begin(), positions.end(), p) == positions.end()) positions.push_back(p);
}

// A piece that names no option is skipped, not refused: with keys 1 to 3, "1, x, 3" gives
// positions 0 and 2. Callers treat an empty result as text that does not fit.
std::vector<std::uint64_t> positions_of_pieces(const std::vector<NormalizedChoiceOption>& options,
                                               const std::vector<std::string_view>& pieces) {
  std::vector<std::uint64_t> positions;
  for (std::string_view piece : pieces) {
    if (auto p = option_of_piece(options, piece)) add_once(positions, *p);
  }
  return positions;
}

// "1. [2] Blue" and "1) [2] Blue" on their own lines, one per question.
std::optional<std::vector<ChoiceAnswer>> read_line_form(const NormalizedChoiceCard& card,
                                                        std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split_on(text, {"\n"}, false)) {
    line = trim_white_space(line);
    if (!line.empty()) lines.push_back(line);
  }
  // Lines are matched to questions by position, so a missing or extra line rules out this form;
  // blank lines were dropped before the count.
  if (lines.size() != card.questions.size()) return std::nullopt;
  std::vector<ChoiceAnswer> answers;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    const std::string number = std::to_string(n + 1);
    // The number is optional and is removed only when it is the line's own. A line holding nothing
    // but "1." is left empty and fails this form, after which the token form can still read "1."
    // as a key.
    if (line.starts_with(number + ".") || line.starts_with(number + ")"))
      line.remove_prefix(number.size() + 1);
    const auto pieces = split_on(trim_white_space(line), {";", kPartSeparator}, false);
    ChoiceAnswer answer;
    answer.selected = positions_of_pieces(card.questions[n].options, pieces);
    if (answer.selected.empty()) return std::nullopt;
    answers.push_back(std::move(answer));
  }
  return answers;
}

// One key per question, in question order: "2 A".
std::optional<std::vector<ChoiceAnswer>> read_token_form(const NormalizedChoiceCard& card,
                                                         std::string_view text) {
  const auto tokens = split_on(
      text, {",", "/", ";", "\xE3\x80\x81" /* "、" */, "\xEF\xBC\x8C" /* "，" */, kPartSeparator},
      true);
  // White space separates tokens here, so "2 A" is two answers, but "[2] Blue" is two tokens as
  // well. Text with labels therefore usually fails the count or the lookup and is left to the
  // other forms.
  if (tokens.size() != card.questions.size()) return std::nullopt;
  std::vector<ChoiceAnswer> answers;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto found = find_choice_option(card.questions[i].options, tokens[i]);
    // Unlike the forms that collect several picks, one unknown token rejects the whole text.
    if (!found) return std::nullopt;
    ChoiceAnswer answer;
    answer.selected.push_back(*found);
    answers.push_back(std::move(answer));
  }
  return answers;
}

// Keys or labels of one question's picks: "1, 3", "[1] Red；[3] Green".
std::optional<std::vector<ChoiceAnswer>> read_single_question(const NormalizedChoiceCard& card,
                                                              std::string_view text) {
  const auto pieces =
      split_on(text, {",", ";", "\xEF\xBC\x8C" /* "，" */, kPartSeparator}, false);
  ChoiceAnswer answer;
  // The caller has made sure that there is exactly one question. White space does not split here,
  // so "[1] Red" stays one piece and its bracketed key is found.
  answer.selected = positions_of_pieces(card.questions[0].options, pieces);
  if (answer.selected.empty()) return std::nullopt;
  return std::vector<ChoiceAnswer>{std::move(answer)};
}

}  // namespace

std::optional<std::string> choice_answer_text(const NormalizedChoiceCard& card,
                                              const std::vector<ChoiceAnswer>& answers) {
  // Answers are read by question index, so too few are refused; surplus ones are ignored.
  if (card.questions.empty() || answers.size() < card.questions.size()) return std::nullopt;
  std::vector<std::string> lines;
  for (size_t i = 0; i < card.questions.size(); ++i) {
    std::vector<std::string> parts = choice_option_labels(answers[i].selected, card.questions[i]);
    const std::string_view other = trim_white_space(answers[i].other);
    if (!other.empty()) parts.emplace_back(other);
    // A question with neither a pick nor free text makes the whole card unanswered; no partial
    // text is returned.
    if (parts.empty()) return std::nullopt;
    std::string line;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) line += kPartSeparator;
      line += parts[k];
    }
    lines.push_back(std::move(line));
  }
  // A single question gets no number, which fits parse_choice_answer: it tries the numbered form
  // only for two or more questions.
  if (lines.size() == 1) return std::move(lines[0]);
  std::string text;
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) text += '\n';
    text += std::to_string(n + 1) + ". " + lines[n];
  }
  return text;
}

std::optional<std::vector<ChoiceAnswer>> parse_choice_answer(const NormalizedChoiceCard& card,
                                                             std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.empty() || card.questions.empty()) return std::nullopt;
  if (card.questions.size() >= 2) {
    // The line form goes first because the token form also splits at line breaks and would lose
    // the border between questions.
    if (auto answers = read_line_form(card, t)) return answers;
  }
  if (auto answers = read_token_form(card, t)) return answers;
  // A single key was already read as one token. Several picks such as "1, 3" make two tokens for
  // one question, fail that count and are collected here.
  if (card.questions.size() == 1) return read_single_question(card, t);
  return std::nullopt;
}

std::optional<size_t> find_choice_option(const std::vector<NormalizedChoiceOption>& options,
                                         std::string_view text) {
  const std::string_view needle = strip_key_marks(trim_white_space(text));
  // Text made up of marks alone, such as "()", is empty after stripping and must not match an
  // option whose key is empty.
  if (needle.empty()) return std::nullopt;
  for (size_t p = 0; p < options.size(); ++p) {
    // The first option with an equal key wins; "a" finds "A", but letters outside ASCII must match
    // exactly.
    if (options[p].key.size() == needle.size() && base::eq_ignore_ascii_case(options[p].key, needle))
      return p;
  }
  return std::nullopt;
}

}  // namespace mirvane::core
