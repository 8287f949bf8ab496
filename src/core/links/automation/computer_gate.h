// Computer steps of `computer.call`: refused at once on a system without
// computer use; elsewhere the application is resolved through this
// computer's agent daemon, checked against the automation policy and the
// session's grants, approved by the user at the window when needed, and the
// step sent to the daemon, whose screenshots then become files unless the
// caller wants them inline.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

boost::asio::awaitable<base::Result<base::codec::Value>> computer_use_gate(std::string action,
                                                                          base::codec::Value args,
                                                                          std::string session,
                                                                          bool include_images);

// `computer.call`: params `action` (or `tool`), `args`, `session` (taken as
// given, "default" when not text) and `include_images`.
boost::asio::awaitable<base::Result<base::codec::Value>> computer_call_method(
    base::codec::Value params);

// The daemon's tool for an action as the command line names it ("click",
// "list-apps", ...) or by its full name; "unknown computer action `{}`".
base::Result<std::string> computer_tool_for_action(std::string_view action);

// The policy's and the session's answer for an application (bundle id):
// blocked refuses, auto-allow or an allowed entry or a session grant
// allows.
bool automation_app_allowed(const std::string& session, std::string_view app);

// Remembers a resolution under the lookup key and the bundle id in lower
// case, for less than five seconds.
void app_resolve_cache_put(const std::string& key, const std::string& bundle_id,
                           const std::string& name);

}  // namespace mirvane::core
