#include "platform/proc_stat.h"
#include "platform/proc_file.h"

#include <charconv>
#include <string>

namespace mirvane::platform {
namespace {

template <typename T>
bool parse_decimal(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && at == end;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  ProcStat st;
  // After ')': " S ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue
  // starttime ..." (field 3 is the state).
  for (int field = 3; field <= 22; ++field) {
    const auto from = rest.find_first_not_of(" \n");
    if (from == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(from);
    const auto end = rest.find_first_of(" \n");
    const std::string_view value = rest.substr(0, end);
    rest.remove_prefix(value.size());
    if (field == 3) {
      if (value.size() != 1) return std::nullopt;
      st.state = value.front();
    } else if (field == 4) {
      if (!parse_decimal(value, st.ppid)) return std::nullopt;
    } else if (field == 5) {
      if (!parse_decimal(value, st.pgrp)) return std::nullopt;
    } else if (field == 22) {
      if (!parse_decimal(value, st.start_time)) return std::nullopt;
    }
  }
  return st;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // A record is one short line; anything this long is not one.
  const auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat", 65536);
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

}  // namespace mirvane::platform
