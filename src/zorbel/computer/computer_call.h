// Computer-use requests of the agent daemon: the computer tools of
// `tools.call` and their approved resumption, `computer.resolve`,
// `computer.permissions`, `computer.stop` and `computer.reset`. Every tool
// call passes, in order: availability, the stopped mark of the
// conversation, the operator name, the helper's resolution of the target
// application, the blocklist, the session grant or the person's approval,
// the helper's run and the screenshot handling.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/computer/computer_state.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/machine/approvals.h"
#include "zorbel/machine/tool_call.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// What the availability check allows: run at once or ask first. On a system
// without computer use always "computer use needs macOS".
enum class ComputerVerdict { run, ask };
mirvane::base::Result<ComputerVerdict> computer_availability(const Config& config,
                                                             const RequestOrigin& origin,
                                                             bool approvals);

// The name of the application computer use runs for: none when the brand
// names its own executable; else the hub link's `app_name`; else the
// caller's `app_name`, checked.
mirvane::base::Result<std::optional<std::string>> computer_operator_name(
    const Config& config, const RequestOrigin& origin, const std::optional<std::string>& app_name);

bool computer_session_stopped(ComputerState& state, const RequestOrigin& origin,
                              const std::string& session);
// {"ok": true}; a set past 4096 pairs is emptied first.
mirvane::base::codec::Value computer_stop_session(ComputerState& state,
                                                  const RequestOrigin& origin,
                                                  const mirvane::base::codec::Value& params);
// Lifts the stop and forgets the conversation's screenshots; {"ok": true}.
mirvane::base::codec::Value computer_reset_session(ComputerState& state,
                                                   const RequestOrigin& origin,
                                                   const mirvane::base::codec::Value& params);

// A computer tool of `tools.call`; `call.arguments` is an object.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> computer_call(
    ComputerState& state, Approvals& approvals, Config config, RequestOrigin origin, Call call);

// A parked computer call the person just allowed.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> computer_approved_call(
    ComputerState& state, Config config, RequestOrigin origin, std::string tool,
    mirvane::base::codec::Value arguments);

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> computer_resolve(
    ComputerState& state, Config config, RequestOrigin origin, mirvane::base::codec::Value params);
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> computer_permissions(
    ComputerState& state, Config config, RequestOrigin origin, mirvane::base::codec::Value params);

// The screenshot key of a tool result: link text, session, the bundle id of
// its `app`, the JSON text of its `window` id.
ScreenshotKey computer_image_context(const RequestOrigin& origin, const std::string& session,
                                     const mirvane::base::codec::Value& result);

}  // namespace zorbel
