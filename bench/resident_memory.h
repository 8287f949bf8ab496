// The resident memory of the benchmark's own process.
#pragma once

#include <fstream>
#include <string>

// VmRSS of this process in KiB, 0 when unknown.
inline long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
