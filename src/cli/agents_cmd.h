// `mirvane agents [list|models|test]` and `mirvane usage`.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <vector>

namespace mirvane::cli {

int run_agents_command(const std::vector<std::string>& args);

// The text lines of an `agents list` / `agents models` answer.
std::string agent_list_text(const base::codec::Value& answer);
std::string model_list_text(const base::codec::Value& answer);

// The usage of `agents` and `usage`, "usage:" and a line per form.
std::string agents_usage_text();

}  // namespace mirvane::cli
