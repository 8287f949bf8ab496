// The process-wide peer store: the paired-devices file in memory plus what
// is never saved (pending pair requests, direct statuses, the listener's
// port and error, the tailnet name, the authorization secret).
//
// Thread-safety: every operation takes the store's one lock for its own
// short work (a save included) and copies what it returns; none holds it
// across a wait or a call into another subsystem. The lock is not
// re-entrant: the hooks run after it is released.
#pragma once

#include "base/result.h"
#include "core/links/peer/pairing_code.h"
#include "core/links/peer/sharing.h"
#include "core/model/devices/peer_records.h"
#include "wumbra/pipe/direct_ticket.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirvane::core::peer {

// A pair request received from another device, waiting for the user.
struct PendingPairRequest {
  std::string name;
  std::string public_key;
  Invite invite;
};

// A ticket received from another device of the account.
struct TicketEntry {
  wumbra::Bytes ticket;  // 24 bytes
  wumbra::Key32 key{};
  std::vector<Endpoint> endpoints;
  std::chrono::steady_clock::time_point valid_until{};
};

inline constexpr size_t kMaxPendingRequests = 20;
inline constexpr std::chrono::seconds kAuthorizationLifetime{600};

class PeerStore {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    // Whether this device is signed in to the relay, and the restart of
    // relay hosting; both called without the lock, after sharing changes.
    std::function<bool()> signed_in;
    std::function<void()> restart_hosting;
    // The monotonic clock of the authorization secret.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Whole seconds since 1970 for new entries.
    std::function<uint64_t()> unix_now;
  };

  // Loads `path` (a missing or unusable file gives the defaults; an unusable
  // one is kept aside by the first save). Writes nothing.
  PeerStore(std::filesystem::path path, Options options);
  PeerStore(const PeerStore&) = delete;
  PeerStore& operator=(const PeerStore&) = delete;

  // ----- readers
  PeersFile snapshot() const;
  // Whole seconds since 1970, by the store's clock.
  uint64_t unix_now() const { return options_.unix_now(); }
  // 0 off, 1 account devices allowed, 2 not decided.
  int share_mode() const;
  bool strict() const;
  // Who may use this device, from the two settings above.
  Sharing sharing() const;
  std::optional<std::string> device_name() const;
  std::optional<std::string> alias(const std::string& device_id) const;
  bool is_server(const std::string& device_id) const;
  // The first paired (not pending) entry whose device id or relay device id
  // is `device_id`.
  std::optional<Peer> find_paired(const std::string& device_id) const;
  std::vector<PendingPairRequest> pending_requests() const;
  std::optional<DirectStatus> direct_status(const std::string& key) const;
  std::optional<uint16_t> listen_port() const;
  std::optional<std::string> listen_error() const;
  std::optional<std::string> tailnet_name() const;

  // ----- changes that save (a failed save keeps the change in memory and
  // writes "mirvane: cannot save paired devices: ..." once)
  void set_device_name(std::string_view name);
  void set_alias(const std::string& device_id, std::string_view alias);
  void set_share_mode(int mode);
  // Fails with the translated refusal when strict or sharing is off; on a
  // failed save the setting stays undecided and the error is returned.
  base::Result<bool> allow_account_devices();
  void set_strict(bool on);
  // Both settings at once, saved in one write; relay hosting is restarted
  // when signed in.
  void set_sharing(Sharing s);
  void add_server(const std::string& device_id);
  void remove_server(const std::string& device_id);
  void set_relay_device_id(const std::string& public_key, const std::string& relay_device_id);
  void add_pending(const std::string& public_key, std::string_view name,
                   std::vector<Endpoint> endpoints, std::optional<std::string> relay_device_id);
  void mark_confirmed(const std::string& public_key);
  // A device sent its descriptor: name, a non-empty endpoint list and a
  // relay id replace the stored ones; nothing is ever erased.
  void refresh_peer(const Invite& invite);
  // Unpairs every entry with that key, saves and restarts hosting even when
  // there was none; the result says whether an entry went.
  bool forget(const std::string& public_key);

  // ----- in-memory state
  void set_direct_status(const std::string& key, DirectStatus status);
  // Drops an older request with the same key, then appends; false (and
  // nothing stored) when the list already holds the maximum.
  bool push_pending_request(PendingPairRequest request);
  // Accepts the first pending request from `public_key`: the requester
  // becomes a paired device (an entry stored under its key before keeps its
  // alias), its requests leave the list, the file is saved and relay hosting
  // restarted when signed in. A name this device or another stored one
  // shows already gets a numbered alias ("name (2)"), here as in
  // add_pending. The request's name, or none when no request has that key.
  std::optional<std::string> accept_request(const std::string& public_key);
  // Drops every pending request from `public_key`; nothing is saved.
  void decline_requests(const std::string& public_key);
  void set_listen_port(std::optional<uint16_t> port);
  void set_listen_error(std::optional<std::string> error);
  void set_tailnet_name(std::optional<std::string> name);

  // ----- the authorization secret (one slot, newest wins)
  // Stores `secret` valid for 600 seconds from now, replacing the old one.
  void set_authorization_secret(std::string secret);
  // The secret in force; an expired one is dropped.
  std::optional<std::string> pairing_secret();
  // `secret` is still in force and no other device than `public_key` has
  // used it: it is now this device's; true. A new secret is free again.
  bool claim_authorization_secret(const std::string& secret, const std::string& public_key);
  std::optional<Clock::duration> pairing_secret_time_left();

  // ----- direct tickets: the secret ticket key (never saved) and the
  // tickets received from other devices, by relay device id
  // A ticket issued at `now` (whole seconds since 1970) with its key, and
  // the key of a presented one (wumbra::ticket_check), under the current
  // ticket key.
  wumbra::IssuedTicket issue_ticket(uint64_t now) const;
  base::Result<wumbra::Key32> check_ticket(std::span<const std::uint8_t> ticket, uint64_t now,
                                           bool accepting) const;
  // A copy of the entry for `device_id` while it is valid at `now`.
  std::optional<TicketEntry> cached_ticket(const std::string& device_id, Clock::time_point now) const;
  void cache_ticket(const std::string& device_id, TicketEntry entry);
  void drop_ticket(const std::string& device_id);
  // A new ticket key, the ticket cache emptied, and the direct statuses of
  // account devices (keys without the public-key prefix) dropped; one step.
  void reset_tickets();
  // Keeps the cached tickets and the direct statuses of account devices
  // whose relay device id is in `listed`; paired devices' statuses stay.
  void keep_account_devices(const std::set<std::string>& listed);

 private:
  void save_locked();
  void restart_hosting_if_signed_in();

  const std::filesystem::path path_;
  Options options_;
  mutable std::mutex mu_;
  PeersFile file_;
  bool move_aside_ = false;
  std::vector<PendingPairRequest> pending_;
  std::unordered_map<std::string, DirectStatus> direct_;
  std::optional<uint16_t> listen_port_;
  std::optional<std::string> listen_error_;
  std::optional<std::string> tailnet_name_;
  std::optional<std::string> secret_;
  Clock::time_point secret_expires_{};
  std::optional<std::string> secret_used_by_;
  wumbra::Key32 ticket_key_{};
  std::unordered_map<std::string, TicketEntry> tickets_;
};

// A reply from a stored device may carry its descriptor under "invite":
// when that reads and names the same public key as `peer`, the stored entry
// is refreshed from it (refresh_peer); anything else changes nothing.
void peer_take_invite(PeerStore& store, const Peer& peer, const base::codec::Value& reply);

// The process's store over the current app home's `wumbra-peers.json`,
// made on the first use for that home and kept for the process's life.
PeerStore& peer_store();

}  // namespace mirvane::core::peer
