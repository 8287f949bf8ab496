/*
 * Opens the modal dialogs that create and edit bots and groups, sends what they submit to the hub,
 * and builds the context menu of a row in the bots list. Opening reads the mirror state through
 * the host's callbacks, builds a model from it, closes the previous dialog of that kind and takes
 * a new ticket. Submitting marks the dialog pending and sends the request. Its answer touches the
 * dialog only while this object, the dialog and the ticket are all still current: a failure lifts
 * the pending state, a success closes the dialog. The targets for the IM channel dialog are worked
 * out from the same state.
 */
#include "desktop/bots/bot_dialogs.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_paths.h"
#include "desktop/integrations/im_channel_dialog.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/mirror/mirror_state.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

QString tr_q(std::string_view english) { return QString::fromStdString(core::i18n_translate_owned(english)); }

// Wraps the payload in an object with the variant name as its single key, so deleting bot "b1" is
// sent as {"DeleteBot": "b1"}.
codec::Value tagged(const char* variant, codec::Value payload) {
  codec::Value a = codec::Value::object();
  a.set(variant, std::move(payload));
  return a;
}

// Closes a dialog at once; it is deleted when its events are done.
void close_dialog(QDialog* d) {
  // Null is accepted, so the open methods can pass their current dialog without checking whether
  // there is one.
  if (!d) return;
  // Hiding takes effect at once, while deletion waits for the event loop. Callers are often
  // callbacks stored in the dialog itself, and deleting it here would destroy the code that is
  // still running.
  d->hide();
  d->deleteLater();
}

}  // namespace

BotDialogs::BotDialogs(BotDialogsHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {}

// Without an id the dialog creates a bot, with one it edits that bot. Each check that can give up
// comes before close_dialog(), so a failed opening leaves a dialog that is already on screen
// alone.
void BotDialogs::open_bot_dialog(const std::optional<std::string>& bot_id) {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state || !host_.kit) return;
  // A host without a composer yields no device and default-constructed defaults.
  auto [composer_device, composer] = host_.composer ? host_.composer() : std::pair<std::optional<std::string>, BotDialogDefaults>{};
  auto opening = bot_dialog_opening(*state, bot_id, host_.workspace ? host_.workspace() : std::nullopt,
                                    composer_device, composer);
  if (!opening) return;
  // A device without its agent list yet is asked for one.
  if (std::holds_alternative<BotAgentsDetecting>(opening->agents)) {
    const HubRequests r = host_.requests();
    if (r.hub) {
      // The dialog does not wait for this: it opens in its detecting state, and refresh_agents()
      // fills in the list once the state has it.
      codec::Value device = opening->device ? codec::Value(*opening->device) : codec::Value();
      act_and_report(r, tagged("Detect", std::move(device)));
    }
  }
  BotDialogModel model(opening->bot, opening->device, opening->defaults, static_cast<uint64_t>(core::unix_now()));
  model.set_agents(opening->agents);
  // Remembers what the dialog was given, so refresh_agents() can tell whether anything changed.
  bot_agents_ = opening->agents;
  close_dialog(bot_);
  // A new ticket makes the previous one stale, so a late answer to an earlier dialog's request
  // cannot close or unlock this one.
  bot_ticket_ = bot_opened_.next();
  auto* dialog = new BotDialog(std::move(model), *host_.kit, host_.window, state->store.prefs.favorites);
  bot_ = dialog;
  // Decides the path in submit_bot(): an id leads to an edit, none to a new bot. It is copied into
  // the callback because the opening is gone by the time the user submits.
  const std::optional<std::string> id = opening->bot ? std::optional<std::string>(opening->bot->id) : std::nullopt;
  dialog->on_submit = [this, id](core::BotProfile p) { submit_bot(id, std::move(p)); };
  dialog->on_cancel = [dialog] { close_dialog(dialog); };
  QPointer<BotDialogs> self(this);
  // Closes the dialog before the host shows something else. The dialog belongs to the host's
  // window and may outlive this object, hence the guarded pointer.
  dialog->on_agent_settings = [self, dialog](std::optional<std::string> device) {
    close_dialog(dialog);
    if (self && self->host_.agent_settings) self->host_.agent_settings(std::move(device));
  };
  dialog->on_agent_terminal = [self, dialog](std::optional<std::string> device, std::optional<std::string> command) {
    close_dialog(dialog);
    if (self && self->host_.agent_terminal) self->host_.agent_terminal(std::move(device), std::move(command));
  };
  // A star stays in the dialog: the preferences change, and both pickers
  // show the new favourites.
  dialog->on_toggle_favorite = [self](const std::string& agent, const std::string& model) {
    if (!self || !self->host_.toggle_favorite) return;
    self->host_.toggle_favorite(agent, model);
    // The state is fetched again after the change, because the pointer obtained at opening may no
    // longer be the current one.
    const MirrorState* now = self->host_.state ? self->host_.state() : nullptr;
    if (now && self->bot_) self->bot_->set_favorites(now->store.prefs.favorites);
  };
  // Escape and the window's close button reject a QDialog, which only hides it. Without this it
  // would stay allocated until its parent window goes.
  connect(dialog, &QDialog::rejected, dialog, [dialog] { close_dialog(dialog); });
  dialog->setModal(true);
  // open() returns at once, so whatever the user does next arrives through the callbacks set
  // above. They have to be in place before this call.
  dialog->open();
  dialog->name_input()->setFocus();
}

// Brings an open bot dialog up to date with the agents now in the state; does nothing when no
// dialog is open or there is no state.
void BotDialogs::refresh_agents() {
  if (!bot_) return;
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  // An edited bot's agent stays offered, as when the dialog opened.
  const BotDialogModel& model = bot_->model();
  std::optional<std::string> current;
  if (model.editing() && !model.agent().empty()) current = model.agent();
  BotDialogAgents agents = bot_dialog_agents(*state, model.device(), current);
  // Stops when the list is the same as before, so this can be called on any state change without
  // disturbing the dialog.
  if (agents == bot_agents_) return;
  bot_agents_ = agents;
  bot_->apply_agents(agents);
}

// Creates or edits a bot, depending on the id. Without a dialog or a hub nothing is sent, and the
// dialog is not marked pending, so the user can submit again.
void BotDialogs::submit_bot(std::optional<std::string> bot_id, core::BotProfile profile) {
  const HubRequests r = host_.requests();
  if (!bot_ || !r.hub) return;
  bot_->set_pending(true);
  // Copied now, because opening another dialog overwrites the member while the answer is still on
  // its way.
  const LatestRequest::Ticket ticket = bot_ticket_;
  QPointer<BotDialogs> self(this);
  QPointer<BotDialog> dialog = bot_;
  // The dialog that asked closes once the service took it; a failure
  // leaves it open for another try.
  auto finish = [self, dialog, ticket](bool ok) {
    if (!self || !dialog || !LatestRequest::current(ticket)) return false;
    if (!ok) {
      dialog->set_pending(false);
      return false;
    }
    if (self->host_.show_bots) self->host_.show_bots();
    close_dialog(dialog);
    return true;
  };
  if (bot_id) {
    codec::Value edit = codec::Value::object();
    edit.set("id", codec::Value(*bot_id));
    edit.set("profile", core::record_value(profile));
    auto report = r.report;
    const std::optional<std::string> agent = profile.agent;
    // The error report and the refresh of the composer's models do not depend on the dialog: an
    // accepted edit counts even if the user has closed it. Only finish() checks whether the dialog
    // is still current.
    r.hub->act(tagged("EditBotProfile", std::move(edit)),
               [self, finish, report, agent](base::Result<codec::Value> result) {
                 if (!result.ok() && report) report(result.error());
                 if (result.ok() && agent && self && self->host_.composer_models) self->host_.composer_models(*agent);
                 finish(result.ok());
               });
    return;
  }
  codec::Value create = codec::Value::object();
  // The profile's own agent comes first, then the composer's. With no agent in the profile and
  // "claude" in the composer, "claude" is sent as the preference while the profile itself goes out
  // unchanged. If neither has one, the key is left out.
  std::optional<std::string> preferred = profile.agent;
  if (!preferred && host_.composer) preferred = host_.composer().second.agent;
  create.set("profile", core::record_value(profile));
  if (preferred) create.set("preferred_agent", codec::Value(*preferred));
  create.set("access", codec::Value("full"));
  if (auto ws = host_.workspace ? host_.workspace() : std::nullopt) create.set("workspace", codec::Value(*ws));
  // Works in two steps, since the chat can be requested only once the new bot's id is known.
  // finish() returns true only if there is an id, so reading it afterwards is valid. If the chat
  // request fails, the bot exists and the dialog is closed, but no thread opens.
  hub_add_bot(r, std::move(create), [self, r, finish](std::optional<std::string> made) {
    if (!finish(made.has_value())) return;
    hub_act_for_chat(r, tagged("BotChat", codec::Value(*made)), [self](std::optional<uint64_t> chat) {
      if (self && chat && self->host_.open_thread) self->host_.open_thread(*chat);
    });
  });
}

// Without a thread the dialog starts a new group; with one it edits that thread's group, and
// nothing opens if the group cannot be found.
void BotDialogs::open_group_dialog(std::optional<uint64_t> thread) {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state || !host_.kit) return;
  std::optional<core::Group> group;
  if (thread) {
    group = group_of_thread(*state, *thread);
    if (!group) return;
  }
  const std::optional<std::string> workspace = host_.workspace ? host_.workspace() : std::nullopt;
  std::vector<std::filesystem::path> projects;
  // A group's folder is on the group's device (else its chat's); a new
  // group's on the device of the workspace it is made in.
  std::optional<std::string> folder_device;
  // With no current workspace, or one that is not in the state, the project list stays empty and a
  // new group gets no device.
  for (const auto& w : state->store.workspaces)
    if (workspace && w.id == *workspace) {
      projects = w.projects;
      folder_device = w.device;
    }
  if (group) {
    folder_device = group->device;
    if (!folder_device)
      if (const core::Thread* chat = mirror_thread(*state, *thread)) folder_device = chat->machine;
  }
  // An empty device name is turned into no device, so the dialog has only one form of "none" to
  // deal with.
  if (folder_device && folder_device->empty()) folder_device.reset();
  GroupDialogModel model(group, group_dialog_offered_bots(*state, workspace), std::move(projects));
  close_dialog(group_);
  // Groups have tickets of their own, so opening a bot dialog does not make a pending group save
  // stale.
  group_ticket_ = group_opened_.next();
  auto* dialog = new GroupDialog(std::move(model), *host_.kit, host_.window);
  group_ = dialog;
  dialog->folder_device = folder_device;
  dialog->choose_device_folder = host_.choose_device_folder;
  // Fixed at opening, because the submitted group does not tell submit_group() whether it was new.
  const bool editing = group.has_value();
  dialog->on_submit = [this, editing](core::Group g) { submit_group(editing, std::move(g)); };
  dialog->on_cancel = [dialog] { close_dialog(dialog); };
  QPointer<BotDialogs> self(this);
  // Reading the captures after close_dialog() works only because deletion is deferred. The group
  // entered so far is dropped, and the bot dialog takes its place.
  dialog->on_create_bot = [self, dialog] {
    close_dialog(dialog);
    if (self) self->open_bot_dialog(std::nullopt);
  };
  connect(dialog, &QDialog::rejected, dialog, [dialog] { close_dialog(dialog); });
  dialog->setModal(true);
  dialog->open();
  dialog->name_input()->setFocus();
}

// New and edited groups go out as the same "SaveGroup" request. The answer is the id of the
// group's chat, and an empty one means the save failed.
void BotDialogs::submit_group(bool editing, core::Group group) {
  const HubRequests r = host_.requests();
  if (!group_ || !r.hub) return;
  group_->set_pending(true);
  const LatestRequest::Ticket ticket = group_ticket_;
  QPointer<BotDialogs> self(this);
  QPointer<GroupDialog> dialog = group_;
  codec::Value save = codec::Value::object();
  save.set("group", core::record_value(group));
  if (auto ws = host_.workspace ? host_.workspace() : std::nullopt) save.set("workspace", codec::Value(*ws));
  hub_act_for_chat(r, tagged("SaveGroup", std::move(save)), [self, dialog, ticket, editing](std::optional<uint64_t> chat) {
    // If the dialog was closed or replaced in the meantime, nothing happens here: the list is not
    // shown and the chat is not opened.
    if (!self || !dialog || !LatestRequest::current(ticket)) return;
    if (!chat) {
      dialog->set_pending(false);
      return;
    }
    close_dialog(dialog);
    // An edit leaves the user where they were; only a new group leads on to its chat.
    if (editing) return;
    if (self->host_.show_bots) self->host_.show_bots();
    if (self->host_.open_thread) self->host_.open_thread(*chat);
  });
}

// A menu entry's icon in the menu's text colour; none without the kit.
QIcon BotDialogs::menu_icon(QMenu* menu, std::string_view name) const {
  if (!host_.kit) return {};
  return QIcon(kit_icon_pixmap(host_.kit->renders, name, menu->palette().color(QPalette::Text), 16,
                               menu->devicePixelRatioF()));
}

// Builds the menu but leaves showing it to the caller. A row that is neither a bot nor tied to a
// thread gets an empty menu.
QMenu* BotDialogs::row_menu(const BotsRowLook& row, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QString::fromStdString("context-menu-" + row.id));
  // The menu deletes itself on closing, so a caller must not use the pointer after that.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<BotDialogs> self(this);
  if (row.kind == BotsSectionEntry::Kind::Bot) {
    // Copied out of the row, which is only a reference and may be gone by the time an entry is
    // chosen.
    const std::string bot = row.bot_id;
    QAction* open = menu->addAction(menu_icon(menu, "message-circle"), tr_q("Open chat"));
    open->setObjectName("bot-menu-open-chat");
    connect(open, &QAction::triggered, this, [self, bot] {
      if (self && self->host_.open_bot_chat) self->host_.open_bot_chat(bot);
    });
    // Cloud bots get no edit entry; their other entries are the same.
    if (!row.cloud) {
      QAction* edit = menu->addAction(menu_icon(menu, "pencil"), tr_q("Edit bot"));
      edit->setObjectName("bot-menu-edit");
      connect(edit, &QAction::triggered, this, [self, bot] {
        if (self) self->open_bot_dialog(bot);
      });
    }
    QAction* im = menu->addAction(menu_icon(menu, "send"), tr_q("IM Channels"));
    im->setObjectName("bot-menu-im-channels");
    connect(im, &QAction::triggered, this, [self, bot] {
      if (self) self->open_bot_im_channels(bot);
    });
    menu->addSeparator();
    QAction* del = menu->addAction(menu_icon(menu, "trash-2"), tr_q("Delete"));
    del->setObjectName("bot-menu-delete");
    connect(del, &QAction::triggered, this, [self, bot] {
      if (self) self->confirm_delete_bot(bot);
    });
  } else if (row.thread) {
    const uint64_t thread = *row.thread;
    QAction* edit = menu->addAction(menu_icon(menu, "user-plus"), tr_q("Edit group chat…"));
    edit->setObjectName("group-menu-edit");
    connect(edit, &QAction::triggered, this, [self, thread] {
      if (self) self->open_group_dialog(thread);
    });
    QAction* im = menu->addAction(menu_icon(menu, "send"), tr_q("IM Channels…"));
    im->setObjectName("group-menu-im-channels");
    connect(im, &QAction::triggered, this, [self, thread] {
      if (self) self->open_group_im_channels(thread);
    });
    menu->addSeparator();
    QAction* del = menu->addAction(menu_icon(menu, "trash-2"), tr_q("Delete…"));
    del->setObjectName("group-menu-delete");
    // Deleting a group is confirmed by the host, as it concerns a thread; deleting a bot is
    // confirmed in confirm_delete_bot().
    connect(del, &QAction::triggered, this, [self, thread] {
      if (self && self->host_.confirm_delete_thread) self->host_.confirm_delete_thread(thread);
    });
  }
  return menu;
}

// Asks before deleting and sends the request only on a clear yes. A bot that is no longer in the
// state gets no prompt.
void BotDialogs::confirm_delete_bot(const std::string& id) {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  const std::optional<core::Bot> bot = state ? mirror_find_bot(*state, id) : std::nullopt;
  if (!bot) return;
  auto* box = new QMessageBox(host_.window);
  box->setObjectName("bot-delete-prompt");
  box->setIcon(QMessageBox::Warning);
  // QMessageBox detects rich text by itself, so a bot named "<b>x</b>" would otherwise appear as a
  // bold x and not under its real name.
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(core::i18n_translate_fmt("Delete the bot \u201c{name}\u201d?", {{"name", bot->name}})));
  box->setInformativeText(tr_q("This also deletes its conversations."));
  QPushButton* yes = box->addButton(tr_q("Delete"), QMessageBox::DestructiveRole);
  yes->setObjectName("bot-delete-confirm");
  box->addButton(tr_q("Cancel"), QMessageBox::RejectRole)->setObjectName("bot-delete-cancel");
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<BotDialogs> self(this);
  QPointer<QPushButton> confirm = yes;
  // This signal comes however the box is closed, so the button that was clicked decides and the
  // result code is ignored. The null check on the button matters: closing without a click may
  // leave clickedButton() null, which would equal a cleared pointer.
  connect(box, &QMessageBox::finished, this, [self, box, confirm, id](int) {
    if (!self || !confirm || box->clickedButton() != confirm) return;
    // The hub is looked up on confirmation, not when the box opens, since the connection may have
    // changed while the question stood.
    const HubRequests r = self->host_.requests();
    if (r.hub) act_and_report(r, tagged("DeleteBot", codec::Value(id)));
  });
  box->open();
}

// Empty when the state does not know the bot, in which case no IM dialog opens.
std::optional<ImDialogTarget> bot_im_target(const MirrorState& state, const std::string& bot_id) {
  std::optional<core::Bot> bot = mirror_find_bot(state, bot_id);
  if (!bot) return std::nullopt;
  ImDialogTarget t;
  t.kind = "bot";
  t.id = bot->id;
  t.name = bot->name;
  t.device = bot->device;
  return t;
}

// Goes from the thread to its group's id and then to a name. It is empty if the thread is unknown,
// has no group part, or that part yields no group id.
std::optional<ImDialogTarget> group_im_target(const MirrorState& state, uint64_t thread) {
  const core::Thread* t = mirror_thread(state, thread);
  if (!t || !t->group) return std::nullopt;
  std::optional<std::string> group = t->group->group();
  if (!group) return std::nullopt;
  ImDialogTarget target;
  target.kind = "group";
  target.id = *group;
  // The chat's title is the fallback: the loop below replaces it with the group's own name if the
  // group is in the state.
  target.name = t->title;
  for (const core::Group& g : mirror_groups(state))
    if (g.id == *group) {
      target.name = g.name;
      break;
    }
  target.device = t->machine;
  return target;
}

namespace {

// A host with its own way of showing IM channels takes over completely; otherwise the service
// dialog opens on the host's window.
void open_im_dialog(const BotDialogsHost& host, ImDialogTarget target) {
  if (host.open_im_channels) return host.open_im_channels(std::move(target));
  open_service_im_channel_dialog(host.window, std::move(target));
}

}  // namespace

void BotDialogs::open_bot_im_channels(const std::string& bot_id) {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  if (std::optional<ImDialogTarget> t = bot_im_target(*state, bot_id)) open_im_dialog(host_, std::move(*t));
}

void BotDialogs::open_group_im_channels(uint64_t thread) {
  const MirrorState* state = host_.state ? host_.state() : nullptr;
  if (!state) return;
  if (std::optional<ImDialogTarget> t = group_im_target(*state, thread)) open_im_dialog(host_, std::move(*t));
}

}  // namespace mirvane::desktop
