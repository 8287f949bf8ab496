// The DevTools connection to the headless browser over the two pipes it is
// started with (--remote-debugging-pipe): the browser reads commands on its
// descriptor 3 and writes replies and events on its descriptor 4, each
// message one JSON text followed by a NUL byte. There is no DevTools port,
// so nothing else on this computer can reach the browser.
//
// One connection carries every page: a page is driven through a session
// attached to its target (flattened: the session's id rides on each
// message), and the connection hands each session the messages that name it.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane::core {

// The text of one DevTools command: {"id":…,"method":…,"params":…}, with
// "sessionId" when `session_id` is not empty.
base::Result<std::string> cdp_command_text(uint64_t id, std::string_view method, const base::codec::Value& params,
                                           std::string_view session_id = {});

// What a reply to `method` means: its `result` (null when absent), or its
// error as "CDP <method> error: <message>".
base::Result<base::codec::Value> cdp_reply_result(std::string_view method, const base::codec::Value& reply);

class CdpPipe {
 public:
  // Takes both descriptors (owned from here) and starts writing to and
  // reading from the browser on a strand of `ex`. Writes to a browser that
  // has gone fail rather than raise SIGPIPE (which this ignores from now on).
  static std::shared_ptr<CdpPipe> start(const boost::asio::any_io_executor& ex, int to_browser, int from_browser);
  ~CdpPipe();
  CdpPipe(const CdpPipe&) = delete;
  CdpPipe& operator=(const CdpPipe&) = delete;

  // A command to the browser itself. Its result (null when absent), the
  // error it answered, "timed out waiting for CDP <method>" after `limit`,
  // or "the browser's DevTools connection ended". Thread-safe.
  boost::asio::awaitable<base::Result<base::codec::Value>> call(std::string method, base::codec::Value params,
                                                               std::chrono::milliseconds limit);

  // Sends a command to the browser itself without waiting for its reply,
  // which is dropped. False once the connection ended. Thread-safe.
  boost::asio::awaitable<bool> post(std::string method, base::codec::Value params);

  // From now on keeps the browser's own events (messages of no page
  // session that answer no command) for next_browser_event(); until then
  // they are dropped. A reader that falls 4096 events behind ends the
  // connection. Thread-safe.
  void keep_browser_events();
  // The next kept event, in the browser's order; an error once the
  // connection ended. For one reader at a time.
  boost::asio::awaitable<base::Result<base::codec::Value>> next_browser_event();

  // False once the browser closed its end, a message broke the framing, or
  // close() ran. Thread-safe.
  bool is_open() const;
  // Ends the connection: calls and sessions waiting fail. Thread-safe.
  void close();

  struct State;

 private:
  explicit CdpPipe(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  friend class CdpSession;
};

// One page's session on the connection, owned by the one operation that
// opened it; detached from the page when it goes. Its calls are made from
// one coroutine at a time.
class CdpSession {
 public:
  // Target.attachToTarget within 10 s ("timed out connecting to Chromium
  // CDP").
  static boost::asio::awaitable<base::Result<CdpSession>> attach(std::shared_ptr<CdpPipe> browser,
                                                                std::string target_id);

  CdpSession(CdpSession&&) noexcept;
  CdpSession& operator=(CdpSession&&) noexcept;
  ~CdpSession();

  // Sends a command of this page without waiting: its id; the reply comes
  // through next().
  boost::asio::awaitable<base::Result<uint64_t>> post(std::string_view method, const base::codec::Value& params);
  // The next reply or event for this page, in the browser's order. An error
  // once the page was closed, the session was stopped or detached, or the
  // browser went away.
  boost::asio::awaitable<base::Result<base::codec::Value>> next();
  // Sends the command and reads this page's messages (dropping the others)
  // until its reply, for at most `limit` ("timed out waiting for CDP
  // <method>"): what cdp_reply_result makes of it.
  boost::asio::awaitable<base::Result<base::codec::Value>> call(const std::string& method,
                                                               const base::codec::Value& params,
                                                               std::chrono::milliseconds limit);
  // Ends next() for whoever waits in it, now and from now on. Thread-safe.
  void stop();

  struct Inbox;

 private:
  CdpSession(std::shared_ptr<CdpPipe::State> state, std::string session_id, std::shared_ptr<Inbox> inbox);
  std::shared_ptr<CdpPipe::State> state_;
  std::string session_id_;
  std::shared_ptr<Inbox> inbox_;
};

}  // namespace mirvane::core
