// The project dialog drawn from its model, and the modal it opens in
// ("Create project" or "Edit project", 480 px; its confirm key never
// closes it, Escape cancels). In edit mode: the icon row (the avatar
// preview, "Emoji", "Choose image…", "Reset icon" and the image hint);
// then the name field with the naming hint; then the source folder ("Add"
// with the system folder chooser, or the folder picker of another device
// in a "Choose source folder" layer above the dialog; the chosen folder's
// row with its clear button; the edited folder as plain text); then
// Cancel and the submit button. Element ids are object names.
#pragma once

#include "desktop/projects/folder_picker.h"
#include "desktop/projects/project_dialog.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirvane::desktop {

class ProjectAvatarView;

// A chooser's answer: the path taken, or none.
using PathChosen = std::function<void(std::optional<std::filesystem::path>)>;

class ProjectDialogView : public QWidget {
 public:
  // `picker_ops`: the folder operations of a device for the folder picker
  // (by default its agent service on the blocking pool).
  ProjectDialogView(std::shared_ptr<ProjectDialog> dialog, QWidget* parent,
                    std::function<FolderPickerOps(const std::string& device)> picker_ops = {});
  ~ProjectDialogView() override;

  ProjectDialog& model() { return *dialog_; }
  QLineEdit* name_input() const { return name_; }
  // The open folder picker's layer, if any.
  QDialog* folder_layer() const { return folder_layer_; }

 private:
  void redraw();
  void choose_folder();
  void choose_image();
  void open_local_chooser(bool folder, PathChosen done);
  void release_picker();

  std::shared_ptr<ProjectDialog> dialog_;
  std::function<FolderPickerOps(const std::string&)> picker_ops_;
  uint64_t connection_ = 0;
  ProjectAvatarView* preview_ = nullptr;
  QWidget* icon_section_ = nullptr;
  QToolButton* emoji_ = nullptr;
  QPushButton* image_ = nullptr;
  QPushButton* reset_ = nullptr;
  QLabel* image_hint_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* name_hint_ = nullptr;
  QWidget* add_row_ = nullptr;
  QWidget* folder_row_ = nullptr;
  QLabel* folder_path_ = nullptr;
  QToolButton* clear_ = nullptr;
  QPushButton* submit_ = nullptr;
  std::shared_ptr<FolderPicker> picker_;
  uint64_t picker_connection_ = 0;
  QPointer<QDialog> folder_layer_;
};

// The modal around the dialog's view.
class ProjectDialogModal : public QDialog {
 public:
  ProjectDialogModal(std::shared_ptr<ProjectDialog> dialog, QWidget* parent,
                     std::function<FolderPickerOps(const std::string& device)> picker_ops = {});
  ProjectDialogView* view() const { return view_; }
  // Escape and the window's close button cancel through the dialog.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ProjectDialogView* view_ = nullptr;
};

}  // namespace mirvane::desktop
