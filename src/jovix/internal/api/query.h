// The query of a request target: the first value of one name, decoded
// ("+" is a blank, "%XX" a byte); empty when the name is absent.
#pragma once

#include <string>
#include <string_view>

namespace jovix::api {

std::string query_value(std::string_view query, std::string_view name);

// A text escaped as one URL path segment: letters, digits, "-", "_", ".",
// "~" and $ & + : = @ stay, every other byte is "%" and two upper-case hex
// digits.
std::string escape_path_segment(std::string_view text);

}  // namespace jovix::api
