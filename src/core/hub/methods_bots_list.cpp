/*
 * Builds the reply from the hub's state: bots and groups that carry a device are skipped, and the
 * rest are converted in the hub's order into the two lists of one object.
 */
#include "core/hub/methods_bots_list.h"

#include "base/codec/codec.h"
#include "core/hub/hub_bots.h"

namespace mirvane::core {

namespace codec = base::codec;

HubReply hub_bots_list(const HubState& state) {
  codec::Value bots = codec::Value::array();
  for (const auto& b : hub_bots(state))
    if (!b.device) bots.push_back(record_value(b));
  codec::Value groups = codec::Value::array();
  for (const auto& g : hub_groups(state))
    if (!g.device) groups.push_back(record_value(g));
  codec::Value out = codec::Value::object();
  out.set("bots", std::move(bots));
  out.set("groups", std::move(groups));
  return out;
}

}  // namespace mirvane::core
