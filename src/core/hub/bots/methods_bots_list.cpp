/*
 * Builds the bot list reply from the stored records: local_bot_records picks and encodes them, and
 * bots_list_value wraps both lists in one object.
 */
#include "core/hub/bots/methods_bots_list.h"

#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"

namespace mirvane::core {

namespace codec = base::codec;

// Records that do not decode and those of other devices are left out without an error; the rest
// keep their stored order.
std::pair<std::vector<codec::Value>, std::vector<codec::Value>> local_bot_records(
    const StoredState& store) {
  std::pair<std::vector<codec::Value>, std::vector<codec::Value>> out;
  for (const auto& v : store.bots)
    if (auto b = Bot::from_json_value(v); b.ok() && !b->device) out.first.push_back(record_value(*b));
  for (const auto& v : store.groups)
    if (auto g = group_from_value(v); g.ok() && !g->device)
      out.second.push_back(record_value(*g));
  return out;
}

// Both keys are set even for empty lists, so readers can rely on finding two arrays.
codec::Value bots_list_value(std::vector<codec::Value> bots, std::vector<codec::Value> groups) {
  codec::Value b = codec::Value::array(), g = codec::Value::array();
  for (auto& v : bots) b.push_back(std::move(v));
  for (auto& v : groups) g.push_back(std::move(v));
  codec::Value out = codec::Value::object();
  out.set("bots", std::move(b));
  out.set("groups", std::move(g));
  return out;
}

HubReply hub_bots_list(const HubState& state) {
  auto [bots, groups] = local_bot_records(state.store);
  return bots_list_value(std::move(bots), std::move(groups));
}

}  // namespace mirvane::core
