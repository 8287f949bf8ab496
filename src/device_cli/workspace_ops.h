// Workspace operations shared by the command line and the MCP server's
// workspace tool. They change a workspace by writing its whole record back
// with "workspaces.put"; the result is the record as sent.
//
// An edit reads the list, changes one record and, before writing it, reads
// the list again: when the record changed in between (another client's
// edit), the edit starts over from the newer record rather than overwrite
// that change. After a few rounds of such interference it gives up with
// "workspace `<id>` keeps changing; try again" and writes nothing.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "device_cli/service_call.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// How often an edit starts over before it gives up.
inline constexpr int kWorkspaceEditRounds = 5;

base::Result<base::codec::Value> workspace_ops_create(const TargetDevice& device,
                                                      std::string_view title);
// `reference`: a workspace id (exact) or title (ASCII case ignored); the
// first match in list order. "workspace `<ref>` not found" without one.
base::Result<base::codec::Value> workspace_ops_rename(const TargetDevice& device,
                                                      std::string_view reference,
                                                      std::string_view title);
// Takes the folder (compared component by component) out of the first
// workspace, in list order and among those `reference` matches, that lists
// it. "project <path> not found in any workspace" when none does.
base::Result<base::codec::Value> workspace_ops_remove_project(
    const TargetDevice& device, std::string_view path, const std::optional<std::string>& reference);
// "workspaces.delete"; the reply.
base::Result<base::codec::Value> workspace_ops_delete(const TargetDevice& device,
                                                      std::string_view id);

}  // namespace mirvane::core
