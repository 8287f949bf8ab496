// What one pass of the hub link supervisor changes: the running links
// whose record is no longer among the allowed hubs stop; allowed hubs whose
// URL has no running link start (the first of two with one URL wins).
#pragma once

#include "zorbel/brand.h"
#include "zorbel/hub_link.h"

#include <map>
#include <string>
#include <vector>

namespace zorbel {

struct SupervisorPlan {
  std::vector<std::string> stop;   // URLs of running links
  std::vector<HubLink> start;      // in configuration order
  std::vector<std::string> refused;  // URLs the brand does not admit
};

SupervisorPlan supervisor_plan(const std::map<std::string, HubLink>& running,
                               const std::vector<HubLink>& hubs, const Brand& brand);

}  // namespace zorbel
