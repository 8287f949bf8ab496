#include "core/links/browser_host/own_ports.h"

#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "core/links/browser_host/headless_browser.h"
#include "platform/listening_sockets.h"
#include "platform/process_tree.h"

#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace mirvane::core {

asio::awaitable<bool> is_own_listening_port(uint16_t port) {
  auto [tx, rx] = base::make_oneshot<bool>();
  base::agent_runtime().spawn_blocking([port, tx = std::move(tx)]() mutable {
    std::vector<pid_t> pids = {platform::current_process_id()};
    if (const pid_t browser = headless_browser_pid(); browser > 0) {
      pids.push_back(browser);
      for (pid_t p : platform::process_descendants(browser)) pids.push_back(p);
    }
    tx.send(platform::listening_ports_of(pids).contains(port));
  });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  co_return got.value_or(true);
}

}  // namespace mirvane::core
