// Whether this system can operate applications for computer use. Only
// macOS can; this build answers false. Test builds may turn the answer on
// with MIRVANE_TEST_COMPUTER_USE=1, so the macOS paths of the daemon and the
// service run in tests against a scripted helper.
#pragma once

namespace mirvane::platform {

bool computer_use_supported();

}  // namespace mirvane::platform
