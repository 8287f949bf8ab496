#include "desktop/composer/mention_list.h"

#include "desktop/composer/retire_widget.h"
#include "desktop/kit/kit_icons.h"

#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

MentionListView::MentionListView(SvgRenderCache& renders, QWidget* parent) : QFrame(parent), renders_(renders) {
  setObjectName("mention-list");
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(1);
  hide();
}

void MentionListView::show_entries(const std::vector<MentionEntry>& entries, size_t highlighted) {
  setVisible(!entries.empty());
  if (built_ && entries == entries_ && highlighted == highlighted_) return;
  built_ = true;
  entries_ = entries;
  highlighted_ = highlighted;
  QLayout* column = layout();
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) retire_widget(w);
    delete item;
  }
  const QColor color = palette().color(QPalette::ButtonText);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // A bot's name is shown as it is: QPushButton takes "&" as a mnemonic.
    auto* row = new QPushButton(QString::fromStdString(entries_[i].label).replace('&', "&&"), this);
    row->setObjectName(QString::fromStdString("mention-" + std::to_string(i)));
    row->setFlat(true);
    row->setFocusPolicy(Qt::NoFocus);
    row->setStyleSheet("text-align: left;");
    if (entries_[i].everyone) row->setIcon(QIcon(kit_icon_pixmap(renders_, "at-sign", color, 13, devicePixelRatioF())));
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
