// The composer's widget: the shown thread's queued prompts
// ("pending-prompts"), one persistent text area ("composer-input") that
// grows with its content inside the model's row range, the "Enter to
// queue" hint and the action button ("composer-action") that sends, queues
// or stops; the attachment chips ("attachment") and the add button
// ("composer-add"); above them the stale-context notice, below the text area in
// plain chats the agents area, the agent and model button with its model
// picker ("agent-picker", "model-picker") and the access picker; under
// them the context row (an offline device, and a new chat's project,
// checkout and branch pickers); in group chats the mention list under the
// text area, whose keys go first while it shows. A plain Enter
// sends as the button does; Shift+Enter (or any modified Enter) is left to
// the text area, which breaks the line; an Enter that commits an
// input-method composition never sends. The widget keeps the model's text
// in step with the text area and shows what the model derives.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/agent_pictures.h"
#include "desktop/composer/composer_input.h"
#include "desktop/composer/composer_model.h"
#include "desktop/composer/mentions.h"
#include "desktop/composer/model_picker.h"
#include "desktop/composer/new_chat_row.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QShowEvent;
class QTimer;
class QToolButton;

namespace mirvane::desktop {

class AccessPicker;
class AgentPickerButton;
class AgentsAreaView;
class ContextRowView;
class MentionListView;
class PictureLabel;
class PictureToolButton;
class BackgroundTasksView;
class QueuedPromptsView;
class StaleNotice;

class ComposerWidget : public QWidget {
  Q_OBJECT
 public:
  // `kit`: the application's kit caches (avatars, icons); the composer keeps
  // its own without one.
  explicit ComposerWidget(QWidget* parent = nullptr, KitContext* kit = nullptr);
  ~ComposerWidget() override;

  ComposerModel& model() { return model_; }
  QPlainTextEdit* input() const { return input_; }
  QToolButton* action_button() const;
  QueuedPromptsView* queued() const { return queued_; }
  AgentsAreaView* agents_area() const { return agents_; }
  AgentPickerButton* agent_picker() const { return agent_picker_; }
  ContextRowView* context_row() const { return context_row_; }
  MentionListView* mention_list() const { return mentions_; }
  ModelPicker& picker() { return picker_; }
  // The pictures users chose for their agents, as the composer draws them.
  AgentPictures& agent_pictures() { return kit_->agent_pictures; }

  // Where the pickers read and write the conversation's choices (the
  // mirror's state) and how an edit reaches the service; each edit is
  // followed by `choices_changed`.
  void set_choice_writer(std::function<MirrorState*()> state, std::function<void()> save);
  // The folder a new chat works in and the device that holds it (none:
  // this computer); its git facts are read off the UI thread, there.
  void set_folder(const std::optional<std::filesystem::path>& folder,
                  const std::optional<std::string>& device = std::nullopt);
  // How the git facts are read (read_new_chat_git unless replaced). While
  // a folder is set they are read at once, then kNewChatGitPeriod after
  // each answer.
  void set_git_reader(NewChatGitReader reader) { git_reader_ = std::move(reader); }
  void set_git_facts(NewChatGit git);
  // A read's answer for the folder shown now: a failure keeps what is
  // shown, a none clears it; the next read is due a period later.
  void apply_git_fetch(NewChatGitFetch fetch);
  const NewChatChoices& new_chat_choices() const { return choices_; }
  // The folder those choices were made for (they are dropped when it
  // changes).
  const std::optional<std::filesystem::path>& new_chat_folder() const { return folder_; }
  // Gives a new chat's thread the chosen checkout.
  void apply_new_chat(core::Thread& thread) const;
  // The model picker's popover; it stays closed without an agent.
  void set_model_picker_open(bool open);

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
  // A pick, a star or a checkout choice changed the choices.
  void choices_changed();
  // The model picker's terminal button: a terminal on the device (empty:
  // this computer) running `command` (empty: a plain terminal).
  void open_terminal(QString device, QString command);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  // The send/queue/stop button and the queue hint, for the model's action;
  // the button's picture is drawn again only when its form or colour moved.
  void show_action();
  void show_attachments();
  void upload_attachment();
  void remove_attachment(size_t index);
  void fit_height();
  void on_action();
  void on_picker_event(const ModelPickerEvent& event);
  void edit_state(const std::function<void(MirrorState&)>& edit);
  void show_context_row();
  void read_git_now();
  void update_mentions();
  void insert_mention_entry(size_t index);
  // The mention list's keys; true when taken.
  bool mention_key(int key, Qt::KeyboardModifiers mods);

  ComposerModel model_;
  uint64_t subscription_ = 0;
  uint64_t text_subscription_ = 0;
  QPlainTextEdit* input_ = nullptr;
  PictureToolButton* action_ = nullptr;
  struct ShownAction {
    ComposerAction form;
    int side;
    QRgb color;
    qreal dpr;
    bool operator==(const ShownAction&) const = default;
  };
  std::optional<ShownAction> action_shown_;
  PictureLabel* queue_hint_ = nullptr;
  QWidget* chips_ = nullptr;
  std::vector<std::filesystem::path> chips_shown_;
  PictureToolButton* add_ = nullptr;
  QueuedPromptsView* queued_ = nullptr;
  StaleNotice* stale_ = nullptr;
  BackgroundTasksView* tasks_ = nullptr;
  AgentsAreaView* agents_ = nullptr;
  AccessPicker* access_ = nullptr;
  std::unique_ptr<KitContext> own_kit_;
  KitContext* kit_;
  SvgRenderCache& renders_;
  AgentIcons* agent_icons_ = nullptr;
  bool composing_ = false;
  ModelPicker picker_;
  uint64_t picker_events_ = 0;
  AgentPickerButton* agent_picker_ = nullptr;
  ContextRowView* context_row_ = nullptr;
  MentionListView* mentions_ = nullptr;
  MentionState mention_state_;
  NewChatChoices choices_;
  NewChatGit git_;
  // The branch of a folder on an SSH server without the core service.
  std::optional<std::string> remote_branch_;
  QTimer* git_timer_ = nullptr;
  std::vector<core::Worktree> worktrees_;
  std::optional<std::filesystem::path> folder_;
  std::optional<std::string> folder_device_;
  bool folder_set_ = false;
  NewChatGitReader git_reader_ = read_new_chat_git;
  uint64_t git_query_ = 0;
  std::function<MirrorState*()> write_state_;
  std::function<void()> save_;
};

}  // namespace mirvane::desktop
