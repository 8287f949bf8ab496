// ASCII-only text handling that must not depend on the locale: case
// folding for names and markers, and decimal numbers as people type them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

// A copy of `s` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// True when `a` and `b` are equal once A-Z and a-z are taken as the same.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// The value of an unsigned decimal number as a person types it: one
// optional leading "+", then one or more digits 0-9 (leading zeros
// allowed); none for anything else or a value past 2^64 - 1.
std::optional<uint64_t> parse_u64_decimal(std::string_view s);

}  // namespace mirvane::base
