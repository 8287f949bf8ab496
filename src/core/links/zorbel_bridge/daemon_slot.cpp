#include "core/links/zorbel_bridge/daemon_slot.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/uuid.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_home_refresh.h"
#include "core/links/agents/home_isolated.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/zorbel_bridge/zorbel_daemon.h"
#include "zorbel/daemon/isolation_migration.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "zorbel/config.h"
#include "zorbel/home.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <utility>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

struct Slot {
  // Held across a whole start. The start's own steps block (the probe,
  // the migration, the discovery pass, the daemon's start), so the tasks
  // that need the daemon run it as a blocking job (on_blocking_pool,
  // spawn_blocking, rt_spawn) and are suspended while a blocking-pool
  // thread waits here; no worker of the asynchronous runtime does.
  std::mutex mu;
  std::unique_ptr<InProcessDaemon> daemon;
  // The 10-second refresh of the private agent homes runs.
  bool refreshing = false;
  // The starter of the daemon in the slot and of its replacements; none:
  // the agent-link library's daemon, with the agent discovery passes.
  InProcessDaemonStarter starter;
};

Slot& slot() {
  static auto* s = new Slot;
  return *s;
}

fs::path daemon_json_path() { return zorbel::zorbel_home_dir() / "daemon.json"; }

// Reads one unsigned field of daemon.json; none on any failure.
std::optional<uint64_t> daemon_json_field(std::string_view key) {
  auto text = base::read_file(daemon_json_path());
  if (!text.ok()) return std::nullopt;
  auto v = codec::parse_value(text.value());
  if (!v.ok() || !v.value().is_object()) return std::nullopt;
  const auto* f = v.value().find(key);
  if (!f || !f->is_u64()) return std::nullopt;
  return f->as_u64();
}

enum class Probe { Refused, Other };

// A TCP connection to 127.0.0.1:`port`, given up after one second.
Probe probe_port(uint16_t port) {
  auto c = platform::connect_loopback(port, std::chrono::seconds(1));
  if (c.fd >= 0) ::close(c.fd);
  return c.outcome == platform::LocalConnection::Outcome::refused ? Probe::Refused : Probe::Other;
}

// Removes daemon.json when it records this process.
void remove_own_daemon_json() {
  auto pid = daemon_json_field("pid");
  if (pid && *pid == static_cast<uint64_t>(::getpid())) {
    std::error_code ec;
    fs::remove(daemon_json_path(), ec);
  }
}

// The full shutdown of a daemon, with no limit (an ended daemon at start).
void daemon_shutdown(InProcessDaemon& d) {
  // The daemon says "… daemon shutting down" itself once it has stopped
  // serving.
  d.shutdown();
  d.save_sessions();
  remove_own_daemon_json();
  d.release_home();
}

}  // namespace

uint16_t daemon_port_from_env(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view s = *value;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 65535) return 0;
  }
  return static_cast<uint16_t>(n);
}

std::string daemon_token_new() { return base::uuid_simple(base::uuid_v4()); }

namespace {

// The start with the slot locked; `chosen`, when given, becomes the slot's
// starter unless a daemon already runs.
base::Result<DaemonEndpoint> start_locked(Slot& s, InProcessDaemonStarter chosen) {
  if (s.daemon && s.daemon->running()) return DaemonEndpoint{s.daemon->token(), s.daemon->port()};
  if (chosen) s.starter = std::move(chosen);
  if (s.daemon) {
    auto ended = std::move(s.daemon);
    if (std::exchange(s.refreshing, false)) agent_home_refresh_loop_stop();
    daemon_shutdown(*ended);
  }
  // A daemon.json whose port refuses connections is left over by a daemon
  // that is gone.
  if (auto port = daemon_json_field("port"); port && *port < 65536) {
    if (probe_port(static_cast<uint16_t>(*port)) == Probe::Refused) {
      std::error_code ec;
      fs::remove(daemon_json_path(), ec);
      if (ec) return base::make_error("{}: {}", daemon_json_path().string(), ec.message());
    }
  }
  // Saved sessions of agents that now run in homes of their own, once.
  const fs::path zhome = zorbel::zorbel_home_dir();
  zorbel::IsolationRules rules{[](std::string_view a) { return agent_uses_isolated_home(a); },
                               [](std::string_view a) { return agent_base_name(a); }};
  if (auto m = zorbel::migrate_sessions_for_isolation(zhome / "sessions.json",
                                                      zhome / "agents" / ".isolated-v1", rules);
      !m.ok())
    return std::move(m).error().context("migrate saved agent sessions for isolation");
  const uint16_t port = daemon_port_from_env(platform::get_env("MIRVANE_ZORBEL_PORT"));
  const bool discovery = !s.starter;
  if (discovery) refresh_agent_homes();
  MIRVANE_TRY(config, zorbel::zorbel_load_config());
  InProcessDaemonStarter starter = s.starter ? s.starter : zorbel_daemon_starter();
  auto started = starter(std::move(config), port, daemon_token_new());
  if (!started.ok())
    return std::move(started).error().context("the agent service failed to start");
  s.daemon = std::move(started).value();
  if (discovery) {
    agent_home_refresh_loop_start();
    s.refreshing = true;
  }
  return DaemonEndpoint{s.daemon->token(), s.daemon->port()};
}

}  // namespace

base::Result<DaemonEndpoint> service_daemon_start() { return service_daemon_start(nullptr); }

base::Result<DaemonEndpoint> service_daemon_start(InProcessDaemonStarter starter) {
  if (!hosts_agents()) return base::make_error("only the Mirvane service hosts agents");
  auto& s = slot();
  std::lock_guard lock(s.mu);
  return start_locked(s, std::move(starter));
}

void agent_discovery() {
  bool enabled;
  {
    std::lock_guard lock(slot().mu);
    enabled = !slot().starter;
  }
  if (enabled) refresh_agent_homes();
}

void service_daemon_stop(std::chrono::milliseconds limit) {
  std::unique_ptr<InProcessDaemon> d;
  bool refreshing = false;
  {
    std::lock_guard lock(slot().mu);
    d = std::move(slot().daemon);
    refreshing = std::exchange(slot().refreshing, false);
    slot().starter = nullptr;
  }
  if (refreshing) agent_home_refresh_loop_stop();
  if (!d) return;
  std::shared_ptr<InProcessDaemon> shared(std::move(d));
  // The stop runs on a thread of its own so that its limit can be kept.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([shared, done] {
    shared->shutdown();
    done->set_value();
  }).detach();
  if (finished.wait_for(limit) != std::future_status::ready) {
    // Past the limit the remaining parts are left to end with the process,
    // but the saved sessions and our daemon.json are still taken care of,
    // so restored sessions are not lost at the next start.
    base::diag("the agent service did not stop within its time limit; saving its sessions anyway");
  }
  shared->save_sessions();
  remove_own_daemon_json();
  shared->release_home();
}

}  // namespace mirvane::core
