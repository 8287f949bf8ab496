// The colours of the user's own bubbles in a bot conversation: blue with
// white text, or the colour of the bot's mascot avatar (a dark grey for
// "ink", dark text on "yellow").
#pragma once

#include "core/model/bots/bot_records.h"

#include <QColor>

namespace mirvane::desktop {

struct UserBubbleColours {
  QColor background;
  QColor text_colour;
};

// `bot` is the conversation's bot, none for a group chat or a bot that is
// gone; `dark` is the theme's dark mode.
UserBubbleColours user_bubble_colours(const core::Bot* bot, bool dark);

}  // namespace mirvane::desktop
