// fs.read of a 100 MB text file (80-byte lines), paged the way an agent
// reads it: utf8 windows, each call asking for the `next_offset` of the one
// before, until the end. Against `cat` of the same file into a pipe that is
// drained. The method takes a line number, not a byte position: the ratio
// shows what finding each window costs beside moving its bytes. The
// whole-file Base64 read is measured beside it.
#include "zorbel/machine/file_read.h"

#include "platform/process.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace codec = mirvane::base::codec;

// The file is written on the first call and shared by the benchmarks after that. The process id in
// its name keeps simultaneous runs apart.
const fs::path& big_file() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("mirvane-bench-read-" + std::to_string(::getpid()));
    // Closed when the lambda returns, so the data is flushed before a caller gets the path.
    std::ofstream out(p, std::ios::binary);
    std::string line(79, 'x');
    line += '\n';
    // Stops at the last whole line that fits the limit. With a limit of 1000 bytes it would write
    // 12 lines, 960 bytes.
    for (uint64_t written = 0; written + line.size() <= zorbel::kFileSizeLimit; written += line.size())
      out << line;
    return p;
  }();
  return path;
}

void BM_FsReadPaged(benchmark::State& state) {
  const fs::path& p = big_file();
  // Counts over all iterations and is divided by their number at the end, so the counter shows
  // pages per full pass.
  uint64_t pages = 0;
  for (auto _ : state) {
    // Offsets are line numbers starting at 1, not byte positions.
    uint64_t offset = 1;
    for (;;) {
      codec::Value params = codec::Value::object();
      params.set("path", p.string());
      params.set("encoding", "utf8");
      params.set("offset", offset);
      auto r = zorbel::fs_read_blocking(params);
      if (!r) {
        state.SkipWithError(r.error().full().c_str());
        return;
      }
      ++pages;
      const codec::Value* next = r->find("next_offset");
      // The last page still has the `next_offset` field, set to null. The pointer is used
      // unchecked, so the loop depends on the field being in every successful reply.
      if (next->is_null()) break;
      offset = next->as_u64();
    }
  }
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
}
// A single iteration already reads the whole file through many calls.
BENCHMARK(BM_FsReadPaged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Passes no offset, so it times a window at the start of the file, where there are no earlier
// lines to get past.
void BM_FsReadFirstPage(benchmark::State& state) {
  const fs::path& p = big_file();
  for (auto _ : state) {
    codec::Value params = codec::Value::object();
    params.set("path", p.string());
    params.set("encoding", "utf8");
    auto r = zorbel::fs_read_blocking(params);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FsReadFirstPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FsReadBase64Whole(benchmark::State& state) {
  const fs::path& p = big_file();
  for (auto _ : state) {
    codec::Value params = codec::Value::object();
    // Only the path is set. Leaving out the encoding is what selects the whole-file Base64 read.
    params.set("path", p.string());
    auto r = zorbel::fs_read_blocking(params);
    if (!r) {
      state.SkipWithError(r.error().full().c_str());
      return;
    }
  }
}
BENCHMARK(BM_FsReadBase64Whole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Starting `cat` and reaping it are inside the timed loop, so the floor includes the cost of a
// process.
void BM_CatToPipe(benchmark::State& state) {
  const fs::path& p = big_file();
  for (auto _ : state) {
    mirvane::platform::ProcessSetup s;
    s.argv = {"cat", p.string()};
    auto child = mirvane::platform::spawn_piped(
        s, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::pipe,
            mirvane::platform::StdioMode::null});
    if (!child) {
      state.SkipWithError(child.error().full().c_str());
      return;
    }
    static char buf[1 << 16];
    // The bytes are thrown away, but they must be read before waitpid: `cat` would block on a full
    // pipe and never exit. The read returns 0 once `cat` has closed its end.
    while (::read(child->stdout_fd, buf, sizeof buf) > 0) {
    }
    ::close(child->stdout_fd);
    int status = 0;
    ::waitpid(child->pid, &status, 0);
  }
}
BENCHMARK(BM_CatToPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double paged = reporter.time_of("BM_FsReadPaged");
  double whole = reporter.time_of("BM_FsReadBase64Whole");
  double cat = reporter.time_of("BM_CatToPipe");
  if (paged > 0 && cat > 0)
    std::printf("ratio fs.read paged (utf8 windows) / cat to a pipe: %.1f\n", paged / cat);
  if (whole > 0 && cat > 0)
    std::printf("ratio fs.read whole (base64) / cat to a pipe: %.2f\n", whole / cat);
  std::error_code ec;
  // If a filter kept every file benchmark from running, this call creates the file and then
  // removes it. The error code form keeps a failed removal from throwing.
  fs::remove(big_file(), ec);
  benchmark::Shutdown();
  return 0;
}
