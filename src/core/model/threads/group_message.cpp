/*
 * Reads group messages and their nested records from JSON values, with checks beyond what the
 * declared field layouts give. The codec calls the codec_read functions for nested records, while
 * the two list functions are the entry points for whole lists.
 */
#include "core/model/threads/group_message.h"

#include "core/model/threads/peer_exchange.h"

#include <array>

namespace mirvane::core {

bool Range::codec_read(base::codec::Value& v, Range& out, base::codec::Ctx& ctx) {
  if (v.is_object()) {
    static constexpr std::array<std::string_view, 2> kKeys = {"start", "end"};
    for (const auto& m : v.as_object()) {
      // Keys are checked before fields are read, so {"start":1,"more":0} reports `more` and not
      // the missing `end`.
      if (m.key != kKeys[0] && m.key != kKeys[1]) {
        return ctx.fail("unknown field `" + m.key + "`, expected " + base::codec::names_text(kKeys),
                        m.key_end);
      }
    }
  }
  // A short array names the record without an element count.
  if (v.is_array() && v.as_array().size() < 2)
    return ctx.invalid_length(v.as_array().size(), "struct Range", v.end());
  return base::codec::read_fields(v, out, ctx);
}

bool DirectMessage::codec_read(base::codec::Value& v, DirectMessage& out, base::codec::Ctx& ctx) {
  // The check runs on a copy because read_fields takes a mutable reference; the untouched `v` is
  // then moved out, unknown keys included.
  base::codec::Value checked = v;
  PeerExchange exchange;
  if (!base::codec::read_fields(checked, exchange, ctx)) return false;
  out.value = std::move(v);
  return true;
}

base::Result<std::vector<GroupMessage>> group_messages_from_json_value(base::codec::Value v) {
  return base::codec::from_value<std::vector<GroupMessage>>(std::move(v));
}

base::Result<std::vector<GroupMessage>> group_messages_from(const base::codec::Value& list, std::size_t first) {
  if (!list.is_array()) return group_messages_from_json_value(list);
  const auto& all = list.as_array();
  std::vector<GroupMessage> out;
  // Must precede the subtraction below, which would wrap around for a `first` past the end.
  if (first >= all.size()) return out;
  out.reserve(all.size() - first);
  for (std::size_t i = first; i < all.size(); ++i) {
    auto read = GroupMessage::from_json_value(all[i]);
    // `i` counts from the start of `list`, not from `first`.
    if (!read.ok()) return base::make_error("message {}: {}", i, read.error().message());
    out.push_back(std::move(read).value());
  }
  return out;
}

}  // namespace mirvane::core
