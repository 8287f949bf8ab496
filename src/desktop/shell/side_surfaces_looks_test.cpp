// How the side area looks in the main window on a real `mirvane serve`, on
// Qt's offscreen platform: its home page, a tab's menu, Files of a real git
// repository in git colours, that working copy's diff unified and side by
// side, the branch's pull request from a stand-in `gh` with checks and
// comments, a terminal running commands, and the area in Simplified
// Chinese. Each picture is taken once what it shows has been checked.
#include "core/model/i18n/i18n.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/terminal_screen_testing.h"
#include "desktop/surfaces/views/diff_view.h"
#include "desktop/surfaces/views/git_panel_view.h"
#include "desktop/surfaces/views/pr_view.h"
#include "desktop/surfaces/views/qt_surfaces.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "zorbel/agents/shell_env.h"
#include "scoped_env.h"
#include "run_in.h"
#include "serve_child.h"
#include "shots.h"
#include "temp_home.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_in;

// The main window with an open pop-up menu over it, as one picture.
void save_window_and_menu(QWidget* window, QMenu* menu, const std::string& name) {
  // The canvas is the union of both frames in global coordinates, so a menu reaching past the
  // window's edge stays whole. A window frame at (0,0) of 1440x860 and a menu at (1400,40) of
  // 200x300 give a canvas of 1600x860.
  const QRect area = window->frameGeometry() | menu->frameGeometry();
  QPixmap canvas(area.size());
  // A new pixmap's pixels are undefined, so the parts that neither the window nor the menu covers
  // need this fill.
  canvas.fill(QColor(0x50, 0x50, 0x58));
  {
    // The inner block ends the painter before the canvas is handed on; a pixmap should not be
    // copied while a painter is still active on it.
    QPainter painter(&canvas);
    // Taking away the union's corner turns a global position into one on the canvas. With the
    // window at (100,50) and the menu at (140,90), the menu is drawn at (40,40).
    painter.drawPixmap(window->frameGeometry().topLeft() - area.topLeft(), window->grab());
    painter.drawPixmap(menu->frameGeometry().topLeft() - area.topLeft(), menu->grab());
  }
  // save_shot takes a widget, so a label carries the picture. The label is never put in a layout,
  // hence the explicit resize to the canvas.
  QLabel picture;
  picture.setPixmap(canvas);
  picture.resize(canvas.size());
  testing::save_shot(&picture, name);
}

// Keeps the menu's order and leaves separators out, so front() is the first item that has a label.
QStringList menu_labels(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

// The language's text of `english`.
QString tr_q(std::string_view english) {
  // The length is passed along because a string_view need not end in a zero byte.
  const std::string_view text = core::i18n_translate(english);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A repository on branch feat/start whose working copy holds each kind of
// change: src/app.c modified, src/net.c added, TODO.txt untracked,
// docs/old.md deleted.
fs::path make_repository(const fs::path& parent) {
  // The order matters: the five files written first form the commit, and what is written after it
  // becomes the uncommitted change. README.md, src/cart.c and docs/guide.md stay as committed, so
  // the tests also have files without a status.
  const fs::path repo = parent / "shop";
  fs::create_directories(repo / "src");
  fs::create_directories(repo / "docs");
  std::ofstream(repo / "README.md") << "# Shop\n\nA small web shop.\n";
  std::ofstream(repo / "src" / "app.c") << "#include <stdio.h>\n\nint main(void) {\n  puts(\"shop\");\n"
                                            "  return 0;\n}\n";
  std::ofstream(repo / "src" / "cart.c") << "int cart_total(const int* p, int n) {\n  int t = 0;\n"
                                             "  for (int i = 0; i < n; ++i) t += p[i];\n  return t;\n}\n";
  std::ofstream(repo / "docs" / "guide.md") << "# Guide\n";
  std::ofstream(repo / "docs" / "old.md") << "# Old notes\n\nNo longer true.\n";
  // Name and mail are given on the command line, so the commit works without any git identity
  // configured. The branch name matches the headRefName of the recorded pull request.
  run_in(repo, "git init -q -b feat/start && git add . && git -c user.name=t -c user.email=t@t commit -qm first");
  // Opening the stream truncates the file, and the temporary closes it at the end of the
  // statement, so git later reads complete content. Six lines become eight: three added, one
  // removed.
  std::ofstream(repo / "src" / "app.c") << "#include <stdio.h>\n#include \"net.h\"\n\nint main(void) {\n"
                                            "  puts(\"shop, faster\");\n  net_start(8080);\n  return 0;\n}\n";
  std::ofstream(repo / "src" / "net.c") << "#include \"net.h\"\n\nint net_start(int port) { return port > 0; }\n";
  std::ofstream(repo / "TODO.txt") << "cache the catalogue\n";
  fs::remove(repo / "docs" / "old.md");
  run_in(repo, "git add src/net.c");
  return repo;
}

// A stand-in `gh` first on PATH, answering `pr view` and `pr list` with
// recorded JSON. The pull request surface finds gh on the terminal PATH,
// the login environment the process captured once: it is captured anew with
// the stand-in's PATH, and again with the old one once that is back.
struct StandInGh {
  struct Recapture {
    ~Recapture() { zorbel::shell_env_refresh(); }
  } recapture_after_restore;
  testing::TempDir dir;
  testing::ScopedEnv env;
  StandInGh() {
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    // Four checks: two succeeded, one failed, and "deploy preview" has no conclusion at all, which
    // covers a check without a result. The second comment holds Markdown, so the test can tell
    // rendered text from raw text.
    std::ofstream(bin / "view.json")
        << R"({"number":42,"title":"Start the shop faster","state":"OPEN","isDraft":false,)"
           R"("reviewDecision":"CHANGES_REQUESTED","headRefName":"feat/start","baseRefName":"main",)"
           R"("author":{"login":"ana"},"additions":6,"deletions":2,"changedFiles":3,)"
           R"("url":"https://github.com/example/shop/pull/42",)"
           R"("statusCheckRollup":[{"name":"build","conclusion":"SUCCESS"},{"name":"unit tests","conclusion":"FAILURE"},)"
           R"({"name":"lint","conclusion":"SUCCESS"},{"name":"deploy preview"}],)"
           R"("comments":[{"author":{"login":"bo"},"body":"The port should come from the settings."},)"
           R"({"author":{"login":"cy"},"body":"**Nice** speed-up. One test still fails on CI."}]})";
    // The list names #42 as well, the request that `pr view` answers with, next to two others.
    std::ofstream(bin / "list.json")
        << R"([{"number":42,"title":"Start the shop faster","headRefName":"feat/start","isDraft":false,)"
           R"("url":"https://github.com/example/shop/pull/42"},)"
           R"({"number":39,"title":"Dark mode for the catalogue","headRefName":"dark-mode","isDraft":true,)"
           R"("url":"https://github.com/example/shop/pull/39"},)"
           R"({"number":37,"title":"Checkout in one page","headRefName":"one-page","isDraft":false,)"
           R"("url":"https://github.com/example/shop/pull/37"}])";
    const fs::path gh = bin / "gh";
    // The script finds its JSON beside itself through $0, so it works from whatever folder it is
    // started in. It looks at the first two arguments alone: `gh pr view --json title` matches 'pr
    // view'. Other commands exit with 1.
    std::ofstream(gh) << "#!/bin/sh\n"
                         "d=$(dirname \"$0\")\n"
                         "case \"$1 $2\" in\n"
                         "  'pr view') cat \"$d/view.json\" ;;\n"
                         "  'pr list') cat \"$d/list.json\" ;;\n"
                         "  *) exit 1 ;;\n"
                         "esac\n";
    ::chmod(gh.c_str(), 0755);
    const char* path = std::getenv("PATH");
    env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    zorbel::shell_env_refresh();
  }
};

// The steps share one window and build on each other: the tab menu needs the tab that the Files
// step opened, and each picture shows the surface opened or switched just before it.
TEST(SideSurfacesLooks, HomeTabMenuFilesDiffPullRequestAndTerminal) {
  // Declared first, so PATH is in place before the service and the app start, and is restored
  // after both are gone.
  StandInGh gh;
  testing::TempHome home;
  testing::TempDir work;
  const fs::path repo = make_repository(work.path());
  // Proves that git itself sees the deletion before a window is involved; the three removed lines
  // give "0", "3" and the path. The text is printed again if the panel's count does not come out
  // right.
  const std::string numstat = run_in(repo, "git diff --numstat HEAD");
  ASSERT_NE(numstat.find("docs/old.md"), std::string::npos) << numstat;

  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    // This block ends the desktop before the service is told to stop at the end of the test.
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1440, 860));
    Workspace* workspace = d.on_project(repo);
    SurfaceHost& host = workspace->surfaces();

    // The home page: every kind with its letter.
    ASSERT_TRUE(d.open_surface_home(workspace));
    SurfaceHostView* view = workspace->surface_view();
    auto* launcher = view->findChild<QWidget*>("surface-launcher");
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("surface-launcher-title")->text(), "Open a surface");
    // A lower bound, so further kinds of surface do not fail the test.
    EXPECT_GE(launcher->findChildren<QLabel*>("surface-launcher-letter").size(), 3);
    for (const char* kind : {"files", "terminal"}) EXPECT_NE(launcher->findChild<QWidget*>(kind), nullptr) << kind;
    testing::save_shot(window, "side-area-home");

    // Files: the project's tree with each change in its colour; a folder
    // takes its files' change.
    QTest::keyClick(launcher, Qt::Key_F, Qt::ShiftModifier);
    // Looked up without waiting, so the letter key has to open the surface while the key event is
    // handled.
    auto* files = surface_of<QtFilesSurface>(host, "files");
    ASSERT_NE(files, nullptr);
    FileTree& tree = files->tree();
    // status_of can answer only for paths that have a row, so a file inside src is revealed before
    // anything in that folder is asked about.
    tree.reveal(repo / "src" / "net.c");
    // An empty answer means that the path has no row or that its row has no change. The rows are
    // read afresh on each call, since they may change while the test waits.
    auto status_of = [&](const fs::path& path) -> std::optional<core::GitChange> {
      for (std::size_t i = 0; i < tree.rows().size(); ++i)
        if (same_path(tree.rows()[i].entry.path, path)) return tree.row_status(i);
      return std::nullopt;
    };
    // The statuses arrive some time after the rows, so the test waits for three of them to exist
    // and compares the exact values afterwards.
    ASSERT_TRUE(testing::ui_eventually([&] {
      return status_of(repo / "src" / "net.c") && status_of(repo / "TODO.txt") && status_of(repo / "docs");
    })) << tree.rows().size();
    EXPECT_EQ(status_of(repo / "src" / "app.c"), core::GitChange::Modified);
    EXPECT_EQ(status_of(repo / "src" / "net.c"), core::GitChange::Added);
    EXPECT_EQ(status_of(repo / "TODO.txt"), core::GitChange::Untracked);
    // The folder's one change is the deleted docs/old.md; docs/guide.md is untouched.
    EXPECT_EQ(status_of(repo / "docs"), core::GitChange::Deleted);
    EXPECT_FALSE(status_of(repo / "src" / "cart.c").has_value());
    EXPECT_FALSE(status_of(repo / "README.md").has_value());
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), files->widget());
    testing::save_shot(window, "side-area-files-git-colours");

    // The tab's menu over the window.
    QMenu* menu = view->open_tab_menu(0, view->mapToGlobal(QPoint(40, 40)));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return menu->isVisible(); }));
    EXPECT_TRUE(host.overlay_open());
    EXPECT_EQ(menu_labels(menu).front(), "Close Tab");
    save_window_and_menu(window, menu, "side-area-tab-menu");
    menu->close();
    // The host must have noticed that the menu is gone before the next surface is opened and
    // pictured.
    EXPECT_TRUE(testing::ui_eventually([&] { return !host.overlay_open(); }));

    // The working copy's diff, both layouts, with git's own counts.
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleGitPanel"));
    auto* diff = surface_of<QtDiffSurface>(host, "diff");
    ASSERT_NE(diff, nullptr);
    GitPanelView* panel = diff->view();
    ASSERT_TRUE(testing::ui_eventually([&] {
      auto* title = panel->findChild<QLabel*>("git-title");
      return title && title->text() == "CHANGES (4)";
    })) << numstat;
    auto* diff_view = panel->findChild<DiffView*>();
    auto* mode = panel->findChild<QToolButton*>("diff-mode");
    ASSERT_TRUE(diff_view && mode);
    // Whichever layout the panel starts in, this leaves it unified, so the later click is known to
    // lead to side by side.
    if (diff->panel().side_by_side()) mode->click();
    ASSERT_FALSE(diff_view->side_by_side());
    EXPECT_EQ(mode->text(), "Unified");
    // One row for each changed file, and the number must not depend on the layout.
    EXPECT_EQ(diff_view->layout().file_rows.size(), 4u);
    testing::save_shot(window, "side-area-diff-unified");
    mode->click();
    ASSERT_TRUE(diff_view->side_by_side());
    EXPECT_EQ(mode->text(), "Side by side");
    EXPECT_EQ(diff_view->layout().file_rows.size(), 4u);
    testing::save_shot(window, "side-area-diff-side-by-side");

    // The branch's pull request: gh's checks and comments.
    host.new_tab("pull-request");
    auto* pr = surface_of<QtPrSurface>(host, "pull-request");
    ASSERT_NE(pr, nullptr);
    // The detail appears once the answers of gh are in, so its presence is the signal that the
    // labels can be read.
    ASSERT_TRUE(testing::ui_eventually([&] { return pr->widget()->findChild<QWidget*>("pr-detail") != nullptr; }));
    // A missing label yields a text with its name instead of a null pointer, so a failed
    // comparison says which one was absent and the test goes on.
    auto label = [&](const char* name) {
      auto* l = pr->widget()->findChild<QLabel*>(name);
      return l ? l->text() : QString("<none: %1>").arg(name);
    };
    EXPECT_EQ(label("pr-number"), "#42");
    EXPECT_EQ(label("pr-title"), "Start the shop faster");
    // Of the four checks only "unit tests" has failed; the one without a conclusion must not be
    // counted as failing.
    EXPECT_EQ(label("pr-checks-heading"), QString::fromUtf8("Checks \u00b7 1 failing"));
    EXPECT_EQ(label("pr-comments-heading"), QString::fromUtf8("Comments \u00b7 2"));
    // Names count from zero, so this is the fourth check: the one without a conclusion gets a row
    // as well.
    EXPECT_NE(pr->widget()->findChild<QWidget*>("pr-check-3"), nullptr);
    // Comments are shown newest first: index 0 is the last one in the JSON. Its "**Nice**" reads
    // "Nice" once the Markdown is rendered.
    auto* newest = pr->widget()->findChild<QTextBrowser*>("pr-comment-0");
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->toPlainText(), "Nice speed-up. One test still fails on CI.");
    EXPECT_NE(pr->widget()->findChild<QWidget*>("other-pr-1"), nullptr);
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), pr->widget());
    testing::save_shot(window, "side-area-pull-request");

    // A terminal of the project running git and a coloured line.
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleTerminal"));
    auto* terminal = surface_of<TerminalSurface>(host, "terminal");
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(terminal->terminal(), nullptr) << terminal->message();
    TerminalView& screen = *terminal->terminal();
    // Some output, such as the prompt, shows that the shell is up before the command is typed.
    ASSERT_TRUE(testing::ui_eventually([&] { return !testing::screen_text(screen).empty(); }));
    // The final \r is the Enter key. The doubled backslashes leave \033 for the shell's printf,
    // which turns it into the escape byte: bold green on, then reset.
    screen.write_input(
        "git -c color.status=always status --short; printf '\\033[1;32m%s\\033[0m\\n' 'all 12 tests passed'\r");
    ASSERT_TRUE(testing::ui_eventually([&] { return testing::has_line(testing::screen_text(screen), "all 12 tests passed"); }))
        << testing::screen_text(screen);
    // The commands run in sequence, so once printf's line is there, git's lines are too. Both
    // checks read this one capture.
    const std::string shown = testing::screen_text(screen);
    EXPECT_TRUE(testing::has_line(shown, "?? TODO.txt")) << shown;
    EXPECT_TRUE(testing::has_line(shown, "A  src/net.c")) << shown;
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), terminal->widget());
    testing::save_shot(window, "side-area-terminal");
  }
  // Runs after the block above has destroyed the window, so no desktop is attached to the service
  // when it stops.
  EXPECT_TRUE(core::service_stop_running().ok());
}

// In Simplified Chinese the home page, the tab strip and the tab menu read
// in Chinese.
TEST(SideSurfacesLooks, TheSideAreaInSimplifiedChinese) {
  // Declared before everything else, so the window is built in Chinese and is gone before the old
  // language returns, also when an ASSERT leaves the test early.
  struct Chinese {
    Chinese() : before(core::i18n_current_language()) { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Chinese() { core::i18n_set_language(before); }
    std::uint8_t before;
  } chinese;
  testing::TempHome home;
  testing::TempDir work;
  const fs::path repo = make_repository(work.path());
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1440, 860));
    Workspace* workspace = d.on_project(repo);
    SurfaceHost& host = workspace->surfaces();
    ASSERT_TRUE(d.open_surface_home(workspace));
    SurfaceHostView* view = workspace->surface_view();
    // Two comparisons are needed: equality with tr_q would also hold if the lookup handed back the
    // English text, and the second one rules that out.
    const QString title = view->findChild<QLabel*>("surface-launcher-title")->text();
    EXPECT_EQ(title, tr_q("Open a surface"));
    EXPECT_NE(title, "Open a surface");

    QTest::keyClick(view->findChild<QWidget*>("surface-launcher"), Qt::Key_F, Qt::ShiftModifier);
    auto* files = surface_of<QtFilesSurface>(host, "files");
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (std::size_t i = 0; i < files->tree().rows().size(); ++i)
        if (same_path(files->tree().rows()[i].entry.path, repo / "TODO.txt") && files->tree().row_status(i)) return true;
      return false;
    }));
    QMenu* menu = view->open_tab_menu(0, view->mapToGlobal(QPoint(40, 40)));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return menu->isVisible(); }));
    const QStringList labels = menu_labels(menu);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), tr_q("Close Tab"));
    EXPECT_NE(labels.front(), "Close Tab");
    save_window_and_menu(window, menu, "side-area-zh-CN");
    menu->close();
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop
