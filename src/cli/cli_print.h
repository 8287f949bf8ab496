// Output helpers shared by the command families.
#pragma once

#include "base/codec/value.h"
#include "base/error.h"
#include "base/result.h"

#include <string_view>

namespace mirvane::cli {

// "mirvane: <message>: <cause>: ...\n" on standard error.
void print_cli_error(const base::Error& error);

// Writes `text` to standard output as it is.
void print_out(std::string_view text);

// The value as JSON with two spaces per level, keys in their order, and a
// newline; an error (nothing printed) when it holds text that is not UTF-8.
base::Status print_json(const base::codec::Value& value);

// A status handler's ending: 0, or the error printed and 1.
int exit_status(const base::Status& status);

}  // namespace mirvane::cli
