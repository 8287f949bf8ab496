#include "zorbel/calls/link_access.h"

#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/hub_lookup.h"

#include <array>

namespace zorbel {

using mirvane::base::Status;

namespace {

const HubLink* entry_of(const Config& config, const RequestOrigin& origin) {
  return origin.hub ? config_find_hub(config, origin.hub->url) : nullptr;
}

int access_rank(std::string_view level) {
  if (level == "read_only") return 0;
  if (level == "ask") return 1;
  if (level == "edit") return 2;
  if (level == "full") return 3;
  return -1;
}

}  // namespace

std::optional<Error> hub_link_refusal(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local() || entry_of(config, origin) != nullptr) return std::nullopt;
  return Error("hub `" + origin.hub->url +
               "` is not linked to this machine (zorbel connect \xE2\x80\xA6)");
}

std::optional<std::string> link_access_level(const Config& config, const RequestOrigin& origin) {
  if (origin.is_local()) return std::nullopt;
  const HubLink* hub = entry_of(config, origin);
  return hub ? hub->access : std::string("ask");
}

Status link_access_allows(const Config& config, const RequestOrigin& origin,
                          std::string_view method) {
  if (origin.is_local()) return {};
  if (auto refused = hub_link_refusal(config, origin)) return *refused;
  std::string access = *link_access_level(config, origin);
  if (method == "fs.read") return {};
  if ((method == "fs.write" || method == "fs.edit") && (access == "edit" || access == "full"))
    return {};
  if (access == "full") return {};
  return Error("`" + std::string(method) + "` needs a link with more access than `" + access +
               "` (zorbel connect \xE2\x80\xA6 --access)");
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
  return !(hub && hub->access == "full");
}

std::string access_bounded_for_origin(const Config& config, const RequestOrigin& origin,
                                      const std::string& requested) {
  if (origin.is_local()) return requested;
  int want = access_rank(requested);
  if (want < 0) return requested;
  std::string own = *link_access_level(config, origin);
  int have = access_rank(own);
  if (have < 0) return want > 0 ? std::string("read_only") : requested;
  return want > have ? own : requested;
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
