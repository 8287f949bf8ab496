// The window's terminals against a real `mirvane serve`, on Qt's offscreen
// platform, with real key presses on the focused terminal: every key the
// terminal turns into bytes reaches the shell (Ctrl+W, Ctrl+Q, Ctrl+K,
// Ctrl+E, Tab...), and the window neither closes a tab, quits, opens the
// palette or the editor, nor moves the focus; the terminal's own Copy,
// Paste and Clear work from their keys; the window's shortcuts still work
// outside the terminal. Both terminals of a window: the side area's and
// the sidebar's Terminal section.
#include "desktop/editor/editor_window.h"
#include "desktop/shell/search_palette_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/terminal_screen_testing.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/terminal/terminal_view.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "shots.h"
#include "temp_home.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;

// The screen's last `n` lines that are not blank, trailing blanks off.
std::vector<std::string> last_lines(const std::string& text, size_t n) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

// One line "key:<hex>" per byte of `bytes`, as the reader below prints.
std::vector<std::string> key_lines(std::string_view bytes) {
  std::vector<std::string> out;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", c);
    out.push_back(std::string("key:") + hex);
  }
  return out;
}

bool editor_open() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<EditorWindow*>(w) && w->isVisible()) return true;
  return false;
}

// What the window shows around its terminal, which no key of the
// terminal may change.
struct WindowState {
  ChatTabEntries chat_tabs;
  size_t terminal_tabs = 0;
  bool operator==(const WindowState&) const = default;
};

class TerminalKeys {
 public:
  TerminalKeys(ServeDesktop& d, Workspace* workspace) : d_(d), workspace_(workspace) {}

  WindowState state() const {
    WindowState s;
    s.chat_tabs = workspace_->agent_panel().chat_tab_entries();
    if (TerminalWorkspaceView* t = workspace_->terminal_workspace())
      if (const core::WorkspaceTerminals* shown = t->model().shown())
        for (const auto& page : shown->pages) s.terminal_tabs += page.tabs.size();
    return s;
  }

  // Starts a reader of raw bytes in `view`'s shell, typed as a user types.
  ::testing::AssertionResult start_reader(TerminalView* view) {
    if (!testing::OffscreenApp::focus(d_.window(), view))
      return ::testing::AssertionFailure() << "the terminal did not get the focus";
    if (!testing::ui_eventually([&] { return !last_lines(testing::screen_text(*view), 1).empty(); },
                                std::chrono::seconds(90)))
      return ::testing::AssertionFailure() << "no prompt";
    QTest::keyClicks(view,
                     "stty -icanon -echo -isig -ixon -iexten -icrnl; echo reader-ready; "
                     "while b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' '); do echo \"key:$b\"; done");
    QTest::keyClick(view, Qt::Key_Return);
    if (!testing::ui_eventually([&] { return testing::has_line(testing::screen_text(*view), "reader-ready"); },
                                std::chrono::seconds(90)))
      return ::testing::AssertionFailure() << testing::screen_text(*view);
    return ::testing::AssertionSuccess();
  }

  // Presses each key in `view` and sees its bytes arrive, the window as it
  // was and the focus where it was.
  void press_each(TerminalView* view, const std::string& where) {
    const WindowState before = state();
    struct Case {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      std::string bytes;
    } cases[] = {
        {Qt::Key_W, Ctrl, "\x17"},          // the shells' delete-a-word, not Close tab
        {Qt::Key_Q, Ctrl, "\x11"},          // not Quit
        {Qt::Key_K, Ctrl, "\x0b"},          // not Search
        {Qt::Key_E, Ctrl, "\x05"},          // not the editor
        {Qt::Key_Tab, {}, "\t"},            // completion, not the next widget
        {Qt::Key_Backtab, Shift, "\x1b[Z"},  // not the previous widget
        {Qt::Key_T, Ctrl, "\x14"},          // not New tab
        {Qt::Key_N, Ctrl, "\x0e"},          // not New thread
        {Qt::Key_B, Ctrl, "\x02"},          // not the sidebar
        {Qt::Key_J, Ctrl, "\x0a"},          // not the side area's terminal
        {Qt::Key_O, Ctrl, "\x0f"},          // not Open folder
        {Qt::Key_S, Ctrl, "\x13"},          // not Save
        {Qt::Key_M, Ctrl, "\x0d"},          // not Minimize
        {Qt::Key_K, Ctrl | Shift, "\x0c"},  // the terminal's Clear
    };
    for (const Case& c : cases) {
      const std::string key = QKeySequence(c.key | c.mods).toString().toStdString() + " in " + where;
      QTest::keyClick(view, c.key, c.mods);
      const auto want = key_lines(c.bytes);
      EXPECT_TRUE(testing::ui_eventually([&] { return last_lines(testing::screen_text(*view), want.size()) == want; }))
          << key << "\n" << testing::screen_text(*view);
      EXPECT_EQ(QApplication::focusWidget(), view) << key;
      EXPECT_TRUE(view->isVisible()) << key;
      EXPECT_TRUE(d_.window()->isVisible()) << key;
      EXPECT_FALSE(d_.shell->quitting()) << key;
      EXPECT_TRUE(state() == before) << key;
      EXPECT_FALSE(workspace_->search_palette() && workspace_->search_palette()->isVisible()) << key;
      EXPECT_FALSE(editor_open()) << key;
      if (c.key == Qt::Key_W) testing::save_shot(view, "terminal-" + where + "-after-ctrl-w");
      if (c.key == Qt::Key_Tab) testing::save_shot(view, "terminal-" + where + "-after-tab");
    }
  }

 private:
  ServeDesktop& d_;
  Workspace* workspace_;
};

TEST(TerminalKeysOnAService, TheTerminalsKeysReachItsShellAndTheWindowKeepsTheRest) {
  testing::TempHome home;
  testing::TempDir work;
  const fs::path project = work.path() / "proj";
  fs::create_directories(project);
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1400, 900));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Workspace* workspace = d.on_project(project);
    TerminalKeys keys(d, workspace);
    QPlainTextEdit* input = workspace->composer()->input();
    ASSERT_TRUE(testing::ui_eventually([&] { return input->isVisible(); }));
    ASSERT_TRUE(testing::OffscreenApp::focus(window, input));

    // Outside a terminal the window's shortcuts work: Ctrl+K opens the
    // palette, Ctrl+B hides and shows the sidebar, Ctrl+J shows the side
    // area's terminal.
    QTest::keyClick(input, Qt::Key_K, Ctrl);
    ASSERT_TRUE(testing::ui_eventually(
        [&] { return workspace->search_palette() && workspace->search_palette()->isVisible(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testing::ui_eventually(
        [&] { return !workspace->search_palette() || !workspace->search_palette()->isVisible(); }));
    ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
    SidebarView* sidebar = workspace->sidebar();
    ASSERT_TRUE(sidebar->isVisible());
    QTest::keyClick(input, Qt::Key_B, Ctrl);
    ASSERT_TRUE(testing::ui_eventually([&] { return !sidebar->isVisible(); }));
    ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
    QTest::keyClick(input, Qt::Key_B, Ctrl);
    ASSERT_TRUE(testing::ui_eventually([&] { return sidebar->isVisible(); }));
    ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
    QTest::keyClick(input, Qt::Key_J, Ctrl);
    TerminalSurface* side = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      side = surface_of<TerminalSurface>(workspace->surfaces(), "terminal");
      return side && side->terminal() && side->terminal()->isVisible();
    }));

    // The side area's terminal keeps its keys.
    ASSERT_TRUE(keys.start_reader(side->terminal()));
    keys.press_each(side->terminal(), "side-area");

    // So does a terminal of the sidebar's Terminal section, and its Copy
    // and Paste go through the clipboard.
    auto* terminal_tab = sidebar->findChild<QToolButton*>("sidebar-terminal");
    ASSERT_NE(terminal_tab, nullptr);
    QTest::mouseClick(terminal_tab, Qt::LeftButton);
    TerminalWorkspaceView* terminals = workspace->terminal_workspace();
    TerminalView* view = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      if (!terminals->isVisible() || !terminals->model().active_tab()) return false;
      view = terminals->pane_view(terminals->model().active_tab()->focused_pane);
      return view && view->isVisible();
    }, std::chrono::seconds(90)));
    ASSERT_TRUE(keys.start_reader(view));
    keys.press_each(view, "section");

    // A drag over the last line's first six cells, then Ctrl+Shift+C: the
    // clipboard holds them; Ctrl+Shift+V types them into the shell. The
    // last line stands just above the cursor's cell.
    ASSERT_EQ(last_lines(testing::screen_text(*view), 1), key_lines("\x0c")) << testing::screen_text(*view);
    const QRect cursor = static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const double cell_w = (view->width() - 24.0) / view->cols();
    const int y = cursor.top() - cursor.height() / 2;
    QGuiApplication::clipboard()->setText("before");
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(static_cast<int>(cursor.left() + 0.1 * cell_w), y));
    QTest::mouseMove(view, QPoint(static_cast<int>(cursor.left() + 5.8 * cell_w), y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(static_cast<int>(cursor.left() + 5.8 * cell_w), y));
    QTest::keyClick(view, Qt::Key_C, Ctrl | Shift);
    ASSERT_TRUE(testing::ui_eventually([&] { return QGuiApplication::clipboard()->text() == "key:0c"; }))
        << QGuiApplication::clipboard()->text().toStdString();
    QTest::keyClick(view, Qt::Key_V, Ctrl | Shift);
    const auto pasted = key_lines("key:0c");
    EXPECT_TRUE(testing::ui_eventually([&] { return last_lines(testing::screen_text(*view), 6) == pasted; }))
        << testing::screen_text(*view);
    testing::save_shot(view, "terminal-section-after-ctrl-shift-v");

    // The terminal area's own pane keys still work from inside a pane:
    // Ctrl+Alt+D splits it.
    const size_t panes = terminals->model().active_tab()->pane_ids().size();
    ASSERT_TRUE(testing::OffscreenApp::focus(window, view));
    QTest::keyClick(view, Qt::Key_D, Ctrl | Qt::AltModifier);
    EXPECT_TRUE(testing::ui_eventually(
        [&] { return terminals->model().active_tab()->pane_ids().size() == panes + 1; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(d.shell->quitting());
  }
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop
