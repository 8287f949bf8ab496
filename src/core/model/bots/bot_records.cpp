#include "core/model/bots/bot_records.h"

#include "base/uuid.h"
#include "core/model/threads/thread_paths.h"

namespace mirvane::core {

base::Result<BotProfile> bot_profile_from_value(base::codec::Value v) {
  return base::codec::from_value<BotProfile>(std::move(v));
}

base::Result<Group> group_from_value(base::codec::Value v) {
  return base::codec::from_value<Group>(std::move(v));
}

Group group_new(std::string name, std::vector<std::string> bots,
                std::optional<std::filesystem::path> folder) {
  Group g;
  g.id = "grp_" + base::uuid_simple(base::uuid_v7());
  g.name = std::move(name);
  if (!bots.empty()) g.lead_bot = bots.front();
  g.bots = std::move(bots);
  g.folder = std::move(folder);
  g.created_at = unix_now();
  return g;
}

}  // namespace mirvane::core
