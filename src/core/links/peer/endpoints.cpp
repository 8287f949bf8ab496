#include "core/links/peer/endpoints.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/uuid.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/relay_road.h"
#include "platform/process.h"
#include "platform/host_name.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

namespace mirvane::core::peer {

std::optional<NetKind> ipv4_address_kind(const std::array<uint8_t, 4>& a) {
  if (a[0] == 10) return NetKind::lan;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return NetKind::lan;
  if (a[0] == 192 && a[1] == 168) return NetKind::lan;
  if (a[0] == 100 && a[1] >= 64 && a[1] <= 127) return NetKind::tailscale;
  // Nowhere another machine could be reached at: "this network", loopback,
  // link-local, multicast and the reserved block above it.
  if (a[0] == 0 || a[0] == 127 || (a[0] == 169 && a[1] == 254) || a[0] >= 224) return std::nullopt;
  return NetKind::custom;
}

bool loopback_host(std::string_view host) {
  return host == kLoopbackHost || host == "localhost" || host.starts_with("127.");
}

std::vector<Endpoint> endpoints_from(const std::optional<std::string>& tailnet_name,
                                     const std::vector<platform::InterfaceAddress>& addresses,
                                     uint16_t port, Loopback offer_loopback) {
  std::vector<Endpoint> out;
  if (tailnet_name) out.push_back({*tailnet_name, port, NetKind::tailscale});
  bool loopback = false;
  for (const auto& a : addresses) {
    if (a.ipv6) continue;
    std::array<uint8_t, 4> v4{a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]};
    loopback = loopback || v4[0] == 127;
    auto kind = ipv4_address_kind(v4);
    if (!kind) continue;
    std::string host = fmt::format("{}.{}.{}.{}", v4[0], v4[1], v4[2], v4[3]);
    if (std::any_of(out.begin(), out.end(), [&](const Endpoint& e) { return e.host == host; }))
      continue;
    out.push_back({std::move(host), port, *kind});
  }
  // Last, for another home on this computer: the only address left when
  // the machine has no network at all.
  if (offer_loopback == Loopback::offered && loopback &&
      std::none_of(out.begin(), out.end(), [](const Endpoint& e) { return e.host == kLoopbackHost; }))
    out.push_back({kLoopbackHost, port, NetKind::custom});
  return out;
}

CodeReach code_reach(const std::vector<Endpoint>& endpoints, bool through_relay) {
  if (through_relay) return CodeReach::network;
  if (std::any_of(endpoints.begin(), endpoints.end(), [](const Endpoint& e) { return !loopback_host(e.host); }))
    return CodeReach::network;
  return endpoints.empty() ? CodeReach::nowhere : CodeReach::this_computer;
}

CodeReach local_code_reach() {
  return code_reach(local_endpoints(peer_store()), relay_own_device_id().has_value());
}

std::vector<Endpoint> local_endpoints(const PeerStore& store, Loopback loopback) {
  auto port = store.listen_port();
  if (!port) return {};
  auto name = store.tailnet_name();
  auto addresses = platform::interface_addresses();
  return endpoints_from(name, addresses ? *addresses : std::vector<platform::InterfaceAddress>{},
                        *port, loopback);
}

std::optional<std::string> tailnet_name_from_status(std::string_view json) {
  auto parsed = base::codec::parse(json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::codec::Value* self = parsed->find("Self");
  if (!self || !self->is_object()) return std::nullopt;
  const base::codec::Value* dns = self->find("DNSName");
  if (!dns || !dns->is_string()) return std::nullopt;
  std::string name = dns->as_string();
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  return name;
}

std::optional<std::string> tailscale_dns_name(std::chrono::milliseconds limit) {
  static const char* const kCandidates[] = {
      "tailscale", "/usr/local/bin/tailscale", "/opt/homebrew/bin/tailscale",
      "/Applications/Tailscale.app/Contents/MacOS/Tailscale"};
  for (const char* program : kCandidates) {
    platform::ProcessSetup setup;
    setup.argv = {program, "status", "--json", "--self", "--peers=false"};
    setup.new_process_group = true;
    setup.die_with_parent = true;
    auto run = platform::run_capture(setup, {}, limit);
    if (!run) continue;
    if (run->timed_out) return std::nullopt;
    if (run->status.code != 0 || run->status.signal) continue;
    return tailnet_name_from_status(run->out);
  }
  return std::nullopt;
}

InviteBody descriptor_body(std::string name, std::string public_key,
                           const std::vector<Endpoint>& endpoints,
                           std::optional<std::string> relay_device_id,
                           std::optional<std::string> secret) {
  InviteBody body;
  body.v = 1;
  body.name = std::move(name);
  body.pk = std::move(public_key);
  for (const auto& e : endpoints)
    body.eps.push_back({e.host, e.port, std::string(net_kind_word(e.kind))});
  body.dev = std::move(relay_device_id);
  if (secret) body.ps = base::base64url_encode(*secret);
  return body;
}

std::string local_device_name(const PeerStore& store) {
  if (auto name = store.device_name()) return *name;
  auto host = platform::host_name();
  if (!host) return "device";
  return *host;
}

std::string peer_local_descriptor(std::optional<std::string> secret) {
  PeerStore& store = peer_store();
  // While signed in, the relay device id lets the other device reach this
  // one through the relay's end-to-end service.
  return invite_text(descriptor_body(local_device_name(store), load_or_create_identity().public_key,
                                     local_endpoints(store), relay_own_device_id(), std::move(secret)));
}

std::string peer_new_authorization_code() {
  const base::Uuid id = base::uuid_v4();
  std::string secret(reinterpret_cast<const char*>(id.data()), id.size());
  peer_store().set_authorization_secret(secret);
  return peer_local_descriptor(std::move(secret));
}

}  // namespace mirvane::core::peer
