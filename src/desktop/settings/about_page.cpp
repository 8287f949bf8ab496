#include "desktop/settings/about_page.h"

#include "core/model/version.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

base::Result<std::string> checked_web_address(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end != std::string_view::npos) {
    std::string scheme(address.substr(0, scheme_end));
    for (char& c : scheme)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((scheme == "http" || scheme == "https") && address.size() > scheme_end + 3) return std::string(address);
  }
  return base::Error(core::i18n_translate_owned("refusing to open an address that is not a web address"));
}

AboutPage::AboutPage(Settings& settings, const SettingsHooks& hooks, bool more, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks), links_(more ? hooks.more_links : hooks.about_links) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, more ? "More from Us" : "About");
  if (!more) {
    auto* name = new QLabel(QStringLiteral("Mirvane"), this);
    QFont f = name->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    name->setFont(f);
    layout->addWidget(name);
    add_hint(layout, core::i18n_translate_fmt("Version {version}", {{"version", core::kVersion}}));
    if (hooks.available_update && hooks.update_status) {
      offer_ = hooks.available_update;
      status_ = hooks.update_status;
      update_button_ = new QPushButton(this);
      QObject::connect(update_button_, &QPushButton::clicked, this, [request = hooks.request_update] {
        if (request) request();
      });
      layout->addWidget(update_button_, 0, Qt::AlignLeft);
      update_line_ = new QLabel(this);
      update_line_->setObjectName("update-status");
      update_line_->setWordWrap(true);
      layout->addWidget(update_line_);
      offer_connection_ = offer_->changed.connect([this](const auto&) { show_update(); });
      status_connection_ = status_->changed.connect([this](const auto&) { show_update(); });
      show_update();
    } else {
      add_hint(layout, "Automatic updates are available in the released app.");
    }
    add_hint(layout, "A local-first coding agent.");
  }
  if (!links_.empty()) {
    QVBoxLayout* card = add_card(layout, {});
    for (size_t i = 0; i < links_.size(); ++i) {
      auto* row = new QPushButton(tr_text(links_[i].label) + QStringLiteral("  ↗"), this);
      row->setObjectName(QString("about-link-%1").arg(i));
      row->setFlat(true);
      QObject::connect(row, &QPushButton::clicked, this, [this, i] { open_link(i); });
      card->addWidget(row);
    }
  }
  error_ = new QLabel(this);
  error_->setObjectName("about-error");
  error_->setVisible(false);
  layout->addWidget(error_);
  layout->addStretch(1);
}

AboutPage::~AboutPage() {
  if (!update_button_) return;
  offer_->changed.disconnect(offer_connection_);
  status_->changed.disconnect(status_connection_);
}

void AboutPage::show_update() {
  const auto& offer = offer_->version();
  if (offer) {
    update_button_->setObjectName("install-update");
    update_button_->setText(
        QString::fromStdString(core::i18n_translate_fmt("Update to v{version}", {{"version", *offer}})));
  } else {
    update_button_->setObjectName("check-updates");
    update_button_->setText(tr_text("Check for Updates"));
  }
  const UpdateStatus now = status_->get();
  const std::string status = update_status_line(now);
  // While the updater is at work the button goes; a failure shows in the
  // danger colour, with the button back to try again.
  const bool working = now.kind == UpdateStatusKind::Checking || now.kind == UpdateStatusKind::Downloading ||
                       now.kind == UpdateStatusKind::Installing;
  update_button_->setVisible(!working);
  const bool failed = now.kind == UpdateStatusKind::Failed;
  update_line_->setProperty("tone", failed ? "danger" : "muted");
  update_line_->setStyleSheet(failed ? QStringLiteral("color:#d0423a;") : QString());
  update_line_->setForegroundRole(failed ? QPalette::WindowText : QPalette::PlaceholderText);
  update_line_->setText(QString::fromStdString(status));
  update_line_->setVisible(!status.empty());
}

void AboutPage::open_link(size_t index) {
  if (index >= links_.size()) return;
  auto address = checked_web_address(links_[index].address);
  if (!address.ok()) {
    error_->setText(QString::fromStdString(address.error().message()));
    error_->setVisible(true);
    return;
  }
  error_->setVisible(false);
  if (hooks_.open_address) hooks_.open_address(*address);
}

}  // namespace mirvane::desktop
