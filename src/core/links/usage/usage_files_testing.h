// Session files for the usage tests: written with a given write time, and
// the Codex line that records running totals.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace mirvane::core {

// Writes `text` to `p` (making its folders) and sets its write time to
// `mtime` seconds after the epoch.
inline void write_session_file(const std::filesystem::path& p, const std::string& text,
                               int64_t mtime = 2'000'000'000) {
  namespace fs = std::filesystem;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(
                             std::chrono::system_clock::time_point(std::chrono::seconds(mtime))));
}

// A Codex token count at `ts` whose running input total is `input` (one
// output token).
inline std::string codex_total_line(int64_t ts, uint64_t input) {
  return fmt::format(
      R"({{"timestamp":{},"type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":)"
      R"({{"input_tokens":{},"cached_input_tokens":0,"output_tokens":1}}}}}}}})"
      "\n",
      ts, input);
}

}  // namespace mirvane::core
