/*
 * Builds the Cloud account page once and afterwards only shows, hides and relabels its widgets
 * from what Settings holds. Clicks go to Settings actions and change no widget themselves; their
 * effect appears when refresh() next runs. refresh() reads the device state, the error, the busy
 * flag and the open confirmation, and from them picks the signed-out, waiting, signed-in or
 * confirming look. The constructor ends with a refresh, so every widget it touches must exist by
 * then.
 */
#include "desktop/settings/cloud_account_page.h"

#include "core/links/connectors/pelluro_config.h"
#include "core/model/i18n/i18n.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
std::string site() { return std::string(core::kAccountSiteHost); }

// The object name is a fixed identifier, separate from the translated label, so a button can be
// found whatever the language.
QPushButton* button(QWidget* parent, const char* name, std::string_view label) {
  auto* b = new QPushButton(tr_text(label), parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

CloudAccountPage::CloudAccountPage(Settings& settings, QWidget* parent) : SettingsPageWidget(settings, parent) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, "Cloud account");
  auto* intro = new QLabel(text(core::i18n_translate_fmt(
                               "Sign in once with your {site} account for multi-device sync, Connectors, and Zari Bot.",
                               {{"site", site()}})),
                           this);
  intro->setWordWrap(true);
  intro->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(intro);
  error_ = new QLabel(this);
  error_->setObjectName("cloud-error");
  error_->setWordWrap(true);
  error_->setStyleSheet("color:#d0423a;");
  layout->addWidget(error_);
  loading_ = new QLabel(tr_text("Loading…"), this);
  loading_->setObjectName("cloud-loading");
  layout->addWidget(loading_);

  // Everything that needs a known device state sits in this one widget, so refresh() can hide it
  // all at once while the state is loading.
  content_ = new QWidget(this);
  auto* c = new QVBoxLayout(content_);
  c->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content_);
  auto* card = new QFrame(content_);
  card->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(card);
  row->setSpacing(12);
  dot_ = new QLabel(card);
  dot_->setObjectName("cloud-dot");
  dot_->setFixedSize(8, 8);
  row->addWidget(dot_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title_ = new QLabel(card);
  title_->setObjectName("cloud-title");
  QFont f = title_->font();
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  status_ = new QLabel(card);
  status_->setObjectName("cloud-status");
  status_->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(title_);
  texts->addWidget(status_);
  row->addLayout(texts, 1);
  cancel_sign_in_ = button(card, "cloud-cancel-sign-in", "Cancel");
  cancel_sign_in_->setFlat(true);
  // Created without a label because refresh() sets it: the text depends on whether a sign-in is
  // already waiting.
  sign_in_ = button(card, "cloud-sign-in", {});
  sign_out_ = button(card, "cloud-sign-out", "Sign out");
  // The question and its two buttons form one widget that takes the place of the "Sign out" button
  // in the same row.
  confirm_ = new QWidget(card);
  auto* ch = new QHBoxLayout(confirm_);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(8);
  auto* question = new QLabel(
      tr_text("Sign out? Multi-device sync, Connectors, and Zari Bot will stop working until you sign in again."),
      confirm_);
  question->setWordWrap(true);
  question->setForegroundRole(QPalette::PlaceholderText);
  auto* cancel_out = button(confirm_, "cloud-cancel-sign-out", "Cancel");
  cancel_out->setFlat(true);
  confirm_sign_out_ = button(confirm_, "cloud-confirm-sign-out", "Sign out");
  ch->addWidget(question, 1);
  ch->addWidget(cancel_out);
  ch->addWidget(confirm_sign_out_);
  row->addWidget(cancel_sign_in_);
  row->addWidget(sign_in_);
  row->addWidget(sign_out_);
  // Stretch 2 against 1 for the account texts favours the long question when spare width is shared
  // out.
  row->addWidget(confirm_, 2);
  c->addWidget(card);
  QObject::connect(sign_in_, &QPushButton::clicked, this, [this] { settings_.start_sign_in(); });
  QObject::connect(cancel_sign_in_, &QPushButton::clicked, this, [this] { settings_.cancel_sign_in(); });
  // Signing out takes two clicks: this one only asks for the confirmation, and the button inside
  // the question does the sign-out.
  QObject::connect(sign_out_, &QPushButton::clicked, this, [this] { settings_.ask_sign_out(); });
  QObject::connect(cancel_out, &QPushButton::clicked, this, [this] { settings_.cancel_confirm(); });
  QObject::connect(confirm_sign_out_, &QPushButton::clicked, this, [this] { settings_.sign_out(); });

  host_notice_ = new QLabel(content_);
  host_notice_->setObjectName("cloud-host-notice");
  host_notice_->setWordWrap(true);
  c->addWidget(host_notice_);

  QVBoxLayout* services = add_card(c, "Connected services");
  struct Shortcut {
    const char* title;
    const char* description;
    const char* id;
  };
  for (const Shortcut& s :
       {Shortcut{"Devices", "Sync devices and connect servers via script.", "cloud-open-devices"},
        Shortcut{"Connectors", "Connect third-party services for your agents to use in chat.", "cloud-open-connectors"},
        Shortcut{"Zari Bot", "Chat with Zari Bot or Cursor Automations via webhook relay.", "cloud-open-zari"}}) {
    auto* open = button(content_, s.id, "Open");
    add_row(services, s.title, tr_text(s.description), open);
    // The id chooses the target as well as the object name, so an id changed in the list above
    // must be changed here too.
    const bool devices = std::string_view(s.id) == "cloud-open-devices";
    const bool zari = std::string_view(s.id) == "cloud-open-zari";
    // The two flags are captured by value because the list of shortcuts is a temporary that is
    // gone long before a click.
    QObject::connect(open, &QPushButton::clicked, this, [this, devices, zari] {
      // Devices is a page of its own. The other two share the Integrations page, so their tab is
      // set before that page is selected.
      if (!devices) settings_.show_integrations_tab(zari ? IntegrationsTab::ZariBot : IntegrationsTab::Connectors);
      settings_.select_page(devices ? SettingsPage::Devices : SettingsPage::Integrations);
    });
  }
  layout->addStretch(1);
  refresh();
}

void CloudAccountPage::refresh() {
  const auto& state = settings_.device_state();
  // A device error takes precedence; the text of a failed sign-in is used only when there is none.
  std::optional<std::string> error = settings_.device_error();
  if (!error && state && state->login.kind == LoginStatus::Kind::Failed) error = state->login.text;
  error_->setText(error ? text(*error) : QString());
  error_->setVisible(error.has_value());
  loading_->setVisible(!state);
  content_->setVisible(state.has_value());
  // The lines below read through `state`, so nothing may use it before this return. The error
  // label is already set and can show beside "Loading…".
  if (!state) return;
  const bool busy = settings_.device_action_busy();
  const bool signed_in = state->account.has_value();
  const bool pending = state->login.kind == LoginStatus::Kind::Pending;
  // Grey means signed out, green signed in with the host on, and the highlight colour signed in
  // with the host in any other condition, a failed one included.
  const char* colour = "rgba(128,128,128,0.4)";
  if (signed_in) colour = state->account->host.kind == HostStatus::Kind::On ? "#22a05a" : "palette(highlight)";
  // A radius of 4 on the fixed 8 by 8 label makes the dot round.
  dot_->setStyleSheet(QString("border-radius:4px;background:%1;").arg(colour));
  if (signed_in) {
    const AccountStatus& a = *state->account;
    // Without an account name the server's name stands in as the title.
    title_->setText(text(a.account.value_or(a.server)));
    status_->setText(text(core::i18n_translate_fmt("Signed in · {server}", {{"server", a.server}})));
  } else {
    title_->setText(text(site()));
    status_->setText(tr_text(pending ? "Waiting for you to approve in the browser…" : "Not signed in"));
  }
  // Settings has one confirmation slot for different kinds of question, so the kind is compared as
  // well; a question of another kind leaves this page unchanged.
  const bool confirming = signed_in && settings_.confirm() &&
                          settings_.confirm()->kind == SettingsConfirm::Kind::SignOut;
  // While a sign-in waits, Cancel stands beside the sign-in button, which stays visible to open
  // the browser again. The busy flag does not disable Cancel.
  cancel_sign_in_->setVisible(!signed_in && pending);
  sign_in_->setVisible(!signed_in);
  sign_in_->setEnabled(!busy);
  sign_in_->setText(pending ? tr_text("Open the browser again")
                            : text(core::i18n_translate_fmt("Sign in with {site}", {{"site", site()}})));
  sign_out_->setVisible(signed_in && !confirming);
  sign_out_->setEnabled(!busy);
  confirm_->setVisible(confirming);
  confirm_sign_out_->setEnabled(!busy);
  // `signed_in` is tested first because the account may be read only when there is one.
  const bool host_failed = signed_in && state->account->host.kind == HostStatus::Kind::Failed;
  host_notice_->setVisible(host_failed);
  if (host_failed)
    host_notice_->setText(text(
        core::i18n_translate_fmt("Not reachable through the account: {err}", {{"err", state->account->host.text}})));
}

}  // namespace mirvane::desktop
