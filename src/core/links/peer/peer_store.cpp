/*
 * Keeps the paired devices and the sharing settings in memory, backed by one file, next to state
 * that ends with the process. The constructor loads the file; a setter for saved data changes
 * file_ under mu_ and writes it before letting go of the lock. A pair request waits in pending_
 * until accept_request turns it into a stored device or decline_requests drops it. set_strict,
 * set_sharing, forget and accept_request then run the hosting hook, once the lock is free. direct_
 * holds paired devices by public key and account devices by relay id, told apart by
 * kPeerKeyPrefix.
 */
#include "core/links/peer/peer_store.h"

#include "base/diag.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store_file.h"
#include "core/links/peer/relay_road.h"
#include "platform/host_name.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace mirvane::core::peer {
namespace {

uint64_t system_unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
               .count();
  // A system clock set before 1970 gives 0 rather than wrapping to a huge unsigned value.
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

// A device can be named in two ways: by the id derived from its public key, or by its relay id
// when it has one.
bool matches(const Peer& p, const std::string& id) {
  return peer_device_id(p.public_key) == id || (p.relay_device_id && *p.relay_device_id == id);
}

bool any_paired(const PeersFile& f) {
  return std::any_of(f.peers.begin(), f.peers.end(), [](const Peer& p) { return !p.pending; });
}

std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// This device's name as the other devices see it by default.
std::string own_name(const PeersFile& f) {
  if (f.device_name && !f.device_name->empty()) return *f.device_name;
  auto host = platform::host_name();
  return host && !host->empty() ? *host : "device";
}

// Two homes on one computer both take its host name: a device whose name
// this one or another stored device shows already gets "name (2)",
// "name (3)"… as its alias here, so every list tells them apart. Only the
// local alias is set: what the devices send each other stays as it was.
std::optional<std::string> distinct_alias(const PeersFile& f, const std::string& key, const std::string& name) {
  const std::string self = own_name(f);
  // An alias hides the name behind it, so only the text in view counts. The entry under `key`
  // itself is skipped, or a device could clash with its own earlier record.
  auto shown = [&](const std::string& n) {
    if (n == self) return true;
    return std::any_of(f.peers.begin(), f.peers.end(),
                       [&](const Peer& p) { return p.public_key != key && p.alias.value_or(p.name) == n; });
  };
  if (!shown(name)) return std::nullopt;
  // Ends because the stored devices are finite. With "Desk" and "Desk (2)" in view, "Desk" gets
  // "Desk (3)".
  for (int i = 2;; ++i) {
    std::string candidate = fmt::format("{} ({})", name, i);
    if (!shown(candidate)) return candidate;
  }
}

// An alias distinct_alias gave for `name`, not one the user chose.
bool numbered_alias_of(const std::optional<std::string>& alias, const std::string& name) {
  if (!alias || !alias->starts_with(name + " (") || !alias->ends_with(')')) return false;
  // Takes the text between " (" and ")". For alias "Desk (12)" and name "Desk" that is 9 - 4 - 3 =
  // 2 characters from index 6, "12". The checks above ensure at least three characters beyond the
  // name, so the length cannot go below zero.
  const std::string n = alias->substr(name.size() + 2, alias->size() - name.size() - 3);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PeerStore::PeerStore(std::filesystem::path path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {
  // Options already has a default clock, but a caller may have set an empty function, and calling
  // that would throw.
  if (!options_.now) options_.now = [] { return Clock::now(); };
  if (!options_.unix_now) options_.unix_now = system_unix_now;
  auto loaded = peer_store_load(path_);
  file_ = std::move(loaded.file);
  move_aside_ = loaded.unusable;
  for (const auto& dropped : loaded.dropped)
    base::diag("the paired devices file has an entry that cannot be read; it is left out and the file kept "
               "aside at the next save: " + dropped);
  ticket_key_ = wumbra::ticket_key_new();
}

// The caller must hold mu_. A failure is only logged, so file_ can be ahead of the disk until a
// later save succeeds.
void PeerStore::save_locked() {
  if (auto s = peer_store_save(path_, file_, move_aside_); !s)
    base::diag("cannot save paired devices: " + s.error().full());
}

// Call this without holding mu_: a hook that reads the store would lock the same mutex twice. A
// store built without hooks skips the restart.
void PeerStore::restart_hosting_if_signed_in() {
  if (options_.signed_in && options_.restart_hosting && options_.signed_in())
    options_.restart_hosting();
}

PeersFile PeerStore::snapshot() const {
  std::lock_guard lock(mu_);
  return file_;
}

int PeerStore::share_mode() const {
  std::lock_guard lock(mu_);
  return !file_.share ? 2 : *file_.share ? 1 : 0;
}

bool PeerStore::strict() const {
  std::lock_guard lock(mu_);
  return file_.strict;
}

Sharing PeerStore::sharing() const {
  std::lock_guard lock(mu_);
  // Works out the mode here instead of calling share_mode, which would lock mu_ again. One lock
  // also means both settings come from the same moment.
  return sharing_of(!file_.share ? 2 : *file_.share ? 1 : 0, file_.strict);
}

std::optional<std::string> PeerStore::device_name() const {
  std::lock_guard lock(mu_);
  return file_.device_name;
}

std::optional<std::string> PeerStore::alias(const std::string& device_id) const {
  std::lock_guard lock(mu_);
  auto it = file_.aliases.find(device_id);
  if (it == file_.aliases.end()) return std::nullopt;
  return it->second;
}

bool PeerStore::is_server(const std::string& device_id) const {
  std::lock_guard lock(mu_);
  return std::find(file_.servers.begin(), file_.servers.end(), device_id) != file_.servers.end();
}

std::optional<Peer> PeerStore::find_paired(const std::string& device_id) const {
  std::lock_guard lock(mu_);
  for (const auto& p : file_.peers)
    if (!p.pending && matches(p, device_id)) return p;
  return std::nullopt;
}

std::vector<PendingPairRequest> PeerStore::pending_requests() const {
  std::lock_guard lock(mu_);
  return pending_;
}

std::optional<DirectStatus> PeerStore::direct_status(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = direct_.find(key);
  if (it == direct_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> PeerStore::listen_port() const {
  std::lock_guard lock(mu_);
  return listen_port_;
}

std::optional<std::string> PeerStore::listen_error() const {
  std::lock_guard lock(mu_);
  return listen_error_;
}

std::optional<std::string> PeerStore::tailnet_name() const {
  std::lock_guard lock(mu_);
  return tailnet_name_;
}

void PeerStore::set_device_name(std::string_view name) {
  std::lock_guard lock(mu_);
  // A name with nothing left after cleaning is stored as absent, and own_name then falls back to
  // the host name.
  file_.device_name = non_empty(clean_device_name(name));
  save_locked();
}

void PeerStore::set_alias(const std::string& device_id, std::string_view alias) {
  std::lock_guard lock(mu_);
  auto cleaned = non_empty(clean_device_name(alias));
  bool matched = false;
  for (auto& p : file_.peers) {
    if (!matches(p, device_id)) continue;
    p.alias = cleaned;
    matched = true;
  }
  // An id starting with "peer:" that matched keeps its alias in the device entry alone. Any other
  // id also goes into the aliases map, even when it matched an entry by relay id, so alias() finds
  // it there. An empty alias clears whichever places apply.
  if (!(device_id.starts_with("peer:") && matched)) {
    if (cleaned) file_.aliases[device_id] = *cleaned;
    else file_.aliases.erase(device_id);
  }
  save_locked();
}

namespace {

// The stored form of a share mode: false, true or absent.
std::optional<bool> stored_share(int mode) {
  // Any mode other than 0 or 1 is stored as undecided.
  return mode == 0 ? std::optional<bool>(false) : mode == 1 ? std::optional<bool>(true) : std::nullopt;
}

}  // namespace

void PeerStore::set_share_mode(int mode) {
  std::lock_guard lock(mu_);
  file_.share = stored_share(mode);
  save_locked();
}

// Returns true when this call turned sharing on, and false when it was on already and nothing was
// written.
base::Result<bool> PeerStore::allow_account_devices() {
  std::lock_guard lock(mu_);
  // An absent share does not equal false, so an undecided setting passes this test and only an
  // explicit "off" is refused.
  if (file_.strict || file_.share == false)
    return base::Error(i18n_translate_owned(
        "this server's sharing settings do not allow access by account devices"));
  if (file_.share == true) return false;
  file_.share = true;
  // Saves directly instead of through save_locked because the caller needs the error.
  if (auto s = peer_store_save(path_, file_, move_aside_); !s) {
    // Only the undecided state reaches this point, so clearing the value restores exactly what was
    // there before.
    file_.share.reset();
    return std::move(s).error();
  }
  return true;
}

void PeerStore::set_strict(bool on) {
  {
    std::lock_guard lock(mu_);
    // Turning strict on has no effect while no device is paired; turning it off works at any time.
    file_.strict = on && any_paired(file_);
    save_locked();
  }
  restart_hosting_if_signed_in();
}

void PeerStore::set_sharing(Sharing s) {
  const SharingSettings settings = sharing_settings(s);
  {
    // Both fields change under one lock, so no reader sees the new share mode with the old strict
    // flag.
    std::lock_guard lock(mu_);
    file_.share = stored_share(settings.share_mode);
    file_.strict = settings.strict;
    save_locked();
  }
  restart_hosting_if_signed_in();
}

void PeerStore::add_server(const std::string& device_id) {
  // is_server takes mu_ itself, so it has to run before the lock below. An id already listed
  // causes no save.
  if (is_server(device_id)) return;
  std::lock_guard lock(mu_);
  file_.servers.push_back(device_id);
  save_locked();
}

void PeerStore::remove_server(const std::string& device_id) {
  if (!is_server(device_id)) return;
  std::lock_guard lock(mu_);
  std::erase(file_.servers, device_id);
  save_locked();
}

void PeerStore::set_relay_device_id(const std::string& public_key,
                                    const std::string& relay_device_id) {
  {
    std::lock_guard lock(mu_);
    // A missing relay id counts as different. When the key is unknown or the id is already stored,
    // the file is not written.
    bool needed = std::any_of(file_.peers.begin(), file_.peers.end(), [&](const Peer& p) {
      return p.public_key == public_key && p.relay_device_id != relay_device_id;
    });
    if (!needed) return;
  }
  std::lock_guard lock(mu_);
  for (auto& p : file_.peers)
    if (p.public_key == public_key) p.relay_device_id = relay_device_id;
  save_locked();
}

void PeerStore::add_pending(const std::string& public_key, std::string_view name,
                            std::vector<Endpoint> endpoints,
                            std::optional<std::string> relay_device_id) {
  std::lock_guard lock(mu_);
  std::optional<Peer> old;
  for (const auto& p : file_.peers)
    if (p.public_key == public_key) {
      // A copy, because the entry is erased next while its alias and date are still needed.
      old = p;
      break;
    }
  std::erase_if(file_.peers, [&](const Peer& p) { return p.public_key == public_key; });
  Peer entry;
  entry.public_key = public_key;
  entry.name = std::string(name);
  entry.endpoints = std::move(endpoints);
  entry.relay_device_id = std::move(relay_device_id);
  entry.pending = true;
  // An earlier alias wins even if the name has changed. Otherwise the name is compared with the
  // remaining entries, and one that is free gets no alias.
  entry.alias = old && old->alias ? old->alias : distinct_alias(file_, public_key, entry.name);
  // Adding a known device again makes it pending but keeps its first date.
  entry.added_at = old ? old->added_at : options_.unix_now();
  file_.peers.push_back(std::move(entry));
  save_locked();
}

void PeerStore::mark_confirmed(const std::string& public_key) {
  std::lock_guard lock(mu_);
  for (auto& p : file_.peers)
    if (p.public_key == public_key) p.pending = false;
  save_locked();
}

void PeerStore::refresh_peer(const Invite& invite) {
  {
    std::lock_guard lock(mu_);
    // An empty endpoint list or a missing relay id in the invite means no news, not a change. A
    // descriptor that brings nothing new ends here without a save.
    bool needed = std::any_of(file_.peers.begin(), file_.peers.end(), [&](const Peer& p) {
      if (p.public_key != invite.public_key) return false;
      return p.name != invite.name ||
             (!invite.endpoints.empty() && p.endpoints != invite.endpoints) ||
             (invite.relay_device_id && p.relay_device_id != invite.relay_device_id);
    });
    if (!needed) return;
  }
  std::lock_guard lock(mu_);
  for (auto& p : file_.peers) {
    if (p.public_key != invite.public_key) continue;
    // Must run before the name is replaced, as the old name shows whether the alias was a numbered
    // one. If "Desk" with alias "Desk (2)" becomes "Den", the alias is worked out again and goes
    // away if "Den" is free. An alias such as "Office" stays.
    if (p.name != invite.name && numbered_alias_of(p.alias, p.name))
      p.alias = distinct_alias(file_, p.public_key, invite.name);
    p.name = invite.name;
    if (!invite.endpoints.empty()) p.endpoints = invite.endpoints;
    if (invite.relay_device_id) p.relay_device_id = invite.relay_device_id;
  }
  save_locked();
}

bool PeerStore::forget(const std::string& public_key) {
  bool removed = false;
  {
    std::lock_guard lock(mu_);
    removed =
        std::erase_if(file_.peers, [&](const Peer& p) { return p.public_key == public_key; }) > 0;
    // Keeps the rule of set_strict: once the last paired device is gone, strict goes off too.
    if (!any_paired(file_)) file_.strict = false;
    save_locked();
  }
  {
    std::lock_guard lock(mu_);
    direct_.erase(public_key);
  }
  restart_hosting_if_signed_in();
  return removed;
}

void PeerStore::set_direct_status(const std::string& key, DirectStatus status) {
  std::lock_guard lock(mu_);
  direct_[key] = std::move(status);
}

bool PeerStore::push_pending_request(PendingPairRequest request) {
  std::lock_guard lock(mu_);
  // Dropping the older request first lets a known requester replace its own entry in a full list.
  // With 20 waiting, a repeat from one of them is accepted, while a new key is refused.
  std::erase_if(pending_,
                [&](const PendingPairRequest& r) { return r.public_key == request.public_key; });
  if (pending_.size() >= kMaxPendingRequests) return false;
  pending_.push_back(std::move(request));
  return true;
}

std::optional<std::string> PeerStore::accept_request(const std::string& public_key) {
  std::optional<PendingPairRequest> request;
  {
    std::lock_guard lock(mu_);
    for (const auto& r : pending_)
      if (r.public_key == public_key) {
        request = r;
        break;
      }
  }
  if (!request) return std::nullopt;
  {
    std::lock_guard lock(mu_);
    const std::string& key = request->invite.public_key;
    std::optional<std::string> alias;
    for (const auto& p : file_.peers)
      if (p.public_key == key) {
        alias = p.alias;
        break;
      }
    std::erase_if(file_.peers, [&](const Peer& p) { return p.public_key == key; });
    Peer entry;
    entry.public_key = key;
    entry.name = request->name;
    entry.endpoints = request->invite.endpoints;
    entry.relay_device_id = request->invite.relay_device_id;
    // Unlike add_pending, accepting a device again gives it a new date; only its alias carries
    // over.
    entry.added_at = options_.unix_now();
    entry.alias = alias ? std::move(alias) : distinct_alias(file_, key, entry.name);
    file_.peers.push_back(std::move(entry));
    save_locked();
  }
  // decline_requests takes mu_ itself, so the block above has to end first. It also comes after
  // the save, so the request stays listed until the device is stored.
  decline_requests(public_key);
  base::diag("pairing accepted", {{"device", request->name}});
  restart_hosting_if_signed_in();
  return request->name;
}

void PeerStore::decline_requests(const std::string& public_key) {
  std::lock_guard lock(mu_);
  std::erase_if(pending_, [&](const PendingPairRequest& r) { return r.public_key == public_key; });
}

void PeerStore::set_listen_port(std::optional<uint16_t> port) {
  std::lock_guard lock(mu_);
  listen_port_ = port;
}

void PeerStore::set_listen_error(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  listen_error_ = std::move(error);
}

void PeerStore::set_tailnet_name(std::optional<std::string> name) {
  std::lock_guard lock(mu_);
  tailnet_name_ = std::move(name);
}

void PeerStore::set_authorization_secret(std::string secret) {
  // The clock is a caller's function, so it is read before the lock is taken.
  const auto expires = options_.now() + kAuthorizationLifetime;
  std::lock_guard lock(mu_);
  secret_ = std::move(secret);
  secret_expires_ = expires;
  // Forgets who used the previous secret, so that any device may claim the new one.
  secret_used_by_.reset();
}

bool PeerStore::claim_authorization_secret(const std::string& secret, const std::string& public_key) {
  const auto now = options_.now();
  std::lock_guard lock(mu_);
  // The sizes are compared first because CRYPTO_memcmp reads the given length from both buffers.
  // Its running time does not depend on where the bytes differ, so a wrong guess learns nothing
  // from timing. A secret is refused from the exact moment of expiry.
  if (!secret_ || secret_->size() != secret.size() || now >= secret_expires_ ||
      CRYPTO_memcmp(secret_->data(), secret.data(), secret.size()) != 0)
    return false;
  // The device that claimed the secret may claim it again, for example on a retry. After A has
  // claimed it, A still gets true and B gets false until a new secret is set.
  if (secret_used_by_ && *secret_used_by_ != public_key) return false;
  secret_used_by_ = public_key;
  return true;
}

std::optional<std::string> PeerStore::pairing_secret() {
  const auto now = options_.now();
  std::lock_guard lock(mu_);
  if (!secret_) return std::nullopt;
  if (now < secret_expires_) return secret_;
  secret_.reset();
  return std::nullopt;
}

std::optional<PeerStore::Clock::duration> PeerStore::pairing_secret_time_left() {
  if (!pairing_secret()) return std::nullopt;
  const auto now = options_.now();
  std::lock_guard lock(mu_);
  // The lock was free since pairing_secret returned, so another call may have dropped the secret
  // meanwhile.
  if (!secret_) return std::nullopt;
  // The clock is read again after the validity check and may have passed the expiry by then; the
  // result is zero in that case, not negative.
  return std::max(secret_expires_ - now, Clock::duration::zero());
}

void peer_take_invite(PeerStore& store, const Peer& peer, const base::codec::Value& reply) {
  const base::codec::Value* invite = reply.find("invite");
  if (!invite || !invite->is_string()) return;
  auto parsed = parse_authorization_code(invite->as_string());
  // A device may refresh only its own entry: a descriptor with another public key is ignored.
  if (!parsed || parsed->public_key != peer.public_key) return;
  store.refresh_peer(*parsed);
}

wumbra::IssuedTicket PeerStore::issue_ticket(uint64_t now) const {
  std::lock_guard lock(mu_);
  return wumbra::ticket_issue(ticket_key_, now);
}

base::Result<wumbra::Key32> PeerStore::check_ticket(std::span<const std::uint8_t> ticket, uint64_t now,
                                                    bool accepting) const {
  std::lock_guard lock(mu_);
  return wumbra::ticket_check(ticket_key_, ticket, now, accepting);
}

std::optional<TicketEntry> PeerStore::cached_ticket(const std::string& device_id,
                                                    Clock::time_point now) const {
  std::lock_guard lock(mu_);
  auto it = tickets_.find(device_id);
  // An entry is no longer valid at valid_until itself. Expired ones are not removed here; they
  // stay until replaced, dropped or cleared.
  if (it == tickets_.end() || !(now < it->second.valid_until)) return std::nullopt;
  return it->second;
}

void PeerStore::cache_ticket(const std::string& device_id, TicketEntry entry) {
  std::lock_guard lock(mu_);
  tickets_[device_id] = std::move(entry);
}

void PeerStore::drop_ticket(const std::string& device_id) {
  std::lock_guard lock(mu_);
  tickets_.erase(device_id);
}

void PeerStore::reset_tickets() {
  std::lock_guard lock(mu_);
  // Overwrites the old key bytes before the new key takes their place. The lock is held
  // throughout, so no ticket is issued or checked between the two.
  wumbra::wipe(ticket_key_.data(), ticket_key_.size());
  ticket_key_ = wumbra::ticket_key_new();
  tickets_.clear();
  std::erase_if(direct_, [](const auto& kv) { return !kv.first.starts_with(kPeerKeyPrefix); });
}

void PeerStore::keep_account_devices(const std::set<std::string>& listed) {
  std::lock_guard lock(mu_);
  std::erase_if(tickets_, [&](const auto& kv) { return !listed.contains(kv.first); });
  // Keys with the public-key prefix belong to paired devices and are kept whatever the account
  // list says. tickets_ is keyed by relay id alone and needs no such test.
  std::erase_if(direct_, [&](const auto& kv) {
    return !kv.first.starts_with(kPeerKeyPrefix) && !listed.contains(kv.first);
  });
}

PeerStore& peer_store() {
  // One store per app home, each made on its first use and never destroyed
  // (references handed out stay valid): a process whose MIRVANE_HOME changes
  // reads and writes the new home's devices, never the first home's.
  static std::mutex mu;
  static auto& stores = *new std::map<std::filesystem::path, std::unique_ptr<PeerStore>>;
  // Worked out on each call, so a changed home leads to a different store.
  const std::filesystem::path file = app_home_dir() / "wumbra-peers.json";
  std::lock_guard lock(mu);
  // Inserts an empty pointer for a new path. If building the store throws, the pointer stays empty
  // and the next call tries again. The lock covers the building too, so two first callers share
  // one store.
  auto& store = stores[file];
  if (!store) {
    // Changes of sharing and of who may connect restart relay hosting.
    PeerStore::Options o;
    o.signed_in = relay_signed_in;
    o.restart_hosting = relay_restart_hosting_if_signed_in;
    store = std::make_unique<PeerStore>(file, std::move(o));
  }
  return *store;
}

}  // namespace mirvane::core::peer
