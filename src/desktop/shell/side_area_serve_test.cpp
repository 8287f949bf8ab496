// The main window's side area against a real `mirvane serve`, on Qt's
// offscreen platform: the Surfaces key shows its home page, Files lists a
// real git repository in its git colours, the git key shows that working
// copy's diff with git's own counts, a file a reply names shows in a
// preview tab whose menu opens it in the editor window; the terminal key
// shows a shell of the project there; the panel's requests show their
// items, and a clicked web link of a thread on another device opens in
// the window's browser on that device.
#include "desktop/editor/editor_window.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/surfaces/views/git_panel_view.h"
#include "desktop/surfaces/views/qt_surfaces.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/shell/header_bar.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "desktop/surfaces/web/browser_surface.h"
#include "desktop/surfaces/web/preview_surface.h"
#include "run_in.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <map>
#include <cstdio>
#include <algorithm>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_in;

EditorWindow* editor_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<EditorWindow*>(w); e && e->isVisible()) return e;
  return nullptr;
}

TEST(SideAreaOnAService, FilesAndDiffOfARealRepositoryAndAReplyFileOpened) {
  testing::TempHome home;
  testing::TempDir work;
  const fs::path repo = work.path() / "repo";
  fs::create_directories(repo / "src");
  std::ofstream(repo / "src" / "main.c") << "int main() {\n  return 0;\n}\n";
  std::ofstream(repo / "notes.txt") << "one\ntwo\nthree\n";
  run_in(repo, "git init -q -b main && git add . && git -c user.name=t -c user.email=t@t commit -qm first");
  std::ofstream(repo / "notes.txt") << "one\n2\nthree\nfour\n";
  std::ofstream(repo / "fresh.txt") << "new\n";
  const std::string numstat = run_in(repo, "git diff --numstat HEAD");
  ASSERT_NE(numstat.find("notes.txt"), std::string::npos) << numstat;

  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    d.shown_window(QSize(1400, 800));
    Workspace* workspace = d.on_project(repo);
    SurfaceHost& host = workspace->surfaces();
    EXPECT_FALSE(host.visible());

    // The Surfaces key shows the home page beside the conversation, in the
    // window's theme; a second press hides the area again.
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::OpenSurface"));
    SurfaceHostView* view = workspace->surface_view();
    ASSERT_NE(theme_of(workspace), nullptr);
    auto* title = view->findChild<QLabel*>("surface-launcher-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), theme_color(*theme_of(workspace), ThemeSlot::MutedText));
    ASSERT_TRUE(testing::ui_eventually([&] { return view->isVisible(); }));
    EXPECT_TRUE(view->home_page_showing());
    EXPECT_TRUE(workspace->conversation()->isVisible());
    EXPECT_GT(view->width(), 0);
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::OpenSurface"));
    EXPECT_TRUE(testing::ui_eventually([&] { return !view->isVisible(); }));
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::OpenSurface"));
    ASSERT_TRUE(testing::ui_eventually([&] { return view->isVisible(); }));

    // F on the home page: the project in the file tree, in git colours.
    QTest::keyClick(view->findChild<QWidget*>("surface-launcher"), Qt::Key_F, Qt::ShiftModifier);
    auto* files = surface_of<QtFilesSurface>(host, "files");
    ASSERT_NE(files, nullptr);
    FileTree& tree = files->tree();
    auto row_named = [&](const std::string& name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < tree.rows().size(); ++i)
        if (tree.rows()[i].entry.path.filename() == name) return i;
      return std::nullopt;
    };
    ASSERT_TRUE(testing::ui_eventually([&] {
      const auto notes = row_named("notes.txt"), fresh = row_named("fresh.txt");
      return notes && fresh && tree.row_status(*notes) && tree.row_status(*fresh);
    })) << tree.rows().size();
    EXPECT_TRUE(same_path(tree.root(), repo));
    EXPECT_EQ(*tree.row_status(*row_named("notes.txt")), core::GitChange::Modified);
    EXPECT_EQ(*tree.row_status(*row_named("fresh.txt")), core::GitChange::Untracked);
    EXPECT_FALSE(tree.row_status(*row_named("src")).has_value());
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), files->widget());

    // The git key: the working copy's diff, counted as git counts it.
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleGitPanel"));
    auto* diff = surface_of<QtDiffSurface>(host, "diff");
    ASSERT_NE(diff, nullptr);
    GitPanelView* panel = diff->view();
    ASSERT_TRUE(testing::ui_eventually([&] {
      auto* title = panel->findChild<QLabel*>("git-title");
      return title && title->text() == "CHANGES (2)";
    }));
    std::map<std::string, std::pair<std::string, std::string>> shown;
    for (int i = 0; i < 2; ++i) {
      auto* row = panel->findChild<QWidget*>(QString("git-file-%1").arg(i));
      ASSERT_NE(row, nullptr);
      shown[row->findChild<QLabel*>("git-file-name")->text().toStdString()] = {
          row->findChild<QLabel*>("git-file-added")->text().toStdString(),
          row->findChild<QLabel*>("git-file-deleted")->text().toStdString()};
    }
    std::istringstream lines(numstat);
    for (std::string added, deleted, path; lines >> added >> deleted >> path;)
      EXPECT_EQ(shown[path], std::pair("+" + added, "-" + deleted)) << path;
    EXPECT_EQ(shown["fresh.txt"], std::pair(std::string("+1"), std::string("-0")));
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), diff->widget());

    // Expanded over the conversation: the centre column gives way, and the
    // header's sidebar button hides the window's sidebar.
    host.set_expanded(true);
    ASSERT_TRUE(testing::ui_eventually([&] { return !workspace->conversation()->isVisible(); }));
    auto* sidebar_button = view->findChild<QToolButton*>("surfaces-toggle-sidebar");
    ASSERT_NE(sidebar_button, nullptr);
    EXPECT_FALSE(host.sidebar_hidden());
    sidebar_button->click();
    EXPECT_TRUE(testing::ui_eventually([&] { return !workspace->sidebar()->isVisible() && host.sidebar_hidden(); }));
    host.set_expanded(false);
    EXPECT_TRUE(testing::ui_eventually([&] { return workspace->conversation()->isVisible(); }));

    // The terminal key: a shell of the project in the side area; pressed
    // while it shows, the area hides; again, the same tab comes back.
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleTerminal"));
    auto* terminal = surface_of<TerminalSurface>(host, "terminal");
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(terminal->terminal(), nullptr) << terminal->message();
    EXPECT_TRUE(same_path(terminal->folder(), repo));
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), terminal->widget());
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleTerminal"));
    EXPECT_TRUE(testing::ui_eventually([&] { return !view->isVisible(); }));
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::ToggleTerminal"));
    EXPECT_TRUE(testing::ui_eventually([&] { return view->isVisible(); }));
    EXPECT_EQ(surface_of<TerminalSurface>(host, "terminal"), terminal);
    EXPECT_EQ(host.tabs().size(), 3u);

    // A file named in a reply shows in a preview tab; its menu's "Open in
    // Editor" opens it in the editor window.
    Q_EMIT workspace->conversation()->open_file(QString::fromStdString((repo / "notes.txt").string()), QString());
    auto* preview = surface_of<PreviewSurface>(host, "preview");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return !preview->loading(); }));
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), preview->widget());
    auto* text = preview->widget()->findChild<QPlainTextEdit*>("preview-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "one\n2\nthree\nfour\n");
    QTest::mouseClick(preview->widget()->findChild<QToolButton*>("preview-more"), Qt::LeftButton);
    ASSERT_TRUE(testing::ui_eventually([&] { return preview->menu() && preview->menu()->isVisible(); }));
    QMenu* menu = preview->menu();
    QAction* edit = menu->findChild<QAction*>("Open in Editor");
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
    ASSERT_TRUE(testing::ui_eventually([&] {
      EditorWindow* e = editor_window();
      if (!e) return false;
      const auto& open = e->session().files().files();
      return std::any_of(open.begin(), open.end(), [&](const OpenFile& f) { return f.path == repo / "notes.txt"; });
    }));
    editor_window()->close();

    // The panel's requests reach the surfaces: a named item shows in its
    // surface, and another device's localhost address opens in the browser
    // through the page tunnel (no such device here, so it says why).
    AgentPanelRequest show(AgentPanelRequestKind::ShowInSurfaces);
    show.text = "files";
    show.item = base::codec::Value::object();
    show.item.set("path", base::codec::Value((repo / "src").string()));
    d.panel().requests.notify(show);
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), files->widget());
    AgentPanelRequest url(AgentPanelRequestKind::OpenUrl);
    url.item = base::codec::Value::object();
    url.item.set("url", base::codec::Value("http://localhost:5173/"));
    url.item.set("device", base::codec::Value("laptop"));
    d.panel().requests.notify(url);
    auto* browser = surface_of<BrowserSurface>(host, "browser");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(view->findChild<QStackedWidget*>("surface-content")->currentWidget(), browser->widget());
    EXPECT_EQ(browser->widget()->findChild<QLineEdit*>("browser-address")->text(), "http://localhost:5173/");
    ASSERT_TRUE(testing::ui_eventually([&] {
      return browser->notice().value_or("").rfind("Could not forward remote port\n", 0) == 0;
    })) << browser->notice().value_or("");
    EXPECT_EQ(browser->view(), nullptr);

    // A click on a web link in a reply of a thread on another device: the
    // window's browser opens it on that device.
    host.close_tab(*host.active());
    core::Thread remote;
    remote.id = 41;
    remote.machine = "laptop";
    remote.project = std::filesystem::path("/w/app");
    core::UserMessage asked;
    asked.text = "where?";
    remote.items = {core::ChatItem(std::move(asked)),
                    core::ChatItem(core::AssistantItem{"It runs at [the dev server](http://localhost:4321/)."}),
                    core::ChatItem(core::TurnEnd{})};
    workspace->conversation()->show_thread(remote, ThreadActivity{});
    QTextBrowser* reply_text = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (auto* md : workspace->conversation()->findChildren<QTextBrowser*>())
        if (md->isVisible() && md->toPlainText().contains("dev server")) reply_text = md;
      return reply_text != nullptr;
    }));
    QTextCursor at_link(reply_text->document());
    for (QTextBlock b = reply_text->document()->begin(); b.isValid(); b = b.next())
      for (auto f = b.begin(); !f.atEnd(); ++f)
        if (f.fragment().charFormat().anchorHref() == "http://localhost:4321/") at_link.setPosition(f.fragment().position() + 2);
    ASSERT_GT(at_link.position(), 0);
    const QPoint link_point = reply_text->cursorRect(at_link).center();
    QTest::mouseClick(reply_text->viewport(), Qt::LeftButton, {}, link_point);
    ASSERT_TRUE(testing::ui_eventually([&] {
      auto* b = surface_of<BrowserSurface>(host, "browser");
      return b && b->widget()->findChild<QLineEdit*>("browser-address")->text() == "http://localhost:4321/";
    }));
    EXPECT_EQ(host.context().device, "laptop");
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}


// From the composer, the Surfaces key (Ctrl+Alt+T) shows the home page and
// the next letter picks a surface there instead of going into the
// composer. The sidebar's terminal icon shows the terminals' page list in
// the sidebar column (not beside the terminals) and a header without the
// conversation's arrows.
// The side area's tabs come back when the window opens again after it
// was closed (Ctrl+Q) the way chat tabs do: the Files tab and a preview a
// reply opened, the preview shown.
TEST(SideAreaOnAService, TheSideAreasTabsComeBackWithTheWindow) {
  testing::TempHome home;
  testing::TempDir work;
  const fs::path project = work.path() / "proj";
  fs::create_directories(project);
  std::ofstream(project / "notes.md") << "# Notes\n";
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    d.shown_window(QSize(1400, 800));
    Workspace* workspace = d.on_project(project);
    SurfaceHost& host = workspace->surfaces();
    ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::OpenSurface"));
    SurfaceHostView* view = workspace->surface_view();
    ASSERT_TRUE(testing::ui_eventually([&] { return view->isVisible() && view->home_page_showing(); }));
    QTest::keyClick(view->findChild<QWidget*>("surface-launcher"), Qt::Key_F);
    ASSERT_TRUE(testing::ui_eventually([&] { return surface_of<QtFilesSurface>(host, "files") != nullptr; }));
    workspace->preview_file(std::nullopt, project / "notes.md");
    ASSERT_TRUE(testing::ui_eventually([&] { return host.tabs().size() == 2u && host.active() == 1u; }));
  }
  struct stat st {};
  ASSERT_EQ(::stat((home.home() / "side-tabs.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    ServeDesktop d;
    d.shown_window(QSize(1400, 800));
    Workspace* workspace = d.on_project(project);
    SurfaceHost& host = workspace->surfaces();
    ASSERT_TRUE(testing::ui_eventually([&] { return host.tabs().size() == 2u; })) << host.tabs().size();
    EXPECT_EQ(host.tab_title(0), "Files");
    EXPECT_EQ(host.tab_title(1), "notes.md");
    EXPECT_EQ(host.active(), 1u);
    EXPECT_TRUE(host.visible());
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}

TEST(SideAreaOnAService, SurfaceLettersAfterTheKeyAndTheTerminalSectionInTheSidebar) {
  testing::TempHome home;
  testing::TempDir work;
  const fs::path project = work.path() / "proj";
  fs::create_directories(project);
  std::ofstream(project / "notes.txt") << "one\n";
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1400, 800));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Workspace* workspace = d.on_project(project);
    SurfaceHost& host = workspace->surfaces();

    QPlainTextEdit* input = workspace->composer()->input();
    ASSERT_TRUE(testing::ui_eventually([&] { return input->isVisible(); }));
    QTest::mouseClick(input->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(testing::ui_eventually([&] { return input->hasFocus(); }));
    QTest::keyClick(input, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(testing::ui_eventually([&] {
      SurfaceHostView* view = workspace->surface_view();
      return view && view->isVisible() && view->home_page_showing();
    }));
    ASSERT_TRUE(testing::ui_eventually([&] {
      QWidget* launcher = workspace->surface_view()->findChild<QWidget*>("surface-launcher");
      return QApplication::focusWidget() == launcher;
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
    EXPECT_TRUE(testing::ui_eventually([&] { return surface_of<QtFilesSurface>(host, "files") != nullptr; }));
    EXPECT_EQ(input->toPlainText(), "");

    // The terminal icon: the page list in the sidebar column.
    SidebarView* sidebar = workspace->sidebar();
    auto* terminal_tab = sidebar->findChild<QToolButton*>("sidebar-terminal");
    ASSERT_NE(terminal_tab, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return terminal_tab->isVisible(); }));
    QTest::mouseClick(terminal_tab, Qt::LeftButton);
    TerminalWorkspaceView* terminals = workspace->terminal_workspace();
    ASSERT_TRUE(testing::ui_eventually([&] { return terminals->isVisible(); }));
    QWidget* pages = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (QWidget* w : window->findChildren<QWidget*>("terminal-page-sidebar"))
        if (w->isVisible()) pages = w;
      return pages != nullptr;
    }));
    EXPECT_TRUE(sidebar->isAncestorOf(pages));
    EXPECT_FALSE(terminals->isAncestorOf(pages));
    EXPECT_FALSE(sidebar->list()->isVisible());
    // The sizes and places below come from layouts that run from the event
    // loop after the page list is shown.
    HeaderBar* header = workspace->header_bar();
    auto* back = header->findChild<QToolButton*>("history-back");
    auto* forward = header->findChild<QToolButton*>("history-forward");
    auto* toggle = header->findChild<QToolButton*>("toggle-sidebar");
    ASSERT_TRUE(back && forward && toggle);
    EXPECT_TRUE(testing::ui_eventually([&] {
      return pages->height() > sidebar->height() / 2 && !back->isVisible() && !forward->isVisible() &&
             toggle->x() < 40;
    })) << "page list " << pages->height() << " of " << sidebar->height() << ", back " << back->isVisible()
        << ", forward " << forward->isVisible() << ", sidebar key at x " << toggle->x();

    // Back to the chats: the list again, no page list.
    auto* chats_tab = sidebar->findChild<QToolButton*>("sidebar-chats");
    ASSERT_NE(chats_tab, nullptr);
    QTest::mouseClick(chats_tab, Qt::LeftButton);
    EXPECT_TRUE(testing::ui_eventually([&] { return sidebar->list()->isVisible() && !pages->isVisible(); }));

    // Ctrl+O from the composer: the folder typed into the system's folder
    // choice becomes the window's project.
    const fs::path other = work.path() / "other";
    fs::create_directories(other);
    QTest::mouseClick(input->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(testing::ui_eventually([&] { return input->hasFocus(); }));
    QTest::keyClick(input, Qt::Key_O, Qt::ControlModifier);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      dialog = window->findChild<QFileDialog*>("folder-dialog");
      return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Open");
    // Qt's own dialog, gone to the folder; its Open button clicked.
    dialog->setDirectory(QString::fromStdString(other.string()));
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    QPointer<QFileDialog> open_dialog(dialog);
    ASSERT_TRUE(testing::ui_eventually([&] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(testing::ui_eventually([&] { return workspace->project() == std::optional<fs::path>(other); }))
        << (open_dialog ? "dialog open " : "dialog gone ") << workspace->project().value_or("none").string();
    EXPECT_EQ(input->toPlainText(), "");
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop
