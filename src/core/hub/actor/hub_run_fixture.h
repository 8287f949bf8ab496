// Test support for runs through the hub against the real agent daemon (in
// this process): a hub on a local loop driven by the test, prompts queued
// as the desktop queues them, method calls, and the transcript of a thread
// as one line per item. HubRuns puts the project's ACP test agent ("fake")
// in the daemon's catalogue.
#pragma once

#include "core/hub/setup/hub_methods.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/runs/thread_actions.h"
#include "core/model/rt/local_loop.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "core/links/zorbel_bridge/session_methods.h"
#include "session_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::testing {

inline base::codec::Value obj(std::initializer_list<std::pair<const char*, base::codec::Value>> members) {
  base::codec::Value v = base::codec::Value::object();
  for (const auto& [k, m] : members) v.set(k, m);
  return v;
}

inline Thread plain_thread(std::uint64_t id, std::string agent, std::string access = "full") {
  Thread t;
  t.id = id;
  t.title = "t";
  t.agent = std::move(agent);
  t.access = stored_access_level(access);
  return t;
}

// One line per transcript item: its kind and its main text.
inline std::vector<std::string> transcript(const Thread& t) {
  std::vector<std::string> out;
  for (const auto& item : t.items) {
    if (auto* u = item.get<UserMessage>()) out.push_back("User " + u->text);
    else if (auto* a = item.get<AssistantItem>()) out.push_back("Assistant " + a->text);
    else if (auto* th = item.get<ThinkingItem>()) out.push_back("Thinking " + th->text);
    else if (auto* tool = item.get<ToolItem>())
      out.push_back(fmt::format("Tool {} {}", static_cast<int>(tool->status), tool->output.value_or("")));
    else if (auto* ap = item.get<ApprovalItem>()) out.push_back("Approval " + ap->decision.value_or("-"));
    else if (item.is<TurnEnd>()) out.push_back("TurnEnd");
    else if (auto* e = item.get<ErrorItem>()) out.push_back("Error " + e->text);
    else out.push_back("other");
  }
  return out;
}

// The hub of one test, on a loop the test drives.
struct HubRunner {
  LocalLoop loop;
  std::vector<HubNote> notes;
  std::optional<HubCell> hub;

  // A hub over `store` with these threads, added after start-up (which
  // drops threads that hold nothing) as the desktop adds new ones.
  void start(std::vector<Thread> threads, StoredState store = {}) {
    hub.emplace(load_hub_from(std::move(store), loop.spawner(),
                              [this](HubNote n) { notes.push_back(std::move(n)); }));
    hub->update([&](HubActor& h, const HubCtx&) {
      for (auto& t : threads) h.state.store.threads.push_back(std::move(t));
    });
  }

  template <class F>
  auto read(F f) {
    return hub->read([&](const HubActor& h) { return f(h.state); });
  }
  template <class F>
  auto step(F f) {
    return hub->update([&](HubActor& h, const HubCtx& c) { return f(h.state, c); });
  }
  // Drives the hub's loop until `cond` holds for its state (bounded only
  // to end a failure).
  template <class F>
  bool run_until(F cond, std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (read(cond)) return true;
      loop.run_for(std::chrono::milliseconds(20));
    }
    return read(cond);
  }

  std::string enqueue(std::uint64_t thread, std::string text) {
    Action a;
    a.kind = Action::Kind::Enqueue;
    a.thread = thread;
    a.message = UserMessage::from_text(std::move(text));
    auto r = hub->update([&](HubActor& h, const HubCtx& c) { return *apply_thread_action(h.state, a, c); });
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *e;
      return {};
    }
    return std::get<base::codec::Value>(r).as_string();
  }
  HubReply call(std::string method, base::codec::Value params) {
    return hub->update([&](HubActor& h, const HubCtx& c) {
      return handle_action(h, method, std::move(params), HubCaller{}, c);
    });
  }
  // The reply's value; fails the test on an error text.
  base::codec::Value ok(std::string method, base::codec::Value params) {
    auto r = call(method, std::move(params));
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << method << ": " << *e;
      return {};
    }
    return std::get<base::codec::Value>(std::move(r));
  }

  std::vector<std::string> items(std::uint64_t thread) {
    return read([&](const HubState& s) {
      const Thread* t = hub_state_thread(s, thread);
      return t ? transcript(*t) : std::vector<std::string>{};
    });
  }
  static bool idle_after(const HubState& s, std::uint64_t thread, std::size_t turns) {
    auto* e = hub_run_get(s, thread, &ThreadRun::ended);
    return e && e->size() >= turns && !hub_run_get(s, thread, &ThreadRun::pending) &&
           !s.running.count(thread);
  }
  static bool has_item(const HubState& s, std::uint64_t thread, std::string_view line) {
    auto all = transcript(*hub_state_thread(s, thread));
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

// The daemon slot holds the real daemon with the ACP test agent.
struct HubRuns : LinkFixture, HubRunner {
  void SetUp() override {
    LinkFixture::SetUp();
    auto timers = agent_bridge_timers();
    timers.first_backoff = std::chrono::milliseconds(50);
    timers.max_backoff = std::chrono::milliseconds(200);
    agent_bridge_set_timers(timers);
    set_hosts_agents(true);
    auto started = service_daemon_start([](zorbel::Config config, uint16_t port, std::string token) {
      config.custom_agents.push_back(mirvane::testing::fake_acp_agent());
      return zorbel_daemon_starter()(std::move(config), port, std::move(token));
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
  }
  void TearDown() override {
    hub.reset();
    sync_hub_uninstall();
    LinkFixture::TearDown();
  }
};

}  // namespace mirvane::core::testing
