/*
 * Drives the panel's background look-ups with fake jobs whose work and results wait in hand-run
 * queues, so a test can inspect the caches between asking, running and storing. A look-up on the
 * panel queues a job, the job's answer is queued as a post, and run_all lets both happen and the
 * panel store the answer. The fakes record their calls, and the tests compare those records with
 * the cache entries, the revision and the number of change signals. Destroying the panel early or
 * swapping its jobs covers results that come too late or never.
 */
#include "desktop/panel/panel_tasks.h"

#include "desktop/panel/panel_fixture.h"
#include "held_queues.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using Times = std::vector<std::optional<uint64_t>>;

using Queues = mirvane::testing::HeldQueues;

// The fake jobs hold `this` and `panel` refers into `f`, so a fixture must stay where it was
// built, and `panel` must not be used once a test has reset `f`.
struct TaskFixture {
  // Declared first: it outlives the panel, whose jobs point at it.
  std::unique_ptr<Queues> q = std::make_unique<Queues>();
  // Held by pointer so that a test can destroy the panel in mid-task while the queues and the
  // records live on.
  std::unique_ptr<testing::PanelFixture> f = std::make_unique<testing::PanelFixture>();
  AgentPanel& panel = f->panel;
  std::vector<std::pair<std::string, std::string>> copies, folders, avatars;
  std::vector<std::vector<std::string>> probes;
  std::vector<std::function<void()>> avatar_done;
  int changes = 0;

  TaskFixture() {
    PanelJobs jobs;
    // Keeps the job instead of running it, which leaves the cache entry pending until the test
    // calls run_all.
    jobs.runner = [q = q.get()](std::function<void()> job) { q->jobs.push_back(std::move(job)); };
    jobs.post = [q = q.get()](std::function<void()> fn) { q->posts.push_back(std::move(fn)); };
    jobs.image_copy = [this](const std::string& device, const std::string& path) -> std::optional<fs::path> {
      copies.emplace_back(device, path);
      // A path ending in "bad.png" plays the failed copy; others keep only their file name, so
      // "/w/a.png" gives "/tmp/copy-of/a.png".
      if (path.ends_with("bad.png")) return std::nullopt;
      return fs::path("/tmp/copy-of") / fs::path(path).filename();
    };
    jobs.file_mtimes = [this](const std::string&, const std::vector<std::string>& paths) {
      probes.push_back(paths);
      Times out;
      // Only ".md" paths get a time; others, such as "/w/dir", get the absent time of something
      // that is not a regular file.
      for (const std::string& p : paths) out.push_back(p.ends_with(".md") ? std::optional<uint64_t>(1700000000) : std::nullopt);
      // One line short for a "short" batch.
      if (paths.back() == "short") out.pop_back();
      return out;
    };
    jobs.bot_folder = [this](const std::string& device, const std::string& bot) -> base::Result<fs::path> {
      folders.emplace_back(device, bot);
      // This job reports failure as an error, not as none, so the panel has to turn it into an
      // empty result.
      if (bot == "gone") return base::Error("the agent runtime stopped");
      return fs::path("/home/u/.mirvane/bots") / bot / "workspace";
    };
    jobs.connector_avatar = [this](std::string name, std::string url, std::function<void()> done) {
      avatars.emplace_back(std::move(name), std::move(url));
      // Kept rather than called, so each test decides whether and when a download ends.
      avatar_done.push_back(std::move(done));
    };
    panel.set_jobs(std::move(jobs));
    panel.changed.connect([this] { ++changes; });
  }
};

TEST(PanelTasks, AnImageIsCopiedOncePerKeyAndAFailureIsKept) {
  TaskFixture t;
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/a.png"), std::nullopt);
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/a.png"), std::nullopt);  // pending
  EXPECT_EQ(t.panel.device_image_local_copy("dev2", "/w/a.png"), std::nullopt);
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/bad.png"), std::nullopt);
  // Four look-ups but three keys: "/w/a.png" on dev1 was asked for twice, and the same path on
  // dev2 counts on its own.
  EXPECT_EQ(t.q->jobs.size(), 3u);
  EXPECT_TRUE(t.panel.caches().image_copy_cache.at({"dev1", "/w/a.png"}).pending);
  t.q->run_all();
  EXPECT_EQ(t.copies.size(), 3u);
  // Each stored result raises the revision and signals once, the failed copy included.
  EXPECT_EQ(t.panel.caches().cache_revision, 3u);
  EXPECT_EQ(t.changes, 3);
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/a.png"), fs::path("/tmp/copy-of/a.png"));
  // A kept failure reads just like a pending copy; the empty job queue checked next shows that it
  // was not tried again.
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/bad.png"), std::nullopt);
  EXPECT_TRUE(t.q->jobs.empty());  // done entries start nothing
}

TEST(PanelTasks, AFinishedTurnDropsTimesAndMadeCopiesButNotThoseBeingMade) {
  TaskFixture t;
  t.panel.device_image_local_copy("dev1", "/w/a.png");
  t.panel.device_file_mtimes("dev1", {"/w/n.md"});
  t.panel.device_bot_folder("dev1", "b1");
  t.q->run_all();
  // Queued but not run, so this entry is still pending when the caches are cleared.
  t.panel.device_image_local_copy("dev1", "/w/b.png");  // still being made
  const uint64_t before = t.panel.caches().cache_revision;
  t.panel.clear_turn_caches();
  // Dropping entries raises the revision as well, not only storing them.
  EXPECT_GT(t.panel.caches().cache_revision, before);
  EXPECT_TRUE(t.panel.caches().file_mtime_cache.empty());
  EXPECT_EQ(t.panel.caches().image_copy_cache.size(), 1u);
  EXPECT_TRUE(t.panel.caches().image_copy_cache.at({"dev1", "/w/b.png"}).pending);
  // The bot's folder outlives the turn; only times and finished copies are dropped.
  EXPECT_EQ(t.panel.caches().bot_folder_cache.size(), 1u);
  // The pending copy starts no second task; the others are asked afresh.
  t.panel.device_image_local_copy("dev1", "/w/b.png");
  // The finished copy was dropped, so this queues a new job behind the waiting one for "/w/b.png",
  // which gives the order a, b, a below.
  t.panel.device_image_local_copy("dev1", "/w/a.png");
  t.panel.device_file_mtimes("dev1", {"/w/n.md"});
  t.q->run_all();
  EXPECT_EQ(t.copies, (std::vector<std::pair<std::string, std::string>>{
                          {"dev1", "/w/a.png"}, {"dev1", "/w/b.png"}, {"dev1", "/w/a.png"}}));
  // One probe before the clearing and one after it, for the same path.
  EXPECT_EQ(t.probes.size(), 2u);
  EXPECT_EQ(t.panel.device_image_local_copy("dev1", "/w/b.png"), fs::path("/tmp/copy-of/b.png"));
}

TEST(PanelTasks, AClosedPanelDropsTheResultWhileTheJobFinishes) {
  TaskFixture t;
  t.panel.device_image_local_copy("dev1", "/w/a.png");
  t.panel.device_bot_folder("dev1", "b1");
  t.panel.device_file_mtimes("dev1", {"/w/n.md"});
  t.panel.request_connector_avatar("gmail", "https://x/gmail.svg");
  // Destroys the panel with three jobs still queued and the avatar's download open. From here on
  // the test may read only the fixture's own records.
  t.f.reset();
  t.q->run_all();
  // The avatar's callback also outlives the panel; the second run_all delivers whatever it posted.
  for (auto& done : t.avatar_done) done();
  t.q->run_all();
  // Each job still ran once: closing the panel cancels no work, it only drops the results.
  EXPECT_EQ(t.copies.size(), 1u);
  EXPECT_EQ(t.folders.size(), 1u);
  EXPECT_EQ(t.probes.size(), 1u);
  EXPECT_EQ(t.changes, 0);
}

TEST(PanelTasks, BotFoldersAreLookedUpOnceAndEveryFailureIsNone) {
  TaskFixture t;
  EXPECT_EQ(t.panel.device_bot_folder("dev1", "b1"), std::nullopt);
  EXPECT_EQ(t.panel.device_bot_folder("dev1", "b1"), std::nullopt);
  EXPECT_EQ(t.panel.device_bot_folder("dev1", "gone"), std::nullopt);
  t.q->run_all();
  EXPECT_EQ(t.folders.size(), 2u);
  EXPECT_EQ(t.panel.device_bot_folder("dev1", "b1"), fs::path("/home/u/.mirvane/bots/b1/workspace"));
  const auto& gone = t.panel.caches().bot_folder_cache.at({"dev1", "gone"});
  // The cleared flag is what tells a failed look-up from one not yet answered, since both hold no
  // folder.
  EXPECT_FALSE(gone.pending);
  EXPECT_EQ(gone.result, std::nullopt);

  // A job the pool drops unrun (the runtime stopping) ends as none too.
  PanelJobs dropping;
  // Destroys the job without running it. The entry must still leave its pending state, because a
  // pending key starts no second task and would wait for good.
  dropping.runner = [](std::function<void()>) {};
  dropping.post = [q = t.q.get()](std::function<void()> fn) { q->posts.push_back(std::move(fn)); };
  // Would answer "/x" if it ran, so the none found below shows that the job was never called.
  dropping.bot_folder = [](const std::string&, const std::string&) -> base::Result<fs::path> { return fs::path("/x"); };
  t.panel.set_jobs(std::move(dropping));
  t.panel.device_bot_folder("dev2", "b1");
  t.q->run_all();
  const auto& dropped = t.panel.caches().bot_folder_cache.at({"dev2", "b1"});
  EXPECT_FALSE(dropped.pending);
  EXPECT_EQ(dropped.result, std::nullopt);
}

TEST(PanelTasks, FileTimesAreProbedOncePerNewPathAndStoredInStep) {
  TaskFixture t;
  // The answer has one place per path asked for, repeats included, while the probe receives the
  // repeated "/w/a.md" only once.
  EXPECT_EQ(t.panel.device_file_mtimes("dev1", {"/w/a.md", "/w/dir", "/w/a.md"}), (Times{{}, {}, {}}));
  // Pending paths are not asked for again; a new one goes in a task of its own.
  t.panel.device_file_mtimes("dev1", {"/w/a.md", "/w/b.md"});
  ASSERT_EQ(t.q->jobs.size(), 2u);
  t.q->run_all();
  ASSERT_EQ(t.probes.size(), 2u);
  EXPECT_EQ(t.probes[0], (std::vector<std::string>{"/w/a.md", "/w/dir"}));
  EXPECT_EQ(t.probes[1], (std::vector<std::string>{"/w/b.md"}));
  // Answers follow the order of this call, not that of the probes. The absent time of "/w/dir" is
  // a stored answer, so it is not probed again.
  EXPECT_EQ(t.panel.device_file_mtimes("dev1", {"/w/dir", "/w/b.md", "/w/a.md"}),
            (Times{std::nullopt, 1700000000, 1700000000}));
  EXPECT_TRUE(t.q->jobs.empty());
  // Three paths were stored, but the revision rises once per batch, so two batches make 2.
  EXPECT_EQ(t.panel.caches().cache_revision, 2u);

  // Fewer times than paths: only the paths that got one are stored, the
  // rest may be asked for again.
  t.panel.device_file_mtimes("dev1", {"/w/c.md", "short"});
  t.q->run_all();
  EXPECT_EQ(t.panel.caches().file_mtime_cache.count({"dev1", "/w/c.md"}), 1u);
  EXPECT_EQ(t.panel.caches().file_mtime_cache.count({"dev1", "short"}), 0u);
  t.panel.device_file_mtimes("dev1", {"short"});
  // A new job shows that "short" was also released from the pending paths; had it stayed there, it
  // could not be asked for again.
  EXPECT_EQ(t.q->jobs.size(), 1u);
}

TEST(PanelTasks, EachConnectorAvatarIsFetchedOncePerPanel) {
  TaskFixture t;
  t.panel.request_connector_avatar("gmail", "https://x/gmail.svg");
  t.panel.request_connector_avatar("gmail", "https://x/gmail.svg");
  t.panel.request_connector_avatar("slack", "https://x/slack.svg");
  // Avatar fetches do not pass through the runner, so both are recorded before any queue is run.
  ASSERT_EQ(t.avatars.size(), 2u);
  EXPECT_EQ(t.avatars[0], (std::pair<std::string, std::string>{"gmail", "https://x/gmail.svg"}));
  // Only a finished download repaints; a failed one is never told.
  t.avatar_done[0]();
  // The callback may run on any thread, so its effect reaches the panel through the post queue.
  t.q->run_all();
  // Only gmail's callback was run; slack's never was and so counts for nothing.
  EXPECT_EQ(t.panel.caches().change_counter, 1u);
  EXPECT_EQ(t.changes, 1);
  t.panel.request_connector_avatar("gmail", "https://x/gmail.svg");
  EXPECT_EQ(t.avatars.size(), 2u);
}

// The files panel of a bot chat on another device shows the bot's folder
// there once its lookup answered; a folder the bot names wins.
TEST(PanelTasks, ABotChatOnAnotherDeviceShowsItsFolderThereOnceFound) {
  TaskFixture t;
  core::Bot bot;
  bot.id = "b1";
  bot.name = "B";
  bot.agent = "claude";
  t.f->add_bot(bot);
  core::Thread& chat = t.f->add_thread(5);
  chat.machine = "dev1";
  chat.bot = "b1";
  chat.group = testing::chat_of(std::nullopt, std::nullopt);
  t.panel.open_thread(5);
  EXPECT_EQ(t.panel.remote_location(), RemoteLocation("dev1", std::nullopt));
  EXPECT_EQ(t.panel.device_bot_folder("dev1", "b1"), std::nullopt);
  EXPECT_EQ(t.panel.cached_bot_work_dir("dev1", "b1"), std::nullopt);  // still pending
  EXPECT_EQ(t.panel.remote_location(), RemoteLocation("dev1", std::nullopt));
  t.q->run_all();
  const fs::path there("/home/u/.mirvane/bots/b1/workspace");
  // The location held only the device until the answer was stored; now the cached folder fills it.
  EXPECT_EQ(t.panel.remote_location(), RemoteLocation("dev1", there));
  // The key holds the device too, so the folder found on dev1 says nothing about the same bot on
  // dev2.
  EXPECT_EQ(t.panel.cached_bot_work_dir("dev2", "b1"), std::nullopt);
  EXPECT_EQ(t.folders.size(), 1u);  // reading the cache starts nothing

  bot.folder = fs::path("/srv/b1");
  // Emptied first so that the store holds only the bot that names its folder.
  t.f->state.store.bots.clear();
  t.f->add_bot(bot);
  // The folder found earlier is not cleared from the cache here, yet the bot's own takes
  // precedence.
  EXPECT_EQ(t.panel.remote_location(), RemoteLocation("dev1", fs::path("/srv/b1")));
}

}  // namespace
}  // namespace mirvane::desktop
