// The group dialog: the group's name, its shared folder (the chat's own,
// a project folder, or one chosen: with the system prompt on this
// computer, in the device's folder picker on another device), the offered
// bots to choose 2 to 6 of with their lead, and Cancel / Start group chat
// (Save when editing). It only emits what the person did; its owner saves
// the group and closes it. While a save is under way the submit button
// stays disabled. Element ids are the objectNames.
#pragma once

#include "desktop/bots/group_dialog_model.h"
#include "desktop/kit/kit_context.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace mirvane::desktop {

class GroupDialog : public QDialog {
  Q_OBJECT
 public:
  GroupDialog(GroupDialogModel model, KitContext& kit, QWidget* parent);

  const GroupDialogModel& model() const { return model_; }
  QLineEdit* name_input() const { return name_; }
  void toggle_bot(const std::string& id);
  void set_lead(const std::string& id);
  void set_folder(std::optional<std::filesystem::path> folder);
  // Asks for a folder: the system (folders only, one, "Choose") when the
  // group's folder is on this computer, else `choose_device_folder` on
  // `folder_device`. The answer arrives later and sets the folder unless
  // cancelled.
  void choose_folder();
  void submit();
  void set_pending(bool pending);
  bool pending() const { return pending_; }

  // The device the group's folder is on; none: this computer.
  std::optional<std::string> folder_device;
  // Opens the device's folder picker ("Shared folder"); `done` gets the
  // folder taken or none. Unset, another device's folder cannot be browsed.
  std::function<void(QWidget* over, const std::string& device,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      choose_device_folder;

  std::function<void(core::Group)> on_submit;
  std::function<void()> on_create_bot;
  std::function<void()> on_cancel;

 private:
  void refresh();
  void rebuild_rows();

  GroupDialogModel model_;
  KitContext& kit_;
  bool pending_ = false;
  QLineEdit* name_ = nullptr;
  QToolButton* folder_ = nullptr;
  QLabel* folder_path_ = nullptr;
  QLabel* counter_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPushButton* submit_ = nullptr;
};

}  // namespace mirvane::desktop
