// A tool button painted from a kept picture of its last paint while
// nothing it draws changes (kit/widget_picture.h): its icon, text, size,
// font, palette and everything its style option holds (hovered, held
// down, the keyboard's focus, checked, raised on hover, its arrow and
// popup). It is the QToolButton it is in every other way: it measures,
// clicks, opens its menu, takes the focus and is read by accessibility
// the same. The picture is made on the colour of its ground (the widget
// whose background it stands on, in that widget's background role, read
// again at each paint) or on the colour its owner names.
// UI thread only, like any widget.
#pragma once

#include <QColor>
#include <QToolButton>

namespace mirvane::desktop {

class WidgetPicture;

class PictureToolButton : public QToolButton {
 public:
  explicit PictureToolButton(QWidget* parent = nullptr);

  // The widget whose background fills everything under the button, or
  // null (the default): the button then paints directly, unless a colour
  // is named below. Not owned.
  void set_picture_ground(QWidget* ground);
  // The solid colour under the whole button, for a button on a ground
  // that paints itself (an invalid or translucent one paints directly).
  // A ground set above takes its place at each paint.
  void set_picture_background(QColor background);

  // Whether the next paint comes from the kept picture (for tests).
  bool picture_valid() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // What the button's paint draws, from which its picture is made: the
  // style's tool button. A subclass that paints itself otherwise overrides
  // this (its look must follow from the style option alone).
  virtual void paint_button(QPaintEvent* event);

 private:
  WidgetPicture* picture_;
};

}  // namespace mirvane::desktop
