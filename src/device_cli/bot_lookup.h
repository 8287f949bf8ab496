// Finding the bot or group that a user or an agent names, shared by the
// bot, bot chat, group chat and group operations. Every service call goes
// to `device` (none: this machine); nothing is kept between calls.
#pragma once

#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "device_cli/service_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct BotsAndGroups {
  std::vector<Bot> bots;
  std::vector<Group> groups;
};

// "bots.list": its bots and groups in the service's order. A list that is
// missing, no list, or has one unreadable entry reads as empty.
base::Result<BotsAndGroups> fetch_bots_and_groups(const TargetDevice& device);

// The first bot whose id is the text (trimmed, leading "@"s dropped) byte
// for byte or whose name is it apart from ASCII letter case; null when none.
const Bot* bot_lookup(const std::vector<Bot>& bots, std::string_view typed);

// The group a caller means: the first by id or name (ASCII case ignored)
// when the trimmed text is not blank, else the group chat of the caller's
// thread ("groups.current"). Fails with "group not found: <text>" or "group
// is required when not running inside a group chat (use list_groups to see
// group names)".
base::Result<Group> resolve_group(const TargetDevice& device, const std::vector<Group>& groups,
                                  const std::optional<std::string>& text,
                                  std::optional<std::uint64_t> thread);

// The chat thread of a group, the first of the service's thread list whose
// group is `group_id`; "no active chat thread found for group `<id>`".
base::Result<std::uint64_t> find_group_thread(const TargetDevice& device, std::string_view group_id);

}  // namespace mirvane::core
