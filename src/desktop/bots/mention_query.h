// The mention being typed at a message input's cursor: where its "@" (or
// the full-width "＠") stands and the text typed after it. Offsets are
// UTF-8 byte offsets into the text; a Qt input's UTF-16 cursor goes through
// utf8_offset_of first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bots/bot_records.h"

namespace mirvane::desktop {

struct MentionQuery {
  std::size_t sign = 0;
  std::size_t cursor = 0;
  std::string query;
  bool operator==(const MentionQuery&) const = default;
};

// None unless the nearest sign before the cursor starts the text or
// follows a character that is not alphanumeric, "." or "_", and nothing
// between it and the cursor is white space.
std::optional<MentionQuery> mention_query_at(std::string_view text, std::size_t cursor);

// One entry of a group chat's mention menu: what it shows and what a
// click puts after "@"; `bot` is the member's id (none for "Everyone").
struct MentionTarget {
  std::string name;
  std::string insert;
  std::optional<std::string> bot;
  std::string avatar;
  bool operator==(const MentionTarget&) const = default;
};

// "Everyone" (inserting "all") when the query, in lower case, occurs in the
// translated word or begins "all" or "everyone"; then the members, in
// order, whose lower-cased name contains the query.
std::vector<MentionTarget> mention_targets(std::string_view query, const std::vector<core::Bot>& members);

struct MentionInsert {
  std::string text;
  std::size_t cursor = 0;
  bool operator==(const MentionInsert&) const = default;
};
// The mention being typed, and one space right after the cursor, replaced
// by "@" + `insert` + " "; none when no mention is being typed.
std::optional<MentionInsert> insert_mention(std::string_view text, std::size_t cursor, std::string_view insert);

// The UTF-8 byte offset of a UTF-16 position in the same text; none past
// its end or inside a surrogate pair.
std::optional<std::size_t> utf8_offset_of(std::string_view text, std::size_t utf16);

}  // namespace mirvane::desktop
