#include "platform/proc_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // A record is one short line; anything this long is not one.
    if (text.size() > 65536) break;
  }
  ::close(fd);
  return parse_proc_stat(text);
}

}  // namespace mirvane::platform
