// The key map of the running desktop: read from the app database setting
// `keybindings`, installed in the key dispatcher, and installed again after
// every change of the overrides.
#pragma once

#include "desktop/actions/key_dispatcher.h"
#include "desktop/keymap/keymap.h"

#include <functional>
#include <memory>

namespace mirvane::desktop {

// Keeps the dispatcher's bindings so far as its base, reads the overrides
// (a database that does not open or a setting that does not read means
// none), and installs base and rows. After every later change of the
// overrides it saves them (nothing is written, and nothing said, when the
// database does not open), installs the bindings again, then runs
// `after_install` (the application menus' rebuild). `dispatcher` must
// outlive the key map.
std::unique_ptr<Keymap> load_keymap(KeyDispatcher& dispatcher, std::function<void()> after_install = {});

}  // namespace mirvane::desktop
