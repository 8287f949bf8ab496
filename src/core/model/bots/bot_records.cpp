/*
 * Converts bot and group records between values and structs. The plain readers know only a
 * record's own layout, while the stored readers also keep members the layout does not know, which
 * `stored_value` writes back.
 */
#include "core/model/bots/bot_records.h"

#include "base/codec/kept_members.h"
#include "base/uuid.h"
#include "core/model/threads/thread_paths.h"

namespace mirvane::core {

base::Result<BotProfile> bot_profile_from_value(base::codec::Value v) {
  return base::codec::from_value<BotProfile>(std::move(v));
}

base::Result<Group> group_from_value(base::codec::Value v) {
  return base::codec::from_value<Group>(std::move(v));
}

namespace {

template <class R>
base::Result<R> from_stored(base::codec::Value v) {
  base::codec::Value others;
  auto r = base::codec::from_value_keeping_others<R>(std::move(v), others);
  // Moved only after a successful read, since a failed result has no record to hold them.
  if (r.ok()) r->others = std::move(others);
  return r;
}

}  // namespace

base::Result<Bot> bot_from_stored(base::codec::Value v) { return from_stored<Bot>(std::move(v)); }

base::Result<Group> group_from_stored(base::codec::Value v) { return from_stored<Group>(std::move(v)); }

base::codec::Value stored_value(const Bot& bot) { return base::codec::to_value_with_others(bot, bot.others); }

base::codec::Value stored_value(const Group& group) {
  return base::codec::to_value_with_others(group, group.others);
}

Group group_new(std::string name, std::vector<std::string> bots,
                std::optional<std::filesystem::path> folder) {
  Group g;
  g.id = "grp_" + base::uuid_simple(base::uuid_v7());
  g.name = std::move(name);
  // Taken before `bots` is moved from below; an empty list leaves the group without a lead.
  if (!bots.empty()) g.lead_bot = bots.front();
  g.bots = std::move(bots);
  g.folder = std::move(folder);
  g.created_at = unix_now();
  return g;
}

}  // namespace mirvane::core
