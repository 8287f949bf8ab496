/*
 * Checks the panel, and the diff surface built on it, with a queue in place of background threads
 * and a map in place of git. Jobs run only when a test says so, and the step a job returns can be
 * held and run later, which makes late and out-of-order results repeatable. A test sets the diff
 * text first, then refreshes and runs the queue, because the text is read when the job runs and
 * not when it is queued.
 */
#include "desktop/surfaces/git_panel.h"

#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/diff_surface.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::desktop {
namespace {

using Queue = testing::BackgroundQueue;

const std::string kOneFile =
    "diff --git a/dir/a.txt b/dir/a.txt\n--- a/dir/a.txt\n+++ b/dir/a.txt\n@@ -1,3 +1 @@\n-x\n-y\n z\n";

// `panel` is declared last because its callbacks use the members above it. Looking up a folder
// that is not in `texts` yields no diff, which the panel reads as "not a repository".
struct PanelFixture {
  Queue queue;
  std::map<std::string, std::optional<std::string>> texts;  // folder -> diff
  std::vector<std::pair<std::optional<std::string>, std::string>> calls;
  GitPanel panel{queue.background(), [this](const std::optional<std::string>& d,
                                            const std::filesystem::path& f) {
                   calls.emplace_back(d, f.string());
                   return texts[f.string()];
                 }};
};

TEST(GitPanel, NoFolderRunsNothing) {
  PanelFixture f;
  f.panel.refresh();
  EXPECT_TRUE(f.queue.jobs.empty());
  EXPECT_EQ(f.panel.body(), GitPanelBody::NoFolder);
  EXPECT_EQ(f.panel.title(), "CHANGES (0)");
  EXPECT_EQ(f.panel.notice(), "No folder opened");
}

// The step from no repository to clean leaves the compared text empty both times, so only the
// repository flag can tell the two states apart.
TEST(GitPanel, BodyStatesFollowResults) {
  PanelFixture f;
  f.panel.set_project(std::nullopt, std::filesystem::path("/p"));
  // Until the first result, a new panel says "Not a git repository".
  EXPECT_EQ(f.panel.body(), GitPanelBody::NotRepository);
  f.queue.run_all();
  EXPECT_EQ(f.panel.body(), GitPanelBody::NotRepository);
  EXPECT_EQ(f.panel.last_diff(), "");
  f.texts["/p"] = "";
  f.panel.refresh();
  f.queue.run_all();
  EXPECT_EQ(f.panel.body(), GitPanelBody::Clean);
  EXPECT_EQ(f.panel.notice(), "No changes");
  f.texts["/p"] = kOneFile;
  f.panel.refresh();
  f.queue.run_all();
  ASSERT_EQ(f.panel.body(), GitPanelBody::Changes);
  EXPECT_EQ(f.panel.title(), "CHANGES (1)");
  EXPECT_EQ(f.panel.files()[0].added, 0u);
  EXPECT_EQ(f.panel.files()[0].deleted, 2u);
  EXPECT_EQ(diff_file_name(f.panel.files()[0].path), "a.txt");
  EXPECT_EQ(diff_file_name("top"), "top");
}

// The count stays at 1 while the error shows, since a failed parse leaves the list alone. The
// empty diff afterwards differs from the broken text, so it is applied and clears the error.
TEST(GitPanel, ParseErrorKeepsTheLastGoodFiles) {
  PanelFixture f;
  f.texts["/p"] = kOneFile;
  f.panel.set_project(std::nullopt, std::filesystem::path("/p"));
  f.queue.run_all();
  f.texts["/p"] = kOneFile + "@@ broken\n";
  f.panel.refresh();
  f.queue.run_all();
  EXPECT_EQ(f.panel.body(), GitPanelBody::ParseError);
  EXPECT_EQ(f.panel.notice(), "Failed to parse diff: line 8: malformed hunk header");
  EXPECT_EQ(f.panel.title(), "CHANGES (1)");
  f.texts["/p"] = "";
  f.panel.refresh();
  f.queue.run_all();
  EXPECT_EQ(f.panel.body(), GitPanelBody::Clean);
}

// The refreshes are numbered 1 to 4, counting the one started by set_project(). The held step
// carries 3 and runs when the panel is at 4, so its empty diff must not replace the two files.
TEST(GitPanel, OnlyTheNewestRefreshLandsAndSameTextIsNotReapplied) {
  PanelFixture f;
  f.texts["/p"] = kOneFile;
  f.panel.set_project(std::nullopt, std::filesystem::path("/p"));
  f.queue.run_all();
  int replaced = 0;
  f.panel.files_replaced.connect([&] { ++replaced; });
  // The same text again: no new file list, so the view keeps its place.
  f.panel.refresh();
  f.queue.run_all();
  EXPECT_EQ(replaced, 0);
  // Two refreshes; the older finishes last and is dropped.
  f.texts["/p"] = "";
  f.panel.refresh();
  auto older = f.queue.run_job();
  f.texts["/p"] = kOneFile + kOneFile;
  f.panel.refresh();
  f.queue.run_job()();
  older();
  EXPECT_EQ(f.panel.files().size(), 2u);
  // A result after the panel is gone changes nothing.
  auto panel = std::make_unique<GitPanel>(f.queue.background(), [](auto&, auto&) {
    return std::optional<std::string>(kOneFile);
  });
  panel->set_project(std::nullopt, std::filesystem::path("/q"));
  auto late = f.queue.run_job();
  panel.reset();
  late();
}

// The panel starts side by side, so the first toggle reports false and the second true.
TEST(GitPanel, LayoutToggles) {
  PanelFixture f;
  std::vector<bool> modes;
  f.panel.layout_changed.connect([&](bool m) { modes.push_back(m); });
  EXPECT_TRUE(f.panel.side_by_side());
  f.panel.toggle_layout();
  f.panel.toggle_layout();
  EXPECT_EQ(modes, (std::vector<bool>{false, true}));
  EXPECT_EQ(git_status_letter(DiffFileStatus::Copied), "M");
  EXPECT_EQ(git_status_letter(DiffFileStatus::Renamed), "R");
}

// A differently spelled path to the same folder, or a change in the other context fields, must
// neither queue a job nor drop the files. A new device empties the list at once, before its own
// diff has arrived.
TEST(DiffSurface, ResetsOnlyOnDeviceOrFolderChange) {
  PanelFixture f;
  SurfaceContext c;
  c.folder = "/p/q";
  auto diff = [&](const std::optional<std::string>& d, const std::filesystem::path& p) {
    f.calls.emplace_back(d, p.string());
    return std::optional<std::string>(kOneFile);
  };
  DiffSurface surface(c, f.queue.background(), diff);
  f.queue.run_all();
  ASSERT_EQ(f.calls.size(), 1u);
  SurfaceContext same = c;
  same.folder = "/p//q/";
  same.thread = 4;
  same.display_folder = "/x";
  same.repo_root = "/p";
  same.bot = "b";
  surface.set_context(same);
  EXPECT_TRUE(f.queue.jobs.empty());
  EXPECT_EQ(surface.panel().files().size(), 1u);
  SurfaceContext moved = c;
  moved.device = "dev2";
  surface.set_context(moved);
  EXPECT_TRUE(surface.panel().files().empty());
  f.queue.run_all();
  EXPECT_EQ(f.calls.back().first, std::optional<std::string>("dev2"));
  surface.refresh();
  EXPECT_EQ(f.queue.jobs.size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop
