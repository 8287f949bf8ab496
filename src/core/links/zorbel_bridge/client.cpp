/*
 * Carries requests to an agent service on this computer or a remote device and routes the replies
 * back by id. agent_bridge_call registers and posts a request directly when the client's link is
 * handed in from outside. Otherwise it starts service_client_request, which first waits for a
 * link. A request is entered in pending_ by begin_request and must be there before send, because
 * deliver_reply matches the answer against that table. The client's mu_ guards the table, the
 * link, its generation and the state. Transport calls, one-shot sends and state callbacks run
 * after mu_ is released, since they may call back into the client.
 */
#include "base/net/asio_names.h"
#include "base/diag.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/service_link.h"
#include "core/links/zorbel_bridge/local_service.h"

#include "base/runtime.h"
#include "base/runtime_thread.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"

#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <map>
#include <utility>
#include <vector>

namespace mirvane::core {

AgentBridgeClient::AgentBridgeClient(std::optional<std::string> device, std::string service)
    : device_(std::move(device)), service_(std::move(service)) {}

AgentBridgeClient::~AgentBridgeClient() { drop_pending(); }

// The id is registered before anything is sent, so even an immediate reply finds its entry. Ids
// start at 1 and are unique within one client, not across clients.
std::pair<std::uint64_t, AgentBridgeReceiver> AgentBridgeClient::begin_request() {
  auto [tx, rx] = base::make_oneshot<AgentBridgeReply>();
  std::lock_guard lock(mu_);
  std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{std::move(tx), std::nullopt});
  return {id, std::move(rx)};
}

void AgentBridgeClient::send(std::uint64_t id, const std::string& method,
                             const base::codec::Value& params) {
  std::shared_ptr<AgentBridgeLink> link;
  {
    // The link is copied under the lock and used after it. send_request may lead to deliver_reply
    // on this same thread, and mu_ is not recursive. The shared pointer also keeps the link alive
    // if set_link replaces it during the call.
    std::lock_guard lock(mu_);
    link = link_;
    // Marked before it goes out: a reply may come at once, and a link that
    // replaces this one meanwhile drops the request.
    if (auto it = pending_.find(id); it != pending_.end() && link) it->second.sent_on = link_generation_;
  }
  base::Status sent = link ? link->send_request(id, method, params)
                           : base::Status(base::make_error(
                                 "no connection to the {} service of {} is open", service_,
                                 device_ ? fmt::format("device {}", *device_)
                                         : std::string("this computer")));
  // If set_link or another path has already taken the request, this finds no entry and the send
  // error is discarded.
  if (!sent) deliver_reply(id, std::move(sent).error());
}

bool AgentBridgeClient::deliver_reply(std::uint64_t id, AgentBridgeReply reply) {
  std::optional<base::OneShotSender<AgentBridgeReply>> tx;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    // Taking the sender and erasing the entry under one lock decides the race between a real
    // reply, a send failure and the reply timer. The first one completes the request and the later
    // ones return false.
    tx.emplace(std::move(it->second.tx));
    pending_.erase(it);
  }
  tx->send(std::move(reply));
  return true;
}

// A null link is allowed: it still counts as a new generation, so requests already sent are lost
// while unsent ones stay. This call wakes no state waiters, so the caller must also use
// set_link_state for requests parked in service_client_request to notice the new link promptly.
void AgentBridgeClient::set_link(std::shared_ptr<AgentBridgeLink> link,
                                 std::optional<std::string> pending_error) {
  // The requests sent through an older link are taken out under the same
  // lock that publishes the new one: a request sent through the new link
  // right after it is published is never mistaken for a lost one.
  std::vector<base::OneShotSender<AgentBridgeReply>> lost;
  {
    std::lock_guard lock(mu_);
    // The move leaves `link` empty, so the close below applies just to a link refused after
    // forget(). In that case the generation stays as it is.
    if (!removed_) {
      link_ = std::move(link);
      ++link_generation_;
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      // For example, when the generation goes from 3 to 4, a request with sent_on 3 is lost, while
      // one with no sent_on stays and can still go out on link 4.
      if (it->second.sent_on && *it->second.sent_on != link_generation_) {
        lost.push_back(std::move(it->second.tx));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A forgotten client keeps no link.
  if (link) link->close();
  // Outside the lock: a dropped sender tells its receiver the reply is lost.
  if (pending_error)
    for (auto& tx : lost) tx.send(base::Error(*pending_error));
}

void AgentBridgeClient::drop_pending() {
  std::unordered_map<std::uint64_t, Pending> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(pending_);
  }
  // The senders go out of scope here, outside the lock: their receivers
  // learn the reply is lost.
}

// Unlike drop_pending, this completes the receivers with a readable error. Swapping the table out
// lets the sends run without mu_, and a request registered after the swap is not affected.
void AgentBridgeClient::fail_pending(const std::string& error) {
  std::unordered_map<std::uint64_t, Pending> failed;
  {
    std::lock_guard lock(mu_);
    failed.swap(pending_);
  }
  for (auto& [id, p] : failed) p.tx.send(base::Error(error));
}

std::string AgentBridgeClient::label() const {
  if (!device_) return "the agent service";
  std::string name = device_display_name(*device_);
  if (is_ssh_device_id(*device_)) return name;
  return fmt::format("Mirvane on {}", name);
}

LinkState AgentBridgeClient::link_state() const {
  std::lock_guard lock(mu_);
  return state_;
}

// Waiters are woken even when the new state equals the old one. The list is swapped out first, so
// a callback can register itself again without deadlock and without being called twice in this
// round.
void AgentBridgeClient::set_link_state(LinkState state) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
    wake.swap(state_waiters_);
  }
  for (auto& w : wake) w();
}

void AgentBridgeClient::on_link_state_change(const LinkState& seen, std::function<void()> on_change) {
  {
    // Comparing and registering under one lock leaves no gap in which a change could be missed.
    // Equality covers the text too, so Failed with a new message counts as a change from Failed
    // with the old one.
    std::lock_guard lock(mu_);
    if (state_ == seen) {
      state_waiters_.push_back(std::move(on_change));
      return;
    }
  }
  on_change();
}

std::shared_ptr<AgentBridgeLink> AgentBridgeClient::link() const {
  std::lock_guard lock(mu_);
  return link_;
}

std::uint64_t AgentBridgeClient::link_generation() const {
  std::lock_guard lock(mu_);
  return link_generation_;
}

std::size_t AgentBridgeClient::pending_count() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

// removed_ is set together with taking the link, so a racing set_link cannot install another one.
// Pending requests fail before the state changes, so woken waiters find the old requests already
// settled. A second call returns early.
void AgentBridgeClient::forget() {
  std::shared_ptr<AgentBridgeLink> link;
  {
    std::lock_guard lock(mu_);
    if (removed_) return;
    removed_ = true;
    link = std::move(link_);
    ++link_generation_;
  }
  if (link) link->close();
  fail_pending(fmt::format("{} was removed", label()));
  set_link_state({LinkState::Kind::Failed, "removed"});
}

bool AgentBridgeClient::removed() const {
  std::lock_guard lock(mu_);
  return removed_;
}

std::optional<std::string> service_client_precheck(const std::optional<std::string>& device,
                                                   std::string_view service) {
  // This computer and devices not reached over SSH pass without further checks, whatever the
  // service.
  if (!device || !is_ssh_device_id(*device)) return std::nullopt;
  if (service != kZorbelService && service != "mirvane")
    return std::string(i18n_translate("not available on a server reached over SSH"));
  if (!ssh_server_configured(*device))
    return std::string(i18n_translate("this server was removed from Settings → Devices"));
  return std::nullopt;
}

namespace {

// The process-wide registry of clients, keyed by device and service.
struct Registry {
  std::mutex mu;
  std::map<std::pair<std::optional<std::string>, std::string>, std::shared_ptr<AgentBridgeClient>>
      clients;
};

// Never destroyed: the runtime's tasks, which may still ask it for a link
// while the process exits, outlive every static object.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

std::shared_ptr<AgentBridgeClient> agent_bridge_client(const std::optional<std::string>& device,
                                                       std::string_view service) {
  Registry& r = registry();
  // The lock is held through service_client_start_loop, so two callers cannot create or start the
  // same client twice. That function must not call back into the registry on this thread, as the
  // mutex is not recursive.
  std::lock_guard lock(r.mu);
  auto& slot = r.clients[std::make_pair(device, std::string(service))];
  if (!slot) {
    slot = std::make_shared<AgentBridgeClient>(device, std::string(service));
    // Its link is under way from now on, whether or not a request follows.
    service_client_start_loop(slot);
  }
  return slot;
}

void agent_bridge_forget_device(std::string_view device) {
  std::vector<std::shared_ptr<AgentBridgeClient>> forgotten;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (auto it = r.clients.begin(); it != r.clients.end();) {
      // Clients of this computer have no device in their key, so they do not match here.
      if (it->first.first && *it->first.first == device) {
        forgotten.push_back(std::move(it->second));
        it = r.clients.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Ending a client wakes its waiters: outside the registry lock.
  for (auto& c : forgotten) c->forget();
}

std::optional<LinkState> agent_bridge_client_state(const std::optional<std::string>& device) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  // Uses find rather than operator[], so asking for the state neither creates a client nor starts
  // a connection. The client's mu_ is taken while the registry lock is held; code holding mu_ must
  // therefore not take the registry lock.
  auto it = r.clients.find(std::make_pair(device, std::string(kZorbelService)));
  if (it == r.clients.end()) return std::nullopt;
  return it->second->link_state();
}

bool agent_bridge_client_ready(const std::optional<std::string>& device) {
  auto state = agent_bridge_client_state(device);
  return state && state->kind == LinkState::Kind::Ready;
}

namespace {

using namespace asio::experimental::awaitable_operators;

std::mutex timers_mu;
AgentBridgeTimers timers_value;

bool gets_app_name(const AgentBridgeClient& client, std::string_view method) {
  return client.service() == kZorbelService &&
         (method == "exec" || method == "exec.start" || method == "session.create");
}

// Waits until the client's link state differs from `seen` or `deadline`
// passes.
asio::awaitable<void> wait_state_change(AgentBridgeClient& client, const LinkState& seen,
                                        std::chrono::steady_clock::time_point deadline) {
  auto [tx, rx] = base::make_oneshot<bool>();
  // std::function needs a copyable callable, hence the shared sender. After a timeout the callback
  // stays registered until the next state change, so it owns what it uses and must not refer to
  // this coroutine's locals.
  auto shared_tx = std::make_shared<base::OneShotSender<bool>>(std::move(tx));
  client.on_link_state_change(seen, [shared_tx] { shared_tx->send(true); });
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await (rx.async_receive(asio::use_awaitable) ||
            timer.async_wait(asio::as_tuple(asio::use_awaitable)));
}

// Sends a registered request and arranges its reply limit.
void send_registered(const std::shared_ptr<AgentBridgeClient>& client, std::uint64_t id,
                     const std::string& method, const base::codec::Value& params) {
  client->send(id, method, params);
  // A client whose link is handed in from outside gets no reply limit here; its request waits
  // until it is answered, failed or dropped.
  if (!client->keeps_link()) return;
  auto timer = std::make_shared<asio::steady_timer>(base::agent_runtime().executor(),
                                                    agent_bridge_timers().reply_wait);
  // The handler owns the timer, which keeps it running, but holds the client weakly so that a
  // waiting timer does not prolong the client's life. An early reply does not cancel the timer; it
  // fires later and finds no entry for the id.
  std::weak_ptr<AgentBridgeClient> weak = client;
  std::string text = fmt::format("{} did not answer `{}`", client->label(), method);
  timer->async_wait([timer, weak, id, text](boost::system::error_code ec) {
    if (ec) return;
    // A reply that comes later finds no request and is dropped.
    if (auto c = weak.lock()) c->deliver_reply(id, base::Error(text));
  });
}

}  // namespace

AgentBridgeTimers agent_bridge_timers() {
  std::lock_guard lock(timers_mu);
  return timers_value;
}

void agent_bridge_set_timers(const AgentBridgeTimers& timers) {
  std::lock_guard lock(timers_mu);
  timers_value = timers;
}

std::string daemon_ws_url(std::uint16_t port, std::string_view token) {
  return fmt::format("ws://127.0.0.1:{}/ws?token={}", port, token);
}

asio::awaitable<AgentBridgeReply> service_client_request(std::shared_ptr<AgentBridgeClient> client,
                                                         std::string method,
                                                         base::codec::Value params) {
  if (auto refused = service_client_precheck(client->device(), client->service()))
    co_return base::Error(*refused);
  if (params.is_object() && gets_app_name(*client, method)) params.set("app_name", "Mirvane");
  if (client->keeps_link()) {
    // An SSH server is slow to bring up, but says at once when it cannot
    // be reached; other devices are retried until the link wait is over.
    const bool ssh = client->device() && is_ssh_device_id(*client->device());
    auto timers = agent_bridge_timers();
    // The deadline is one fixed point in time, so repeated state changes do not extend the wait.
    // With the default timers it is 240 seconds for SSH and 20 for other devices.
    auto deadline = std::chrono::steady_clock::now() + (ssh ? timers.ssh_link_wait : timers.link_wait);
    bool waited = false;
    for (;;) {
      // The state is read before the link. If a link arrives and the state changes after this
      // read, wait_state_change sees a difference from `seen` and returns at once.
      LinkState seen = client->link_state();
      // Checked ahead of the failure and the deadline, so a link that comes up at the last moment
      // is still used.
      if (client->link()) break;
      const bool failed = seen.kind == LinkState::Kind::Failed;
      // A failure seen on the first pass may be left over from an earlier attempt, so it does not
      // end the request until one wait has passed.
      if (failed && ssh && waited)
        co_return base::Error(fmt::format("cannot reach {}: {}", client->label(), seen.text));
      if (std::chrono::steady_clock::now() >= deadline) {
        if (failed) co_return base::Error(fmt::format("cannot reach {}: {}", client->label(), seen.text));
        co_return base::Error(fmt::format("timed out connecting to {}", client->label()));
      }
      waited = true;
      co_await wait_state_change(*client, seen, deadline);
    }
  }
  // While it waits for a link the request is not in pending_, so fail_pending and pending_count do
  // not see it. If the link goes away again before send, send fails the request itself.
  auto [id, rx] = client->begin_request();
  send_registered(client, id, method, params);
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*reply);
}

AgentBridgeReceiver agent_bridge_call(const std::shared_ptr<AgentBridgeClient>& client,
                                      std::string method, base::codec::Value params) {
  // This path skips service_client_precheck and the wait for a link. Registration happens on the
  // caller's thread and sending on the runtime; the posted handler holds the client until then.
  if (!client->keeps_link()) {
    // A client whose link is handed to it from outside sends at once.
    if (params.is_object() && gets_app_name(*client, method)) params.set("app_name", "Mirvane");
    auto [id, rx] = client->begin_request();
    boost::asio::post(base::agent_runtime().executor(),
                      [client, id, method = std::move(method), params = std::move(params)] {
                        client->send(id, method, params);
                      });
    return std::move(rx);
  }
  return agent_bridge_spawn<AgentBridgeReply>(
      [client, method = std::move(method), params = std::move(params)]() mutable {
        return service_client_request(client, std::move(method), std::move(params));
      });
}

void agent_bridge_detach(std::string method, AgentBridgeReceiver receiver) {
  asio::co_spawn(
      base::agent_runtime().executor(),
      [method = std::move(method), rx = std::move(receiver)]() mutable -> asio::awaitable<void> {
        auto reply = co_await rx.async_receive(asio::use_awaitable);
        agent_bridge_report_failure(method, reply);
      },
      asio::detached);
}

void agent_bridge_report_failure(std::string_view method, const std::optional<AgentBridgeReply>& reply) {
  std::string error;
  // No reply at all means the sender was dropped, which is distinct from a reply that carries an
  // error. A successful reply leaves `error` empty and writes nothing.
  if (!reply) error = std::string(kAgentRuntimeStopped);
  else if (!reply->ok()) error = reply->error().full();
  if (!error.empty()) base::diag_warn(fmt::format("{} failed: {}", method, error));
}

AgentBridgeReply agent_bridge_recv(AgentBridgeReceiver& receiver) {
  // A wait on one of the runtime's own threads could stall the very tasks
  // that answer it: a program fault, stopped here rather than hung.
  if (base::in_runtime_worker_thread()) {
    base::diag_error(base::Error("mirvane: a blocking wait for the agent service ran inside an asynchronous task"));
    std::abort();
  }
  std::optional<AgentBridgeReply> reply = receiver.wait();
  if (!reply) return base::Error(std::string(kAgentRuntimeStopped));
  return std::move(*reply);
}

}  // namespace mirvane::core
