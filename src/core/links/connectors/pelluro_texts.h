// How connections and tools are shown to agents and the settings page:
// account and workspace names, labels, connection summaries and references,
// connector entries, tool summaries and the icon file of a connector.
#pragma once

#include "core/links/connectors/pelluro_records.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::pelluro {

// The identity's "account_name" / "workspace_name" when a non-empty string.
std::optional<std::string> pelluro_account_name(const ConnectionInfo& c);
std::optional<std::string> pelluro_workspace_name(const ConnectionInfo& c);
// "account (workspace)", the account, the workspace, else the id.
std::string pelluro_connection_label(const ConnectionInfo& c);
// "id (label)" per connection.
std::vector<std::string> pelluro_connection_choices(const std::vector<ConnectionInfo>& connections);

// id, connector, title (from `titles`, else the slug), status, account,
// workspace, needs_access.
codec::Value pelluro_connection_summary(const ConnectionInfo& c,
                                        const std::map<std::string, std::string>& titles);
// name, title, category, description, connected (some connection of that
// connector has the status "connected").
std::vector<codec::Value> pelluro_connector_entries(const std::vector<ConnectorInfo>& catalog,
                                                    const std::vector<ConnectionInfo>& connections);
// id, account, workspace.
std::vector<codec::Value> pelluro_connection_refs(const std::vector<ConnectionInfo>& connections);

// The first `limit` characters (scalar values) and "…" when the text is
// longer; the text unchanged otherwise.
std::string truncate_with_ellipsis(std::string_view text, uint64_t limit);
// name, connector, read_only, description (cut to 300 characters).
codec::Value pelluro_tool_summary(const ToolInfo& tool);
std::vector<codec::Value> pelluro_tool_summaries(std::vector<ToolInfo> tools);
std::vector<codec::Value> pelluro_tool_summary_page(std::vector<ToolInfo> tools, uint64_t offset,
                                                    uint64_t limit);

// <app home>/connector-icons/<name>.svg for a name of 1 to 80 bytes of
// ASCII letters, digits, "-" and "_"; none for any other name.
std::optional<std::filesystem::path> pelluro_icon_path(std::string_view name);

}  // namespace mirvane::core::pelluro
