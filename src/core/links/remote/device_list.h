// The devices the control commands name or list: the account's and paired
// devices and the configured SSH servers; the lookup
// of a device by what a user typed; the listing of `devices`.
#pragma once

#include "base/result.h"
#include "core/links/peer/sharing.h"
#include "core/model/workspaces/workspace.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct Device {
  std::string id;
  std::string name;
  bool is_self = false;
  bool via_account = false;
  bool account_online = false;
  bool shares = false;
  bool requires_pairing = false;
  bool ssh = false;
  // The paired-device record's `pending`, when there is one.
  std::optional<bool> peer_pending;
  // The last direct link's measured round trip, when there is a record.
  std::optional<std::optional<uint32_t>> direct_rtt_ms;
  // The relay's measured round trip to the device, when known.
  std::optional<uint32_t> relay_rtt;
  // Why the device counts as offline though it was last seen online (the
  // relay or the server cannot be reached), shown with its status.
  std::optional<std::string> offline_reason;
};

// One entry per server of `ssh.json` in the app home, in stored order:
// id "ssh:" + the server's `id`, its name, sharing, offline with the
// reason when the latest attempt to reach it failed. An unreadable file
// lists none.
std::vector<Device> ssh_server_devices();
// One entry per stored paired device, in stored order: its device id, its
// alias or name, its pending flag and its direct status.
std::vector<Device> paired_devices();
// The account's other devices as the relay last listed them; an entry that
// is also paired updates that entry of `paired` instead.
std::vector<Device> account_devices(std::vector<Device>& paired);
// The device list of the control commands.
std::vector<Device> collect_command_devices();

// Whether an entry of the account's or the paired devices' list with id
// `device` can be called now: over the relay (an online account device,
// or a paired one no longer pending) or over its direct link (a measured
// round trip). Entries that do not share, or that need pairing first,
// never count.
bool listed_device_reachable(const std::vector<Device>& devices, std::string_view device);
// The same over this process's lists (collect_command_devices without the
// SSH servers).
bool listed_device_reachable(std::string_view device);

// Finds the device a user named: exact name (any letter case) or id, else
// the one name that begins with the text.
base::Result<Device> find_device_by_name(const std::vector<Device>& devices, std::string_view text);

bool device_accepts_files(const Device& d);
// Whether the device is shown as reached over its direct link (true) or
// through the relay (false).
bool prefers_direct_route(const Device& d);
// The status text of a device in the listing.
std::string device_status_text(const Device& d);

// The workspaces that the devices able to take files answered with, by
// device id; a device missing here did not answer in time.
using DeviceWorkspaces = std::map<std::string, std::vector<Workspace>>;

// The line of this device's sharing in the `devices` reply (translated).
std::string sharing_line(peer::Sharing sharing);

// The `devices` reply; `local_name` names this device, `sharing` is its
// own sharing, `workspaces` what each device able to take files listed.
std::string devices_listing(const std::vector<Device>& devices, std::string_view local_name,
                            peer::Sharing sharing, const DeviceWorkspaces& workspaces);
// The same as JSON text: {"this_device": name, "sharing": "on"|"off"|
// "strict", "devices": [{"id", "name", "status"}]}, names as the devices
// gave them.
std::string devices_listing_json(const std::vector<Device>& devices, std::string_view local_name,
                                 peer::Sharing sharing);

// "512 B", "1.5 KB", "3.0 MB".
std::string transfer_size_text(uint64_t n);

}  // namespace mirvane::core
