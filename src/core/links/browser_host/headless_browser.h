// The one headless browser of this process: started on first use with a
// profile of its own, checked on every use, replaced when it has ended or
// stopped answering, and ended with its whole process group when a launch
// fails, when it is replaced and when the service stops.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_host/cdp_pipe.h"
#include "core/links/browser_host/site_proxy.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace mirvane::core {

// The DevTools connection of a running, answering browser. Serialised:
// concurrent callers wait for one launch and share its browser. The browser
// is driven over two pipes only it holds; it opens no DevTools port. Its
// requests to blocked sites are refused inside it (site_guard.h) from
// before its first page loads, and every connection it makes goes through
// the site proxy (site_proxy.h), which refuses blocked destinations: a
// browser whose proxy cannot be opened is not started. What its pages
// download goes to headless_download_dir(), never the user's Downloads; a
// browser that does not take that folder is not used.
boost::asio::awaitable<base::Result<std::shared_ptr<CdpPipe>>> ensure_headless_browser();

// The folder of the app home (0700) the headless browser saves downloads
// into.
std::filesystem::path headless_download_dir();

// The user-agent override for `browser`: the launched browser's own when it
// is that one, else built from its version document. Never fails.
boost::asio::awaitable<std::optional<base::codec::Value>> headless_user_agent_override(
    std::shared_ptr<CdpPipe> browser);

// The process id of the running headless browser (the leader of its
// process group), or -1 when none runs. Thread-safe.
pid_t headless_browser_pid();

// The site proxy of the running headless browser; null when none runs.
// Thread-safe.
std::shared_ptr<SiteProxy> headless_browser_proxy();

// Ends the headless browser and every process of its group (SIGTERM, then
// SIGKILL after 5 s) and waits for it. Blocking; for the service's stop.
void end_headless_browser();

}  // namespace mirvane::core
