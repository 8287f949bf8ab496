// The working folder of a new terminal and its size, as a request of the
// PTY service asks for them.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace mirvane::core {

// From the request's "cwd" (a folder, "~" and "~/..." meaning the home),
// else its "bot" (that bot's workspace folder, created on first use), else
// no folder.
base::Result<std::optional<std::filesystem::path>> terminal_dir_for(const base::codec::Value& params);

// The error of a folder that could not be created: "Cannot open terminal
// directory: <path>" with the system error as its cause.
base::Status terminal_dir_context(std::error_code created, const std::filesystem::path& dir);

// An unsigned JSON integer raised to 2 and cut to 1000; anything else is
// `fallback`.
uint16_t json_u16_clamped(const base::codec::Value* value, uint16_t fallback);

}  // namespace mirvane::core
