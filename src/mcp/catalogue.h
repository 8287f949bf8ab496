// The tool catalogue: which tools a server lists and serves, and their
// definitions (kept as data in data/tools.json and compiled in).
#pragma once

#include "base/codec/value.h"
#include "mcp/call_context.h"

#include <functional>
#include <string_view>

namespace mirvane::mcp {

// Whether the connector integration is usable right now.
using ConnectorsProbe = std::function<bool()>;

// Whether `domain` is enabled: the domain list decides when there is one,
// else every domain in the open catalogue, else (tasks-only) tasks, peers
// with --with-peers and browser with --with-browser.
bool domain_enabled(const CallContext& c, std::string_view domain);
// The connector tools' gate; asks `probe` only in the open catalogue
// without --with-connectors.
bool connectors_tools_enabled(const CallContext& c, const ConnectorsProbe& probe);
// The gate of `mirvane_computer`.
bool computer_tool_enabled(const CallContext& c);

// Whether a call of the tool `name` is served; false for unknown names.
bool tool_served(const CallContext& c, std::string_view name, const ConnectorsProbe& probe);

// The `tools` array of a `tools/list` reply, built anew at each call.
base::codec::Value list_tools(const CallContext& c, const ConnectorsProbe& probe);

}  // namespace mirvane::mcp
