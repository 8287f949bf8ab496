/*
 * Drives the surface with a hand-run background queue and fake listings, git and device lookups,
 * then checks the calls it made and the state it reached. Work sits in the queue until a test runs
 * it, so a test can act between a job and the step it returns. The fakes record their arguments in
 * the fixture, and call counts show whether a folder was listed or looked up again.
 */
#include "desktop/surfaces/files_surface.h"

#include "desktop/surfaces/background_testing.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// The fakes and the host callback hold a pointer to this fixture. The surface is declared last and
// so destroyed first, while the queue and the records still exist.
struct FilesFixture {
  testing::BackgroundQueue queue;
  std::vector<std::string> listed;    // "device:folder" per listing
  std::vector<std::string> git_runs;  // folder per git query
  std::vector<std::string> lookups;   // "device:bot"
  std::vector<fs::path> opened;
  std::unique_ptr<FilesSurface> surface;

  // Leaves local_bot_folder at its default, so a local bot gets a real folder on disk.
  FilesSurfaceDeps deps() {
    FilesSurfaceDeps d;
    d.background = queue.background();
    d.source.local = [this](const fs::path& f) {
      listed.push_back(":" + f.generic_string());
      return FolderListing{{f / "a.txt", "a.txt", false}};
    };
    d.source.remote = [this](const std::string& dev, const fs::path& f) {
      listed.push_back(dev + ":" + f.generic_string());
      return base::Result<FolderListing>(FolderListing{{f / "r.txt", "r.txt", false}});
    };
    d.repo_status = [this](const std::optional<std::string>&, const fs::path& f) {
      git_runs.push_back(f.generic_string());
      core::RepoStatus st;
      st.branch = "main";
      st.changes[f / "a.txt"] = core::GitChange::Modified;
      return std::optional<core::RepoStatus>(st);
    };
    d.remote_bot_folder = [this](const std::string& dev, const std::string& bot) {
      lookups.push_back(dev + ":" + bot);
      // A bot with this name stands for a failed lookup; other names get a folder under
      // /home/u/bots.
      if (bot == "broken") return base::Result<fs::path>(base::Error("no shell"));
      return base::Result<fs::path>(fs::path("/home/u/bots/" + bot));
    };
    return d;
  }
  // Builds the surface and runs the queue until it is empty, so the first listing and git query
  // are done on return. Tests that need to see the pending state build the surface themselves.
  void make(const SurfaceContext& c) {
    surface = std::make_unique<FilesSurface>(c, [this](const SurfaceRequest& r) {
      if (auto* o = std::get_if<OpenFileRequest>(&r)) opened.push_back(o->path);
    }, deps());
    queue.run_all();
  }
};

TEST(FilesSurface, ProjectFolderWinsOverTheBot) {
  FilesFixture f;
  SurfaceContext c;
  c.folder = "/p";
  c.bot = "helper";
  f.make(c);
  EXPECT_EQ(f.listed, (std::vector<std::string>{":/p"}));
  // The fake git marks a.txt in the queried folder as modified, and that file is the sole row of
  // the listing.
  EXPECT_EQ(f.surface->tree().row_status(0), core::GitChange::Modified);
  f.surface->tree().activate_row(0);
  EXPECT_EQ(f.opened, (std::vector<fs::path>{"/p/a.txt"}));
  // The same context, or one with only a new display folder: no new
  // listing, the header and git refreshed.
  f.surface->set_context(c);
  c.display_folder = "/shown/name";
  f.surface->set_context(c);
  f.queue.run_all();
  EXPECT_EQ(f.listed.size(), 1u);
  // One query comes from construction and one from each of the two set_context calls, since git is
  // reloaded even when the root stays.
  EXPECT_EQ(f.git_runs.size(), 3u);
  EXPECT_EQ(f.surface->tree().header_folder(), std::optional<fs::path>("/shown/name"));
}

TEST(FilesSurface, NothingToList) {
  FilesFixture f;
  f.make(SurfaceContext{});
  EXPECT_FALSE(f.surface->tree().root());
  EXPECT_TRUE(f.listed.empty());
  EXPECT_TRUE(f.git_runs.empty());
}

TEST(FilesSurface, RemoteBotLookupNewestWins) {
  FilesFixture f;
  SurfaceContext c;
  c.device = "dev";
  c.bot = "first";
  f.surface = std::make_unique<FilesSurface>(c, HostEvents{}, f.deps());
  EXPECT_EQ(f.surface->tree().status(), std::optional<std::string>("Loading\u2026"));
  // Runs the first lookup's job but holds back its step, so the second bot can be chosen in
  // between.
  auto first = f.queue.run_job();
  c.bot = "second";
  f.surface->set_context(c);
  first();  // dropped
  f.queue.run_all();
  EXPECT_EQ(f.surface->root(), std::optional<fs::path>("/home/u/bots/second"));
  // The first bot's folder is missing here because its step was dropped before it could set a
  // root.
  EXPECT_EQ(f.listed, (std::vector<std::string>{"dev:/home/u/bots/second"}));
  c.bot = "broken";
  f.surface->set_context(c);
  f.queue.run_all();
  EXPECT_EQ(f.surface->tree().status(), std::optional<std::string>("no shell"));
  // Refresh without a root looks the folder up again.
  f.surface->refresh();
  f.queue.run_all();
  EXPECT_EQ(f.lookups.back(), "dev:broken");
  // One lookup each for first and second, then two for broken: the context change and the refresh.
  EXPECT_EQ(f.lookups.size(), 4u);
}

TEST(FilesSurface, LocalBotWorkspaceIsMade) {
  mirvane::testing::TempHome home;
  FilesFixture f;
  SurfaceContext c;
  c.bot = "helper";
  auto deps = f.deps();
  f.surface = std::make_unique<FilesSurface>(c, HostEvents{}, std::move(deps));
  const auto expected = home.home() / "bots" / "helper" / "workspace";
  // The queue has not been run: a local bot's folder is found during construction itself.
  EXPECT_EQ(f.surface->root(), std::optional<fs::path>(expected));
  EXPECT_TRUE(fs::is_directory(expected));
  // A bot name that cannot name a folder lists nothing.
  c.bot = "../escape";
  f.surface->set_context(c);
  EXPECT_FALSE(f.surface->root());
}

TEST(FilesSurface, ShowPathInsideKeepsTheRootOutsideReplacesIt) {
  FilesFixture f;
  SurfaceContext c;
  c.folder = "/p";
  f.make(c);
  f.surface->show_path(std::nullopt, "/p/a.txt");
  f.queue.run_all();
  EXPECT_EQ(f.surface->root(), std::optional<fs::path>("/p"));
  EXPECT_TRUE(f.surface->tree().is_selected("/p/a.txt"));
  // The device differs from the context's, which has none, so the path becomes the new root
  // without being compared with /p.
  f.surface->show_path(std::string("other"), "/srv/x");
  f.queue.run_all();
  EXPECT_EQ(f.surface->root(), std::optional<fs::path>("/srv/x"));
  EXPECT_EQ(f.listed.back(), "other:/srv/x");
  // The changes loaded for /p are cleared, as git is not queried for a device other than the
  // context's.
  EXPECT_TRUE(f.surface->tree().repo_status().changes.empty());
  // A context that changes neither folder, device nor bot keeps that root.
  c.thread = 9;
  f.surface->set_context(c);
  EXPECT_EQ(f.surface->root(), std::optional<fs::path>("/srv/x"));
}

}  // namespace
}  // namespace mirvane::desktop
