// A client of a running agent daemon over its /ws endpoint on loopback: it
// sends `request` messages, matches every `response` to its request by id,
// and keeps the `event` messages for its owner.
//
// Outcomes are fixed, so callers (and tests) can rely on them: once the
// reader has seen the connection end, closed() is true, every request that
// was waiting has failed with "daemon connection closed", and every later
// request fails with the same error at once. A request that gets no answer
// within its time limit fails with "daemon request `<method>` got no answer
// within <n> s" and its late answer, if one comes, is dropped.
//
// Thread-safe; the client lives on the agent runtime.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "zorbel/protocol/agent_event.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorbel {

inline constexpr const char* kDaemonConnectionClosed = "daemon connection closed";

class DaemonClient : public std::enable_shared_from_this<DaemonClient> {
 public:
  // Connects to ws://127.0.0.1:<port>/ws?token=<percent-encoded token>
  // within `limit`.
  static boost::asio::awaitable<mirvane::base::Result<std::shared_ptr<DaemonClient>>> connect(
      uint16_t port, std::string token,
      std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Reads `port` ("missing port") and `token` ("missing token") from the
  // daemon.json of `home`, then connects.
  static boost::asio::awaitable<mirvane::base::Result<std::shared_ptr<DaemonClient>>>
  connect_home(std::filesystem::path home,
               std::chrono::milliseconds limit = std::chrono::seconds(15));

  ~DaemonClient();

  // Sends one request and waits for its answer: the `result` (null when the
  // response has neither result nor error) or an error with the daemon's
  // text.
  boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> request(
      std::string method, mirvane::base::codec::Value params,
      std::chrono::milliseconds limit = std::chrono::seconds(60));

  // The next event, waiting up to `limit`; none on time-out or after the
  // connection ended and every event was taken.
  boost::asio::awaitable<std::optional<EventEnvelope>> next_event(
      std::chrono::milliseconds limit);

  // True once the connection has ended.
  bool closed() const;

  // Closes the connection; the reader then ends it as above.
  void close();

  struct Impl;

 private:
  explicit DaemonClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// The token for a URL query: letters, digits and "-._~" kept, every other
// byte as "%XX" with upper-case hexadecimal digits.
std::string percent_encode_token(std::string_view token);

enum class LegacyStop { stopped, busy };

// One attempt to stop a standalone daemon of an older installation whose
// home is `home`: reads its daemon.json, asks daemon.status, and sends
// daemon.shutdown only when the answering daemon is the one of that file
// and home, is not service-managed and is not busy. "Stopped" also covers
// "not the daemon to stop".
boost::asio::awaitable<mirvane::base::Result<LegacyStop>> stop_legacy_daemon(
    std::filesystem::path home);

}  // namespace zorbel
