#include "core/links/peer/device_names.h"

#include <optional>
#include <string_view>

namespace mirvane::core::peer {

namespace {

std::optional<std::string> text_of(const base::codec::Value& h, std::string_view key) {
  const auto* v = h.is_object() ? h.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

std::string device_display_name(const std::vector<base::codec::Value>& hosts, const std::string& device) {
  for (const auto& h : hosts)
    if (text_of(h, "id") == device)
      if (auto n = text_of(h, "name")) return *n;
  if (device.rfind("ssh:", 0) == 0) return device.substr(4);
  return device;
}

}  // namespace mirvane::core::peer
