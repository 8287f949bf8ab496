// The app database of a benchmark: a file in a folder of its own below the
// temporary folder, opened or the benchmark ends.
#pragma once

#include "core/model/db/app_db.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

inline std::filesystem::path bench_db_path(std::string_view name) {
  auto dir = std::filesystem::temp_directory_path() / fmt::format("mirvane-bench-{}-{}", name, ::getpid());
  std::filesystem::create_directories(dir);
  return dir / "mirvane.db";
}

inline mirvane::core::AppDb bench_db_open(const std::filesystem::path& path) {
  auto db = mirvane::core::db_open_connection(path);
  if (!db.ok()) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), db.error().full().c_str());
    std::exit(1);
  }
  return std::move(db).value();
}
