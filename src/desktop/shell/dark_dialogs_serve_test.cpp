// The window's dialogs under a dark theme picked on the Appearance page,
// against a real `mirvane serve` on Qt's offscreen platform: the project
// dialog and its file chooser, the bot dialog and the group chat dialog
// each show the window's dark colours, drawn as well as in their palette.
#include "desktop/bots/bot_dialog.h"
#include "desktop/bots/bot_dialogs.h"
#include "desktop/bots/group_dialog.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/style/window_style.h"
#include "painted_colour.h"
#include "serve_child.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QTest>
#include <QToolButton>

#include <string>

namespace mirvane::desktop {
namespace {

// "" when `dialog` shows `theme`'s window colour and is painted dark, else
// what it shows.
std::string dark_fault(QWidget* dialog, const BuiltTheme& theme) {
  // A null dialog comes back as a fault text, so a caller inside a polling loop needs no check of
  // its own.
  if (!dialog) return "no dialog";
  const QColor window = dialog->palette().color(QPalette::Window);
  const QColor painted = testing::most_painted(dialog);
  // Both tests are needed: a palette can hold the right colour while a child or style sheet paints
  // over it. Lightness runs from 0 to 255, so a painted #202020 (32) passes and white (255) fails.
  if (window == theme_color(theme, ThemeSlot::WindowBackground) && painted.lightness() < 80) return "";
  return dialog->objectName().toStdString() + " has window colour " + window.name().toStdString() +
         " and is painted " + painted.name().toStdString();
}

// Looks the button up again on each pass, since it may be created or shown late. A timeout only
// records a failure and still returns the last lookup, which may be null, so callers assert on the
// result before clicking.
QToolButton* shown_button(QWidget* window, const char* name) {
  QToolButton* button = nullptr;
  EXPECT_TRUE(testing::ui_eventually([&] {
    button = window->findChild<QToolButton*>(name);
    return button && button->isVisible();
  })) << name;
  return button;
}

TEST(DarkDialogsOnAService, TheProjectBotGroupAndFileDialogsShowTheDarkTheme) {
  // Locals are destroyed in reverse order: the desktop goes before the application object, and the
  // service before the home directory it was given.
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  // Built apart from the window as the reference for the expected colours; its id must match the
  // card picked below.
  const BuiltTheme dark = build_theme("default-dark", false, Typography{});
  ServeDesktop d;
  MainWindow* window = d.shown_window(QSize(1200, 800));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The steps below act on the window's workspace, so they wait until the panel has an active one.
  ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));

  ASSERT_TRUE(d.shell->keys().dispatch(window->workspace(), "mirvane::OpenSettings"));
  auto* overlay = window->findChild<SettingsWindow*>("settings-overlay");
  ASSERT_NE(overlay, nullptr);
  overlay->settings().select_page(SettingsPage::Appearance);
  QWidget* card = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    // The theme card is found by an object name equal to the theme's id.
    card = overlay->findChild<QWidget*>("default-dark");
    return card && card->isVisible();
  }));
  QTest::mouseClick(card, Qt::LeftButton);
  // The dialogs are opened only after the window itself has switched, so a light dialog cannot be
  // blamed on a theme still being applied.
  ASSERT_TRUE(testing::ui_eventually([&] { return theme_of(window) && theme_of(window)->id == "default-dark"; }));
  overlay->hide();

  // The project dialog from the sidebar's button, and its folder chooser.
  Workspace* workspace = window->workspace();
  QToolButton* add = shown_button(window, "add-project");
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() && workspace->project_dialog()->isVisible(); }));
  QDialog* project = workspace->project_dialog();
  std::string fault;
  // Each pass overwrites `fault`, so a timeout prints what the dialog showed last; an empty text
  // ends the wait.
  EXPECT_TRUE(testing::ui_eventually([&] { return (fault = dark_fault(project, dark)).empty(); })) << fault;
  testing::save_shot(project, "dark-project-dialog");
  auto* folder = project->findChild<QAbstractButton*>("project-folder-add");
  ASSERT_NE(folder, nullptr);
  QTest::mouseClick(folder, Qt::LeftButton);
  QFileDialog* chooser = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    // The search starts at the project dialog, so the chooser has to be its descendant.
    chooser = project->findChild<QFileDialog*>("project-folder-chooser");
    return chooser && chooser->isVisible();
  }));
  EXPECT_TRUE(testing::ui_eventually([&] { return (fault = dark_fault(chooser, dark)).empty(); })) << fault;
  testing::save_shot(chooser, "dark-file-dialog");
  // The inner dialog is dismissed before the one that holds it.
  chooser->reject();
  project->reject();
  // The null check comes first because `project` may already be deleted once the workspace has
  // dropped it.
  ASSERT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() == nullptr || !project->isVisible(); }));

  // The bot and group chat dialogs from the Bots section's buttons.
  d.panel().set_sidebar_tab(SidebarSection::Bots);
  // The section is switched first, as the two buttons below must be visible before they are
  // clicked.
  BotDialogs* dialogs = workspace->bot_dialogs();
  ASSERT_NE(dialogs, nullptr);
  QToolButton* new_bot = shown_button(window, "new-bot");
  ASSERT_NE(new_bot, nullptr);
  QTest::mouseClick(new_bot, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return dialogs->bot_dialog() && dialogs->bot_dialog()->isVisible(); }));
  // The dialog is fetched anew on each pass, so one that vanishes is reported as "no dialog".
  EXPECT_TRUE(testing::ui_eventually([&] { return (fault = dark_fault(dialogs->bot_dialog(), dark)).empty(); }))
      << fault;
  testing::save_shot(dialogs->bot_dialog(), "dark-bot-dialog");
  dialogs->bot_dialog()->reject();

  QToolButton* new_group = shown_button(window, "new-group-chat");
  ASSERT_NE(new_group, nullptr);
  QTest::mouseClick(new_group, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return dialogs->group_dialog() && dialogs->group_dialog()->isVisible(); }));
  EXPECT_TRUE(testing::ui_eventually([&] { return (fault = dark_fault(dialogs->group_dialog(), dark)).empty(); }))
      << fault;
  testing::save_shot(dialogs->group_dialog(), "dark-group-dialog");
  // Nothing follows that depends on this dialog being gone, so its closing is not awaited.
  dialogs->group_dialog()->reject();
}

}  // namespace
}  // namespace mirvane::desktop
