/*
 * Checks the menu model as plain data first, then the bars built from it on two windows. The
 * fixture loads the key map into the dispatcher and attaches both windows, so a test starts with
 * finished bars and reads them back by object name. Later tests change a binding or the background
 * setting and read the rebuilt texts, or trigger items and record which handler answers.
 */
#include "desktop/menu/app_menus.h"

#include "core/model/db/settings.h"
#include "core/model/i18n/i18n.h"
#include "desktop/actions/keymap_loader.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QMenuBar>

namespace mirvane::desktop {
namespace {

using Rows = std::vector<std::string>;

// "label -> action" per item, "---" per separator.
Rows rows(const AppMenu& m) {
  Rows out;
  for (const auto& item : m.items) out.push_back(item.separator() ? "---" : item.label + " -> " + std::string(item.action->name));
  return out;
}

TEST(MenuModel, MenusAndItems) {
  const auto menus = app_menu_model(true);
  ASSERT_EQ(menus.size(), 4u);
  EXPECT_EQ(menus[0].title, "Mirvane");
  EXPECT_EQ(rows(menus[0]), (Rows{"Settings\u2026 -> mirvane::OpenSettings", "Usage\u2026 -> mirvane::OpenUsage", "---",
                                  "Quit Mirvane -> mirvane::Quit",
                                  "Quit Mirvane Completely -> mirvane::QuitCompletely"}));
  EXPECT_EQ(menus[1].title, "File");
  EXPECT_EQ(rows(menus[1]), (Rows{"New Thread -> mirvane::NewThread", "Open Folder\u2026 -> mirvane::OpenFolder",
                                  "Save -> mirvane::Save", "Close Tab -> mirvane::CloseTab"}));
  EXPECT_EQ(menus[2].title, "View");
  EXPECT_EQ(rows(menus[2]),
            (Rows{"Open Editor Window -> mirvane::OpenEditor", "---", "Toggle Sidebar -> mirvane::ToggleSidebar",
                  "Toggle Git Changes -> mirvane::ToggleGitPanel", "Open a Surface\u2026 -> mirvane::OpenSurface",
                  "Toggle Terminal -> mirvane::ToggleTerminal", "---", "Refresh -> mirvane::RefreshProject"}));
  EXPECT_EQ(menus[3].title, "Window");
  EXPECT_EQ(rows(menus[3]), (Rows{"New Window -> mirvane::NewWindow", "---", "Minimize -> mirvane::Minimize"}));

  // Without running in the background, Quit already stops the service.
  const auto stopping = app_menu_model(false);
  EXPECT_EQ(rows(stopping[0]), (Rows{"Settings\u2026 -> mirvane::OpenSettings", "Usage\u2026 -> mirvane::OpenUsage",
                                     "---", "Quit Mirvane -> mirvane::Quit"}));
}

TEST(MenuModel, LabelsFollowTheLanguage) {
  core::i18n_set_language(core::kLangJapanese);
  const auto menus = app_menu_model(true);
  // The language is shared by the whole process, so it is put back before any expectation can
  // fail. The labels checked below were already fixed when the model was built.
  core::i18n_set_language(core::kLangEnglish);
  EXPECT_EQ(menus[0].title, "Mirvane");
  EXPECT_EQ(menus[1].title, "\u30d5\u30a1\u30a4\u30eb");
  // Separators count as items: Settings, Usage and the separator take 0 to 2, which puts Quit at
  // 3.
  EXPECT_EQ(menus[0].items[3].label, "Mirvane \u3092\u7d42\u4e86");
}

class MenuBars : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded before the windows are attached, because attach() builds each bar at once and asks
    // the dispatcher for the shortcut texts.
    keymap = load_keymap(dispatcher, [this] { menus.build_app_menus(); });
    for (auto* w : {&first, &second}) {
      w->setCentralWidget(new QWidget);
      menus.attach(w);
    }
  }

  // The texts of one menu of `w`'s bar, "" for separators.
  static Rows texts(QMainWindow& w, int menu) {
    Rows out;
    auto* bar = w.findChild<QMenuBar*>("app_menu_bar");
    for (QAction* a : bar->actions()[menu]->menu()->actions()) out.push_back(a->text().toStdString());
    return out;
  }

  // The order matters: the application must exist before the widgets, and the menus before the key
  // map whose callback rebuilds them. Destruction runs backwards, so the windows go first, while
  // the menus and dispatcher their actions point to still exist.
  testing::TempHome home;
  testing::OffscreenApp app;
  KeyDispatcher dispatcher;
  AppMenus menus{dispatcher, [] { return core::db_read_run_in_background(); }};
  std::unique_ptr<Keymap> keymap;
  QMainWindow first, second;
};

TEST_F(MenuBars, ItemsShowTheirBindings) {
  EXPECT_EQ(texts(first, 1), (Rows{"New Thread\tCtrl+N", "Open Folder\u2026\tCtrl+O", "Save\tCtrl+S", "Close Tab\tCtrl+W"}));
  // The first of two bindings; no binding, no key.
  EXPECT_EQ(texts(first, 2)[5], "Toggle Terminal\tCtrl+J");
  // Index 7 because the View menu's two separators, at 1 and 6, are counted too.
  EXPECT_EQ(texts(first, 2)[7], "Refresh");
  EXPECT_EQ(texts(first, 0)[4], "Quit Mirvane Completely");
  for (QMainWindow* w : {&first, &second})
    for (QAction* a : w->findChildren<QAction*>()) EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
}

TEST_F(MenuBars, RebuiltAfterOverridesAndSettings) {
  ASSERT_TRUE(keymap->set_key_override("save", "ctrl-alt-s").ok());
  // Nothing here asks for a rebuild, so the new text can only have come through the callback given
  // to load_keymap.
  for (QMainWindow* w : {&first, &second}) EXPECT_EQ(texts(*w, 1)[2], "Save\tCtrl+Alt+S");
  ASSERT_TRUE(core::db_write_run_in_background(false).ok());
  // Writing the setting is followed by an explicit rebuild, which reads it again; the first menu
  // then falls from five entries to four, losing the complete quit.
  menus.build_app_menus();
  for (QMainWindow* w : {&first, &second}) EXPECT_EQ(texts(*w, 0).size(), 4u);
  // Checks that the bars replaced by the rebuilds are gone and have not piled up as children of
  // the window.
  EXPECT_EQ(first.findChildren<QMenuBar*>().size(), 1u);
}

TEST_F(MenuBars, ChoosingAnItemDispatchesOnce) {
  std::vector<std::string> got;
  auto* inner = first.centralWidget();
  set_key_context(inner, "Workspace");
  // Save gets a handler on the inner widget and one for the application, Minimize only the latter,
  // so the recorded text tells which level answered.
  add_action_handler(inner, actions::Save.name, [&] { got.push_back("workspace save"); });
  dispatcher.set_app_handler(actions::Save, [&] { got.push_back("app save"); });
  dispatcher.set_app_handler(actions::Minimize, [&] { got.push_back("app minimize"); });
  // A chosen item is dispatched from the window's focus widget, so the inner handler is reached
  // only with the focus there.
  ASSERT_TRUE(testing::OffscreenApp::focus(&first, inner));
  first.findChild<QAction*>("mirvane::Save")->trigger();
  first.findChild<QAction*>("mirvane::Minimize")->trigger();
  // The second window has no Save handler of its own, so the same action ends at the application's
  // handler.
  second.findChild<QAction*>("mirvane::Save")->trigger();
  EXPECT_EQ(got, (std::vector<std::string>{"workspace save", "app minimize", "app save"}));
  // A key press shows up once, through the dispatcher alone.
  got.clear();
  dispatcher.install_on_application();
  // Exactly one entry is expected: the menu item showing Ctrl+S must not fire beside the
  // dispatcher.
  QTest::keyClick(inner, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(got, std::vector<std::string>{"workspace save"});
}

}  // namespace
}  // namespace mirvane::desktop
