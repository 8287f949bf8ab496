// Switching the interface language in an open window: every text a widget
// shows that is one of the translation tables' texts in the language left
// (a label, a button, a tab, a menu entry, an item of a choice, a
// placeholder, a tool tip, a window title) is replaced by the same key's
// text in the current language. Texts the user typed (the contents of edit
// fields) and texts no key reads are left as they are; those made from a
// pattern with values come back on the window's next redraw.
#pragma once

#include <cstdint>

namespace mirvane::desktop {

// Relabels every widget of the application from `from` (0 to 4) to the
// current language.
void relabel_widgets(std::uint8_t from);

}  // namespace mirvane::desktop
