// A task that an agent runs beside its turn (a background shell command, a
// sub-agent), as the agent reports it. Times are Unix milliseconds. Its
// status is one of four, read from the agent's text once (set_status) and
// stored as "running", "completed", "failed" or "stopped".
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

enum class TaskStatus : std::uint8_t { running, completed, failed, stopped };

// The status an agent's text reports: "completed" and "failed" as they
// are, "running" and "pending" running, any other text (exact,
// case-sensitive) stopped.
TaskStatus task_status_from_text(std::string_view reported);
// "running", "completed", "failed", "stopped".
std::string_view task_status_text(TaskStatus status);

struct BackgroundTask {
  std::string id;
  std::string kind;
  std::string description;
  TaskStatus status = TaskStatus::running;
  uint64_t started_at = 0;
  std::optional<uint64_t> ended_at;
  std::optional<std::string> summary;
  std::optional<std::string> output_file;

  bool operator==(const BackgroundTask&) const = default;

  // A task first heard of now: "running", started now, nothing else set.
  static BackgroundTask started(std::string id);

  // Records a status the agent reported (task_status_from_text). Any
  // status but running stamps `ended_at` with now, unless it is stamped
  // already.
  void set_status(std::string_view reported);
  bool running() const { return status == TaskStatus::running; }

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

namespace mirvane::base::codec {

// Stored as its text; a stored text is read as an agent's report is
// (task_status_from_text), so a record another build wrote still loads. A
// value that is no string is an error, as it was for the text field.
template <>
struct Codec<zorbel::TaskStatus> {
  static bool read(Value& v, zorbel::TaskStatus& out, Ctx& ctx) {
    if (!v.is_string()) return ctx.invalid_type(v, "a string");
    out = zorbel::task_status_from_text(v.as_string());
    return true;
  }
  template <class W>
  static void write(W& w, zorbel::TaskStatus status) {
    w.string(zorbel::task_status_text(status));
  }
};

}  // namespace mirvane::base::codec
