// The rules of the Devices page over the device list: which devices are
// listed and in which order, and what each row shows (status, summary,
// route badges, reachability note, encryption control, actions,
// confirmation, update control, status dot). Plain C++; every text is
// translated here, the widgets only draw what these return.
#pragma once

#include "core/model/devices/device_entry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The single pending confirmation of the Settings window.
struct SettingsConfirm {
  enum class Kind : uint8_t { SignOut, Unpair, Revoke, RemoveSshServer };
  Kind kind = Kind::SignOut;
  // Unpair: the peer's public key; Revoke: the device id; RemoveSshServer:
  // the server id; SignOut: empty.
  std::string payload;
  bool operator==(const SettingsConfirm&) const = default;
};

// A server update asked of another device.
struct RemoteUpdate {
  enum class Kind : uint8_t { Requested, Restarting, Scheduled, Failed };
  Kind kind = Kind::Requested;
  // The version (Restarting, Scheduled) or the failure (Failed).
  std::string text;
  bool operator==(const RemoteUpdate&) const = default;
};

using core::peer::Device;

bool device_pending(const Device& d);
bool device_paired(const Device& d);
bool device_measured(const Device& d);
// This computer, an SSH server, online through the account, or measured
// directly and not pending.
bool device_reachable(const Device& d);
// The direct link is the route in use: measured and not pending, and no
// relay measurement to beat it (or not online through it), or a direct
// round trip at most twice the relay's (a relay value of 2^31 or more
// sets no limit).
bool device_prefers_direct(const Device& d);

// The devices the page lists: neither this computer nor SSH servers;
// reachable ones first, then by lowercased name (full Unicode mapping,
// byte order), the service's order kept for equal keys.
std::vector<Device> listed_devices(const std::vector<Device>& devices);

// Whole minutes left of an authorization code, rounded up, at least 1.
uint64_t invite_minutes_left(uint64_t secs);

std::string device_status_text(const Device& d);
// Application tag, status and version (or the older-version hint) joined
// by " · ". `supports_bots` is the hub mirror's answer for the device.
std::string device_summary(const Device& d, bool supports_bots);

struct RouteBadge {
  std::string text;
  bool active = false;
  bool operator==(const RouteBadge&) const = default;
};
// The direct badge, then the cloud badge, each when it applies.
std::vector<RouteBadge> device_route_badges(const Device& d);

// Why a paired device's last direct attempt failed, in words the user can
// act on; none unless it failed with a note.
std::optional<std::string> device_reachability_note(const Device& d);

enum class EncryptionControl : uint8_t {
  None,
  // "End-to-end encrypted": asks to turn it off (enabled only through
  // the account).
  On,
  // "Turn on end-to-end encryption": pairs with the account device.
  Off,
};
EncryptionControl device_encryption_control(const Device& d);
// "e2e-on" can be clicked.
bool device_encryption_switchable(const Device& d);

struct DeviceActions {
  bool remove_peer = false;
  // The remove button reads "Cancel" (a pending request, withdrawn at once).
  bool remove_is_cancel = false;
  bool revoke = false;
  bool operator==(const DeviceActions&) const = default;
};
DeviceActions device_actions(const Device& d);

// The text of the confirmation open on this row, none when `confirm`
// concerns another row or page.
std::optional<std::string> device_confirmation(const Device& d, const std::optional<SettingsConfirm>& confirm);

struct UpdateControl {
  enum class Kind : uint8_t { None, Offer, Updating, Restarting, Scheduled, Retry };
  Kind kind = Kind::None;
  // The button's label or the line's text.
  std::string text;
  // "The update failed: …" under the summary after a failed update.
  std::optional<std::string> failure_line;
  bool operator==(const UpdateControl&) const = default;
};
// `latest`: the newest server version known; without one the target is
// this program's own version.
UpdateControl device_update_control(const Device& d, const std::map<std::string, RemoteUpdate>& updates,
                                    const std::optional<std::string>& latest);

enum class StatusDot : uint8_t { Success, Warning, Muted };
StatusDot device_status_dot(const Device& d);

}  // namespace mirvane::desktop
