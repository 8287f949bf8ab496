// The model picker's view, 700 × 400, over a ModelPicker: the agent rail
// ("model-picker-rail": "rail-favorites", one "rail-<agent>" per agent,
// "rail-agent-settings"), the search field ("model-search") over the model
// list ("model-list": "model-row-<i>" with its star "favorite-<i>" and the
// key hint of the first nine, "more-models", the notes, the spinner, the
// error block with "model-sign-in" and "model-reload") and the effort
// column ("effort-list": "effort-<k>"). The view opens the key context
// "ModelPicker", whose fixed Ctrl+1..9 pick the first nine rows. Texts
// from agents (models, errors) are shown as plain text.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/composer/model_picker.h"
#include "desktop/kit/svg_image.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mirvane::desktop {

class KeyDispatcher;

// Binds "secondary-1" … "secondary-9" to model_picker::Pick1 … Pick9 in
// the context "ModelPicker"; outside the user's key map.
void model_picker_register_keys(KeyDispatcher& dispatcher);

class ModelPickerView : public QWidget {
  Q_OBJECT
 public:
  ModelPickerView(ModelPicker& picker, SvgRenderCache& renders, QWidget* parent = nullptr);
  ~ModelPickerView() override;

  // Draws the agents' pictures through `icons` (chosen pictures too); the
  // built-in icons without.
  void set_agent_icons(AgentIcons* icons);

  QLineEdit* search() const { return search_; }
  // Gives the search field the focus (after the owner's set_selection).
  void focus_search();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new theme: the rows and pictures are drawn again in its colours.
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void show_rail();
  void show_list();
  void show_efforts();
  // Builds up to `count` more model rows of the list shown.
  void add_model_rows(size_t count);
  void clear(QVBoxLayout* layout);
  QPixmap icon(std::string_view name, int px, const QColor& color) const;
  QPixmap agent_picture(std::string_view agent, int px, bool dark, const QColor& muted) const;

  ModelPicker& picker_;
  SvgRenderCache& renders_;
  uint64_t subscription_ = 0;
  QToolButton* favorites_ = nullptr;
  QVBoxLayout* agents_ = nullptr;
  QToolButton* rail_settings_ = nullptr;
  QLabel* glass_ = nullptr;
  QLineEdit* search_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* effort_name_ = nullptr;
  QVBoxLayout* efforts_ = nullptr;
  // What the list shows, to rebuild it only when more than the highlight
  // changed.
  struct ListKey {
    std::vector<ModelRow> rows;
    size_t hidden = 0;
    std::optional<std::string> shown;
    std::optional<ModelListState> state;
    bool blank_search = true;
    std::vector<core::Favorite> favorites;
    std::string agent;
    std::optional<std::string> model;
    bool operator==(const ListKey&) const = default;
  };
  std::optional<ListKey> shown_key_;
  std::vector<PickerAgent> agents_shown_;
  std::vector<QWidget*> row_widgets_;
  // The row with the check mark (past the rows: none).
  size_t checked_row_ = 0;
  bool rail_built_ = false;
  QPointer<AgentIcons> agent_icons_;
};

}  // namespace mirvane::desktop
