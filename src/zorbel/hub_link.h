// One hub this machine links to (an entry of `hubs` in the daemon
// configuration), as far as the session code reads it.
#pragma once

#include "base/codec/codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct HubLink {
  std::string url;
  // "ask", "read_only", "edit" or "full".
  std::string access = "ask";
  std::optional<std::string> app_name;
  // The hub may also see sessions created on this machine.
  bool share_local = true;
  // Unset follows the brand's default.
  std::optional<bool> instructions;
  std::optional<bool> isolated_agents;

  bool operator==(const HubLink&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("HubLink", required("url", &HubLink::url),
                  defaulted("access", &HubLink::access),
                  defaulted("app_name", &HubLink::app_name).omit_if_none(),
                  defaulted("share_local", &HubLink::share_local),
                  defaulted("instructions", &HubLink::instructions).omit_if_none(),
                  defaulted("isolated_agents", &HubLink::isolated_agents).omit_if_none());
  }
};

// `url` without surrounding white space and without trailing "/".
std::string hub_url_normalized(std::string_view url);

// The entry of `hubs` whose url equals `url` once both are normalized.
const HubLink* hub_link_by_url(const std::vector<HubLink>& hubs, std::string_view url);

}  // namespace zorbel
