// Removing a thread: members and groups, the parent chat, tabs, tasks and
// runs, queued prompts' images, the worktree check, and the events' order.
#include "base/codec/parse.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/model/threads/git.h"
#include "core/model/threads/labels.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::HubFixture;

// A thread with no machine set, so it counts as local; tests that need a remote one set that field
// themselves. The title follows the id, so 3 gives "t3".
Thread plain(uint64_t id) {
  Thread t;
  t.id = id;
  t.title = "t" + std::to_string(id);
  t.agent = "claude";
  t.access = AccessLevel::edit;
  return t;
}

// The text must be valid JSON: a parse error is not handled here, and the value goes into the chat
// as parsed.
Chat chat_of(const char* json) {
  Chat c;
  c.value = codec::parse(json).value();
  return c;
}

// A task whose title equals its id. The title is copied from the task, since the parameter has
// already been moved from. No device means a task of this device.
ScheduledTask task_for(std::string id, Target target, std::optional<std::string> device = {}) {
  ScheduledTask task;
  task.id = std::move(id);
  task.title = task.id;
  task.target = std::move(target);
  task.device = std::move(device);
  return task;
}

Target thread_target(uint64_t id) { return Target{Target::Kind::Thread, id, {}}; }

// The thread and removal notes in order, as "changed:N", "removed:N",
// "tasks".
std::vector<std::string> event_trail(const std::vector<HubNote>& notes) {
  // Null notes are skipped and notes of other kinds leave no entry, so a matching trail says
  // nothing about those kinds.
  std::vector<std::string> out;
  for (const auto& n : notes) {
    if (!n) continue;
    if (n->kind == HubEvent::Kind::ThreadChanged) out.push_back("changed:" + std::to_string(n->thread));
    if (n->kind == HubEvent::Kind::ThreadRemoved) out.push_back("removed:" + std::to_string(n->thread));
    if (n->kind == HubEvent::Kind::TasksChanged) out.push_back("tasks");
  }
  return out;
}

// The records go in after start-up, which drops threads that hold nothing.
void install(HubFixture& f, StoredState store) {
  // Replaces threads, groups, tabs and tasks outright, in one hub step. Anything else set in the
  // given store is ignored.
  f.step([&](HubState& s, const HubCtx&) {
    s.store.threads = std::move(store.threads);
    s.store.groups = std::move(store.groups);
    s.store.prefs.tabs = std::move(store.prefs.tabs);
    s.store.tasks = std::move(store.tasks);
  });
}

// Runs as its own hub step, with no request to delete a copy on another device.
void remove(HubFixture& f, uint64_t id) {
  f.step([&](HubState& s, const HubCtx& c) { hub_remove_thread(s, c, id, false); });
}

TEST(HubRemoveThread, GroupChatTakesItsGroupAndMembersAndMembersLeaveTheirParent) {
  StoredState store;
  Thread chat = plain(1);
  // Each member is named twice, under members and under topics, so the removal has to clear both
  // places.
  chat.group = chat_of(R"({"group":"g1","members":{"a":2,"b":3},"topics":[{"thread":2,"from":"x"},{"thread":3,"from":"y"}]})");
  Thread a = plain(2), b = plain(3);
  // The link is kept on both sides: members point up to thread 1, and the chat above lists them by
  // bot name.
  a.member_of = b.member_of = 1;
  a.bot = "a";
  b.bot = "b";
  // A bot's private chat that names a group keeps that group.
  Thread bot_chat = plain(4);
  bot_chat.bot = "c";
  bot_chat.group = chat_of(R"({"group":"g2"})");
  store.threads = {chat, a, b, bot_chat};
  store.groups = {Group{.id = "g1"}, Group{.id = "g2"}};
  HubFixture f;
  install(f, std::move(store));

  // A member alone: the parent forgets it before it is announced gone.
  remove(f, 3);
  EXPECT_EQ(event_trail(f.notes), (std::vector<std::string>{"changed:1", "removed:3"}));
  f.read([](const HubState& s) {
    const codec::Value& state = hub_state_thread(s, 1)->group->value;
    // Thread 3 was both member "b" and the second topic; both entries are gone and those of thread
    // 2 are untouched.
    EXPECT_EQ(codec::to_json(*state.find("members")).value(), R"({"a":2})");
    EXPECT_EQ(codec::to_json(*state.find("topics")).value(), R"([{"thread":2,"from":"x"}])");
  });

  f.notes.clear();
  remove(f, 4);
  // Thread 3 is gone by now, so only member 2 is left to go with the chat, which gives a single
  // changed and removed pair before the chat's own removal.
  remove(f, 1);
  // The member's removal still tells its parent, then the parent goes.
  EXPECT_EQ(event_trail(f.notes),
            (std::vector<std::string>{"removed:4", "changed:1", "removed:2", "removed:1"}));
  f.read([](const HubState& s) {
    EXPECT_TRUE(s.store.threads.empty());
    // Group g1 went with chat 1. Group g2 stays although thread 4, which named it, was removed,
    // because that thread has a bot.
    ASSERT_EQ(s.store.groups.size(), 1u);
    EXPECT_EQ(s.store.groups[0].id, "g2");
  });
}

TEST(HubRemoveThread, TabsTasksRunsAndTablesFollowTheThread) {
  StoredState store;
  Thread local = plain(1);
  Thread remote = plain(2);
  remote.machine = "peer:other";
  store.threads = {local, remote, plain(3)};
  // The thread's tab is last and active; a set whose only tab shows it.
  store.prefs.tabs = {TabSet{std::nullopt, std::nullopt, {3, 1}, 1},
                      TabSet{std::nullopt, std::string("w"), {1}, 0},
                      TabSet{std::nullopt, std::nullopt, {1, 3, std::nullopt}, 2}};
  // Both "here" and "there" target thread 1, but "there" is for the other device, where the number
  // means a different thread. "running" targets thread 3, so its target alone gives no reason to
  // touch it.
  store.tasks = {task_for("here", thread_target(1)), task_for("there", thread_target(1), "peer:other"),
                 task_for("remote", thread_target(2), "peer:other"),
                 task_for("other", thread_target(3)), task_for("running", thread_target(3))};
  // The latest run of "running" took place in thread 1, which ties the task to the thread being
  // removed.
  store.tasks.back().last_thread = 1;
  HubFixture f;
  install(f, std::move(store));
  f.step([](HubState& s, const HubCtx&) {
    hub_run(s, 1).note = "kept";
    s.running.insert(1);
    s.unread.insert(1);
    s.opened_thread = 1;
    hub_run(s, 1).steerable = true;
    // The table maps a turn to its task and the thread it runs on. Only turn-1 runs on thread 1,
    // so turn-3 checks that other runs carry on.
    s.task_runs.turns["turn-1"] = {"running", 1};
    s.task_runs.turns["turn-3"] = {"other", 3};
  });

  remove(f, 1);
  EXPECT_EQ(event_trail(f.notes), (std::vector<std::string>{"removed:1", "tasks"}));
  f.read([](const HubState& s) {
    // The active index has to follow the tabs. {3, 1} with 1 active becomes {3} with 0; {1}
    // becomes one empty tab, so a set is not left without tabs; {1, 3, empty} with 2 active
    // becomes {3, empty} with 1, still the same tab.
    EXPECT_EQ(s.store.prefs.tabs[0].tabs, (std::vector<std::optional<uint64_t>>{3}));
    EXPECT_EQ(s.store.prefs.tabs[0].active, 0u);
    EXPECT_EQ(s.store.prefs.tabs[1].tabs, (std::vector<std::optional<uint64_t>>{std::nullopt}));
    EXPECT_EQ(s.store.prefs.tabs[1].active, 0u);
    EXPECT_EQ(s.store.prefs.tabs[2].tabs, (std::vector<std::optional<uint64_t>>{3, std::nullopt}));
    EXPECT_EQ(s.store.prefs.tabs[2].active, 1u);
    std::vector<std::string> ids;
    for (const auto& t : s.store.tasks) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"there", "remote", "other", "running"}));
    // The task itself survives, since its target still exists, but its run is closed as failed
    // rather than left in progress.
    const ScheduledTask& run = s.store.tasks.back();
    EXPECT_EQ(run.last_status, RunStatus::Failed);
    EXPECT_EQ(run.last_error, "The thread was deleted during the run.");
    EXPECT_EQ(s.task_runs.turns.size(), 1u);
    EXPECT_TRUE(s.task_runs.turns.count("turn-3"));
    // Index 2 is "other", whose run is on thread 3, so no result is recorded for it.
    EXPECT_EQ(s.store.tasks[2].last_status, RunStatus::Never);
    EXPECT_FALSE(s.running.count(1) || s.unread.count(1) || hub_run_flag(s, 1, &ThreadRun::steerable));
    EXPECT_FALSE(s.opened_thread.has_value());
    // The run entry is not erased as a whole: the note outlives the thread while the running,
    // unread and steerable marks are cleared.
    EXPECT_EQ(hub_run_find(s, 1)->note.value(), "kept");
  });

  // A thread of another device takes only its own device's tasks.
  f.notes.clear();
  remove(f, 2);
  // Four tasks were left. "remote" matches both thread 2 and its device and goes; "there" shares
  // the device but targets thread 1, so it stays.
  f.read([](const HubState& s) { EXPECT_EQ(s.store.tasks.size(), 3u); });
  EXPECT_EQ(event_trail(f.notes), (std::vector<std::string>{"removed:2", "tasks"}));

  // An id that names nothing is still announced.
  f.notes.clear();
  // No task changes here, so the removal is announced without a tasks note.
  remove(f, 99);
  EXPECT_EQ(event_trail(f.notes), (std::vector<std::string>{"removed:99"}));
}

TEST(HubRemoveThread, QueuedPromptsLoseOnlyTheirImagesUnderTheImagesFolder) {
  HubFixture f;
  install(f, StoredState{{}, {plain(1)}});
  const fs::path images = app_images_dir();
  fs::create_directories(images);
  const fs::path inside = images / "a.png", outside = f.home.root() / "b.png",
                 climbing = f.home.home() / "db.txt";
  // Each stream is a temporary that closes at once, so all three files are on disk before the
  // removal.
  for (const auto& p : {inside, outside, climbing}) std::ofstream(p) << "x";
  f.step([&](HubState& s, const HubCtx&) {
    // The third path begins with the images folder but climbs out of it through "..", ending at
    // the climbing file.
    for (const auto& p : {inside, outside, images / ".." / "db.txt"}) {
      UserMessage m = UserMessage::from_text("look");
      m.images = {p};
      filled(hub_run(s, 1).pending).push_back(PendingPrompt{"turn", std::move(m), PromptState{}});
    }
  });
  remove(f, 1);
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(fs::exists(outside));
  // Comparing only the start of the path would have deleted this file; the path must be resolved
  // before it is judged.
  EXPECT_TRUE(fs::exists(climbing));
  f.read([](const HubState& s) { EXPECT_FALSE(hub_run_get(s, 1, &ThreadRun::pending)); });
}

// A failing command marks the test as failed but does not stop it, and returns an empty string,
// which a caller cannot tell from a command that printed nothing.
std::string git(const fs::path& dir, std::vector<std::string> args) {
  auto out = git_command_output(dir, args);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message());
  return out.ok() ? *out : std::string();
}

TEST(HubRemoveThread, OnlyAWorktreeThisProgramMadeIsRemoved) {
  HubFixture f;
  const fs::path dir = f.home.root() / "app";
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  // The identity is passed on the command line so the commit does not depend on the machine's git
  // settings. The commit has to exist because new worktree branches start from it.
  git(dir, {"-c", "user.email=t@example.com", "-c", "user.name=t", "commit", "-q", "--allow-empty",
            "-m", "first"});
  // Resolves symlinks, as a temporary folder may be reached through one and git reports real
  // paths.
  const fs::path repo = fs::canonical(dir);
  auto facts = worktree_info_for_path(repo);
  ASSERT_TRUE(facts.has_value());
  facts->shared_worktrees.reset();
  Worktree own = thread_create_worktree(*facts, 1, "own");
  ASSERT_TRUE(worktree_add_locked(own, std::nullopt).ok());
  // A record from elsewhere naming a checkout outside the worktrees folder.
  Worktree foreign{"", repo, f.home.root() / "elsewhere", "mirvane/elsewhere-2", std::nullopt};
  // A real checkout registered in the same repository, so it is not spared merely because it is
  // missing or unknown to git.
  git(repo, {"worktree", "add", "-q", "-b", foreign.branch, foreign.path.native()});

  f.step([&](HubState& s, const HubCtx&) {
    Thread a = plain(1), b = plain(2), c = plain(3);
    // Threads 1 and 3 share one checkout, so removing the first of them must leave it in place.
    a.worktree = own;
    b.worktree = foreign;
    c.worktree = own;
    s.store.threads = {a, b, c};
  });
  // The foreign record is refused (its check is a job of its own, tested
  // with the worktree); the own checkout goes with the last thread using it.
  remove(f, 2);
  remove(f, 1);
  EXPECT_TRUE(fs::exists(own.path));
  remove(f, 3);
  // The folder goes first, then the branch.
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    return !fs::exists(own.path) && git(repo, {"branch", "--list", own.branch}).empty();
  }));
  // Checked after the wait, so a wrongly started removal of this folder has had time to show.
  EXPECT_TRUE(fs::exists(foreign.path));
}

}  // namespace
}  // namespace mirvane::core
