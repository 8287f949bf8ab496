// A task that an agent runs beside its turn (a background shell command, a
// sub-agent). Times are Unix milliseconds. `status` is free text set by the
// agent adapters ("running", "completed", "failed", "stopped").
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorbel {

struct BackgroundTask {
  std::string id;
  std::string kind;
  std::string description;
  std::string status;
  uint64_t started_at = 0;
  std::optional<uint64_t> ended_at;
  std::optional<std::string> summary;
  std::optional<std::string> output_file;

  bool operator==(const BackgroundTask&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("BackgroundTask", required("id", &BackgroundTask::id),
                  defaulted("kind", &BackgroundTask::kind),
                  defaulted("description", &BackgroundTask::description),
                  required("status", &BackgroundTask::status),
                  defaulted("started_at", &BackgroundTask::started_at),
                  defaulted("ended_at", &BackgroundTask::ended_at).omit_if_none(),
                  defaulted("summary", &BackgroundTask::summary).omit_if_none(),
                  defaulted("output_file", &BackgroundTask::output_file).omit_if_none());
  }
};

// The field a key names, 0 to 7 in declaration order, or -1 for any other
// key (compared exactly).
int background_task_field_index(std::string_view key);

}  // namespace zorbel
