// Reading a realistic agent event stream: many small text deltas, tool
// starts and ends, a few tool results carrying 1 MiB base64 images, one wire
// message per line. The strict codec (typed records, every rule checked) is
// compared with nlohmann::json::parse building only its DOM of the same
// bytes. Prints "ratio" = codec time / nlohmann time (below 1: codec faster),
// and a second ratio against simdjson's DOM parser reading the same lines:
// the practical limit for reading JSON on this machine.
#include "base/codec/codec.h"
#include "zorbel/protocol/wire.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using zorbel::AgentEvent;
using zorbel::EventEnvelope;

// `bytes` counts characters of base64 text, not decoded bytes: 1 << 20 gives 1,048,576 characters,
// which decode to 786,432 bytes. As that is a multiple of four, no "=" padding is needed. The
// index stops at 63, short of the array's closing NUL.
std::string base64_noise(size_t bytes, std::mt19937& rng) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes);
  for (size_t i = 0; i < bytes; ++i) out.push_back(kAlphabet[rng() % 64]);
  return out;
}

// Built on the first call and shared by reference afterwards. Each turn adds 1 start, 400 deltas,
// 5 pairs of tool start and end, and 1 end: 412 messages, or 8,240 over 20 turns. The fixed seed
// makes the random picks the same in each run.
const std::vector<std::string>& stream() {
  static const std::vector<std::string> lines = [] {
    std::mt19937 rng(7);
    std::vector<std::string> out;
    uint64_t seq = 0;
    auto add = [&](AgentEvent ev) {
      // Counting up before use gives the first message the sequence number 1 and the value
      // 1765000000001; both rise by one with each message.
      ++seq;
      zorbel::WireMsg msg(EventEnvelope{"019a-session", seq, 1765000000000 + seq, std::move(ev)});
      out.push_back(zorbel::wire_msg_to_json(msg).value());
    };
    // Some words hold a line break or quotes, which JSON must escape, and some hold letters
    // outside ASCII, so the readers can't treat the text as plain bytes to copy.
    const char* words[] = {"the ", "agent ", "reads ", "src/main.cpp ", "and ", "finds ",
                           "a ", "bug ", "in ", "parse_number", "(), ", "then ", "fixes ",
                           "it.\n", "\"quoted\" ", "naïve ", "résumé "};
    for (int turn = 0; turn < 20; ++turn) {
      std::string tid = "turn-" + std::to_string(turn);
      add(AgentEvent::TurnStarted{tid});
      for (int i = 0; i < 400; ++i) {
        std::string text;
        for (int w = 0; w < 3; ++w) text += words[rng() % std::size(words)];
        add(AgentEvent::TextDelta{text, std::nullopt});
      }
      for (int t = 0; t < 5; ++t) {
        std::string call = tid + "-call-" + std::to_string(t);
        // The flags mix an integer, a fraction, a boolean and a null, so that the small input
        // covers more than strings.
        auto input = mirvane::base::codec::parse(
                         R"({"command":"rg -n 'fn main' src","timeout":120000,"description":"Search","flags":[1,2.5,true,null]})")
                         .value();
        add(AgentEvent::ToolStart{call, "Bash", input});
        // Stays empty except in turns 0, 4, 8, 12 and 16, so the whole stream carries five images,
        // 5 MiB of base64 text.
        std::vector<zorbel::ToolImage> images;
        // Every fourth turn's first tool returns a screenshot of 1 MiB.
        if (turn % 4 == 0 && t == 0) images.push_back({"image/png", base64_noise(1 << 20, rng), false});
        std::string output;
        for (int l = 0; l < 40; ++l) output += "src/file" + std::to_string(l) + ".rs:12: fn main() {\n";
        add(AgentEvent::ToolEnd{call, true, output, std::move(images)});
      }
      add(AgentEvent::TurnEnded{tid, zorbel::TurnOutcome::completed, std::nullopt,
                                mirvane::base::codec::parse(R"({"input_tokens":1200,"output_tokens":300,"cache_read_input_tokens":9000})").value(),
                                mirvane::base::codec::parse(R"({"warm":true,"launch_ms":null,"first_event_ms":35,"first_text_ms":410,"total_ms":5120})").value(),
                                "Done."});
    }
    return out;
  }();
  return lines;
}

// Adds up the JSON text alone, without line ends or simdjson's padding. All four benchmarks report
// this same figure, so their bytes per second can be compared.
size_t stream_bytes() {
  size_t n = 0;
  for (const auto& l : stream()) n += l.size();
  return n;
}

void BM_CodecWireMessages(benchmark::State& state) {
  const auto& lines = stream();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto msg = zorbel::wire_msg_from_json(line);
      if (!msg) state.SkipWithError(msg.error().message().c_str());
      // The record is destroyed at the end of each pass of the inner loop, so freeing it is part
      // of the measured time.
      benchmark::DoNotOptimize(msg);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_bytes()));
}
BENCHMARK(BM_CodecWireMessages)->Unit(benchmark::kMillisecond);

// Stops at the codec's untyped value, which makes it the closer counterpart to nlohmann's DOM; the
// typed benchmark ends in records instead.
void BM_CodecValueTree(benchmark::State& state) {
  const auto& lines = stream();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto v = mirvane::base::codec::parse(line, mirvane::base::codec::Keys::keep_repeated);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_bytes()));
}
BENCHMARK(BM_CodecValueTree)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const auto& lines = stream();
  for (auto _ : state) {
    for (const auto& line : lines) {
      // Called this way, parse throws on malformed text, so there is no error result to test.
      auto v = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_bytes()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The same lines with simdjson's padding, made once: the parser reads them
// in place, as it would read lines from a padded input buffer.
const std::vector<simdjson::padded_string>& padded_stream() {
  // Copies each line out of stream(), so the text is held twice from then on. BM_SimdjsonParse
  // asks for it before its timed loop, which keeps the copying out of the result.
  static const std::vector<simdjson::padded_string> lines = [] {
    std::vector<simdjson::padded_string> out;
    for (const auto& line : stream()) out.emplace_back(line);
    return out;
  }();
  return lines;
}

void BM_SimdjsonParse(benchmark::State& state) {
  const auto& lines = padded_stream();
  // One parser serves all lines and reuses its buffers. An element points into the parser's memory
  // and is valid only until the next parse, so `doc` must not be kept beyond its own line.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& line : lines) {
      simdjson::dom::element doc;
      auto error = parser.parse(line).get(doc);
      if (error) state.SkipWithError(simdjson::error_message(error));
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream_bytes()));
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for the size here also builds the stream before the first benchmark runs, so no
  // benchmark has to.
  std::printf("stream: %zu wire messages, %.1f MiB\n", stream().size(),
              static_cast<double>(stream_bytes()) / (1 << 20));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The strings repeat the function names: after a rename on one side only, the lookup finds
  // nothing and the ratio is left out without an error.
  auto codec = reporter.times.find("BM_CodecWireMessages");
  auto tree = reporter.times.find("BM_CodecValueTree");
  auto lax = reporter.times.find("BM_NlohmannParse");
  // The lookups are checked against end() before anything is read through them, and the divisor
  // must be above zero. A codec time of 30 ms against 60 ms prints 0.500.
  if (codec != reporter.times.end() && lax != reporter.times.end() && lax->second > 0) {
    std::printf("ratio codec typed records / nlohmann::json::parse: %.3f\n",
                codec->second / lax->second);
    // Relies on the enclosing test for the divisor, so this ratio also needs the typed benchmark
    // to have run.
    if (tree != reporter.times.end())
      std::printf("ratio codec value tree / nlohmann::json::parse: %.3f\n",
                  tree->second / lax->second);
  }
  auto simd = reporter.times.find("BM_SimdjsonParse");
  // Tested apart from nlohmann's result, so a run filtered to the codec and simdjson still prints
  // this ratio.
  if (codec != reporter.times.end() && simd != reporter.times.end() && simd->second > 0) {
    std::printf("ratio codec typed records / simdjson dom::parser: %.3f\n",
                codec->second / simd->second);
  }
  benchmark::Shutdown();
  return 0;
}
