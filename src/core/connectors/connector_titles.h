#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The words of a connector slug for its fallback title: split at "_" and
// "-", empty parts dropped, the first character of each part in its full
// Unicode upper case ("google_drive" gives "Google", "Drive"; "ß" gives
// "SS").
std::vector<std::string> title_case_words(std::string_view slug);

}  // namespace mirvane::core
