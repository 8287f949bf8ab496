// The connector service's requests: connections, the catalogue (alone and
// joined with the connections), connect sessions, tools and tool calls, and
// access listings. Each goes through pelluro_request; nothing is retried
// and nothing but the catalogue cache is kept.
#pragma once

#include "core/links/connectors/pelluro_transport.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core::pelluro {

template <class T>
using Task = boost::asio::awaitable<base::Result<T>>;

// Follows the cursor for at most 10 pages.
Task<std::vector<ConnectionInfo>> pelluro_list_connections(const RequestContext& ctx,
                                                           std::optional<std::string> connector,
                                                           std::optional<std::string> status);
Task<ConnectionInfo> pelluro_get_connection(const RequestContext& ctx, std::string id);

// Fills the catalogue cache on success.
Task<CatalogReply> pelluro_fetch_catalog(const RequestContext& ctx, std::optional<std::string> lang);
// Both at once; the first failure wins and the other request is cancelled.
Task<std::pair<CatalogReply, std::vector<ConnectionInfo>>> pelluro_catalog_and_connections(
    const RequestContext& ctx, std::string lang);

Task<ConnectSessionInfo> pelluro_fetch_connect_session(const RequestContext& ctx, std::string method,
                                                       Segments segments, Pairs query,
                                                       std::optional<codec::Value> body);

Task<ToolsPage> pelluro_list_tools(const RequestContext& ctx, std::string connection_id,
                                   std::optional<std::string> query, std::optional<bool> read_only,
                                   std::optional<uint64_t> limit, std::optional<uint64_t> offset);

struct ResolvedTool {
  ToolInfo tool;
  std::vector<ConnectionInfo> connections;  // the connector's connected ones
};
Task<ResolvedTool> pelluro_resolve_tool(const RequestContext& ctx, std::string name,
                                        std::optional<std::string> connection_id);
// {"connection_id", "tool", "data"}.
Task<codec::Value> pelluro_call_tool(const RequestContext& ctx, std::string name,
                                     std::optional<std::string> connection_id, codec::Value arguments,
                                     bool write_allowed);

Task<AccessResponse> pelluro_get_access(const RequestContext& ctx, std::string connection_id);

}  // namespace mirvane::core::pelluro
