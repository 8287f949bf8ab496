/*
 * Real key clicks are sent to a small window, and the recorded handlers show which widget, if any,
 * got the action. The fixture links the pieces as an application would: contexts and a claim on
 * the widgets, the fixed terminal bindings, the loaded key map, then the event filter. Tests add
 * the handlers they need, press keys with a chosen focus and compare the record. Others change
 * overrides and check that the dispatcher follows, that a second key map reads them back, and that
 * refused texts and label hints come out as expected.
 */
#include "desktop/actions/key_dispatcher.h"

#include "log_stamps.h"
#include "desktop/actions/keymap_loader.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

namespace mirvane::desktop {
namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

// A window with a workspace that holds a terminal area with one terminal,
// and an input outside the terminal area; each records the actions it gets.
class Dispatch : public ::testing::Test {
 protected:
  // The parents decide every lookup: the terminal sits in the terminal area, that in the
  // workspace, that in the window, and the input is directly in the workspace. The layouts give
  // the widgets their parents, so the window deletes them.
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    workspace = new QWidget;
    layout->addWidget(workspace);
    auto* inner = new QVBoxLayout(workspace);
    terminal_area = new QWidget;
    input = new QLineEdit;
    inner->addWidget(terminal_area);
    inner->addWidget(input);
    terminal = new QLineEdit;
    (new QVBoxLayout(terminal_area))->addWidget(terminal);
    set_key_context(workspace, "Workspace");
    set_key_context(terminal_area, "TerminalWorkspace");
    set_key_context(terminal, "Terminal");
    // As a terminal claims the control keys it turns into bytes.
    set_key_claim(
        terminal,
        [](const QKeyEvent& e) {
          // Claims presses with Ctrl or Alt unless Super is held too. Plain Tab, Shift+Tab and F2
          // are therefore not claimed and look through the contexts in the ordinary way.
          return (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !(e.modifiers() & Qt::MetaModifier);
        },
        {"TerminalWorkspace"});
    // Must come before load_keymap, which captures the bindings so far as the base for later
    // rebuilds.
    bind_terminal_tab_keys(dispatcher);
    // The callback runs on later changes and not on this first load, so the counter still stands
    // at 0 when a test begins.
    keymap = load_keymap(dispatcher, [this] { ++menu_rebuilds; });
    dispatcher.install_on_application();
  }

  // Makes `w` answer each of `names` by recording "<who>:<action>".
  void answer(QWidget* w, const char* who, std::initializer_list<std::string_view> names) {
    // The lambdas keep `who` and `n` as views of the caller's characters, so pass string literals
    // or other text that outlives the widget.
    for (auto n : names)
      add_action_handler(w, n, [this, who, n] { got.push_back(std::string(who) + ":" + std::string(n)); });
  }

  // Empties the record first, so the result holds the actions of this press alone.
  std::vector<std::string> press(QWidget* focus, int key, Qt::KeyboardModifiers mods) {
    got.clear();
    // The filter looks at a press only in the focused widget, so a failed focus change would make
    // the comparison meaningless.
    EXPECT_TRUE(testing::OffscreenApp::focus(&window, focus));
    QTest::keyClick(focus, static_cast<Qt::Key>(key), mods);
    return got;
  }

  // Members are destroyed in reverse order: the key map goes before the dispatcher its change
  // callback refers to, and the dispatcher and the window go before `app`.
  testing::TempHome home;
  testing::OffscreenApp app;
  QWidget window;
  QWidget* workspace = nullptr;
  QWidget* terminal_area = nullptr;
  QWidget* terminal = nullptr;
  QLineEdit* input = nullptr;
  KeyDispatcher dispatcher;
  std::unique_ptr<Keymap> keymap;
  int menu_rebuilds = 0;
  std::vector<std::string> got;
};

using Got = std::vector<std::string>;

TEST_F(Dispatch, ContextsDecideWhatAKeyDoes) {
  answer(terminal, "terminal",
         {"terminal::Copy", "terminal::SendTab", "terminal::SendShiftTab", "mirvane::NextTab"});
  answer(terminal_area, "area", {"terminal_workspace::FocusPaneLeft", "terminal_workspace::SplitPaneRight"});
  answer(workspace, "workspace", {"mirvane::NextTab", "mirvane::PrevTab", "mirvane::NewTab"});
  // An empty `want` means that no handler ran, either because no binding applied or because nobody
  // answers the action. Ctrl+Shift+T from the input is of the second kind: it belongs to
  // ReopenTab, which no widget here answers. Ctrl+Shift+C from the terminal is claimed, yet it
  // still gives Copy, because the claiming widget's own context counts.
  struct Case {
    QWidget* focus;
    int key;
    Qt::KeyboardModifiers mods;
    Got want;
  } cases[] = {
      {terminal, Qt::Key_C, Ctrl | Shift, {"terminal:terminal::Copy"}},
      {input, Qt::Key_C, Ctrl | Shift, {}},
      {terminal, Qt::Key_Tab, {}, {"terminal:terminal::SendTab"}},
      {terminal, Qt::Key_Backtab, Shift, {"terminal:terminal::SendShiftTab"}},
      // A key the terminal claims: no binding around it applies, though
      // the terminal itself answers NextTab.
      {terminal, Qt::Key_BracketRight, Ctrl | Shift, {}},
      {terminal, Qt::Key_T, Ctrl, {}},
      {input, Qt::Key_BracketRight, Ctrl | Shift, {"workspace:mirvane::NextTab"}},
      {input, Qt::Key_BraceRight, Ctrl | Shift, {"workspace:mirvane::NextTab"}},
      {input, Qt::Key_Tab, Ctrl, {"workspace:mirvane::NextTab"}},
      {input, Qt::Key_Backtab, Ctrl | Shift, {"workspace:mirvane::PrevTab"}},
      {input, Qt::Key_Left, Alt | Shift, {}},
      // The terminal area's pane keys are the terminal's own too.
      {terminal, Qt::Key_Left, Alt | Shift, {"area:terminal_workspace::FocusPaneLeft"}},
      {terminal, Qt::Key_D, Ctrl | Alt, {"area:terminal_workspace::SplitPaneRight"}},
      {input, Qt::Key_T, Ctrl, {"workspace:mirvane::NewTab"}},
      {input, Qt::Key_T, Ctrl | Shift, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(press(c.focus, c.key, c.mods), c.want) << QKeySequence(c.key | c.mods).toString().toStdString();
}

TEST_F(Dispatch, ApplicationHandlersAnswerLast) {
  dispatcher.set_app_handler(actions::Quit, [this] { got.push_back("app:quit"); });
  // NewTab is answered here and, further down, by the workspace as well; the widget's handler must
  // be the one that runs.
  dispatcher.set_app_handler(actions::NewTab, [this] { got.push_back("app:new-tab"); });
  EXPECT_EQ(press(input, Qt::Key_Q, Ctrl), Got{"app:quit"});
  // The terminal's Ctrl+Q is its own.
  EXPECT_EQ(press(terminal, Qt::Key_Q, Ctrl), Got{});
  answer(workspace, "workspace", {"mirvane::NewTab"});
  EXPECT_EQ(press(input, Qt::Key_T, Ctrl), Got{"workspace:mirvane::NewTab"});
  // Outside every context, a context's binding does not apply at all.
  EXPECT_EQ(press(&window, Qt::Key_T, Ctrl), Got{});
  dispatcher.remove_app_handler(actions::Quit);
  // The binding for Ctrl+Q is still in force, but without a handler the press does nothing here.
  EXPECT_EQ(press(input, Qt::Key_Q, Ctrl), Got{});
}

TEST_F(Dispatch, KeysATerminalLeavesStillReachTheWindow) {
  answer(terminal_area, "area", {"terminal_workspace::SplitPaneDown"});
  answer(workspace, "workspace", {"mirvane::CloseTab", "mirvane::OpenSettings"});
  dispatcher.set_app_handler(actions::Quit, [this] { got.push_back("app:quit"); });
  // Recorded with Super held ("cmd"): Super is the platform key, which the
  // terminal never takes.
  ASSERT_TRUE(keymap->set_key_override("close-tab", "cmd-w").ok());
  ASSERT_TRUE(keymap->set_key_override("quit", "cmd-shift-q").ok());
  ASSERT_TRUE(keymap->set_key_override("pane-split-down", "cmd-d").ok());
  ASSERT_TRUE(keymap->set_key_override("settings", "f2").ok());
  // In an override "cmd" ends up as the Meta key, as the Meta+W row and the last check show,
  // whereas key_combination reads a bare "cmd" as Ctrl. That is why Ctrl+W no longer closes the
  // tab from the input.
  struct Case {
    QWidget* focus;
    int key;
    Qt::KeyboardModifiers mods;
    Got want;
  } cases[] = {
      {terminal, Qt::Key_W, Qt::MetaModifier, {"workspace:mirvane::CloseTab"}},
      {terminal, Qt::Key_W, Ctrl, {}},
      {input, Qt::Key_W, Ctrl, {}},
      {terminal, Qt::Key_Q, Qt::MetaModifier | Shift, {"app:quit"}},
      {terminal, Qt::Key_D, Qt::MetaModifier, {"area:terminal_workspace::SplitPaneDown"}},
      // A key the terminal leaves: the window's shortcut applies.
      {terminal, Qt::Key_F2, {}, {"workspace:mirvane::OpenSettings"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(press(c.focus, c.key, c.mods), c.want) << QKeySequence(c.key | c.mods).toString().toStdString();
  EXPECT_EQ(dispatcher.shortcut_text("mirvane::CloseTab"), "Meta+W");
}

TEST_F(Dispatch, UnansweredKeysReachTheWidget) {
  // No handler for terminal::Paste: the press is typed as usual, while an
  // answered one is not.
  answer(workspace, "workspace", {"mirvane::NewTab"});
  input->clear();
  // The press empties `got` and must leave the field able to take the letters that follow.
  press(input, Qt::Key_V, Ctrl | Shift);
  QTest::keyClicks(input, "ab");
  EXPECT_EQ(input->text(), "ab");
  press(input, Qt::Key_T, Ctrl);
  EXPECT_EQ(input->text(), "ab");
  // Holds the Ctrl+T press alone, since each call of press starts a new record.
  EXPECT_EQ(got, Got{"workspace:mirvane::NewTab"});
}

TEST_F(Dispatch, OverridesRebuildTheBindings) {
  answer(workspace, "workspace", {"mirvane::NewTab", "mirvane::CloseTab", "mirvane::Save"});
  EXPECT_EQ(dispatcher.shortcut_text("mirvane::Save"), "Ctrl+S");
  ASSERT_TRUE(keymap->set_key_override("new-tab", "ctrl-y").ok());
  // One override makes one rebuild, and the first load was not counted.
  EXPECT_EQ(menu_rebuilds, 1);
  EXPECT_EQ(press(input, Qt::Key_Y, Ctrl), Got{"workspace:mirvane::NewTab"});
  // The override replaces the row's default key instead of adding a second one.
  EXPECT_EQ(press(input, Qt::Key_T, Ctrl), Got{});
  // Two rows on one key: the later row wins.
  ASSERT_TRUE(keymap->set_key_override("new-tab", "ctrl-w").ok());
  // "new-tab" now shares Ctrl+W with "close-tab", whose row comes later in the key map and so is
  // found first from the back.
  EXPECT_EQ(press(input, Qt::Key_W, Ctrl), Got{"workspace:mirvane::CloseTab"});
  ASSERT_TRUE(keymap->set_key_override("save", "alt-shift-s").ok());
  EXPECT_EQ(dispatcher.shortcut_text("mirvane::Save"), "Alt+Shift+S");
  // The base bindings survive every rebuild.
  answer(terminal, "terminal", {"terminal::SendTab"});
  EXPECT_EQ(press(terminal, Qt::Key_Tab, {}), Got{"terminal:terminal::SendTab"});

  // A new key map reads the saved overrides back.
  KeyDispatcher again;
  // This second dispatcher is not installed as a filter, so it takes no presses away from the
  // first. It gets the same fixed bindings in the same order, which makes the counts below
  // comparable.
  bind_terminal_tab_keys(again);
  auto reread = load_keymap(again);
  EXPECT_EQ(reread->effective_keys("new-tab"), std::vector<std::string>{"ctrl-w"});
  EXPECT_EQ(again.shortcut_text("mirvane::Save"), "Alt+Shift+S");
  EXPECT_EQ(again.binding_count(), dispatcher.binding_count());

  // Dropping the overrides goes through the same change callback, so the default keys work again
  // at once.
  ASSERT_TRUE(keymap->reset_key_overrides().ok());
  EXPECT_EQ(press(input, Qt::Key_T, Ctrl), Got{"workspace:mirvane::NewTab"});
  EXPECT_EQ(dispatcher.shortcut_text("mirvane::Save"), "Ctrl+S");
}

TEST_F(Dispatch, RefusedKeyTextIsReportedAndLeftOut) {
  const size_t before = dispatcher.binding_count();
  ::testing::internal::CaptureStderr();
  // The key map accepts the text; it is refused only when the dispatcher binds the row during the
  // rebuild.
  ASSERT_TRUE(keymap->set_key_override("new-tab", "ctrl-nosuch").ok());
  const std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(err, "shortcut new-tab: ctrl-nosuch: unknown key `nosuch`\n");
  // The row's only key was refused: it has no binding, the others stay.
  EXPECT_EQ(dispatcher.binding_count(), before - 1);
  EXPECT_EQ(dispatcher.shortcut_text("mirvane::NewTab"), "");
  answer(workspace, "workspace", {"mirvane::NewTab", "mirvane::CloseTab"});
  EXPECT_EQ(press(input, Qt::Key_W, Ctrl), Got{"workspace:mirvane::CloseTab"});
}

TEST_F(Dispatch, KeyHintsShowThisPlatformsKeys) {
  // RefreshProject has no binding here, so its hint goes when it stands in brackets and stays when
  // it is part of the sentence. In the full-width row the text on both sides of the brackets is
  // joined. A run such as "⌘⇧T" is replaced as a whole, not glyph by glyph.
  struct Case {
    const char* text;
    const char* action;
    const char* shown;
  } cases[] = {
      {"Toggle sidebar (\u2318B)", "mirvane::ToggleSidebar", "Toggle sidebar (Ctrl+B)"},
      {"\u2318\u21e7T reopens", "mirvane::ReopenTab", "Ctrl+Shift+T reopens"},
      {"Next \u2303Tab", "mirvane::NextTab", "Next Ctrl+Tab"},
      {"Settings \u2318,", "mirvane::OpenSettings", "Settings Ctrl+,"},
      {"Refresh (\u2318R)", "mirvane::RefreshProject", "Refresh"},
      {"\u5237\u65b0\uff08\u2318R\uff09\u5427", "mirvane::RefreshProject", "\u5237\u65b0\u5427"},
      {"\u2318R refreshes", "mirvane::RefreshProject", "\u2318R refreshes"},
      {"No hint", "mirvane::Save", "No hint"},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatcher.key_hint(c.text, c.action), c.shown) << c.text;
}

}  // namespace
}  // namespace mirvane::desktop
