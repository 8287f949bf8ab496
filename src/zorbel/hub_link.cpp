#include "zorbel/hub_link.h"

#include "base/utf8.h"

namespace zorbel {

std::string hub_url_normalized(std::string_view url) {
  std::string_view t = mirvane::base::trim_unicode_space(url);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

const HubLink* hub_link_by_url(const std::vector<HubLink>& hubs, std::string_view url) {
  const std::string wanted = hub_url_normalized(url);
  for (const auto& h : hubs)
    if (h.url == wanted) return &h;
  return nullptr;
}

}  // namespace zorbel
