// The file operations as the command line and the MCP server send them to
// the service.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Sends operation `op` ("ls"/"list", "stat", "read", "write", "edit",
// "search"/"grep", "mkdir", "rm"/"remove") with `params` to `device` (none:
// this machine) as `thread`. On this machine a relative `path` (or a
// missing search folder) is taken in `cwd`, the caller's own
// folder, never the service's. "unknown fs operation `…`" for another name;
// nothing is sent then.
base::Result<base::codec::Value> fs_ops_call(const std::optional<std::string>& device,
                                             std::string_view op, base::codec::Value params,
                                             std::optional<uint64_t> thread,
                                             const std::filesystem::path& cwd);

// `params` with a local relative `path` made absolute in `cwd` (and a
// missing search folder made `cwd`).
base::codec::Value fs_local_params(std::string_view method, base::codec::Value params,
                                   const std::filesystem::path& cwd);

}  // namespace mirvane::core
