// What an execution adds to a command's own output: 8 MiB written by `head`
// run through the executions store (spawn in a process group, two capture
// tasks reading 8 KiB pieces, UTF-8 decoding, appending under the
// execution's lock, the `exec` reply) against the same command started by
// hand with a plain pipe copied to a string by blocking reads. Prints
// "ratio" = execution / bare pipe copy (1 would be capture that costs
// nothing over the copy itself).
#include "base/codec/value.h"
#include "base/runtime.h"
#include "platform/process.h"
#include "zorbel/machine/executions.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace codec = mirvane::base::codec;

constexpr const char* kBytes = "8388608";

void BM_ExecutionCapture(benchmark::State& state) {
  auto ex = mirvane::base::agent_runtime().executor();
  zorbel::ExecutionStore store(ex);
  for (auto _ : state) {
    codec::Value params = codec::Value::object();
    codec::Value argv = codec::Value::array();
    for (const char* w : {"head", "-c", kBytes, "/dev/zero"}) argv.push_back(w);
    params.set("argv", std::move(argv));
    params.set("cwd", "/");
    auto done = boost::asio::co_spawn(
        ex,
        [&store](codec::Value p) -> boost::asio::awaitable<std::size_t> {
          auto reply = co_await zorbel::exec_run(store, std::move(p), std::nullopt, std::nullopt);
          co_return reply.ok() ? reply->find("stdout")->as_string().size() : 0;
        }(std::move(params)),
        boost::asio::use_future);
    if (done.get() != 8388608u) {
      state.SkipWithError("the execution did not capture the output");
      return;
    }
  }
  auto stop = boost::asio::co_spawn(ex, zorbel::executions_shutdown(store), boost::asio::use_future);
  stop.get();
}
BENCHMARK(BM_ExecutionCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_BarePipeCopy(benchmark::State& state) {
  mirvane::platform::ProcessSetup ps;
  ps.argv = {"head", "-c", kBytes, "/dev/zero"};
  ps.cwd = "/";
  ps.new_process_group = true;
  for (auto _ : state) {
    auto child = mirvane::platform::spawn_piped(
        ps, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::pipe,
             mirvane::platform::StdioMode::null});
    if (!child.ok()) {
      state.SkipWithError("head did not start");
      return;
    }
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(child->stdout_fd, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    ::close(child->stdout_fd);
    (void)mirvane::platform::wait_child(child->pid);
    if (out.size() != 8388608u) {
      state.SkipWithError("the copy is short");
      return;
    }
  }
}
BENCHMARK(BM_BarePipeCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mirvane::platform::ignore_broken_pipe_signal();
  // Executions start in the user's home unless told; the pid records go to
  // the daemon home: keep both in a throwaway folder.
  char tmpl[] = "/tmp/bench-exec-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  ::setenv("ZORBEL_HOME", tmpl, 1);
  ::setenv("ZORBEL_NO_LOGIN_SHELL", "1", 1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double exec = reporter.time_of("BM_ExecutionCapture");
  double bare = reporter.time_of("BM_BarePipeCopy");
  if (exec > 0 && bare > 0)
    std::printf("ratio execution capture / bare pipe copy: %.3f (%.1f ms over %.1f ms)\n", exec / bare,
                exec - bare, bare);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
