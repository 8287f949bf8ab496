// Pasted text and dropped paths as the bytes a terminal program gets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Bracketed: the text without ESC bytes between CSI 200 ~ and CSI 201 ~.
// Plain: CR LF and LF each become CR.
std::string paste_bytes(std::string_view text, bool bracketed);

// The paths joined by one space (one quoted in double quotes when it holds
// white space), with one space after the last.
std::string path_list_text(const std::vector<std::filesystem::path>& paths);

}  // namespace mirvane::desktop
