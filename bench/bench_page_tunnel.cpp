// 50 MB from a loopback server read through the remote page tunnel (both
// ends in this process, over the real browser host service) against the
// same 50 MB read straight from the server. Prints "ratio tunnel /
// straight".
#include "core/links/browser_host/page_tunnel.h"
#include "core/links/setup/service_roads.h"

#include "base/runtime.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::size_t kBody = 50u << 20;

// Sends kBody bytes to every connection, then closes it. It serves from a
// child process: the browser host refuses to tunnel a port this process
// listens on (the service's own), as it should.
class BulkServer {
 public:
  BulkServer() {
    const std::string body(kBody, 'b');
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) ::_exit(0);
        for (std::size_t off = 0; off < body.size();) {
          ssize_t n = ::write(c, body.data() + off, body.size() - off);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
        ::close(c);
      }
    }
    ::close(fd);
  }
  ~BulkServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

BulkServer& server() {
  static BulkServer s;
  return s;
}

// Connects to 127.0.0.1:port and reads to the end: the byte count.
std::size_t read_all(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  std::size_t total = 0;
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

// The local port of a forward to the server; 0 when none could be made.
boost::asio::awaitable<uint16_t> forward_to(std::string page) {
  auto r = co_await mirvane::core::forward_remote_page(std::nullopt, std::move(page));
  if (!r.ok() || !r->has_value()) co_return 0;
  co_return (*r)->local_port;
}

uint16_t tunnel_port() {
  static uint16_t port = [] {
    std::string page = "http://127.0.0.1:" + std::to_string(server().port()) + "/";
    const uint16_t p = boost::asio::co_spawn(mirvane::base::agent_runtime().executor(), forward_to(std::move(page)),
                                             boost::asio::use_future)
                           .get();
    if (p == 0) std::abort();
    return p;
  }();
  return port;
}

void BM_Straight(benchmark::State& state) {
  for (auto _ : state)
    if (read_all(server().port()) != kBody) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_Straight)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Tunnel(benchmark::State& state) {
  const uint16_t port = tunnel_port();
  for (auto _ : state)
    if (read_all(port) != kBody) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}
BENCHMARK(BM_Tunnel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-tunnel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  // The tunnel opens this computer's browser host, as the program does.
  mirvane::core::service_roads_install(mirvane::core::links_service_roads());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double straight = reporter.time_of("BM_Straight"), tunnel = reporter.time_of("BM_Tunnel");
  if (straight > 0 && tunnel > 0) std::printf("ratio tunnel / straight: %.3f\n", tunnel / straight);
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
}
