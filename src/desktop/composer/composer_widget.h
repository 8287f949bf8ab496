// The composer's widget: the shown thread's queued prompts
// ("pending-prompts"), one persistent text area ("composer-input") that
// grows with its content inside the model's row range, the "Enter to
// queue" hint and the action button ("composer-action") that sends, queues
// or stops; the attachment chips ("attachment") and the add button
// ("composer-add"); above them the stale-context notice, below the text area in
// plain chats the agents area and the access picker. A plain Enter
// sends as the button does; Shift+Enter (or any modified Enter) is left to
// the text area, which breaks the line; an Enter that commits an
// input-method composition never sends. The widget keeps the model's text
// in step with the text area and shows what the model derives.
#pragma once

#include "desktop/composer/composer_input.h"
#include "desktop/composer/composer_model.h"
#include "desktop/kit/svg_image.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace mirvane::desktop {

class AccessPicker;
class AgentsAreaView;
class BackgroundTasksView;
class QueuedPromptsView;
class StaleNotice;

class ComposerWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ComposerWidget(QWidget* parent = nullptr);
  ~ComposerWidget() override;

  ComposerModel& model() { return model_; }
  QPlainTextEdit* input() const { return input_; }
  QToolButton* action_button() const { return action_; }
  QueuedPromptsView* queued() const { return queued_; }
  AgentsAreaView* agents_area() const { return agents_; }

  // Puts the model's text into the text area (after a send took it).
  void show_model_text();
  // Attaches what a paste or drop offered: files at once, image data once
  // saved into the images folder off the UI thread (a failed save is
  // reported).
  void attach(PastedAttachments offered);

 Q_SIGNALS:
  // The send button or a plain Enter while the model can send.
  void submit();
  // The stop button while a turn runs.
  void stop();
  // A queued prompt's controls, by its turn id.
  void remove_prompt(QString turn_id);
  void retry_prompt(QString turn_id);
  void steer_prompt(QString turn_id);
  // The access picker's choice.
  void access_chosen(QString access);
  // The agents area's buttons: to the agent settings, a new detection.
  void open_agent_settings();
  void retry_agents();
  // The stale notice's "Start a new thread".
  void new_thread();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void show_attachments();
  void upload_attachment();
  void remove_attachment(size_t index);
  void fit_height();
  void on_action();

  ComposerModel model_;
  uint64_t subscription_ = 0;
  QPlainTextEdit* input_ = nullptr;
  QToolButton* action_ = nullptr;
  QLabel* queue_hint_ = nullptr;
  QWidget* chips_ = nullptr;
  std::vector<std::filesystem::path> chips_shown_;
  QToolButton* add_ = nullptr;
  QueuedPromptsView* queued_ = nullptr;
  StaleNotice* stale_ = nullptr;
  BackgroundTasksView* tasks_ = nullptr;
  AgentsAreaView* agents_ = nullptr;
  AccessPicker* access_ = nullptr;
  SvgRenderCache renders_;
  bool composing_ = false;
};

}  // namespace mirvane::desktop
