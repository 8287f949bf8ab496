/*
 * Reads the host name with gethostname into a fixed buffer.
 */
#include "platform/host_name.h"

#include <unistd.h>

namespace mirvane::platform {

std::optional<std::string> host_name() {
  char buf[256] = {};
  // The last byte stays zero, so the text ends there at the latest.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

}  // namespace mirvane::platform
