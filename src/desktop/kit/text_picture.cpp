/*
 * Keeps a pixmap of a text view's viewport and copies it to the screen for as long as no change is
 * seen. The way in is paint: it copies a valid picture, or calls the view's own painting and
 * counts such paints. The second in a row without a change posts make, which renders the viewport
 * into the pixmap through that same paint, with making_ set. Signals and filtered events lead to
 * invalidate, which clears both the valid flag and the count.
 */
#include "desktop/kit/text_picture.h"

#include "desktop/kit/banded_paint.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace mirvane::desktop {

TextPicture::TextPicture(QTextEdit& view, QColor background)
    : QObject(&view), view_(view), background_(background) {
  view_.installEventFilter(this);
  view_.viewport()->installEventFilter(this);
  connect(&view_, &QTextEdit::selectionChanged, this, &TextPicture::invalidate);
  connect(&view_, &QTextEdit::cursorPositionChanged, this, &TextPicture::invalidate);
  connect(&view_, &QTextEdit::textChanged, this, &TextPicture::invalidate);
  for (QScrollBar* bar : {view_.horizontalScrollBar(), view_.verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, &TextPicture::invalidate);
  watch_document();
}

void TextPicture::watch_document() {
  // Also needed when the document is the same and only its layout was replaced: otherwise its
  // signals would be connected a second time.
  if (watched_document_) disconnect(watched_document_, nullptr, this, nullptr);
  QTextDocument* document = view_.document();
  watched_document_ = document;
  connect(document, &QTextDocument::contentsChanged, this, &TextPicture::invalidate);
  // watched_document_ is a plain pointer, so it is nulled here before the disconnect above could
  // use a deleted document.
  connect(document, &QObject::destroyed, this, [this] { watched_document_ = nullptr; });
  if (QAbstractTextDocumentLayout* layout = document->documentLayout()) {
    connect(layout, &QAbstractTextDocumentLayout::update, this, &TextPicture::invalidate);
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &TextPicture::invalidate);
  }
  connect(document, &QTextDocument::documentLayoutChanged, this, [this] { watch_document(); });
  invalidate();
}

bool TextPicture::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
      invalidate();
      break;
    default:
      break;
  }
  // The base filter returns false, so the view still gets the event.
  return QObject::eventFilter(watched, event);
}

namespace {

// A view whose picture would hold more device pixels than this (8 MiB)
// paints directly: a long reply shows its whole height in its viewport, and
// its picture would hold the whole of it.
constexpr qint64 kMostPicturePixels = qint64(1) << 21;

}  // namespace

bool TextPicture::can_picture() const {
  const QWidget* viewport = view_.viewport();
  const qreal dpr = viewport->devicePixelRatioF();
  const QSize device = (QSizeF(viewport->size()) * dpr).toSize();
  // At ratio 1 a 1000 by 2400 viewport has 2,400,000 pixels, above the 2,097,152 allowed, and is
  // painted directly.
  if (qint64(device.width()) * device.height() > kMostPicturePixels) return false;
  const QBrush& own = viewport->palette().brush(viewport->backgroundRole());
  const bool own_fill = viewport->autoFillBackground() && own.style() == Qt::SolidPattern && own.isOpaque();
  return dpr == std::floor(dpr) && (own_fill || (background_.isValid() && background_.alpha() == 255));
}

void TextPicture::paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_view) {
  QWidget* viewport = view_.viewport();
  const qreal dpr = viewport->devicePixelRatioF();
  // QTextEdit has no signal for a replaced document, so the document is compared at each paint and
  // a picture of the former one is not shown.
  if (!making_ && valid_ && can_picture() && picture_.size() == (QSizeF(viewport->size()) * dpr).toSize() &&
      picture_.devicePixelRatio() == dpr && view_.document() == watched_document_) {
    QPainter p(viewport);
    for (const QRect& rect : event->region()) copy_in_bands(p, rect, picture_, dpr);
    return;
  }
  paint_view(event);
  // This is make's render coming back through the view's paintEvent; it must not count as a paint
  // of the screen.
  if (making_) return;
  // A view painted twice with nothing changed in between is likely to be
  // painted so again: its picture is made once the paint is over (a widget
  // renders outside paint events only).
  if (++unchanged_paints_ >= 2 && !make_posted_ && can_picture()) {
    make_posted_ = true;
    QTimer::singleShot(0, this, [this] { make(); });
  }
}

void TextPicture::invalidate() {
  valid_ = false;
  unchanged_paints_ = 0;
}

void TextPicture::make() {
  make_posted_ = false;
  QWidget* viewport = view_.viewport();
  // Changes may have come between the post and this call; if the count is below 2 again, a later
  // paint posts anew.
  if (valid_ || unchanged_paints_ < 2 || !viewport->isVisible() || !can_picture()) return;
  if (view_.document() != watched_document_) {
    // watch_document invalidates, so two paints of the new document come before the next try.
    watch_document();
    return;
  }
  const qreal dpr = viewport->devicePixelRatioF();
  const QSize device = (QSizeF(viewport->size()) * dpr).toSize();
  if (device.isEmpty()) return;
  if (picture_.size() != device) picture_ = QPixmap(device);
  picture_.setDevicePixelRatio(dpr);
  const QBrush& own = viewport->palette().brush(viewport->backgroundRole());
  picture_.fill(viewport->autoFillBackground() ? own.color() : background_);
  making_ = true;
  viewport->render(&picture_, QPoint(), QRegion(viewport->rect()), QWidget::RenderFlags());
  making_ = false;
  // A change the paint made on the way (a lazy layout) is in the picture.
  valid_ = true;
}

}  // namespace mirvane::desktop
