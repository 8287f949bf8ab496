/*
 * Turns bot and group records into one reply value, keeping each list in the order given.
 */
#include "core/hub/bot_state/methods_bots_list.h"

#include "base/codec/codec.h"
#include "core/hub/actor/hub_save.h"
#include "core/model/bots/bot_records.h"

namespace mirvane::core {

namespace codec = base::codec;

codec::Value bots_list_value(const std::vector<Bot>& bots, const std::vector<Group>& groups) {
  codec::Value b = codec::Value::array(), g = codec::Value::array();
  for (const auto& r : bots) b.push_back(record_value(r));
  for (const auto& r : groups) g.push_back(record_value(r));
  codec::Value out = codec::Value::object();
  // Both keys are set even for empty lists, so readers find an empty array.
  out.set("bots", std::move(b));
  out.set("groups", std::move(g));
  return out;
}

HubReply hub_bots_list(const HubState& state) {
  // The choice of records is made here; bots_list_value writes whatever it is handed.
  auto [bots, groups] = local_bot_records(state.store);
  return bots_list_value(bots, groups);
}

}  // namespace mirvane::core
