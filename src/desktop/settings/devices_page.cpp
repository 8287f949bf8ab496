/*
 * Shows the Devices settings page: this computer's card, pairing requests, the panel for
 * connecting by code, the list of devices, and the SSH and script sub-pages. The fixed widgets are
 * built once in the constructor, and refresh() then copies the state held by Settings into them.
 * Clicks go the other way: handlers call Settings and leave the widgets alone, so a result appears
 * with the next refresh(). Request boxes and device rows are the exception to the fixed widgets,
 * as they are thrown away and rebuilt when their data changes. One name editor is shared by this
 * computer's card and the rows, so it has to be taken out of a row before the rows are cleared.
 */
#include "desktop/settings/devices_page.h"

#include "desktop/settings/page_parts.h"
#include "desktop/settings/script_page.h"
#include "desktop/settings/ssh_servers_page.h"

#include "core/links/connectors/pelluro_config.h"
#include "core/model/i18n/i18n.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QSysInfo>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

std::string site() { return std::string(core::kAccountSiteHost); }

// The colour's name is kept in the dynamic property "dot" and compared on the next call. A new
// label has no such property, reads as an empty string and so gets its style the first time.
void set_dot(QLabel* dot, StatusDot colour) {
  const char* name = colour == StatusDot::Success ? "success" : colour == StatusDot::Warning ? "warning" : "muted";
  // A new style sheet polishes the dot and lays its parents out again: a
  // dot that keeps its colour is left as it is.
  if (dot->property("dot").toString() == QLatin1String(name)) return;
  const char* css = colour == StatusDot::Success   ? "#22a05a"
                    : colour == StatusDot::Warning ? "#d49a1c"
                                                   : "rgba(128,128,128,0.4)";
  // An 8 pixel square with a 4 pixel corner radius draws as a circle.
  dot->setFixedSize(8, 8);
  dot->setStyleSheet(QString("border-radius:4px;background:%1;").arg(css));
  dot->setProperty("dot", name);
}

}  // namespace

// Builds the widgets with placeholder or empty text and ends with refresh(), which touches nearly
// every member. A new widget that refresh() uses must therefore be created before that last call.
// Ownership follows Qt's parent tree, so nothing is deleted by hand.
DevicesPage::DevicesPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, "Devices");
  error_ = line(this, "device-error");
  error_->setStyleSheet("color:#d0423a;");
  layout->addWidget(error_);
  // Sits above the sub-page buttons and outside content_, so a pairing request is seen whichever
  // sub-page is open.
  requests_ = new QWidget(this);
  new QVBoxLayout(requests_);
  requests_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(requests_);
  auto* switcher = new QHBoxLayout();
  switcher->setSpacing(4);
  constexpr std::array<std::string_view, 3> kSubpages = {"Account connection", "SSH connection", "Script connection"};
  // The position in kSubpages is cast to DevicesSubpage here and compared the same way in
  // refresh(). Labels and enum values must stay in the same order, or a button opens the wrong
  // sub-page.
  for (size_t i = 0; i < kSubpages.size(); ++i) {
    subpages_[i] = new QPushButton(tr_text(kSubpages[i]), this);
    subpages_[i]->setObjectName(named("devices-subpage", i));
    // A click flips a checkable button by itself. refresh() sets the three again from Settings, so
    // a second click on the open sub-page does not leave it unchecked for good.
    subpages_[i]->setCheckable(true);
    switcher->addWidget(subpages_[i]);
    QObject::connect(subpages_[i], &QPushButton::clicked, this,
                     [this, i] { settings_.select_devices_subpage(static_cast<DevicesSubpage>(i)); });
  }
  switcher->addStretch(1);
  layout->addLayout(switcher);
  ssh_ = new SshServersPage(settings_, this);
  ssh_->setObjectName("devices-ssh");
  layout->addWidget(ssh_);
  // The script sub-page draws its devices with the same device_row() as the list, so texts,
  // buttons and handlers are shared. A change to a row shows in both places.
  script_ = new ScriptPage(
      settings_,
      [this](QWidget* parent, size_t i, const Device& d) {
        QWidget* row = device_row(i, d);
        // device_row() creates the block under rows_. Moving it to the given parent ties its
        // lifetime to that widget instead of the list.
        row->setParent(parent);
        return row;
      },
      this);
  script_->setObjectName("devices-script");
  layout->addWidget(script_);
  loading_ = line(this, "devices-loading", true);
  loading_->setText(tr_text("Loading…"));
  layout->addWidget(loading_);

  // Holds the parts that need the service's state. refresh() keeps it hidden until there is one
  // and shows the loading line meanwhile.
  content_ = new QWidget(this);
  auto* c = new QVBoxLayout(content_);
  c->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_);
  auto* intro = line(content_, "devices-intro", true);
  intro->setText(text(core::i18n_translate_fmt(
      "Sign in with the same {site} account or pair with an authorization code to use agents across your devices.",
      {{"site", site()}})));
  c->addWidget(intro);

  // The name editor, shared by this device and the rows.
  name_editor_ = new QWidget(this);
  auto* e = new QHBoxLayout(name_editor_);
  e->setContentsMargins(0, 0, 0, 0);
  e->setSpacing(8);
  name_input_ = new QLineEdit(name_editor_);
  name_input_->setObjectName("name-input");
  name_input_->setFixedWidth(200);
  auto* save = button(name_editor_, "save-name", "Save");
  auto* cancel = button(name_editor_, "cancel-name", "Cancel");
  e->addWidget(name_input_);
  e->addWidget(save);
  e->addWidget(cancel);
  name_editor_->hide();
  // Save and Enter do the same thing. The text is read when the handler runs, and closing the
  // editor is left to the rename state in Settings.
  QObject::connect(save, &QPushButton::clicked, this, [this] { settings_.rename_device(name_input_->text().toStdString()); });
  QObject::connect(name_input_, &QLineEdit::returnPressed, this,
                   [this] { settings_.rename_device(name_input_->text().toStdString()); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { settings_.cancel_rename(); });

  build_device_card(c);
  account_notice_ = line(content_, "account-notice");
  c->addWidget(account_notice_);

  list_header_ = line(content_, "connected-devices");
  refresh_ = button(content_, "refresh-devices", "Refresh");
  connect_ = button(content_, "connect-device", "Connect a device");
  c->addSpacing(16);
  c->addLayout(list_header(list_header_, {refresh_, connect_}));
  // The button is greyed out only at the next refresh(), so the busy check also covers a second
  // click that comes before it.
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] {
    if (!settings_.device_service_busy()) settings_.measure_devices();
  });
  QObject::connect(connect_, &QPushButton::clicked, this, [this] {
    if (!settings_.pairing()) settings_.open_pairing();
  });
  build_connect_panel(c);

  auto* list_card = new QFrame(content_);
  list_card->setFrameShape(QFrame::StyledPanel);
  auto* lc = new QVBoxLayout(list_card);
  // A widget of its own inside the card, so the rows can be cleared without touching the frame
  // around them.
  rows_ = new QWidget(list_card);
  auto* rl = new QVBoxLayout(rows_);
  rl->setContentsMargins(0, 0, 0, 0);
  lc->addWidget(rows_);
  c->addWidget(list_card);
  layout->addStretch(1);

  // Built once and kept hidden; refresh_qr() opens it when Settings holds an invite to show.
  qr_dialog_ = new QDialog(this);
  qr_dialog_->setObjectName("invite-qr-dialog");
  qr_dialog_->setWindowTitle(tr_text("Scan to connect"));
  qr_dialog_->setFixedWidth(360);
  auto* q = new QVBoxLayout(qr_dialog_);
  auto* frame = new QFrame(qr_dialog_);
  // A fixed white background keeps a light margin around the code in a dark theme too, which
  // scanners need to find its edges.
  frame->setStyleSheet("background:white;border-radius:8px;");
  auto* fl = new QVBoxLayout(frame);
  fl->setContentsMargins(12, 12, 12, 12);
  qr_image_ = new QLabel(frame);
  qr_image_->setObjectName("invite-qr-image");
  qr_image_->setFixedSize(240, 240);
  fl->addWidget(qr_image_);
  q->addWidget(frame, 0, Qt::AlignHCenter);
  auto* qr_hint = line(qr_dialog_, nullptr, true);
  qr_hint->setAlignment(Qt::AlignHCenter);
  qr_hint->setText(tr_text(
      "Scan it with the device that should connect, then accept its request here. The code works for 10 minutes "
      "and replaces the code copied before."));
  q->addWidget(qr_hint);
  // Runs when the user closes the dialog. Settings has to forget the invite then, or the next
  // refresh_qr() would find it and open the dialog again.
  QObject::connect(qr_dialog_, &QDialog::finished, this, [this](int) { settings_.close_invite_qr(); });
  refresh();
}

// Builds the card for this computer: name, sharing, encrypted-only mode and the authorization
// code. Texts that depend on state are left blank here and filled in by refresh_self().
void DevicesPage::build_device_card(QVBoxLayout* into) {
  auto* card = new QFrame(content_);
  card->setFrameShape(QFrame::StyledPanel);
  auto* cl = new QVBoxLayout(card);
  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  self_dot_ = new QLabel(card);
  self_dot_->setObjectName("self-dot");
  head->addWidget(self_dot_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  // Holds either the name button or the name editor, whichever refresh_self() finds in use.
  self_name_slot_ = new QWidget(card);
  auto* slot = new QHBoxLayout(self_name_slot_);
  slot->setContentsMargins(0, 0, 0, 0);
  self_name_ = button(self_name_slot_, "self-name", {});
  self_name_->setFlat(true);
  self_name_->setCursor(Qt::PointingHandCursor);
  slot->addWidget(self_name_);
  slot->addStretch(1);
  texts->addWidget(self_name_slot_);
  self_caption_ = line(card, "self-caption", true);
  texts->addWidget(self_caption_);
  head->addLayout(texts, 1);
  go_cloud_ = button(card, "devices-go-cloud-account", "Go to Cloud account");
  head->addWidget(go_cloud_);
  cl->addLayout(head);
  QObject::connect(go_cloud_, &QPushButton::clicked, this, [this] { settings_.select_page(SettingsPage::CloudAccount); });

  share_ = new QCheckBox(card);
  share_->setObjectName("share-agents");
  share_description_ = add_row(cl, "Share this machine", QStringLiteral(" "), share_);
  // toggled also fires when code changes the box, not just the user. That is why refresh_self()
  // blocks the signal while it copies the state in.
  QObject::connect(share_, &QCheckBox::toggled, this, [this](bool on) { settings_.set_hosting(on); });

  strict_ = new QCheckBox(card);
  strict_->setObjectName("strict");
  add_row(cl, "Only end-to-end encrypted devices",
          tr_text("Devices in the account that are not connected by code can no longer reach this one. Encrypted "
                  "ones keep working, directly or through the cloud."),
          strict_);
  // Read after add_row(), because until then the checkbox's parent is the card. refresh_self()
  // hides this widget, and with the card stored here the whole card would vanish.
  strict_row_ = strict_->parentWidget();
  QObject::connect(strict_, &QCheckBox::toggled, this, [this](bool on) { settings_.set_strict(on); });

  auto* codes = new QWidget(card);
  auto* ch = new QHBoxLayout(codes);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(8);
  auto* qr = button(codes, "invite-qr", "QR code");
  copy_invite_ = button(codes, "copy-invite", "Copy");
  ch->addWidget(qr);
  ch->addWidget(copy_invite_);
  invite_description_ = add_row(cl, "Authorization code", QStringLiteral(" "), codes);
  // Both buttons only ask Settings for a code. The dialog opens later in refresh_qr(), and the
  // label turns to "Copied" in refresh_self().
  QObject::connect(qr, &QPushButton::clicked, this, [this] { settings_.show_invite_qr(); });
  QObject::connect(copy_invite_, &QPushButton::clicked, this, [this] { settings_.copy_invite_code(); });
  into->addWidget(card);
}

// Creates the widgets for every stage of pairing at once: pasting a code, contacting, waiting and
// connected. refresh_panel() then shows the ones that fit, so moving between stages builds nothing
// and keeps the typed code.
void DevicesPage::build_connect_panel(QVBoxLayout* into) {
  panel_ = new QFrame(content_);
  panel_->setObjectName("connect-panel");
  panel_->setFrameShape(QFrame::StyledPanel);
  auto* p = new QVBoxLayout(panel_);
  p->setContentsMargins(16, 16, 16, 16);
  p->setSpacing(12);
  auto* title = new QLabel(tr_text("Connect a device"), panel_);
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  p->addWidget(title);
  panel_contacting_ = line(panel_, "connect-contacting", true);
  panel_contacting_->setText(tr_text("Contacting the other device…"));
  p->addWidget(panel_contacting_);
  panel_paste_ = new QWidget(panel_);
  auto* pp = new QVBoxLayout(panel_paste_);
  pp->setContentsMargins(0, 0, 0, 0);
  auto* hint = line(panel_paste_, nullptr, true);
  hint->setText(tr_text("Paste the other device's authorization code (Settings → Devices on that machine)."));
  pp->addWidget(hint);
  auto* row = new QHBoxLayout();
  code_input_ = new QLineEdit(panel_paste_);
  code_input_->setObjectName("pairing-code");
  code_input_->setPlaceholderText(QStringLiteral("mirvane1.…"));
  auto* next = button(panel_paste_, "submit-connect", "Next");
  row->addWidget(code_input_, 1);
  row->addWidget(next);
  pp->addLayout(row);
  p->addWidget(panel_paste_);
  QObject::connect(next, &QPushButton::clicked, this, [this] { settings_.pair_with_code(code_input_->text().toStdString()); });
  QObject::connect(code_input_, &QLineEdit::returnPressed, this,
                   [this] { settings_.pair_with_code(code_input_->text().toStdString()); });
  panel_asked_ = line(panel_, "connect-asked");
  p->addWidget(panel_asked_);
  panel_code_ = line(panel_, "connect-security-code", true);
  p->addWidget(panel_code_);
  panel_connected_ = line(panel_, "connect-connected");
  p->addWidget(panel_connected_);
  panel_error_ = line(panel_, "connect-error");
  panel_error_->setStyleSheet("color:#d0423a;");
  p->addWidget(panel_error_);
  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  // One button for both endings: refresh_panel() renames it to "Done" once pairing has finished,
  // and the handler stays the same.
  close_link_ = button(panel_, "close-link", "Cancel");
  close_link_->setFlat(true);
  footer->addWidget(close_link_);
  p->addLayout(footer);
  QObject::connect(close_link_, &QPushButton::clicked, this, [this] { settings_.close_pairing(); });
  into->addWidget(panel_);
}

// Puts the shared editor into `into` if the device `id` is being renamed, and returns whether it
// did so the caller can leave out the name button. With no rename open, renaming() is empty and
// equals no id. The layout must already belong to a widget, since its parentWidget() becomes the
// editor's parent.
bool DevicesPage::place_name_editor(const std::string& id, QLayout* into) {
  if (settings_.renaming() != id) return false;
  // Moved only when it sits elsewhere. setParent() hides a widget, so doing this at each refresh
  // would take the focus from someone typing.
  if (name_editor_->parentWidget() != into->parentWidget()) {
    name_editor_->setParent(into->parentWidget());
    into->addWidget(name_editor_);
  }
  // Needed after a move, since setParent() leaves the widget hidden.
  name_editor_->show();
  // The text is set only when the edited device changes. Going from device A to device B loads B's
  // name, while later refreshes on B leave what has been typed so far.
  if (editor_for_ != settings_.renaming()) {
    // Opened (or moved) just now: it starts from the device's name.
    editor_for_ = settings_.renaming();
    name_input_->setText(text(settings_.rename_text()));
    name_input_->setFocus();
  }
  return true;
}

// Brings the page in line with Settings and can be called at any time, with or without a device
// state. The order counts: the editor is parked first, then rows are rebuilt, and only then is
// this computer's card updated.
void DevicesPage::refresh() {
  const auto& state = settings_.device_state();
  std::optional<std::string> error = settings_.device_error();
  // A failed sign-in is shown only if Settings has no error of its own, as there is one line for
  // both.
  if (!error && state && state->login.kind == LoginStatus::Kind::Failed) error = state->login.text;
  error_->setText(error ? text(*error) : QString());
  error_->setVisible(error.has_value());
  // The rows are drawn again only when what they show changed (the state
  // poll's answers leave them).
  const bool rows_changed = rows_revision_ != settings_.devices_revision();
  // Also done without a state, because the rows are then marked as out of date below.
  if (rows_changed || !state) {
    // Keep the editor out of the widgets about to be rebuilt.
    name_editor_->hide();
    // Qt deletes children with their parent. An editor left in a row would go with it, and
    // name_editor_ would point to freed memory.
    name_editor_->setParent(this);
  }
  // Cleared only when no rename is open. Typed text thus survives a rebuild of the rows, and
  // renaming the same device again later starts from its current name.
  if (!settings_.renaming()) editor_for_.reset();
  refresh_requests();
  const DevicesSubpage sub = settings_.devices_subpage();
  for (size_t i = 0; i < subpages_.size(); ++i) subpages_[i]->setChecked(static_cast<size_t>(sub) == i);
  const bool list = sub == DevicesSubpage::Devices;
  ssh_->setVisible(sub == DevicesSubpage::SshServers);
  script_->setVisible(sub == DevicesSubpage::Script);
  // The two sub-pages are refreshed only while they are the chosen one. What a hidden one holds
  // may be old, but choosing it updates it in the same pass that shows it.
  if (sub == DevicesSubpage::SshServers) ssh_->refresh();
  if (sub == DevicesSubpage::Script) script_->refresh();
  loading_->setVisible(list && !state);
  content_->setVisible(list && state.has_value());
  if (state) {
    // For the list, this is the only path that redraws a row. Whatever a row displays, including
    // the open editor or a confirmation, appears only once devices_revision() has moved.
    if (rows_changed) {
      refresh_rows();
      rows_revision_ = settings_.devices_revision();
    }
    refresh_self();
    refresh_panel();
  } else {
    // Forgets the drawn revision, so the next state redraws the rows even if the revision number
    // is still the same.
    rows_revision_.reset();
  }
  // Runs whether or not there is a state and on any sub-page, since the dialog depends only on the
  // invite in Settings.
  refresh_qr();
}

// Rebuilds the request boxes only when the list differs from the one last drawn. Replacing them at
// each refresh could swap a button between press and release, and the click would be lost.
void DevicesPage::refresh_requests() {
  const auto& state = settings_.device_state();
  std::optional<std::vector<PairRequest>> now;
  if (state) now = state->requests;
  if (now == requests_shown_) return;
  // Stored before the early return below, so losing the state clears the boxes once and the next
  // call finds nothing to do. `now` is moved from here, which is why the loop reads the state
  // again.
  requests_shown_ = std::move(now);
  clear_children(requests_);
  if (!state) return;
  for (size_t i = 0; i < state->requests.size(); ++i) {
    const PairRequest& r = state->requests[i];
    auto* box = new QFrame(requests_);
    box->setFrameShape(QFrame::StyledPanel);
    auto* h = new QHBoxLayout(box);
    auto* texts = new QVBoxLayout();
    auto* asks = line(box, nullptr);
    asks->setObjectName(named("request", i));
    asks->setText(text(core::i18n_translate_fmt("{name} asks to connect to this device", {{"name", r.name}})));
    auto* code = line(box, nullptr, true);
    code->setText(text(core::i18n_translate_fmt("Security code: {code} (the same on both screens)", {{"code", r.code}})));
    texts->addWidget(asks);
    texts->addWidget(code);
    h->addLayout(texts, 1);
    auto* decline = new QPushButton(tr_text("Decline"), box);
    decline->setObjectName(named("decline-request", i));
    auto* accept = new QPushButton(tr_text("Accept"), box);
    accept->setObjectName(named("accept-request", i));
    h->addWidget(decline);
    h->addWidget(accept);
    // The key is copied into the handler, as the request that `r` refers to may be gone from the
    // state by the time of the click.
    QObject::connect(decline, &QPushButton::clicked, this, [this, key = r.public_key] { settings_.decline_request(key); });
    QObject::connect(accept, &QPushButton::clicked, this, [this, key = r.public_key] { settings_.accept_request(key); });
    requests_->layout()->addWidget(box);
  }
}

// Updates this computer's card, the notice below it and the two list buttons. It needs a device
// state: the optional is read without a check, and refresh() calls this only when it is set.
void DevicesPage::refresh_self() {
  const DeviceServiceState& state = *settings_.device_state();
  const bool signed_in = state.account.has_value();
  // Stands in while the list is not loaded or has no entry for this computer. A rename started
  // then is passed on with the id "self".
  std::string id = "self";
  // Without a listed self entry: the name this computer goes by.
  std::string name = QSysInfo::machineHostName().toStdString();
  const DeviceList& list = settings_.devices();
  if (list.state == DeviceList::State::Loaded)
    for (const Device& d : list.devices)
      if (d.is_self) {
        id = d.id;
        name = d.name;
        break;
      }
  // `signed_in` is tested first because state.account is empty otherwise. Signed in but not
  // hosting through the account still gives a grey dot.
  set_dot(self_dot_, signed_in && state.account->host.kind == HostStatus::Kind::On ? StatusDot::Success
                                                                                     : StatusDot::Muted);
  self_name_->setText(text(name) + QStringLiteral(" ✎"));
  // The handler carries id and name by value and has to be replaced when they change. Without the
  // disconnect each refresh would add one more, and a single click would start the rename many
  // times over.
  QObject::disconnect(self_name_, &QPushButton::clicked, nullptr, nullptr);
  QObject::connect(self_name_, &QPushButton::clicked, this, [this, id, name] { settings_.start_rename(id, name); });
  // The button and the editor share one slot, so the button is hidden exactly while the editor is
  // in it.
  self_name_->setVisible(!place_name_editor(id, self_name_slot_->layout()));
  // Being signed in wins over a pending login, which in turn wins over "Not signed in".
  self_caption_->setText(tr_text(signed_in                                        ? "This device"
                                 : state.login.kind == LoginStatus::Kind::Pending ? "Waiting for you to approve in the browser…"
                                                                                  : "Not signed in"));
  go_cloud_->setVisible(!signed_in);
  {
    // setChecked() emits toggled when the value changes. Unblocked, copying the state in would
    // call set_hosting() as if the user had clicked.
    const QSignalBlocker quiet(share_);
    share_->setChecked(state.hosting);
  }
  share_description_->setText(tr_text(state.hosting ? "Your other devices can run agents and see threads here while the "
                                                      "Mirvane background service is running."
                                                    : "Your other devices cannot run agents here or see its threads."));
  // Hides label, description and checkbox together, unless this computer is signed in and
  // state.verified is not zero.
  strict_row_->setVisible(signed_in && state.verified != 0);
  {
    // Same reason as for the sharing box: without it, showing the state would call set_strict().
    const QSignalBlocker quiet(strict_);
    strict_->setChecked(state.strict);
  }
  // While a code is still valid the line counts down in minutes rounded up, so 61 seconds left
  // reads "within 2 min". Without one it explains how to get a code.
  invite_description_->setText(
      state.invite_left_secs
          ? text(core::i18n_translate_fmt(
                "Copied. Paste it into “Connect a device” on your other machine within {minutes} min.",
                {{"minutes", std::to_string(invite_minutes_left(*state.invite_left_secs))}}))
          : tr_text("Copy a code and paste it into “Connect a device” on your other machine; it works for 10 minutes."));
  copy_invite_->setText(tr_text(settings_.invite_copied() ? "Copied" : "Copy"));
  // The account is looked at only after `signed_in`, and the message further down relies on this
  // flag for the same reason.
  const bool host_failed = signed_in && state.account->host.kind == HostStatus::Kind::Failed;
  account_notice_->setVisible(host_failed);
  if (host_failed)
    account_notice_->setText(text(
        core::i18n_translate_fmt("Not reachable through the account: {err}", {{"err", state.account->host.text}})));
  refresh_->setEnabled(!settings_.device_service_busy());
  refresh_->setText(tr_text(settings_.device_service_busy() ? "Measuring…" : "Refresh"));
  connect_->setEnabled(!settings_.pairing());
}

// Shows the stage that pairing is in. Without a request it is contacting while busy and the paste
// field otherwise; with one it is waiting, or connected once done. An error line can appear next
// to any of them.
void DevicesPage::refresh_panel() {
  const auto& pairing = settings_.pairing();
  panel_->setVisible(pairing.has_value());
  if (!pairing) return;
  // pairing_opens() differs from the value seen last when the panel was opened anew. The field is
  // emptied only then, so refreshes during typing leave the code alone.
  if (panel_opens_seen_ != settings_.pairing_opens()) {
    panel_opens_seen_ = settings_.pairing_opens();
    code_input_->clear();
    code_input_->setFocus();
  }
  const bool asked = pairing->request.has_value();
  const bool contacting = !asked && settings_.pairing_busy();
  panel_contacting_->setVisible(contacting);
  panel_paste_->setVisible(!asked && !contacting);
  // A request that is done moves from these two lines to the connected one, so they are never
  // shown together.
  panel_asked_->setVisible(asked && !settings_.pairing_done());
  panel_code_->setVisible(asked && !settings_.pairing_done());
  panel_connected_->setVisible(asked && settings_.pairing_done());
  if (asked) {
    const PairRequest& r = *pairing->request;
    panel_asked_->setText(text(core::i18n_translate_fmt(
        "Asked {name} to connect. Waiting for someone there to accept in Settings → Devices…", {{"name", r.name}})));
    panel_code_->setText(
        text(core::i18n_translate_fmt("Security code: {code} (the same on both screens)", {{"code", r.code}})));
    panel_connected_->setText(text(core::i18n_translate_fmt(
        "Connected to {name}. Its threads show up in the sidebar when it shares them.", {{"name", r.name}})));
  }
  panel_error_->setVisible(pairing->error.has_value());
  if (pairing->error) panel_error_->setText(text(*pairing->error));
  close_link_->setText(tr_text(settings_.pairing_done() ? "Done" : "Cancel"));
}

// Builds one complete row for `d` and returns it without adding it to a layout; that is up to the
// caller. `i` goes only into object names, while handlers use the device's id or key, so a changed
// order cannot aim a click at another device.
QWidget* DevicesPage::device_row(size_t i, const Device& d) {
  auto* block = new QWidget(rows_);
  block->setObjectName(named("device-row", i));
  auto* v = new QVBoxLayout(block);
  v->setContentsMargins(0, 12, 0, 12);
  v->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  auto* dot = new QLabel(block);
  dot->setObjectName(named("device-dot", i));
  set_dot(dot, device_status_dot(d));
  row->addWidget(dot);
  auto* col_w = new QWidget(block);
  auto* col = new QVBoxLayout(col_w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  auto* name_slot = new QWidget(col_w);
  auto* ns = new QHBoxLayout(name_slot);
  ns->setContentsMargins(0, 0, 0, 0);
  // If this device is being renamed, the editor takes the slot and no name button is made at all.
  if (!place_name_editor(d.id, ns)) {
    auto* name = new QPushButton(text(d.name) + QStringLiteral(" ✎"), name_slot);
    name->setObjectName(named("device-name", i));
    name->setFlat(true);
    name->setCursor(Qt::PointingHandCursor);
    // Id and name are copied because `d` refers to an element of the caller's list, which in
    // refresh_rows() is a local that is gone before any click.
    QObject::connect(name, &QPushButton::clicked, this, [this, id = d.id, n = d.name] { settings_.start_rename(id, n); });
    ns->addWidget(name);
  }
  ns->addStretch(1);
  col->addWidget(name_slot);
  auto* summary_row = new QHBoxLayout();
  summary_row->setSpacing(8);
  auto* summary = line(col_w, nullptr, true);
  summary->setObjectName(named("device-summary", i));
  // Without the hook a device counts as supporting bots, so the summary does not call it an older
  // version.
  const bool bots = !hooks_.device_supports_bots || hooks_.device_supports_bots(d.id);
  summary->setText(text(device_summary(d, bots)));
  summary_row->addWidget(summary);
  const auto badges = device_route_badges(d);
  for (size_t b = 0; b < badges.size(); ++b) {
    auto* badge = new QLabel(text(badges[b].text), col_w);
    // Only the first of two badges is named "route-direct". A single badge is "route" whichever
    // way it goes, and so is the second of a pair.
    badge->setObjectName(named(b == 0 && badges.size() == 2 ? "route-direct" : "route", i));
    badge->setProperty("active", badges[b].active);
    badge->setStyleSheet(badges[b].active ? "padding:0 6px;border-radius:6px;background:palette(midlight);"
                                          : "padding:0 6px;border-radius:6px;");
    summary_row->addWidget(badge);
  }
  summary_row->addStretch(1);
  col->addLayout(summary_row);
  if (auto note = device_reachability_note(d)) {
    auto* n = line(col_w, nullptr, true);
    n->setObjectName(named("device-note", i));
    n->setText(text(*note));
    col->addWidget(n);
  }
  // One call settles the failure line, the label and whether there is a button. After a failure
  // the row gets both the red line and a retry button.
  const UpdateControl update = device_update_control(d, settings_.remote_updates(), settings_.latest_server_version());
  if (update.failure_line) {
    auto* f = line(col_w, nullptr);
    f->setObjectName(named("update-failed", i));
    f->setStyleSheet("color:#d0423a;");
    f->setText(text(*update.failure_line));
    col->addWidget(f);
  }
  row->addWidget(col_w, 1);
  using UK = UpdateControl::Kind;
  // Restarting and scheduled updates leave nothing to click and become plain text. Offer and retry
  // are buttons with the same handler, and Updating is that button disabled.
  if (update.kind == UK::Restarting || update.kind == UK::Scheduled) {
    auto* l = line(block, nullptr, true);
    l->setObjectName(named("update-state", i));
    l->setText(text(update.text));
    row->addWidget(l);
  } else if (update.kind != UK::None) {
    auto* b = new QPushButton(text(update.text), block);
    b->setObjectName(named("update-device", i));
    b->setEnabled(update.kind != UK::Updating);
    QObject::connect(b, &QPushButton::clicked, this, [this, id = d.id] { settings_.update_device(id); });
    row->addWidget(b);
  }
  switch (device_encryption_control(d)) {
    case EncryptionControl::On: {
      auto* b = new QPushButton(tr_text("End-to-end encrypted"), block);
      b->setObjectName(named("e2e-on", i));
      b->setFlat(true);
      // Stays visible but disabled for a device reached by pairing alone, where switching
      // encryption off would cut the only link.
      b->setEnabled(device_encryption_switchable(d));
      // Reads the peer without a check, so On must be returned only for a device that has one. The
      // click just asks; unpairing happens from the confirmation box.
      QObject::connect(b, &QPushButton::clicked, this, [this, key = d.peer->public_key] { settings_.ask_unpair(key); });
      row->addWidget(b);
      break;
    }
    case EncryptionControl::Off: {
      auto* b = new QPushButton(tr_text("Turn on end-to-end encryption"), block);
      b->setObjectName(named("e2e-off", i));
      // There is no peer and so no key yet, which is why pairing starts from the account device's
      // id.
      QObject::connect(b, &QPushButton::clicked, this, [this, id = d.id] { settings_.pair_with_account_device(id); });
      row->addWidget(b);
      break;
    }
    case EncryptionControl::None: break;
  }
  // An open confirmation takes the place of the removal buttons, so the same question cannot be
  // asked twice from one row.
  const auto confirmation = device_confirmation(d, settings_.confirm());
  if (!confirmation) {
    const DeviceActions actions = device_actions(d);
    if (actions.remove_peer) {
      auto* b = new QPushButton(tr_text(actions.remove_is_cancel ? "Cancel" : "Remove"), block);
      b->setObjectName(named("remove-peer", i));
      b->setFlat(true);
      // `pending` tells Settings whether this withdraws an unanswered request or removes an
      // accepted peer. The key is read unchecked, so remove_peer requires a device with a peer.
      QObject::connect(b, &QPushButton::clicked, this, [this, key = d.peer->public_key, pending = actions.remove_is_cancel] {
        settings_.remove_peer(key, pending);
      });
      row->addWidget(b);
    }
    if (actions.revoke) {
      auto* b = icon_button(block, "trash-2", tr_text("Remove"));
      b->setObjectName(named("revoke-device", i));
      b->setEnabled(!settings_.device_action_busy());
      QObject::connect(b, &QPushButton::clicked, this, [this, id = d.id] { settings_.ask_revoke(id); });
      row->addWidget(b);
    }
  }
  v->addLayout(row);
  if (confirmation) {
    // Copied so that the box acts on what it asked about, even if Settings has since moved on.
    // Reading the optional is fine here because no confirmation text exists without one.
    const SettingsConfirm confirm = *settings_.confirm();
    v->addWidget(confirm_box(
        block, i, text(*confirmation), [this] { settings_.cancel_confirm(); },
        [this, confirm] {
          // Only Unpair and Revoke produce a confirmation text, so the other branch means Revoke.
          // The payload is a public key in the first case and a device id in the second.
          if (confirm.kind == SettingsConfirm::Kind::Unpair)
            settings_.unpair_device(confirm.payload);
          else
            settings_.revoke_device(confirm.payload);
        }));
  }
  return block;
}

// Throws the old rows away and builds new ones. The name editor must be out of them by now, which
// refresh() sees to.
void DevicesPage::refresh_rows() {
  clear_children(rows_);
  const DeviceList& list = settings_.devices();
  std::vector<Device> listed;
  // Until the list is loaded `listed` stays empty, and the header reads "Connected devices (0)".
  if (list.state == DeviceList::State::Loaded) listed = listed_devices(list.devices);
  list_header_->setText(text(core::i18n_translate_fmt("Connected devices ({n})", {{"n", std::to_string(listed.size())}})));
  auto* layout = rows_->layout();
  // A list that is not loaded and one with nothing to show both end in a single line of text. The
  // list itself is passed along with the hint for the empty case.
  if (list.state != DeviceList::State::Loaded || listed.empty()) {
    layout->addWidget(device_list_line(
        rows_, "devices-list-text", list,
        core::i18n_translate_fmt(
            "No connected devices yet. Sign in with the same {site} account on another device, or click Connect a "
            "device to pair with an authorization code.",
            {{"site", site()}})));
    return;
  }
  for (size_t i = 0; i < listed.size(); ++i) layout->addWidget(device_row(i, listed[i]));
}

// Opens, updates or hides the dialog to match the invite in Settings. Repeated calls with the same
// code change nothing.
void DevicesPage::refresh_qr() {
  const auto& qr = settings_.invite_qr();
  if (!qr) {
    // Forgetting the code makes the next invite draw its image again, even if the code is the
    // same.
    qr_shown_.clear();
    if (qr_dialog_->isVisible()) {
      // With the dialog's signals blocked, hiding it cannot run the finished handler. Settings has
      // already dropped the invite, so there is nothing left to close.
      const QSignalBlocker quiet(qr_dialog_);
      qr_dialog_->hide();
    }
    return;
  }
  // The image is drawn only when the code changes, since this runs at each refresh.
  if (qr_shown_ != qr->code) {
    qr_shown_ = qr->code;
    QSvgRenderer renderer(QByteArray::fromStdString(qr->svg));
    const qreal ratio = devicePixelRatioF();
    // Drawn in real screen pixels to stay sharp: at a ratio of 2 the image is 480 × 480 and still
    // takes up 240 × 240 on the page.
    QImage image(QSize(240, 240) * ratio, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so whatever the SVG leaves unpainted needs a background
    // first.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter has to let go of the image before it is changed and copied below.
    painter.end();
    // Set after drawing, which worked in raw pixels. It tells the label to show the larger image
    // at its logical size.
    image.setDevicePixelRatio(ratio);
    qr_image_->setPixmap(QPixmap::fromImage(image));
  }
  // open() returns at once instead of waiting for the dialog to close, so refresh() can finish.
  // The check avoids opening a dialog that is already up.
  if (!qr_dialog_->isVisible()) qr_dialog_->open();
}

}  // namespace mirvane::desktop
