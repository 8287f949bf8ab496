/*
 * Draws the queued rows as a scrolling list and reports clicks on their controls by turn id.
 * show_rows keeps the last rows it was given and, when new ones differ, replaces the row widgets
 * with ones from make_row, which calls make_thumbnail for each listed file. The view changes no
 * queue itself: a click only emits remove, retry or steer, and the list changes when show_rows is
 * called with new rows.
 */
#include "desktop/composer/queued_prompts_view.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/tool_describe.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

constexpr int kMaxHeight = 160;
constexpr int kThumbPx = 24;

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

// One line of text, cut with "…" at the end to the width it gets.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    // The width hint is ignored, so a long prompt cannot widen the row; the label takes whatever
    // space the other items leave.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setText(full_);
  }
  QString full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cuts from full_ and not from the text on display, so a label that grows again gets its lost
    // characters back. Setting the text here does not alter the width, because the size policy
    // ignores the hint.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

 private:
  QString full_;
};

}  // namespace

QueuedPromptsView::QueuedPromptsView(SvgRenderCache& renders, QWidget* parent)
    : QScrollArea(parent), renders_(renders) {
  setObjectName("pending-prompts");
  // The body follows the viewport's width, which gives the labels a width to cut to. With the
  // horizontal scroll bar off, anything wider would be out of reach.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMaximumHeight(kMaxHeight);
  body_ = new QWidget(this);
  list_ = new QVBoxLayout(body_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(2);
  // The scroll area expects the body's layout to be in place already, so this comes after list_ is
  // created.
  setWidget(body_);
  hide();
}

void QueuedPromptsView::show_rows(const std::vector<QueuedRow>& rows) {
  // Has to come before the comparison: rows_ starts empty, so a first call without rows returns on
  // the next line and could not hide a view that was shown.
  setVisible(!rows.empty());
  if (rows == rows_) return;
  rows_ = rows;
  while (QLayoutItem* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& row : rows_) list_->addWidget(make_row(row));
  // Takes up the spare height so that a few rows stay together at the top. It is a layout item
  // without a widget, and the loop above removes it along with the rows.
  list_->addStretch(1);
}

QLabel* QueuedPromptsView::make_thumbnail(const std::filesystem::path& file, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(kThumbPx, kThumbPx);
  label->setToolTip(plain_tooltip(file.filename().string()));
  const qreal dpr = devicePixelRatioF();
  QImage picture;
  // The picture stays null both for a file that is no image and for one that fails to load, so one
  // check covers the two cases.
  if (core::is_image_file(file)) picture.load(QString::fromStdString(file.string()));
  if (picture.isNull()) {
    // Not a picture, or one that does not load: the file glyph.
    label->setObjectName("queued-prompt-file");
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(kit_icon_pixmap(renders_, "file-text", palette().color(QPalette::PlaceholderText), 16, dpr));
    return label;
  }
  label->setObjectName("queued-prompt-thumbnail");
  // Scaled to cover the square, centred, in rounded corners.
  const int side = static_cast<int>(kThumbPx * dpr);
  // Works in device pixels. At a ratio of 1.5 the side is 36, a 40×20 picture is scaled to 72×36,
  // and it is drawn at x = (36 - 72) / 2 = -18, which cuts 18 pixels from either side.
  const QImage cover =
      picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, side, side), 8 * dpr, 8 * dpr);
  p.setClipPath(clip);
  p.drawImage(QPoint((side - cover.width()) / 2, (side - cover.height()) / 2), cover);
  // Painting has to be finished before the pixmap is altered and handed to the label.
  p.end();
  // Marks the 36 pixel pixmap of that example as 24 logical pixels wide, so it fits the label and
  // stays sharp.
  out.setDevicePixelRatio(dpr);
  label->setPixmap(out);
  return label;
}

QWidget* QueuedPromptsView::make_row(const QueuedRow& row) {
  auto* w = new QWidget(body_);
  w->setObjectName("queued-prompt");
  auto* line = new QHBoxLayout(w);
  line->setContentsMargins(12, 4, 12, 4);
  line->setSpacing(8);
  for (const auto& file : row.thumbnails) line->addWidget(make_thumbnail(file, w));
  if (row.more > 0) {
    auto* more = plain_label("+" + QString::number(row.more), w);
    more->setObjectName("queued-prompt-more");
    more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(more);
  }
  auto* text = new ElidedLabel(QString::fromStdString(row.text), w);
  text->setObjectName("queued-prompt-text");
  // The only item with a stretch factor: the text gets the remaining width, and the state and
  // controls line up at the right edge.
  line->addWidget(text, 1);
  auto* state = plain_label(QString::fromStdString(row.state), w);
  state->setObjectName("queued-prompt-state");
  state->setForegroundRole(QPalette::PlaceholderText);
  state->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  line->addWidget(state);
  const QString turn = QString::fromStdString(row.turn_id);
  const qreal dpr = devicePixelRatioF();
  const QColor glyph = palette().color(QPalette::ButtonText);
  // With an icon the button is a fixed square and the label serves only as its accessible name;
  // with a null icon the label is also the visible text.
  auto button = [&](const char* id, const char* icon, const QString& label, const QString& tip,
                    void (QueuedPromptsView::*signal)(QString)) {
    auto* b = new QToolButton(w);
    b->setObjectName(id);
    if (icon) {
      b->setIcon(QIcon(kit_icon_pixmap(renders_, icon, glyph, 16, dpr)));
      b->setFixedSize(28, 28);
    } else {
      b->setText(label);
    }
    b->setToolTip(tip);
    b->setAccessibleName(label);
    b->setAutoRaise(true);
    // Copies the turn id and the signal pointer, because the row and this function's locals are
    // gone by the time of a click.
    connect(b, &QToolButton::clicked, this, [this, signal, turn] { Q_EMIT(this->*signal)(turn); });
    line->addWidget(b);
  };
  if (row.retry_tooltip)
    button("retry-prompt", "refresh-cw", QString::fromStdString(*row.retry_tooltip), plain_tooltip(*row.retry_tooltip),
           &QueuedPromptsView::retry);
  if (row.steer)
    button("steer-prompt", nullptr, tr_text("Steer"), tr_text("Send into the current turn"), &QueuedPromptsView::steer);
  if (row.remove)
    button("remove-prompt", "x", tr_text("Remove queued message"), tr_text("Remove queued message"),
           &QueuedPromptsView::remove);
  return w;
}

}  // namespace mirvane::desktop
