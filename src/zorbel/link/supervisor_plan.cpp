#include "zorbel/link/supervisor_plan.h"

#include <set>

namespace zorbel {

SupervisorPlan supervisor_plan(const std::map<std::string, HubLink>& running,
                               const std::vector<HubLink>& hubs, const Brand& brand) {
  SupervisorPlan plan;
  std::vector<const HubLink*> allowed;
  for (const auto& hub : hubs) {
    if (brand_allows_hub(brand, hub.url)) allowed.push_back(&hub);
    else plan.refused.push_back(hub.url);
  }
  std::set<std::string> kept;
  for (const auto& [url, link] : running) {
    bool found = false;
    for (const HubLink* hub : allowed) found = found || *hub == link;
    if (found) kept.insert(url);
    else plan.stop.push_back(url);
  }
  std::set<std::string> started;
  for (const HubLink* hub : allowed) {
    if (kept.count(hub->url) > 0 || !started.insert(hub->url).second) continue;
    plan.start.push_back(*hub);
  }
  return plan;
}

}  // namespace zorbel
