/*
 * Reads usage records from JSON values by handing each value to the codec, which follows the
 * type's codec_layout; a failure comes back in the Result.
 */
#include "core/usage/usage_records.h"

namespace mirvane::core {

namespace codec = base::codec;

base::Result<UsageEvent> UsageEvent::from_json_value(codec::Value value) {
  return codec::from_value<UsageEvent>(std::move(value));
}

base::Result<LimitWindow> LimitWindow::from_json_value(codec::Value value) {
  return codec::from_value<LimitWindow>(std::move(value));
}

base::Result<DeviceUsageSnapshot> DeviceUsageSnapshot::from_json_value(codec::Value value) {
  return codec::from_value<DeviceUsageSnapshot>(std::move(value));
}

}  // namespace mirvane::core
