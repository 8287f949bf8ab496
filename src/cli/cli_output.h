// Writing the command line's results.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <string_view>

namespace mirvane::cli {

// Writes `text` to standard output as it is and flushes.
void print_out(std::string_view text);
// A JSON value with two spaces per level, keys in their order.
std::string pretty_json(const base::codec::Value& v);

}  // namespace mirvane::cli
