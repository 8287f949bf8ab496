// The built-in machine tools of `tools.call`: `read`, `write`, `edit` and
// `exec`. The `exec` tool bundles start, read and cancel of an execution
// behind one `action`, so that an agent starts a command and sees its first
// output in one call.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/machine/executions.h"
#include "zorbel/machine/machine_state.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// Default wait of a start for the command's first output.
inline constexpr uint64_t kExecToolDefaultWaitMs = 1000;

// The `exec` tool. `app_name` is that of the calling hub link (none for a
// local caller or a link without one); `link` is none for a local caller.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> exec_tool(
    ExecutionStore& store, mirvane::base::codec::Value arguments,
    std::optional<std::string> app_name, std::optional<std::string> link);

// Runs one built-in tool once access (and where needed the person's
// approval) allowed it: `read` (always as UTF-8 text), `write` and `edit`
// (under the file write lock) and `exec`. A hub caller's `path` (and with
// `guarded` any caller's) must pass the hub guard of the method the tool
// stands for. `app_name` is that of
// the calling hub link. Errors: "arguments must be an object", "unknown
// built-in tool `{name}`", the tools' own.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> machine_exec_tool(
    MachineState& machine, std::optional<std::string> app_name, std::optional<std::string> link,
    std::string name, mirvane::base::codec::Value arguments, bool guarded = false);

}  // namespace zorbel
