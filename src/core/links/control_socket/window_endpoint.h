// The desktop window as other processes reach it: the single-instance lock
// `window.lock`, requests to the window's listener (`window.json`), and the
// questions the service asks the user there.
#pragma once

#include "base/lock_file.h"
#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::core {

inline constexpr char kNoWindow[] = "no Mirvane window is listening";

// Sends `c` to the desktop window's listener; kNoWindow when window.json
// is missing or unreadable or nothing accepts at its port. Blocking.
base::Result<std::string> window_call(std::optional<uint64_t> thread, const ControlCommand& c);

// The window lock of this app home: held (the open, locked file) or busy
// (another process holds it).
struct WindowLockBusy {};
using WindowLock = std::variant<base::LockFile, WindowLockBusy>;
base::Result<WindowLock> window_lock_try();

// Before a desktop window opens: the held lock when this process is the
// desktop of its home; none when a running desktop was asked to show its
// window instead; an error when the running one does not answer within
// `limit` (12 s).
base::Result<std::optional<base::LockFile>> desktop_single_instance_check(
    std::chrono::milliseconds limit = std::chrono::seconds(12));

// Asks the user at the window to approve a transfer: ok, or "a Mirvane
// window must approve this transfer: …" with the window's refusal or
// kNoWindow. Blocking.
base::Status authorize_on_window(std::optional<uint64_t> thread, std::string_view device,
                                 const ControlCommand& action);

// Asks the user at the window to approve one call an agent thread makes:
// an `authorize` request whose action is the `call` of `method` with its
// params, and whose `reason` is the question. Ok when approved; otherwise
// the window's refusal or kNoWindow. Runs the exchange on a blocking
// worker.
boost::asio::awaitable<base::Status> request_call_approval(std::optional<uint64_t> thread,
                                                           std::string method,
                                                           base::codec::Value params,
                                                           std::string question);

// Asks the user at the window to approve automation: the window's answer
// ("allow", "allow_session", "allow_always", anything else a refusal) or its
// error. Runs the exchange on a blocking worker.
boost::asio::awaitable<base::Result<std::string>> request_automation_approval(
    std::string kind, std::string target, std::string label, std::string tool);

}  // namespace mirvane::core
