// Requests about scheduled tasks, shared by `mirvane tasks` and the MCP
// server. No device means this machine; `thread` is the caller's thread
// when one is known. The answer, or the error of the call, comes back
// unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

using TaskDevice = std::optional<std::string>;
using TaskThread = std::optional<uint64_t>;

base::Result<base::codec::Value> task_ops_list(const TaskDevice& device, TaskThread thread, bool all);
base::Result<base::codec::Value> task_ops_create(const TaskDevice& device, const base::codec::Value& params);
base::Result<base::codec::Value> task_ops_update(const TaskDevice& device, const base::codec::Value& params);
base::Result<base::codec::Value> task_ops_delete(const TaskDevice& device, const std::string& id, TaskThread thread);
base::Result<base::codec::Value> task_ops_run(const TaskDevice& device, const std::string& id, TaskThread thread);

// The target object of a `--target` text: new | thread:<n> | bot:<id> |
// group:<id>.
base::Result<base::codec::Value> parse_task_target(std::string_view text);

}  // namespace mirvane::core
