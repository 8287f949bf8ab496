/*
 * Builds the About page and its links-only variant, and checks each link's address before handing
 * it on to be opened. The constructor lays the widgets out once. After that the update row and the
 * switch banner follow shared values, whose change callbacks show the current state afresh through
 * show_update and show_switch. Each of the two parts exists only when the hooks supply its values,
 * and the destructor disconnects the callbacks, because the shared values may outlive the page.
 */
#include "desktop/settings/about_page.h"

#include "core/model/version.h"
#include "desktop/hub/hub_connection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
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

namespace {

// The application's icon in a side x side square with 12 px corners: the
// window icon when the application has one, else its initial on the accent.
QPixmap app_icon_picture(const QWidget* on, int side) {
  // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 1.5 a side
  // of 52 gives 78 pixels. The ratio must be set before the painter starts, so that the drawing
  // below can go on using `side`.
  const qreal dpr = on->devicePixelRatioF();
  QPixmap out(static_cast<int>(side * dpr), static_cast<int>(side * dpr));
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(0, 0, side, side), 12, 12);
  // Rounds off a window icon that fills its whole square; the fallback below fills the same path.
  p.setClipPath(corners);
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) {
    p.drawPixmap(QRect(0, 0, side, side), icon.pixmap(QSize(side, side), dpr));
    return out;
  }
  p.fillPath(corners, on->palette().color(QPalette::Highlight));
  QFont f = on->font();
  // Integer arithmetic, so the multiplication comes first: 52 * 11 / 20 is 28, while 11 / 20 alone
  // would be 0.
  f.setPixelSize(side * 11 / 20);
  f.setWeight(QFont::Bold);
  p.setFont(f);
  p.setPen(on->palette().color(QPalette::HighlightedText));
  p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("M"));
  return out;
}

}  // namespace

// hooks_ and links_ are references into the caller's hooks, so those must still exist whenever a
// link is opened. The update and banner values are copied as shared pointers instead.
AboutPage::AboutPage(Settings& settings, const SettingsHooks& hooks, bool more, QWidget* parent)
    : SettingsPageWidget(settings, parent), hooks_(hooks), links_(more ? hooks.more_links : hooks.about_links) {
  auto* layout = new QVBoxLayout(this);
  add_title(layout, more ? "More from Us" : "About");
  if (!more) {
    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setObjectName("about-app-icon");
    icon->setFixedSize(52, 52);
    icon->setPixmap(app_icon_picture(this, 52));
    identity->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    auto* name = new QLabel(QStringLiteral("Mirvane"), this);
    QFont f = name->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    name->setFont(f);
    names->addWidget(name);
    add_hint(names, core::i18n_translate_fmt("Version {version}", {{"version", core::kVersion}}));
    names->addStretch(1);
    identity->addLayout(names, 1);
    layout->addLayout(identity);
    // show_update reads both values, so one without the other counts as having no updater.
    if (hooks.available_update && hooks.update_status) {
      offer_ = hooks.available_update;
      status_ = hooks.update_status;
      update_button_ = new QPushButton(this);
      // The slot keeps its own copy of the function and does not reach through hooks_ on a click.
      // An empty function makes the click do nothing.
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
      // Gives the button and the line their first content without waiting for either value to
      // change.
      show_update();
    } else {
      add_hint(layout, "Automatic updates are available in the released app.");
    }
    if (hooks.upgrade_notice) add_switch_banner(layout, hooks);
    add_hint(layout, "A local-first coding agent.");
  }
  if (!links_.empty()) {
    QVBoxLayout* card = add_card(layout, {});
    for (size_t i = 0; i < links_.size(); ++i) {
      auto* row = new QPushButton(tr_text(links_[i].label) + QStringLiteral("  ↗"), this);
      row->setObjectName(QString("about-link-%1").arg(i));
      row->setFlat(true);
      // The index is captured by value, since the loop variable is gone by the time of a click.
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

// notice_ is set only along with its connection, and update_button_ only along with offer_ and
// status_, so these two pointers tell what there is to disconnect. A connection left behind would
// call into a destroyed page.
AboutPage::~AboutPage() {
  if (notice_) notice_->changed.disconnect(notice_connection_);
  if (!update_button_) return;
  offer_->changed.disconnect(offer_connection_);
  status_->changed.disconnect(status_connection_);
}

void AboutPage::add_switch_banner(QVBoxLayout* layout, const SettingsHooks& hooks) {
  notice_ = hooks.upgrade_notice;
  switch_banner_ = new QFrame(this);
  switch_banner_->setObjectName("about-service-switch");
  // A tinted, bordered bar: the border colour over the window's tint at 40%.
  QColor tint = palette().color(QPalette::AlternateBase);
  tint.setAlphaF(0.4f);
  const QColor border = palette().color(QPalette::Mid);
  // The id selector keeps the background and border on the frame itself; without it they would
  // also reach the label and button inside. HexArgb is needed for the tint because the plain
  // colour name drops the alpha.
  switch_banner_->setStyleSheet(QString("#about-service-switch{background:%1;border:1px solid %2;border-radius:6px;}")
                                    .arg(tint.name(QColor::HexArgb), border.name()));
  auto* row = new QHBoxLayout(switch_banner_);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  switch_text_ = new QLabel(switch_banner_);
  switch_text_->setObjectName("about-service-switch-text");
  switch_text_->setWordWrap(true);
  switch_text_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(switch_text_, 1);
  restart_button_ = new QPushButton(tr_text("Restart Now"), switch_banner_);
  restart_button_->setObjectName("about-restart-service-now");
  QObject::connect(restart_button_, &QPushButton::clicked, this, [restart = hooks.restart_service_now] {
    if (restart) restart();
  });
  row->addWidget(restart_button_);
  layout->addWidget(switch_banner_);
  notice_connection_ = notice_->changed.connect([this](const auto&) { show_switch(); });
  show_switch();
}

// Runs once when the banner is built and again on each change of the notice. Without an upgrade
// the banner is hidden and its old text left alone. Once the switch is under way the button goes,
// so it cannot be asked for again from here.
void AboutPage::show_switch() {
  const std::optional<DeferredUpgrade>& upgrade = notice_->value();
  switch_banner_->setVisible(upgrade.has_value());
  if (!upgrade) return;
  switch_text_->setText(QString::fromStdString(service_switch_text(upgrade->target_version, upgrade->switching)));
  restart_button_->setVisible(!upgrade->switching);
}

void AboutPage::show_update() {
  const auto& offer = offer_->version();
  if (offer) {
    // One button serves both states with the same click handler; only its object name and text
    // change. A lookup by name therefore has to use the name of the current state.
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
  // The empty style sheet clears the red of an earlier failure, so that the palette role set next
  // takes effect again.
  update_line_->setStyleSheet(failed ? QStringLiteral("color:#d0423a;") : QString());
  update_line_->setForegroundRole(failed ? QPalette::WindowText : QPalette::PlaceholderText);
  update_line_->setText(QString::fromStdString(status));
  update_line_->setVisible(!status.empty());
}

// An index past the end is ignored. A refused address never reaches the hook and shows its reason;
// an accepted one first hides the error of an earlier click.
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
