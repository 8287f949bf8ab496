// The built-in pictures of agents, found by the agent's base id (a copy
// shows the agent it copies, a profile its agent): "zari_bot" in the
// theme's text colour; the makers' marks where the vendored icon set has
// one; a lettermark (the first letter of the agent's name) for the other
// agents we know; the kit's robot glyph in the muted colour for any other
// id. The pictures of "zari", "droid", "cursor", "kilocode" and "opencode",
// and every lettermark, sit on a dark rounded plate.
#pragma once

#include "desktop/kit/svg_image.h"

#include <QColor>
#include <QPixmap>

#include <string>
#include <string_view>

namespace mirvane::desktop {

enum class AgentPictureKind { Mark, Lettermark, Robot };

struct AgentPicture {
  AgentPictureKind kind = AgentPictureKind::Robot;
  // A mark's SVG text with its colour set.
  std::string svg;
  // A lettermark's letter.
  std::string letter;
  bool plate = false;
};

// The picture of a base id in this theme.
AgentPicture builtin_agent_picture(std::string_view base, bool dark);

// The picture of `agent` drawn px x px at `dpr`: on the plate (corner
// radius 0.22 x px, the picture at 0.72 x px) or filling the square,
// aspect kept; the robot glyph in `muted`.
QPixmap builtin_agent_icon(SvgRenderCache& renders, std::string_view agent, int px, bool dark, qreal dpr,
                           const QColor& muted);

}  // namespace mirvane::desktop
