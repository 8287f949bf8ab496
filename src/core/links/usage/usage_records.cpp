/*
 * Reads usage records from parsed JSON values. Most of the work is left to each record's
 * codec_layout; LimitStatus has its own reader, since its form depends on the kind.
 */
#include "core/links/usage/usage_records.h"

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

base::Result<UsageEvent> UsageEvent::from_json_value(codec::Value value) {
  return codec::from_value<UsageEvent>(std::move(value));
}

base::Result<LimitWindow> LimitWindow::from_json_value(codec::Value value) {
  return codec::from_value<LimitWindow>(std::move(value));
}

bool LimitStatus::codec_read(codec::Value& v, LimitStatus& out, codec::Ctx& ctx) {
  static constexpr std::array<std::string_view, 3> kNames = {"Ok", "Unavailable", "Unsupported"};
  codec::External ext;
  if (!codec::read_external(v, kNames, ext, ctx)) return false;
  LimitStatus s;
  // The index is the position in kNames, so the names must stand in the order of Kind's
  // enumerators.
  s.kind = static_cast<Kind>(ext.index);
  if (s.kind == Kind::Unavailable) {
    if (!codec::external_newtype(ext, s.reason, ctx)) return false;
  } else if (!codec::external_unit(ext, ctx)) {
    return false;
  }
  // Assigned last, so a failed read leaves out as it was.
  out = std::move(s);
  return true;
}

base::Result<DeviceUsageSnapshot> DeviceUsageSnapshot::from_json_value(codec::Value value) {
  return codec::from_value<DeviceUsageSnapshot>(std::move(value));
}

}  // namespace mirvane::core
