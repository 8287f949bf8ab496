/*
 * Supplies WidgetPicture with two callbacks for a QLabel: the values its paint draws from, and
 * whether that paint may be replaced by a picture at all.
 */
#include "desktop/kit/label_picture.h"

#include <QLabel>

namespace mirvane::desktop {

namespace {

// A label property that alters the paint has to be listed here if WidgetPicture is to learn of it
// from the label.
WidgetPicture::Drawn drawn_of(const QLabel& label) {
  const QMargins contents = label.contentsMargins();
  return {label.text(),
          {label.foregroundRole(), static_cast<qint64>(label.alignment()), label.wordWrap(), label.margin(),
           label.indent(), contents.left(), contents.top(), contents.right(), contents.bottom(), label.frameStyle(),
           label.lineWidth(), label.midLineWidth()}};
}

bool label_can_picture(const QLabel& label) {
  // Plain text has no links: only selecting or editing draws more.
  const Qt::TextInteractionFlags drawn_by_use =
      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
  return label.textFormat() == Qt::PlainText && !(label.textInteractionFlags() & drawn_by_use) &&
         label.pixmap().isNull();
}

}  // namespace

// Both callbacks hold the label by reference, so it must outlive them.
LabelPicture::LabelPicture(QLabel& label, QColor background)
    : WidgetPicture(label, background,
                    Owner{[&label] { return drawn_of(label); }, [&label] { return label_can_picture(label); }}) {}

}  // namespace mirvane::desktop
