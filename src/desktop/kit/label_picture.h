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
// The label owns it and calls `paint` from its paintEvent
// (kit/widget_picture.h). UI thread only, like the label.
#pragma once

#include "desktop/kit/widget_picture.h"

#include <QColor>

class QLabel;

namespace mirvane::desktop {

class LabelPicture : public WidgetPicture {
 public:
  // `background`: the solid colour under the whole label; an invalid or
  // translucent one paints the label directly.
  explicit LabelPicture(QLabel& label, QColor background = QColor());
};

}  // namespace mirvane::desktop
