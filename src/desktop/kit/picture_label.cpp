/*
 * Sends a label's paint events through a LabelPicture, which is given QLabel's own painting to
 * call when it needs it.
 */
#include "desktop/kit/picture_label.h"

#include "desktop/kit/label_picture.h"

namespace mirvane::desktop {

PictureLabel::PictureLabel(const QString& text, QColor background, QWidget* parent)
    : QLabel(text, parent), picture_(new LabelPicture(*this, background)) {}

void PictureLabel::set_picture_ground(QWidget* ground) { picture_->set_ground(ground); }

bool PictureLabel::picture_valid() const { return picture_->valid(); }

void PictureLabel::paintEvent(QPaintEvent* event) {
  // The qualified call matters: a virtual one would come back here without end.
  picture_->paint(event, [this](QPaintEvent* e) { QLabel::paintEvent(e); });
}

}  // namespace mirvane::desktop
