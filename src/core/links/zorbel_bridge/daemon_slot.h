// The service's hold on the agent daemon, which runs inside the service
// process: one process-wide slot with at most one running daemon, a start
// that makes sure it runs and hands back its loopback port and token, and a
// stop for the service's end.
//
// The daemon itself comes from the agent-link library through
// `InProcessDaemonStarter`; every function here may be called from any
// thread. The start blocks until the daemon runs, behind any other start
// or stop: an asynchronous task calls it as a blocking job, never on a
// worker of the asynchronous runtime.
#pragma once

#include "base/result.h"
#include "zorbel/config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::core {

// A running daemon as the service sees it.
class InProcessDaemon {
 public:
  virtual ~InProcessDaemon() = default;
  virtual uint16_t port() const = 0;
  virtual const std::string& token() const = 0;
  // True while its main serving task has not finished.
  virtual bool running() const = 0;
  // Stops serving, its background tasks, its executions and its sessions.
  // Blocks until done.
  virtual void shutdown() = 0;
  // Writes sessions.json. Safe to call while shutdown() still runs.
  virtual void save_sessions() = 0;
  // Lets a later start in this process use the same home.
  virtual void release_home() = 0;
};

// Starts a daemon with `config` on 127.0.0.1:`port` (0: the system chooses)
// with `token`.
using InProcessDaemonStarter = std::function<base::Result<std::unique_ptr<InProcessDaemon>>(
    zorbel::Config config, uint16_t port, std::string token)>;

struct DaemonEndpoint {
  std::string token;
  uint16_t port = 0;
};

// Makes sure the daemon runs and returns its token and port. Refused with
// "only the Mirvane service hosts agents" unless this process hosts the
// agents (`hosts_agents`, core/links/agents/isolated_homes.h). A daemon that
// ended is replaced through the starter its predecessor came from: the
// agent-link library's daemon unless a start below chose another.
base::Result<DaemonEndpoint> service_daemon_start();
// The same with `starter` in place of the agent-link library's daemon (a
// test's scripted daemon, which comes without the agent discovery passes);
// the slot keeps it for later starts until service_daemon_stop. A daemon
// already running is kept, whichever starter it came from.
base::Result<DaemonEndpoint> service_daemon_start(InProcessDaemonStarter starter);

// The agent discovery pass (the refresh of the private agent homes), run
// before a session is created on this computer's daemon. A test's daemon
// comes without it.
void agent_discovery();

// Takes the daemon out of the slot and shuts it down, waiting at most
// `limit` for its parts to stop; the slot is back to the agent-link
// library's daemon; sessions.json is saved and this process's
// daemon.json removed even when the limit runs out.
void service_daemon_stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

// MIRVANE_ZORBEL_PORT read as the whole of an unsigned 16-bit decimal number
// (one leading "+", leading zeros allowed); else 0.
uint16_t daemon_port_from_env(const std::optional<std::string>& value);

// 32 lowercase hexadecimal digits of a new version-4 UUID.
std::string daemon_token_new();

}  // namespace mirvane::core
