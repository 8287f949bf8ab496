/*
 * Builds the page's widgets once and then updates them in place from the state held in Settings.
 * The constructor wires the clicks to Settings and ends with a first refresh(); the click handlers
 * set no widget themselves, so a new tab or a copy shows when refresh() runs again. refresh()
 * tries three forms in order, loading, signed out and signed in, and returns early from the first
 * two. Device rows are not updated in place: they are dropped and built again when the devices
 * revision differs.
 */
#include "desktop/settings/script_page.h"

#include "core/links/webhook_bots/records.h"
#include "core/model/i18n/i18n.h"
#include "desktop/settings/page_parts.h"
#include "desktop/settings/script_rows.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// A tab's index is also its core::ScriptPlatform value: clicks cast it to the enum and refresh()
// compares it back. Reordering this table or the enum alone would make a tab select another
// platform's text.
constexpr std::array<std::pair<const char*, std::string_view>, 3> kTabs = {{
    {"script-tab-unix", "Linux / macOS"},
    {"script-tab-windows", "Windows (PowerShell)"},
    {"script-tab-agent", "Agent prompt"},
}};

}  // namespace

ScriptPage::ScriptPage(Settings& settings, RowBuilder row, QWidget* parent)
    : QWidget(parent), settings_(settings), row_(std::move(row)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  caption_ = line(this, "script-caption", true);
  layout->addWidget(caption_);
  go_cloud_ = button(this, "script-go-cloud-account", "Go to Cloud account");
  layout->addWidget(go_cloud_, 0, Qt::AlignLeft);
  QObject::connect(go_cloud_, &QPushButton::clicked, this,
                   [this] { settings_.select_page(SettingsPage::CloudAccount); });

  signed_in_ = new QWidget(this);
  auto* s = new QVBoxLayout(signed_in_);
  s->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(signed_in_);

  auto* card = new QFrame(signed_in_);
  card->setObjectName("script-command-card");
  card->setFrameShape(QFrame::StyledPanel);
  auto* cv = new QVBoxLayout(card);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  for (size_t i = 0; i < kTabs.size(); ++i) {
    tabs_[i] = button(card, kTabs[i].first, kTabs[i].second);
    // No button group makes the tabs exclusive: refresh() sets all three from the chosen platform.
    tabs_[i]->setCheckable(true);
    tabs_[i]->setCursor(Qt::PointingHandCursor);
    header->addWidget(tabs_[i]);
    QObject::connect(tabs_[i], &QPushButton::clicked, this,
                     [this, i] { settings_.select_script_platform(static_cast<core::ScriptPlatform>(i)); });
  }
  header->addStretch(1);
  copy_ = button(card, "copy-script-command", "Copy command");
  header->addWidget(copy_);
  // Reads command_text_ at the click, so it copies the text of the last refresh and not one
  // captured while the page was built.
  QObject::connect(copy_, &QPushButton::clicked, this, [this] { settings_.copy_script_text(command_text_); });
  cv->addLayout(header);
  failure_ = line(card, "script-command-error");
  failure_->setStyleSheet("color:#d0423a;");
  cv->addWidget(failure_);
  body_ = new QWidget(card);
  auto* bv = new QVBoxLayout(body_);
  bv->setContentsMargins(0, 0, 0, 0);
  auto* code = new QFrame(body_);
  code->setFrameShape(QFrame::StyledPanel);
  auto* ch = new QHBoxLayout(code);
  ch->setSpacing(8);
  sign_ = line(code, "script-prompt-sign", true);
  sign_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ch->addWidget(sign_, 0, Qt::AlignTop);
  command_ = line(code);
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ch->addWidget(command_, 1);
  bv->addWidget(code);
  description_ = line(body_, "script-description", true);
  bv->addWidget(description_);
  cv->addWidget(body_);
  s->addWidget(card);

  auto* head = new QHBoxLayout();
  title_ = line(signed_in_, "script-devices-title");
  QFont f = title_->font();
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  head->addWidget(title_, 1);
  refresh_ = button(signed_in_, "refresh-script-devices", "Refresh");
  head->addWidget(refresh_);
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] {
    // Checked again beside the disabled button, since the service may have become busy after the
    // last refresh().
    if (!settings_.device_service_busy()) settings_.measure_devices();
  });
  s->addSpacing(16);
  s->addLayout(head);
  auto* list = new QFrame(signed_in_);
  list->setFrameShape(QFrame::StyledPanel);
  auto* lv = new QVBoxLayout(list);
  rows_ = new QWidget(list);
  // The layout installs itself on rows_; refresh() and clear_children() reach it through
  // rows_->layout().
  new QVBoxLayout(rows_);
  rows_->layout()->setContentsMargins(0, 0, 0, 0);
  lv->addWidget(rows_);
  s->addWidget(list);
  layout->addStretch(1);
  // Must stay last: refresh() writes to the widgets made above.
  refresh();
}

void ScriptPage::refresh() {
  const auto& state = settings_.device_state();
  const bool in = state && state->account;
  caption_->setVisible(!in);
  // Hidden while the state is still unknown; it shows once a state has arrived that holds no
  // account.
  go_cloud_->setVisible(state && !in);
  signed_in_->setVisible(in);
  if (!state) {
    caption_->setText(tr_text("Loading…"));
    return;
  }
  if (!in) {
    caption_->setText(text(script_signed_out_caption(state->login)));
    return;
  }
  caption_->setVisible(true);
  caption_->setText(text(core::i18n_translate_fmt(
      "Run the command on your server or send the prompt to an agent there, then sign in with the same {site} "
      "account.",
      {{"site", std::string(core::kAccountSiteHost)}})));

  const core::ScriptPlatform platform = settings_.script_platform();
  for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setChecked(static_cast<size_t>(platform) == i);
  const bool copied = settings_.copy_feedback().has_value();
  // Built at each refresh: the installer address is read from the
  // environment every time.
  auto command = core::script_install_command(platform);
  copy_->setVisible(command.ok());
  failure_->setVisible(!command.ok());
  body_->setVisible(command.ok());
  if (!command.ok()) {
    failure_->setText(text(command.error().message()));
    // Without this the text of an earlier platform would stay behind the hidden copy button.
    command_text_.clear();
  } else {
    command_text_ = std::move(command).value();
    copy_->setText(text(script_copy_label(platform, copied)));
    const auto sign = script_prompt_sign(platform);
    sign_->setVisible(sign.has_value());
    if (sign) sign_->setText(text(*sign));
    // The one label is renamed with the platform: value 2 gives the element id
    // "script-command-text-2".
    command_->setObjectName(named("script-command-text", static_cast<size_t>(platform)));
    command_->setFont(platform == core::ScriptPlatform::Agent ? QFont()
                                                               : QFontDatabase::systemFont(QFontDatabase::FixedFont));
    command_->setText(text(command_text_));
    description_->setText(text(script_description(platform, copied)));
  }

  const bool busy = settings_.device_service_busy();
  refresh_->setText(tr_text(busy ? "Measuring…" : "Refresh"));
  refresh_->setEnabled(!busy);
  // rows_revision_ starts empty, which equals no revision, so the first signed-in refresh builds
  // the rows. Later ones with the same revision stop here and keep the row widgets, so a change to
  // the list has to come with a new revision.
  if (rows_revision_ == settings_.devices_revision()) return;
  rows_revision_ = settings_.devices_revision();
  // Old rows are hidden and leave the layout now but are deleted later, so a refresh() started by
  // a click inside a row does not destroy that row under its handler.
  clear_children(rows_);
  const DeviceList& list = settings_.devices();
  std::vector<Device> listed;
  // Stays empty unless the list is loaded, so the title counts 0 while loading and after a
  // failure.
  if (list.state == DeviceList::State::Loaded) listed = script_listed_devices(list.devices);
  title_->setText(text(core::i18n_translate_fmt("Connected devices ({n})", {{"n", std::to_string(listed.size())}})));
  if (list.state != DeviceList::State::Loaded || listed.empty()) {
    rows_->layout()->addWidget(device_list_line(
        rows_, "script-devices-text", list,
        core::i18n_translate_fmt(
            "No script-connected devices yet. Run the command above on a server and sign in with the same {site} "
            "account.",
            {{"site", std::string(core::kAccountSiteHost)}})));
    return;
  }
  // i is the place in the filtered list, not in settings_.devices().
  for (size_t i = 0; i < listed.size(); ++i) rows_->layout()->addWidget(row_(rows_, i, listed[i]));
}

}  // namespace mirvane::desktop
