// What a hub link may do on this machine, from its entry in the daemon
// configuration. A local caller may do everything. Every function here is a
// pure function of its arguments and the brand; callers pass a configuration
// snapshot.
//
// A hub caller without an entry in the configuration is not linked to this
// machine any more (or never was): it is refused outright, whatever it asks
// (see hub_link_refusal), instead of being treated as an "ask" link.
#pragma once

#include "base/result.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// The refusal of a hub caller that has no entry: "hub `<url>` is not linked
// to this machine (zorbel connect …)". Nothing for a local caller or a hub
// with an entry.
std::optional<mirvane::base::Error> hub_link_refusal(const Config& config,
                                                     const RequestOrigin& origin);

// The caller's access text: none for a local caller; the entry's `access`;
// "ask" for a hub without an entry.
std::optional<AccessLevel> link_access_level(const Config& config, const RequestOrigin& origin);

// Method gate: local passes; "fs.read" passes at any level; "fs.write" and
// "fs.edit" need "edit" or "full"; every other method "full". Refusal:
// "`<method>` needs a link with more access than `<access>` (zorbel connect … --access)".
mirvane::base::Status link_access_allows(const Config& config, const RequestOrigin& origin,
                                         std::string_view method);

// The entry's `app_name`; none for a local caller or when unset.
std::optional<std::string> link_app_name(const Config& config, const RequestOrigin& origin);

// Local: true; hub: its `instructions` switch, else the brand's default.
bool caller_instructions_allowed(const Config& config, const RequestOrigin& origin);

// The hub's `isolated_agents` switch, else the brand's default.
bool link_isolated_agents(const Config& config, std::string_view hub_url);

// The hub's `computer_use` switch, else the brand's default; true for local.
bool link_computer_use(const Config& config, const RequestOrigin& origin);

// Whether daemon.update must wait until nothing of the caller's runs:
// local: its own flag; hub: the flag, or any access below "full".
bool update_wait_required(const Config& config, const RequestOrigin& origin, bool if_idle);

// The access a session made or reconfigured by a hub may get: the four
// levels rank read_only < ask < edit < full; a requested level above the
// link's own is lowered to the link's (a stored link level outside the four
// reads as read_only). A request outside the four is passed on for the
// session code to refuse. A local caller gets what it asks for.
std::string access_bounded_for_origin(const Config& config, const RequestOrigin& origin,
                                      const std::string& requested);

enum class ApprovalDecision { allow, allow_session, deny };

// "allow", "yes", "accept", "allow_once" -> allow; "always", "allow_always",
// "allow_session" -> allow_session; "deny", "no", "reject", "decline" ->
// deny; anything else, letter case included, none.
std::optional<ApprovalDecision> approval_decision_parse(std::string_view word);

}  // namespace zorbel
