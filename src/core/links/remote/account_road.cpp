/*
 * Opens a stream to a service on a device of the signed-in account, by a direct connection where
 * that looks worthwhile and through the relay otherwise. The relay client is fetched before either
 * try, so a signed-out caller gets that error at once. The helper tests judge only the records
 * passed to them; the coroutine feeds them snapshots of the relay's device list and the peer
 * store. Pairing is looked at only after the relay connection has failed, to choose the error
 * text.
 */
#include "core/links/remote/account_road.h"

#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/account_probes.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_router.h"
#include "core/links/peer/peer_store.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/remote/relay_service_link.h"
#include "wumbra/relay/relay_connect.h"

#include <algorithm>
#include <limits>

namespace mirvane::core::remote {
namespace {

constexpr char kEndToEndOnly[] =
    "that machine only accepts end-to-end encrypted devices; turn it on in Settings \u2192 Devices";

}  // namespace

// A missing round trip gives false, so it does not hold back the direct try. The bound on the
// relay value keeps the doubling within 32 bits. With 100 direct, a relay at 49 is faster (98 is
// below 100), one at 50 is not.
bool relay_is_faster(std::optional<uint32_t> direct_rtt, std::optional<uint32_t> relay_rtt) {
  if (!direct_rtt || !relay_rtt || *relay_rtt >= (uint32_t{1} << 31)) return false;
  return *direct_rtt > *relay_rtt * 2;
}

std::optional<peer::Peer> paired_for_account_device(const wumbra::DeviceInfo& device,
                                                    const std::vector<peer::Peer>& peers) {
  for (const auto& p : peers) {
    if (p.relay_device_id && *p.relay_device_id == device.id) return p;
    // Skips the five characters of "peer:", since the device publishes only what follows them.
    if (device.publishes("mirvane.id." + peer::peer_device_id(p.public_key).substr(5))) return p;
  }
  return std::nullopt;
}

bool account_device_requires_pairing(const wumbra::DeviceInfo& device, const std::optional<peer::Peer>& paired) {
  const bool agent = device.publishes("zorbel");
  const bool hosts = agent || device.publishes("mirvane.host");
  // Publishing "zorbel" rules the demand out even beside "mirvane.host"; a pending peer counts
  // like no peer.
  return device.online && hosts && !agent && (!paired || paired->pending) && !device.is_self;
}

bool requires_pairing_entry(const std::vector<wumbra::DeviceInfo>& devices, const std::vector<peer::Peer>& peers,
                            const std::string& device_id) {
  return std::any_of(devices.begin(), devices.end(), [&](const wumbra::DeviceInfo& d) {
    return d.id == device_id && account_device_requires_pairing(d, paired_for_account_device(d, peers));
  });
}

asio::awaitable<base::Result<ServiceLink>> open_account_device_service(std::string device, std::string service) {
  auto client = relay_client();
  if (!client) co_return std::move(client).error();
  const auto candidates = relay_direct_candidates();
  if (candidates.contains(device)) {
    const auto status = peer::peer_store().direct_status(device);
    if (peer::peer_direct_worth_trying(device) &&
        !relay_is_faster(status ? status->rtt_ms : std::nullopt, relay_rtt_recent(device))) {
      // A try that runs out of time is abandoned and records nothing.
      auto attempt = peer::open_direct_service_stream(device, service);
      // A timeout and a failed open both fall through to the relay, so the attempt gets copies of
      // device and service; they are moved away only in the last step.
      auto direct = co_await peer::abandon_after(std::move(attempt), kDirectTryLimit);
      if (direct && direct->ok()) co_return std::move(**direct);
    }
  }
  // The relay is known to be gone: say so now rather than after the
  // stream's own time limits. The caller's message names the device; the
  // text here is the relay's reason alone.
  if (auto down = relay_devices_unreachable()) co_return base::Error(std::move(*down));
  auto stream = co_await wumbra::relay_connect(*client, device, service);
  if (!stream) {
    if (requires_pairing_entry(relay_devices_snapshot(), peer::peer_store().snapshot().peers, device))
      co_return base::Error(i18n_translate_owned(kEndToEndOnly));
    co_return base::Error(relay_failure_text(stream.error()));
  }
  co_return co_await relay_service_link(std::move(*stream), std::move(device), std::move(service));
}

}  // namespace mirvane::core::remote
