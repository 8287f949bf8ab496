// The painted picture of a widget whose look changes seldom: the widget is
// painted from a picture of its last paint while nothing that paint drew
// from changed, instead of laying out and shaping its text again on every
// frame (a transcript repaints its rows' widgets with every frame of the
// window). What the paint drew from is checked at each paint: the size,
// device pixel ratio, font, palette, layout direction, style, the enabled
// state, the window's activation, and what the widget's owner names (its
// text and its own state); any change paints the widget directly until
// the picture is made again.
//
// The picture is made on the opaque colour the widget stands on, which its
// owner names, or that of the widget it stands on (the text's antialiasing is then that of a paint on it); a
// widget without one, on a fractional device pixel ratio, filling its own
// background, styled by a style sheet (its own or an ancestor's) or that
// its owner rules out paints directly.
//
// The widget owns it and calls `paint` from its paintEvent. UI thread only,
// like the widget.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPaintEvent;
class QStyle;
class QWidget;

namespace mirvane::desktop {

class WidgetPicture : public QObject {
 public:
  // What a paint drew from beyond what every widget draws from: the text
  // it shows and any state of its own, compared as they are.
  struct Drawn {
    QString text;
    std::vector<qint64> state;

    bool operator==(const Drawn& o) const { return text == o.text && state == o.state; }
  };
  // `drawn` tells what the widget's paint draws from now; `can_picture`
  // whether a picture could stand for it at all (beside the checks above).
  // Both are called at each paint and must not change the widget.
  struct Owner {
    std::function<Drawn()> drawn;
    std::function<bool()> can_picture;
  };

  // `background`: the solid colour under the whole widget; an invalid or
  // translucent one paints the widget directly.
  WidgetPicture(QWidget& widget, QColor background, Owner owner);

  // A new colour under the widget (invalid: none known).
  void set_background(QColor background);
  // The widget whose background (its palette's colour in its background
  // role) fills everything under this one, read again at each paint, in
  // place of a colour; null: none (the colour set last stays). Not owned.
  void set_ground(QWidget* ground);
  // The same, but null also forgets the colour: the widget then paints
  // directly until a ground or a colour is named again.
  void set_ground_or_none(QWidget* ground);

  // Paints the widget for `event`: from the picture while it holds, else
  // through `paint_widget` (the widget's own paintEvent). After a second
  // paint with nothing changed since the first the picture is made, from
  // the event loop (a widget that changes at every frame is never painted
  // twice a frame).
  void paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_widget);

  // Whether the next paint comes from the picture (for tests).
  bool valid() const;

 private:
  struct Look {
    QSize size;
    qreal dpr = 0;
    QFont font;
    QPalette palette;
    bool enabled = false;
    bool active = false;
    int direction = 0;
    const QStyle* style = nullptr;
    Drawn drawn;

    bool operator==(const Look& o) const;
  };
  Look look() const;
  bool can_picture() const;
  QColor ground_colour() const;
  void make();

  QWidget& widget_;
  Owner owner_;
  QPixmap picture_;
  Look picture_look_;
  bool have_picture_ = false;
  Look last_look_;
  QColor background_;
  QPointer<QWidget> ground_;
  int unchanged_paints_ = 0;
  bool making_ = false;
  bool make_posted_ = false;
};

// The widget whose background shows under `widget` where nothing between
// paints: the nearest of its ancestors that fills its background (a window,
// or one that fills it itself), or null for a widget without a parent. For
// an owner that knows nothing between paints (kit/widget_picture.h's
// ground).
QWidget* filling_ancestor(const QWidget& widget);

}  // namespace mirvane::desktop
