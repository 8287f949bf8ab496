// Who is asking: a local client of the daemon's own endpoint, or a hub
// link; and which sessions each of them may see.
#pragma once

#include "base/result.h"
#include "zorbel/config.h"
#include "zorbel/protocol/session_meta.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

struct DaemonSessions;

struct CallerIdentity {
  // Set for a hub link: the link's url.
  std::optional<std::string> hub_url;
  // The hub may also see sessions created locally.
  bool share_local = false;

  static CallerIdentity local() { return {}; }
  static CallerIdentity hub(std::string url, bool share_local) {
    return {std::move(url), share_local};
  }
  bool is_local() const { return !hub_url.has_value(); }
  bool operator==(const CallerIdentity&) const = default;
};

// "local", or the hub link's url.
std::string caller_origin_text(const CallerIdentity& caller);

// Local callers see everything; a hub sees the sessions it created and,
// with `share_local`, the locally created ones, but never a session whose
// visibility is "local".
bool session_visible_to(const CallerIdentity& caller, const SessionMeta& meta);

// True when no session has exactly this id, or the caller may not see it.
bool session_hidden_from(DaemonSessions& state, std::string_view id, const CallerIdentity& caller);

// The id `reference` names for this caller; "no session `<reference>`"
// both for no match and for a session hidden from the caller.
mirvane::base::Result<std::string> session_resolve_visible(DaemonSessions& state,
                                                           std::string_view reference,
                                                           const CallerIdentity& caller);

// Local callers may; a hub per its link's `instructions` (unset: off).
bool caller_may_send_instructions(const CallerIdentity& caller, const Config& config);

// The link's `isolated_agents`, unset following the brand's default.
bool hub_isolated_agents(const Config& config, std::string_view hub_url);

}  // namespace zorbel
