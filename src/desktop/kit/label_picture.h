// The painted picture of a label's plain text: the label is painted from a
// picture of its last paint while nothing that paint drew from changed,
// instead of laying out and shaping its text again on every frame (a
// transcript repaints its rows' labels with every frame of the window).
// What the paint drew from is checked at each paint: the text, size,
// font, palette and roles, alignment, wrapping, margins, indent, frame,
// layout direction, style, the enabled state and the window's activation;
// any change paints the label directly until the picture is made again.
//
// The picture is made on the opaque colour the label stands on, which its
// owner names (the text's antialiasing is then that of a paint on it); a
// label without one, on a fractional device pixel ratio, filling its own
// background, styled by a style sheet (its own or an ancestor's), showing
// a picture or rich text, or letting the mouse or keyboard select its
// text paints directly.
//
// The label owns it and calls `paint` from its paintEvent. UI thread only,
// like the label.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QPaintEvent;
class QStyle;

namespace mirvane::desktop {

class LabelPicture : public QObject {
 public:
  // `background`: the solid colour under the whole label; an invalid or
  // translucent one paints the label directly.
  explicit LabelPicture(QLabel& label, QColor background = QColor());

  // A new colour under the label (invalid: none known).
  void set_background(QColor background);

  // Paints the label for `event`: from the picture while it holds, else
  // through `paint_label` (the label's own paintEvent). After a second
  // paint with nothing changed since the first the picture is made, from
  // the event loop (a label that changes at every frame is never painted
  // twice a frame).
  void paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_label);

  // Whether the next paint comes from the picture (for tests).
  bool valid() const;

 private:
  struct Look {
    QString text;
    QSize size;
    qreal dpr = 0;
    QFont font;
    QPalette palette;
    int foreground = 0;
    bool enabled = false;
    bool active = false;
    int alignment = 0;
    bool wrap = false;
    int margin = 0;
    int indent = 0;
    QMargins contents;
    int frame = 0;
    int line_width = 0;
    int mid_line_width = 0;
    int direction = 0;
    const QStyle* style = nullptr;

    bool operator==(const Look& o) const;
  };
  Look look() const;
  bool can_picture() const;
  void make();

  QLabel& label_;
  QPixmap picture_;
  Look picture_look_;
  bool have_picture_ = false;
  Look last_look_;
  QColor background_;
  int unchanged_paints_ = 0;
  bool making_ = false;
  bool make_posted_ = false;
};

}  // namespace mirvane::desktop
