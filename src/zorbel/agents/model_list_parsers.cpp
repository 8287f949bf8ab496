/*
 * Turns the text that agents print when asked for their models into ModelInfo records. The three
 * line parsers each judge a single trimmed line by itself. The table parser takes the whole
 * output: it removes terminal escapes, cuts lines into cells and remembers whether a header has
 * passed and which ids it has already given. Text that does not fit is skipped without an error,
 * so notes and banners between the rows do no harm.
 */
#include "zorbel/agents/model_list_parsers.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace zorbel {
namespace {

using mirvane::base::trim_unicode_space;

// Length of the white-space character at s[i], 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Has a meaning only when the decoder reports a length other than 0, which is why the length is
  // tested first below.
  char32_t c;
  std::size_t len = mirvane::base::utf8_decode_at(s, i, c);
  return len != 0 && mirvane::base::is_unicode_space(c) ? len : 0;
}

// `s` cut into the words between runs of white space.
std::vector<std::string_view> words(std::string_view s) {
  // The words are views into `s`, so the text behind it must outlive them.
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    std::size_t len = space_at(s, i);
    if (len != 0) {
      if (in_word) out.push_back(s.substr(start, i - start));
      in_word = false;
      i += len;
    } else {
      if (!in_word) start = i;
      in_word = true;
      // Moves on by one byte even inside a longer character; a UTF-8 continuation byte cannot
      // begin a character, so no cut falls there.
      ++i;
    }
  }
  if (in_word) out.push_back(s.substr(start));
  return out;
}

ModelInfo record(std::string id, std::string name, std::string description = {}) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.description = std::move(description);
  return m;
}

// `text` without terminal escape sequences: ESC "[" up to and including the
// final byte (0x40..0x7E), or an ESC alone when anything else follows it.
std::string strip_terminal_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out.push_back(text[i++]);
      continue;
    }
    ++i;
    // Without a "[" only the ESC is dropped and the next byte goes through the outer loop again.
    // So ESC ESC "[31m" "b" leaves just "b".
    if (i < text.size() && text[i] == '[') {
      ++i;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      // Steps over the final byte; a sequence cut off by the end of the text has none and is
      // dropped whole.
      if (i < text.size()) ++i;
    }
  }
  return out;
}

bool is_flag_word(std::string_view cell) {
  for (const char* w : {"yes", "no", "true", "false"})
    if (mirvane::base::eq_ignore_ascii_case(cell, w)) return true;
  return false;
}

// A rule line: spaces, "-", "=" and the box-drawing lines U+2500 and U+2550.
bool is_separator(std::string_view line) {
  // Each of the two takes three bytes in UTF-8, hence the steps of 3 below. Near the end substr
  // gives a shorter piece, which then simply does not match.
  constexpr std::string_view light = "\u2500", heavy = "\u2550";
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '-' || c == '=') {
      ++i;
    } else if (line.substr(i, 3) == light || line.substr(i, 3) == heavy) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_model_token(std::string_view cell) {
  // Turns away cells such as "-gpt", "gpt." and "Context:", whose characters alone would all be
  // allowed.
  if (cell.empty() || cell.front() == '-' || cell.back() == '.' || cell.back() == ':') return false;
  constexpr std::string_view extra = "+-./:_@";
  bool alnum = false;
  for (char c : cell) {
    if (is_ascii_alnum(c)) {
      alnum = true;
    } else if (extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  // Punctuation alone is no identifier: "@/" passes the loop but has no letter or digit.
  return alnum;
}

std::optional<ModelInfo> parse_opencode_model_line(std::string_view line) {
  if (line.find('/') == std::string_view::npos || mirvane::base::contains_unicode_space(line)) return std::nullopt;
  return record(std::string(line), std::string(line));
}

std::optional<ModelInfo> parse_zari_model_line(std::string_view line) {
  if (!line.starts_with("* ") && !line.starts_with("- ")) return std::nullopt;
  auto rest = words(line.substr(2));
  // Only white space followed the marker.
  if (rest.empty()) return std::nullopt;
  return record(std::string(rest.front()), std::string(rest.front()));
}

std::optional<ModelInfo> parse_cursor_model_line(std::string_view line) {
  // The first separator counts, so "auto - Auto - picks for you" keeps the second one in the name.
  std::size_t sep = line.find(" - ");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view id = trim_unicode_space(line.substr(0, sep));
  // An id with a space inside, as in "gpt 5 - GPT-5", marks the line as something other than a
  // model.
  if (id.empty() || id.find(' ') != std::string_view::npos) return std::nullopt;
  return record(std::string(id), std::string(trim_unicode_space(line.substr(sep + 3))));
}

std::vector<ModelInfo> parse_list_models_output(std::string_view text) {
  // Lines and cells below are views into this copy, so it has to live until the records are built.
  const std::string clean = strip_terminal_escapes(text);
  std::vector<ModelInfo> out;
  std::unordered_set<std::string> seen;
  bool header_seen = false;
  std::string_view rest = clean;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = trim_unicode_space(rest.substr(0, nl));
    // The last line may lack its newline; `rest` then becomes empty and ends the loop.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty()) continue;
    auto cells = words(line);
    // Further columns do not matter, and the header stays in force for all later lines.
    if (cells.size() >= 2 && mirvane::base::eq_ignore_ascii_case(cells[0], "provider") &&
        mirvane::base::eq_ignore_ascii_case(cells[1], "model")) {
      header_seen = true;
      continue;
    }
    if (is_separator(line)) continue;
    bool row;
    // A yes/no word in the fifth cell makes this a full table row, which needs no header but must
    // have such a word in the sixth cell too. Any other line counts only as a bare pair below a
    // header, so "xai grok-4 256K" is dropped even there.
    if (cells.size() >= 6 && is_flag_word(cells[4])) {
      row = is_flag_word(cells[5]);
    } else {
      row = header_seen && cells.size() == 2;
    }
    if (!row || !is_model_token(cells[0]) || !is_model_token(cells[1])) continue;
    std::string id = std::string(cells[0]) + "/" + std::string(cells[1]);
    // insert copies the id, so it can still be moved into the record below. The first row of a
    // pair wins.
    if (!seen.insert(id).second) continue;
    out.push_back(record(std::move(id), std::string(cells[1]), std::string(cells[0])));
  }
  return out;
}

}  // namespace zorbel
