#include "desktop/shell/startup_error.h"

#include "offscreen_app.h"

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

}  // namespace
}  // namespace mirvane::desktop
