#include "zorbel/session/caller.h"

#include "zorbel/brand.h"
#include "zorbel/hub_link.h"
#include "zorbel/session/registry.h"

namespace zorbel {

std::string caller_origin_text(const CallerIdentity& caller) {
  return caller.hub_url ? *caller.hub_url : std::string("local");
}

bool session_visible_to(const CallerIdentity& caller, const SessionMeta& meta) {
  if (caller.is_local()) return true;
  if (meta.visibility == "local") return false;
  if (meta.origin == *caller.hub_url) return true;
  if (caller.share_local && meta.origin == "local") return true;
  return false;
}

bool session_hidden_from(DaemonSessions& state, std::string_view id,
                         const CallerIdentity& caller) {
  std::lock_guard lock(state.registry_mu);
  auto it = state.sessions.find(std::string(id));
  if (it == state.sessions.end()) return true;
  std::lock_guard meta_lock(it->second.handle->meta_mu);
  return !session_visible_to(caller, it->second.handle->meta);
}

mirvane::base::Result<std::string> session_resolve_visible(DaemonSessions& state,
                                                           std::string_view reference,
                                                           const CallerIdentity& caller) {
  auto id = session_resolve_id(state, reference);
  if (!id || session_hidden_from(state, *id, caller)) return no_session_error(reference);
  return *id;
}

bool caller_may_send_instructions(const CallerIdentity& caller, const Config& config) {
  if (caller.is_local()) return true;
  const HubLink* link = hub_link_by_url(config.hubs, *caller.hub_url);
  if (link && link->instructions) return *link->instructions;
  // The host's one default, as the request dispatcher reads it.
  return zorbel_brand().instructions_default;
}

bool hub_isolated_agents(const Config& config, std::string_view hub_url) {
  const HubLink* link = hub_link_by_url(config.hubs, hub_url);
  if (link && link->isolated_agents) return *link->isolated_agents;
  return zorbel_brand().isolated_agents_default;
}

}  // namespace zorbel
