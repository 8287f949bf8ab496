// Where the Bots section's dialogs and row menus meet the service: opens
// the bot dialog (new or edited bot) and the group dialog (new or edited
// group chat), one of each at a time, and sends their submits as hub
// actions (`CreateBot` then `BotChat`, `EditBotProfile`, `SaveGroup`)
// without waiting on the UI thread. A dialog's submit stays disabled while
// its request runs; a failure leaves it open (the requests report it), an
// answer for a dialog that was closed or replaced meanwhile opens nothing.
// The rows' menus, the delete prompt and the IM channel dialog's opening
// are here too.
#pragma once

#include "desktop/bots/bot_dialog.h"
#include "desktop/bots/bots_section.h"
#include "desktop/bots/group_dialog.h"
#include "desktop/bots/latest_request.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/integrations/im_channel_dialog_model.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace mirvane::desktop {

struct BotDialogsHost {
  QWidget* window = nullptr;
  KitContext* kit = nullptr;
  std::function<HubRequests()> requests;
  std::function<const MirrorState*()> state;
  // The panel's active workspace.
  std::function<std::optional<std::string>()> workspace;
  // The device the composer targets, and its agent, model and effort.
  std::function<std::pair<std::optional<std::string>, BotDialogDefaults>()> composer;
  std::function<void(uint64_t thread)> open_thread;
  // Opens a bot's chat through the service (`BotChat`).
  std::function<void(const std::string& bot)> open_bot_chat;
  // Shows the sidebar's Bots section.
  std::function<void()> show_bots;
  // Opens the agent settings of a device (none: this computer).
  std::function<void(std::optional<std::string> device)> agent_settings;
  // Opens a terminal on a device, running `command` when there is one.
  std::function<void(std::optional<std::string> device, std::optional<std::string> command)> agent_terminal;
  // Stars or unstars a model in the preferences and saves them.
  std::function<void(const std::string& agent, const std::string& model)> toggle_favorite;
  // The composer's picker loads the agent's models.
  std::function<void(const std::string& agent)> composer_models;
  // Asks before a conversation (a group chat) is deleted, and deletes it.
  std::function<void(uint64_t thread)> confirm_delete_thread;
  // Opens the folder picker of another device over the window ("Shared
  // folder" for a group); `done` gets the folder taken or none.
  std::function<void(QWidget* over, const std::string& device,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      choose_device_folder;
  // Opens the IM channel dialog of a bot or a group; unset, the dialog
  // over this computer's service opens over `window`.
  std::function<void(ImDialogTarget target)> open_im_channels;
};

// What a bot's "IM Channels" opens: the bot with its name and device; none
// for a bot the state lacks.
std::optional<ImDialogTarget> bot_im_target(const MirrorState& state, const std::string& bot_id);
// The same for a group chat thread: its group, named as the group record
// (the thread's title once the record is gone), on the thread's device;
// none for a thread without a group.
std::optional<ImDialogTarget> group_im_target(const MirrorState& state, uint64_t thread);

class BotDialogs : public QObject {
  Q_OBJECT
 public:
  BotDialogs(BotDialogsHost host, QObject* parent);

  // For `bot_id`, or a new bot without one; an unknown or cloud bot opens
  // nothing.
  void open_bot_dialog(const std::optional<std::string>& bot_id);
  // For the group chat `thread`, or a new group without one; a thread
  // without a group opens nothing.
  void open_group_dialog(std::optional<uint64_t> thread);
  // The menu of a bot or group row, built anew for each showing.
  QMenu* row_menu(const BotsRowLook& row, QWidget* parent);
  // Asks (warning, "Delete" then "Cancel") and, on "Delete", sends
  // `DeleteBot`; an unknown bot asks nothing.
  void confirm_delete_bot(const std::string& id);
  // The IM channel dialog of a bot, of a group chat's group; nothing for
  // one that is gone.
  void open_bot_im_channels(const std::string& bot_id);
  void open_group_im_channels(uint64_t thread);

  // The open bot dialog follows the agent detection of its device: called
  // whenever the mirrored state changed, it passes the dialog a detection
  // state that differs from the one it has.
  void refresh_agents();

  BotDialog* bot_dialog() const { return bot_; }
  GroupDialog* group_dialog() const { return group_; }

 private:
  QIcon menu_icon(QMenu* menu, std::string_view name) const;
  void submit_bot(std::optional<std::string> bot_id, core::BotProfile profile);
  void submit_group(bool editing, core::Group group);

  BotDialogsHost host_;
  QPointer<BotDialog> bot_;
  // The detection state the bot dialog was last given.
  BotDialogAgents bot_agents_;
  QPointer<GroupDialog> group_;
  LatestRequest bot_opened_;
  LatestRequest group_opened_;
  LatestRequest::Ticket bot_ticket_;
  LatestRequest::Ticket group_ticket_;
};

}  // namespace mirvane::desktop
