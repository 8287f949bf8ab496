/*
 * Draws the SSH server list and its editor from Settings, and sends each click or edit back to
 * Settings rather than changing the widgets' data itself. The constructor builds the fixed parts
 * and one editor card, then refresh() brings everything in line with the current state. Rows are
 * thrown away and rebuilt when a text key of their contents changes, while the editor card lives
 * as long as the page and is moved between the slot above the list and the edited row's place. Its
 * inputs are filled once per opening, so later refreshes leave typed text alone.
 */
#include "desktop/settings/ssh_servers_page.h"

#include "core/model/i18n/i18n.h"
#include "desktop/settings/page_parts.h"
#include "desktop/settings/ssh_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace mirvane::desktop {

namespace {

// Without a device state the user counts as signed out.
bool signed_in(const Settings& s) { return s.device_state() && s.device_state()->account; }

// Null when there is no device state or no entry for this id. The pointer leads into the state's
// own map, so use it at once and do not keep it.
const SshConnState* connection_of(const Settings& s, const std::string& id) {
  if (!s.device_state()) return nullptr;
  const auto& c = s.device_state()->ssh_connections;
  auto it = c.find(id);
  return it == c.end() ? nullptr : &it->second;
}

// A radius of 4 on an 8 by 8 label gives a full circle. The "dot" property carries the tone's
// name, so it can be read back without parsing the style sheet.
QLabel* dot(QWidget* parent, Tone tone) {
  auto* d = new QLabel(parent);
  d->setFixedSize(8, 8);
  d->setStyleSheet(QString("border-radius:4px;background:%1;").arg(tone_colour(tone)));
  d->setProperty("dot", tone_name(tone));
  return d;
}

QLabel* field_label(QWidget* parent, std::string_view label) {
  auto* l = new QLabel(tr_text(label), parent);
  QFont f = l->font();
  f.setWeight(QFont::Medium);
  l->setFont(f);
  return l;
}

}  // namespace

SshServersPage::SshServersPage(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* intro = line(this, "ssh-intro", true);
  intro->setText(tr_text(
      "Connect a server over SSH. Mirvane installs its background service automatically so you can use the agents "
      "on the server."));
  layout->addWidget(intro);
  error_ = line(this, "ssh-error");
  error_->setStyleSheet("color:#d0423a;");
  layout->addWidget(error_);

  title_ = line(this, "ssh-servers-title");
  refresh_ = button(this, "refresh-ssh-servers", "Refresh");
  add_ = button(this, "add-ssh-server", "Add");
  layout->addSpacing(8);
  layout->addLayout(list_header(title_, {refresh_, add_}));
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] { settings_.refresh_ssh_servers(); });
  // An open editor is left as it is, so its unsaved input is not replaced by an empty form.
  QObject::connect(add_, &QPushButton::clicked, this, [this] {
    if (!settings_.ssh_editor()) settings_.open_ssh_editor(std::nullopt);
  });

  // Holds the editor card while a server is being added and is empty otherwise. Giving the layout
  // its parent installs it on the widget, which is why layout() works on the next line.
  new_slot_ = new QWidget(this);
  new QVBoxLayout(new_slot_);
  new_slot_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new_slot_);

  auto* card = new QFrame(this);
  card->setFrameShape(QFrame::StyledPanel);
  card_ = card;
  auto* cl = new QVBoxLayout(card);
  rows_ = new QWidget(card);
  new QVBoxLayout(rows_);
  rows_->layout()->setContentsMargins(0, 0, 0, 0);
  cl->addWidget(rows_);
  empty_ = line(card, "ssh-empty", true);
  empty_->setText(tr_text(
      "No servers connected via SSH yet. Click Add to configure an SSH connection and it will appear here."));
  cl->addWidget(empty_);
  layout->addWidget(card);
  layout->addStretch(1);

  // The editor must exist before the first refresh(), which uses the card and its inputs without
  // null checks. It joins no layout here; refresh() places it.
  editor_ = build_editor();
  editor_->hide();
  refresh();
}

// Builds the card once and connects its controls. The texts and states that vary are left to
// refresh_editor().
QWidget* SshServersPage::build_editor() {
  auto* card = new QFrame(this);
  card->setObjectName("ssh-editor");
  card->setFrameShape(QFrame::StyledPanel);
  auto* v = new QVBoxLayout(card);
  v->setSpacing(12);
  editor_title_ = line(card, "ssh-editor-title");
  QFont f = editor_title_->font();
  f.setWeight(QFont::DemiBold);
  editor_title_->setFont(f);
  v->addWidget(editor_title_);

  auto input = [&](const char* name, std::string_view label, SshField field) {
    auto* col = new QVBoxLayout();
    col->setSpacing(4);
    // The password and identity inputs pass no label: only the input is hidden when another method
    // is chosen, so a label would stay behind.
    if (!label.empty()) col->addWidget(field_label(card, label));
    auto* in = new QLineEdit(card);
    in->setObjectName(name);
    col->addWidget(in);
    v->addLayout(col);
    // textEdited fires for the user's typing but not for setText(), so filling the inputs in
    // refresh_editor() does not report back as edits.
    QObject::connect(in, &QLineEdit::textEdited, this,
                     [this, field](const QString& t) { settings_.on_ssh_editor_input(field, t.toStdString()); });
    QObject::connect(in, &QLineEdit::returnPressed, this, [this] { settings_.save_ssh_server(); });
    return in;
  };
  name_ = input("ssh-display-name", "Display name", SshField::Name);
  host_ = input("ssh-host", "Host", SshField::Host);
  host_->setPlaceholderText(tr_text("example.com or me@example.com"));
  port_ = input("ssh-port", "SSH port (optional)", SshField::Port);
  port_->setPlaceholderText("22");

  v->addWidget(field_label(card, "Authentication"));
  auto* choices = new QHBoxLayout();
  choices->setSpacing(4);
  // The order must match the values of core::SshAuth, because refresh_editor() compares the enum
  // value with the button's index.
  constexpr std::array<std::pair<core::SshAuth, std::string_view>, 3> kAuth = {{
      {core::SshAuth::Default, "Automatic"},
      {core::SshAuth::Password, "Password"},
      {core::SshAuth::Identity, "Identity file"},
  }};
  for (size_t i = 0; i < kAuth.size(); ++i) {
    auth_[i] = new QPushButton(tr_text(kAuth[i].second), card);
    auth_[i]->setObjectName(named("ssh-auth", i));
    auth_[i]->setCheckable(true);
    choices->addWidget(auth_[i]);
    QObject::connect(auth_[i], &QPushButton::clicked, this,
                     [this, auth = kAuth[i].first] { settings_.set_ssh_auth(auth); });
  }
  choices->addStretch(1);
  v->addLayout(choices);
  password_ = input("ssh-password", {}, SshField::Password);
  password_->setEchoMode(QLineEdit::Password);
  identity_ = input("ssh-identity", {}, SshField::Identity);
  identity_->setPlaceholderText("~/.ssh/id_ed25519");
  auth_hint_ = line(card, "ssh-auth-hint", true);
  v->addWidget(auth_hint_);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  status_ = line(card, "ssh-editor-status");
  actions->addWidget(status_, 1);
  test_ = button(card, "test-ssh-server", "Test connection");
  auto* cancel = button(card, "cancel-ssh-server", "Cancel");
  cancel->setFlat(true);
  save_ = button(card, "save-ssh-server", "Done");
  save_->setDefault(true);
  actions->addWidget(test_);
  actions->addWidget(cancel);
  actions->addWidget(save_);
  v->addLayout(actions);
  QObject::connect(test_, &QPushButton::clicked, this, [this] { settings_.test_ssh_server(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { settings_.close_ssh_editor(); });
  QObject::connect(save_, &QPushButton::clicked, this, [this] { settings_.save_ssh_server(); });
  return card;
}

// Updates the card from the editor state. refresh() calls it each time, before deciding whether
// the rows need redrawing.
void SshServersPage::refresh_editor() {
  const auto& e = settings_.ssh_editor();
  if (!e) return;
  // Fill only when a new opening is seen. Setting the text on each refresh would move the cursor
  // to the end and drop the undo history while the user types. filled_for_ starts at 0, so an
  // opening needs a number other than 0 to be filled.
  if (filled_for_ != e->opening) {
    filled_for_ = e->opening;
    name_->setText(text(e->form.name));
    host_->setText(text(e->form.host));
    port_->setText(text(e->form.port));
    password_->setText(text(e->form.password));
    identity_->setText(text(e->form.identity));
    name_->setFocus();
  }
  const SshEditorView view = ssh_editor_view(*e);
  editor_title_->setText(text(view.title));
  // Locked during a save, so the form on screen cannot drift from the one being saved.
  for (QLineEdit* in : {name_, host_, port_, password_, identity_}) in->setEnabled(!e->saving);
  for (size_t i = 0; i < auth_.size(); ++i) {
    // The buttons are checkable but not in an exclusive group, so a click toggles just the one
    // clicked. This loop is what leaves only the chosen method checked.
    auth_[i]->setChecked(static_cast<size_t>(e->form.auth) == i);
    auth_[i]->setEnabled(!e->saving);
  }
  password_->setVisible(e->form.auth == core::SshAuth::Password);
  identity_->setVisible(e->form.auth == core::SshAuth::Identity);
  auth_hint_->setText(text(view.auth_hint));
  if (view.status)
    set_tone(status_, *view.status);
  else
    status_->clear();
  test_->setText(text(view.test_label));
  test_->setEnabled(view.test_enabled);
  save_->setEnabled(view.save_enabled);
}

// Describes what the rows show as one string, so that a plain comparison can tell whether to
// redraw. With no editor, no account, no confirmation and no servers it is "-|false||". Anything
// new that server_row() shows must be added here, or the row will keep its old look.
std::string SshServersPage::rows_key() const {
  std::string key;
  const auto& e = settings_.ssh_editor();
  // Only which server is edited counts here: "+" for a new one, "-" for no editor. Typing, test
  // results and saving stay out, so they do not rebuild the rows.
  key += fmt::format("{}|{}|{}|", e ? e->editing_id.value_or("+") : "-", signed_in(settings_),
                     settings_.confirm() ? settings_.confirm()->payload + std::to_string(int(settings_.confirm()->kind))
                                         : "");
  for (const core::SshServer& s : settings_.ssh_servers()) {
    // The sign-in method and identity file are not drawn, but the edit button holds a copy of the
    // record, so a change in them has to rebuild the row too.
    key += fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}", s.id, s.name, ssh_server_address(s), s.core,
                       static_cast<int>(s.auth), s.identity_file.value_or(""));
    if (const SshConnState* c = connection_of(settings_, s.id)) key += fmt::format("\x1f{}{}", int(c->kind), c->text);
    if (auto it = settings_.ssh_share_status().find(s.id); it != settings_.ssh_share_status().end())
      key += fmt::format("\x1f{}{}", int(it->second.kind), it->second.message);
    key += '\x1e';
  }
  return key;
}

// Builds one row from scratch. The index only names the widgets; the handlers carry the server's
// id or record, so a click still means the same server if the list order changes before the next
// redraw.
QWidget* SshServersPage::server_row(size_t i, const core::SshServer& s) {
  auto* block = new QWidget(rows_);
  block->setObjectName(named("ssh-server", i));
  auto* v = new QVBoxLayout(block);
  v->setContentsMargins(0, 12, 0, 12);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  auto* col = new QVBoxLayout();
  col->setSpacing(2);
  auto* first = new QHBoxLayout();
  first->setSpacing(8);
  auto* name = line(block);
  name->setObjectName(named("ssh-server-name", i));
  name->setText(text(s.name));
  first->addWidget(name);
  const SshConnState* conn = connection_of(settings_, s.id);
  if (conn) {
    const ToneText label = ssh_connection_label(*conn);
    auto* d = dot(block, label.tone);
    d->setObjectName(named("ssh-server-dot", i));
    first->addWidget(d);
    auto* l = line(block, nullptr, true);
    l->setObjectName(named("ssh-server-state", i));
    l->setText(text(label.text));
    first->addWidget(l);
  }
  first->addStretch(1);
  col->addLayout(first);
  auto* address = line(block, nullptr, true);
  address->setObjectName(named("ssh-server-address", i));
  address->setText(text(ssh_server_address(s)));
  col->addWidget(address);
  const bool in = signed_in(settings_);
  auto share = settings_.ssh_share_status().find(s.id);
  const bool sharing = share != settings_.ssh_share_status().end() && share->second.kind == ShareStatus::Kind::Sharing;
  if (in && share != settings_.ssh_share_status().end()) {
    auto* l = line(block);
    l->setObjectName(named("ssh-share-status", i));
    // ssh_share_line() returns a value for each kind of status, which this dereference relies on.
    set_tone(l, *ssh_share_line(share->second));
    col->addWidget(l);
  }
  // The label beside the name says only that the connection failed; this extra line gives the
  // reason.
  if (conn && conn->kind == SshConnState::Kind::Failed) {
    auto* l = line(block);
    l->setObjectName(named("ssh-server-failure", i));
    set_tone(l, ToneText{conn->text, Tone::Danger});
    col->addWidget(l);
  }
  row->addLayout(col, 1);
  const auto& confirm = settings_.confirm();
  // Both kind and payload are compared, since a confirmation of another kind may be open with its
  // own payload.
  const bool confirming =
      confirm && confirm->kind == SettingsConfirm::Kind::RemoveSshServer && confirm->payload == s.id;
  // While the removal question is open, the row's own buttons are left out and the question box
  // under the row takes their place.
  if (!confirming) {
    if (in) {
      auto* b = new QPushButton(tr_text("Share with my account"), block);
      b->setObjectName(named("share-ssh-server", i));
      b->setToolTip(tr_text("Let devices on my Mirvane account run agents on this server."));
      b->setEnabled(!sharing);
      QObject::connect(b, &QPushButton::clicked, this, [this, id = s.id] { settings_.share_ssh_server(id); });
      row->addWidget(b);
    }
    auto* edit = icon_button(block, "pencil", tr_text("Edit connection"));
    edit->setObjectName(named("edit-ssh-server", i));
    QObject::connect(edit, &QPushButton::clicked, this, [this, s] { settings_.open_ssh_editor(s); });
    row->addWidget(edit);
    auto* remove = icon_button(block, "trash-2", tr_text("Delete connection"));
    remove->setObjectName(named("remove-ssh-server", i));
    QObject::connect(remove, &QPushButton::clicked, this, [this, id = s.id] { settings_.ask_remove_ssh_server(id); });
    row->addWidget(remove);
  }
  v->addLayout(row);
  if (confirming)
    v->addWidget(confirm_box(
        block, i, text(ssh_remove_question(s)), [this] { settings_.cancel_confirm(); },
        [this, id = s.id] { settings_.confirm_remove_ssh_server(id); }));
  return block;
}

// Brings the page in line with Settings. The header and editor are updated on each call; the rows
// and the editor's position only when the key differs.
void SshServersPage::refresh() {
  const auto& err = settings_.ssh_error();
  error_->setText(err ? text(*err) : QString());
  error_->setVisible(err.has_value());
  const auto& servers = settings_.ssh_servers();
  title_->setText(text(core::i18n_translate_fmt("Connected servers ({n})", {{"n", std::to_string(servers.size())}})));
  const bool busy = settings_.device_service_busy();
  refresh_->setText(tr_text(busy ? "Refreshing…" : "Refresh"));
  refresh_->setEnabled(!busy);
  const auto& e = settings_.ssh_editor();
  add_->setEnabled(!e);
  refresh_editor();

  const std::string key = rows_key();
  // rows_drawn_ starts unset, so the constructor's call gets past this check and draws the rows.
  if (rows_drawn_ == key) return;
  rows_drawn_ = key;
  // Keep the editor out of the widgets about to be dropped.
  editor_->hide();
  // Changing the parent takes the card out of its old layout and hides it, so each placement below
  // calls show() again. The inputs keep their text because the card itself is not rebuilt.
  editor_->setParent(this);
  clear_children(rows_);
  clear_children(new_slot_);
  const bool adding = e && !e->editing_id;
  if (adding) {
    new_slot_->layout()->addWidget(editor_);
    editor_->show();
  }
  for (size_t i = 0; i < servers.size(); ++i) {
    // An unset editing_id equals no id, so adding a server replaces no row. If the edited id is
    // not in the list, the card stays hidden.
    if (e && e->editing_id == servers[i].id) {
      auto* holder = new QWidget(rows_);
      auto* h = new QVBoxLayout(holder);
      h->setContentsMargins(0, 8, 0, 8);
      h->addWidget(editor_);
      editor_->show();
      rows_->layout()->addWidget(holder);
    } else {
      rows_->layout()->addWidget(server_row(i, servers[i]));
    }
  }
  empty_->setVisible(servers.empty());
  // Hidden only when the list is empty and a server is being added, so the "no servers" text does
  // not sit under the open editor.
  card_->setVisible(!servers.empty() || !adding);
}

}  // namespace mirvane::desktop
