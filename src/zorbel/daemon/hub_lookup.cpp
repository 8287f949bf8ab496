#include "zorbel/daemon/hub_lookup.h"

#include "base/utf8.h"

namespace zorbel {

std::string hub_url_normalize(std::string_view url) {
  std::string_view t = mirvane::base::trim_unicode_space(url);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

const HubLink* config_find_hub(const Config& config, std::string_view url) {
  std::string want = hub_url_normalize(url);
  for (const auto& hub : config.hubs)
    if (hub.url == want) return &hub;
  return nullptr;
}

HubLink hub_link_from_url(std::string_view url) {
  HubLink link;
  link.url = hub_url_normalize(url);
  link.access = "ask";
  link.transport = "ws";
  link.share_local = true;
  return link;
}

}  // namespace zorbel
