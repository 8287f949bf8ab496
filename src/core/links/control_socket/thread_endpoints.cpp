#include "core/links/control_socket/thread_endpoints.h"

#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/links/control_socket/own_listener.h"
#include "core/links/control_socket/local_listener.h"
#include "platform/private_temp_dir.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mirvane::core {

namespace {

struct Endpoints {
  std::mutex mu;
  // This service's folder of thread folders, made on first need.
  std::optional<std::filesystem::path> root;
  std::map<uint64_t, LocalListener> open;
};

Endpoints& endpoints() {
  static auto* e = new Endpoints;
  return *e;
}

}  // namespace

base::Result<std::filesystem::path> thread_endpoint_open(uint64_t thread) {
  auto serve = own_listener_serve();
  if (!serve) return base::make_error("no control listener runs in this process");
  Endpoints& e = endpoints();
  std::lock_guard lock(e.mu);
  if (auto it = e.open.find(thread); it != e.open.end()) return it->second.socket.path;
  if (!e.root) {
    MIRVANE_TRY(root, platform::make_private_temp_dir(platform::runtime_base_dir(), "mirvane-"));
    e.root = std::move(root);
  }
  const auto dir = *e.root / std::to_string(thread);
  MIRVANE_TRY_STATUS(base::create_private_dir(dir));
  MIRVANE_TRY(listener,
              local_listener_open_tokenless(dir / "control.sock", [thread, serve](ControlRequest req, LocalPeer) {
                // The thread by where the request came: a claim in it is
                // not asked.
                return serve(std::move(req), HubCaller{thread, true});
              }));
  auto path = listener.socket.path;
  e.open.emplace(thread, std::move(listener));
  return path;
}

void thread_endpoints_close() {
  Endpoints& e = endpoints();
  std::map<uint64_t, LocalListener> open;
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard lock(e.mu);
    open.swap(e.open);
    root = std::exchange(e.root, std::nullopt);
  }
  for (auto& [thread, l] : open) local_listener_close(l);
  if (root) {
    std::error_code ec;
    std::filesystem::remove_all(*root, ec);
  }
}

}  // namespace mirvane::core
