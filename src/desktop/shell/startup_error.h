// The one way out of a failed desktop start: the reason on standard error
// and in a small window of its own, then exit code 1 on every path.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace mirvane::desktop {

[[noreturn]] void desktop_report_error(const std::string& message);

// The window desktop_report_error shows, on the running application: a
// small window with `message` in a prompt of its own
// ("startup_error_prompt", a QMessageBox child of the window) that is
// opened last and made the active window, so it shows above its window
// even where no window manager keeps it there. Both show the theme chosen
// in Settings, as stored in the app's settings file. The caller owns the
// window; nothing here ends the process. UI thread only.
std::unique_ptr<QWidget> show_startup_error(const std::string& message);

}  // namespace mirvane::desktop
