// Group chat and group operations shared by the command line (`groups`)
// and the MCP server's group tools. Each returns the text to show: one JSON
// document, two spaces per level.
//
// The changing operations save the whole group record with "groups.save".
// Right before saving they read the group again: when it changed since it
// was read (another client's edit), the change is made again on the newer
// record rather than overwrite that edit; after a few such rounds the
// operation gives up with "group `<id>` keeps changing; try again".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "device_cli/service_call.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr size_t kMinGroupBots = 2;
inline constexpr size_t kMaxGroupBots = 6;
inline constexpr int kGroupEditRounds = 5;

// A group's name or id as typed; none (or blank) means the caller's group
// chat, found from its thread.
using GroupText = std::optional<std::string>;
using CallerThread = std::optional<std::uint64_t>;

// {"groups": [summaries]}.
base::Result<std::string> group_ops_list(const TargetDevice& device);
// The group's record, with "thread_id" last when its chat thread is found.
base::Result<std::string> group_ops_show(const TargetDevice& device, const GroupText& group,
                                         CallerThread thread);
// Posts a message into the group's chat, as the user, without waiting.
base::Result<std::string> group_ops_say(const TargetDevice& device, const GroupText& group,
                                        CallerThread thread, std::string_view message);
base::Result<std::string> group_ops_stop(const TargetDevice& device, const GroupText& group,
                                         CallerThread thread);

// `args`: name, bots, description, rules, lead, folder. The reply of
// "groups.save".
base::Result<std::string> group_ops_create(const TargetDevice& device, const base::codec::Value& args);
// `args`: group, name, description, rules, folder, lead. The reply of
// "groups.save".
base::Result<std::string> group_ops_update(const TargetDevice& device, const base::codec::Value& args,
                                           CallerThread thread);
// `args`: bot, group. {"action", "bot", "group", "chat_id", "members"}.
base::Result<std::string> group_ops_set_member(const TargetDevice& device,
                                               const base::codec::Value& args, CallerThread thread,
                                               bool add);

}  // namespace mirvane::core
