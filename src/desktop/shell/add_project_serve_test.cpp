// Adding a project on a real service: the Projects header's "add-project"
// and the search palette's "New project" open the project dialog to make
// one; a project made there shows in the sidebar and is stored by the
// service, as `mirvane workspaces --json` lists it.
#include "base/codec/codec.h"
#include "desktop/shell/search_palette_commands.h"
#include "desktop/shell/search_palette_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

bool service_lists_project(const testing::ChildEnv& env, const std::string& workspace, const fs::path& folder) {
  testing::ChildRun run = testing::run_mirvane({"workspaces", "--json"}, env);
  auto list = codec::parse(run.out);
  if (run.code != 0 || !list.ok() || !list->is_array()) return false;
  for (const auto& ws : list->as_array()) {
    const codec::Value* id = ws.find("id");
    const codec::Value* projects = ws.find("projects");
    if (!id || !id->is_string() || id->as_string() != workspace || !projects || !projects->is_array()) continue;
    for (const auto& p : projects->as_array())
      if (p.is_string() && p.as_string() == folder.string()) return true;
  }
  return false;
}

template <class W = QWidget>
W* in_dialog(Workspace* w, const char* name) {
  return w->project_dialog() ? w->project_dialog()->findChild<W*>(QString::fromUtf8(name)) : nullptr;
}

TEST(AddProjectOnAService, TheHeaderButtonAndThePaletteOpenTheDialogAndTheProjectShowsInTheSidebar) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  const auto env = testing::child_env(home);
  testing::TempDir work;
  const fs::path shop = work.path() / "shop";
  fs::create_directories(shop);

  ServeApp app;
  ServeDesktop d;
  d.shown_window(QSize(1200, 800));
  Workspace* workspace = d.window()->workspace();
  ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
  const std::string local = *d.panel().active_workspace();
  d.panel().set_sidebar_tab(SidebarSection::Projects);

  // The Projects header's button: the dialog to create a project.
  QToolButton* add = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    add = d.window()->findChild<QToolButton*>("add-project");
    return add && add->isVisible();
  }));
  // The hint names this platform's binding.
  EXPECT_TRUE(testing::ui_eventually([&] { return add->toolTip() == "Open Folder (Ctrl+O)"; }))
      << add->toolTip().toStdString();
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() != nullptr; }));
  EXPECT_EQ(workspace->project_dialog()->windowTitle().toStdString(), "Create project");
  in_dialog<QAbstractButton>(workspace, "project-folder-add")->click();
  QFileDialog* chooser = nullptr;
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return (chooser = in_dialog<QFileDialog>(workspace, "project-folder-chooser")) != nullptr; }));
  chooser->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(shop.string()));
  static_cast<QDialog*>(chooser)->accept();
  QAbstractButton* submit = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    submit = in_dialog<QAbstractButton>(workspace, "project-dialog-submit");
    return submit && submit->isEnabled();
  }));
  submit->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() == nullptr; }));
  EXPECT_TRUE(testing::ui_eventually(
      [&] { return workspace->sidebar()->row_item("project-" + shop.string()) != nullptr; }));
  EXPECT_TRUE(testing::ui_eventually([&] { return service_lists_project(env, local, shop); },
                                     std::chrono::seconds(60)));

  // The palette's "New project": the same dialog, from a search.
  workspace->open_search_palette();
  SearchPaletteView* palette = workspace->search_palette();
  ASSERT_NE(palette, nullptr);
  QTest::keyClicks(palette->input(), "new project");
  ASSERT_FALSE(palette->model().rows().empty());
  const SearchItem& first = palette->model().item(palette->model().rows()[palette->model().selected()].item);
  EXPECT_EQ(first.title, "New project");
  EXPECT_EQ(first.action.kind, SearchActionKind::NewProject);
  QTest::keyClick(palette->input(), Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() != nullptr; }));
  EXPECT_EQ(workspace->project_dialog()->windowTitle().toStdString(), "Create project");
  EXPECT_EQ(workspace->search_palette(), nullptr);
  in_dialog<QAbstractButton>(workspace, "project-dialog-cancel")->click();
  EXPECT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() == nullptr; }));
}

}  // namespace
}  // namespace mirvane::desktop
