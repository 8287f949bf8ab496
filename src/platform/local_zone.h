// The machine's time zone by its IANA name (area/location).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::platform {

// The folder of the system's compiled zone files.
inline const auto& kZoneInfoDir = *new std::filesystem::path("/usr/share/zoneinfo");

// The IANA name of the zone this process keeps local time in: the `TZ`
// variable when it names a zone file ("Europe/Berlin" or ":Europe/Berlin"),
// else the target of the /etc/localtime link below the zone folder. None
// when neither gives a name that a zone file has.
std::optional<std::string> local_zone_name();

}  // namespace mirvane::platform
