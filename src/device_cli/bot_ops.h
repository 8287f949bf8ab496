// Bot operations shared by the command line (`peers`, `bots`) and the MCP
// server's bot tools. Each returns the text to show: one JSON document,
// two spaces per level. The service is reached only through `device_call`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "device_cli/service_call.h"

#include <string>
#include <string_view>

namespace mirvane::core {

// {"peers": [...]}: the service's bots, then every agent of this machine's
// catalogue. A service that cannot be asked leaves out the bots only.
base::Result<std::string> bot_ops_list(const TargetDevice& device);
// The bot's record; "bot `<text>` not found" with the text as given.
base::Result<std::string> bot_ops_show(const TargetDevice& device, std::string_view bot);
// `args`: name, description, instructions, agent, model, access, avatar.
// The reply of "bots.create".
base::Result<std::string> bot_ops_create(const TargetDevice& device, const base::codec::Value& args);
// `args`: bot (name or id), then what changes. The reply of
// "bots.edit_profile"; a cloud agent is refused.
base::Result<std::string> bot_ops_update(const TargetDevice& device, const base::codec::Value& args);
// `args`: bot. {"deleted": name, "id": id, "result": reply}.
base::Result<std::string> bot_ops_delete(const TargetDevice& device, const base::codec::Value& args);
base::Result<std::string> bot_ops_memory_get(const TargetDevice& device, std::string_view bot);
// `content` is sent exactly as given.
base::Result<std::string> bot_ops_memory_set(const TargetDevice& device, std::string_view bot,
                                             std::string_view content);
// Posts a message into the bot's own chat, as the user, without waiting:
// {"sent": true, "bot", "thread_id", "turns"}.
base::Result<std::string> bot_ops_chat(const TargetDevice& device, std::string_view bot,
                                       std::string_view message);

}  // namespace mirvane::core
