/*
 * Looks up or builds hub links from a caller's url; a found pointer is valid only while
 * `config.hubs` stays unchanged.
 */
#include "zorbel/hub_lookup.h"

namespace zorbel {

const HubLink* config_find_hub(const Config& config, std::string_view url) {
  return hub_link_by_url(config.hubs, url);
}

HubLink hub_link_from_url(std::string_view url) {
  HubLink link;
  link.url = hub_url_normalized(url);
  link.access = AccessLevel::ask;
  link.transport = "ws";
  link.share_local = true;
  return link;
}

}  // namespace zorbel
