// Calls into the hub through its inbox, for code outside the hub: a method
// handed over and its answer awaited, and the caller gate's judgement of a
// call served outside the hub (asked at a window when the gate leaves it to
// the user).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// How long a forwarded request may take on the hub.
inline constexpr std::chrono::seconds kControlHubLimit{120};

// The start of the caller gate's refusal of a call it leaves to the user;
// the question to ask follows it.
inline constexpr std::string_view kWindowMustApprove = "a Mirvane window must approve this: ";

// The question of an `ask_user` refusal text, or none for any other text.
std::optional<std::string> caller_gate_question(std::string_view error);

// Hands a method to the hub and waits for its answer (at most the control
// listener's hub limit): "Mirvane is not ready on that device" when no hub
// takes it or it does not answer.
boost::asio::awaitable<base::Result<base::codec::Value>> hub_forward(std::string method,
                                                                    base::codec::Value params,
                                                                    HubCaller caller);

// The caller gate's refusal of a call or command served outside the hub;
// none when it may run. What the gate leaves to the user is asked at the
// window; without one the refusal stands. The gate needs the hub's
// threads: without the hub an agent thread's call is not served.
boost::asio::awaitable<std::optional<std::string>> gate_refusal(const std::string& method,
                                                               const base::codec::Value& params,
                                                               const HubCaller& caller);

}  // namespace mirvane::core
