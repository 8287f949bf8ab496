#include "desktop/service/device_list.h"

#include <fmt/format.h>

namespace mirvane::desktop {

namespace codec = base::codec;

base::Result<std::vector<core::peer::Device>> desktop_devices_from_json_value(codec::Value value) {
  // The service writes every entry whole: an array without `version`, or
  // with more than the sixteen members, is not one of its entries.
  if (value.is_array())
    for (const auto& entry : value.as_array())
      if (entry.is_array() && (entry.as_array().size() < 14 || entry.as_array().size() > 16))
        return base::Error(fmt::format("invalid length {}, expected struct Device with 16 elements",
                                       entry.as_array().size()));
  return core::peer::devices_from_json_value(std::move(value));
}

}  // namespace mirvane::desktop
