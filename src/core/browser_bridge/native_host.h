#pragma once

namespace mirvane::core {

// The browser's native-messaging host, started by the browser with
// `__browser-host`. Returns the process exit code.
int browser_native_host_main();

}  // namespace mirvane::core
