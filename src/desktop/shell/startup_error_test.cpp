#include "desktop/shell/startup_error.h"

#include "core/model/db/app_db.h"
#include "core/model/db/settings.h"
#include "core/model/paths.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/theme/theme_build.h"
#include "offscreen_app.h"
#include "painted_colour.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

// The reason shows in a prompt that ends up the active window above its
// own (a prompt opened before its window was raised stayed under it where
// no window manager keeps prompts on top), with the button that ends it.
TEST(StartupError, TheReasonShowsInAPromptActiveAboveItsWindow) {
  testing::OffscreenApp app;
  const std::string reason = "Could not open Mirvane.\n\nA different build is running.";
  std::unique_ptr<QWidget> window = show_startup_error(reason);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  auto* box = window->findChild<QMessageBox*>("startup_error_prompt");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->informativeText().toStdString(), reason);
  EXPECT_NE(box->findChild<QPushButton*>("startup_error_ok"), nullptr);
  EXPECT_TRUE(ui_eventually([&] { return QApplication::activeWindow() == box; }));
}

// With a dark theme chosen in Settings, the window and its prompt show it
// (the default palette here is light), drawn as well as in their palette.
TEST(StartupError, TheWindowAndPromptShowTheChosenDarkTheme) {
  testing::TempHome home;
  {
    auto db = core::db_open_connection(core::app_db_path());
    ASSERT_TRUE(db.ok()) << db.error().full();
    core::db_settings_put_json_logged(*db, "theme", std::string("default-dark"));
  }
  testing::OffscreenApp app;
  const BuiltTheme dark = build_theme("default-dark", false, Typography{});
  std::unique_ptr<QWidget> window = show_startup_error("Could not open Mirvane.\n\nA different build is running.");
  auto* box = window->findChild<QMessageBox*>("startup_error_prompt");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(ui_eventually([&] { return box->isVisible(); }));
  for (QWidget* w : {window.get(), static_cast<QWidget*>(box)}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->palette().color(QPalette::Window), theme_color(dark, ThemeSlot::WindowBackground));
    EXPECT_LT(testing::most_painted(w).lightness(), 80);
  }
  testing::save_shot(box, "dark-startup-error");
}

}  // namespace
}  // namespace mirvane::desktop
