// Reading a cloud agent's streamed reply: a recorded 50 MB event stream (many
// small text and reasoning deltas, tool starts and ends, and a few files
// inline as multi-megabyte data URLs), arriving in 16 KiB network chunks. The
// turn's reading (lines cut at LF from one growing buffer, each decoded and
// handled by `brindlow_stream_line`) is compared with a bare `memchr` split
// of the same chunks that only counts lines. Prints "ratio" = turn reading
// time / bare split time: what decoding and handling cost over finding the
// lines.
#include "core/links/cloud_agents/stream.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace mirvane::core;

constexpr size_t kStreamBytes = 50u << 20;
constexpr size_t kChunk = 16u << 10;

std::string base64_noise(size_t bytes, std::mt19937& rng) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes);
  for (size_t i = 0; i < bytes; ++i) out.push_back(kAlphabet[rng() % 64]);
  return out;
}

const std::string& recorded() {
  static const std::string body = [] {
    std::mt19937 rng(11);
    const char* words[] = {"the ", "agent ", "reads ", "src/main.cpp ", "and ", "finds ", "a ",
                           "bug ", "in ", "parse()", ", then ", "fixes ", "it.\\n", "naïve ", "\\\"q\\\" "};
    std::string out;
    out.reserve(kStreamBytes + (4u << 20));
    size_t n = 0;
    while (out.size() < kStreamBytes) {
      ++n;
      std::string text;
      for (int w = 0; w < 4; ++w) text += words[rng() % std::size(words)];
      if (n % 5 == 0)
        out += "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"" + text + "\"}}]}\r\n";
      else
        out += "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n";
      if (n % 400 == 0) {
        const std::string id = "call-" + std::to_string(n);
        out += "data: {\"tool\":{\"id\":\"" + id + "\",\"name\":\"search\",\"status\":\"running\"}}\n";
        out += ": keep-alive\n\n";
        out += "data: {\"tool\":{\"id\":\"" + id + "\",\"status\":\"done\"}}\n";
      }
      if (n % 60000 == 0)
        out += "data: {\"choices\":[{\"delta\":{\"files\":[{\"name\":\"plot-" + std::to_string(n) +
               ".png\",\"data_url\":\"data:image/png;base64," + base64_noise(3u << 20, rng) + "\"}]}}]}\n";
    }
    out += "data: [DONE]\n";
    return out;
  }();
  return body;
}

void BM_TurnReading(benchmark::State& state) {
  const std::string& body = recorded();
  for (auto _ : state) {
    StreamLines lines(kMaxStreamLine);
    std::vector<ProducedFile> files;
    TurnSink sink;
    size_t events = 0;
    sink.send = [&](CloudTurnEvent) { ++events; };
    bool done = false;
    auto take = [&](std::string line) {
      auto step = brindlow_stream_line(line, files, sink);
      done = !step.ok() || *step == StreamStep::Done;
      return !done;
    };
    for (size_t at = 0; at < body.size() && !done; at += kChunk) {
      auto fed = lines.feed(std::string_view(body).substr(at, kChunk), take);
      if (!fed.ok()) state.SkipWithError("stream line too long");
    }
    if (!done) state.SkipWithError("the stream did not end");
    benchmark::DoNotOptimize(events);
    benchmark::DoNotOptimize(sink.reply_text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TurnReading)->Unit(benchmark::kMillisecond)->UseRealTime();

// Finds the lines of the same chunks, carrying a partial line over as the
// turn must, and counts them.
void BM_MemchrSplit(benchmark::State& state) {
  const std::string& body = recorded();
  for (auto _ : state) {
    std::string carry;
    size_t count = 0;
    for (size_t at = 0; at < body.size(); at += kChunk) {
      const std::string_view chunk = std::string_view(body).substr(at, kChunk);
      const char* p = chunk.data();
      const char* end = p + chunk.size();
      while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!lf) {
          carry.append(p, end);
          break;
        }
        const char* stop = static_cast<const char*>(lf);
        if (!carry.empty()) carry.clear();
        ++count;
        p = stop + 1;
      }
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("stream: %.1f MiB in %zu KiB chunks\n", static_cast<double>(recorded().size()) / (1 << 20),
              kChunk >> 10);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double turn = reporter.time_of("BM_TurnReading");
  const double bare = reporter.time_of("BM_MemchrSplit");
  if (turn > 0 && bare > 0) std::printf("ratio turn reading / bare memchr split: %.2f\n", turn / bare);
  benchmark::Shutdown();
  return 0;
}
