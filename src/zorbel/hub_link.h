// One hub this machine links to (an entry of `hubs` in the daemon
// configuration): its access level and switches; `token` and `pair_code`
// are kept in the credential store once the configuration is written.
#pragma once

#include "zorbel/protocol/access_level.h"
#include "base/codec/codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct HubLink {
  std::string url;
  std::optional<std::string> token;
  std::optional<std::string> pair_code;
  AccessLevel access = AccessLevel::ask;
  bool share_local = true;
  std::string transport = "ws";
  std::optional<uint64_t> max_body;
  std::optional<std::string> app_name;
  std::optional<bool> computer_use;
  std::optional<bool> isolated_agents;
  std::optional<bool> instructions;
  // Not part of the file's record: a token is stored for this hub but the
  // secrets store cannot give it back. The hub alone is not linked, and the
  // stored token is left as it is.
  bool token_unreadable = false;

  bool operator==(const HubLink&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using H = HubLink;
    return record("HubLink", required("url", &H::url), defaulted("token", &H::token),
                  defaulted("pair_code", &H::pair_code), defaulted("access", &H::access),
                  defaulted("share_local", &H::share_local),
                  defaulted("transport", &H::transport),
                  defaulted("max_body", &H::max_body).omit_if_none(),
                  defaulted("app_name", &H::app_name).omit_if_none(),
                  defaulted("computer_use", &H::computer_use).omit_if_none(),
                  defaulted("isolated_agents", &H::isolated_agents).omit_if_none(),
                  defaulted("instructions", &H::instructions).omit_if_none());
  }
};

// `url` without surrounding (Unicode) white space and without trailing "/".
std::string hub_url_normalized(std::string_view url);

// The entry of `hubs` whose url equals `url` once both are normalized.
const HubLink* hub_link_by_url(const std::vector<HubLink>& hubs, std::string_view url);

}  // namespace zorbel
