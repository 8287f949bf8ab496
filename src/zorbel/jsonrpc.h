// The JSON-RPC channel to one agent process (the Agent Client Protocol and
// the Codex app server): requests out on the agent's standard input, one
// compact JSON message per line; responses routed back to their waiters by
// the adapter's reader task. Also the frame reader that cuts any agent's
// standard output into lines.
#pragma once

#include "base/result.h"
#include "zorbel/async_mutex.h"
#include "zorbel/agent_json.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::Result;
using mirvane::base::Status;

inline constexpr std::size_t kAgentFrameLimit = 67'108'864;
inline constexpr std::size_t kAgentReadBuffer = 65'536;
// Every request's time limit unless a protocol says otherwise.
inline constexpr std::chrono::seconds kAgentRequestTimeout{60};

// Cuts a stream into line frames (without the line feed; a carriage return
// before it stays). Lines longer than the frame limit are skipped whole
// with one diagnostic line, never buffered.
class FrameReader {
 public:
  explicit FrameReader(asio::posix::stream_descriptor stream);

  // The next frame; nullopt at the end of the stream (a last line without
  // a line feed is still returned); or the read error.
  asio::awaitable<Result<std::optional<std::string>>> next(std::size_t limit = kAgentFrameLimit);

  asio::posix::stream_descriptor& stream() { return stream_; }

 private:
  asio::posix::stream_descriptor stream_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

class JsonRpcPeer {
 public:
  // Takes the agent's standard input. `label` names the protocol in error
  // texts ("acp", "codex").
  JsonRpcPeer(asio::posix::stream_descriptor stdin_stream, const char* label);

  const char* label() const { return shared_->label; }

  // Writes one message and a line feed under the writer lock.
  asio::awaitable<Status> write_message(const Value& message) const;

  // Sends a request and waits for its response's `result` (null when it has
  // none), for at most `timeout` counted from the end of the write.
  asio::awaitable<Result<Value>> request(std::string method, Value params,
                                        std::chrono::steady_clock::duration timeout) const;

  asio::awaitable<Status> reply_error(const Value& id, std::int64_t code,
                                      std::string message) const;
  asio::awaitable<Status> reply_result(const Value& id, Value result) const;
  asio::awaitable<Status> notify(std::string method, Value params) const;

  // Offers an incoming message to the waiting requests. False when it is no
  // response (a notification or a request of the agent); true when it was
  // taken, waited for or not.
  bool route_response(const Value& message) const;

  // Fails every waiting request with "process exited".
  void fail_pending() const;

  // The agent's output has ended: no response can come any more. Fails
  // every waiting request with "process exited", and every later request
  // the same way as soon as it is written.
  void output_ended() const;

  // Requests waiting for a response now.
  std::size_t pending_count() const;

  // Ids handed out so far: the next request gets this plus one.
  std::uint64_t ids_used() const { return shared_->next_id.load() - 1; }

 private:
  struct Slot;
  struct Shared {
    Shared(asio::posix::stream_descriptor s, const char* l);
    ~Shared();
    asio::posix::stream_descriptor input;
    AsyncMutex writer;
    std::mutex mu;
    std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> pending;
    std::atomic<std::uint64_t> next_id{1};
    // Set (under `mu`) once the agent's output has ended.
    bool output_ended = false;
    const char* label;
  };
  std::shared_ptr<Shared> shared_;
};

// The next message on `reader` that is no answer `peer` waits for (those
// go to their callers): a request or notification of the agent; nullopt
// once the stream ends or fails. Lines that are not JSON are skipped.
asio::awaitable<std::optional<Value>> next_agent_message(FrameReader& reader, const JsonRpcPeer& peer);

// Reads frames until the stream ends and routes each response; everything
// else is dropped unanswered. When the stream ends (the agent exited or
// crashed) every request still waiting fails at once. Used by probes that
// only send requests.
asio::awaitable<void> jsonrpc_response_loop(FrameReader reader, JsonRpcPeer peer);

}  // namespace zorbel
