#include "desktop/kit/selectable_label.h"

#include "desktop/kit/label_picture.h"

#include <QEvent>

namespace mirvane::desktop {

namespace {

constexpr char kHintLabel[] = "selectable-label-hints";

// The selectable label whose size hints the labels of `label`'s window give
// while not yet ready: a hidden child of that window, made on the first
// ask and gone with the window.
QLabel& hint_label(const QWidget& label) {
  QWidget* window = label.window();
  auto* like = window->findChild<QLabel*>(kHintLabel, Qt::FindDirectChildrenOnly);
  if (!like) {
    like = new QLabel(window);
    like->setObjectName(kHintLabel);
    like->hide();
    like->setTextFormat(Qt::PlainText);
    like->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  return *like;
}

}  // namespace

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent), picture_(new LabelPicture(*this)) {}

void SelectableLabel::set_picture_background(QColor background) { picture_->set_background(background); }

void SelectableLabel::set_picture_ground(QWidget* ground) { picture_->set_ground(ground); }

bool SelectableLabel::picture_valid() const { return picture_->valid(); }

bool SelectableLabel::selection_ready() const {
  return textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

const SelectableLabel::Hints& SelectableLabel::hints() const {
  ensurePolished();
  if (hints_valid_ && hints_.text == text() && hints_.font == font() && hints_.wrap == wordWrap() &&
      hints_.minimum == minimumSize())
    return hints_;
  QLabel& like = hint_label(*this);
  like.setFont(font());
  like.setWordWrap(wordWrap());
  like.setAlignment(alignment());
  like.setMargin(margin());
  like.setIndent(indent());
  like.setContentsMargins(contentsMargins());
  like.setMinimumSize(minimumSize());
  like.setText(text());
  hints_.text = text();
  hints_.font = font();
  hints_.wrap = wordWrap();
  hints_.minimum = minimumSize();
  hints_.minimum_hint = like.minimumSizeHint();
  hints_.size = like.sizeHint();
  // Holds no text nor font between asks: nothing of them outlives the
  // labels (the fonts' engines go with the application).
  like.clear();
  like.setFont(QFont());
  hints_valid_ = true;
  return hints_;
}

QSize SelectableLabel::sizeHint() const {
  ensurePolished();
  if (selection_ready() || textFormat() != Qt::PlainText) return QLabel::sizeHint();
  return hints().size;
}

QSize SelectableLabel::minimumSizeHint() const {
  ensurePolished();
  if (selection_ready() || textFormat() != Qt::PlainText) return QLabel::minimumSizeHint();
  return hints().minimum_hint;
}

void SelectableLabel::make_ready() {
  if (!selection_ready()) setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void SelectableLabel::paintEvent(QPaintEvent* e) {
  if (!selection_ready() && size() != drawn_alike_) {
    const bool alike = textFormat() == Qt::PlainText &&
                       (alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft &&
                       heightForWidth(width()) == height();
    if (alike) {
      drawn_alike_ = size();
    } else {
      make_ready();
    }
  }
  picture_->paint(e, [this](QPaintEvent* event) { QLabel::paintEvent(event); });
}

bool SelectableLabel::event(QEvent* e) {
  const QEvent::Type type = e->type();
  switch (type) {
    case QEvent::Polish:
    case QEvent::StyleChange:
      // The box of a style sheet of its own may measure and draw the
      // text apart (the cards' sheets of other widgets name those).
      if (!styleSheet().isEmpty()) make_ready();
      break;
    case QEvent::Enter:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
      // Before the label handles the event, so the press that starts a
      // selection reaches the new text control.
      if (!selection_ready()) {
        make_ready();
        // A press that came without the pointer entering first found the
        // label without click focus (which makes a text control too).
        if (type != QEvent::Enter) setFocus(Qt::MouseFocusReason);
      }
      break;
    default:
      break;
  }
  return QLabel::event(e);
}

}  // namespace mirvane::desktop
