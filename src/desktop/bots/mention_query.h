// The mention being typed at a message input's cursor: where its "@" (or
// the full-width "＠") stands and the text typed after it. Offsets are
// UTF-8 byte offsets into the text; a Qt input's UTF-16 cursor goes through
// utf8_offset_of first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The UTF-8 byte offset of a UTF-16 position in the same text; none past
// its end or inside a surrogate pair.
std::optional<std::size_t> utf8_offset_of(std::string_view text, std::size_t utf16);

}  // namespace mirvane::desktop
