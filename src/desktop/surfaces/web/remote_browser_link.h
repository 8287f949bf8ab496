// The connection of a viewer to a device's `mirvane.browser` service: it is
// opened through the service roads, the open request goes first, then the
// host's messages come back through `RemoteLinkEvents` while requests go
// out in order. Everything runs on the core runtime; the callbacks are
// called there, never on the UI thread.
#pragma once

#include "base/result.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace mirvane::desktop {

// Opens the browser service of a device.
using RemoteConnect = std::function<boost::asio::awaitable<base::Result<core::ServiceLink>>(std::string device)>;

// `mirvane.browser` on the device through the service roads.
RemoteConnect remote_browser_connect();

struct RemoteLinkEvents {
  std::function<void(std::string text)> text;
  std::function<void(std::string bytes)> binary;
  // Called once when the link ends by itself: the error when the service
  // could not be reached, success when the session ended afterwards.
  std::function<void(base::Result<void>)> ended;
};

class RemoteBrowserLink {
 public:
  // Starts connecting; `open_request` is the first message.
  static std::shared_ptr<RemoteBrowserLink> start(RemoteConnect connect, std::string device,
                                                  std::string open_request, RemoteLinkEvents events);
  ~RemoteBrowserLink();

  // Queues a text request; dropped when the link has ended or 256 are
  // already waiting. Any thread.
  void send(std::string text);
  // Ends the link. Callbacks are not called after it, apart from one that
  // was already running on the core runtime. Any thread.
  void close();

  struct State;

 private:
  explicit RemoteBrowserLink(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace mirvane::desktop
