#pragma once

#include "core/links/browser_bridge/native_frame.h"

namespace mirvane::core {

// The browser's native-messaging host, started by the browser with
// `__browser-host`: relays the extension's frames on standard input to the
// service's browser bridge as lines, and the bridge's lines back as frames.
// Returns the process exit code (0 at a normal end, 1 after an error); the
// relay thread ends the process with 0 when the bridge closes.
int browser_native_host_main();

}  // namespace mirvane::core
