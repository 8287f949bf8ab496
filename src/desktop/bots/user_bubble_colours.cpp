/*
 * Starts from white on blue and replaces colours only when the bot has an avatar that parses as a
 * mascot. A missing bot returns before its avatar is read.
 */
#include "desktop/bots/user_bubble_colours.h"

#include "core/model/avatars/mascot.h"

namespace mirvane::desktop {

UserBubbleColours user_bubble_colours(const core::Bot* bot, bool dark) {
  UserBubbleColours out{QColor(0x1d7cf2), QColor(0xffffff)};
  if (!bot) return out;
  const auto mascot = core::parse_mascot_avatar(bot->avatar);
  if (!mascot) return out;
  const core::MascotColor& colour = *mascot->second;
  if (colour.name == "ink") {
    out.background = dark ? QColor(0x3f3f46) : QColor(0x18181b);
  } else if (colour.name == "yellow") {
    out.background = QColor(static_cast<QRgb>(colour.rgb));
    out.text_colour = QColor(0x18181b);
  } else if (colour.name != "blue") {
    // Blue skips every branch and keeps the default above, not the mascot's own value.
    out.background = QColor(static_cast<QRgb>(colour.rgb));
  }
  return out;
}

}  // namespace mirvane::desktop
