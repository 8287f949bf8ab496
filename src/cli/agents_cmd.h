// `mirvane agents [list|models|test]` and `mirvane usage`.
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::cli {

int run_agents_command(const std::vector<std::string>& args);

// The text lines of an `agents list` / `agents models` answer.
std::string agent_list_text(const base::codec::Value& answer);
std::string model_list_text(const base::codec::Value& answer);
// The `usage` summary of a usage snapshot: per day of the past 90 days (in
// the local zone, at `now`) and agent, the tokens and their cost at list
// prices, then the totals; one line when there is nothing. An answer that
// is no snapshot is given back as indented JSON.
std::string usage_summary_text(const base::codec::Value& snapshot, std::int64_t now);

// The usage of `agents` and `usage`, "usage:" and a line per form.
std::string agents_usage_text();

}  // namespace mirvane::cli
