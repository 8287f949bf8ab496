/*
 * Derives what a device row shows from one Device record, without keeping any state between calls.
 * The small predicates at the top (pending, paired, measured, reachable, prefers direct) feed the
 * later functions, so changing one shifts ordering, texts, badges and controls together. Pending
 * confirmations and remote updates are passed in by the caller and matched to the row by id or
 * public key. In most functions the order of the tests decides which of several true conditions is
 * shown.
 */
#include "desktop/settings/device_rows.h"

#include "base/unicode_case.h"
#include "core/model/version.h"
#include "core/model/i18n/i18n.h"
#include "core/links/server_updater/release_index.h"

#include <algorithm>

namespace mirvane::desktop {

using core::i18n_translate_fmt;
using core::i18n_translate_owned;

// A device without a peer record is neither pending nor paired, so one predicate is not the
// negation of the other.
bool device_pending(const Device& d) { return d.peer && d.peer->pending; }
bool device_paired(const Device& d) { return d.peer && !d.peer->pending; }
bool device_measured(const Device& d) { return d.direct && d.direct->rtt_ms; }

// Being pending only cancels the direct measurement; a pending device that is online through the
// account still counts as reachable.
bool device_reachable(const Device& d) {
  return d.is_self || d.ssh || d.account_online || (device_measured(d) && !device_pending(d));
}

bool device_prefers_direct(const Device& d) {
  if (device_pending(d) || !device_measured(d)) return false;
  if (!d.relay_rtt || !d.account_online) return true;
  // The direct route may cost up to double: with a relay time of 40 ms, 80 ms direct still wins
  // and 81 ms does not. The limit test before the doubling keeps the product below 2^32. The
  // direct time is known to be set at this point, since unmeasured devices returned at the top.
  const uint64_t relay = *d.relay_rtt;
  if (relay >= (uint64_t{1} << 31)) return true;
  return uint64_t{*d.direct->rtt_ms} <= 2 * relay;
}

std::vector<Device> listed_devices(const std::vector<Device>& devices) {
  // Holds the lowercased name so that it is computed once per device, not at every comparison. The
  // pointers refer to elements of `devices`, which stays unchanged until the copies are made
  // below.
  struct Keyed {
    bool reachable;
    std::string key;
    const Device* device;
  };
  std::vector<Keyed> keyed;
  for (const Device& d : devices)
    if (!d.is_self && !d.ssh) keyed.push_back({device_reachable(d), base::unicode_lower(d.name), &d});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.reachable != b.reachable) return a.reachable;
    return a.key < b.key;
  });
  std::vector<Device> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) out.push_back(*k.device);
  return out;
}

// 0 gives 1, 60 gives 1 and 61 gives 2. Adding the remainder's minute after the division avoids
// the overflow that `secs + 59` would have near the top of the range.
uint64_t invite_minutes_left(uint64_t secs) { return std::max<uint64_t>(1, secs / 60 + (secs % 60 != 0 ? 1 : 0)); }

std::string device_status_text(const Device& d) {
  // Pending and pairing-required come before reachability, because a device may be online through
  // the account and still be in either condition, which tells the user more than its sharing
  // state.
  if (device_pending(d)) return i18n_translate_owned("waiting for it to accept");
  if (d.requires_pairing) return i18n_translate_owned("only accepts end-to-end encrypted devices");
  if (device_reachable(d)) return i18n_translate_owned(d.shares ? "shares agents and threads" : "not sharing");
  if (d.via_account) return i18n_translate_owned("offline");
  return i18n_translate_owned("not reachable on this network");
}

std::string device_summary(const Device& d, bool supports_bots) {
  std::vector<std::string> parts;
  if (d.app && *d.app != "mirvane") parts.push_back(*d.app == "tessary" ? std::string("Tessary") : *d.app);
  parts.push_back(device_status_text(d));
  // The hint stands in for a missing version, and only when nothing else shows the server to be
  // recent: neither self-update nor bot support.
  if (d.version)
    parts.push_back("v" + *d.version);
  else if (device_reachable(d) && d.shares && !d.ssh && !d.self_update && !supports_bots)
    parts.push_back(i18n_translate_owned("older version — update on server"));
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

std::vector<RouteBadge> device_route_badges(const Device& d) {
  std::vector<RouteBadge> out;
  // When both badges appear, exactly one is active, as the cloud badge takes the opposite of this
  // flag. A paired device with no measurement that is offline in the account gets a single
  // inactive direct badge, so there may be no active one at all.
  const bool direct = device_prefers_direct(d);
  if (!device_pending(d) && (device_paired(d) || device_measured(d))) {
    std::string label = i18n_translate_owned("Direct");
    if (d.direct && d.direct->endpoint) {
      switch (d.direct->endpoint->kind) {
        case core::peer::NetKind::lan: label = "LAN"; break;
        case core::peer::NetKind::tailscale: label = "Tailscale"; break;
        case core::peer::NetKind::custom: label = "Direct"; break;
      }
    }
    const bool measured = device_measured(d);
    // A LAN endpoint measured at 4 ms reads "LAN 4 ms"; a paired device without a measurement
    // shows a dash instead of the time.
    out.push_back({measured ? label + " " + std::to_string(*d.direct->rtt_ms) + " ms" : label + " —", direct});
  }
  if (d.via_account && d.account_online) {
    std::string text = d.relay_rtt ? i18n_translate_fmt("Cloud {ms} ms", {{"ms", std::to_string(*d.relay_rtt)}})
                                   : i18n_translate_owned("Cloud —");
    out.push_back({std::move(text), !direct});
  }
  return out;
}

std::optional<std::string> device_reachability_note(const Device& d) {
  if (!d.direct || !device_paired(d) || d.direct->rtt_ms || !d.direct->note) return std::nullopt;
  const std::string& note = *d.direct->note;
  // Matching is done on a lowercased copy, while the fallback text quotes the note as received.
  // The first matching word wins, so a note containing both "blocked" and "refused" gets the macOS
  // permission advice.
  const std::string lower = base::unicode_lower(note);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("blocked") || has("permission"))
    return i18n_translate_owned(
        "Not reachable on this network: on macOS allow Mirvane in System Settings → Privacy & Security → Local "
        "Network, on both machines.");
  if (has("timed out"))
    return i18n_translate_owned(
        "No answer on this network: guest or office Wi-Fi may keep devices apart, or a VPN takes the LAN traffic. "
        "Tailscale works around both.");
  if (has("refused"))
    return i18n_translate_owned(
        "Found it, but the connection was refused: its Mirvane may be closed, outdated, or blocked by a firewall.");
  if (has("no address")) return i18n_translate_owned("It has no LAN or Tailscale address to reach it at.");
  return i18n_translate_fmt("Not reachable directly: {note}", {{"note", note}});
}

EncryptionControl device_encryption_control(const Device& d) {
  if (device_pending(d)) return EncryptionControl::None;
  if (device_paired(d)) return EncryptionControl::On;
  // With pairing required, the control is offered even while the device is offline. An unset `app`
  // compares unequal to the name, so such a device gets no control.
  if (!d.peer && d.via_account && (d.requires_pairing || d.account_online) && d.app == "mirvane")
    return EncryptionControl::Off;
  return EncryptionControl::None;
}

bool device_encryption_switchable(const Device& d) { return device_paired(d) && d.via_account; }

DeviceActions device_actions(const Device& d) {
  DeviceActions a;
  // A paired device that also belongs to the account gets no remove button: its pairing is ended
  // through the encryption control, which device_encryption_switchable enables in just that case.
  // A pending one in the account has both cancel and revoke.
  a.remove_peer = d.peer && (device_pending(d) || !d.via_account);
  a.remove_is_cancel = a.remove_peer && device_pending(d);
  a.revoke = d.via_account;
  return a;
}

std::optional<std::string> device_confirmation(const Device& d, const std::optional<SettingsConfirm>& confirm) {
  if (!confirm) return std::nullopt;
  // Unpair is matched by the peer's public key and Revoke by the device id, so the payload has to
  // be read according to the kind. The wording depends on the account, because a device in it
  // remains reachable after unpairing.
  if (confirm->kind == SettingsConfirm::Kind::Unpair && d.peer && d.peer->public_key == confirm->payload)
    return i18n_translate_fmt(d.via_account
                                  ? "Turn off end-to-end encryption with {name}? It stays reachable through the account."
                                  : "Remove {name}? It can no longer reach this device, nor this device it.",
                              {{"name", d.name}});
  if (confirm->kind == SettingsConfirm::Kind::Revoke && confirm->payload == d.id)
    return i18n_translate_fmt("Remove {name} from the account? It has to sign in again to come back.",
                              {{"name", d.name}});
  return std::nullopt;
}

UpdateControl device_update_control(const Device& d, const std::map<std::string, RemoteUpdate>& updates,
                                    const std::optional<std::string>& latest) {
  UpdateControl c;
  // A recorded update takes precedence over any new offer, whatever the device's current
  // reachability or version; an offer can appear only once the caller's map has no entry for this
  // id.
  if (auto it = updates.find(d.id); it != updates.end()) {
    const RemoteUpdate& u = it->second;
    switch (u.kind) {
      case RemoteUpdate::Kind::Requested:
        c.kind = UpdateControl::Kind::Updating;
        c.text = i18n_translate_owned("Updating…");
        break;
      case RemoteUpdate::Kind::Restarting:
        c.kind = UpdateControl::Kind::Restarting;
        c.text = i18n_translate_fmt("Restarting to v{version}…", {{"version", u.text}});
        break;
      case RemoteUpdate::Kind::Scheduled:
        c.kind = UpdateControl::Kind::Scheduled;
        c.text = i18n_translate_fmt("Will update to v{version} when idle", {{"version", u.text}});
        break;
      case RemoteUpdate::Kind::Failed:
        c.kind = UpdateControl::Kind::Retry;
        c.text = i18n_translate_owned("Retry update");
        c.failure_line = i18n_translate_fmt("The update failed: {error}", {{"error", u.text}});
        break;
    }
    return c;
  }
  const std::string target = latest.value_or(core::kVersion);
  // A device that reports no version gets no offer, as there is nothing to compare the target
  // with.
  if (device_reachable(d) && d.shares && !d.ssh && d.self_update && d.version &&
      core::server_version_is_newer(target, *d.version)) {
    c.kind = UpdateControl::Kind::Offer;
    c.text = i18n_translate_fmt("Update to v{version}", {{"version", target}});
  }
  return c;
}

StatusDot device_status_dot(const Device& d) {
  // The same condition as device_reachable, tested before pending: a pending device online through
  // the account shows Success although its status text says it is waiting.
  if (d.is_self || d.ssh || d.account_online || (device_measured(d) && !device_pending(d))) return StatusDot::Success;
  if (device_pending(d)) return StatusDot::Warning;
  return StatusDot::Muted;
}

}  // namespace mirvane::desktop
