// The service's client of a named agent-link service on a device (the
// agent daemon "zorbel" on this computer or another one).
//
// One client per (device, service) lives in a process-wide map; callers
// share it. A request gets an id, is handed to the client's link on the
// agent runtime, and its reply comes back through a one-shot receiver that
// any thread or executor may wait on. When a request is dropped before it
// is answered (the link went away, the client was destroyed), the receiver
// reads "the agent runtime stopped".
//
// The link is the transport that carries requests to the service and feeds
// replies back through deliver_reply(). A client without a link fails every
// request at once with a link error.
//
// Thread-safety: all members may be called from any thread.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "core/links/zorbel_bridge/session_streams.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <type_traits>
#include "base/runtime.h"

namespace mirvane::core {

// A method's JSON result, or its error (the message for the user with its
// causes).
using AgentBridgeReply = base::Result<base::codec::Value>;
using AgentBridgeReceiver = base::OneShotReceiver<AgentBridgeReply>;

inline constexpr std::string_view kAgentRuntimeStopped = "the agent runtime stopped";
inline constexpr std::string_view kZorbelService = "zorbel";
// The largest message a link to another service reads: a device's usage
// snapshot may be that large.
inline constexpr std::size_t kServiceReplyMaxBytes = std::size_t{256} << 20;

// The transport of a client.
class AgentBridgeLink {
 public:
  virtual ~AgentBridgeLink() = default;
  // Sends one request. A failure fails that request with the error.
  virtual base::Status send_request(std::uint64_t id, std::string_view method,
                                    const base::codec::Value& params) = 0;
  // Ends the link (its client was forgotten); from any thread.
  virtual void close() {}
};

// Where a client's link stands.
struct LinkState {
  enum class Kind { Connecting, Ready, Failed };
  Kind kind = Kind::Connecting;
  // With Failed: the failure with its causes.
  std::string text;
  bool operator==(const LinkState&) const = default;
};

// Limits of the links and requests; tests shorten them.
struct AgentBridgeTimers {
  std::chrono::milliseconds ping_period = std::chrono::seconds(30);
  std::chrono::milliseconds silence_limit = std::chrono::seconds(90);
  std::chrono::milliseconds send_limit = std::chrono::seconds(30);
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);
  std::chrono::milliseconds link_wait = std::chrono::seconds(20);
  std::chrono::milliseconds ssh_link_wait = std::chrono::seconds(240);
  std::chrono::milliseconds reply_wait = std::chrono::seconds(180);
  std::chrono::milliseconds first_backoff = std::chrono::seconds(1);
  std::chrono::milliseconds max_backoff = std::chrono::seconds(15);
  // The desktop device bridge: how long it waits for the desktop, and for
  // one connection's upgrade.
  std::chrono::milliseconds bridge_accept_window = std::chrono::seconds(10);
  std::chrono::milliseconds bridge_handshake_limit = std::chrono::seconds(5);
};
static_assert(std::is_trivially_destructible_v<AgentBridgeTimers>);  // held in statics: no destructor runs at exit
AgentBridgeTimers agent_bridge_timers();
void agent_bridge_set_timers(const AgentBridgeTimers& timers);

class AgentBridgeClient : public std::enable_shared_from_this<AgentBridgeClient> {
 public:
  AgentBridgeClient(std::optional<std::string> device, std::string service);
  AgentBridgeClient(const AgentBridgeClient&) = delete;
  AgentBridgeClient& operator=(const AgentBridgeClient&) = delete;
  // Pending requests are dropped: their receivers read "the agent runtime
  // stopped".
  ~AgentBridgeClient();

  const std::optional<std::string>& device() const { return device_; }
  const std::string& service() const { return service_; }

  // Registers a request and returns the receiver of its reply together with
  // its id; send() then sends it.
  std::pair<std::uint64_t, AgentBridgeReceiver> begin_request();
  // Sends a registered request through the link; fails it when there is no
  // link or sending fails.
  void send(std::uint64_t id, const std::string& method, const base::codec::Value& params);

  // Completes the request with this id. False when no such request waits
  // (answered already, dropped, or never made).
  bool deliver_reply(std::uint64_t id, AgentBridgeReply reply);

  // Replaces the link. Requests sent through an older link can no longer
  // be answered: they are dropped, or with `pending_error` fail with it.
  // Requests registered but not sent yet, and requests sent through the new
  // link, keep waiting.
  void set_link(std::shared_ptr<AgentBridgeLink> link,
                std::optional<std::string> pending_error = std::nullopt);
  // Drops every request that waits for a reply.
  void drop_pending();
  // Fails every request that waits for a reply with `error`.
  void fail_pending(const std::string& error);

  // "the agent service" for this computer, else the device's name.
  std::string label() const;

  // The link state, and a way to wait for its next change: `on_change` is
  // called once (from any thread) after the state changes, or at once when
  // it differs from `seen`.
  LinkState link_state() const;
  void set_link_state(LinkState state);
  void on_link_state_change(const LinkState& seen, std::function<void()> on_change);

  // True when a connection loop keeps this client's link (the local road);
  // requests then wait for the link instead of failing at once.
  bool keeps_link() const { return keeps_link_; }
  // An outside road keeps this client's link: the client's own connection
  // loop then leaves it alone.
  void set_keeps_link() {
    keeps_link_ = true;
    link_claimed_ = true;
  }
  bool link_claimed() const { return link_claimed_; }
  // The client's own connection loop keeps its link.
  void set_own_loop() { keeps_link_ = true; }
  std::shared_ptr<AgentBridgeLink> link() const;
  // Counts the links this client had; restores of an older link stop.
  std::uint64_t link_generation() const;

  std::size_t pending_count() const;

  // Ends the client for good (its device was forgotten): its link closes,
  // the requests that wait fail with "<label> was removed" and its state
  // becomes Failed "removed". Its connection loop stops.
  void forget();
  bool removed() const;

  // The sessions this client follows (see session_streams.h).
  SessionStreamTable& session_streams() { return session_streams_; }

 private:
  std::optional<std::string> device_;
  std::string service_;
  mutable std::mutex mu_;
  std::uint64_t next_id_ = 1;
  // A request that waits for its reply, and the link generation it was
  // sent on (none: not sent yet).
  struct Pending {
    base::OneShotSender<AgentBridgeReply> tx;
    std::optional<std::uint64_t> sent_on;
  };
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::shared_ptr<AgentBridgeLink> link_;
  std::uint64_t link_generation_ = 0;
  LinkState state_;
  std::vector<std::function<void()>> state_waiters_;
  std::atomic<bool> keeps_link_{false};
  std::atomic<bool> link_claimed_{false};
  bool removed_ = false;
  SessionStreamTable session_streams_;
};

// The shared client of `service` on `device` (none: this computer),
// created on first use.
std::shared_ptr<AgentBridgeClient> agent_bridge_client(const std::optional<std::string>& device,
                                                       std::string_view service);

// Whether `service` may be used on `device`: none when it may, else the
// translated text to report ("ssh:" devices serve only "zorbel" and
// "mirvane", and only while their server is configured).
std::optional<std::string> service_client_precheck(const std::optional<std::string>& device,
                                                   std::string_view service);

// Removes every client of `device`, whatever its service, from the
// registry and ends each (AgentBridgeClient::forget). The next
// agent_bridge_client call for the device builds a fresh client.
void agent_bridge_forget_device(std::string_view device);

// Starts a request on the agent runtime and returns the receiver of its
// reply.
AgentBridgeReceiver agent_bridge_call(const std::shared_ptr<AgentBridgeClient>& client,
                                      std::string method, base::codec::Value params);

// The request path as a task on the agent runtime: waits for the client's
// link (a client that keeps one), sends, and waits for the matching reply.
boost::asio::awaitable<AgentBridgeReply> service_client_request(
    std::shared_ptr<AgentBridgeClient> client, std::string method, base::codec::Value params);

// Runs `job` on the agent runtime and hands its outcome to the receiver.
template <class T>
base::OneShotReceiver<T> agent_bridge_spawn(std::function<boost::asio::awaitable<T>()> job);

// For a call whose reply nobody needs: a failure is written to standard
// error as "mirvane: <method> failed: <error>".
void agent_bridge_detach(std::string method, AgentBridgeReceiver receiver);

// Writes that line for a reply that is an error or never came.
void agent_bridge_report_failure(std::string_view method, const std::optional<AgentBridgeReply>& reply);

// True when this computer's client of `device` ("zorbel") has its link up.
bool agent_bridge_client_ready(const std::optional<std::string>& device);
std::optional<LinkState> agent_bridge_client_state(const std::optional<std::string>& device);

// "ws://127.0.0.1:<port>/ws?token=<token>"; never logged.
std::string daemon_ws_url(std::uint16_t port, std::string_view token);

// Waits on the calling thread for a reply; a dropped request gives the
// error "the agent runtime stopped". Called on a worker thread of the
// runtime (from inside a running asynchronous task) it ends the process.
AgentBridgeReply agent_bridge_recv(AgentBridgeReceiver& receiver);

template <class T>
base::OneShotReceiver<T> agent_bridge_spawn(std::function<boost::asio::awaitable<T>()> job) {
  auto [tx, rx] = base::make_oneshot<T>();
  boost::asio::co_spawn(
      base::agent_runtime().executor(),
      [job = std::move(job), tx = std::move(tx)]() mutable -> boost::asio::awaitable<void> {
        // A job that throws drops `tx`: its waiter reads "the agent runtime
        // stopped".
        auto sender = std::move(tx);
        T outcome = co_await job();
        sender.send(std::move(outcome));
      },
      boost::asio::detached);
  return std::move(rx);
}

}  // namespace mirvane::core
