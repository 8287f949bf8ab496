// The content of a main window: the agent panel on the left, the window's
// terminal workspace on the right, and the project the view is set to,
// which names the window. For now the panel lists the mirror's threads and
// shows the chosen one's conversation, whose approvals it answers, with the
// composer below it, which sends to that thread or starts a new one.
#pragma once

#include "desktop/composer/queued_prompts.h"
#include "desktop/hub/hub.h"

#include <QWidget>

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QListWidget;

namespace mirvane::core {
struct HubState;
}

namespace mirvane::desktop {

class ComposerWidget;
struct HubMirror;
class ConversationView;

class Workspace : public QWidget {
  Q_OBJECT
 public:
  // `folder` is the project to show (none: no project yet).
  Workspace(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
            const std::optional<std::filesystem::path>& folder, QWidget* parent = nullptr);
  ~Workspace() override;

  QWidget* panel() const { return panel_; }
  QWidget* terminal_workspace() const { return terminal_workspace_; }
  const std::optional<std::string>& workspace_id() const { return workspace_id_; }
  const std::optional<std::filesystem::path>& project() const { return project_; }
  // The window title this view asks for.
  const QString& title() const { return title_; }

  // Switches to `folder` and names the window after it.
  void set_project(const std::filesystem::path& folder);

  // Where the chosen thread's transcript is read from (the mirror).
  void set_state_reader(std::function<const core::HubState*()> state);
  // The mirror: where a new chat's thread is written before its first
  // message goes (without it a new chat cannot start), and which threads
  // take prompts mid-turn.
  void set_mirror(std::function<HubMirror*()> mirror);
  ConversationView* conversation() const { return conversation_; }
  ComposerWidget* composer() const { return composer_; }

 Q_SIGNALS:
  void title_changed(const QString& title);
  // The composer asks for the agent settings (to install or enable one).
  void open_agent_settings();

 private:
  void refresh_threads();
  // Shows the chosen thread's transcript, as the mirror holds it now.
  void show_chosen_thread();
  // Sends the user's answer to an approval; a failure is reported.
  void send_answer(uint64_t thread, const QString& request_id, const QString& decision);
  // The composer's send: to the chosen thread, or to a thread made now.
  void submit_composer();
  void stop_turn();
  // The access level of the chosen thread, or the default for new chats.
  void set_access(const std::string& access);
  // Detects this computer's agents afresh, the cached list dropped.
  void reload_agents();
  // Leaves the chosen thread: the next send starts a new chat.
  void start_new_chat();
  // The controls of a queued prompt of the chosen thread.
  void queued_prompt_action(const QString& turn_id, QueuedControl control);
  // Sends `action`; a failure is reported.
  void act_reported(base::codec::Value action);
  // The composer's view of the chosen thread, as the mirror holds it now.
  void refresh_composer();

  std::shared_ptr<Hub> hub_;
  std::optional<std::string> workspace_id_;
  std::optional<std::filesystem::path> project_;
  QString title_;
  uint64_t subscription_ = 0;
  QWidget* panel_ = nullptr;
  QListWidget* threads_ = nullptr;
  QWidget* terminal_workspace_ = nullptr;
  ConversationView* conversation_ = nullptr;
  ComposerWidget* composer_ = nullptr;
  std::optional<uint64_t> chosen_;
  std::function<const core::HubState*()> state_;
  std::function<HubMirror*()> mirror_;
};

}  // namespace mirvane::desktop
