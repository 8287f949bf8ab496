#include "platform/local_zone.h"

#include "platform/process.h"

#include <system_error>

namespace mirvane::platform {

namespace fs = std::filesystem;

namespace {

// A relative name without "." or ".." parts that has a regular zone file.
bool is_zone_name(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  fs::path p(name);
  for (const auto& part : p)
    if (part == "." || part == "..") return false;
  std::error_code ec;
  return fs::is_regular_file(kZoneInfoDir / p, ec);
}

std::optional<std::string> from_env() {
  auto tz = get_env("TZ");
  if (!tz) return std::nullopt;
  std::string name = *tz;
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  // An absolute path below the zone folder names the zone after it.
  std::string prefix = kZoneInfoDir.string() + "/";
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  if (is_zone_name(name)) return name;
  return std::nullopt;
}

std::optional<std::string> from_localtime_link() {
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (ec) return std::nullopt;
  if (target.is_relative()) target = fs::path("/etc") / target;
  target = target.lexically_normal();
  // Debian's link points into /usr/share/zoneinfo; some systems use a
  // "posix/" or "right/" copy below it.
  std::string text = target.generic_string();
  for (std::string_view marker : {"/zoneinfo/posix/", "/zoneinfo/right/", "/zoneinfo/"}) {
    auto at = text.find(marker);
    if (at == std::string::npos) continue;
    std::string name = text.substr(at + marker.size());
    if (is_zone_name(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> local_zone_name() {
  if (auto n = from_env()) return n;
  return from_localtime_link();
}

}  // namespace mirvane::platform
