// Output of the client commands: regular output to standard output, each
// write flushed so lines reach a pipe as they are made; failures as
// "mirvane: <message>: <cause>: ..." on standard error.
#pragma once

#include "base/codec/value.h"
#include "base/error.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace mirvane::cli {

// Writes `text` to standard output as it is and flushes.
void print_out(std::string_view text);
// The same for text that holds what others wrote (agents, other devices,
// IM users): control characters except line feeds and tabs, and bidi
// formatting, made visible (base::visible_text).
void print_visible(std::string_view text);
void print_err(std::string_view text);
// "mirvane: <message>: <cause>: ...\n" on standard error, its control
// characters made visible like print_visible's.
void print_cli_error(const base::Error& error);
// 0 for a success; for a failure, the error printed and 1.
int exit_status(const base::Status& status);

// A JSON value with two spaces per level, keys in their order.
std::string pretty_json(const base::codec::Value& v);
// The same and a newline on standard output, with the characters
// base::visible_json escapes escaped; an error (nothing printed) when it
// holds text that is not UTF-8.
base::Status print_json(const base::codec::Value& value);

}  // namespace mirvane::cli
