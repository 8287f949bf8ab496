// The desktop side of the cloud-agent service below the settings page: the
// stored integration row, the Base URL and host rules, the pair of HTTP
// clients bound to the address and key, the service's error texts and the
// agent list.
#pragma once

#include "base/result.h"
#include "base/web_url.h"
#include "core/links/cloud_agents/api_error.h"
#include "core/model/bots/bot_records.h"
#include "core/links/cloud_agents/records.h"
#include "base/http/client.h"

#include <boost/asio/awaitable.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

namespace brindlow {

// The loaded integrations row "brindlow"; values as stored.
struct StoredConfig {
  std::string base_url;
  std::string api_key;
  bool enabled = false;
  bool operator==(const StoredConfig&) const = default;
};

}  // namespace brindlow

// One of the two HTTP clients of the service: a whole-request limit, or a
// connect limit and none for the whole reply; redirects never followed.
struct BrindlowHttp {
  base::http::Client client;
  bool streamed = false;
  base::http::Request request(std::string method, std::string url) const;
};

struct BrindlowClient {
  std::string base_url;  // normalized, never ends with "/"
  std::string api_key;   // trimmed, never empty
  BrindlowHttp http;
  BrindlowHttp stream_http;
};

inline constexpr std::chrono::seconds kBrindlowRequestLimit{30};

// The stored settings; the empty value when nothing can be read.
brindlow::StoredConfig brindlow_load_config();
// Writes the row whole; refuses while a stored row cannot be read, so an
// unreadable row is never replaced by one built from the empty state.
base::Status brindlow_save_config(const brindlow::StoredConfig& config);
base::Status brindlow_remove_config();
base::Result<brindlow::PublicConfig> brindlow_set_enabled(bool enabled);

// Base URL and API key both hold something other than white space.
bool brindlow_is_configured(const brindlow::StoredConfig& config);

// The Base URL rule: the normalized address, or why it is refused.
base::Result<std::string> brindlow_validate_base_url(std::string_view text);
// The hosts to which plain HTTP is allowed: local names and private ranges.
bool brindlow_is_local_host(const base::WebUrl& url);
// The same ranges for an address about to be connected to (IPv4-mapped
// IPv6 forms count as their IPv4 address).
bool brindlow_is_local_address(const sockaddr* address, socklen_t length);

base::Result<BrindlowClient> brindlow_client(std::string_view base_url, std::string_view api_key);
base::Result<BrindlowClient> brindlow_client_for_runs();
base::Result<BrindlowClient> brindlow_settings_client();
std::string brindlow_service_url(const BrindlowClient& client, std::string_view path);

// The error of a reply outside 200 to 299.
base::Error brindlow_api_error(uint16_t status, std::string_view body);
// The error of a request that got no reply head.
base::Error brindlow_send_error(const BrindlowClient& client, base::Error cause);

boost::asio::awaitable<base::Result<std::vector<RemoteAgent>>> brindlow_list_agents(BrindlowClient client);

}  // namespace mirvane::core
