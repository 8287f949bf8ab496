// The text rules behind the labels of terminal pages, tabs and panes: the
// default page name, the folder a shell shows in its window title, and
// short forms of both.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The name of a page whose user chose none: the file name of the user's
// login shell ($SHELL, else the password database's entry), "sh" without
// one.
std::string default_shell_name();

// True when `name` reads as an automatic page name: a shell's name, the
// default shell name, "Terminal <digits>", or the last component of `cwd`.
bool is_automatic_page_name(std::string_view name, const std::optional<std::filesystem::path>& cwd);

// The path with the home folder ($HOME, else $USERPROFILE) shown as "~";
// without a home folder the path is shown whole. Invalid UTF-8 becomes
// U+FFFD.
std::string display_path_with_home(const std::filesystem::path& path);

// The folder a shell's title names ("user@host: ~/src", "~/src", "/etc"),
// else the fallback folder shown with the home as "~", else none.
std::optional<std::string> path_from_terminal_title(const std::optional<std::string>& title,
                                                    const std::optional<std::filesystem::path>& fallback);

// A short pane label: the last folder name of the folder the title names,
// "~" or "/" for those, else the trimmed title itself.
std::string pane_title_from_terminal_title(std::string_view title);

}  // namespace mirvane::core
