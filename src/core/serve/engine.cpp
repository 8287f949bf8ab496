#include "core/serve/engine.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/model/version.h"
#include "core/links/agents/agent_home_refresh.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/browser_bridge/bridge_listener.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/serve/control/control_listener.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/writer.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/process_flags.h"
#include "core/links/remote/account_state.h"
#include "core/model/rt.h"
#include "core/model/rt/local_loop.h"
#include "core/links/service/core_json.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/service/engine_lock.h"
#include "core/links/service/engine_pid.h"
#include "core/serve/legacy_config.h"
#include "core/links/service/restart.h"
#include "core/serve/serve_main.h"
#include "core/links/service/stop_causes.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/service/user_command.h"
#include "core/links/skills/skill_autolink.h"
#include "core/links/ssh/ssh_master.h"
#include "platform/process.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mirvane::core {

namespace {

// How long the end of the service waits for queued database writes before
// it gives up on them.
constexpr auto kWriterGiveUp = std::chrono::seconds(60);

void set_language_from_db() {
  // The setting as stored; an absent, unreadable or unknown one means the
  // system language.
  auto lang = db_read_language();
  i18n_set_language(i18n_language_from_setting(lang ? std::optional<std::string_view>(*lang) : std::nullopt));
}

void remove_update_leftover() {
  auto exe = platform::current_executable();
  if (!exe.ok()) return;
  auto old = exe.value();
  old.replace_extension("exe.old");
  std::error_code ec;
  std::filesystem::remove(old, ec);
}

// The queued writes go to disk before the lock is given up: a diagnostic
// once the usual five seconds pass, then up to a minute more.
void flush_writer() {
  if (db_writer_flush_for(std::chrono::seconds(5))) return;
  base::diag("still saving to the database…");
  if (!db_writer_flush_for(std::chrono::duration_cast<std::chrono::milliseconds>(kWriterGiveUp)))
    base::diag("the database writer did not finish; its last queued writes were not committed");
}

}  // namespace

int engine_start(const std::vector<std::string>& args) {
  // 1. The engine lock.
  std::optional<base::LockFile> lock;
  base::Error last;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto r = engine_lock_acquire();
    if (r) {
      lock.emplace(std::move(r).value());
      break;
    }
    last = std::move(r).error();
    if (attempt < 7) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!lock) {
    base::tell(last.full());
    return 1;
  }
  const auto pid = static_cast<unsigned>(::getpid());
  // 2.
  (void)base::write_file_atomic(app_home_dir() / "engine.pid", engine_pid_json(pid));
  auto early_exit = [&] {
    engine_pid_remove(pid);
    lock.reset();
    return 1;
  };
  // 3. Agent integrations: the built-in skill's files, then the program's
  // MCP server entry in the agents' configurations.
  sync_builtin_skill();
  mcp_inject_agent_configs();
  // 4. The user's browser reaches the service through its extension's
  // native host and the bridge.
  browser_bridge_start();
  // 5. Language.
  set_language_from_db();
  // 6. An older headless install's agent configuration.
  if (auto s = legacy_agent_config_migrate(); !s.ok()) {
    base::log(base::LogLevel::error, fmt::format("migrating the server's agent configuration: {:#}", s.error()));
    return early_exit();
  }
  // 7. Agents: their private homes, then the daemon, started now on the
  // runtime's pool.
  if (auto s = start_agent_service([] {
        auto started = rt_spawn([] { return service_daemon_start(); }).wait();
        if (!started) return base::Status(base::Error("the agent runtime stopped"));
        if (!started->ok()) return base::Status(std::move(*started).error());
        return base::ok_status();
      });
      !s.ok()) {
    base::diag_error(s.error());
    return early_exit();
  }
  // 8. The command on PATH and the built-in skill in the agents' folders.
  ensure_user_command();
  link_builtin_skills();
  // 9.
  remove_update_leftover();

  // 10. The service, on this thread's local task set.
  base::diag("service started", {{"version", kVersion}, {"pid", static_cast<std::uint64_t>(pid)}, {"home", app_home_dir().string()}});
  int code = 1;
  {
    LocalLoop loop;
    stop_signals_install(loop.executor());
    asio::co_spawn(loop.executor(), serve_main(loop), [&](std::exception_ptr e, int c) {
      code = e ? 1 : c;
      loop.stop();
    });
    loop.run();
    // 11. Every local task ends with the loop.
    desktop_request_task_stop();
    sync_hub_uninstall();
    stop_signals_remove();
  }
  // 12-20, in this order.
  control_listener_stop();
  core_json_remove(pid);
  mark_app_quitting();
  flush_writer();
  remote::relay_stop_hosting();
  sync_listener_stop();
  // The shared SSH connections, after everything that ran through them.
  ssh_masters_stop_all();
  set_hosts_agents(false);
  (void)rt_spawn([] {
    service_daemon_stop();
    // The headless browser is this service's child; it ends with it.
    end_headless_browser();
    return 0;
  }).wait();
  base::diag("service stopped", {{"exit", code}});
  engine_pid_remove(pid);
  lock.reset();
  // 21. What follows the exit.
  if (server_update_ready())
    code = launch_pending_update_helper(args, code);
  else if (deferred_restart_ready())
    code = restart_into(deferred_restart_target_take(), args, code);
  return code;
}

}  // namespace mirvane::core
