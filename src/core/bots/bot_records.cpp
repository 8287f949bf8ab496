#include "core/bots/bot_records.h"

namespace mirvane::core {

base::Result<BotProfile> bot_profile_from_value(base::codec::Value v) {
  return base::codec::from_value<BotProfile>(std::move(v));
}

base::Result<Group> group_from_value(base::codec::Value v) {
  return base::codec::from_value<Group>(std::move(v));
}

}  // namespace mirvane::core
