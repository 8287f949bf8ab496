// Gemini's live limits: the Google sign-in Gemini CLI stored, and the Cloud
// Code quota service (base address MIRVANE_USAGE_GEMINI_BASE, default
// https://cloudcode-pa.googleapis.com). One daily window per model.
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/live_limits.h"

#include <boost/asio/awaitable.hpp>

#include <vector>

namespace mirvane::core {

// Per model (by name), its most depleted bucket; ordered by model name.
std::vector<LimitWindow> gemini_quota_windows(const base::codec::Value& answer);

boost::asio::awaitable<LiveReading> fetch_gemini_limits();

}  // namespace mirvane::core
