/*
 * Reads the parts of a chat message that need more than a plain field-by-field read, and turns a
 * whole JSON value into a message list, passing any read error on to the caller.
 */
#include "core/model/bots/group_message.h"

#include "core/model/bots/bot_records.h"

#include <array>

namespace mirvane::core {

bool Range::codec_read(base::codec::Value& v, Range& out, base::codec::Ctx& ctx) {
  if (v.is_object()) {
    static constexpr std::array<std::string_view, 2> kKeys = {"start", "end"};
    for (const auto& m : v.as_object()) {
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
  // The fields are checked on a copy, so `v` is still whole when it moves into `out`; the parsed
  // `exchange` is thrown away, and `out` is untouched on failure.
  base::codec::Value checked = v;
  PeerExchange exchange;
  if (!base::codec::read_fields(checked, exchange, ctx)) return false;
  out.value = std::move(v);
  return true;
}

base::Result<std::vector<GroupMessage>> group_messages_from_json_value(base::codec::Value v) {
  return base::codec::from_value<std::vector<GroupMessage>>(std::move(v));
}

}  // namespace mirvane::core
