// Antigravity's live limits: the quota buckets `agy usage --json` prints.
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/live_limits.h"

#include <boost/asio/awaitable.hpp>

#include <vector>

namespace mirvane::core {

// command.data.groups: one window per bucket with a numeric
// remaining_fraction, in group then bucket order.
std::vector<LimitWindow> agy_usage_windows(const base::codec::Value& output);

// The reading of a finished run: exit code, standard output and error.
LiveReading agy_reading(int exit_code, const std::string& out, const std::string& err);

boost::asio::awaitable<LiveReading> fetch_antigravity_limits();

}  // namespace mirvane::core
