// Key texts ("ctrl-shift-t") as Qt key combinations, and key presses as
// the combinations a binding may have been written for. "ctrl"/"control",
// "cmd" and "secondary" are Ctrl here; "super" and "platform" the Meta
// (Windows) key; "alt"/"option" Alt. Qt has no "fn" modifier.
#pragma once

#include "base/result.h"

#include <QKeyCombination>
#include <QKeySequence>

#include <string_view>
#include <vector>

class QKeyEvent;

namespace mirvane::desktop {

// The combination of `text`, or an error saying what Qt cannot express
// ("unknown key `nosuch`").
base::Result<QKeyCombination> key_combination(std::string_view text);

// The combinations a press of `key` with `modifiers` answers to: Shift+Tab
// (Qt's Backtab) is Tab with Shift; a symbol typed with Shift on a US
// layout ("}") is also its unshifted key with Shift ("ctrl-shift-]") and
// the symbol without Shift ("ctrl-}"); the keypad's keys are the main
// ones.
std::vector<QKeyCombination> key_press_combinations(int key, Qt::KeyboardModifiers modifiers);

// The key text shown to the person, in this platform's words ("Ctrl+B").
QString key_native_text(QKeyCombination combination);
// The same for a key text ("ctrl-shift-t" is "Ctrl+Shift+T" here): the one
// form every list, hint and tooltip shows. A text Qt cannot express is
// shown as it is.
QString key_text_shown(std::string_view text);

}  // namespace mirvane::desktop
