// The texts the console's pages compute for their templates: times in UTC,
// labelled so, relative ages, avatar initials and indented JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jovix::console {

// "—" for 0, else "2025-03-01 01:05 UTC".
std::string format_time(int64_t unix_ms);
// "—" for 0; "刚刚" under a minute (or in the future); "N 分钟前"; "N 小时前";
// from a day on the date alone in UTC.
std::string format_ago(int64_t unix_ms, int64_t now_ms);
// The local part's first two bytes upper-cased; "IM" when it is empty.
std::string initials(std::string_view email);
// The JSON text indented by two spaces per level; other text unchanged.
std::string pretty_json(std::string_view text);

}  // namespace jovix::console
