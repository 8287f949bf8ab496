// The square logo of a connector: its downloaded icon at the icon size, or
// else its letter (connector_logo_letter) in semibold and the muted text
// colour, centred in a box of the box size with corners rounded by 10 px
// and a 1 px border.
#pragma once

#include <QPixmap>

#include <string>

class QLabel;
class QWidget;

namespace mirvane::desktop {

struct KitContext;

// `kit` may be null: the letter is shown. `dark` picks the icon's colouring.
// The downloaded icon of connector `name` at `icon` pixels for the pixel
// ratio `ratio`, or a null picture (no kit, no icon, no picture).
QPixmap connector_logo_picture(const std::string& name, double icon, KitContext* kit, bool dark, qreal ratio);

QLabel* connector_logo(const std::string& name, const std::string& title, double box, double icon, KitContext* kit,
                       bool dark, QWidget* parent);

}  // namespace mirvane::desktop
