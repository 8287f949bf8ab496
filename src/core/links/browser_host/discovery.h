// Finding the headless browser to drive, recognising loopback web addresses
// and listing local development servers.
#pragma once

#include "base/web_url.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// MIRVANE_BROWSER when it names an existing file, else the first of
// google-chrome(-stable), microsoft-edge(-stable), chromium,
// chromium-browser and brave-browser found on PATH. Blocking but cheap.
std::optional<std::filesystem::path> find_chromium_browser();

enum class LoopbackHostKind { Localhost, LocalhostSubdomain, Ipv4Loopback, OtherLoopback };

struct LoopbackWebUrl {
  base::WebUrl url;
  uint16_t port = 0;  // explicit, else the scheme's default
  LoopbackHostKind kind = LoopbackHostKind::Localhost;
};

// An http(s) address on localhost, a .localhost name, 127.0.0.0/8, 0.0.0.0,
// :: or ::1; none for anything else.
std::optional<LoopbackWebUrl> parse_loopback_web_url(std::string_view text);
bool is_loopback_web_url(std::string_view text);
// The host under which such a page is shown: its own for .localhost names
// and 127.x addresses, "localhost" for the others.
std::optional<std::string> loopback_host_name(std::string_view text);
// Moves a loopback address on `from_port` to `to_port` (and `host`, except
// for .localhost names); any other text comes back unchanged.
std::string rewrite_loopback_url_port(std::string_view text, uint16_t from_port, uint16_t to_port,
                                      const std::optional<std::string>& host);

inline constexpr uint16_t kDevServerPorts[] = {3000, 3001, 4000, 4200, 4321, 5000,
                                               5173, 5174, 8000, 8080, 8787, 8888};

// The well-known development-server ports with a listening TCP socket here,
// ascending, each once. Blocking (reads the kernel's TCP tables, IPv4 and
// IPv6, through platform).
std::vector<uint16_t> local_dev_server_ports();
// The listening ports of one kernel TCP table (its text form) that are
// development-server ports, in table order.
std::vector<uint16_t> dev_server_ports_in_table(std::string_view table);

}  // namespace mirvane::core
