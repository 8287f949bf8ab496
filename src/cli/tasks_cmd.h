// `mirvane tasks [list|create|update|delete|run]`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string>
#include <vector>

namespace mirvane::cli {

base::Status run_tasks_command(const std::vector<std::string>& args);

// One task as a line: "id  [enabled]  title  (schedule; next: when)".
std::string task_row_text(const base::codec::Value& task);

// The usage of `tasks`, "usage:" and a line per form.
std::string tasks_usage_text();

}  // namespace mirvane::cli
