// Test support: a daemon session state in a temporary home, with a
// subscriber that collects every broadcast envelope, and the project's test
// ACP agent (tests/fixtures/acp-agent) in the catalogue as "fake".
#pragma once

#include "temp_home.h"
#include "test_agents.h"
#include "zorbel/session/create.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mirvane::testing {

inline zorbel::CustomAgent fake_acp_agent(std::string id = "fake", std::string mode = "") {
  zorbel::CustomAgent a;
  a.id = std::move(id);
  a.command = "node";
  a.args = {std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/acp-agent/agent.mjs"};
  a.protocol = "acp";
  a.env["ACP_SDK_DIR"] =
      (test_agents_dir() / "node_modules/@agentclientprotocol/sdk").string();
  if (!mode.empty()) a.env["FAKE_ACP_MODE"] = mode;
  return a;
}

// One short line per envelope for comparing event sequences; nullopt for
// the kinds a comparison leaves out (streamed output, heartbeats, info).
inline std::optional<std::string> event_line(const zorbel::AgentEvent& e) {
  using E = zorbel::AgentEvent;
  if (auto* s = e.get<E::Status>()) return "status " + std::string(zorbel::session_status_text(s->status));
  if (auto* u = e.get<E::UserMessage>()) return "user_message " + u->turn_id;
  if (auto* q = e.get<E::Queued>()) return "queued " + q->turn_id + " " + std::to_string(q->position);
  if (auto* t = e.get<E::TurnStarted>()) return "turn_started " + t->turn_id;
  if (auto* t = e.get<E::TurnEnded>())
    return "turn_ended " + t->turn_id + " " + std::string(zorbel::turn_outcome_text(t->outcome)) + (t->error ? " (" + *t->error + ")" : "");
  if (auto* s = e.get<E::Steered>()) return "steered " + s->turn_id + " into " + s->into_turn_id;
  if (auto* p = e.get<E::PermissionRequest>())
    return "permission_request" + (p->decided_by ? " " + *p->decided_by : std::string());
  if (auto* p = e.get<E::PermissionResolved>()) return "permission_resolved " + p->decision + " " + p->by;
  if (auto* r = e.get<E::Retrying>()) return "retrying " + r->message;
  if (auto* x = e.get<E::Error>()) return "error " + x->message;
  return std::nullopt;
}

class SessionFixture {
 public:
  TempDir dir;
  std::filesystem::path home = dir.path() / "zorbel";
  std::filesystem::path work = dir.path() / "work";
  zorbel::DaemonSessionsPtr state;

  SessionFixture() { std::filesystem::create_directories(work); }

  zorbel::Config config_with_fake() const {
    zorbel::Config c;
    c.custom_agents.push_back(fake_acp_agent());
    return c;
  }

  // Builds the state for `home`, subscribes, restores saved sessions.
  void open(zorbel::Config config) {
    state = zorbel::session_state_load(std::move(config), home);
    rx_.emplace(state->events.subscribe());
    zorbel::sessions_load(state);
  }

  zorbel::SessionMeta create(std::string agent = "fake", std::string access = "full") {
    zorbel::CreateParams p;
    p.agent = std::move(agent);
    p.cwd = work;
    p.access = std::move(access);
    auto meta = zorbel::session_create(state, std::move(p));
    EXPECT_TRUE(meta.ok()) << (meta.ok() ? "" : meta.error().full());
    return meta.ok() ? *meta : zorbel::SessionMeta{};
  }

  // Reads what the broadcast has so far into `received`.
  void drain() {
    while (auto item = rx_->try_recv()) take(std::move(*item));
  }

  // Waits (up to `limit`) until `done` holds for the envelopes received.
  bool wait_for(const std::function<bool(const std::vector<zorbel::EventEnvelope>&)>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    drain();
    while (!done(received)) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (auto item = rx_->recv(std::chrono::milliseconds(200))) take(std::move(*item));
    }
    return true;
  }

  // Waits for an envelope of `session` whose line is `line`.
  bool wait_line(const std::string& session, const std::string& line,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    return wait_for([&](const auto&) {
      for (const auto& l : lines(session)) if (l == line) return true;
      return false;
    }, limit);
  }

  std::vector<std::string> lines(const std::string& session) const {
    std::vector<std::string> out;
    for (const auto& env : received) {
      if (env.session_id != session) continue;
      if (auto l = event_line(env.event)) out.push_back(*l);
    }
    return out;
  }

  std::vector<zorbel::EventEnvelope> received;
  uint64_t lagged = 0;

 private:
  void take(base::Broadcast<zorbel::EventEnvelope>::Item item) {
    if (item.index() == 1)
      lagged += std::get<1>(item).missed;
    else
      received.push_back(std::move(std::get<0>(item)));
  }
  std::optional<base::Broadcast<zorbel::EventEnvelope>::Receiver> rx_;
};

}  // namespace mirvane::testing
