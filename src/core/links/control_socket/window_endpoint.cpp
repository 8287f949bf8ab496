/*
 * Sends commands to the window whose socket is recorded in window.json, and uses window.lock to
 * settle which process is the desktop instance. The approval functions go through window_call,
 * which blocks, so the coroutines run it as a job and await the result. The single-instance check
 * alternates between trying the lock and asking the holder to show its window.
 */
#include "core/links/control_socket/window_endpoint.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/model/rt.h"

#include <boost/asio/use_awaitable.hpp>

#include <thread>

namespace mirvane::core {

base::Result<std::string> window_call(std::optional<uint64_t> thread, const ControlCommand& c) {
  // request_call_approval compares error messages with this same kNoWindow to tell a missing
  // window from a refusal.
  MIRVANE_TRY(socket, read_socket_file(app_home_dir() / "window.json", kNoWindow));
  return control_call(socket, thread, c, kNoWindow);
}

// A lock held elsewhere is an expected outcome, returned as WindowLockBusy in an ok result; other
// failures are errors. The home folder is created first because the lock file lives in it.
base::Result<WindowLock> window_lock_try() {
  const auto home = app_home_dir();
  MIRVANE_TRY_STATUS(base::create_private_dir(home));
  auto lock = base::LockFile::try_acquire(home / "window.lock");
  if (lock.ok()) return WindowLock(std::move(lock).value());
  if (base::lock_held_elsewhere(lock.error())) return WindowLock(WindowLockBusy{});
  return std::move(lock).error();
}

// Yields the lock if this process got it, an empty optional if a running instance answered, and an
// error once the limit has passed. Each round tries both again, since the holder may still be
// starting or may exit and free the lock. The deadline is checked after a failed attempt, so a
// zero limit still gives one try. With 400 ms and calls that fail at once, attempts fall at about
// 0, 150, 300 and 450 ms, and the last returns the error.
base::Result<std::optional<base::LockFile>> desktop_single_instance_check(
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MIRVANE_TRY(lock, window_lock_try());
    if (auto* held = std::get_if<base::LockFile>(&lock))
      return std::optional<base::LockFile>(std::move(*held));
    auto shown = window_call(std::nullopt, command_unit("window"));
    if (shown.ok()) return std::optional<base::LockFile>();
    if (std::chrono::steady_clock::now() >= deadline)
      return base::make_error(
          "Another Mirvane instance is already starting or not responding ({}).\n\nWait a moment "
          "and try again, or close the existing Mirvane process.",
          shown.error().full());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

base::Status authorize_on_window(std::optional<uint64_t> thread, std::string_view device,
                                 const ControlCommand& action) {
  auto r = window_call(thread, command_authorize(device, action));
  if (!r.ok())
    return base::make_error("a Mirvane window must approve this transfer: {}", r.error().message());
  return base::ok_status();
}

asio::awaitable<base::Status> request_call_approval(std::optional<uint64_t> thread,
                                                    std::string method, base::codec::Value params,
                                                    std::string question) {
  // The question and the params may carry what the agent was asked: the log
  // names the thread and the method only.
  const base::LogField on_thread{"thread", thread ? std::to_string(*thread) : std::string("-")};
  base::diag("approval asked", {on_thread, {"what", method}});
  // Copied because `method` is moved into the action below, while the answer is logged later.
  const std::string what = method;
  ControlCommand action{"call"};
  action.fields.set("method", base::codec::Value(std::move(method)));
  action.fields.set("params", std::move(params));
  ControlCommand ask = command_authorize("", action);
  ask.fields.set("reason", base::codec::Value(std::move(question)));
  auto job = rt_spawn([thread, ask = std::move(ask)] { return window_call(thread, ask); });
  auto done = co_await job.async_wait(asio::use_awaitable);
  // An empty `done` means the job gave no result at all, unlike a result that holds an error.
  if (!done) co_return base::make_error("approval task failed: the worker stopped");
  if (!done->ok()) {
    // Only the log makes this distinction; the caller gets the original error in both cases.
    const bool no_window = done->error().message() == kNoWindow;
    base::diag("approval answered", {on_thread, {"what", what}, {"answer", no_window ? "no window" : "refused"}});
    co_return std::move(*done).error();
  }
  base::diag("approval answered", {on_thread, {"what", what}, {"answer", "approved"}});
  co_return base::ok_status();
}

asio::awaitable<base::Result<std::string>> request_automation_approval(std::string kind,
                                                                       std::string target,
                                                                       std::string label,
                                                                       std::string tool) {
  // The command is built in the capture, so the job holds its own copy and doesn't reach into the
  // coroutine's parameters. On success the caller gets the window's reply text.
  auto job = rt_spawn([c = command_approve_automation(kind, target, label, tool)] {
    return window_call(std::nullopt, c);
  });
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::make_error("approval task failed: the worker stopped");
  co_return std::move(*done);
}

}  // namespace mirvane::core
