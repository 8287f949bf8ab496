// The file tree and the diff in a window whose theme is switched the way
// the settings switch it: both repaint in the new theme, in both directions.
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/kit_test_app.h"
#include "desktop/style/window_style.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/diff_parser.h"
#include "desktop/surfaces/views/diff_view.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "shots.h"
#include "temp_home.h"

#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
}

// How many pixels of `rect` in `image` are near `colour`.
int pixels_near(const QImage& image, const QRect& rect, QColor colour) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (near(image.pixelColor(x, y), colour)) ++n;
  return n;
}

TEST(SideViewsTheme, TheFileTreeAndTheDiffFollowTheThemeTheWindowSwitchesTo) {
  testing::offscreen_app();
  SystemAppearance appearance{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none")};
  ThemedWindows themes{appearance};
  themes.style_apply_theme("daylight");
  mirvane::testing::TempDir dir;
  fs::create_directories(dir.path() / "project");
  std::ofstream(dir.path() / "project" / "main.cpp") << "x";

  KitContext kit;
  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  QWidget window;
  themes.apply_current_theme(&window);
  const BuiltTheme first = *theme_of(&window);
  auto* layout = new QHBoxLayout(&window);
  auto* files = new FileTreeView(tree, kit, first, &window);
  auto* diff = new DiffView(first, &window);
  layout->addWidget(files);
  layout->addWidget(diff, 2);
  window.resize(720, 300);
  window.show();
  tree.set_root(std::nullopt, dir.path() / "project");
  queue.run_all();
  auto parsed = parse_unified_diff("--- a/main.cpp\n+++ b/main.cpp\n@@ -1,2 +1,2 @@\n int x;\n-int y;\n+int z;\n");
  ASSERT_TRUE(parsed);
  diff->set_files(std::make_shared<const std::vector<DiffFile>>(std::move(*parsed)));
  diff->set_side_by_side(false);

  for (const char* id : {"default-dark", "daylight", "default-dark"}) {
    SCOPED_TRACE(id);
    themes.style_apply_theme(id);
    QCoreApplication::processEvents();
    const BuiltTheme& theme = *theme_of(&window);
    ASSERT_EQ(theme.id, id);
    const QColor text = theme_color(theme, ThemeSlot::Text);

    auto* header = files->findChild<QLabel*>("file-tree-header");
    EXPECT_EQ(header->palette().color(QPalette::WindowText), theme_color(theme, ThemeSlot::MutedText));
    // The file's name is painted in the theme's text colour.
    const QImage rows = files->rows_view()->viewport()->grab().toImage();
    const int row_h = files->rows_view()->row_height();
    EXPECT_GT(pixels_near(rows, QRect(40, 0, rows.width() - 41, row_h), text), 0);

    // The diff: its file header bar in the muted background, the code in the
    // text colour.
    const QImage lines = diff->viewport()->grab().toImage();
    const int h = diff->row_height();
    EXPECT_TRUE(near(lines.pixelColor(2, h / 2), theme_color(theme, ThemeSlot::MutedBackground)))
        << lines.pixelColor(2, h / 2).name().toStdString();
    EXPECT_GT(pixels_near(lines, QRect(40, 2 * h, lines.width() - 41, h), text), 0);
    mirvane::testing::save_shot(&window, std::string("side-views-theme-") + id);
  }
}

}  // namespace
}  // namespace mirvane::desktop
