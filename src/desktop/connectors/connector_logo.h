// The square logo of a connector: its downloaded icon at the icon size, or
// else its letter (connector_logo_letter) in semibold and the muted text
// colour, centred in a box of the box size with corners rounded by 10 px
// and a 1 px border.
#pragma once

#include <string>

class QLabel;
class QWidget;

namespace mirvane::desktop {

struct KitContext;

// `kit` may be null: the letter is shown. `dark` picks the icon's colouring.
QLabel* connector_logo(const std::string& name, const std::string& title, double box, double icon, KitContext* kit,
                       bool dark, QWidget* parent);

}  // namespace mirvane::desktop
