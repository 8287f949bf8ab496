// The file tree under real clicks with links planted in the project: a
// link that leads out of it is drawn marked, its tooltip says so, and a
// click on it shows the notice instead of opening or listing its target.
#include "desktop/surfaces/views/file_tree_view.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/background_testing.h"
#include "shots.h"
#include "temp_home.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(FileTreeViewLinks, ALinkLeadingOutOfTheProjectIsMarkedAndOpensNothing) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const fs::path project = dir.path() / "project", home = dir.path() / "home";
  touch(home / ".ssh" / "id_rsa", "-----BEGIN PRIVATE KEY-----\n");
  touch(home / ".ssh" / "config");
  touch(project / "src" / "main.cpp");
  touch(project / "README.md");
  fs::create_symlink(home / ".ssh" / "id_rsa", project / "keylink");
  fs::create_symlink("../home/.ssh/id_rsa", project / "climb");
  fs::create_directory_symlink(home / ".ssh", project / "ssh");
  fs::create_symlink(project / "README.md", project / "readme-link");

  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  FileTreeView view(tree, kit, theme);
  view.resize(320, 260);
  view.show();
  std::vector<fs::path> opened;
  tree.open_file.connect([&](const fs::path& p) { opened.push_back(p); });
  tree.set_root(std::nullopt, project);
  queue.run_all();

  auto* rows = view.rows_view();
  auto centre = [&](std::size_t row) {
    return QPoint(60, static_cast<int>(row) * rows->row_height() + rows->row_height() / 2);
  };
  struct Case {
    std::string name;
    bool outside;
  };
  const std::vector<Case> cases = {
      {"ssh", true}, {"climb", true}, {"keylink", true}, {"readme-link", false}, {"README.md", false}};
  ASSERT_EQ(rows->row_count(), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t row = rows->row_count();
    for (std::size_t i = 0; i < tree.rows().size(); ++i)
      if (tree.rows()[i].entry.name == c.name) row = i;
    ASSERT_LT(row, rows->row_count());
    const fs::path path = tree.rows()[row].entry.path;

    // Hovering asks for the tooltip as Qt does.
    QHelpEvent help(QEvent::ToolTip, centre(row), rows->viewport()->mapToGlobal(centre(row)));
    QCoreApplication::sendEvent(rows->viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
              c.outside ? QString("Links outside the project") : QString());
    QToolTip::hideText();

    opened.clear();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, centre(row));
    queue.run_all();
    EXPECT_TRUE(tree.is_selected(path));
    if (!c.outside) {
      EXPECT_EQ(opened, std::vector<fs::path>{path});
      EXPECT_EQ(view.notice_text(), "");
      continue;
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view.notice_text().toStdString(),
              c.name + " links to a place outside the project and was not opened");
    // Nothing of the outside folder is listed.
    EXPECT_EQ(rows->row_count(), 6u);
  }
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, centre(3));
  queue.run_all();
  mirvane::testing::save_shot(&view, "files-link-outside-project");
}

}  // namespace
}  // namespace mirvane::desktop
