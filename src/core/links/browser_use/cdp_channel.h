// The DevTools channel to one page of the headless browser: a session of its
// own per operation on the browser's connection, commands sent one at a time
// and matched to their replies.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_host/cdp_pipe.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

namespace mirvane::core {

// One page: the browser's connection and the page's target there.
struct CdpPage {
  std::shared_ptr<CdpPipe> browser;
  std::string target_id;
};

struct CdpCommand {
  std::string method;
  base::codec::Value params;  // an object
};

// One session on a page. Owned by the one operation that opened it; the
// page lets go of it when it goes.
class CdpConnection {
 public:
  // Attaches within 10 s ("timed out connecting to Chromium CDP").
  static boost::asio::awaitable<base::Result<CdpConnection>> connect(CdpPage page);

  // Sends the command and waits up to 20 s for its reply: the reply's
  // `result` (null when absent) or its error.
  boost::asio::awaitable<base::Result<base::codec::Value>> send(const std::string& method,
                                                                const base::codec::Value& params);

 private:
  explicit CdpConnection(CdpSession session);
  CdpSession session_;
};

// Attaches, sends the commands in order, lets go: the results in command
// order, or the first failure.
boost::asio::awaitable<base::Result<std::vector<base::codec::Value>>> cdp_run_commands(
    CdpPage page, std::vector<CdpCommand> commands);

// Runtime.evaluate by value with promises awaited: the value (null for
// undefined), or the script's exception text.
boost::asio::awaitable<base::Result<base::codec::Value>> cdp_evaluate(CdpPage page, std::string expression);

}  // namespace mirvane::core
