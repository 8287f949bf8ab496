#include "desktop/settings/automation_page.h"

#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "desktop/settings/page_parts.h"
#include "platform/computer_use.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace mirvane::desktop {

namespace {

constexpr std::array<const char*, 2> kTabs = {"Browser Use", "Computer Use"};

// A positive badge (primary text on a faint primary ground) or a neutral one.
QLabel* badge(QWidget* parent, const char* name, std::string_view label, bool positive) {
  auto* b = new QLabel(tr_text(label), parent);
  b->setObjectName(name);
  b->setProperty("positive", positive);
  b->setStyleSheet(positive ? "color:palette(highlight);background:rgba(37,99,235,0.14);border-radius:8px;padding:2px 8px;"
                            : "color:palette(placeholder-text);background:rgba(128,128,128,0.14);border-radius:8px;"
                              "padding:2px 8px;");
  return b;
}

QCheckBox* switch_box(QWidget* parent, const char* id, bool on, bool enabled) {
  auto* s = new QCheckBox(parent);
  s->setObjectName(id);
  s->setChecked(on);
  s->setEnabled(enabled);
  return s;
}

// A row description that is built here rather than translated as a key.
void describe(QLabel* description, const std::string& t) {
  description->setText(text(t));
  description->setVisible(true);
}

std::string json_of(const std::optional<base::codec::Value>& v) {
  if (!v) return "-";
  auto j = base::codec::to_json(*v);
  return j.ok() ? *j : "?";
}

}  // namespace

AutomationPage::AutomationPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks) {
  auto* layout = new QVBoxLayout(this);
  device_ = new SettingsDevicePicker("Automation", DevicePageKind::Automation, this);
  device_->chosen = [this](const AgentDevice& d) { settings_.automation().select_device(d); };
  layout->addWidget(device_);

  auto* strip = new QFrame(this);
  strip->setObjectName("automation-tabs");
  strip->setStyleSheet("#automation-tabs{border-bottom:1px solid palette(mid);}");
  auto* tabs = new QHBoxLayout(strip);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(20);
  for (int i = 0; i < 2; ++i) {
    tabs_[i] = new QPushButton(tr_text(kTabs[static_cast<size_t>(i)]), strip);
    tabs_[i]->setObjectName(kTabs[static_cast<size_t>(i)]);
    tabs_[i]->setCheckable(true);
    tabs_[i]->setFlat(true);
    QObject::connect(tabs_[i], &QPushButton::clicked, this, [this, i] { settings_.automation().set_tab(i); });
    tabs->addWidget(tabs_[i]);
  }
  tabs->addStretch(1);
  layout->addWidget(strip);

  auto* section = new QHBoxLayout();
  caption_ = line(this, "automation-caption", true);
  section->addWidget(caption_, 1);
  refresh_ = button(this, "refresh-automation", "Refresh");
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] { settings_.automation().load(); });
  section->addWidget(refresh_);
  layout->addLayout(section);

  notice_ = line(this, "automation-notice");
  notice_->setStyleSheet("background:rgba(128,128,128,0.12);padding:6px;border-radius:6px;");
  layout->addWidget(notice_);
  error_ = line(this, "automation-error");
  error_->setStyleSheet("color:#d0423a;border:1px solid #d0423a;padding:6px;border-radius:6px;");
  layout->addWidget(error_);

  card_ = new QFrame(this);
  card_->setObjectName("automation-card");
  static_cast<QFrame*>(card_)->setFrameShape(QFrame::StyledPanel);
  auto* card_layout = new QVBoxLayout(card_);
  card_layout->setContentsMargins(14, 10, 14, 10);
  layout->addWidget(card_);
  layout->addStretch(1);
}

std::string AutomationPage::card_view() const {
  const SettingsAutomation& a = settings_.automation();
  std::string view = a.device().value_or("\x01") + "|" + std::to_string(a.tab()) + (a.busy() ? "b" : "-") +
                     (a.error() ? "e" : "-") + "|";
  if (auto policy = base::codec::to_json(a.policy().to_json_value()); policy.ok()) view += *policy;
  return view + json_of(a.browser_status()) + json_of(a.permissions());
}

void AutomationPage::refresh() {
  if (settings_.page() != SettingsPage::Automation) return;
  SettingsAutomation& a = settings_.automation();
  a.load_if_needed();

  device_->show_mirror(settings_.agents().mirror(), DevicePageKind::Automation, a.device(), a.busy());
  for (int i = 0; i < 2; ++i) {
    const bool selected = i == a.tab();
    tabs_[i]->setChecked(selected);
    QFont f = tabs_[i]->font();
    f.setWeight(selected ? QFont::Medium : QFont::Normal);
    tabs_[i]->setFont(f);
    tabs_[i]->setStyleSheet(selected ? "border:none;border-bottom:2px solid palette(highlight);padding:6px 0;"
                                     : "border:none;color:palette(placeholder-text);padding:6px 0;");
  }

  const bool first_load = a.loading() && !a.loaded();
  caption_->setText(first_load ? tr_text("Loading…")
                               : tr_text(a.tab() == 0 ? "Configure browser automation on the selected device."
                                                      : "Configure desktop app control on the selected device."));
  refresh_->setEnabled(!a.loading() && !a.busy());
  notice_->setVisible(!first_load && a.notice().has_value());
  notice_->setText(text(a.notice().value_or("")));
  error_->setVisible(!first_load && a.error().has_value());
  error_->setText(text(a.error().value_or("")));
  card_->setVisible(!first_load);
  if (first_load) return;

  const std::string view = card_view();
  if (view == shown_) return;
  shown_ = view;
  clear_children(card_);
  auto* card = static_cast<QVBoxLayout*>(card_->layout());
  if (a.tab() == 0)
    build_browser_card(card);
  else
    build_computer_card(card);
}

void AutomationPage::build_browser_card(QVBoxLayout* card) {
  SettingsAutomation& a = settings_.automation();
  const BrowserUseState view = browser_view(a.browser_status());
  const core::Policy& p = a.policy();
  const bool busy = a.busy();

  auto* header = new QWidget(card_);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(tr_text("Browser Use"), header);
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  h->addWidget(title, 1);
  h->addWidget(view.connected ? badge(header, "browser-badge", "Extension connected", true)
                              : badge(header, "browser-badge", "Extension not installed", false));
  card->addWidget(header);

  auto* use = switch_box(card_, "browser-use-enabled", view.connected && p.browser_use_enabled,
                         view.connected && !busy);
  QObject::connect(use, &QCheckBox::toggled, this,
                   [this](bool on) { settings_.automation().set_switch("browser_use_enabled", on); });
  describe(add_row(card, "Operate your browser (Chrome Extension)", {}, use), browser_use_description(view));
  if (view.connected) {
    auto* sites = switch_box(card_, "browser-auto-allow", p.browser_auto_allow_sites, !busy);
    QObject::connect(sites, &QCheckBox::toggled, this,
                     [this](bool on) { settings_.automation().set_switch("browser_auto_allow_sites", on); });
    add_row(card, "Auto-allow website origins",
            tr_text("Skip per-site confirmation popups when agents use your Chrome browser."), sites);
  }
  auto* headless = switch_box(card_, "headless-browser-enabled", p.headless_browser_enabled,
                              view.headless_ready && !busy);
  QObject::connect(headless, &QCheckBox::toggled, this,
                   [this](bool on) { settings_.automation().set_switch("headless_browser_enabled", on); });
  describe(add_row(card, "Headless Browser (Chromium)", {}, headless), headless_description(view));
  build_allowed(card, "Always-allowed websites", p.allowed_sites, "revoke-site", true);
}

void AutomationPage::build_computer_card(QVBoxLayout* card) {
  SettingsAutomation& a = settings_.automation();
  const PermissionsView view = permissions_view(a.permissions());
  const core::Policy& p = a.policy();
  const bool busy = a.busy();
  const bool chosen = a.device().has_value();

  auto* header = new QWidget(card_);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(tr_text("Computer Use (macOS)"), header);
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  h->addWidget(title, 1);
  if (view.supported) {
    const bool ready = view.accessibility && view.screen_recording;
    h->addWidget(ready ? badge(header, "computer-badge", "Permissions ready", true)
                       : badge(header, "computer-badge", "Permissions required", false));
  }
  card->addWidget(header);

  auto* use = switch_box(card_, "computer-use-enabled", p.computer_use_enabled, view.supported && !busy);
  QObject::connect(use, &QCheckBox::toggled, this,
                   [this](bool on) { settings_.automation().set_switch("computer_use_enabled", on); });
  describe(add_row(card, "Enable Computer Use", {}, use),
           computer_status_line(a.permissions(), chosen, a.error().has_value()));
  auto* apps = switch_box(card_, "computer-auto-allow", p.computer_auto_allow_apps, view.supported && !busy);
  QObject::connect(apps, &QCheckBox::toggled, this,
                   [this](bool on) { settings_.automation().set_switch("computer_auto_allow_apps", on); });
  add_row(card, "Auto-allow desktop apps",
          tr_text("Skip per-app approval prompts (terminals, password managers, and System Settings stay blocked)."),
          apps);

  if (view.supported) {
    auto* perms = new QWidget(card_);
    auto* ph = new QHBoxLayout(perms);
    ph->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(text(core::i18n_translate_fmt("macOS Permissions ({app})", {{"app", view.app}})), perms);
    QFont hf = heading->font();
    hf.setWeight(QFont::Medium);
    heading->setFont(hf);
    ph->addWidget(heading, 1);
    auto* check = button(perms, "check-computer-perms", "Check Permissions");
    check->setEnabled(!busy);
    QObject::connect(check, &QPushButton::clicked, this, [this] { settings_.automation().check_permissions(false); });
    ph->addWidget(check);
    card->addWidget(perms);

    struct PermissionLine {
      PermissionRow row;
      const char* title;
      const char* description;
      bool granted;
      const char* id;
    };
    const std::array<PermissionLine, 2> rows = {{
        {PermissionRow::Accessibility, "Accessibility",
         "Required to inspect UI elements and click or type in desktop apps.", view.accessibility, "open-macos-ax"},
        {PermissionRow::ScreenRecording, "Screen Recording",
         "Required to capture window screenshots for visual understanding.", view.screen_recording, "open-macos-sr"},
    }};
    for (const PermissionLine& line : rows) {
      auto* row = new QFrame(card_);
      row->setStyleSheet("QFrame{background:rgba(128,128,128,0.10);border-radius:6px;}");
      auto* rh = new QHBoxLayout(row);
      auto* texts = new QVBoxLayout();
      texts->addWidget(new QLabel(tr_text(line.title), row));
      auto* desc = new QLabel(tr_text(line.description), row);
      desc->setWordWrap(true);
      desc->setForegroundRole(QPalette::PlaceholderText);
      texts->addWidget(desc);
      rh->addLayout(texts, 1);
      rh->addWidget(line.granted ? badge(row, "permission-badge", "Granted", true)
                                 : badge(row, "permission-badge", "Not granted", false));
      if (shows_open_system_settings(line.granted, chosen, platform::computer_use_supported())) {
        auto* open = button(row, line.id, "Open System Settings");
        open->setEnabled(!busy);
        const PermissionRow which = line.row;
        QObject::connect(open, &QPushButton::clicked, this, [this, which] {
          settings_.automation().open_system_settings(which, hooks_.open_address);
        });
        rh->addWidget(open);
      }
      card->addWidget(row);
    }
  }
  build_allowed(card, "Always-allowed apps", p.allowed_apps, "revoke-app", false);
}

void AutomationPage::build_allowed(QVBoxLayout* card, const char* caption, const std::vector<std::string>& entries,
                                   const char* id, bool site) {
  if (entries.empty()) return;
  auto* heading = new QLabel(tr_text(caption), card_);
  heading->setForegroundRole(QPalette::PlaceholderText);
  card->addWidget(heading);
  const bool busy = settings_.automation().busy();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* row = new QFrame(card_);
    row->setStyleSheet("QFrame{background:rgba(128,128,128,0.10);border-radius:6px;}");
    auto* h = new QHBoxLayout(row);
    auto* entry = new QLabel(row);
    entry->setTextFormat(Qt::PlainText);
    entry->setText(text(entries[i]));
    h->addWidget(entry, 1);
    auto* revoke = new QPushButton(tr_text("Revoke"), row);
    revoke->setObjectName(named(id, i));
    revoke->setEnabled(!busy);
    QObject::connect(revoke, &QPushButton::clicked, this, [this, value = entries[i], site] {
      if (site)
        settings_.automation().revoke_site(value);
      else
        settings_.automation().revoke_app(value);
    });
    h->addWidget(revoke);
    card->addWidget(row);
  }
}

}  // namespace mirvane::desktop
