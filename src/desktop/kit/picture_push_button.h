// A push button painted from a kept picture of its last paint while
// nothing it draws changes (kit/widget_picture.h): its text, icon, size,
// font, palette and everything its style option holds (hovered, held
// down, the keyboard's focus, checked, flat, default). It is the
// QPushButton it is in every other way: it measures, clicks, takes the
// focus and is read by accessibility the same. The picture is made on the
// colour of its ground (the widget whose background it stands on, in that
// widget's background role), read again at each paint.
// UI thread only, like any widget.
#pragma once

#include <QPushButton>

namespace mirvane::desktop {

class WidgetPicture;

class PicturePushButton : public QPushButton {
 public:
  explicit PicturePushButton(const QString& text, QWidget* parent = nullptr);

  // The widget whose background fills everything under the button, or
  // null (the default): the button then paints directly. Not owned.
  void set_picture_ground(QWidget* ground);

  // Whether the next paint comes from the kept picture (for tests).
  bool picture_valid() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WidgetPicture* picture_;
};

}  // namespace mirvane::desktop
