// libFuzzer target: a cloud agent's streamed reply. The body is cut into
// lines in chunks of every size (the first byte picks them) and each line is
// handled as the turn handles it; the lines, and so the reply, never depend
// on where the network cut the body. The whole input also goes through the
// reader of a reply that came as one JSON document.
#include "core/links/cloud_agents/stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace mirvane::core;

namespace {

constexpr size_t kFuzzMaxLine = 4096;

struct Read {
  std::vector<std::string> lines;
  bool too_long = false;
};

Read cut(std::string_view body, size_t chunk) {
  Read out;
  StreamLines lines(kFuzzMaxLine);
  auto take = [&](std::string line) {
    out.lines.push_back(std::move(line));
    return true;
  };
  for (size_t at = 0; at < body.size(); at += chunk) {
    auto fed = lines.feed(body.substr(at, chunk), take);
    if (!fed.ok()) {
      out.too_long = true;
      return out;
    }
  }
  if (auto rest = lines.finish()) out.lines.push_back(std::move(*rest));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 17;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Read whole = cut(body, body.size() + 1);
  const Read pieces = cut(body, chunk);
  if (whole.too_long != pieces.too_long) __builtin_trap();
  if (!whole.too_long && whole.lines != pieces.lines) __builtin_trap();

  std::vector<ProducedFile> files;
  TurnSink sink;
  size_t events = 0;
  sink.send = [&](CloudTurnEvent) { ++events; };
  for (const auto& line : pieces.lines) {
    auto step = brindlow_stream_line(line, files, sink);
    if (!step.ok() || *step == StreamStep::Done) break;
  }

  std::vector<ProducedFile> json_files;
  TurnSink json_sink;
  (void)brindlow_json_reply(body, json_files, json_sink);
  return 0;
}
