// The side area's tabs across a restart: opened by the user's keys and
// clicks, written as they change (so a crash keeps them), reopened in
// order with the active one; a kept file that cannot be read is left as it
// is for the user to look at.
#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/side_tabs_keeper.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "temp_home.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A box for a widget; the browser's shows a page address.
class PageSurface : public SurfaceView, public SurfaceWidget {
 public:
  explicit PageSurface(std::string kind) : kind_(std::move(kind)), box_(std::make_unique<QLabel>("page")) {}
  QWidget* widget() override { return box_.get(); }
  void open_url(const std::string& url) override { url_ = url; }
  std::optional<std::string> page_url() const override { return url_; }

 private:
  std::string kind_;
  std::unique_ptr<QLabel> box_;
  std::optional<std::string> url_;
};

// One run of the window's side area.
struct WindowRun {
  KitContext kit;
  BuiltTheme theme = build_theme("daylight", false, Typography{});
  std::unique_ptr<SurfaceHost> host;
  std::unique_ptr<SurfaceHostView> view;
  SideTabsKeeper keeper;
  std::uint64_t saving = 0;

  // The repository lookups asked and not answered yet.
  std::vector<std::function<void(std::optional<fs::path>)>> lookups;

  // `answer_root`: the folder's repository is looked up and found at once
  // (true), or the lookup waits for the test to answer it (false); none:
  // no lookup at all.
  explicit WindowRun(const fs::path& file, const fs::path& project, std::optional<bool> answer_root = std::nullopt)
      : keeper(file) {
    testing::offscreen_app();
    SurfaceFactory f;
    if (answer_root)
      f.lookup_repo_root = [this, now = *answer_root, project](const std::optional<std::string>&, const fs::path&,
                                                             std::function<void(std::optional<fs::path>)> done) {
        if (now) done(project);
        else lookups.push_back(std::move(done));
      };
    f.create = [](std::string_view kind, const SurfaceContext&, HostEvents) {
      return std::make_unique<PageSurface>(std::string(kind));
    };
    f.preview = [](const std::optional<std::string>&, const fs::path&, HostEvents) {
      return std::make_unique<PageSurface>("preview");
    };
    f.terminal = [](const std::optional<std::string>&, const std::optional<std::string>&) {
      return std::make_unique<PageSurface>("terminal");
    };
    host = std::make_unique<SurfaceHost>(true, std::move(f));
    view = std::make_unique<SurfaceHostView>(*host, kit, theme);
    view->resize(640, 300);
    view->show();
    saving = host->changed.connect([this] { keeper.save(*host); });
    SurfaceContext context;
    context.thread = 1;
    context.folder = project;
    host->update_context(context);
    keeper.restore(*host);
  }
  ~WindowRun() { host->changed.disconnect(saving); }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < host->tabs().size(); ++i) out.push_back(host->tab_title(i));
    return out;
  }
  void key(char letter) {
    // The Surfaces key shows the home page first.
    if (!host->visible()) host->toggle_surfaces();
    QWidget* launcher = view->findChild<QWidget*>("surface-launcher");
    ASSERT_TRUE(launcher && launcher->isVisible());
    QTest::keyClick(launcher, letter);
  }
};

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SideTabsKept, TheTabsComeBackAfterARestartAndAnUnreadableFileIsLeftAlone) {
  mirvane::testing::TempDir dir;
  const fs::path file = dir.path() / "home" / "side-tabs.json";
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  std::vector<std::string> before;
  {
    WindowRun first(file, project);
    EXPECT_TRUE(first.titles().empty());
    // Files from the home page's letter, a preview a reply's link opened,
    // the browser from the "+" menu's letter on the home page again, a
    // terminal (which does not outlive the run).
    first.key('f');
    ASSERT_TRUE(first.host->open_preview(std::nullopt, project / "notes.md"));
    first.host->open_browser(std::nullopt, "http://localhost:5173/app");
    first.host->open_terminal(std::nullopt, std::nullopt);
    ASSERT_EQ(first.host->tabs().size(), 4u);
    QTest::mouseClick(first.view->findChild<QWidget*>("surface-tab-1"), Qt::LeftButton);
    ASSERT_EQ(first.host->active(), 1u);
    before = first.titles();
    before.pop_back();
    // Written already: a crash now loses nothing.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  const std::string kept = read(file);
  EXPECT_NE(kept.find("http://localhost:5173/app"), std::string::npos) << kept;
  {
    WindowRun second(file, project);
    EXPECT_EQ(second.titles(), before);
    EXPECT_EQ(second.host->active(), 1u);
    EXPECT_TRUE(second.host->visible());
    auto* browser = dynamic_cast<PageSurface*>(second.host->tabs().at(2).view.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->page_url(), "http://localhost:5173/app");
    // Nothing changed: the file is the same.
    EXPECT_EQ(read(file), kept);
  }

  // A file this version cannot read is not replaced by what a new run opens.
  for (const std::string broken : {"{\"tabs\":[{\"kind\":", "[1,2,3]"}) {
    SCOPED_TRACE(broken);
    std::ofstream(file, std::ios::trunc) << broken;
    WindowRun third(file, project);
    EXPECT_TRUE(third.keeper.blocked());
    EXPECT_TRUE(third.titles().empty());
    third.key('f');
    EXPECT_EQ(third.host->tabs().size(), 1u);
    EXPECT_EQ(read(file), broken);
  }
}

// A Diff tab needs the project's repository, which the next run knows only
// once its lookup answers: the tab waits for it (the kept file unchanged
// meanwhile) and comes back as the active one; when the lookup finds no
// repository, it is gone.
TEST(SideTabsKept, ADiffTabComesBackOnceTheRepositoryIsKnown) {
  mirvane::testing::TempDir dir;
  const fs::path file = dir.path() / "home" / "side-tabs.json";
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  {
    WindowRun first(file, project, true);
    first.key('f');
    ASSERT_TRUE(first.host->open_kind("diff"));
    ASSERT_EQ(first.titles(), (std::vector<std::string>{"Files", "Diff"}));
    ASSERT_EQ(first.host->active(), 1u);
  }
  const std::string kept = read(file);
  {
    WindowRun second(file, project, false);
    EXPECT_EQ(second.titles(), std::vector<std::string>{"Files"});
    EXPECT_EQ(read(file), kept);
    ASSERT_EQ(second.lookups.size(), 1u);
    second.lookups[0](project);
    EXPECT_EQ(second.titles(), (std::vector<std::string>{"Files", "Diff"}));
    EXPECT_EQ(second.host->active(), 1u);
    EXPECT_TRUE(second.host->visible());
    EXPECT_EQ(read(file), kept);
  }
  {
    WindowRun third(file, project, false);
    ASSERT_EQ(third.lookups.size(), 1u);
    third.lookups[0](std::nullopt);
    EXPECT_EQ(third.titles(), std::vector<std::string>{"Files"});
    EXPECT_EQ(read(file).find("\"diff\""), std::string::npos) << read(file);
  }
}

}  // namespace
}  // namespace mirvane::desktop
