/*
 * Drives the side area's widgets offscreen by clicks and keys, and checks both what they show and
 * the model behind them. The host view tests share a fixture that fills tabs with labelled boxes,
 * so they start no shell or browser page. The git panel and the file tree are given a background
 * queue that holds their work until run_all(), which lets a test look at the state before and
 * after results arrive. The diff layout is checked as plain data, without a widget.
 */
#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/views/diff_view.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "desktop/surfaces/views/qt_surfaces.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/view_helpers.h"
#include "temp_home.h"

#include "core/links/exec/git_working_diff.h"

#include <QLabel>
#include <QStackedWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A surface whose widget is a plain labelled box.
class BoxSurface : public SurfaceView, public SurfaceWidget {
 public:
  explicit BoxSurface(std::string kind) : box_(std::make_unique<QLabel>(QString::fromStdString(kind))) {
    // The kind goes into the object name so that a test can tell which surface the content area
    // shows, such as "box-terminal".
    box_->setObjectName(QString::fromStdString("box-" + kind));
  }
  QWidget* widget() override { return box_.get(); }

 private:
  std::unique_ptr<QLabel> box_;
};

// Members are destroyed in reverse order, so the view goes before the host, theme and kit it was
// built from. Keep the view last.
struct HostViewFixture {
  KitContext kit;
  BuiltTheme theme = build_theme("daylight", false, Typography{});
  std::unique_ptr<SurfaceHost> host;
  std::unique_ptr<SurfaceHostView> view;
  HostViewFixture() {
    // Qt needs its application object before the first widget is constructed, so this comes ahead
    // of the view.
    testing::offscreen_app();
    SurfaceFactory f;
    // Only create is filled in, so tests on this fixture open tabs by kind and not as file
    // previews.
    f.create = [](std::string_view kind, const SurfaceContext&, HostEvents) {
      return std::make_unique<BoxSurface>(std::string(kind));
    };
    host = std::make_unique<SurfaceHost>(true, std::move(f));
    view = std::make_unique<SurfaceHostView>(*host, kit, theme);
    view->resize(600, 400);
    host->set_visible(true);
  }
  // Searches at any depth and afresh on each call, so it sees a header that has changed since. It
  // gives null when no child has both the name and the type, which lets tests check for absence
  // too.
  template <class T = QWidget>
  T* find(const char* name) const {
    return view->findChild<T*>(name);
  }
};

TEST(SurfaceHostView, HomePageLettersOpenTabs) {
  HostViewFixture f;
  EXPECT_FALSE(f.find("add-surface"));
  ASSERT_TRUE(f.find("surface-launcher"));
  EXPECT_TRUE(f.find("browser"));
  EXPECT_TRUE(f.find("terminal"));
  // No context with a folder has been set here, and the launcher offers no diff entry.
  EXPECT_FALSE(f.find("diff"));
  EXPECT_EQ(f.find<QLabel>("surface-launcher-title")->text(), "Open a surface");
  // A letter pressed with Control must not open a tab, while Shift only makes it a capital and
  // still counts.
  QTest::keyClick(f.find("surface-launcher"), Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(f.host->tabs().empty());
  QTest::keyClick(f.find("surface-launcher"), Qt::Key_T, Qt::ShiftModifier);
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_FALSE(f.view->home_page_showing());
  EXPECT_TRUE(f.find("surface-tab-0"));
  EXPECT_TRUE(f.find("add-surface"));
  auto* content = f.find<QStackedWidget>("surface-content");
  EXPECT_EQ(content->currentWidget()->objectName(), "box-terminal");
}

TEST(SurfaceHostView, TabClicksAndCloseButtons) {
  HostViewFixture f;
  f.host->new_tab("terminal", "one");
  f.host->new_tab("terminal", "two");
  f.host->new_tab("browser");
  // The newest tab would otherwise be the likely active one; going back to tab 0 makes tab 2 a
  // background tab for the next step.
  QTest::mouseClick(f.find("surface-tab-0"), Qt::LeftButton);
  EXPECT_EQ(f.host->active(), 0u);
  // The close button of a background tab closes it; the active one stays.
  auto* close = f.find<QToolButton>("close-surface-2");
  ASSERT_TRUE(close);
  close->click();
  ASSERT_EQ(f.host->tabs().size(), 2u);
  EXPECT_EQ(f.host->active(), 0u);
  // A middle click closes the tab under it. "one" goes, and "two" moves from index 1 to index 0.
  QTest::mouseClick(f.find("surface-tab-0"), Qt::MiddleButton);
  ASSERT_EQ(f.host->tabs().size(), 1u);
  EXPECT_EQ(f.host->tab_title(0), "two");
  // The hide button hides the area.
  f.find<QToolButton>("hide-surfaces")->click();
  EXPECT_FALSE(f.host->visible());
}

TEST(SurfaceHostView, TabMenuHoldsTheOverlayUntilDismissed) {
  HostViewFixture f;
  f.host->new_tab("terminal");
  auto* menu = f.view->open_tab_menu(0, QPoint(10, 10));
  EXPECT_TRUE(f.host->overlay_open());
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), "Close Tab");
  // With a single tab open, the second entry has nothing to act on and is disabled.
  EXPECT_FALSE(actions[1]->isEnabled());
  menu->hide();
  EXPECT_FALSE(f.host->overlay_open());
  auto* add = f.view->open_add_menu(QPoint(10, 10));
  QStringList labels;
  for (auto* a : add->actions()) labels << a->text();
  EXPECT_EQ(labels, (QStringList{"Browser", "Terminal"}));
  // Triggering an action directly does not dismiss its popup, so the menu is hidden by hand
  // afterwards.
  add->actions()[0]->trigger();
  EXPECT_EQ(f.host->tabs().size(), 2u);
  add->hide();
}

TEST(SurfaceHostView, ExpandedHeaderAndConversationButtons) {
  HostViewFixture f;
  EXPECT_FALSE(f.find("surfaces-toggle-sidebar"));
  f.find<QToolButton>("expand-surfaces")->click();
  EXPECT_TRUE(f.host->expanded());
  EXPECT_TRUE(f.find("surfaces-toggle-sidebar"));
  EXPECT_FALSE(f.find("surfaces-conversation-back"));
  // The pair is back, then forward: (true, false) enables the first button and disables the
  // second. Until it is set, the expanded header has no conversation buttons.
  f.host->set_conversation_nav(std::make_pair(true, false));
  EXPECT_TRUE(f.find<QToolButton>("surfaces-conversation-back")->isEnabled());
  EXPECT_FALSE(f.find<QToolButton>("surfaces-conversation-forward")->isEnabled());
  std::vector<SurfaceHostEvent> events;
  // Connected only after the area is expanded, so the list holds just the events of the two clicks
  // below, in click order.
  f.host->events.connect([&](const SurfaceHostEvent& e) { events.push_back(e); });
  f.find<QToolButton>("surfaces-conversation-back")->click();
  f.find<QToolButton>("surfaces-toggle-sidebar")->click();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(std::get<HostNavigateConversation>(events[0]).forward);
  EXPECT_TRUE(std::holds_alternative<HostToggleSidebar>(events[1]));
}

TEST(SurfaceHostView, KeyHintPutsTheBindingInTheSidebarTooltip) {
  HostViewFixture f;
  f.host->set_expanded(true);
  // The stub returns both of its arguments, so the tooltip shows which text and which action name
  // the view passed.
  f.view->set_key_hint([](std::string_view text, std::string_view action) {
    return std::string(text) + " [" + std::string(action) + "]";
  });
  EXPECT_EQ(f.find<QToolButton>("surfaces-toggle-sidebar")->toolTip(),
            QString::fromUtf8("Hide Sidebar (\u2318B) [mirvane::ToggleSidebar]"));
  auto* button = new QToolButton();
  std::unique_ptr<QWidget> wrapper(open_in_new_window_tooltip(button));
  EXPECT_EQ(button->toolTip(), "Open in New Window");
}

// ------------------------------------------------------------- git panel

void sh(const fs::path& dir, const std::string& cmd) {
  // The braces put the whole command under the redirection, and && keeps it from running elsewhere
  // when cd fails. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && { " + cmd + "; } >/dev/null 2>&1").c_str()), 0) << cmd;
}

TEST(GitPanelView, RealRepositoryRowsAndModes) {
  testing::offscreen_app();
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  mirvane::testing::TempDir dir;
  // Leaves two changes after the commit: top.txt loses its three lines and d/new.txt is untracked.
  // d/keep.txt is unchanged and gets no row. The identity is passed with -c so that the commit
  // does not depend on the machine's git settings.
  sh(dir.path(), "git init -q && printf 'a\\nb\\nc\\n' > top.txt && mkdir d && echo x > d/keep.txt && "
                 "git add -A && git -c user.name=t -c user.email=t@t commit -qm one && : > top.txt && "
                 "echo new > d/new.txt");
  testing::BackgroundQueue queue;
  SurfaceContext c;
  c.folder = dir.path();
  QtDiffSurface surface(c, queue.background(), core::git_working_diff, kit, theme);
  auto* view = surface.view();
  // The diff is still waiting in the queue, so the panel counts no changes until run_all().
  EXPECT_EQ(view->findChild<QLabel*>("git-title")->text(), "CHANGES (0)");
  queue.run_all();
  EXPECT_EQ(view->findChild<QLabel*>("git-title")->text(), "CHANGES (2)");
  auto* row0 = view->findChild<QWidget*>("git-file-0");
  ASSERT_TRUE(row0);
  EXPECT_EQ(row0->findChild<QLabel*>("git-file-name")->text(), "top.txt");
  EXPECT_EQ(row0->findChild<QLabel*>("git-file-added")->text(), "+0");
  EXPECT_EQ(row0->findChild<QLabel*>("git-file-deleted")->text(), "-3");
  // The untracked file is listed as added, though it was never staged.
  EXPECT_EQ(view->findChild<QWidget*>("git-file-1")->findChild<QLabel*>("git-file-status")->text(), "A");
  auto* mode = view->findChild<QToolButton*>("diff-mode");
  EXPECT_EQ(mode->text(), "Side by side");
  mode->click();
  // The label names the mode in force, not the one that the next click would bring.
  EXPECT_EQ(mode->text(), "Unified");
  EXPECT_FALSE(view->diff_view()->side_by_side());
  // Unified: header, hunk, three deleted lines, then the new file's four rows.
  EXPECT_EQ(view->diff_view()->row_count(), 5u + 3u);
  view->resize(500, 300);
  view->show();
  // Kept very low so that the rows cannot all fit. Without room to scroll, the second file could
  // not reach the top.
  view->diff_view()->resize(500, 40);
  QTest::mouseClick(view->findChild<QWidget*>("git-file-1"), Qt::LeftButton);
  EXPECT_EQ(view->diff_view()->first_visible_row(), view->diff_view()->layout().file_rows[1]);
}

TEST(DiffView, SideBySidePairsRuns) {
  // The hunk's lines are numbered from 0: c is 0, d1 to d3 are 1 to 3, and a1 is 4.
  auto files = parse_unified_diff(
      "--- a/x\n+++ b/x\n@@ -1,4 +1,2 @@\n c\n-d1\n-d2\n-d3\n+a1\n");
  ASSERT_TRUE(files);
  auto split = layout_diff(*files, true);
  ASSERT_EQ(split.rows.size(), 2u + 1u + 3u);
  // The last two numbers are the left and right line. The context line stands on both sides, d1 is
  // paired with a1 (1, 4), and d3 has no partner (3, -1).
  EXPECT_EQ(split.rows[2], (DiffRow{DiffRowKind::Pair, 0, 0, 0, 0}));
  EXPECT_EQ(split.rows[3], (DiffRow{DiffRowKind::Pair, 0, 0, 1, 4}));
  EXPECT_EQ(split.rows[5], (DiffRow{DiffRowKind::Pair, 0, 0, 3, -1}));
  // Unified gives each of the five lines its own row after the file and hunk headers, where
  // pairing needs only four.
  EXPECT_EQ(layout_diff(*files, false).rows.size(), 2u + 5u);
}

// ------------------------------------------------------------- file tree

TEST(FileTreeView, HeaderEmptyStateAndClicks) {
  testing::offscreen_app();
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  FileTreeView view(tree, kit, theme);
  view.resize(300, 400);
  view.show();
  EXPECT_EQ(view.header_text(), "NO FOLDER");
  EXPECT_EQ(view.empty_text(), "");
  mirvane::testing::TempDir dir;
  tree.set_root(std::nullopt, dir.path());
  queue.run_all();
  EXPECT_EQ(view.empty_text(), "No content yet");
  // A status takes the place of the empty-folder text while there are no rows.
  tree.set_status(std::string("Loading\u2026"));
  EXPECT_EQ(view.empty_text(), QString::fromUtf8("Loading\u2026"));
  fs::create_directories(dir.path() / "src");
  std::ofstream(dir.path() / "src" / "a.txt") << "x";
  // Setting the same root again makes the tree read the folder anew and find src, which starts out
  // collapsed.
  tree.set_root(std::nullopt, dir.path());
  queue.run_all();
  auto* rows = view.rows_view();
  ASSERT_EQ(rows->row_count(), 1u);
  // Height 12 falls in the first row and 36 in the second; a change of row height must keep both
  // there. Opening the folder queues its listing, so the child row appears only after run_all().
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(40, 12));
  queue.run_all();
  EXPECT_EQ(rows->row_count(), 2u);
  std::vector<fs::path> opened;
  tree.open_file.connect([&](const fs::path& p) { opened.push_back(p); });
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(40, 36));
  EXPECT_EQ(opened, (std::vector<fs::path>{dir.path() / "src" / "a.txt"}));
}

}  // namespace
}  // namespace mirvane::desktop
