// Taking a prompt out of a thread's queue before it is sent: the entry, its
// images in the app's image folder, and the scheduled-task run that waited
// for it. The thread is kept "running" so that no prompt leaves the hub.
#include "core/hub/runs/prompt_queue.h"

#include "core/hub/actor/hub_save.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/threads/labels.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <fstream>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::HubFixture;

void keep_running(HubFixture& f) {
  f.step([](HubState& s, const HubCtx&) {
    Thread t;
    t.id = 1;
    t.agent = "codex";
    t.access = AccessLevel::edit;
    s.store.threads.push_back(t);
    s.running.insert(1);
    ScheduledTask task;
    task.id = "task";
    task.title = "T";
    task.prompt = "nightly check";
    task.enabled = true;
    task.target = Target{Target::Kind::Thread, 1, {}};
    s.store.tasks.push_back(task);
    save_desktop_changes(s);
    return 0;
  });
}

// The task's run: its prompt queued on thread 1 behind the running turn.
std::string start_run(HubFixture& f) {
  f.step([](HubState& s, const HubCtx& c) {
    hub_task_run_now(s, c, "task");
    return 0;
  });
  return f.read([](const HubState& s) {
    EXPECT_EQ(hub_run_get(s, 1, &ThreadRun::pending) ? 1u : 0u, 1u);
    return hub_run_get(s, 1, &ThreadRun::pending) ? hub_run_find(s, 1)->pending.value().back().turn_id : std::string();
  });
}

std::pair<RunStatus, std::optional<std::string>> task_state(HubFixture& f) {
  return f.read([](const HubState& s) {
    return std::make_pair(s.store.tasks.at(0).last_status, s.store.tasks.at(0).last_error);
  });
}

std::vector<std::pair<std::string, std::string>> run_rows(HubFixture& f) {
  return f.step([](HubState& s, const HubCtx&) {
    std::vector<std::pair<std::string, std::string>> rows;
    auto st = s.store.app_db->conn.prepare("SELECT status, COALESCE(error, '') FROM task_runs ORDER BY id");
    EXPECT_TRUE(st.ok());
    while (*st.value().step())
      rows.emplace_back(std::string(st.value().column_text(0)), std::string(st.value().column_text(1)));
    return rows;
  });
}

void unqueue(HubFixture& f, const std::string& turn) {
  f.step([&](HubState& s, const HubCtx& c) {
    unqueue_prompt(s, c, 1, turn);
    return 0;
  });
}

TEST(PromptQueue, ARemovedPromptEndsTheTaskRunThatWaitedForIt) {
  struct Case {
    const char* name;
    PromptState state;
    bool removed;
  };
  const std::string removed_text = "The message was removed before it was sent.";
  for (const Case& c : {Case{"waiting", PromptState{}, true},
                        Case{"failed", PromptState{PromptState::Failed{"offline"}}, true},
                        Case{"being sent", PromptState{PromptState::Sending{}}, false},
                        Case{"accepted", PromptState{PromptAccepted{false}}, false}}) {
    SCOPED_TRACE(c.name);
    HubFixture f;
    keep_running(f);
    const std::string turn = start_run(f);
    ASSERT_EQ(task_state(f).first, RunStatus::Running);
    f.step([&](HubState& s, const HubCtx&) {
      hub_run_find(s, 1)->pending.value().front().state = c.state;
      return 0;
    });
    unqueue(f, turn);
    if (c.removed) {
      EXPECT_FALSE(f.read([](const HubState& s) { return hub_run_get(s, 1, &ThreadRun::pending) != nullptr; }));
      EXPECT_EQ(task_state(f), std::make_pair(RunStatus::Failed, std::optional<std::string>(removed_text)));
      EXPECT_EQ(run_rows(f), (std::vector<std::pair<std::string, std::string>>{{"failed", removed_text}}));
      EXPECT_TRUE(f.read([](const HubState& s) { return s.task_runs.turns.empty() && s.task_runs.open.empty(); }));
    } else {
      // A prompt on its way stays, and so does its run.
      EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->pending.value().size(); }), 1u);
      EXPECT_EQ(task_state(f).first, RunStatus::Running);
      EXPECT_EQ(run_rows(f), (std::vector<std::pair<std::string, std::string>>{{"running", ""}}));
    }
  }
}

TEST(PromptQueue, RemovingAPromptOfNoTaskLeavesTheRunOfAnother) {
  HubFixture f;
  keep_running(f);
  const std::string task_turn = start_run(f);
  std::string mine = f.step([](HubState& s, const HubCtx& c) {
    return enqueue_prompt(s, c, 1, UserMessage::from_text("mine"));
  });
  unqueue(f, mine);
  unqueue(f, "no-such-turn");
  EXPECT_EQ(task_state(f).first, RunStatus::Running);
  f.read([&](const HubState& s) {
    ASSERT_EQ(hub_run_find(s, 1)->pending.value().size(), 1u);
    EXPECT_EQ(hub_run_find(s, 1)->pending.value().front().turn_id, task_turn);
  });
}

TEST(PromptQueue, ARemovedPromptLosesOnlyItsImagesUnderTheImagesFolder) {
  HubFixture f;
  keep_running(f);
  const fs::path images = app_images_dir();
  fs::create_directories(images);
  const fs::path inside = images / "a.png", outside = f.home.root() / "b.png",
                 climbing = f.home.home() / "db.txt";
  for (const auto& p : {inside, outside, climbing}) std::ofstream(p) << "x";
  const std::string turn = f.step([&](HubState& s, const HubCtx& c) {
    UserMessage m = UserMessage::from_text("look");
    m.images = {inside, outside, images / ".." / "db.txt"};
    return enqueue_prompt(s, c, 1, std::move(m));
  });
  unqueue(f, turn);
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(climbing));
}

}  // namespace
}  // namespace mirvane::core

namespace mirvane::core {
namespace {

// A prompt sent from a step on the hub's own loop, for a bot thread with no
// agent: its session fails at once. The failure is recorded after the step
// that queued the prompt (entering the state from inside that step would
// abort the service), and the prompt leaves the queue.
TEST(PromptQueue, APromptWhoseSessionFailsAtOnceEndsAfterTheStepThatSentIt) {
  testing::HubFixture f;
  std::string turn;
  bool stepped = false;
  boost::asio::post(f.loop.executor(), [&] {
    f.step([&](HubState& s, const HubCtx& c) {
      Thread t;
      t.id = 7;
      t.bot = "bot_x";
      t.access = AccessLevel::edit;
      s.store.threads.push_back(t);
      turn = enqueue_prompt(s, c, 7, UserMessage::from_text("hello"));
      // Still queued while this step runs.
      EXPECT_EQ(hub_run_get(s, 7, &ThreadRun::pending) ? 1u : 0u, 1u);
      return 0;
    });
    stepped = true;
  });
  f.loop.run_for(std::chrono::seconds(5));
  ASSERT_TRUE(stepped);
  EXPECT_FALSE(turn.empty());
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_get(s, 7, &ThreadRun::pending) ? 1u : 0u; }), 0u);
}

}  // namespace
}  // namespace mirvane::core
