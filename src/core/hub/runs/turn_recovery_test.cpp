// A service that died mid-turn, started again over its database: the open
// turn ends with the error that says why, the agent's seen count covers it
// (no hand-off of what the agent already has), and the queued prompts wait
// again in their order. The first hub runs its steps and saves as the
// service does; the second loads from the file alone.
#include "core/hub/runs/turn_recovery.h"

#include "core/model/db/stored_state.h"
#include "core/model/db/thread_db.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/threads/handoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

using E = zorbel::AgentEvent;

std::vector<std::string> texts(const std::deque<PendingPrompt>& q) {
  std::vector<std::string> out;
  for (const auto& p : q) out.push_back(p.message.text);
  return out;
}

// The next start over what the first hub left in the file.
StoredState load_again(const std::filesystem::path& file) {
  StoredState store = prefs_default();
  auto db = db_open_connection(file);
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().full());
  if (!db.ok()) return store;
  store.app_db = std::move(db).value();
  db_load_stored_state(*store.app_db, store);
  return store;
}

TEST(TurnRecovery, ARunningTurnEndsAsStoppedAndTheQueueWaitsAgain) {
  struct Case {
    const char* name;
    bool running;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"a running turn with prompts behind it", true, {"second", "third"}},
      {"a running turn alone", true, {}},
      {"prompts of a thread at rest", false, {"first", "second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HubFixture first;
    first.step([&](HubState& s, const HubCtx& ctx) {
      s.store.threads.push_back(testing::plain_thread(1, "codex"));
      if (c.running) {
        filled(hub_run(s, 1).pending).push_back(PendingPrompt{"t1", UserMessage::from_text("go"), {}});
        drive_turn(s, ctx, 1, E::TurnStarted{"t1"});
        drive_turn(s, ctx, 1, E::TextDelta{"Working on it", {}});
        drive_turn(s, ctx, 1, E::ToolStart{"c1", "shell", {}});
      }
      // Queued behind the turn: on their way to the agent or still waiting.
      bool sent = true;
      for (const auto& text : c.queued) {
        PromptState st;
        if (sent) st.state = PromptAccepted{true};
        sent = false;
        filled(hub_run(s, 1).pending).push_back(PendingPrompt{"q-" + text, UserMessage::from_text(text), st});
      }
      save_desktop_changes(s);
      return 0;
    });
    const auto file = app_db_path();
    const auto before = first.read([](const HubState& s) { return hub_state_thread(s, 1)->items.size(); });

    // The second hub's own start dispatches what waits; its step is never
    // run here, so what start-up made of the queue is what is read.
    StoredState store = load_again(file);
    testing::HubFixture second(std::move(store), false);
    second.read([&](const HubState& s) {
      const Thread* t = hub_state_thread(s, 1);
      EXPECT_NE(t, nullptr);
      if (!t) return 0;
      auto lines = testing::transcript(*t);
      if (c.running) {
        EXPECT_EQ(lines, (std::vector<std::string>{"User go", "Assistant Working on it", "Tool 1 ",
                                                   "Error " + service_stopped_text(), "TurnEnd"}));
        EXPECT_EQ(t->items.size(), before + 2);
        auto* ended = hub_run_get(s, 1, &ThreadRun::ended);
        EXPECT_TRUE(ended && ended->size() == 1);
        if (ended && !ended->empty()) {
          EXPECT_EQ(ended->back().turn_id, "t1");
          EXPECT_EQ(ended->back().error, service_stopped_text());
        }
        EXPECT_EQ(t->seen.at("codex"), t->items.size());
        EXPECT_EQ(build_handoff_context(*t), std::nullopt);
      } else {
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::ended));
      }
      EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::open_turn));
      if (c.queued.empty()) {
        EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::pending));
      } else {
        EXPECT_EQ(texts(hub_run_find(s, 1)->pending.value()), c.queued);
        for (const auto& p : hub_run_find(s, 1)->pending.value())
          EXPECT_TRUE(std::holds_alternative<PromptState::Waiting>(p.state.state));
      }
      return 0;
    });
    // The ended turn is stored: a third start adds nothing.
    if (c.running) {
      auto again = load_again(file);
      ASSERT_EQ(again.threads.size(), 1u);
      EXPECT_EQ(again.threads[0].items.size(), before + 2);
      EXPECT_FALSE(again.queues.count(1) && again.queues.at(1).open_turn);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
