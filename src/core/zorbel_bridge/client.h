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
#include "core/zorbel_bridge/session_streams.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mirvane::core {

// A method's JSON result, or its error (the message for the user with its
// causes).
using AgentBridgeReply = base::Result<base::codec::Value>;
using AgentBridgeReceiver = base::OneShotReceiver<AgentBridgeReply>;

inline constexpr std::string_view kAgentRuntimeStopped = "the agent runtime stopped";
inline constexpr std::string_view kZorbelService = "zorbel";

// The transport of a client.
class AgentBridgeLink {
 public:
  virtual ~AgentBridgeLink() = default;
  // Sends one request. A failure fails that request with the error.
  virtual base::Status send_request(std::uint64_t id, std::string_view method,
                                    const base::codec::Value& params) = 0;
};

class AgentBridgeClient {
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

  // Replaces the link. Requests sent through the old link can no longer be
  // answered: they are dropped.
  void set_link(std::shared_ptr<AgentBridgeLink> link);
  // Drops every request that waits for a reply.
  void drop_pending();

  std::size_t pending_count() const;

  // The sessions this client follows (see session_streams.h).
  SessionStreamTable& session_streams() { return session_streams_; }

 private:
  std::optional<std::string> device_;
  std::string service_;
  mutable std::mutex mu_;
  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, base::OneShotSender<AgentBridgeReply>> pending_;
  std::shared_ptr<AgentBridgeLink> link_;
  SessionStreamTable session_streams_;
};

// The shared client of `service` on `device` (none: this computer),
// created on first use.
std::shared_ptr<AgentBridgeClient> agent_bridge_client(const std::optional<std::string>& device,
                                                       std::string_view service);

// Starts a request on the agent runtime and returns the receiver of its
// reply.
AgentBridgeReceiver agent_bridge_call(const std::shared_ptr<AgentBridgeClient>& client,
                                      std::string method, base::codec::Value params);

// Waits on the calling thread for a reply; a dropped request gives the
// error "the agent runtime stopped". Never call it from inside a running
// asynchronous task.
AgentBridgeReply agent_bridge_recv(AgentBridgeReceiver& receiver);

}  // namespace mirvane::core
