// Where the Bots section's dialogs and row menus meet the service: opens
// the bot dialog (new or edited bot) and the group dialog (new or edited
// group chat), one of each at a time, and sends their submits as hub
// actions (`CreateBot` then `BotChat`, `EditBotProfile`, `SaveGroup`)
// without waiting on the UI thread. A dialog's submit stays disabled while
// its request runs; a failure leaves it open (the requests report it), an
// answer for a dialog that was closed or replaced meanwhile opens nothing.
// The rows' menus and the delete prompt are built here too.
#pragma once

#include "desktop/bots/bot_dialog.h"
#include "desktop/bots/bots_section.h"
#include "desktop/bots/group_dialog.h"
#include "desktop/bots/latest_request.h"
#include "desktop/hub/hub_requests.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace mirvane::desktop {

struct BotDialogsHost {
  QWidget* window = nullptr;
  KitContext* kit = nullptr;
  std::function<HubRequests()> requests;
  std::function<const core::HubState*()> state;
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
};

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

  BotDialog* bot_dialog() const { return bot_; }
  GroupDialog* group_dialog() const { return group_; }

 private:
  void submit_bot(std::optional<std::string> bot_id, core::BotProfile profile);
  void submit_group(bool editing, core::Group group);

  BotDialogsHost host_;
  QPointer<BotDialog> bot_;
  QPointer<GroupDialog> group_;
  LatestRequest bot_opened_;
  LatestRequest group_opened_;
  LatestRequest::Ticket bot_ticket_;
  LatestRequest::Ticket group_ticket_;
};

}  // namespace mirvane::desktop
