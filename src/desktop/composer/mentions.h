// The group-chat mention list: the mention being typed at the cursor, the
// targets that match it ("Everyone", then the member bots in the group's
// order) and the text after one is chosen. Offsets are UTF-8 byte offsets
// into the composer's text; the text area's UTF-16 cursor is converted by
// utf8_offset / utf16_offset only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace mirvane::desktop {

struct MentionQuery {
  // From the at sign to the cursor.
  size_t start = 0;
  size_t end = 0;
  // The text after the at sign.
  std::string query;
  bool operator==(const MentionQuery&) const = default;
};

// Searching back from `cursor` for "@" or "＠" with no white space between;
// the character before it may not be a letter, a digit, "." or "_" (so an
// e-mail address opens nothing). None without such a sign.
std::optional<MentionQuery> mention_query_at(std::string_view text, size_t cursor);

// A member bot of the group chat: its name, avatar text and the seed of
// its avatar's colour (its id).
struct MentionBot {
  std::string name;
  std::string avatar;
  std::string seed;
  bool operator==(const MentionBot&) const = default;
};

struct MentionEntry {
  std::string label;
  // The text inserted after the at sign.
  std::string value;
  bool everyone = false;
  // A bot entry's avatar text and colour seed.
  std::string avatar;
  std::string seed;
  bool operator==(const MentionEntry&) const = default;
};

// "Everyone" (value "all") when its translated label holds the query or the
// query begins "all" or "everyone", then each bot whose name holds it;
// the query in any case.
std::vector<MentionEntry> mention_entries(std::string_view query, const std::vector<MentionBot>& bots);

struct MentionInsert {
  std::string text;
  size_t cursor = 0;
  bool operator==(const MentionInsert&) const = default;
};

// The mention at `cursor`, with one space right after the cursor, replaced
// by "@", `value` and a space; the cursor after it. None without a mention.
std::optional<MentionInsert> insert_mention(std::string_view text, size_t cursor, std::string_view value);

// Where the list stands: open while a group chat's text changes, closed by
// Escape or a loss of focus; the highlighted entry back to the first on
// every change of the text.
class MentionState {
 public:
  void text_changed(bool group_chat);
  void close() { open_ = false; }
  // Up and Down, kept inside `count` entries; they reopen the list.
  void move(int step, size_t count);
  bool open() const { return open_; }
  // The highlighted entry, clamped to the last of `count`.
  size_t index(size_t count) const;

 private:
  bool open_ = false;
  size_t index_ = 0;
};

// The composer's one conversion between the text area's UTF-16 positions
// and UTF-8 byte offsets.
size_t utf8_offset(const QString& text, int utf16_position);
int utf16_offset(std::string_view text, size_t utf8_offset);

}  // namespace mirvane::desktop
