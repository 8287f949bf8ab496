// The lower corners of a terminal pane: the pane's card is rounded, and the
// terminal that fills its lower part would paint over the rounding. The
// terminal is masked to the card's inner rounding there, so the card's
// border shows round at the bottom as it does at the top.
//
// UI thread only.
#pragma once

#include <QRegion>
#include <QSize>

class QWidget;

namespace mirvane::desktop {

// `size` with its two lower corners rounded by `radius`.
QRegion bottom_rounded_region(QSize size, int radius);

// Keeps `body` masked to bottom_rounded_region of its size as it resizes;
// asking again for the same widget changes nothing.
void round_bottom_corners(QWidget* body, int radius);

}  // namespace mirvane::desktop
