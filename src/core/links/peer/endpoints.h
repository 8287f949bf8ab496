// Where this device can be reached: its tailnet DNS name and its LAN and
// tailnet addresses, packed with its name and key into the descriptor text.
#pragma once

#include "core/links/peer/pairing_code.h"
#include "core/model/devices/peer_records.h"
#include "core/links/peer/peer_store.h"
#include "platform/net_interfaces.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::peer {

// lan for 10/8, 172.16/12 and 192.168/16; tailscale for 100.64/10; custom
// for any other address another machine may reach; none for 0/8, loopback,
// link-local (169.254/16), multicast and above.
std::optional<NetKind> ipv4_address_kind(const std::array<uint8_t, 4>& address);

inline constexpr char kLoopbackHost[] = "127.0.0.1";
// 127.0.0.1, any other 127/8 address, or "localhost".
bool loopback_host(std::string_view host);

// Whether an endpoint list ends with 127.0.0.1: an invitation offers it
// (another home on this computer pairs through it); a ticket, which goes to
// a device on another machine, leaves it out.
enum class Loopback { offered, left_out };

// The endpoint list: the tailnet name first, then the classified IPv4
// addresses in order, each host once, then 127.0.0.1 when offered and the
// interfaces list a loopback address; all with `port`.
std::vector<Endpoint> endpoints_from(const std::optional<std::string>& tailnet_name,
                                     const std::vector<platform::InterfaceAddress>& addresses,
                                     uint16_t port, Loopback loopback = Loopback::offered);

// Who can use a code with these endpoints: other machines (an address that
// is not loopback, or the relay), this computer only (loopback alone), or
// nobody (no address at all).
enum class CodeReach { network, this_computer, nowhere };
CodeReach code_reach(const std::vector<Endpoint>& endpoints, bool through_relay);
// The same for this device's code as it is made now.
CodeReach local_code_reach();

// This device's endpoints; empty while the listener is not bound.
std::vector<Endpoint> local_endpoints(const PeerStore& store, Loopback loopback = Loopback::offered);

// `Self.DNSName` of `tailscale status --json` output without its final
// dots; none unless it is made of ASCII letters, digits, "-" and ".".
std::optional<std::string> tailnet_name_from_status(std::string_view json);

inline constexpr std::chrono::seconds kTailscaleTimeLimit{10};

// Runs `tailscale status --json --self --peers=false` (the candidates in
// order, until one starts and exits with 0) and reads its DNS name. A run
// still going after `limit` is killed and gives none. Blocking: for a
// worker meant for blocking work only.
std::optional<std::string> tailscale_dns_name(
    std::chrono::milliseconds limit = kTailscaleTimeLimit);

// The descriptor body from its parts; `secret` as raw bytes.
InviteBody descriptor_body(std::string name, std::string public_key,
                           const std::vector<Endpoint>& endpoints,
                           std::optional<std::string> relay_device_id,
                           std::optional<std::string> secret);

// This device's display name when the relay does not give one: the chosen
// device name, else the host name.
std::string local_device_name(const PeerStore& store);

// This device's descriptor (with `secret`: an authorization code).
std::string peer_local_descriptor(std::optional<std::string> secret = std::nullopt);

// Makes a new authorization secret (a random version-4 UUID's 16 bytes),
// valid for 600 seconds and replacing the old one, and gives the code text.
std::string peer_new_authorization_code();

}  // namespace mirvane::core::peer
