/*
 * Builds the General page and keeps it in step with `Settings`: language, toolbar, this device's
 * port, start at login and running in the background. The constructor creates the widgets once,
 * with the message labels hidden, and ends in `refresh()`, which copies the current state into
 * them and can run again at each change. User actions go out through `SettingsHooks` or straight
 * to `Settings`. Parts that depend on a hook are built just when that hook is set, and the device
 * card stays hidden until a device state is there.
 */
#include "desktop/settings/general_page.h"

#include "core/model/i18n/i18n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// Adds a message label that takes no room until it is shown. `parent` owns it; the caller sets the
// text and decides when it appears.
QLabel* notice(QVBoxLayout* into, QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setVisible(false);
  into->addWidget(label);
  return label;
}

// Without a text the label is hidden and keeps its old words. An empty string still counts as a
// text and shows an empty label.
void show_text(QLabel* label, const std::optional<std::string>& text) {
  if (text) label->setText(QString::fromStdString(*text));
  label->setVisible(text.has_value());
}

// Each language by its own name, whatever the language shown.
constexpr const char* kNativeNames[] = {"English", "\u7b80\u4f53\u4e2d\u6587", "\u7e41\u9ad4\u4e2d\u6587",
                                        "\u65e5\u672c\u8a9e", "\ud55c\uad6d\uc5b4"};

// Takes the text from the menu's own items, so the button and the checked entry agree. The result
// is empty when no item is checked.
std::string language_label(const std::optional<std::string>& setting) {
  for (const LanguageMenuItem& item : language_menu_items(setting))
    if (item.checked) return item.label;
  return {};
}

}  // namespace

std::vector<LanguageMenuItem> language_menu_items(const std::optional<std::string>& setting) {
  const std::uint8_t chosen = core::i18n_language_from_setting(setting);
  const std::uint8_t system = core::i18n_system_language();
  std::vector<LanguageMenuItem> items;
  items.push_back({core::i18n_translate_owned("System") + " (" + kNativeNames[system < 5 ? system : 0] + ")", 255,
                   chosen == 255});
  for (std::uint8_t i = 0; i < 5; ++i) items.push_back({kNativeNames[i], i, chosen == i});
  return items;
}

GeneralPage::GeneralPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, "General");
  if (hooks_.set_language) {
    QVBoxLayout* language_card = add_card(layout, {});
    language_ = new QPushButton(this);
    language_->setObjectName("language-menu");
    QObject::connect(language_, &QPushButton::clicked, this, [this] {
      // popup() returns at once, so the menu has to live on after this handler; it deletes itself
      // when closed.
      QMenu* menu = language_menu();
      menu->popup(language_->mapToGlobal(QPoint(0, language_->height())));
    });
    add_row(language_card, "Language", "Follows the system unless you pick one.", language_);
  }
  if (hooks_.set_sidebar_layout) toolbar_ = std::make_unique<GeneralToolbar>(hooks_, settings_.keymap(), layout, this);
  // The section rows join the toolbar's card when there is one and otherwise get a card of the
  // same kind, so either hook works without the other.
  if (hooks_.sidebar_sections) add_section_rows(toolbar_ ? toolbar_->card() : add_card(layout, "Toolbar"));
  state_error_ = notice(layout, this, "device-state-error");

  // Wraps what needs a device state, so `refresh()` can hide it with one call.
  device_card_ = new QWidget(this);
  auto* device_layout = new QVBoxLayout(device_card_);
  device_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(device_card_);
  QVBoxLayout* card = add_card(device_layout, {});

  auto* port_control = new QWidget(this);
  auto* h = new QHBoxLayout(port_control);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  port_input_ = new QLineEdit(port_control);
  port_input_->setObjectName("device-port");
  port_input_->setFixedWidth(96);
  save_port_ = new QPushButton(tr_text("Save"), port_control);
  save_port_->setObjectName("save-device-port");
  h->addWidget(port_input_);
  h->addWidget(save_port_);
  // The text is passed on as typed; a refusal comes back through `peer_port_error()`.
  QObject::connect(save_port_, &QPushButton::clicked, this,
                   [this] { settings_.save_port(port_input_->text().toStdString()); });
  // The blank description holds the place for the text that `refresh()` writes from the state.
  port_description_ = add_row(card, "Device connection port", QStringLiteral(" "), port_control);
  managed_ = notice(card, this, "port-managed");
  managed_->setText(tr_text("Managed by MIRVANE_PEER_PORT."));
  saved_ = notice(card, this, "port-saved");
  saved_->setText(tr_text("Port saved. Restart the Mirvane background service to apply it."));
  port_error_ = notice(card, this, "port-error");
  listen_error_ = notice(card, this, "listen-error");

  login_ = new QCheckBox(this);
  login_->setObjectName("launch-at-login");
  // `toggled` also fires when code changes the box, so `refresh()` has to block signals or it
  // would write the value it just read back into `Settings`.
  QObject::connect(login_, &QCheckBox::toggled, this, [this](bool on) { settings_.set_login_start(on); });
  add_row(card, "Launch Mirvane at login", {}, login_);
  background_ = new QCheckBox(this);
  background_->setObjectName("run-in-background");
  QObject::connect(background_, &QCheckBox::toggled, this, [this](bool on) { settings_.set_run_in_background(on); });
  add_row(card, "Keep running after closing",
          tr_text("Threads, scheduled tasks and other devices' requests go on without a window. Quit Mirvane "
                  "Completely stops it."),
          background_);
  login_error_ = notice(card, this, "login-error");
  layout->addStretch(1);
  // Comes last because it uses the widgets created above.
  refresh();
}

// Built anew for each opening, so the check mark follows the current setting.
QMenu* GeneralPage::language_menu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("language-menu-items");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const std::vector<LanguageMenuItem> items =
      language_menu_items(hooks_.language ? hooks_.language() : std::nullopt);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 1) menu->addSeparator();
    QAction* action = menu->addAction(QString::fromStdString(items[i].label));
    action->setObjectName(QString("language-%1").arg(items[i].index));
    action->setCheckable(true);
    action->setChecked(items[i].checked);
    // Copied for the lambda, since `items` is gone by the time an entry is chosen.
    const std::uint8_t index = items[i].index;
    QObject::connect(action, &QAction::triggered, this, [this, index] {
      if (hooks_.set_language) hooks_.set_language(index);
      refresh();
    });
  }
  return menu;
}

void GeneralPage::refresh() {
  show_sections();
  if (toolbar_) toolbar_->refresh();
  if (language_)
    language_->setText(QString::fromStdString(language_label(hooks_.language ? hooks_.language() : std::nullopt)));
  const auto& state = settings_.device_state();
  device_card_->setVisible(state.has_value());
  // The error stands in for the card: it is shown while there is no state and hidden as soon as
  // there is one.
  show_text(state_error_, state ? std::nullopt : settings_.device_error());
  if (!state) return;

  // The flag is set at the first state even when no port is configured. With a default of 47100
  // and nothing configured, the field stays blank and shows 47100 as its placeholder.
  if (!port_filled_) {
    // Filled once; later renders keep what the user typed.
    port_filled_ = true;
    port_input_->setPlaceholderText(QString::number(state->default_port));
    if (state->configured_port) port_input_->setText(QString::number(*state->configured_port));
  }
  std::string description = core::i18n_translate_owned(
      "Leave blank to use the default. Restart the Mirvane background service to apply changes.");
  if (state->port)
    description += " " + core::i18n_translate_fmt("Listening on TCP {port}.", {{"port", std::to_string(*state->port)}});
  port_description_->setText(QString::fromStdString(description));
  // An override from the environment takes precedence over a saved port, so both field and button
  // are locked and the notice says why.
  const bool managed = state->port_override.has_value();
  port_input_->setEnabled(!managed);
  save_port_->setEnabled(!managed);
  managed_->setVisible(managed);
  saved_->setVisible(settings_.peer_port_saved());
  show_text(port_error_, settings_.peer_port_error());
  std::optional<std::string> listen;
  if (state->listen_error) listen = core::i18n_translate_owned("Could not listen for device connections.") + " " + *state->listen_error;
  show_text(listen_error_, listen);

  settings_.query_login_start();
  {
    const QSignalBlocker quiet(login_);
    // A value not known yet is shown as off, and the box is disabled below so that it cannot be
    // toggled from a guess.
    login_->setChecked(settings_.login_start_state() == LoginStartState::Known && settings_.login_start());
  }
  login_->setEnabled(settings_.login_start_state() == LoginStartState::Known);
  {
    const QSignalBlocker quiet(background_);
    // The same rule for an optional: no value shows as off and disabled.
    background_->setChecked(settings_.run_in_background().value_or(false));
  }
  background_->setEnabled(settings_.run_in_background().has_value());
  // One label serves both messages; `login_start_error()` goes first when both are set.
  show_text(login_error_, settings_.login_start_error() ? settings_.login_start_error() : settings_.login_start_failure());
}

}  // namespace mirvane::desktop
