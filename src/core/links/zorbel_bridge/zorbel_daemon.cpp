#include "core/links/zorbel_bridge/zorbel_daemon.h"

#include "base/runtime.h"
#include "core/links/agents/agent_processes.h"
#include "core/links/control_socket/thread_endpoints.h"
#include "core/links/zorbel_bridge/daemon_peer.h"
#include "core/model/threads/session_name.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/run/server.h"

#include <boost/asio/co_spawn.hpp>
#include <future>

namespace mirvane::core {

namespace {

class ZorbelDaemon final : public InProcessDaemon {
 public:
  explicit ZorbelDaemon(zorbel::DaemonHandle h) : handle_(std::move(h)) {}

  uint16_t port() const override { return handle_.port; }
  const std::string& token() const override { return handle_.token; }
  bool running() const override { return zorbel::daemon_handle_running(handle_); }
  // Stops serving, the background tasks and the sessions, and removes
  // daemon.json when it names this process. Blocks; never called on a
  // runtime worker.
  void shutdown() override { zorbel::daemon_retire(handle_); }
  // The daemon's session table saves sessions.json as its sessions end;
  // nothing is held here beyond that.
  void save_sessions() override {}
  void release_home() override { zorbel::daemon_prune_home_paths(); }

 private:
  zorbel::DaemonHandle handle_;
};

}  // namespace

InProcessDaemonStarter zorbel_daemon_starter() {
  return [](zorbel::Config config, uint16_t port,
            std::string token) -> base::Result<std::unique_ptr<InProcessDaemon>> {
    auto done = std::make_shared<std::promise<base::Result<zorbel::DaemonHandle>>>();
    auto started = done->get_future();
    boost::asio::co_spawn(
        base::agent_runtime().executor(),
        [done, config = std::move(config), token = std::move(token),
         port]() mutable -> boost::asio::awaitable<void> {
          // Agent threads are kept off the daemon's tools and sessions from
          // its first connection on.
          done->set_value(co_await zorbel::serve_daemon(std::move(config), std::move(token),
                                                        std::nullopt, port, daemon_peer_of));
        },
        [done](std::exception_ptr e) {
          if (e) done->set_value(base::Error("the agent daemon's start failed"));
        });
    auto handle = started.get();
    if (!handle.ok()) return std::move(handle).error();
    // The agents of the hub's threads are recorded with their thread, so a
    // control connection from one of them is known to come from that thread.
    handle->state->sessions->set_agent_started([](const std::string& name, pid_t pid) {
      if (auto thread = session_name_thread(name)) agent_process_record(pid, *thread);
    });
    // Each agent of a thread is given the thread's own endpoint.
    handle->state->sessions->set_agent_env([](const std::string& name) {
      zorbel::DaemonSessions::AgentEnv env;
      if (auto thread = session_name_thread(name)) {
        auto endpoint = thread_endpoint_open(*thread);
        if (endpoint.ok()) env.emplace_back(kThreadEndpointVar, endpoint->string());
      }
      return env;
    });
    // Forgotten again once its session lets go of it, so the record never
    // outlives the process.
    handle->state->sessions->set_agent_ended([](pid_t pid) { agent_process_forget(pid); });
    return std::unique_ptr<InProcessDaemon>(std::make_unique<ZorbelDaemon>(std::move(handle).value()));
  };
}

}  // namespace mirvane::core
