// The shared state of one running agent daemon, and the handle that the
// daemon's start gives its owner.
#pragma once

#include "zorbel/computer/computer_state.h"
#include "zorbel/config.h"
#include "zorbel/daemon/signals.h"
#include "zorbel/daemon/task_handle.h"
#include "zorbel/machine/machine_state.h"
#include "zorbel/session/daemon_sessions.h"
#include "zorbel/session/registry.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zorbel {

// The daemon's configuration: one record behind the sessions' reader-writer
// lock. Handlers work on a copy taken under the read lock; reloads replace
// the record whole.
class ConfigCell {
 public:
  explicit ConfigCell(DaemonSessionsPtr sessions) : sessions_(std::move(sessions)) {}
  Config snapshot() const { return session_config_snapshot(*sessions_); }
  void replace(Config c) {
    std::unique_lock lock(sessions_->config_mu);
    sessions_->config = std::move(c);
  }

 private:
  DaemonSessionsPtr sessions_;
};

struct DaemonState : std::enable_shared_from_this<DaemonState> {
  DaemonState(boost::asio::any_io_executor ex, std::string token, Config config,
              uint16_t port, std::filesystem::path home);

  boost::asio::any_io_executor executor;
  const std::string token;
  const std::filesystem::path home;
  // The agent sessions, their event bus and the shared configuration.
  DaemonSessionsPtr sessions;
  std::shared_ptr<ConfigCell> config;
  ChangeSignal config_changed;
  OneShotNotify shutdown;
  // The machine tools: executions, approvals, the file write lock.
  MachineState machine;

  // A copy of the configuration, taken under its read lock.
  Config config_snapshot() const { return config->snapshot(); }

  // Link status per hub URL, kept by the machine hub links.
  std::map<std::string, std::string> hub_status_copy() const;
  void hub_status_set(const std::string& url, std::string status);
  std::optional<std::string> hub_status_get(const std::string& url) const;
  void hub_status_remove(const std::string& url);

  // Held while config.json is read, changed and written back as one step
  // (a hub pairing, `hub.reload`), so two of them never lose each other's
  // change.
  std::mutex config_file_mu;

  uint16_t port() const;
  void set_port(uint16_t p);

  // Bounds of every /ws connection: requests running at once, and bytes of
  // replies and events waiting for a client that does not read.
  std::atomic<std::size_t> max_in_flight{256};
  std::atomic<std::size_t> max_queued_bytes{std::size_t(64) << 20};

  // Computer use: the helper processes, the stopped conversations and the
  // last screenshots.
  ComputerState computer;

  // Set while a self-update installs a release: one at a time.
  std::atomic<bool> update_installing{false};

 private:
  mutable std::mutex hub_mu_;
  std::map<std::string, std::string> hub_status_;
  mutable std::mutex port_mu_;
  uint16_t port_;
};

struct DaemonHandle {
  std::string token;
  // The sweep task and, when a parent was given, the parent watchdog, in
  // start order.
  std::vector<TaskHandle> tasks;
  std::shared_ptr<DaemonState> state;
  TaskHandle server;
  // The hub link supervisor; it ends by itself once the change signal
  // holds its stop value.
  TaskHandle hub_links;
  uint16_t port = 0;
};

// True while the daemon's server task has not finished.
inline bool daemon_handle_running(const DaemonHandle& h) { return h.server.running(); }

}  // namespace zorbel
