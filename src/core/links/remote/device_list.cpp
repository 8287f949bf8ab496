/*
 * Builds one device list from the relay's account list, the paired devices and the SSH servers,
 * and answers questions about it. paired_devices runs first, account_devices writes what the relay
 * knows into those entries and returns the rest, and collect_command_devices joins them with the
 * SSH servers. The lookup, the reachability and route tests and the status text then work from the
 * fields of Device alone. devices_listing and devices_listing_json turn the same entries and
 * statuses into text for a terminal or JSON.
 */
#include "core/links/remote/device_list.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/relay_refresh.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_contact.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// devices_listing compares the status with this very text to decide whether workspaces are
// printed, so a status that means sharing must come from this constant.
constexpr char kSharing[] = "online, files can be sent and fetched";
constexpr char kNotSharing[] = "online, not sharing (turn on \u201cShare this machine\u201d there)";

// Compares with four ASCII characters, so bytes of a multi-byte UTF-8 character are never taken
// for blanks.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string join_names(const std::vector<const Device*>& list, std::string_view sep) {
  std::string out;
  for (const auto* d : list) {
    if (!out.empty()) out += sep;
    out += d->name;
  }
  return out;
}

}  // namespace

std::vector<Device> ssh_server_devices() {
  std::vector<Device> out;
  for (const SshServer& s : ssh_servers_list()) {
    Device d;
    d.id = ssh_device_id(s.id);
    d.name = s.name;
    // Set without asking the server; a failed contact shows only through `offline_reason`.
    d.shares = true;
    d.ssh = true;
    // Offline while the latest attempt to reach it failed, with its reason.
    if (auto contact = ssh_last_contact(s.id); contact && contact->error) d.offline_reason = contact->error;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Device> paired_devices() {
  peer::PeerStore& store = peer::peer_store();
  std::vector<Device> out;
  for (const auto& p : store.snapshot().peers) {
    Device d;
    d.id = peer::peer_device_id(p.public_key);
    d.name = p.alias ? *p.alias : p.name;
    // Set for every paired entry, also when false: the presence of a value is what tells the tests
    // below that a pairing record exists.
    d.peer_pending = p.pending;
    // Without a status the entry stays unshared and has no round trip; account_devices may still
    // turn sharing on. With one, the outer optional is set even if the inner time was never
    // measured.
    if (auto status = store.direct_status(p.public_key)) {
      d.direct_rtt_ms = status->rtt_ms;
      d.shares = status->share;
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Device> account_devices(std::vector<Device>& paired) {
  std::vector<Device> out;
  if (!remote::signed_in()) return out;
  const auto peers = peer::peer_store().snapshot().peers;
  // A list the relay gave before it stopped answering says nothing of now.
  const std::optional<std::string> unreachable = remote::relay_devices_unreachable();
  for (const auto& info : remote::relay_devices_snapshot()) {
    if (info.is_self) continue;
    // A paired device that the account also lists is one entry: the paired
    // one, which learns what the relay knows of it.
    Device* same = nullptr;
    // The match takes two steps: the stored peer with this relay id gives the public key, and the
    // device id made from that key finds the entry in `paired`.
    for (const auto& p : peers) {
      if (!p.relay_device_id || *p.relay_device_id != info.id) continue;
      const std::string id = peer::peer_device_id(p.public_key);
      for (auto& d : paired)
        if (d.id == id) same = &d;
    }
    // Refers into `paired` or to the new last element of `out`; neither vector grows again before
    // this pass ends, so the reference holds.
    Device& d = same ? *same : out.emplace_back();
    if (!same) {
      d.id = info.id;
      d.name = info.name;
    }
    d.via_account = true;
    // With the relay unreachable, an entry last listed as online becomes offline with the reason
    // attached; one already listed as offline gets no reason.
    d.account_online = info.online && !unreachable;
    if (info.online && unreachable) d.offline_reason = unreachable;
    // Joined with the old value, so a paired device that reported sharing over its direct link
    // keeps it whatever the relay lists.
    d.shares = d.shares || info.publishes("mirvane.host");
    // Without the relay-carried services (strict there) only a paired link
    // reaches it.
    d.requires_pairing = !same && !info.publishes("mirvane");
    d.relay_rtt = remote::relay_rtt_recent(info.id);
  }
  return out;
}

std::vector<Device> collect_command_devices() {
  // The account's devices, then the paired devices and the SSH servers.
  std::vector<Device> paired = paired_devices();
  // Must come before `paired` is moved from, because it updates those entries in place.
  std::vector<Device> out = account_devices(paired);
  for (auto& d : paired) out.push_back(std::move(d));
  for (auto& d : ssh_server_devices()) out.push_back(std::move(d));
  return out;
}

// An entry that says no does not end the search, since a later one with the same id may say yes.
bool listed_device_reachable(const std::vector<Device>& devices, std::string_view device) {
  for (const auto& d : devices) {
    if (d.id != device || d.is_self) continue;
    if (d.ssh) return true;
    if (!d.shares || d.requires_pairing) continue;
    const bool has_peer = d.peer_pending.has_value();
    const bool pending = has_peer && *d.peer_pending;
    // Online, a device without a pairing record needs the account route, and a paired one needs a
    // finished pairing or that route. A pending one without it is passed over even if a direct
    // round trip was measured. Otherwise the direct link decides, which a pending pairing rules
    // out.
    if (d.account_online) {
      if (!has_peer && d.via_account) return true;
      if (has_peer) {
        if (!pending || d.via_account) return true;
        continue;
      }
    } else if (pending) {
      continue;
    }
    // A direct round trip was measured.
    if (d.direct_rtt_ms && *d.direct_rtt_ms) return true;
  }
  return false;
}

bool listed_device_reachable(std::string_view device) {
  std::vector<Device> paired = paired_devices();
  // Returns only entries without a pairing match; merged ones stay in `paired` with the direct
  // status they already have.
  std::vector<Device> listed = account_devices(paired);
  // An account device's direct link is measured under its relay id.
  for (auto& d : listed)
    if (auto status = peer::peer_store().direct_status(d.id)) d.direct_rtt_ms = status->rtt_ms;
  for (auto& d : paired) listed.push_back(std::move(d));
  return listed_device_reachable(listed, device);
}

base::Result<Device> find_device_by_name(const std::vector<Device>& devices, std::string_view text) {
  // Used for names only; the id test and the error messages take the text as typed.
  const std::string want = base::unicode_lower(base::trim_unicode_space(text));
  if (devices.empty()) return base::make_error("no other devices are connected (Settings \u2192 Devices)");
  std::vector<std::string> lowered;
  for (const auto& d : devices) lowered.push_back(base::unicode_lower(d.name));
  // The id is compared as typed: no case or blanks forgiven.
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (lowered[i] == want || devices[i].id == text) return devices[i];
  // Reached only without an exact match, so "desk" finds Desk even when a Desktop is listed. Blank
  // text is a prefix of every name: it picks the device when there is just one, and is ambiguous
  // otherwise.
  std::vector<const Device*> starts;
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (lowered[i].starts_with(want)) starts.push_back(&devices[i]);
  if (starts.size() == 1) return *starts.front();
  if (starts.size() > 1)
    return base::make_error("\u201c{}\u201d could be {}", text, join_names(starts, " or "));
  std::vector<const Device*> all;
  for (const auto& d : devices) all.push_back(&d);
  return base::make_error("no device called \u201c{}\u201d; connected: {}", text, join_names(all, ", "));
}

// Decides one entry by the same cases as listed_device_reachable, except that SSH is tested before
// `is_self`.
bool device_accepts_files(const Device& d) {
  if (d.ssh) return true;
  if (d.is_self || !d.shares || d.requires_pairing) return false;
  if (d.account_online) {
    // No pairing record and no account route leaves the choice to the direct round trip at the
    // end.
    if (!d.peer_pending) {
      if (d.via_account) return true;
    } else {
      return !*d.peer_pending || d.via_account;
    }
  } else if (d.peer_pending && *d.peer_pending) {
    return false;
  }
  return d.direct_rtt_ms && d.direct_rtt_ms->has_value();
}

// A pending pairing or a missing direct time rules the direct link out first; after that, an
// absent relay time or an offline account leaves nothing to compare with.
bool prefers_direct_route(const Device& d) {
  if (d.peer_pending && *d.peer_pending) return false;
  if (!d.direct_rtt_ms || !d.direct_rtt_ms->has_value()) return false;
  if (!d.relay_rtt || !d.account_online) return true;
  // Doubling in 64 bits caps the relay's time rather than wrapping it.
  const uint64_t doubled = std::min<uint64_t>(uint64_t{*d.relay_rtt} * 2, UINT32_MAX);
  // Direct wins a tie: 40 against a relay time of 20 gives 40 <= 40, while against 19 it gives 40
  // <= 38 and the relay is chosen.
  return uint64_t{**d.direct_rtt_ms} <= doubled;
}

std::string device_status_text(const Device& d) {
  // An SSH server is still tried on every use; it shows how the last try went.
  if (d.ssh && d.offline_reason) return "offline: " + *d.offline_reason;
  if (device_accepts_files(d)) return kSharing;
  // Covers whatever keeps an online device from taking files, such as a pairing that is still
  // pending, and not just sharing being off.
  if (d.is_self || d.account_online) return kNotSharing;
  if (d.direct_rtt_ms && d.direct_rtt_ms->has_value() && !(d.peer_pending && *d.peer_pending))
    return kNotSharing;
  // Comes after the direct-link test, so an unreachable relay is not given as the reason while a
  // direct round trip is known.
  if (d.offline_reason) return "offline: " + *d.offline_reason;
  return "offline";
}

std::string sharing_line(peer::Sharing sharing) {
  using peer::Sharing;
  switch (sharing) {
    case Sharing::on:
      return i18n_translate_owned("Sharing: on (paired devices, and the account's devices through the relay)");
    case Sharing::off:
      return i18n_translate_owned("Sharing: off (no other device can use this one)");
    case Sharing::strict: break;
  }
  return i18n_translate_owned("Sharing: strict (paired devices only, over their end-to-end encrypted link)");
}

std::string devices_listing(const std::vector<Device>& devices, std::string_view local_name,
                            peer::Sharing sharing, const DeviceWorkspaces& workspaces) {
  if (devices.empty())
    return "No other devices are connected (Settings \u2192 Devices in Mirvane).\n" + sharing_line(sharing);
  // Names come from the devices themselves and the relay: printed on a
  // terminal, their control characters must not act.
  std::string out = fmt::format("This device: {}\n{}\n", base::visible_text(local_name), sharing_line(sharing));
  for (const auto& d : devices) {
    const std::string status = device_status_text(d);
    // The leading newline puts a blank line before each entry; the trim at the end removes the
    // last newline of the whole text.
    out += fmt::format("\n{} ({})\n", base::visible_text(d.name), status);
    // An SSH server whose last contact failed stops here although device_accepts_files says yes to
    // it, because its status is the offline text.
    if (status != kSharing) continue;
    auto listed = workspaces.find(d.id);
    if (listed == workspaces.end()) {
      out += "  workspaces unavailable\n";
    } else if (listed->second.empty()) {
      out += "  no workspaces\n";
    } else {
      for (const Workspace& ws : listed->second) {
        out += fmt::format("  workspace \u201c{}\u201d\n", base::visible_text(ws.title));
        for (const auto& folder : ws.projects) out += fmt::format("    {}\n", base::visible_text(folder.string()));
      }
    }
  }
  while (!out.empty() && is_space(out.back())) out.pop_back();
  return out;
}

std::string devices_listing_json(const std::vector<Device>& devices, std::string_view local_name,
                                 peer::Sharing sharing) {
  namespace codec = base::codec;
  codec::Value list = codec::Value::array();
  for (const auto& d : devices) {
    codec::Value entry = codec::Value::object();
    entry.set("id", d.id);
    entry.set("name", d.name);
    entry.set("status", device_status_text(d));
    list.push_back(std::move(entry));
  }
  codec::Value out = codec::Value::object();
  out.set("this_device", std::string(local_name));
  out.set("sharing", std::string(peer::sharing_word(sharing)));
  out.set("devices", std::move(list));
  auto text = codec::to_json(out);
  // If encoding fails the caller still gets valid JSON.
  return text.ok() ? std::move(text).value() : std::string("null");
}

// The unit is chosen before rounding, so 1048575 gives "1024.0 KB". MB is the largest unit:
// 1073741824 gives "1024.0 MB".
std::string transfer_size_text(uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

}  // namespace mirvane::core
