// The agent daemon's session state: the configuration copy, the registry of
// open sessions, the daemon-wide event broadcast, the process budget, the
// spawn counter and the `claude_use_login` flag; and each session's shared
// handle (its record, its event log and its sequence counter).
//
// Lock order: the registry lock before a session's record lock; no code
// takes the registry lock while it holds a record lock. The event-log lock
// and the configuration lock are never held while another lock is taken.
// No lock is held across a wait, a file write or a broadcast.
#pragma once

#include "base/broadcast.h"
#include "zorbel/config.h"
#include "zorbel/protocol/agent_event.h"
#include "zorbel/protocol/session_meta.h"
#include "zorbel/session/command.h"
#include "zorbel/session/process_budget.h"

#include <boost/asio/any_io_executor.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorbel {

// Envelopes the daemon-wide broadcast keeps for slow subscribers.
inline constexpr std::size_t kEventBroadcastCapacity = 16384;

struct SessionHandle {
  explicit SessionHandle(SessionMeta m) : meta(std::move(m)) {}

  // The record; `last_seq` in it is stale, read copies with session_meta_of.
  mutable std::mutex meta_mu;
  SessionMeta meta;

  // The in-memory event log, oldest first.
  mutable std::mutex events_mu;
  std::deque<EventEnvelope> events;
  // The newest `seq` the log dropped to stay within `history_limit`; 0
  // when nothing was dropped. Replays that start before it have a hole.
  uint64_t evicted_through = 0;

  // The last `seq` handed out.
  std::atomic<uint64_t> last_seq{0};

  // Held across a write of this session's history file, so two saves never
  // share the temporary file.
  std::mutex history_file_mu;
};

using SessionHandlePtr = std::shared_ptr<SessionHandle>;

struct RegistryEntry {
  SessionHandlePtr handle;
  CommandQueue::Sender sender;
};

struct DaemonSessions {
  DaemonSessions(Config config, std::filesystem::path home, boost::asio::any_io_executor executor);

  mutable std::shared_mutex config_mu;
  Config config;

  std::mutex registry_mu;
  std::unordered_map<std::string, RegistryEntry> sessions;

  mirvane::base::Broadcast<EventEnvelope> events{kEventBroadcastCapacity};
  ProcessBudget budget;
  std::atomic<uint64_t> spawn_counter{1};
  std::atomic<bool> claude_use_login{false};

  // Told of each agent process a session starts, with the session's name;
  // set by the program that embeds the daemon. Called on a worker's thread.
  void set_agent_started(std::function<void(const std::string& name, pid_t pid)> hook);
  void agent_started(const std::optional<std::string>& name, pid_t pid);
  // Told when a session lets go of the agent process it reported started
  // (the agent exited, was suspended or its session closed).
  void set_agent_ended(std::function<void(pid_t pid)> hook);
  void agent_ended(pid_t pid);
  // Variables to add to the environment of the agent a session is about to
  // start, by the session's name; set by the program that embeds the
  // daemon. Called on a worker's thread; none without a hook or a name.
  using AgentEnv = std::vector<std::pair<std::string, std::string>>;
  void set_agent_env(std::function<AgentEnv(const std::string& name)> hook);
  AgentEnv agent_env(const std::optional<std::string>& name);

  // The daemon home: sessions.json, state.json and history/ live here.
  const std::filesystem::path home;
  // Where the session workers run.
  const boost::asio::any_io_executor executor;

  // Held across a write of sessions.json or state.json.
  std::mutex sessions_file_mu;
  std::mutex state_file_mu;

 private:
  std::mutex agent_started_mu_;
  std::function<void(const std::string& name, pid_t pid)> agent_started_;
  std::function<void(pid_t pid)> agent_ended_;
  std::function<AgentEnv(const std::string& name)> agent_env_;
};

using DaemonSessionsPtr = std::shared_ptr<DaemonSessions>;

}  // namespace zorbel
