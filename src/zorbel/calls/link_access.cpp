#include "zorbel/calls/link_access.h"

#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/hub_lookup.h"

#include <algorithm>
#include <array>

namespace zorbel {

using mirvane::base::Status;

namespace {

const HubLink* entry_of(const Config& config, const RequestOrigin& origin) {
  return origin.hub ? config_find_hub(config, origin.hub->url) : nullptr;
}

}  // namespace

std::optional<Error> hub_link_refusal(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local() || entry_of(config, origin) != nullptr) return std::nullopt;
  return Error("hub `" + origin.hub->url +
               "` is not linked to this machine (zorbel connect \xE2\x80\xA6)");
}

std::optional<AccessLevel> link_access_level(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local()) return std::nullopt;
  const HubLink* hub = entry_of(config, origin);
  return hub ? hub->access : AccessLevel::ask;
}

Status link_access_allows(const Config& config, const RequestOrigin& origin,
                          std::string_view method) {
  if (origin.is_local()) return {};
  if (auto refused = hub_link_refusal(config, origin)) return *refused;
  const AccessLevel access = *link_access_level(config, origin);
  if (method == "fs.read") return {};
  if ((method == "fs.write" || method == "fs.edit") && access >= AccessLevel::edit) return {};
  if (access == AccessLevel::full) return {};
  return Error("`" + std::string(method) + "` needs a link with more access than `" +
               access_level_string(access) + "` (zorbel connect \xE2\x80\xA6 --access)");
}

std::optional<std::string> link_app_name(const Config& config, const RequestOrigin& origin) {
  const HubLink* hub = entry_of(config, origin);
  return hub ? hub->app_name : std::nullopt;
}

bool caller_instructions_allowed(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local()) return true;
  const HubLink* hub = entry_of(config, origin);
  if (hub && hub->instructions) return *hub->instructions;
  return zorbel_brand().instructions_default;
}

bool link_isolated_agents(const Config& config, std::string_view hub_url) {
  const HubLink* hub = config_find_hub(config, hub_url);
  if (hub && hub->isolated_agents) return *hub->isolated_agents;
  return zorbel_brand().isolated_agents_default;
}

bool link_computer_use(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local()) return true;
  const HubLink* hub = entry_of(config, origin);
  if (hub && hub->computer_use) return *hub->computer_use;
  return zorbel_brand().computer_use_default;
}

bool update_wait_required(const Config& config, const RequestOrigin& origin, bool if_idle) {
  if (if_idle || origin.is_local()) return if_idle;
  const HubLink* hub = entry_of(config, origin);
  return !(hub && hub->access == AccessLevel::full);
}

std::string access_bounded_for_origin(const Config& config, const RequestOrigin& origin,
                                      const std::string& requested) {
  if (origin.is_local()) return requested;
  const std::optional<AccessLevel> want = parse_access_level(requested);
  if (!want) return requested;
  const AccessLevel own = *link_access_level(config, origin);
  return access_level_string(std::min(*want, own));
}

std::optional<ApprovalDecision> approval_decision_parse(std::string_view word) {
  static constexpr std::array<std::string_view, 4> allow = {"allow", "yes", "accept",
                                                            "allow_once"};
  static constexpr std::array<std::string_view, 3> session = {"always", "allow_always",
                                                              "allow_session"};
  static constexpr std::array<std::string_view, 4> deny = {"deny", "no", "reject", "decline"};
  for (auto w : allow)
    if (w == word) return ApprovalDecision::allow;
  for (auto w : session)
    if (w == word) return ApprovalDecision::allow_session;
  for (auto w : deny)
    if (w == word) return ApprovalDecision::deny;
  return std::nullopt;
}

}  // namespace zorbel
