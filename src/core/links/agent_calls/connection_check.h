// The agent connection test of the settings window: a throw-away read-only
// session in a scratch folder, one prompt asking for a fixed word, the
// streamed answer checked, the session closed on every way out.
#pragma once

#include "base/result.h"
#include "core/links/zorbel_bridge/client.h"
#include "zorbel/protocol/agent_event.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

inline constexpr std::string_view kAgentTestPrompt =
    "Connection test. Reply with exactly MIRVANE_OK and nothing else. Do not use any tools.";
inline constexpr std::string_view kAgentTestWord = "MIRVANE_OK";
inline constexpr std::chrono::seconds kAgentTestLimit{60};

// Events of one session, handed from the link to the test. Thread-safe.
class AgentEventQueue {
 public:
  void push(zorbel::AgentEvent event);
  // The stream ended: no more events.
  void close();
  // The next event; when none is waiting, waits until `deadline`. An event
  // already waiting is returned even past the deadline. nullopt with
  // `ended` set when the stream is over, else the time ran out.
  std::optional<zorbel::AgentEvent> next(std::chrono::steady_clock::time_point deadline, bool& ended);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<zorbel::AgentEvent> events_;
  bool closed_ = false;
};

// The session operations the test uses.
class AgentTestSession {
 public:
  virtual ~AgentTestSession() = default;
  // The new session's id.
  virtual base::Result<std::string> create(const std::string& name, const std::string& agent,
                                           const std::filesystem::path& cwd,
                                           const std::vector<std::string>& extra_args,
                                           bool ephemeral) = 0;
  virtual base::Result<std::shared_ptr<AgentEventQueue>> open_events(const std::string& session) = 0;
  virtual base::Status prompt(const std::string& session, const std::string& turn_id,
                              const std::string& text) = 0;
  // Sent without waiting for the reply.
  virtual void close(const std::string& session) = 0;
};

// The operations over an agent daemon client ("session.create",
// "subscribe", "session.prompt" with mode "queue", "session.close").
std::unique_ptr<AgentTestSession> bridge_test_session(std::shared_ptr<AgentBridgeClient> client);

// Text deltas collected until the turn ends "completed"; a turn with
// another outcome gives its error text (else the outcome word), an error
// event its message, the end of the stream "the agent stopped before
// answering", the limit "no answer within 60 seconds".
base::Result<std::string> agent_test_collect_answer(AgentEventQueue& events,
                                                    std::chrono::steady_clock::duration limit);

// The whole test against `session`: the time from its start to an answer
// holding MIRVANE_OK, or the error ("unexpected answer: " and the first 200
// characters of another answer).
base::Result<std::chrono::milliseconds> agent_test_run(
    AgentTestSession& session, const std::string& agent, const std::vector<std::string>& extra_args,
    std::chrono::steady_clock::duration limit = kAgentTestLimit);

// The test on this computer's agent daemon.
base::Result<std::chrono::milliseconds> agent_test_task(const std::string& agent,
                                                        const std::vector<std::string>& extra_args);

}  // namespace mirvane::core
