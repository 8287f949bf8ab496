// The agent frame reader against the floor it cannot beat: the same bytes
// copied through a pipe with plain 64 KiB reads. The stream is shaped like a
// recorded ACP session: many small session/update chunks, tool results of a
// few KiB and the odd large file read. Prints "ratio" = frame reader time /
// pipe copy time (1 would be free line cutting).
#include "base/runtime.h"
#include "zorbel/jsonrpc.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

// Built once and then only read, so the writer threads can use it without a lock and both
// benchmarks move identical bytes.
const std::string& stream() {
  static const std::string s = [] {
    std::string out;
    const std::string chunk =
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"c8bbab2b-1b3e-42fc-82b9-3dfd3da4079a","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hello from the scripted model! "}}}})";
    std::string tool =
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"c8bbab2b","update":{"sessionUpdate":"tool_call_update","toolCallId":"run_shell_command-1","status":"completed","content":[{"type":"content","content":{"type":"text","text":")";
    tool += std::string(4096, 'o') + R"("}}]}}})";
    std::string big = R"({"jsonrpc":"2.0","id":12,"result":{"content":")" + std::string(1 << 20, 'f') + R"("}})";
    // Every 20th round adds a tool result and every 5000th a large one, so 5000 chunks come with
    // 250 tool results and one 1 MiB line. Round 0 adds all three. The size is checked before each
    // round, so the stream passes 48 MiB by less than one round.
    for (int i = 0; out.size() < (48u << 20); ++i) {
      out += chunk + "\n";
      if (i % 20 == 0) out += tool + "\n";
      if (i % 5000 == 0) out += big + "\n";
    }
    return out;
  }();
  return s;
}

// Writes the stream into a new pipe from a thread; returns the read end.
int feed(std::thread& writer) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  // The stream is far larger than the pipe, so writing it from the reading thread would block
  // forever. This thread owns the write end, and closing it is what gives the reader its end of
  // stream.
  writer = std::thread([w = fds[1]] {
    const std::string& s = stream();
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::write(w, s.data() + off, s.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(w);
  });
  // The caller owns this descriptor and must also join `writer`.
  return fds[0];
}

void BM_FrameReader(benchmark::State& state) {
  auto ex = mirvane::base::agent_runtime().executor();
  for (auto _ : state) {
    std::thread writer;
    int fd = feed(writer);
    // The descriptor is passed as a parameter, not captured: a coroutine keeps its parameters in
    // its own frame, while captures would die with the temporary lambda.
    auto frames = boost::asio::co_spawn(
        ex,
        [](int f) -> boost::asio::awaitable<std::size_t> {
          // The stream_descriptor takes ownership of the descriptor, so there is no close here as
          // there is in BM_PipeCopy.
          zorbel::FrameReader reader(
              boost::asio::posix::stream_descriptor(co_await boost::asio::this_coro::executor, f));
          std::size_t n = 0;
          for (;;) {
            auto frame = co_await reader.next();
            // Both an error and an empty result, the end of the stream, finish the count.
            if (!frame.ok() || !frame->has_value()) break;
            ++n;
          }
          co_return n;
        }(fd),
        boost::asio::use_future);
    benchmark::DoNotOptimize(frames.get());
    // By now the reader has finished. The join must come before `writer` goes out of scope, since
    // destroying a joinable thread ends the program.
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream().size()));
}
BENCHMARK(BM_FrameReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipeCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::thread writer;
    int fd = feed(writer);
    // Reads of 64 KiB overwrite the same buffer, so no line is searched for and nothing
    // accumulates.
    std::string sink(65536, '\0');
    std::size_t total = 0;
    for (;;) {
      ssize_t n = ::read(fd, sink.data(), sink.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream().size()));
}
BENCHMARK(BM_PipeCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This first use also builds the stream, which keeps its construction out of the timed loops.
  std::printf("stream: %.1f MiB of agent output lines\n",
              static_cast<double>(stream().size()) / (1 << 20));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // UseRealTime adds "/real_time" to the reported name, so the key must include it. A benchmark
  // that was filtered out has no entry, and the ratio is then skipped.
  auto frames = reporter.times.find("BM_FrameReader/real_time");
  auto copy = reporter.times.find("BM_PipeCopy/real_time");
  if (frames != reporter.times.end() && copy != reporter.times.end() && copy->second > 0)
    std::printf("ratio frame reader / pipe copy: %.3f\n", frames->second / copy->second);
  benchmark::Shutdown();
  return 0;
}
