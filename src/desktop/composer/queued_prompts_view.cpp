#include "desktop/composer/queued_prompts_view.h"

#include "core/model/i18n/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

constexpr int kMaxHeight = 160;

QString tr_text(std::string_view text) { return QString::fromUtf8(core::i18n_translate(text)); }

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

// A tooltip guesses rich text; a text from outside (a failure reason) is
// escaped into a rich one, so markup in it shows as written.
QString plain_tooltip(const std::string& text) {
  return "<p>" + QString::fromStdString(text).toHtmlEscaped() + "</p>";
}

}  // namespace

QueuedPromptsView::QueuedPromptsView(QWidget* parent) : QScrollArea(parent) {
  setObjectName("pending-prompts");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMaximumHeight(kMaxHeight);
  body_ = new QWidget(this);
  list_ = new QVBoxLayout(body_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(2);
  setWidget(body_);
  hide();
}

void QueuedPromptsView::show_rows(const std::vector<QueuedRow>& rows) {
  setVisible(!rows.empty());
  if (rows == rows_) return;
  rows_ = rows;
  while (QLayoutItem* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& row : rows_) list_->addWidget(make_row(row));
  list_->addStretch(1);
}

QWidget* QueuedPromptsView::make_row(const QueuedRow& row) {
  auto* w = new QWidget(body_);
  w->setObjectName("queued-prompt");
  auto* line = new QHBoxLayout(w);
  line->setContentsMargins(4, 2, 4, 2);
  auto* text = plain_label(QString::fromStdString(row.text), w);
  text->setObjectName("queued-prompt-text");
  line->addWidget(text, 1);
  if (row.images > 0) {
    auto* images = plain_label(QString::number(row.images) + QString::fromUtf8(" \u25A3"), w);
    images->setObjectName("queued-prompt-images");
    line->addWidget(images);
  }
  auto* state = plain_label(QString::fromStdString(row.state), w);
  state->setObjectName("queued-prompt-state");
  line->addWidget(state);
  const QString turn = QString::fromStdString(row.turn_id);
  auto button = [&](const char* id, const QString& label, const QString& tip, void (QueuedPromptsView::*signal)(QString)) {
    auto* b = new QToolButton(w);
    b->setObjectName(id);
    b->setText(label);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, signal, turn] { Q_EMIT(this->*signal)(turn); });
    line->addWidget(b);
  };
  if (row.steer)
    button("steer-prompt", tr_text("Steer"), tr_text("Send into the current turn"), &QueuedPromptsView::steer);
  if (row.retry_tooltip)
    button("retry-prompt", QString::fromUtf8("\u21BB"), plain_tooltip(*row.retry_tooltip),
           &QueuedPromptsView::retry);
  button("remove-prompt", QString::fromUtf8("\u00D7"), tr_text("Remove queued message"), &QueuedPromptsView::remove);
  return w;
}

}  // namespace mirvane::desktop
