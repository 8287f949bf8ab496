// What the terminal workspace's widgets share of their look: the theme's
// colours by the roles the drawings name, the terminal glyph, a pane's or
// tab's icon, and status dots.
#pragma once

#include "desktop/theme/theme_build.h"

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace mirvane::desktop {

class AgentIcons;

struct WorkspaceColors {
  QColor background, foreground, muted, border, primary, success, warning, danger, hover, active, sidebar, popover;
};
// The colours of the theme `widget`'s window shows (the system theme when
// it has none yet).
WorkspaceColors workspace_colors(const QWidget* widget);
// "rgba(...)" of `c` at `alpha`.
QString css_at(QColor c, double alpha);

// The glyph of a terminal without agent: a rounded frame with a prompt
// chevron and an underscore, stroked in `color`.
QPixmap terminal_glyph(int px, const QColor& color, qreal dpr);
// A label holding the agent's icon from `icons` (drawn again when a chosen
// picture is decoded), or the terminal glyph in the muted colour without an
// agent.
QWidget* pane_icon(AgentIcons& icons, const std::optional<std::string>& agent, int px, const QWidget* themed,
                   QWidget* parent);

// A status dot of `diameter` in the status's colour: "waiting", "working",
// "error", "done"; none is the muted colour at 35 %.
QWidget* status_dot(const std::optional<std::string>& status, double diameter, const QWidget* themed,
                    QWidget* parent);

}  // namespace mirvane::desktop
