// Blocked sites refused inside the headless browser, before a request
// leaves it. The browser holds every request of every page, frame and
// worker (navigations and their redirects, subresources, form posts,
// fetches) until the guard has looked at its address; one whose origin the
// automation policy blocks (read afresh for each request) is failed there
// as blocked by the client and never sent, every other one goes on.
#pragma once

#include "base/result.h"
#include "core/links/browser_host/cdp_pipe.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace mirvane::core {

// Turns the holding of requests on for the whole browser, then answers its
// requests until the connection ends. Returns once the holding is on, or
// with the failure to turn it on, after which the browser is not to be
// used. A guard that stops answering leaves the requests waiting in the
// browser: none goes out unlooked at.
boost::asio::awaitable<base::Status> start_site_guard(std::shared_ptr<CdpPipe> browser);

}  // namespace mirvane::core
