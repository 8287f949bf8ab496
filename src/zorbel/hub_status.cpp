/*
 * Turns the configured links into codec objects for the status reply, joining each with its status
 * text by exact url.
 */
#include "zorbel/hub_status.h"

namespace zorbel {

using mirvane::base::codec::Value;

std::vector<Value> hub_status_entries(const std::vector<HubLink>& links,
                                      const std::map<std::string, std::string>& statuses,
                                      const std::optional<std::string>& requesting_hub) {
  std::vector<Value> out;
  for (const auto& link : links) {
    if (requesting_hub && link.url != *requesting_hub) continue;
    auto it = statuses.find(link.url);
    Value entry = Value::object();
    entry.set("url", link.url);
    entry.set("status", it != statuses.end() ? it->second : std::string("starting"));
    entry.set("access", access_level_string(link.access));
    entry.set("share_local", link.share_local);
    entry.set("transport", link.transport);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace zorbel
