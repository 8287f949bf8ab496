/*
 * Finds the mention that ends at the cursor, lists its targets and splices the chosen one into the
 * text. mention_query_at does the search, and insert_mention runs it again on the text it is
 * given, so no offsets are carried between the two. MentionState keeps only an open flag and an
 * index, which is clamped against the current entry count whenever it is read.
 */
#include "desktop/composer/mentions.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

#include <QChar>
#include <QString>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The start of the code point that ends at `end` (a byte offset past it).
size_t previous_start(std::string_view text, size_t end) {
  // Needs end > 0. Continuation bytes (10xxxxxx) are stepped over: for the two bytes of "é" and
  // end 2, it goes from 1 to 0.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

char32_t code_point_at(std::string_view text, size_t i) {
  char32_t c = 0;
  // Undecodable bytes become U+FFFD, which is no space, sign or letter, so the backward search
  // passes over them.
  return base::utf8_decode_at(text, i, c) == 0 ? U'\uFFFD' : c;
}

bool blocks_mention(char32_t c) {
  return c == U'.' || c == U'_' || QChar::isLetterOrNumber(static_cast<char32_t>(c));
}

}  // namespace

std::optional<MentionQuery> mention_query_at(std::string_view text, size_t cursor) {
  if (cursor > text.size()) return std::nullopt;
  // A cursor inside a character is no place to complete from.
  if (cursor < text.size() && (static_cast<unsigned char>(text[cursor]) & 0xC0) == 0x80) return std::nullopt;
  size_t end = cursor;
  while (end > 0) {
    const size_t start = previous_start(text, end);
    const char32_t c = code_point_at(text, start);
    if (base::is_unicode_space(c)) return std::nullopt;
    if (c == U'@' || c == U'\uFF20') {
      // Only the sign nearest the cursor counts: a blocked one ends the search, even with another
      // sign further back.
      if (start > 0 && blocks_mention(code_point_at(text, previous_start(text, start)))) return std::nullopt;
      // The full-width sign takes three bytes in UTF-8. For "hi @al" and cursor 6, start is 3 and
      // the query is the 6 - 3 - 1 = 2 bytes after the sign.
      const size_t sign = c == U'@' ? 1 : 3;
      return MentionQuery{start, cursor, std::string(text.substr(start + sign, cursor - start - sign))};
    }
    end = start;
  }
  return std::nullopt;
}

std::vector<MentionEntry> mention_entries(std::string_view query, const std::vector<MentionBot>& bots) {
  const std::string q = base::unicode_lower(query);
  std::vector<MentionEntry> out;
  const std::string everyone = core::i18n_translate_owned("Everyone");
  // An empty query matches here and for every bot below, so a bare at sign lists all targets.
  if (base::unicode_lower(everyone).find(q) != std::string::npos || std::string_view("all").starts_with(q) ||
      std::string_view("everyone").starts_with(q))
    out.push_back({everyone, "all", true, "", ""});
  for (const MentionBot& bot : bots)
    if (base::unicode_lower(bot.name).find(q) != std::string::npos)
      out.push_back({bot.name, bot.name, false, bot.avatar, bot.seed});
  return out;
}

std::optional<MentionInsert> insert_mention(std::string_view text, size_t cursor, std::string_view value) {
  const std::optional<MentionQuery> found = mention_query_at(text, cursor);
  if (!found) return std::nullopt;
  // Takes in one following space, as the insertion brings its own.
  const size_t after = found->end < text.size() && text[found->end] == ' ' ? found->end + 1 : found->end;
  MentionInsert out;
  out.text = std::string(text.substr(0, found->start)) + "@" + std::string(value) + " ";
  out.cursor = out.text.size();
  out.text += text.substr(after);
  return out;
}

void MentionState::text_changed(bool group_chat) {
  open_ = group_chat;
  index_ = 0;
}

void MentionState::move(int step, size_t count) {
  open_ = true;
  if (count == 0) return;
  // Steps from the clamped index: with a stored 2 and a count of 2, Up goes from 1 to 0 instead of
  // seeming to stand still.
  const size_t at = index(count);
  if (step < 0) index_ = at == 0 ? 0 : at - 1;
  if (step > 0) index_ = std::min(at + 1, count - 1);
}

size_t MentionState::index(size_t count) const { return count == 0 ? 0 : std::min(index_, count - 1); }

size_t utf8_offset(const QString& text, int utf16_position) {
  // Clamped to 0 because QString::left returns the whole string for a negative length.
  return static_cast<size_t>(text.left(std::max(0, utf16_position)).toUtf8().size());
}

int utf16_offset(std::string_view text, size_t utf8_offset) {
  const std::string_view head = text.substr(0, std::min(utf8_offset, text.size()));
  return static_cast<int>(QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).size());
}

}  // namespace mirvane::desktop
