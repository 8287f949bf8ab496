/*
 * Builds a one-row notice of icon, wrapped text and two buttons, whose clicks are passed on as the
 * new_thread and continue_here signals. show_tokens only sets the text; showing and hiding the
 * notice is left to its owner.
 */
#include "desktop/composer/stale_notice.h"

#include "core/model/i18n/i18n.h"
#include "desktop/composer/composer_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace mirvane::desktop {

namespace {
constexpr int kPillHeight = 28;
}

StaleNotice::StaleNotice(QWidget* parent) : QWidget(parent) {
  setObjectName("stale-notice");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The warning icon is drawn when the notice first shows (showEvent):
  // decoding it has the style load its image readers, which a window that
  // never shows the notice need not.
  icon_ = new QLabel(this);
  icon_->setFixedSize(16, 16);
  row->addWidget(icon_, 0, Qt::AlignTop);
  text_ = new QLabel(this);
  text_->setObjectName("stale-text");
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  // Each button joins the row as it is made, so the order of the calls below is the order on
  // screen.
  auto pill = [&](const char* id, std::string_view label, bool primary) {
    auto* b = new QPushButton(QString::fromUtf8(core::i18n_translate(label)), this);
    b->setObjectName(id);
    b->setFixedHeight(kPillHeight);
    b->setDefault(primary);
    row->addWidget(b, 0, Qt::AlignVCenter);
    return b;
  };
  connect(pill("stale-new-thread", "Start a new thread", true), &QPushButton::clicked, this,
          &StaleNotice::new_thread);
  connect(pill("stale-continue", "Continue here", false), &QPushButton::clicked, this,
          &StaleNotice::continue_here);
  hide();
}

void StaleNotice::showEvent(QShowEvent* event) {
  // A null pixmap doubles as the mark for "not drawn yet", so later shows reuse the icon.
  if (icon_->pixmap().isNull())
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  QWidget::showEvent(event);
}

void StaleNotice::show_tokens(uint64_t tokens) {
  // tokens_ starts at 0, so without the check for empty text a first call with 0 would leave the
  // notice blank.
  if (tokens == tokens_ && !text_->text().isEmpty()) return;
  tokens_ = tokens;
  text_->setText(QString::fromStdString(stale_notice_text(tokens)));
}

}  // namespace mirvane::desktop
