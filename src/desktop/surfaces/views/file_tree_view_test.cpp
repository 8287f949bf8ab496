// The file tree under real clicks with links planted in the project: a
// link that leads out of it is drawn marked, its tooltip says so, and a
// click on it shows the notice instead of opening or listing its target.
#include "desktop/surfaces/views/file_tree_view.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/background_testing.h"
#include "shots.h"
#include "temp_home.h"

#include <QDrag>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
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

// Presses on a row and moves past the drag distance; returns what the drag
// that starts (if one does) showed and carried, then cancels it.
struct SeenDrag {
  bool started = false;
  QImage picture;
  QPoint hot_spot;
  QByteArray payload;
};

SeenDrag drag_row(FileTreeView& view, std::size_t row) {
  auto* rows = view.rows_view();
  const QPoint at(60, static_cast<int>(row) * rows->row_height() + rows->row_height() / 2);
  SeenDrag seen;
  // The drag runs its own loop: look at it from inside, then end it.
  QTimer::singleShot(0, &view, [&] {
    if (auto* drag = view.findChild<QDrag*>("file-tree-drag")) {
      seen.started = true;
      seen.picture = drag->pixmap().toImage();
      seen.hot_spot = drag->hotSpot();
      seen.payload = drag->mimeData()->data(kDraggedFileMime);
    }
    QDrag::cancel();
  });
  QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseMove(rows->viewport(), at + QPoint(QApplication::startDragDistance() * 3, 0));
  QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  return seen;
}

TEST(FileTreeViewDrag, AFileRowDragsAsAChipWithItsNameAndAFolderNotAtAll) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const fs::path project = dir.path() / "project";
  touch(project / "src" / "main.cpp");
  touch(project / "notes.md");
  KitContext kit;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const BuiltTheme theme = build_theme(dark ? "default-dark" : "daylight", dark, Typography{});
    testing::BackgroundQueue queue;
    FileTree tree(queue.background());
    FileTreeView view(tree, kit, theme);
    view.resize(320, 260);
    view.show();
    tree.set_root(std::nullopt, project);
    queue.run_all();
    ASSERT_EQ(tree.rows().size(), 2u);
    ASSERT_EQ(tree.rows()[0].entry.name, "src");

    EXPECT_FALSE(drag_row(view, 0).started);
    const SeenDrag seen = drag_row(view, 1);
    ASSERT_TRUE(seen.started);
    EXPECT_EQ(seen.payload.toStdString(),
              "{\"path\":\"" + (project / "notes.md").string() + "\",\"device\":null,\"name\":\"notes.md\"}");
    // The chip: the name's width plus its padding, a border around the
    // popover background, the name in the text colour.
    const QImage chip = seen.picture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(chip.isNull());
    QFont f = view.font();
    f.setPixelSize(theme.font_size);
    const QFontMetrics fm(f);
    const qreal dpr = chip.devicePixelRatio();
    EXPECT_EQ(qRound(chip.width() / dpr), fm.horizontalAdvance("notes.md") + 2 * (theme.font_size / 2) + 2);
    EXPECT_EQ(qRound(chip.height() / dpr), fm.height() + 2 * (theme.font_size / 4) + 2);
    const QColor border = theme_color(theme, ThemeSlot::Border);
    const QColor fill = theme_color(theme, ThemeSlot::RaisedBackground);
    const QColor text = theme_color(theme, ThemeSlot::Text);
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(chip.pixelColor(chip.width() / 2, 0), border)) << chip.pixelColor(chip.width() / 2, 0).name().toStdString();
    EXPECT_TRUE(near(chip.pixelColor(2, chip.height() / 2), fill)) << chip.pixelColor(2, chip.height() / 2).name().toStdString();
    bool has_text = false;
    for (int x = 0; x < chip.width(); ++x)
      if (near(chip.pixelColor(x, chip.height() / 2), text) && !near(text, fill)) has_text = true;
    EXPECT_TRUE(has_text);
    chip.save(QString::fromStdString((dir.path() / "chip.png").string()));
  }
}

TEST(FileTreeViewHeader, ALongFolderNameIsCutWithAnEllipsisToTheHeadersWidth) {
  testing::offscreen_app();
  mirvane::testing::TempDir dir;
  const std::string name = "a-project-folder-with-a-name-much-too-long-for-a-narrow-panel";
  const fs::path project = dir.path() / name;
  touch(project / "README.md");
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  FileTreeView view(tree, kit, theme);
  view.resize(180, 200);
  view.show();
  tree.set_root(std::nullopt, project);
  queue.run_all();
  auto* header = view.findChild<QLabel*>("file-tree-header");
  ASSERT_NE(header, nullptr);
  for (const int width : {180, 120, 600}) {
    SCOPED_TRACE(width);
    view.resize(width, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.header_text().toStdString(), name);
    const QString shown = view.header_shown();
    const int room = header->width() - header->contentsMargins().left() - header->contentsMargins().right();
    EXPECT_LE(header->fontMetrics().horizontalAdvance(shown), room);
    if (width < 600) EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    else EXPECT_EQ(shown.toStdString(), name);
  }
  view.resize(180, 200);
  mirvane::testing::save_shot(&view, "files-header-cut");
}

}  // namespace
}  // namespace mirvane::desktop
