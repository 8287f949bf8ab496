/*
 * Fills the device-state report from the peer store's getters and the port helpers, and works out
 * a check code for each waiting pair request.
 */
#include "core/links/peer/peer_state.h"

#include "core/links/peer/pairing_code.h"
#include "core/links/peer/peer_port.h"

namespace mirvane::core::peer {

PeerDeviceState peer_device_state(PeerStore& store, const std::string& own_public_key,
                                  const std::filesystem::path& home) {
  PeerDeviceState s;
  for (const auto& r : store.pending_requests())
    s.requests.push_back({r.name, r.public_key, pairing_check_code(own_public_key, r.public_key)});
  // Asking for the time left also drops an expired secret, so the store cannot be const here.
  s.invite_left = store.pairing_secret_time_left();
  for (const auto& p : store.snapshot().peers)
    if (!p.pending) ++s.verified;
  // Undecided sharing is mode 2 and so does not count as hosting.
  s.hosting = store.share_mode() == 1;
  s.strict = store.strict();
  s.sharing = store.sharing();
  s.default_port = peer_port_default_for(home);
  s.configured_port = peer_port_configured_in(home);
  s.port_override = peer_port_env();
  s.port = store.listen_port();
  s.listen_error = store.listen_error();
  return s;
}

}  // namespace mirvane::core::peer
