// The folder the desktop was started on: the first command-line argument
// after the program's name that names an existing directory, made
// canonical; arguments that do not (option words, missing paths, files)
// are passed over.
#pragma once

#include <filesystem>
#include <optional>

namespace mirvane::desktop {

std::optional<std::filesystem::path> command_line_folder(int argc, char** argv);

}  // namespace mirvane::desktop
