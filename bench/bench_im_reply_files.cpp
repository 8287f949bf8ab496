// An IM answer with its files: ten 2 MiB files read, encoded and POSTed to
// a loopback sink as one gateway send (the bridge's outbound media and its
// gateway client), against base64 of the same bytes already in memory.
// Prints the ratio.
#include "base/base64.h"
#include "base/files.h"
#include "base/runtime.h"
#include "core/links/im_bridge/im_media.h"
#include "core/links/jovix/jovix_http.h"
#include "loopback_http_server.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace jovix = mirvane::core::jovix;

constexpr int kFiles = 10;
constexpr std::size_t kFileSize = std::size_t{2} << 20;

struct Fixture {
  fs::path dir;
  std::vector<fs::path> files;
  std::vector<std::string> bytes;
  mirvane::bench::LoopbackHttpServer sink{boost::beast::http::status::ok, "application/json",
                                          R"({"ok":true,"sent":1})"};

  // files and bytes hold the same data in the same order, so both benchmarks work on equal input.
  Fixture() {
    dir = fs::temp_directory_path() / ("mirvane-bench-im-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
      std::string data(kFileSize, '\0');
      // The bytes repeat every 256 and run through all values, as 31 is odd; i shifts the pattern
      // per file. For i = 2 and j = 10 the sum is 312, stored as 56.
      for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<char>((j * 31 + i) & 0xFF);
      files.push_back(dir / ("picture-" + std::to_string(i) + ".png"));
      (void)mirvane::base::write_file_atomic(files.back(), data);
      // Moved last, since data is given up here and the write above needs it.
      bytes.push_back(std::move(data));
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture* g_fixture = nullptr;

// The parameters are taken by value: they live in the coroutine's frame, so they stay valid across
// the co_await whatever the caller does.
asio::awaitable<bool> send_reply(jovix::SidecarEndpoint ep, std::vector<fs::path> files) {
  jovix::SendMessageReq req;
  req.accountId = "acc_bench";
  req.chatId = "4242";
  req.text = "Here are the files.";
  req.format = "markdown";
  for (const auto& f : files)
    if (auto media = mirvane::core::im_bridge_outbound_media(f)) req.media.push_back(std::move(*media));
  // A file whose media came back empty was left out above. With 9 of 10 loaded the answer is
  // false, so a smaller send is not timed as a full one.
  if (req.media.size() != files.size()) co_return false;
  auto sent = co_await jovix::jovix_send_message(std::move(ep), std::move(req));
  if (!sent.ok()) std::fprintf(stderr, "send failed: %s\n", sent.error().full().c_str());
  co_return sent.ok();
}

void BM_ReplyWithFiles(benchmark::State& state) {
  jovix::SidecarEndpoint ep{g_fixture->sink.base(), "bench-token", g_fixture->sink.port()};
  for (auto _ : state) {
    std::promise<bool> done;
    auto got = done.get_future();
    // done is captured by reference and lives on this stack; get() below blocks until the handler
    // has set it. An exception in the coroutine becomes false, so get() does not rethrow it.
    asio::co_spawn(mirvane::base::agent_runtime().executor(), send_reply(ep, g_fixture->files),
                   [&done](std::exception_ptr e, bool ok) { done.set_value(!e && ok); });
    if (!got.get()) {
      state.SkipWithError("the send failed");
      break;
    }
  }
  // Counts the raw file bytes, 20,971,520 per iteration, and not the longer base64 text, so the
  // rate compares with BM_Base64Only.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

void BM_Base64Only(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& b : g_fixture->bytes) benchmark::DoNotOptimize(mirvane::base::base64_encode(b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

BENCHMARK(BM_ReplyWithFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Base64Only)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Fixture fixture;
  // fixture lives until main returns, after the benchmarks are done, so the pointer is valid
  // throughout the run.
  g_fixture = &fixture;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ours = reporter.time_of("BM_ReplyWithFiles");
  const double bare = reporter.time_of("BM_Base64Only");
  if (ours > 0 && bare > 0)
    std::printf("IM reply with %d x 2 MiB files (read, encode, POST) vs base64 of the bytes: ratio %.2f "
                "(%.1f vs %.1f ms)\n",
                kFiles, ours / bare, ours, bare);
  return 0;
}
