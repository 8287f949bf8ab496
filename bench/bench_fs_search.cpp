// `fs.search` against `grep -rF` over the same tree: 3,000 text files of
// about 8 KiB in 60 folders, one line in the whole tree matching. Both find
// that line; grep is the floor of a plain recursive substring search.
// Prints "ratio" = fs.search / grep.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/fs_ops/fs_ops.h"
#include "platform/process.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace codec = mirvane::base::codec;

fs::path g_root;

void make_tree(const fs::path& root) {
  std::string body;
  for (int l = 0; l < 100; ++l) body += "lorem ipsum dolor sit amet consectetur line " + std::to_string(l) + "\n";
  for (int d = 0; d < 60; ++d)
    for (int f = 0; f < 50; ++f) {
      const fs::path p = root / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt");
      fs::create_directories(p.parent_path());
      std::string text = body;
      // Only d42/f7.txt gets the needle. BM_FsSearch demands exactly one match, so a second file
      // with this text would make it stop with an error.
      if (d == 42 && f == 7) text += "the needle-in-the-haystack line\n";
      (void)mirvane::base::write_file_atomic(p, text);
    }
}

void BM_FsSearch(benchmark::State& state) {
  codec::Value params = codec::Value::object();
  params.set("path", g_root.native());
  params.set("pattern", "needle-in-the-haystack");
  for (auto _ : state) {
    auto r = mirvane::core::fs_ops_dispatch("fs.search", params);
    // ok() is tested first, so value() is read on success alone. Zero matches and two matches both
    // end the run, so a search that gives up early cannot post a fast time.
    if (!r.ok() || r.value().find("matches")->as_array().size() != 1) {
      state.SkipWithError("fs.search did not find the line");
      return;
    }
  }
}
BENCHMARK(BM_FsSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_GrepRF(benchmark::State& state) {
  mirvane::platform::ProcessSetup ps;
  ps.argv = {"grep", "-rF", "needle-in-the-haystack", g_root.string()};
  for (auto _ : state) {
    auto r = mirvane::platform::run_capture(ps, {}, std::chrono::seconds(60));
    // grep exits with 0 when a line matched, 1 when none did and 2 on an error, so this one test
    // covers both a failed search and an empty one.
    if (!r.ok() || r->status.code != 0) {
      state.SkipWithError("grep did not find the line");
      return;
    }
  }
}
// The search happens in a child process, whose CPU time is not counted as this process's own; wall
// time is what makes the two benchmarks comparable.
BENCHMARK(BM_GrepRF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/bench-fs-search-XXXXXX";
  // mkdtemp writes the folder's real name over the X's, so tmpl has to be a writable array and is
  // copied to g_root only after the call.
  if (!::mkdtemp(tmpl)) return 1;
  g_root = tmpl;
  make_tree(g_root);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time_of("BM_FsSearch");
  const double grep = reporter.time_of("BM_GrepRF");
  if (ours > 0 && grep > 0)
    std::printf("ratio fs.search / grep -rF: %.2f (%.1f ms over %.1f ms)\n", ours / grep,
                ours - grep, grep);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
