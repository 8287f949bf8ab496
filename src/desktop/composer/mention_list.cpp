/*
 * Draws the mention targets as flat buttons in a column and reports a clicked one by its position.
 * Each call compares the entries and highlight with those last built and, on a difference,
 * replaces all rows instead of patching them. The positions sent by chosen therefore refer to the
 * entries stored by the latest build.
 */
#include "desktop/composer/mention_list.h"

#include "desktop/composer/retire_widget.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/kit_icons.h"

#include <QLayoutItem>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

constexpr int kPicture = 20;
constexpr int kAtSign = 13;

// The everyone entry's picture: the at sign centred on a round badge.
QPixmap everyone_badge(KitContext& kit, const QPalette& palette, qreal dpr) {
  // The pixmap is sized in device pixels, 40 by 40 at a ratio of 2, while the ratio set on it lets
  // the painting below use logical units.
  QPixmap badge(QSize(kPicture, kPicture) * dpr);
  badge.setDevicePixelRatio(dpr);
  badge.fill(Qt::transparent);
  QPainter p(&badge);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette.color(QPalette::Midlight));
  p.drawEllipse(QRectF(0, 0, kPicture, kPicture));
  const QPixmap sign = kit_icon_pixmap(kit.renders, "at-sign", palette.color(QPalette::ButtonText), kAtSign, dpr);
  // (20 - 13) / 2 = 3.5, so the division must stay in floating point to centre the sign.
  const qreal at = (kPicture - kAtSign) / 2.0;
  p.drawPixmap(QRectF(at, at, kAtSign, kAtSign), sign, QRectF(QPointF(0, 0), QSizeF(sign.size())));
  return badge;
}

}  // namespace

MentionListView::MentionListView(KitContext& kit, QWidget* parent) : QFrame(parent), kit_(kit) {
  setObjectName("mention-list");
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(1);
  hide();
}

void MentionListView::show_entries(const std::vector<MentionEntry>& entries, size_t highlighted) {
  // Done before the early return, so unchanged entries still show a list that was hidden in the
  // meantime.
  setVisible(!entries.empty());
  // built_ lets the first call through even when its arguments equal the initial members.
  if (built_ && entries == entries_ && highlighted == highlighted_) return;
  built_ = true;
  entries_ = entries;
  highlighted_ = highlighted;
  QLayout* column = layout();
  // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) retire_widget(w);
    delete item;
  }
  const qreal dpr = devicePixelRatioF();
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // A bot's name is shown as it is: QPushButton takes "&" as a mnemonic.
    auto* row = new QPushButton(QString::fromStdString(entries_[i].label).replace('&', "&&"), this);
    row->setObjectName(QString::fromStdString("mention-" + std::to_string(i)));
    row->setFlat(true);
    // Clicking a row must not take the keyboard focus from the text being typed.
    row->setFocusPolicy(Qt::NoFocus);
    row->setStyleSheet("text-align: left;");
    const MentionEntry& e = entries_[i];
    row->setIconSize(QSize(kPicture, kPicture));
    row->setIcon(QIcon(e.everyone ? everyone_badge(kit_, palette(), dpr)
                                  : avatar_pixmap(kit_, e.avatar, e.seed, kPicture, dpr, dark, Qt::white)));
    const bool on = i == highlighted_;
    row->setProperty("highlighted", on);
    row->setAutoFillBackground(on);
    row->setBackgroundRole(on ? QPalette::Midlight : QPalette::Window);
    const int index = static_cast<int>(i);
    connect(row, &QPushButton::clicked, this, [this, index] { Q_EMIT chosen(index); });
    column->addWidget(row);
  }
}

}  // namespace mirvane::desktop
