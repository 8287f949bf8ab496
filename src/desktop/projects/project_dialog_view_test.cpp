/*
 * Drives the project dialog's modal offscreen through its widgets, found by object name, and
 * checks both what they show and which events the model sends. The `Modal` fixture builds the
 * model, records the kinds of its events and opens the window. Its helpers click buttons and
 * answer choosers, then settle the event loop, so the assertions that follow see the redrawn
 * state. The tests go through creating from a local folder, editing icon and name, and taking a
 * folder of another device in the layer above the dialog.
 */
#include "desktop/projects/project_dialog_view.h"

#include "core/model/threads/labels.h"
#include "desktop/projects/avatars.h"
#include "desktop/projects/project_avatar_view.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using Kind = ProjectDialogEvent::Kind;

// One open dialog with its model and event log. The member order matters: `app` comes first
// because widgets need an application for their whole life, and `dialog` comes before `modal`,
// whose initializer reads it.
struct Modal {
  // Both runners given to the image converter call their function at once, so a conversion needs
  // no waiting for a background thread.
  Modal(std::optional<std::string> device, std::optional<ExistingProject> project,
        std::function<FolderPickerOps(const std::string&)> ops = {})
      : dialog(std::make_shared<ProjectDialog>(
            std::move(device), std::move(project),
            project_image_converter([](std::function<void()> job) { job(); },
                                    [](std::function<void()> f) { f(); }))),
        modal(dialog, nullptr, std::move(ops)) {
    dialog->events.connect([this](const ProjectDialogEvent& e) { events.push_back(e.kind); });
    modal.show();
    settle();
  }
  // Handling events is not enough: processEvents() may leave deleteLater() requests pending, so
  // they are flushed by name. Without that, findChild() could still return a layer or chooser that
  // is already closed.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W = QWidget>
  W* find(const char* name) {
    return modal.findChild<W*>(QString::fromUtf8(name));
  }
  // Asks whether the widget would be visible with the modal on screen, so a hidden parent counts
  // too. False covers a hidden widget and an absent one alike.
  bool shown(const char* name) {
    QWidget* w = find(name);
    return w && w->isVisibleTo(&modal);
  }
  // click() does nothing on a disabled button. A failed ASSERT leaves only this helper; the test's
  // body goes on.
  void click(const char* name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  // Answers the open chooser with `path` (none: cancels it).
  void answer_chooser(const char* name, std::optional<fs::path> path) {
    auto* chooser = modal.findChild<QFileDialog*>(QString::fromUtf8(name));
    ASSERT_NE(chooser, nullptr) << name;
    if (path) {
      // Typed, as a person may: the chooser's listing loads in the background.
      auto* typed = chooser->findChild<QLineEdit*>("fileNameEdit");
      // "fileNameEdit" is a child of Qt's own widget file dialog, so this relies on the chooser
      // not being the platform's native one.
      ASSERT_NE(typed, nullptr);
      typed->setText(QString::fromStdString(path->string()));
      // accept() is protected in QFileDialog but public in QDialog; through the cast the virtual
      // call still reaches the file dialog's version, which reads the typed name.
      static_cast<QDialog*>(chooser)->accept();
    } else {
      chooser->reject();
    }
    settle();
  }

  testing::OffscreenApp app;
  std::shared_ptr<ProjectDialog> dialog;
  ProjectDialogModal modal;
  std::vector<Kind> events;
};

// Follows a new project from the empty form to its Create event, then clears the folder and
// cancels.
TEST(ProjectDialogView, CreatesAProjectInAFolderOfThisComputer) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "src");
  Modal m(std::nullopt, std::nullopt);
  EXPECT_EQ(m.modal.windowTitle().toStdString(), "Create project");
  EXPECT_EQ(m.modal.width(), 480);
  EXPECT_FALSE(m.shown("project-emoji"));
  EXPECT_FALSE(m.find<QAbstractButton>("project-dialog-submit")->isEnabled());
  EXPECT_EQ(m.find<QAbstractButton>("project-dialog-submit")->text().toStdString(), "Create project");
  // With neither folder nor name the submit button is disabled, and Enter in the name field must
  // not get round that.
  QTest::keyClick(m.find<QLineEdit>("project-name"), Qt::Key_Return);
  EXPECT_TRUE(m.events.empty());

  m.click("project-folder-add");
  m.answer_chooser("project-folder-chooser", dir.path() / "src");
  ASSERT_EQ(m.dialog->chosen_folder(), dir.path() / "src");
  // The chosen folder's row takes the place of the "Add" button; clearing the folder further down
  // brings the button back.
  EXPECT_FALSE(m.shown("project-folder-add"));
  EXPECT_TRUE(m.shown("project-folder-clear"));
  EXPECT_EQ(m.find<QLabel>("project-name-hint")->text().toStdString(),
            "It is called \u201csrc\u201d, as its folder, unless you name it.");
  // The modal's confirm key keeps it open; Enter in the name submits.
  QTest::keyClick(&m.modal, Qt::Key_Return);
  EXPECT_TRUE(m.modal.isVisible());
  QTest::keyClick(m.find<QLineEdit>("project-name"), Qt::Key_Return);
  // Exactly one event: the Return sent to the modal itself added none. The modal also stays open
  // after Create, so closing it is left to whoever takes the event.
  EXPECT_EQ(m.events, std::vector<Kind>{Kind::Create});
  EXPECT_TRUE(m.modal.isVisible());

  m.click("project-folder-clear");
  EXPECT_TRUE(m.shown("project-folder-add"));
  QTest::keyClick(&m.modal, Qt::Key_Escape);
  EXPECT_EQ(m.events.back(), Kind::Cancel);
}

TEST(ProjectDialogView, EditsTheIconWithEmojiAndImages) {
  testing::TempDir dir;
  QImage big(300, 150, QImage::Format_RGBA8888);
  big.fill(Qt::red);
  ASSERT_TRUE(big.save(QString::fromStdString((dir.path() / "logo.png").string()), "PNG"));
  // The same PNG bytes as logo.png under another name, so when only this file is turned down
  // below, the name is what decides.
  ASSERT_TRUE(big.save(QString::fromStdString((dir.path() / "anim.gif").string()), "PNG"));
  // Edit mode with a name but no icon: the folder is shown without add or clear buttons, and there
  // is nothing to reset yet.
  Modal m(std::nullopt, ExistingProject(dir.path(), "Mirvane", std::nullopt));
  EXPECT_EQ(m.modal.windowTitle().toStdString(), "Edit project");
  EXPECT_FALSE(m.shown("project-folder-add"));
  EXPECT_FALSE(m.shown("project-folder-clear"));
  EXPECT_TRUE(m.shown("project-folder-row"));
  EXPECT_FALSE(m.shown("project-name-hint"));
  EXPECT_FALSE(m.shown("reset-project-icon"));
  auto* preview = m.find<ProjectAvatarView>("project-avatar");
  EXPECT_EQ(preview->letters(), "ME");

  // The emoji menu, then the hint of an unusable image that the next emoji
  // clears.
  m.find<QToolButton>("project-emoji")->menu()->findChild<QAction*>("project-emoji:3")->trigger();
  m.settle();
  // One emoji of two code points: U+1F6E0 and the variation selector U+FE0F, which asks for the
  // coloured form. Both must survive in the model.
  EXPECT_EQ(m.dialog->icon()->value, "\U0001F6E0\uFE0F");
  EXPECT_EQ(preview->face(), "emoji");
  EXPECT_TRUE(m.shown("reset-project-icon"));
  m.click("project-image");
  // While the chooser is open the dialog is busy: saving or picking an emoji has to wait for its
  // answer.
  EXPECT_FALSE(m.find<QAbstractButton>("project-dialog-submit")->isEnabled());
  EXPECT_FALSE(m.find<QAbstractButton>("project-emoji")->isEnabled());
  m.answer_chooser("project-image-chooser", dir.path() / "anim.gif");
  EXPECT_TRUE(m.shown("project-image-hint"));
  // A refused image brings up the hint but leaves the emoji chosen before it in place.
  EXPECT_EQ(m.dialog->icon()->value, "\U0001F6E0\uFE0F");
  m.find<QToolButton>("project-emoji")->menu()->findChild<QAction*>("project-emoji:9")->trigger();
  m.settle();
  EXPECT_FALSE(m.shown("project-image-hint"));

  m.click("project-image");
  m.answer_chooser("project-image-chooser", std::nullopt);
  // Cancelling the chooser is no error: the dialog stops being busy and no hint appears.
  EXPECT_FALSE(m.dialog->busy());
  EXPECT_FALSE(m.shown("project-image-hint"));
  m.click("project-image");
  m.answer_chooser("project-image-chooser", dir.path() / "logo.png");
  ASSERT_EQ(m.dialog->icon()->kind, core::ProjectIcon::Kind::Png);
  // The model holds the PNG at once, but the preview may draw it later, hence the wait.
  EXPECT_TRUE(testing::ui_eventually([&] { return preview->face() == "image"; }));

  // Emptied, the name cannot be saved; the preview keeps the folder's name.
  m.find<QLineEdit>("project-name")->clear();
  m.settle();
  EXPECT_FALSE(m.find<QAbstractButton>("project-dialog-submit")->isEnabled());
  m.click("reset-project-icon");
  EXPECT_FALSE(m.dialog->icon());
  EXPECT_FALSE(m.shown("reset-project-icon"));
  // The name field is still empty here, so the letters come from the folder's display name.
  EXPECT_EQ(preview->letters(), project_avatar_initials(core::folder_display_name(dir.path())));
}

// For a device the source folder comes from the picker layer, fed here by operations that answer
// inside the call. The first round cancels, the second takes a folder.
TEST(ProjectDialogView, AnotherDevicesFolderIsChosenInThePickerLayer) {
  FolderPickerOps ops;
  ops.home = [](auto done) { done(std::string("/home/b")); };
  // The names are relative to the listed folder. "-x" starts with a dash, so the result shows that
  // such a name is kept as it is.
  ops.list = [](std::string, auto done) { done(std::vector<std::string>{"-x", "site"}); };
  Modal m(std::string("ssh:b"), std::nullopt, [&](const std::string& device) {
    EXPECT_EQ(device, "ssh:b");
    return ops;
  });
  m.click("project-folder-add");
  QDialog* layer = m.modal.findChild<QDialog*>("source-folder-modal");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->windowTitle().toStdString(), "Choose source folder");
  EXPECT_EQ(m.modal.findChild<QFileDialog*>(), nullptr);
  layer->findChild<QAbstractButton*>("source-folder-cancel")->click();
  m.settle();
  EXPECT_EQ(m.dialog->chosen_folder(), std::nullopt);
  EXPECT_EQ(m.modal.findChild<QDialog*>("source-folder-modal"), nullptr);

  m.click("project-folder-add");
  // The cancelled layer has been deleted and the old pointer dangles, so the new layer is looked
  // up afresh.
  layer = m.modal.findChild<QDialog*>("source-folder-modal");
  ASSERT_NE(layer, nullptr);
  layer->findChild<QAbstractButton*>("source-folder-0")->click();
  m.settle();
  // Clicking the row leaves the layer open; this button hands the folder over. Home "/home/b" and
  // row 0, "-x", give "/home/b/-x".
  layer->findChild<QAbstractButton*>("source-folder-use")->click();
  m.settle();
  EXPECT_EQ(m.dialog->chosen_folder(), fs::path("/home/b/-x"));
  EXPECT_EQ(m.find<QLabel>("project-folder-path")->toolTip().toStdString(), "/home/b/-x");
  EXPECT_EQ(m.modal.findChild<QDialog*>("source-folder-modal"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
