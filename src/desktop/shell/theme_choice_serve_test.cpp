// A theme picked on the Appearance page against a real `mirvane serve`, on
// Qt's offscreen platform: the window, the icons of its sidebar and header
// and the composer's pop-ups take it at once, and it is stored, so the
// next start shows it again.
#include "desktop/composer/agent_picker.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/style/window_style.h"
#include "desktop/kit/kit_icons.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <string>

namespace mirvane::desktop {
namespace {

// The colour of an icon's most opaque pixel.
QColor drawn_colour(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QColor best(0, 0, 0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > best.alpha()) best = c;
    }
  return best;
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
         std::abs(a.blue() - b.blue()) <= 3;
}

QColor muted_of(const BuiltTheme& theme) { return theme_color(theme, ThemeSlot::MutedText); }

TEST(ThemeChoiceOnAService, APickedThemeRecoloursTheWindowAndItsPopupsAndIsKept) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  const BuiltTheme dark = build_theme("default-dark", false, Typography{});
  std::optional<std::string> workspace;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1400, 900));
    window->activateWindow();
    ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == window; }));
    workspace = d.panel().active_workspace();
    ASSERT_TRUE(workspace);
    auto* search = window->findChild<QToolButton*>("sidebar-search");
    auto* toggle = window->findChild<QToolButton*>("toggle-sidebar");
    auto* chevron = window->findChild<QLabel*>("workspace-switcher-chevron");
    auto* access = window->findChild<QToolButton*>("access-picker");
    auto* picker = window->findChild<AgentPickerButton*>("agent-picker");
    ASSERT_TRUE(search && toggle && chevron && access && picker);
    // The model picker's popover is made as it first opens, in the theme
    // shown then, and follows the next one.
    EXPECT_EQ(window->findChild<QWidget*>("model-picker"), nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return picker->isVisible(); }));
    QTest::mouseClick(picker, Qt::LeftButton);
    QWidget* popover = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      popover = window->findChild<QWidget*>("model-picker");
      return popover && popover->isVisible();
    }));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : popover, Qt::Key_Escape);
    ASSERT_TRUE(testing::ui_eventually([&] { return !popover->isVisible(); }));
    const BuiltTheme* before = theme_of(window);
    ASSERT_NE(before, nullptr);
    ASSERT_FALSE(near(muted_of(*before), muted_of(dark)));
    EXPECT_TRUE(near(drawn_colour(search->icon().pixmap(16, 16)), muted_of(*before)));

    // A workspace no window shows, without a theme of its own.
    core::Workspace unseen;
    unseen.id = "unseen-workspace";
    unseen.title = "Unseen";
    d.mirror->state.store.workspaces.push_back(unseen);
    const std::string old_default = d.mirror->state.store.prefs.theme.value_or("system");
    ASSERT_TRUE(d.shell->keys().dispatch(window->workspace(), "mirvane::OpenSettings"));
    auto* overlay = window->findChild<SettingsWindow*>("settings-overlay");
    ASSERT_NE(overlay, nullptr);
    overlay->settings().select_page(SettingsPage::Appearance);
    QWidget* card = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      card = overlay->findChild<QWidget*>("default-dark");
      return card && card->isVisible();
    }));
    QTest::mouseClick(card, Qt::LeftButton);

    ASSERT_TRUE(testing::ui_eventually([&] { return theme_of(window) && theme_of(window)->id == "default-dark"; }));
    EXPECT_EQ(window->palette().color(QPalette::Window), theme_color(dark, ThemeSlot::WindowBackground));
    // That workspace keeps the look it had; the page marks this window's.
    EXPECT_EQ(d.mirror->state.store.prefs.workspace_themes["unseen-workspace"], old_default);
    EXPECT_TRUE(card->property("current").toBool());
    // The sidebar's and header's icons and pictures, drawn in the new
    // theme's muted text colour.
    EXPECT_TRUE(near(drawn_colour(search->icon().pixmap(16, 16)), muted_of(dark)));
    EXPECT_TRUE(near(drawn_colour(toggle->icon().pixmap(16, 16)), muted_of(dark)));
    EXPECT_TRUE(near(drawn_colour(chevron->pixmap()), muted_of(dark)));
    // The composer's pop-ups show the window's palette.
    EXPECT_EQ(access->menu()->palette().color(QPalette::Window), theme_color(dark, ThemeSlot::WindowBackground));
    EXPECT_EQ(popover->palette().color(QPalette::Window), theme_color(dark, ThemeSlot::WindowBackground));
    EXPECT_EQ(popover->palette().color(QPalette::WindowText), theme_color(dark, ThemeSlot::Text));

    // Saved: the service's state names it once the edit went.
    EXPECT_TRUE(testing::ui_eventually([&] {
      auto shot = serve_desktop_call("snapshot", base::codec::parse_value(R"({"deltas":true})").value());
      return shot.ok() && shot.value().find("default-dark") != std::string::npos;
    }));
  }
  // The next start shows it, stored as the chosen theme and as the
  // workspace's own.
  {
    ServeDesktop d;
    EXPECT_EQ(d.mirror->state.store.prefs.theme, "default-dark");
    EXPECT_EQ(d.mirror->state.store.prefs.workspace_themes[*workspace], "default-dark");
    MainWindow* window = d.window();
    ASSERT_TRUE(testing::ui_eventually([&] { return theme_of(window) != nullptr; }));
    EXPECT_EQ(theme_of(window)->id, "default-dark");
    EXPECT_EQ(window->palette().color(QPalette::Window), theme_color(dark, ThemeSlot::WindowBackground));
  }
}

}  // namespace
}  // namespace mirvane::desktop
