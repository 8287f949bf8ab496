/*
 * Runs a one-prompt check of an agent and measures how long it takes. The agent's events are
 * pushed into a locked queue from the link's side, while the testing thread blocks on that queue
 * and joins the text pieces into an answer. The session operations sit behind an interface, so the
 * same run works over the daemon client or over a stand-alone backend. The event stream must be
 * open before the prompt goes out, or the start of the answer could be missed.
 */
#include "core/links/agent_calls/connection_check.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/zorbel_bridge/session_events.h"
#include "core/links/zorbel_bridge/session_methods.h"

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

void AgentEventQueue::push(zorbel::AgentEvent event) {
  {
    std::lock_guard lock(mu_);
    // Events that come after the close are dropped, so a reader told that the stream ended never
    // sees another one.
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  // Notified after the lock is released, so a woken reader does not run straight into a held
  // mutex.
  cv_.notify_all();
}

void AgentEventQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<zorbel::AgentEvent> AgentEventQueue::next(Clock::time_point deadline, bool& ended) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return !events_.empty() || closed_; });
  ended = false;
  // Checked before `closed_`, so events queued ahead of the close are still handed out: with one
  // event waiting on a closed queue, this call returns it and the next one sets `ended`.
  if (!events_.empty()) {
    zorbel::AgentEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  ended = closed_;
  return std::nullopt;
}

base::Result<std::string> agent_test_collect_answer(AgentEventQueue& events, Clock::duration limit) {
  // Fixed once for the whole answer; an agent that keeps streaming small pieces does not push the
  // limit back.
  const auto deadline = Clock::now() + limit;
  std::string answer;
  for (;;) {
    bool ended = false;
    auto event = events.next(deadline, ended);
    if (!event) {
      if (ended) return base::Error("the agent stopped before answering");
      return base::Error("no answer within 60 seconds");
    }
    // Event kinds not handled in this chain are skipped and the loop waits for the next.
    if (const auto* delta = event->get<zorbel::AgentEvent::TextDelta>()) {
      answer += delta->text;
    } else if (const auto* end = event->get<zorbel::AgentEvent::TurnEnded>()) {
      if (end->outcome == zorbel::TurnOutcome::completed) return answer;
      return base::Error(end->error ? *end->error : std::string(zorbel::turn_outcome_text(end->outcome)));
    } else if (const auto* error = event->get<zorbel::AgentEvent::Error>()) {
      return base::Error(error->message);
    }
  }
}

namespace {

// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    char32_t c = 0;
    std::size_t len = base::utf8_decode_at(s, i, c);
    // A length of 0 still moves on by one byte, so the loop ends on malformed text as well. For
    // "añb" with n = 2, `i` goes 0, 1, 3 and the cut falls after the two-byte ñ.
    i += len == 0 ? 1 : len;
  }
  return std::string(s.substr(0, i));
}

class BridgeTestSession : public AgentTestSession {
 public:
  explicit BridgeTestSession(std::shared_ptr<AgentBridgeClient> client) : client_(std::move(client)) {}

  base::Result<std::string> create(const std::string& name, const std::string& agent, const fs::path& cwd,
                                   const std::vector<std::string>& extra_args, bool ephemeral) override {
    codec::Value params = codec::Value::object();
    params.set("agent", agent);
    params.set("cwd", cwd.string());
    params.set("model", nullptr);
    params.set("effort", nullptr);
    params.set("access", "read_only");
    params.set("name", name);
    params.set("resume", nullptr);
    params.set("extra_args", codec::Value(codec::Array(extra_args.begin(), extra_args.end())));
    // The key is left out, not sent as false, when the session is not ephemeral.
    if (ephemeral) params.set("ephemeral", true);
    params.set("app_name", "Mirvane");
    auto rx = agent_bridge_call(client_, "session.create", std::move(params));
    auto reply = agent_bridge_recv(rx);
    if (!reply.ok()) return std::move(reply).error();
    const codec::Value* id = reply->find("id");
    // A reply without a string id counts as a failure, because every later call addresses the
    // session by it.
    if (!id || !id->is_string()) return base::Error("session.create: the reply names no session");
    return id->as_string();
  }

  base::Result<std::shared_ptr<AgentEventQueue>> open_events(const std::string& session) override {
    auto queue = std::make_shared<AgentEventQueue>();
    // The callback holds the queue weakly, so the subscription does not keep it alive. Once the
    // test has let go of the queue, the callback answers false instead of pushing.
    std::weak_ptr<AgentEventQueue> weak = queue;
    // From the present on, kept whole across a lost link to the daemon.
    auto rx = agent_bridge_open_events(client_, session, [weak](const zorbel::EventEnvelope& e) {
      auto q = weak.lock();
      if (!q) return false;
      q->push(e.event);
      return true;
    });
    auto opened = rx.wait();
    // No result at all, as opposed to a result holding an error, is reported as the stopped
    // runtime.
    if (!opened) return base::Error(std::string(kAgentRuntimeStopped));
    if (!opened->ok()) return std::move(*opened).error();
    return queue;
  }

  base::Status prompt(const std::string& session, const std::string& turn_id,
                      const std::string& text) override {
    auto rx = agent_bridge_session_prompt(client_, session, turn_id, text, "queue");
    // Waits only for the reply to the request; the agent's answer arrives through the event queue.
    auto reply = agent_bridge_recv(rx);
    if (!reply.ok()) return std::move(reply).error();
    return {};
  }

  void close(const std::string& session) override { agent_bridge_session_close(client_, session); }

 private:
  std::shared_ptr<AgentBridgeClient> client_;
};

}  // namespace

std::unique_ptr<AgentTestSession> bridge_test_session(std::shared_ptr<AgentBridgeClient> client) {
  return std::make_unique<BridgeTestSession>(std::move(client));
}

base::Result<std::chrono::milliseconds> agent_test_run(AgentTestSession& session, const std::string& agent,
                                                       const std::vector<std::string>& extra_args,
                                                       Clock::duration limit) {
  // Taken before the session is created, so the reported time includes the agent's start and not
  // just its answer.
  const auto start = Clock::now();
  const fs::path scratch = fs::temp_directory_path() / "mirvane-agent-test";
  std::error_code ec;
  // An existing folder is no error, so later runs share the same one.
  fs::create_directories(scratch, ec);
  if (ec) return base::Error(scratch.string() + ": " + ec.message());
  const auto kind = agent_protocol_of(agent);
  const bool ephemeral = kind == zorbel::ProtocolKind::claude || kind == zorbel::ProtocolKind::codex;
  // The random part keeps the names of repeated or parallel runs apart.
  const std::string name = "mirvane:test:" + agent + ":" + base::uuid_hyphenated(base::uuid_v4());
  auto id = session.create(name, agent, scratch, extra_args, ephemeral);
  // Nothing to close yet. From here on, each return has to be preceded by a close of the session.
  if (!id.ok()) return std::move(id).error();
  auto events = session.open_events(*id);
  if (!events.ok()) {
    session.close(*id);
    return std::move(events).error();
  }
  if (auto sent = session.prompt(*id, base::uuid_hyphenated(base::uuid_v4()), std::string(kAgentTestPrompt));
      !sent.ok()) {
    session.close(*id);
    return std::move(sent).error();
  }
  auto answer = agent_test_collect_answer(**events, limit);
  // Closed before the answer is judged, so this one call covers success, agent errors and the time
  // limit.
  session.close(*id);
  if (!answer.ok()) return std::move(answer).error();
  // The word may stand anywhere in the answer but its case counts: "Sure: MIRVANE_OK" passes,
  // "mirvane_ok" does not.
  if (answer->find(kAgentTestWord) == std::string::npos) {
    return base::Error("unexpected answer: " + first_chars(base::trim_unicode_space(*answer), 200));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

base::Result<std::chrono::milliseconds> agent_test_task(const std::string& agent,
                                                        const std::vector<std::string>& extra_args) {
  // Calls through this session block, so the caller's thread is held until the test is over.
  auto session = bridge_test_session(agent_bridge_client(std::nullopt, kZorbelService));
  return agent_test_run(*session, agent, extra_args);
}

}  // namespace mirvane::core
