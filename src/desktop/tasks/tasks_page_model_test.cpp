/*
 * Drives the page model without a window or a service. Page supplies a state the tests fill by
 * hand, a fixed clock and a queue that holds each sent action with its callback until answer() is
 * called, so a test can act while a save is still under way. The tests cover saving, late answers,
 * the listed rows and their actions, and where a new task gets its destination and run settings.
 * The last one calls task_run_context directly, without the model.
 */
#include "desktop/tasks/tasks_page_model.h"

#include "base/codec/codec.h"
#include "core/model/desktop_core/action.h"
#include "desktop/tasks/task_threads_testing.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Done = std::function<void(base::Result<codec::Value>)>;

constexpr int64_t kNow = 1797768000;  // 2026-12-20 12:00 UTC

// Due 600 seconds after the fixed clock, which the rows show as "Next run in 10m". No machine
// means the task belongs to this device.
core::ScheduledTask stored_task(std::string id, std::optional<std::string> machine) {
  core::ScheduledTask t = tasks_testing::nightly(std::move(id), "codex");
  t.next_run_at = kNow + 600;
  t.context.machine = std::move(machine);
  return t;
}

using tasks_testing::thread;

// The page over a state of its own, its actions held until answered.
struct Page {
  // Declared first and so destroyed last: the time zone setting outlasts the model, which goes
  // first.
  testing::ScopedEnv env;
  MirrorState state;
  std::deque<std::pair<codec::Value, Done>> sent;
  std::vector<std::string> reported;
  ComposerChoice composer;
  std::vector<uint64_t> opened;
  bool usable = true;
  std::unique_ptr<TasksPageModel> model;

  // The sources capture `this`, so a Page must stay where it was made. `device_agents` and
  // `current_thread` are left empty, which the model takes as no list and no thread.
  Page() {
    env.set("TZ", std::string("Europe/Berlin"));
    composer.access = core::AccessLevel::full;
    composer.agent = "codex";
    core::RunContext c;
    c.agent = "codex";
    c.access = core::AccessLevel::full;
    composer.context = c;
    TasksPageSources s;
    s.state = [this] { return &state; };
    s.act = [this](codec::Value v, Done d) { sent.emplace_back(std::move(v), std::move(d)); };
    s.report = [this](const base::Error& e) { reported.push_back(e.full()); };
    s.composer = [this] { return composer; };
    s.open_thread = [this](uint64_t id) { opened.push_back(id); };
    s.device_usable = [this](const std::string&) { return usable; };
    s.now = [] { return kNow; };
    model = std::make_unique<TasksPageModel>(std::move(s), std::nullopt);
  }
  std::string sent_variant(size_t i) const { return sent[i].first.as_object().front().key; }
  // Answers the oldest action; the queue must not be empty. The entry is removed before its
  // callback runs, so a callback that sends again finds the queue in order.
  void answer(base::Result<codec::Value> r) {
    auto d = std::move(sent.front().second);
    sent.pop_front();
    d(std::move(r));
  }
};

TEST(TasksPageSave, TheEditorClosesOnlyOnceTheServiceStoredTheTask) {
  Page p;
  p.model->open_new_task(std::nullopt);
  ASSERT_TRUE(p.model->editor());
  EXPECT_FALSE(p.model->new_task_enabled());
  EXPECT_FALSE(p.model->device_picker_enabled());
  p.model->edit([](TaskEditor& e) { e.prompt_input = "Summarise the day"; });
  p.model->save_editor();
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent_variant(0), "SaveTask");
  // What is sent is an action the service reads.
  auto action = core::action_from_json_value(p.sent[0].first);
  ASSERT_TRUE(action.ok()) << action.error().full();
  EXPECT_EQ(action->task->prompt, "Summarise the day");
  // No schedule input was touched, so this is a new editor's default: every day at 09:00.
  EXPECT_EQ(action->task->schedule.expr, "0 9 * * *");
  EXPECT_TRUE(action->task->enabled);

  // Saving: read-only, a second Save sends nothing.
  ASSERT_TRUE(p.model->editor()->saving);
  // Dropped while saving; the check for "Summarise the day" after the refusal shows that this text
  // never got in.
  p.model->edit([](TaskEditor& e) { e.prompt_input = "lost"; });
  p.model->save_editor();
  EXPECT_EQ(p.sent.size(), 1u);

  // Refused: the editor stays with every input and the error chain.
  base::Error refused("the task was refused");
  // Adds a second link to the chain, so the check below tells the full text from the bare message.
  refused.context("saving the task");
  p.answer(refused);
  ASSERT_TRUE(p.model->editor());
  EXPECT_FALSE(p.model->editor()->saving);
  EXPECT_EQ(p.model->editor()->error, refused.full());
  EXPECT_EQ(p.model->editor()->prompt_input, "Summarise the day");

  // Stored: it closes.
  p.model->save_editor();
  // The first answer emptied the queue, so this one entry is the second save, possible only
  // because the refusal cleared `saving`.
  ASSERT_EQ(p.sent.size(), 1u);
  // Any value without an error counts as stored; its content is not read.
  p.answer(codec::Value());
  EXPECT_FALSE(p.model->editor());
  // Refused saves show in the editor and do not also go through `report`.
  EXPECT_TRUE(p.reported.empty());
}

// The save goes out at generation 1, the cancel raises it to 2 and the second opening to 3. The
// answer still carries 1, so it neither closes the new editor nor gives it an error.
TEST(TasksPageSave, AnAnswerForAClosedEditorChangesNothing) {
  Page p;
  p.model->open_new_task(std::nullopt);
  p.model->edit([](TaskEditor& e) { e.prompt_input = "first"; });
  p.model->save_editor();
  p.model->cancel_editor();
  p.model->open_new_task(std::nullopt);
  p.model->edit([](TaskEditor& e) { e.prompt_input = "second"; });
  p.answer(base::Error("late"));
  ASSERT_TRUE(p.model->editor());
  EXPECT_FALSE(p.model->editor()->error);
  EXPECT_TRUE(p.sent.empty());
}

// The prompt is left empty, so the check fails before any action is made.
TEST(TasksPageSave, AFailedCheckSendsNothing) {
  Page p;
  p.model->open_new_task(std::nullopt);
  p.model->save_editor();
  EXPECT_TRUE(p.sent.empty());
  EXPECT_EQ(p.model->editor()->error, "Write what the agent should do.");
}

TEST(TasksPageList, ListsTheDevicesTasksWithTheirLines) {
  Page p;
  core::ScheduledTask mine = stored_task("a", std::nullopt);
  mine.last_status = core::RunStatus::Failed;
  mine.last_error = "agent crashed";
  core::ScheduledTask paused = stored_task("b", std::nullopt);
  paused.enabled = false;
  paused.last_status = core::RunStatus::Succeeded;
  // A leftover error beside a succeeded status must not show: the row's error is expected to be
  // none.
  paused.last_error = "left over";
  paused.target = core::Target{core::Target::Kind::Thread, 7, ""};
  p.state.store.threads.push_back(thread(7, "Build fix"));
  core::ScheduledTask other = stored_task("c", "ssh:box");
  other.context.machine_name = "Box";
  // The other device's task stands between the two, so the rows show both the filter and the kept
  // order.
  p.state.store.tasks = {mine, other, paused};

  auto rows = p.model->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[0].meta, "Every 2 hours · Next run in 10m · This device");
  EXPECT_EQ(rows[0].badge, TaskBadge::Failed);
  EXPECT_EQ(rows[0].error, "agent crashed");
  EXPECT_EQ(rows[1].meta, "Every 2 hours · Paused · This device · Continue “Build fix”");
  EXPECT_EQ(rows[1].badge, TaskBadge::Succeeded);
  EXPECT_FALSE(rows[1].error);

  p.model->choose_device(std::string("ssh:box"));
  rows = p.model->rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].meta, "Every 2 hours · Next run in 10m · Box");
  // This matters only because "ssh:box" is chosen now; with no device set the model does not ask
  // whether one is usable.
  p.usable = false;
  EXPECT_FALSE(p.model->new_task_enabled());
}

TEST(TasksPageList, RowActionsSendTheirActions) {
  Page p;
  core::ScheduledTask t = stored_task("a", std::nullopt);
  t.last_thread = 7;
  // A run whose thread has no title yet opens as well.
  core::ScheduledTask untitled = stored_task("c", std::nullopt);
  untitled.last_thread = 8;
  p.state.store.tasks = {t, stored_task("b", std::nullopt), untitled};
  p.state.store.threads.push_back(thread(7, "Run of a"));
  p.state.store.threads.push_back(thread(8, ""));

  p.model->set_enabled("a", false);
  p.model->run_now("a");
  ASSERT_EQ(p.sent.size(), 2u);
  EXPECT_EQ(codec::to_json(p.sent[0].first).value(), R"({"EnableTask":["a",false]})");
  EXPECT_EQ(codec::to_json(p.sent[1].first).value(), R"({"RunTask":"a"})");
  // Answers the EnableTask, the older of the two. The RunTask stays in the queue unanswered until
  // the end of the test.
  p.answer(base::Error("service down"));
  EXPECT_EQ(p.reported, std::vector<std::string>{"service down"});

  p.model->open_last_run("a");
  // "b" has no last thread, so nothing opens and `opened` goes straight from 7 to 8.
  p.model->open_last_run("b");
  p.model->open_last_run("c");
  EXPECT_EQ(p.opened, (std::vector<uint64_t>{7, 8}));

  // Deleting the task open in the editor closes the editor.
  p.model->edit_task("a");
  ASSERT_TRUE(p.model->editor());
  p.model->request_delete("b");
  EXPECT_EQ(p.model->pending_delete(), "b");
  // One delete waits at a time: asking for "a" replaces "b".
  p.model->request_delete("a");
  EXPECT_EQ(p.model->pending_delete(), "a");
  p.model->confirm_delete("a");
  EXPECT_FALSE(p.model->editor());
  EXPECT_FALSE(p.model->pending_delete());
  // Read from the back, since the unanswered RunTask still holds the front.
  EXPECT_EQ(codec::to_json(p.sent.back().first).value(), R"({"DeleteTask":"a"})");
}

TEST(TasksPageOpen, NoAgentInTheComposerShowsThePageError) {
  Page p;
  p.composer.agent.reset();
  p.composer.context.reset();
  p.model->open_new_task(std::nullopt);
  EXPECT_FALSE(p.model->editor());
  EXPECT_EQ(p.model->page_error(), "Pick an agent in the composer first.");
  p.composer.agent = "codex";
  core::RunContext c;
  c.agent = "codex";
  p.composer.context = c;
  p.model->open_new_task(std::nullopt);
  // Opening the editor clears the page error left by the failed try.
  EXPECT_FALSE(p.model->page_error());
  p.model->edit([](TaskEditor& e) { e.error.reset(); });
  // The agent stays chosen; losing the context alone is enough to leave this device without run
  // settings.
  p.composer.context.reset();
  p.model->use_composer_settings();
  EXPECT_EQ(p.model->editor()->error, "Pick an agent in the composer first.");
}

// Thread 2 has a bot, so the task goes to the bot and starts fresh. Thread 3 has the same bot but
// is a member of 4, and that decides: its destination is a thread. Each opening replaces the
// editor before it without a cancel.
TEST(TasksPageOpen, FromAThreadGoesToItsBotGroupOrItself) {
  Page p;
  core::Thread plain = thread(1, "Plain");
  plain.machine = "ssh:box";
  core::Thread bot_chat = thread(2, "Ada chat");
  bot_chat.bot = "bot_ada";
  core::Thread member = thread(3, "Member");
  member.bot = "bot_ada";
  member.member_of = 4;
  p.state.store.threads = {plain, bot_chat, member};
  p.state.store.bots.push_back(codec::parse(R"({"id":"bot_ada","name":"Ada"})").value());

  p.model->open_new_task(2);
  ASSERT_TRUE(p.model->editor());
  EXPECT_EQ(p.model->editor()->destination.kind, core::Target::Kind::Bot);
  EXPECT_TRUE(p.model->editor()->fresh);
  p.model->open_new_task(3);
  EXPECT_EQ(p.model->editor()->destination.kind, core::Target::Kind::Thread);
  p.model->open_new_task(1);
  EXPECT_EQ(p.model->editor()->destination.kind, core::Target::Kind::Thread);
  EXPECT_EQ(p.model->editor()->origin_thread_title, "Plain");
  // The agent comes from the thread, not from the composer, which holds "codex".
  EXPECT_EQ(p.model->editor()->context.agent, "claude");
  // The page follows the thread's device.
  EXPECT_EQ(p.model->task_device(), "ssh:box");
  // No thread has this id, and the composer's settings do not step in: the result is the page
  // error, not an editor.
  p.model->open_new_task(99);
  EXPECT_EQ(p.model->page_error(), "Pick an agent in the composer first.");
}

// Follows the agent choice for another device step by step. With the list a, b, c, the enabled "c"
// wins; with none enabled, the first entry flagged true, "b". Without a list, the first enabled
// agent, "codex", goes before the composer's "claude". With no list, none enabled and no composer
// agent there is no context.
TEST(TaskRunContext, AnotherDevicesAgentAndFolder) {
  MirrorState s;
  ComposerChoice composer;
  composer.agent = "claude";
  composer.access = core::AccessLevel::read_only;
  core::RunContext own;
  // A name used nowhere else, so a result holding it can only come from the composer's own
  // context.
  own.agent = "composer-own";
  composer.context = own;
  const std::optional<std::string> box = std::string("ssh:box");

  std::vector<DeviceAgentEntry> agents{{"a", false}, {"b", true}, {"c", true}};
  s.store.prefs.remote_enabled_agents["ssh:box"] = {"c"};
  EXPECT_EQ(task_run_context(s, composer, false, 0, box, &agents)->agent, "c");
  s.store.prefs.remote_enabled_agents["ssh:box"] = {};
  EXPECT_EQ(task_run_context(s, composer, false, 0, box, &agents)->agent, "b");
  s.store.prefs.remote_enabled_agents["ssh:box"] = {"codex", "claude"};
  EXPECT_EQ(task_run_context(s, composer, false, 0, box, nullptr)->agent, "codex");
  s.store.prefs.remote_enabled_agents["ssh:box"] = {};
  composer.agent.reset();
  EXPECT_FALSE(task_run_context(s, composer, false, 0, box, nullptr));
  // The composer's own device: the composer's settings.
  EXPECT_EQ(task_run_context(s, composer, false, 0, std::nullopt, nullptr)->agent, "composer-own");

  composer.agent = "claude";
  core::Workspace local, remote;
  local.id = "w-local";
  local.projects = {"/home/me/x"};
  remote.id = "w-box";
  remote.device = "ssh:box";
  remote.projects = {"/srv/app", "/srv/other"};
  s.store.workspaces = {local, remote};
  auto c = task_run_context(s, composer, false, 0, box, nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->machine, "ssh:box");
  // The workspace is matched by its device, so "w-local" is passed over though it comes first, and
  // the project is the first of the two in "w-box".
  EXPECT_EQ(c->workspace, "w-box");
  EXPECT_EQ(c->project, std::filesystem::path("/srv/app"));
  EXPECT_EQ(c->access, core::AccessLevel::read_only);
  EXPECT_FALSE(c->worktree);
  // A folder remembered for the device goes before the workspace's first project.
  s.store.prefs.remote_dirs["ssh:box"] = "/srv/browsed";
  EXPECT_EQ(task_run_context(s, composer, false, 0, box, nullptr)->project, std::filesystem::path("/srv/browsed"));
}

}  // namespace
}  // namespace mirvane::desktop
