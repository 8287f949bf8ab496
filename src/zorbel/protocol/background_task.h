// A task that an agent runs beside its turn (a background shell command, a
// sub-agent), as the agent reports it. Times are Unix milliseconds. The
// adapters keep `status` to "running", "completed", "failed" or "stopped"
// through set_status; a reader keeps whatever text it finds.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  // A task first heard of now: "running", started now, nothing else set.
  static BackgroundTask started(std::string id);

  // Records a status the agent reported: "completed" and "failed" stay,
  // "running" and "pending" are "running", anything else (exact,
  // case-sensitive) is "stopped". Any status but "running" stamps
  // `ended_at` with now, unless it is stamped already.
  void set_status(std::string_view reported);

  // Compact JSON; unset optional fields are left out. An error when a text
  // is not valid UTF-8.
  static mirvane::base::Result<std::string> serialize(const BackgroundTask& task);
  // Either shape; `id` and `status` are required.
  static mirvane::base::Result<BackgroundTask> deserialize(std::string_view json);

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

// The kind stored for an agent's task type: "local_bash" is "bash", a type
// holding "agent" anywhere is "agent", any other text stays as it is
// (comparisons exact and case-sensitive).
std::string task_kind_from_type(std::string_view type);

// The field a key names, 0 to 7 in declaration order, or -1 for any other
// key (compared exactly).
int background_task_field_index(std::string_view key);

}  // namespace zorbel
