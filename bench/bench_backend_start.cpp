// What a backend start adds to an agent's own start-up: our small ACP test
// agent (tests/fixtures/acp-agent, on the ACP SDK from npm) started through
// start_backend_session (executable search, launch environment, reader,
// exit watcher, stderr collector, handshake with mode and info events),
// against the same agent started by hand with plain pipes and blocking
// reads, sent `initialize` and `session/new` and nothing else. Both end with
// the agent process killed. Prints "ratio" = backend start / bare handshake
// (1 would be a backend that costs nothing over the agent itself). Both run
// in the same fresh workspace folder, as a thread's agent runs in its
// project; the target defines MIRVANE_SOURCE_DIR.
#include "base/runtime.h"
#include "platform/private_temp_dir.h"
#include "platform/process.h"
#include "zorbel/agents/backends/backend.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The agent's script by its absolute path: the agent starts in the
// workspace, not where the benchmark was started.
fs::path agent_script() { return fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/acp-agent/agent.mjs"; }

// The workspace of both starts, made once and removed at exit.
fs::path workspace;

fs::path sdk_dir() {
  const char* v = std::getenv("MIRVANE_TEST_AGENTS");
  fs::path root = v && *v ? fs::path(v) : fs::path("/opt/mirvane-test-agents");
  return root / "node_modules/@agentclientprotocol/sdk";
}

zorbel::AgentSetup setup() {
  zorbel::AgentSetup s = zorbel::agent_setup_new("bench-acp", zorbel::ProtocolKind::acp);
  s.commands = {"node"};
  s.args = {agent_script().string()};
  s.env = {{"ACP_SDK_DIR", sdk_dir().string()}};
  s.cwd = workspace;
  return s;
}

bool ready(benchmark::State& state) {
  if (fs::exists(sdk_dir()) && fs::exists(agent_script())) return true;
  state.SkipWithError("the ACP SDK of the test agents is not installed (scripts/install-deps)");
  return false;
}

void BM_BackendSessionStart(benchmark::State& state) {
  if (!ready(state)) return;
  auto ex = mirvane::base::agent_runtime().executor();
  for (auto _ : state) {
    auto started = boost::asio::co_spawn(
        ex,
        []() -> boost::asio::awaitable<std::string> {
          auto [tx, rx] = zorbel::EventQueue::make();
          auto b = co_await zorbel::start_backend_session(setup(), tx);
          if (!b.ok()) co_return b.error().full();
          zorbel::shutdown_backend(std::move(*b));
          co_return std::string();
        }(),
        boost::asio::use_future);
    if (std::string error = started.get(); !error.empty()) {
      state.SkipWithError(("the backend did not start: " + error).c_str());
      return;
    }
  }
}
BENCHMARK(BM_BackendSessionStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Reads one line from a blocking descriptor, a byte buffer at a time.
bool read_line(int fd, std::string& pending, std::string& line) {
  for (;;) {
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// Sends one request and reads lines until its response (by id) arrives.
bool exchange(int in, int out, std::string& pending, int id, const std::string& request) {
  std::string msg = request + "\n";
  if (::write(in, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return false;
  std::string want = "\"id\":" + std::to_string(id);
  for (std::string line; read_line(out, pending, line);)
    if (line.find(want) != std::string::npos && line.find("\"method\"") == std::string::npos)
      return true;
  return false;
}

void BM_BareHandshake(benchmark::State& state) {
  if (!ready(state)) return;
  mirvane::platform::ProcessSetup ps;
  ps.argv = {"node", agent_script().string()};
  ps.env = {{"ACP_SDK_DIR", sdk_dir().string()}};
  ps.cwd = workspace;
  ps.new_process_group = true;
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})";
  const std::string session = R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":")" +
                              workspace.string() + R"(","mcpServers":[]}})";
  for (auto _ : state) {
    auto child = mirvane::platform::spawn_piped(ps, {mirvane::platform::StdioMode::pipe,
                                                     mirvane::platform::StdioMode::pipe,
                                                     mirvane::platform::StdioMode::null});
    if (!child.ok()) {
      state.SkipWithError("node did not start");
      return;
    }
    std::string pending;
    bool ok = exchange(child->stdin_fd, child->stdout_fd, pending, 1, init) &&
              exchange(child->stdin_fd, child->stdout_fd, pending, 2, session);
    mirvane::platform::signal_process_group(child->pid, SIGKILL);
    (void)mirvane::platform::wait_child(child->pid);
    ::close(child->stdin_fd);
    ::close(child->stdout_fd);
    if (!ok) {
      state.SkipWithError("the bare handshake failed");
      return;
    }
  }
}
BENCHMARK(BM_BareHandshake)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mirvane::platform::ignore_broken_pipe_signal();
  auto made = mirvane::platform::make_private_temp_dir(fs::temp_directory_path(), "mirvane-bench-start-");
  if (!made.ok()) {
    std::fprintf(stderr, "no workspace: %s\n", made.error().full().c_str());
    return 1;
  }
  workspace = *made;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double backend = reporter.time_of("BM_BackendSessionStart");
  double bare = reporter.time_of("BM_BareHandshake");
  if (backend > 0 && bare > 0)
    std::printf("ratio backend start / bare handshake: %.3f (%.1f ms over %.1f ms)\n",
                backend / bare, backend - bare, bare);
  std::error_code ec;
  fs::remove_all(workspace, ec);
  benchmark::Shutdown();
  return 0;
}
