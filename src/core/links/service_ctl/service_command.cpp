/*
 * Runs the words that follow `service`: service_command matches the first one and calls the
 * helpers here, the login task functions or the update hand-off. Steps report through base::Status
 * or base::Result, and fail turns an error into one printed message and exit code 1. Install and
 * uninstall share a marker file in the app home, `service-disabled`, which uninstall writes and
 * install removes. Whether a service runs is found by calling it, not by looking at the login
 * task.
 */
#include "core/links/service_ctl/service_command.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/links/service/core_json.h"
#include "core/links/service/login_task.h"
#include "core/links/service/user_command.h"
#include "core/links/service_ctl/update_handoff.h"
#include "core/links/skills/skill_autolink.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <iterator>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

// Flushed at once, so a reader on a pipe gets the line without waiting for the process to exit.
void out_line(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int fail(const base::Error& e) {
  base::tell(e.full());
  return 1;
}

// Any error from the call counts as not running, so a service that is up but cannot answer this
// request reads as absent.
bool service_alive() { return device_rpc_call("workspaces.list", codec::Value::object()).ok(); }

// Falls back to the path as given when it cannot be made absolute. Install, uninstall and status
// all pass this form to the login task functions, so they agree on the home they mean.
fs::path home_abs() {
  std::error_code ec;
  auto h = fs::absolute(app_home_dir(), ec);
  return ec ? app_home_dir() : h;
}

base::Result<fs::path> this_exe() {
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::move(exe).error().context("locate current mirvane executable");
  return exe.value();
}

// Succeeds only when the service answers and its core file describes that same process; then it
// prints the version. Until then the caller gets an error and can try again.
base::Status probe() {
  MIRVANE_TRY(hello, local_service_call("hello", codec::Value()));
  MIRVANE_TRY(text, base::read_file(core_json_path()));
  MIRVANE_TRY(core, codec::parse_value(text));
  const auto* pid = hello.is_object() ? hello.find("pid") : nullptr;
  const auto* core_pid = core.is_object() ? core.find("pid") : nullptr;
  const auto* agent = core.is_object() ? core.find("agent") : nullptr;
  const auto* agent_port = agent && agent->is_object() ? agent->find("port") : nullptr;
  // The two process ids must match: if hello says 500 while the file still says 400 from an
  // earlier run, the service counts as starting. The agent port must be there too.
  const bool up = pid && pid->is_u64() && core_pid && core_pid->is_u64() &&
                  pid->as_u64() == core_pid->as_u64() && agent_port && agent_port->is_u64();
  if (!up) return base::make_error("the background service is starting");
  const auto* version = hello.find("version");
  if (!version || !version->is_string()) return base::make_error("missing version");
  out_line(version->as_string());
  return base::ok_status();
}

base::Status enroll() {
  // Reads standard input to its end, so the caller must close it before anything is sent.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  MIRVANE_TRY(value, codec::parse_value(input));
  MIRVANE_TRY(reply, local_service_call("devices.enroll_ssh", value));
  if (!reply.is_string()) return base::make_error("Mirvane returned no enrollment result");
  out_line(reply.as_string());
  return base::ok_status();
}

}  // namespace

base::Status service_stop_running() {
  MIRVANE_TRY(endpoint, control_endpoint_read());
  return service_shutdown_and_wait(endpoint, std::nullopt);
}

base::Status install_login_task(const fs::path& exe) {
  MIRVANE_TRY_STATUS(base::create_private_dir(app_home_dir()));
  // Asked before the task is installed, so the answer tells of a service that was already there
  // and the install need not start a second one.
  const bool alive = service_alive();
  MIRVANE_TRY_STATUS(login_task_install(exe, home_abs(), !alive));
  out_line("Mirvane runs at login for this user.");
  return base::ok_status();
}

int service_command(const std::vector<std::string>& args) {
  // No words give an empty string, which matches no branch and ends at the usage line with exit
  // code 2.
  const std::string sub = args.empty() ? std::string() : args[0];
  if (sub == "install") {
    auto exe = this_exe();
    if (!exe.ok()) return fail(exe.error());
    if (auto s = install_login_task(exe.value()); !s.ok()) return fail(s.error());
    std::error_code ec;
    // Clears the marker of an earlier uninstall. A marker that is not there is no error, and a
    // failed removal does not stop the install.
    fs::remove(app_home_dir() / "service-disabled", ec);
    // The agent integrations as the engine start refreshes them.
    sync_builtin_skill();
    mcp_inject_agent_configs();
    ensure_user_command();
    link_builtin_skills();
    return 0;
  }
  if (sub == "uninstall") {
    auto exe = this_exe();
    if (!exe.ok()) return fail(exe.error());
    if (auto s = login_task_remove(exe.value(), home_abs(), false); !s.ok()) return fail(s.error());
    // Without a target this compares the service with the program now running, and it never takes
    // the deferred restart, which needs a target. True means that service has been stopped and its
    // process has ended.
    auto stopped = prepare_update(std::nullopt);
    if (!stopped.ok()) return fail(stopped.error());
    // False may also mean a service run from another copy of the program, so one that still
    // answers is stopped here.
    if (!stopped.value() && service_alive()) {
      if (auto s = service_stop_running(); !s.ok()) return fail(s.error());
    }
    if (auto s = base::create_private_dir(app_home_dir()); !s.ok()) return fail(s.error());
    // Written last, so a failure in the steps above leaves no marker.
    if (auto s = base::write_file_atomic(app_home_dir() / "service-disabled", ""); !s.ok())
      return fail(s.error());
    return 0;
  }
  if (sub == "status") {
    out_line(login_task_status(home_abs()) == LoginTaskState::Installed ? "service: installed"
                                                                        : "service: not installed");
    out_line(service_alive() ? "Mirvane here: running" : "Mirvane here: not running");
    return 0;
  }
  if (sub == "stop") {
    // The desktop window is asked to close first; without one, nothing.
    (void)window_close_send();
    if (auto s = service_stop_running(); !s.ok()) return fail(s.error());
    return 0;
  }
  if (sub == "probe") {
    if (auto s = probe(); !s.ok()) return fail(s.error());
    return 0;
  }
  if (sub == "enroll" || sub == "enroll-ssh") {
    if (auto s = enroll(); !s.ok()) return fail(s.error());
    return 0;
  }
  if (sub == "remove-owned") {
    auto exe = this_exe();
    if (!exe.ok()) return fail(exe.error());
    // Unlike uninstall, this passes true as the last argument, stops no service and writes no
    // marker.
    if (auto s = login_task_remove(exe.value(), home_abs(), true); !s.ok()) return fail(s.error());
    return 0;
  }
  if (sub == "prepare-update") {
    std::optional<fs::path> target;
    if (args.size() > 1) target = fs::path(args[1]);
    auto r = prepare_update(target);
    if (!r.ok()) return fail(r.error());
    // Exit code 10 lets the caller tell a service that was stopped from one that needed nothing,
    // which gives 0.
    return r.value() ? 10 : 0;
  }
  if (sub == "apply-update") {
    if (auto s = apply_update({args.begin() + 1, args.end()}); !s.ok()) return fail(s.error());
    return 0;
  }
  // The other words are the program's own hand-offs: only these four are
  // the user's.
  base::tell_as("usage", "mirvane service install|uninstall|status|stop");
  return 2;
}

}  // namespace mirvane::core
