/*
 * Stacks an icon, a title and an optional detail line, either compact or as a full face. The
 * constructor only builds the labels; show_notice() fills them and keeps the icon's name, so the
 * icon can be redrawn when the palette changes.
 */
#include "desktop/kit/notice_face.h"

#include "desktop/kit/font_scale.h"
#include "desktop/kit/kit_icons.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace mirvane::desktop {

NoticeFace::NoticeFace(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
  auto* col = new QVBoxLayout(this);
  // In the full face the 64 px at the bottom lift the centred content 32 px above the middle.
  col->setContentsMargins(24, compact ? 48 : 0, 24, compact ? 0 : 64);
  col->setSpacing(8);
  if (!compact) {
    col->addStretch();
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
  }
  icon_ = new QLabel(this);
  icon_->setObjectName("notice-icon");
  col->addWidget(icon_, 0, Qt::AlignHCenter);
  title_ = new QLabel(this);
  title_->setObjectName("notice-title");
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  QFont medium = scaled_font(title_->font(), compact ? 1.0 : 1.25);
  medium.setWeight(QFont::Medium);
  title_->setFont(medium);
  col->addWidget(title_);
  detail_ = new QLabel(this);
  detail_->setObjectName("notice-detail");
  detail_->setAlignment(Qt::AlignCenter);
  detail_->setWordWrap(true);
  detail_->setForegroundRole(QPalette::PlaceholderText);
  col->addWidget(detail_);
  // Without the stretch at the top, the compact face is pushed up against its top margin by this
  // one.
  col->addStretch();
}

void NoticeFace::show_notice(const std::string& icon, const std::string& title,
                             const std::optional<std::string>& detail) {
  icon_name_ = icon;
  draw_icon();
  title_->setText(QString::fromStdString(title));
  detail_->setText(detail ? QString::fromStdString(*detail) : QString());
  // Hiding the label frees its place in the column; a detail that is present but empty stays
  // visible.
  detail_->setVisible(detail.has_value());
}

void NoticeFace::draw_icon() {
  const QColor muted = palette().color(QPalette::PlaceholderText);
  icon_->setPixmap(kit_icon_pixmap(renders_, icon_name_, muted, compact_ ? 20 : 28, devicePixelRatioF()));
}

void NoticeFace::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The pixmap has its colour drawn in, so it can't follow the palette by itself. Before the first
  // notice there is no name to draw.
  if (event->type() == QEvent::PaletteChange && !icon_name_.empty()) draw_icon();
}

}  // namespace mirvane::desktop
