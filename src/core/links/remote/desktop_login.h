// The desktop's sign-in, run by the service: `devices.login` binds a
// loopback callback listener and answers the account site's sign-in
// address; a waiting task (at most 600 s) takes the browser's redirect,
// exchanges the code, installs the credential and answers the browser. The
// outcome is the sign-in status of `devices.state`; `devices.cancel_login`
// stops a running sign-in.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace mirvane::core::remote {

// "Idle", "Pending" or {"Failed": text}.
base::codec::Value login_status_json();

// How long a sign-in waits for its callback.
inline constexpr std::chrono::seconds kDesktopLoginLimit{600};

// `devices.login`: the sign-in address; the sign-in fails when no callback
// comes within `limit`.
boost::asio::awaitable<base::Result<base::codec::Value>> desktop_login_start(
    std::chrono::seconds limit = kDesktopLoginLimit);

// `devices.cancel_login`: the running sign-in, if any, aborted; the status
// Idle.
void login_cancel();

}  // namespace mirvane::core::remote
