// Test support: a small executable stand-in for an agent CLI, written as a
// python3 script into a test's folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace mirvane::testing {

inline std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name,
                                            const std::string& python_body) {
  std::filesystem::path file = dir / name;
  {
    std::ofstream out(file);
    out << "#!/usr/bin/env python3\nimport json, os, sys, time\n" << python_body;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  ::chmod(file.c_str(), 0755);
  return file;
}

}  // namespace mirvane::testing
