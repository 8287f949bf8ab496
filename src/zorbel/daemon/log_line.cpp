#include "zorbel/daemon/log_line.h"

#include <unistd.h>

#include <string>

namespace zorbel {

void daemon_log_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::string_view left = text;
  while (!left.empty()) {
    ssize_t n = ::write(STDERR_FILENO, left.data(), left.size());
    if (n <= 0) return;
    left.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace zorbel
