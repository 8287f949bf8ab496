// The bot dialog: a mascot preview, the name, the shape and colour rows,
// the agent button (or the notice when the device offers no agent) and
// Cancel / Create (Save when editing). The agent button ("bot-model")
// opens the dialog's own model picker in its popover ("bot-model-picker").
// It only emits what the person did;
// its owner sends the profile and closes it. While a submit is under way
// the submit button stays disabled. Element ids are the objectNames.
#pragma once

#include "desktop/bots/bot_dialog_model.h"
#include "desktop/composer/model_picker.h"
#include "desktop/kit/kit_context.h"

#include <QDialog>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirvane::desktop {

class AgentIcons;
class ModelPickerView;

// A column of the translated label (weight 500) over `content`, 4 px apart.
QWidget* labeled_field(std::string_view label, QWidget* content, QWidget* parent);

class BotDialog : public QDialog {
  Q_OBJECT
 public:
  BotDialog(BotDialogModel model, KitContext& kit, QWidget* parent,
            std::vector<core::Favorite> favorites = {});
  ~BotDialog() override;

  const BotDialogModel& model() const { return model_; }
  QLineEdit* name_input() const { return name_; }
  // Emits the profile when the name is not blank and nothing is pending.
  void submit();
  // While true the submit button is disabled and submit does nothing.
  void set_pending(bool pending);
  bool pending() const { return pending_; }
  // The user's favourites, after a star was toggled: the picker stars
  // those of the agents the dialog lists.
  void set_favorites(std::vector<core::Favorite> favorites);
  // A new state of the device's agent detection: the agent list (or the
  // notice) follows it, and a bot with no agent chosen yet takes the
  // default one once it is listed.
  void apply_agents(const BotDialogAgents& agents);
  // Opens or closes the model picker; with no agent offered it stays shut.
  void set_picker_open(bool open);
  bool picker_open() const { return picker_open_; }
  ModelPicker& picker() { return picker_; }
  ModelPickerView* picker_view() const { return picker_view_; }

  std::function<void(core::BotProfile)> on_submit;
  std::function<void()> on_cancel;
  // The notice "No agent enabled" was clicked: the agent settings of the
  // device are wanted.
  std::function<void(std::optional<std::string> device)> on_agent_settings;
  // The picker's star on a model.
  std::function<void(std::string agent, std::string model)> on_toggle_favorite;
  // The picker's terminal button: a terminal on the device, with the
  // agent's sign-in command when there is one.
  std::function<void(std::optional<std::string> device, std::optional<std::string> command)> on_agent_terminal;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void push_favorites(std::vector<core::Favorite> favorites);
  void on_picker_event(const ModelPickerEvent& event);
  QPixmap mascot(const core::MascotAnimal& shape, const core::MascotColor& color, int px, bool preview,
                 bool ringed) const;

  BotDialogModel model_;
  KitContext& kit_;
  AgentIcons* agent_icons_ = nullptr;
  ModelPicker picker_;
  // Every favourite, listed agent or not.
  std::vector<core::Favorite> favorites_;
  uint64_t picker_events_ = 0;
  uint64_t picker_changes_ = 0;
  bool pending_ = false;
  bool picker_open_ = false;
  bool hiding_ = false;
  QLabel* preview_ = nullptr;
  QLineEdit* name_ = nullptr;
  std::vector<QToolButton*> shapes_;
  std::vector<QToolButton*> colors_;
  QPushButton* agent_ = nullptr;
  QLabel* agent_icon_ = nullptr;
  QLabel* agent_label_ = nullptr;
  QLabel* effort_chip_ = nullptr;
  QFrame* popover_ = nullptr;
  ModelPickerView* picker_view_ = nullptr;
  QPushButton* notice_ = nullptr;
  QPushButton* submit_ = nullptr;
};

}  // namespace mirvane::desktop
