// One entry of a device list as JSON: sixteen keys, always all written, in
// this order. Read from the object form or from the positional array form
// (13 to 16 elements); unknown keys skipped, a known key twice fails, null
// is never a boolean. The service and the desktop read entries the same way.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/devices/peer_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::peer {

struct Device {
  std::string id;
  std::string name;
  std::optional<std::string> app;
  bool is_self = false;
  bool via_account = false;
  bool account_online = false;
  bool shares = false;
  std::optional<Peer> peer;
  bool requires_pairing = false;
  std::optional<DirectStatus> direct;
  std::optional<uint32_t> relay_rtt;
  std::optional<int64_t> last_seen_at;
  bool ssh = false;
  std::optional<std::string> version;
  bool self_update = false;
  bool server = false;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Device", required("id", &Device::id), required("name", &Device::name),
                  optional("app", &Device::app), required("is_self", &Device::is_self),
                  required("via_account", &Device::via_account),
                  required("account_online", &Device::account_online),
                  required("shares", &Device::shares), optional("peer", &Device::peer),
                  required("requires_pairing", &Device::requires_pairing),
                  optional("direct", &Device::direct), optional("relay_rtt", &Device::relay_rtt),
                  optional("last_seen_at", &Device::last_seen_at), required("ssh", &Device::ssh),
                  defaulted("version", &Device::version),
                  defaulted("self_update", &Device::self_update),
                  defaulted("server", &Device::server));
  }

  // `value` parsed with its repeated keys kept (codec::Keys::keep_repeated)
  // so that a key given twice is seen.
  static base::Result<Device> deserialize(base::codec::Value value);
  static base::Result<Device> from_json(std::string_view text);
  base::codec::Value serialize() const;
  // The field position of a key (exact match), or -1.
  static int deserialize_field(std::string_view key);
};

// The position of a key among the seven paired-device keys, or -1.
int peer_deserialize_field(std::string_view key);

base::Result<Peer> peer_from_json_value(base::codec::Value value);
base::Result<Endpoint> endpoint_from_json_value(base::codec::Value value);
base::Result<DirectStatus> direct_status_from_json_value(base::codec::Value value);

// A whole list: the first entry that fails fails the list.
base::Result<std::vector<Device>> devices_from_json_value(base::codec::Value value);
base::Result<std::vector<Device>> devices_from_json(std::string_view text);
base::codec::Value devices_to_json_value(const std::vector<Device>& devices);

}  // namespace mirvane::core::peer
