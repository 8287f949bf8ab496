// Qt's own diagnostics while the desktop starts: a platform plugin that
// cannot reach a display ends the process from inside Qt. This turns that
// end into one "mirvane: <prefix>: <cause>" line and exit code 1; Qt's other
// messages stay quiet.
#pragma once

namespace mirvane::desktop {

// `prefix` must live as long as the process ("could not show the startup
// error", "cannot open a window").
void install_qt_message_handler(const char* prefix);

}  // namespace mirvane::desktop
