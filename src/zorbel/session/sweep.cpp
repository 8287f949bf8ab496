#include "zorbel/session/sweep.h"

#include "zorbel/base_names.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <system_error>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::Status;

namespace {

// Waits until the worker acknowledges, or drops the acknowledgement.
asio::awaitable<void> send_close(const CommandQueue::Sender& sender, bool daemon_stopping) {
  auto [tx, rx] = mirvane::base::make_oneshot<bool>();
  if (sender.send(command::Close{std::move(tx), daemon_stopping})) co_return;
  (void)co_await rx.async_receive(asio::use_awaitable);
}

}  // namespace

asio::awaitable<codec::Value> sessions_sweep(DaemonSessionsPtr state, bool force) {
  const Config config = session_config_snapshot(*state);
  const uint64_t now = unix_time_ms();
  auto suspended = codec::Value::array();
  auto removed = codec::Value::array();
  for (const auto& meta : sessions_list_meta(*state)) {
    if (!session_is_idle(meta)) continue;
    const uint64_t idle = meta.last_active_at > now ? 0 : now - meta.last_active_at;
    if (idle > config.session_ttl_secs * 1000) {
      (void)co_await session_close(state, meta.id);
      removed.push_back(codec::Value(meta.id));
      continue;
    }
    if (meta.live && (force || idle > config.idle_timeout_secs * 1000)) {
      session_suspend(*state, meta.id);
      suspended.push_back(codec::Value(meta.id));
    }
  }
  auto out = codec::Value::object();
  out.set("suspended", std::move(suspended));
  out.set("removed", std::move(removed));
  co_return out;
}

asio::awaitable<Status> session_close(DaemonSessionsPtr state, std::string id) {
  std::optional<CommandQueue::Sender> sender;
  {
    std::lock_guard lock(state->registry_mu);
    auto it = state->sessions.find(id);
    if (it != state->sessions.end()) sender = it->second.sender;
  }
  if (!sender) co_return no_session_error(id);
  co_await send_close(*sender, false);
  sender.reset();
  std::optional<RegistryEntry> entry;
  {
    std::lock_guard lock(state->registry_mu);
    auto it = state->sessions.find(id);
    if (it != state->sessions.end()) {
      entry.emplace(std::move(it->second));
      state->sessions.erase(it);
    }
  }
  entry.reset();  // drops the last sender outside the lock
  std::error_code ec;
  std::filesystem::remove(session_history_path(*state, id), ec);
  (void)sessions_save(*state);
  co_return Status();
}

asio::awaitable<void> session_stop_for_shutdown(CommandQueue::Sender sender) {
  co_await send_close(sender, true);
}

asio::awaitable<void> sessions_stop_all(DaemonSessionsPtr state) {
  std::vector<CommandQueue::Sender> senders;
  {
    std::lock_guard lock(state->registry_mu);
    for (const auto& [id, entry] : state->sessions) senders.push_back(entry.sender);
  }
  auto ex = co_await asio::this_coro::executor;
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto done = std::make_shared<Done>(ex, std::max<size_t>(senders.size(), 1));
  for (auto& s : senders)
    asio::co_spawn(ex, session_stop_for_shutdown(std::move(s)),
                   [done](std::exception_ptr) { done->try_send(boost::system::error_code{}); });
  for (size_t i = 0; i < senders.size(); ++i)
    (void)co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  (void)sessions_save(*state);
}

}  // namespace zorbel
