#include "zorbel/hub_link.h"

namespace zorbel {

std::string hub_url_normalized(std::string_view url) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!url.empty() && is_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_space(url.back())) url.remove_suffix(1);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

const HubLink* hub_link_by_url(const std::vector<HubLink>& hubs, std::string_view url) {
  const std::string wanted = hub_url_normalized(url);
  for (const auto& h : hubs)
    if (h.url == wanted) return &h;
  return nullptr;
}

}  // namespace zorbel
