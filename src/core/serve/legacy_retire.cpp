#include "core/serve/legacy_retire.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/threads/thread_paths.h"
#include "zorbel/daemon/client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace codec = base::codec;
using namespace std::chrono_literals;

namespace {

std::optional<uint64_t> u64_of(const codec::Value& v, std::string_view key) {
  const auto* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_u64()) return std::nullopt;
  return m->as_u64();
}

}  // namespace

asio::awaitable<void> legacy_daemon_retire_task(std::filesystem::path home) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto text = base::read_file(home / "daemon.json");
    if (!text.ok()) co_return;
    auto file = codec::parse_value(text.value());
    if (!file.ok()) co_return;
    auto pid = u64_of(file.value(), "pid");
    auto client = co_await zorbel::DaemonClient::connect_home(home, 5s);
    if (!client.ok() || !pid) co_return;
    // Named arguments: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    std::string status_method = "daemon.status";
    auto status =
        co_await client.value()->request(std::move(status_method), codec::Value::object(), 5s);
    if (!status.ok()) {
      client.value()->close();
      co_return;
    }
    const auto& s = status.value();
    const auto* managed = s.is_object() ? s.find("managed") : nullptr;
    const auto* reported_home = s.is_object() ? s.find("home") : nullptr;
    const auto busy = u64_of(s, "busy");
    const bool same = u64_of(s, "pid") == pid && managed && managed->is_bool() &&
                      !managed->as_bool() && reported_home && reported_home->is_string() &&
                      paths_equal_normalized(reported_home->as_string(), home.string());
    if (same && busy && *busy == 0) {
      std::string shutdown_method = "daemon.shutdown";
      (void)co_await client.value()->request(std::move(shutdown_method), codec::Value::object(), 5s);
      client.value()->close();
      co_return;
    }
    client.value()->close();
    if (!same || !busy) co_return;
    // Busy: ask again later.
    asio::steady_timer t(ex, 30s);
    boost::system::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

void legacy_daemon_retire_start(std::filesystem::path home) {
  asio::co_spawn(base::agent_runtime().executor(), legacy_daemon_retire_task(std::move(home)),
                 asio::detached);
}

}  // namespace mirvane::core
