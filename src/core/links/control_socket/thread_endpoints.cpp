#include "core/links/control_socket/thread_endpoints.h"

#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/siphash.h"
#include "core/links/control_socket/own_listener.h"
#include "core/links/control_socket/local_listener.h"
#include "core/model/paths.h"
#include "platform/private_temp_dir.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mirvane::core {

namespace {

struct Open {
  LocalListener listener;
  std::filesystem::path dir;
};

struct Endpoints {
  std::mutex mu;
  // The root, made on first need.
  std::optional<std::filesystem::path> root;
  std::map<uint64_t, Open> open;
};

Endpoints& endpoints() {
  static auto* e = new Endpoints;
  return *e;
}

}  // namespace

std::filesystem::path thread_endpoints_root() {
  const std::string home = app_home_dir().string();
  return platform::runtime_base_dir() / fmt::format("mirvane-{:016x}", base::siphash13_text(home));
}

base::Result<std::filesystem::path> thread_endpoint_open(uint64_t thread) {
  auto serve = own_listener_serve();
  if (!serve) return base::make_error("no control listener runs in this process");
  Endpoints& e = endpoints();
  std::lock_guard lock(e.mu);
  if (auto it = e.open.find(thread); it != e.open.end()) return it->second.listener.socket.path;
  if (!e.root) {
    const auto root = thread_endpoints_root();
    // Shared with any other process of this app home that serves threads
    // (each thread folder is its opener's alone), and left as it is: what
    // an ended run left there names nobody.
    MIRVANE_TRY_STATUS(platform::make_private_dir_named(root));
    e.root = root;
  }
  // A folder of the thread's own that no other sandbox is shown.
  MIRVANE_TRY(dir, platform::make_private_temp_dir(*e.root, "t"));
  auto listener_opened =
      local_listener_open_tokenless(dir / "control.sock", [thread, serve](ControlRequest req, LocalPeer) {
        // The thread by where the request came: a claim in it is not
        // asked.
        return serve(std::move(req), HubCaller{thread, true});
      });
  if (!listener_opened.ok()) {
    std::error_code rm;
    std::filesystem::remove_all(dir, rm);
    return std::move(listener_opened).error();
  }
  auto path = listener_opened->socket.path;
  e.open.emplace(thread, Open{std::move(listener_opened).value(), dir});
  return path;
}

void thread_endpoints_close() {
  Endpoints& e = endpoints();
  std::map<uint64_t, Open> open;
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard lock(e.mu);
    open.swap(e.open);
    root = std::exchange(e.root, std::nullopt);
  }
  for (auto& [thread, o] : open) {
    local_listener_close(o.listener);
    std::error_code ec;
    std::filesystem::remove_all(o.dir, ec);
  }
  if (root) {
    // Left while anything else is in it.
    std::error_code ec;
    std::filesystem::remove(*root, ec);
  }
}

}  // namespace mirvane::core
