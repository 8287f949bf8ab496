// The bot dialog: a mascot preview, the name, the shape and colour rows,
// the agent button (or the notice when the device offers no agent) and
// Cancel / Create (Save when editing). It only emits what the person did;
// its owner sends the profile and closes it. While a submit is under way
// the submit button stays disabled. Element ids are the objectNames.
#pragma once

#include "desktop/bots/bot_dialog_model.h"
#include "desktop/kit/kit_context.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirvane::desktop {

// A column of the translated label (weight 500) over `content`, 4 px apart.
QWidget* labeled_field(std::string_view label, QWidget* content, QWidget* parent);

class BotDialog : public QDialog {
  Q_OBJECT
 public:
  BotDialog(BotDialogModel model, KitContext& kit, QWidget* parent);

  const BotDialogModel& model() const { return model_; }
  QLineEdit* name_input() const { return name_; }
  // Emits the profile when the name is not blank and nothing is pending.
  void submit();
  // While true the submit button is disabled and submit does nothing.
  void set_pending(bool pending);
  bool pending() const { return pending_; }

  std::function<void(core::BotProfile)> on_submit;
  std::function<void()> on_cancel;
  // The notice "No agent enabled" was clicked: the agent settings of the
  // device are wanted.
  std::function<void(std::optional<std::string> device)> on_agent_settings;

 private:
  void refresh();
  QPixmap mascot(const core::MascotAnimal& shape, const core::MascotColor& color, int px, bool preview,
                 bool ringed) const;

  BotDialogModel model_;
  KitContext& kit_;
  bool pending_ = false;
  QLabel* preview_ = nullptr;
  QLineEdit* name_ = nullptr;
  std::vector<QToolButton*> shapes_;
  std::vector<QToolButton*> colors_;
  QToolButton* agent_ = nullptr;
  QPushButton* notice_ = nullptr;
  QPushButton* submit_ = nullptr;
};

}  // namespace mirvane::desktop
