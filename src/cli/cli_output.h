// Output of the client commands: regular output to standard output, each
// write flushed so lines reach a pipe as they are made.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace mirvane::cli {

// Writes `text` to standard output as it is and flushes.
void print_out(std::string_view text);
void print_err(std::string_view text);
// 0 for a success; for a failure, writes "mirvane: " and the error with its
// causes on standard error and gives 1.
int exit_status(const base::Status& status);

// A JSON value with two spaces per level, keys in their order.
std::string pretty_json(const base::codec::Value& v);
// The value as indented JSON (two spaces, members in their order) and a
// line break.
base::Status print_pretty_json(const base::codec::Value& value);

}  // namespace mirvane::cli
