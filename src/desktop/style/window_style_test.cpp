#include "desktop/style/window_style.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace mirvane::desktop {
namespace {

QString window_colour(const QWidget& w) { return w.palette().color(QPalette::Window).name(QColor::HexArgb); }

class Themed : public ::testing::Test {
 protected:
  testing::OffscreenApp app;
  // Not connected: the default palette decides, and it is light here.
  SystemAppearance appearance{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none")};
  ThemedWindows windows{appearance};
};

TEST_F(Themed, EachWindowShowsItsOwnTheme) {
  QWidget first, second;
  auto* label = new QLabel("x", &first);
  auto a = windows.apply_window_theme(&first, "gruvbox");
  auto b = windows.apply_window_theme(&second, "codex");
  EXPECT_TRUE(a.built && a.changed && b.built && b.changed);
  EXPECT_EQ(window_colour(first), "#ff282828");
  EXPECT_EQ(window_colour(second), "#ffffffff");
  EXPECT_EQ(first.palette().color(QPalette::WindowText).name(), "#ebdbb2");
  // Children take their window's palette; the built values are reachable.
  EXPECT_EQ(label->palette().color(QPalette::Window).name(), "#282828");
  ASSERT_NE(theme_of(label), nullptr);
  EXPECT_EQ(theme_of(label)->id, "gruvbox");
  EXPECT_EQ(theme_of(&second)->id, "codex");
  EXPECT_FALSE(terminal_palette().has_value());  // codex, applied last, has none

  // Asking again for what a window shows is a comparison.
  QPalette before = first.palette();
  auto again = windows.apply_window_theme(&first, "gruvbox");
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.built);
  EXPECT_EQ(first.palette(), before);
  // Another window's theme comes from the cache.
  auto swapped = windows.apply_window_theme(&first, "codex");
  EXPECT_TRUE(swapped.changed);
  EXPECT_FALSE(swapped.built);
  EXPECT_EQ(window_colour(first), "#ffffffff");
  EXPECT_EQ(windows.themes().cached(), 2u);
}

TEST_F(Themed, ChosenThemeAndTypographyReachTheWindowsThatFollowThem) {
  QWidget follows, own;
  windows.apply_current_theme(&follows);
  windows.apply_window_theme(&own, "rose-pine");
  // Nothing chosen: the system theme, light here.
  EXPECT_EQ(window_colour(follows), "#ffffffff");
  EXPECT_EQ(theme_of(&follows)->id, "system");
  windows.style_apply_theme("solarized-dark");
  EXPECT_EQ(window_colour(follows), "#ff002b36");
  EXPECT_EQ(window_colour(own), "#ff191724");
  ASSERT_TRUE(terminal_palette().has_value());

  windows.set_typography({std::string("DejaVu Serif"), 255});
  EXPECT_EQ(follows.font().pixelSize(), 20);
  EXPECT_EQ(follows.font().family(), "DejaVu Serif");
  EXPECT_EQ(own.font().pixelSize(), 20);
  windows.set_typography({std::nullopt, 0});
  EXPECT_EQ(own.font().pixelSize(), 11);
  EXPECT_EQ(own.font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

// A dialog open over a window when the theme changes (a project, bot or
// group dialog) changes with it; Qt itself leaves a window's palette out
// of the windows it opens.
TEST_F(Themed, ADialogOpenOverAWindowTakesItsNewTheme) {
  QWidget window;
  windows.apply_current_theme(&window);
  auto* dialog = new QDialog(&window);
  auto* box = new QCheckBox("x", dialog);
  dialog->show();
  windows.style_apply_theme("solarized-dark");
  EXPECT_EQ(window_colour(window), "#ff002b36");
  EXPECT_EQ(window_colour(*dialog), "#ff002b36");
  EXPECT_EQ(box->palette().color(QPalette::WindowText), window.palette().color(QPalette::WindowText));
  dialog->close();
}

TEST_F(Themed, PaletteRoles) {
  const BuiltTheme t = build_theme("aurora", false, {});
  const QPalette p = theme_palette(t);
  auto name = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
  EXPECT_EQ(name(p.color(QPalette::Window)), "#ff0d1022");
  EXPECT_EQ(name(p.color(QPalette::Text)), "#ffdbe2ff");
  EXPECT_EQ(name(p.color(QPalette::PlaceholderText)), "#ff7d86b8");
  EXPECT_EQ(name(p.color(QPalette::Link)), "#ff37e6c3");
  // accent_soft 0.16 at max(0.16, 0.6): alpha 0.096.
  EXPECT_EQ(p.color(QPalette::Highlight).alpha(), qRound(0.096 * 255));
  EXPECT_EQ(name(p.color(QPalette::Disabled, QPalette::Text)), "#ff7d86b8");
}

}  // namespace
}  // namespace mirvane::desktop
