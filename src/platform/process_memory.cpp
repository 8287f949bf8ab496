/*
 * Scans the status text of a process for its VmRSS line and converts that figure to bytes; a
 * missing or malformed line ends in an error.
 */
#include "platform/process_memory.h"
#include "platform/proc_file.h"

#include <sstream>
#include <string>

namespace mirvane::platform {

base::Result<std::uint64_t> resident_bytes(pid_t pid) {
  const auto text = read_proc_file("/proc/" + std::to_string(pid) + "/status");
  if (!text) return base::make_error("cannot read the status of process {}", pid);
  std::istringstream status(*text);
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    // "VmRSS:     123456 kB"
    std::istringstream fields(line.substr(6));
    std::uint64_t kib = 0;
    std::string unit;
    // The unit has to read kB before the figure is scaled: 123456 kB gives 126418944 bytes.
    if (fields >> kib >> unit && unit == "kB") return kib * 1024;
    break;
  }
  // Kernel threads and zombies have no resident set to show.
  return base::make_error("process {} shows no resident memory", pid);
}

}  // namespace mirvane::platform
