// How the browser shows another device's localhost pages: the address is
// opened here through the page tunnel (local listeners whose connections
// travel to that device's browser service), and the browser loads the
// local address that stands for it.
#pragma once

#include "base/result.h"

#include <functional>
#include <string>

namespace mirvane::desktop {

// Calls `done` on the UI thread with the local address showing `url` of
// `device`, or the failure. An address that is not a loopback one comes
// back unchanged.
using PageForward = std::function<void(const std::string& device, const std::string& url,
                                       std::function<void(base::Result<std::string>)> done)>;

// Through the page tunnel, on the core runtime. Needs the QApplication; an
// answer due after it is gone is dropped.
PageForward tunnel_page_forward();

}  // namespace mirvane::desktop
