// How the main windows look as the desktop sets them up: each with its own
// theme and menu bar, cascaded, the system theme in either appearance, and
// the menus open, in English and in Simplified Chinese.
#include "desktop/shell/desktop_windows.h"

#include "core/model/db/settings.h"
#include "core/model/i18n/i18n.h"
#include "desktop/actions/keymap_loader.h"
#include "desktop/menu/app_menus.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace.h"
#include "desktop/style/app_style.h"
#include "desktop/style/window_style.h"
#include "offscreen_app.h"
#include "painted_colour.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

std::shared_ptr<Hub> empty_hub() {
  ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> { return HubApplied{}; };
  return std::make_shared<Hub>(std::move(apply), "{}");
}

QString window_colour(const QWidget* w) { return w->palette().color(QPalette::Window).name(); }

// Several top-level windows (main windows, open pop-up menus) painted where
// they stand on the screen, in the order given, as one picture.
void save_windows_shot(const std::vector<QWidget*>& windows, const std::string& name) {
  QRect area;
  for (QWidget* w : windows) area |= w->frameGeometry();
  QPixmap canvas(area.size());
  canvas.fill(QColor(0x50, 0x50, 0x58));
  {
    QPainter painter(&canvas);
    for (QWidget* w : windows) painter.drawPixmap(w->frameGeometry().topLeft() - area.topLeft(), w->grab());
  }
  QLabel picture;
  picture.setPixmap(canvas);
  picture.resize(canvas.size());
  testing::save_shot(&picture, name);
}

class WindowLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop's own style, as it starts.
    set_app_style();
    windows_ = std::make_unique<DesktopWindows>(empty_hub(), [this] { return &state_; });
    // What the desktop does with each new window.
    windows_->on_window_created([this](MainWindow& w) {
      themes_.apply_current_theme(&w);
      menus_.attach(&w);
    });
  }

  void TearDown() override { QApplication::setStyle(QStyleFactory::create("Fusion")); }

  static bool activate(QWidget* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 60000);
  }

  // A lone Alt shows the window's menu bar with its first menu open; then
  // the pointer moves to menu `index`. Returns that menu once it shows.
  static QMenu* open_menu(MainWindow* w, int index) {
    QMenuBar* bar = w->menuBar();
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QTest::keyClick(target, Qt::Key_Alt);
    if (!ui_eventually([&] { return bar->isVisible(); })) return nullptr;
    QAction* action = bar->actions().value(index);
    if (action == nullptr || action->menu() == nullptr) return nullptr;
    bar->setActiveAction(action);
    QMenu* menu = action->menu();
    if (!ui_eventually([&] { return menu->isVisible(); })) return nullptr;
    return menu;
  }

  static std::vector<std::string> texts(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
  }

  testing::TempHome home_;
  MirrorState state_;
  testing::OffscreenApp app_;
  // Not connected: the default palette decides the system appearance.
  SystemAppearance appearance_{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none")};
  ThemedWindows themes_{appearance_};
  KeyDispatcher keys_;
  AppMenus menus_{keys_, [] { return core::db_read_run_in_background(); }};
  std::unique_ptr<Keymap> keymap_ = load_keymap(keys_, [this] { menus_.build_app_menus(); });
  std::unique_ptr<DesktopWindows> windows_;
};

TEST_F(WindowLooks, TwoThemedWindowsCascadeAndAMenuOpensOverThem) {
  MainWindow* first = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(first, nullptr);
  first->setGeometry(40, 40, 1000, 640);
  themes_.apply_window_theme(first, "gruvbox");
  ASSERT_TRUE(activate(first));
  MainWindow* second = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(second, nullptr);
  themes_.apply_window_theme(second, "rose-pine-dawn");
  EXPECT_EQ(second->geometry(), QRect(68, 68, 1000, 640));
  EXPECT_EQ(window_colour(first), "#282828");
  EXPECT_EQ(theme_of(first)->id, "gruvbox");
  EXPECT_EQ(theme_of(second)->id, "rose-pine-dawn");
  EXPECT_NE(window_colour(second), window_colour(first));
  // Each window has a bar of its own.
  EXPECT_NE(first->menuBar(), second->menuBar());

  ASSERT_TRUE(activate(second));
  QMenu* view = open_menu(second, 2);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(second->menuBar()->isVisible());
  EXPECT_FALSE(first->menuBar()->isVisible());
  const auto items = texts(view);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[2].substr(0, items[2].find('\t')), "Toggle Sidebar");
  EXPECT_EQ(items[5], "Toggle Terminal\tCtrl+J");
  // The menu shows its window's theme, not the system's colours.
  EXPECT_EQ(window_colour(view), window_colour(second));
  save_windows_shot({first, second, view}, "windows-two-themes-cascaded-menu-open");
  view->close();
}

// In a dark theme the sidebar's pop-ups, opened by their buttons, show the
// theme: the workspace menu's items, the project filter's choices, and the
// hover background under the pointer.
TEST_F(WindowLooks, TheSidebarsPopUpsShowTheWindowsDarkTheme) {
  MainWindow* w = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(w, nullptr);
  w->resize(1000, 640);
  themes_.apply_window_theme(w, "gruvbox");
  ASSERT_TRUE(activate(w));
  const QPalette theme = theme_palette(*theme_of(w));
  const QColor text = theme.color(QPalette::ButtonText);
  ASSERT_LT(theme.color(QPalette::Window).lightness(), 80);

  auto* filter_button = w->findChild<QToolButton*>("project-filter-button");
  ASSERT_NE(filter_button, nullptr);
  QTest::mouseClick(filter_button, Qt::LeftButton);
  QWidget* filter = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    filter = w->findChild<QWidget*>("project-filter-popover");
    return filter && filter->isVisible();
  }));
  const auto choices = filter->findChildren<QPushButton*>();
  ASSERT_FALSE(choices.empty());
  for (QPushButton* choice : choices) {
    SCOPED_TRACE(choice->objectName().toStdString());
    EXPECT_EQ(choice->palette().color(QPalette::ButtonText), text);
    EXPECT_LT(testing::most_painted(choice).lightness(), 128);
  }
  EXPECT_LT(testing::most_painted(filter).lightness(), 80);
  save_windows_shot({w, filter}, "windows-dark-project-filter");
  filter->hide();

  QTest::mouseClick(w->workspace()->sidebar()->workspace_switcher(), Qt::LeftButton);
  QWidget* menu = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    menu = w->findChild<QWidget*>("workspace-menu");
    return menu && menu->isVisible();
  }));
  auto* manage = menu->findChild<QWidget*>("manage-workspaces");
  ASSERT_NE(manage, nullptr);
  for (QLabel* label : manage->findChildren<QLabel*>())
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->palette().color(QPalette::WindowText), text);
    }
  const QColor resting = manage->grab().toImage().pixelColor(manage->width() / 2, 2);
  EXPECT_LT(resting.lightness(), 80);
  QTest::mouseMove(manage, QPoint(manage->width() / 2, manage->height() / 2));
  ASSERT_TRUE(ui_eventually([&] { return manage->underMouse(); }));
  const QColor hovered = manage->grab().toImage().pixelColor(manage->width() / 2, 2);
  EXPECT_NE(hovered, resting);
  EXPECT_LT(hovered.lightness(), 110);
  save_windows_shot({w, menu}, "windows-dark-workspace-menu");
  menu->close();
}

TEST_F(WindowLooks, TheSystemThemeFollowsTheAppearance) {
  MainWindow* w = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(w, nullptr);
  w->resize(1000, 640);
  // Nothing chosen: the system theme, light on a light palette.
  EXPECT_EQ(theme_of(w)->id, "system");
  ASSERT_FALSE(appearance_.dark());
  EXPECT_FALSE(theme_of(w)->dark);
  EXPECT_EQ(window_colour(w), "#ffffff");
  testing::save_shot(w, "windows-system-light");

  // A dark default palette makes the system dark; the window follows when
  // the themes are applied again.
  QApplication::setPalette(QPalette(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20)));
  ASSERT_TRUE(appearance_.dark());
  themes_.reapply();
  EXPECT_EQ(theme_of(w)->id, "system");
  EXPECT_TRUE(theme_of(w)->dark);
  EXPECT_EQ(window_colour(w), "#18181b");
  testing::save_shot(w, "windows-system-dark");
}

TEST_F(WindowLooks, MenusInSimplifiedChinese) {
  struct Language {
    Language() { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Language() { core::i18n_set_language(core::kLangEnglish); }
  } language;
  MainWindow* w = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(w, nullptr);
  w->resize(1000, 640);
  ASSERT_TRUE(activate(w));
  std::vector<std::string> titles;
  for (QAction* a : w->menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Mirvane", "\u6587\u4ef6", "\u89c6\u56fe", "\u7a97\u53e3"}));

  QMenu* view = open_menu(w, 2);
  ASSERT_NE(view, nullptr);
  const auto items = texts(view);
  ASSERT_EQ(items.size(), 8u);
  // "Toggle Sidebar", its key text unchanged.
  EXPECT_EQ(items[2].substr(0, items[2].find('\t')), "\u5207\u6362\u4fa7\u8fb9\u680f");
  EXPECT_NE(items[5].find("\tCtrl+J"), std::string::npos);
  save_windows_shot({w, view}, "menu-zh-CN");
  view->close();
}

}  // namespace
}  // namespace mirvane::desktop
