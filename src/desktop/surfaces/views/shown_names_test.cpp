// Names that try to pass for others, in a real repository listed by the
// file tree and diffed by the git panel: a direction override, a line
// separator, a zero-width space and markup are all drawn as what they are.
#include "core/links/exec/git_working_diff.h"
#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/views/diff_view.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "desktop/surfaces/views/git_panel_view.h"
#include "desktop/surfaces/views/qt_surfaces.h"
#include "shots.h"
#include "temp_home.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ShownNames, TheTreeAndTheDiffShowHiddenCharactersOfNamesAsEscapes) {
  testing::offscreen_app();
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  mirvane::testing::TempDir dir;
  // On disk name -> as drawn.
  const std::map<std::string, std::string> names = {
      {"bidi-\u202Egnp.exe.txt", "bidi-\\u202egnp.exe.txt"},
      {"two\u2028lines.txt", "two\\u2028lines.txt"},
      {"zero\u200Bwidth.txt", "zero\\u200bwidth.txt"},
      {"<i>italic.txt", "<i>italic.txt"},
      {"plain.txt", "plain.txt"},
  };
  // The diff needs a real repository. Nothing is committed, so the files written next are all
  // untracked.
  ASSERT_EQ(std::system(("git -C '" + dir.path().string() + "' init -q").c_str()), 0);
  for (const auto& [name, _] : names) std::ofstream(dir.path() / name) << "new\n";

  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  FileTreeView files(tree, kit, theme);
  files.resize(320, 200);
  files.show();
  tree.set_root(std::nullopt, dir.path());
  queue.run_all();
  // Sets make the comparison independent of the order in which the rows are listed.
  std::set<std::string> drawn, expected;
  for (const auto& [_, shown] : names) expected.insert(shown);
  // `git init` made a .git entry that the tree lists too; it is not one of the test's names.
  for (std::size_t row = 0; row < tree.rows().size(); ++row)
    if (tree.rows()[row].entry.name != ".git") drawn.insert(files.shown_name(row).toStdString());
  EXPECT_EQ(drawn, expected);
  mirvane::testing::save_shot(&files, "files-hidden-characters");

  SurfaceContext c;
  c.folder = dir.path();
  QtDiffSurface surface(c, queue.background(), core::git_working_diff, kit, theme);
  queue.run_all();
  auto* view = surface.view();
  auto* diff = view->diff_view();
  std::set<std::string> titles, listed;
  // One diff entry is expected for each name, so together with the set comparisons below each name
  // must appear exactly once.
  for (std::size_t f = 0; f < names.size(); ++f) {
    titles.insert(diff->file_title(f).toStdString());
    auto* row = view->findChild<QWidget*>(QString("git-file-%1").arg(f));
    // Stops here if a row is missing, because the next line would use a null pointer.
    ASSERT_TRUE(row) << f;
    auto* label = row->findChild<QLabel*>("git-file-name");
    listed.insert(label->text().toStdString());
    // Text equality alone would not catch `<i>` being rendered as italics, since `text()` returns
    // the source string either way.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(titles, expected);
  EXPECT_EQ(listed, expected);
  view->resize(560, 420);
  view->show();
  mirvane::testing::save_shot(view, "diff-hidden-characters");
}

}  // namespace
}  // namespace mirvane::desktop
