// An agent's icon where the usage panel names one: a rounded tile in the
// agent's chart colour carrying the agent's initial (a question mark for an
// empty key), drawn at the asked size.
#pragma once

#include <QLabel>
#include <QPixmap>

#include <string_view>

namespace mirvane::desktop {

QPixmap agent_icon_pixmap(std::string_view agent, int px, bool dark, qreal dpr = 1.0);
// A fixed-size label holding that pixmap, named "agent-icon".
QLabel* agent_icon(std::string_view agent, int px, bool dark, qreal dpr = 1.0, QWidget* parent = nullptr);

}  // namespace mirvane::desktop
