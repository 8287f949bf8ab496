/*
 * Starts the link of each device, then either follows its feed at once or, for an SSH server
 * without the service flag, leaves a coroutine asking until the server answers.
 */
#include "core/links/live/linked_devices.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/live/feed_client.h"
#include "core/links/live/remote_feed.h"
#include "core/links/live/sync_link.h"
#include "core/model/ssh_records/servers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace {

// Asks the server for its workspaces until it answers once, then starts
// the move of the legacy data.
asio::awaitable<void> offer_legacy_import(std::string device) {
  // Waits 1, 2, 4, 8, 16 and then 30 seconds between tries, with no limit on their number.
  for (auto wait = std::chrono::seconds(1);; wait = std::min(wait * 2, std::chrono::seconds(30))) {
    auto reply = co_await device_mirvane_call(device, "workspaces.list", base::codec::Value::object());
    if (reply.ok()) {
      sync_hub_send(HubMessage{HubMessage::SshImport{device}});
      co_return;
    }
    asio::steady_timer t(co_await asio::this_coro::executor, wait);
    // The tuple form returns a timer error as a value instead of throwing, so the loop simply
    // tries again.
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

void linked_devices_start(const std::vector<std::pair<std::string, std::filesystem::path>>& links) {
  for (const auto& [device, home] : links) {
    sync_link_start(device, home);
    // `rfind` from position 0 tests for the prefix only.
    if (device.rfind("ssh:", 0) == 0 && !ssh_device_has_core(device))
      asio::co_spawn(base::agent_runtime().executor(), offer_legacy_import(device), asio::detached);
    else
      follow_remote_device(device);
  }
}

}  // namespace mirvane::core
