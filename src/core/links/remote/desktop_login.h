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

// `devices.login`: the sign-in address.
boost::asio::awaitable<base::Result<base::codec::Value>> desktop_login_start();

// `devices.cancel_login`: the running sign-in, if any, aborted; the status
// Idle.
void login_cancel();

// How long a sign-in waits for its callback (tests shorten it).
void set_desktop_login_limit_for_tests(std::chrono::seconds limit);

}  // namespace mirvane::core::remote
