/*
 * Binds the codec's generic readers and writers to the device records, from JSON text or from a
 * parsed value. Reads return a result that carries the first failure, while the two writers return
 * a bare value and replace a failure with a fallback.
 */
#include "core/model/devices/device_entry.h"

namespace mirvane::core::peer {

base::Result<Device> Device::deserialize(base::codec::Value value) {
  return base::codec::from_value<Device>(std::move(value));
}

base::Result<Device> Device::from_json(std::string_view text) {
  return base::codec::from_json<Device>(text);
}

base::Result<std::vector<Device>> devices_from_json(std::string_view text) {
  return base::codec::from_json<std::vector<Device>>(text);
}

base::codec::Value Device::serialize() const {
  auto v = base::codec::to_value(*this);
  // A caller that must notice a failed write calls `codec::to_value` itself, as the fuzz target
  // does.
  return v ? std::move(*v) : base::codec::Value();
}

// The number is the key's place in `codec_layout`, so reordering the layout changes it.
int Device::deserialize_field(std::string_view key) { return base::codec::field_index<Device>(key); }

int peer_deserialize_field(std::string_view key) { return base::codec::field_index<Peer>(key); }

base::Result<Peer> peer_from_json_value(base::codec::Value value) {
  return base::codec::from_value<Peer>(std::move(value));
}

base::Result<Endpoint> endpoint_from_json_value(base::codec::Value value) {
  return base::codec::from_value<Endpoint>(std::move(value));
}

base::Result<DirectStatus> direct_status_from_json_value(base::codec::Value value) {
  return base::codec::from_value<DirectStatus>(std::move(value));
}

base::Result<std::vector<Device>> devices_from_json_value(base::codec::Value value) {
  return base::codec::from_value<std::vector<Device>>(std::move(value));
}

base::codec::Value devices_to_json_value(const std::vector<Device>& devices) {
  auto v = base::codec::to_value(devices);
  // One entry that cannot be written turns the whole list into an empty array.
  return v ? std::move(*v) : base::codec::Value::array();
}

}  // namespace mirvane::core::peer
