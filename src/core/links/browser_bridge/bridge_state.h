// The state the extension bridge shares between its connection tasks and
// the browser tool calls: the extension connected now, the calls waiting for
// its results and the sessions whose browser use the person stopped. One per
// process, reached through browser_bridge_state().
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <deque>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace mirvane::core {

// The connected extension, as its hello introduced it.
struct ExtensionInfo {
  std::string browser = "chrome";
  std::string extension_version = "0.0.0";
  uint32_t protocol = 0;
  uint64_t connected_at_ms = 0;

  // {"browser", "extension_version", "protocol", "connected_at_ms"}.
  base::codec::Value to_json_value() const;
};

// A failed extension call, as the extension reported it or as the bridge
// made it.
struct ExtensionError {
  std::string code;
  std::string message;
  std::optional<std::string> origin;
  base::codec::Value state;

  // "{code}: {message}"
  std::string text() const;
};

// Reads an extension's "error" value: none when it is no object, repeats a
// member, lacks a text `code` or `message`, or has an `origin` that is
// neither text nor null.
std::optional<ExtensionError> extension_error_from_value(const base::codec::Value& v);

// What one call receives: the extension's result or an error.
using ExtensionReply = std::variant<base::codec::Value, ExtensionError>;

// The outgoing lines of one connection: any number of senders, one writer.
// Pushing never waits; once closed (the writer ended) every push fails.
class BridgeQueue {
 public:
  explicit BridgeQueue(boost::asio::any_io_executor ex) : bell_(std::move(ex), 1) {}

  // False (and the text dropped) when the queue is closed.
  bool push(std::string text);
  // Closes the queue: later pushes fail. The texts queued so far are
  // dropped, or with `drain` still written before the writer ends.
  void close(bool drain = false);
  bool closed();
  // Takes the queued texts and says whether the writer is to end after
  // writing them.
  std::deque<std::string> take(bool& closed);
  // Completes when something was pushed or the queue closed since the last
  // wait.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>& bell() { return bell_; }

 private:
  void ring();

  std::mutex mu_;
  std::deque<std::string> items_;
  bool closed_ = false;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
};

struct ExtensionConnection {
  ExtensionInfo info;
  std::shared_ptr<BridgeQueue> queue;
  uint64_t connection_number = 0;
};

// How long one extension call waits for its result.
inline constexpr std::chrono::seconds kExtensionCallLimit{60};

// Every field is read and changed under `mu`, which is held only for a few
// field or map operations and never across a wait. Delivering into a reply
// slot never waits, so the end of a connection delivers under the lock.

struct BridgeState {
  std::mutex mu;
  std::optional<ExtensionConnection> current;
  std::map<std::string, base::OneShotSender<ExtensionReply>> pending;
  std::set<std::string> stopped_sessions;
  uint64_t next_connection_number = 0;
};

// The process-wide bridge state, created by the first call.
std::shared_ptr<BridgeState> browser_bridge_state();

// Whether an extension is connected now.
bool browser_extension_connected();
// The connected extension's hello, if one is connected.
std::optional<ExtensionInfo> browser_extension_info();
// Marks the session as stopped by the person: its later calls fail.
void browser_bridge_stop_session(const std::string& session);

}  // namespace mirvane::core
