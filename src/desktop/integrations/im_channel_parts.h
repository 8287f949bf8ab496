// Widget pieces the IM channel dialog and the IM Channels tab share: the
// channel's logo tile, the status pill and the card frame.
#pragma once

#include "desktop/settings/ssh_rows.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include <string>

#include <string_view>

namespace mirvane::desktop {

// A wrapping label whose text is shown as given, never as markup: names,
// labels and errors come from the service and its peers.
QLabel* plain_line(QWidget* parent, const char* name = nullptr, bool muted = false);
// The SVG drawn `size` px square at the screen's `ratio`.
QPixmap svg_pixmap(const std::string& svg, int size, qreal ratio);
// A `tile` px square with the channel's logo at `logo` px: Telegram's and
// WeChat's drawings, the send icon for any other channel.
QLabel* channel_logo(QWidget* parent, std::string_view channel, int tile, int logo);
// A pill with a dot and the word in the tone's colour; its `tone`
// property names the tone.
QLabel* status_pill(QWidget* parent, const char* name, const ToneText& status);
// A bordered card with 12 px corners.
QFrame* im_card(QWidget* parent, const char* name);

}  // namespace mirvane::desktop
