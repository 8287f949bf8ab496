/*
 * Finds the mention being typed before a cursor, lists what it can match and writes the chosen
 * entry into the text. mention_query_at walks back from the cursor to the nearest sign, and
 * insert_mention calls it again on the text it is given, so a cursor that has left the mention
 * changes nothing. Offsets are UTF-8 bytes, and utf8_offset_of converts a UTF-16 position to one
 * of them first.
 */
#include "desktop/bots/mention_query.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/i18n/i18n.h"

#include <QChar>

namespace mirvane::desktop {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character that ends just before `i`.
std::size_t previous_start(std::string_view s, std::size_t i) {
  // Needs `i` above 0, since the subtraction would wrap around otherwise; both callers test for
  // that.
  std::size_t k = i - 1;
  while (k > 0 && continuation(s[k])) --k;
  return k;
}

bool alphanumeric(char32_t c) {
  if (c > 0x10FFFF) return false;
  return QChar::isLetterOrNumber(c);
}

}  // namespace

std::optional<MentionQuery> mention_query_at(std::string_view text, std::size_t cursor) {
  if (cursor > text.size() || (cursor < text.size() && continuation(text[cursor]))) return std::nullopt;
  std::size_t i = cursor;
  // The nearest sign decides alone. In "@a @b c" the second one fails on the space, and the walk
  // does not go on to the first.
  while (i > 0) {
    const std::size_t start = previous_start(text, i);
    char32_t c = 0;
    base::utf8_decode_at(text, start, c);
    if (c == U'@' || c == U'\uFF20') {
      if (start > 0) {
        char32_t before = 0;
        base::utf8_decode_at(text, previous_start(text, start), before);
        if (alphanumeric(before) || before == U'.' || before == U'_') return std::nullopt;
      }
      // The full-width sign takes three bytes in UTF-8: in "hi ＠ad" it starts at 3, so the query
      // runs from 6 to 8.
      const std::size_t after = start + (c == U'@' ? 1 : 3);
      const std::string_view query = text.substr(after, cursor - after);
      if (base::contains_unicode_space(query)) return std::nullopt;
      return MentionQuery{start, cursor, std::string(query)};
    }
    i = start;
  }
  return std::nullopt;
}

std::vector<MentionTarget> mention_targets(std::string_view query, const std::vector<core::Bot>& members) {
  std::vector<MentionTarget> out;
  const std::string q = base::unicode_lower(query);
  const std::string everyone = core::i18n_translate_owned("Everyone");
  const std::string_view all = "all";
  const std::string_view english = "everyone";
  // An empty query matches all three tests, so a bare sign offers everyone. A query longer than
  // "all" cannot equal its clipped prefix.
  if (base::unicode_lower(everyone).find(q) != std::string::npos || all.substr(0, q.size()) == q ||
      english.substr(0, q.size()) == q)
    out.push_back(MentionTarget{everyone, "all", std::nullopt, "@"});
  for (const core::Bot& b : members)
    if (base::unicode_lower(b.name).find(q) != std::string::npos)
      out.push_back(MentionTarget{b.name, b.name, b.id, b.avatar});
  return out;
}

std::optional<MentionInsert> insert_mention(std::string_view text, std::size_t cursor, std::string_view insert) {
  const std::optional<MentionQuery> m = mention_query_at(text, cursor);
  if (!m) return std::nullopt;
  // Taking in one following space avoids a double one: "hi @ad rest" with the cursor at 6 resumes
  // at 7, after the space that is added below.
  std::size_t end = m->cursor;
  if (end < text.size() && text[end] == ' ') ++end;
  std::string out(text.substr(0, m->sign));
  out += "@";
  out.append(insert);
  out += " ";
  const std::size_t at = out.size();
  out.append(text.substr(end));
  return MentionInsert{std::move(out), at};
}

std::optional<std::size_t> utf8_offset_of(std::string_view text, std::size_t utf16) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (units < utf16) {
    if (i >= text.size()) return std::nullopt;
    char32_t c = 0;
    i += base::utf8_decode_at(text, i, c);
    units += c >= 0x10000 ? 2 : 1;
  }
  // A position inside a surrogate pair is overshot: for 2 in "a😀b" the count goes from 1 to 3.
  if (units != utf16) return std::nullopt;
  return i;
}

}  // namespace mirvane::desktop
