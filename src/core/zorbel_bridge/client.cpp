/*
 * Tracks requests to an agent service from registration to their outcome. agent_bridge_call
 * registers a request, posts its sending to the agent runtime and returns the receiver at once;
 * the answer comes in later through deliver_reply. One mutex guards the pending senders, the link
 * and the id counter, and it is released before a link is called or a sender completed. A sender
 * destroyed without a reply ends its receiver's wait empty, which agent_bridge_recv turns into an
 * error.
 */
#include "core/zorbel_bridge/client.h"

#include "base/runtime.h"

#include <boost/asio/post.hpp>

#include <fmt/format.h>

#include <map>
#include <utility>
#include <vector>

namespace mirvane::core {

AgentBridgeClient::AgentBridgeClient(std::optional<std::string> device, std::string service)
    : device_(std::move(device)), service_(std::move(service)) {}

AgentBridgeClient::~AgentBridgeClient() { drop_pending(); }

// The sender is stored before the caller learns the id, so even an immediate reply finds its
// entry.
std::pair<std::uint64_t, AgentBridgeReceiver> AgentBridgeClient::begin_request() {
  auto [tx, rx] = base::make_oneshot<AgentBridgeReply>();
  std::lock_guard lock(mu_);
  std::uint64_t id = next_id_++;
  pending_.emplace(id, std::move(tx));
  return {id, std::move(rx)};
}

void AgentBridgeClient::send(std::uint64_t id, const std::string& method,
                             const base::codec::Value& params) {
  // The copy keeps the link alive if set_link replaces it meanwhile. Calling it unlocked lets it
  // answer through deliver_reply, which takes the same non-recursive mutex.
  std::shared_ptr<AgentBridgeLink> link;
  {
    std::lock_guard lock(mu_);
    link = link_;
  }
  base::Status sent = link ? link->send_request(id, method, params)
                           : base::Status(base::make_error(
                                 "no connection to the {} service of {} is open", service_,
                                 device_ ? fmt::format("device {}", *device_)
                                         : std::string("this computer")));
  if (!sent) deliver_reply(id, std::move(sent).error());
}

// Taking the sender out under the lock lets just one caller answer an id; a second finds no entry
// and gets false.
bool AgentBridgeClient::deliver_reply(std::uint64_t id, AgentBridgeReply reply) {
  std::optional<base::OneShotSender<AgentBridgeReply>> tx;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    tx.emplace(std::move(it->second));
    pending_.erase(it);
  }
  tx->send(std::move(reply));
  return true;
}

// The link changes before the drop, so a request registered after the drop can no longer pick up
// the old link. A null link is allowed and makes later sends fail with an error.
void AgentBridgeClient::set_link(std::shared_ptr<AgentBridgeLink> link) {
  {
    std::lock_guard lock(mu_);
    link_ = std::move(link);
  }
  drop_pending();
}

void AgentBridgeClient::drop_pending() {
  std::unordered_map<std::uint64_t, base::OneShotSender<AgentBridgeReply>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(pending_);
  }
  // The senders go out of scope here, outside the lock: their receivers
  // learn the reply is lost.
}

std::size_t AgentBridgeClient::pending_count() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::shared_ptr<AgentBridgeClient> agent_bridge_client(const std::optional<std::string>& device,
                                                       std::string_view service) {
  // The process-wide registry of clients, keyed by device and service.
  static std::mutex mu;
  // No device is a key of its own, distinct from any device name. Entries are never removed, so a
  // client stays alive until the process exits.
  static std::map<std::pair<std::optional<std::string>, std::string>,
                  std::shared_ptr<AgentBridgeClient>>
      clients;
  std::lock_guard lock(mu);
  auto key = std::make_pair(device, std::string(service));
  auto& slot = clients[key];
  if (!slot) slot = std::make_shared<AgentBridgeClient>(device, std::string(service));
  return slot;
}

AgentBridgeReceiver agent_bridge_call(const std::shared_ptr<AgentBridgeClient>& client,
                                      std::string method, base::codec::Value params) {
  auto [id, rx] = client->begin_request();
  // The task shares ownership of the client, so the caller may let go of it before the send runs.
  boost::asio::post(base::agent_runtime().executor(),
                    [client, id, method = std::move(method), params = std::move(params)] {
                      client->send(id, method, params);
                    });
  return std::move(rx);
}

AgentBridgeReply agent_bridge_recv(AgentBridgeReceiver& receiver) {
  std::optional<AgentBridgeReply> reply = receiver.wait();
  if (!reply) return base::Error(std::string(kAgentRuntimeStopped));
  return std::move(*reply);
}

}  // namespace mirvane::core
