// The composer's agent and model button ("agent-picker"): the chosen
// agent's icon, its model's name, the effort in the muted colour when the
// model has efforts, and a chevron; disabled while a turn runs. It opens
// the model picker in its popover ("model-picker"), which is drawn closed
// while a turn runs and shows again when it ends.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/composer/model_picker.h"
#include "desktop/kit/svg_image.h"

#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <optional>
#include <string>

class QFrame;
class QLabel;

namespace mirvane::desktop {

class ModelPickerView;

// Shows `popover` over `anchor` (under it when there is no room above),
// kept on the anchor's screen.
void show_popover_at(QWidget* anchor, QWidget* popover);

class AgentPickerButton : public QPushButton {
  Q_OBJECT
 public:
  AgentPickerButton(ModelPicker& picker, SvgRenderCache& renders, QWidget* parent = nullptr);
  ~AgentPickerButton() override;

  // The composer's choice (no agent: none is enabled) and whether a turn
  // runs; an open picker is handed a changed choice.
  void show_choice(const std::optional<std::string>& agent, const std::optional<std::string>& model,
                   const std::optional<std::string>& effort, bool running);
  // Opening hands the choice to the picker; with no agent it stays closed.
  // Closing gives the focus back (`closed`).
  void set_model_picker_open(bool open);
  bool model_picker_open() const { return open_; }
  // The agents' pictures, here and in the picker (see ModelPickerView).
  void set_agent_icons(AgentIcons* icons);
  // The picker's popover and its view, made as it first opens (none
  // before).
  QFrame* popover() const { return popover_; }
  ModelPickerView* view() const { return view_; }

 Q_SIGNALS:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new theme: the button's pictures are drawn again in its colours (the
  // popover takes the window's palette with it).
  void changeEvent(QEvent* event) override;

 private:
  void show_label();
  void sync_popover();
  void ensure_popover();

  ModelPicker& picker_;
  SvgRenderCache& renders_;
  QLabel* chevron_ = nullptr;
  uint64_t subscription_ = 0;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
  QLabel* effort_ = nullptr;
  QFrame* popover_ = nullptr;
  ModelPickerView* view_ = nullptr;
  std::optional<std::string> agent_;
  std::optional<std::string> model_;
  std::optional<std::string> effort_value_;
  bool running_ = false;
  bool open_ = false;
  bool hiding_ = false;
  QPointer<AgentIcons> agent_icons_;
};

}  // namespace mirvane::desktop
