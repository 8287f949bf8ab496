// The group dialog: the group's name, its shared folder (the chat's own,
// a project folder, or one chosen with the system prompt), the offered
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
  // Asks the system for a folder (folders only, one, "Choose"); its answer
  // arrives later and sets the folder unless cancelled.
  void choose_folder();
  void submit();
  void set_pending(bool pending);
  bool pending() const { return pending_; }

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
