/*
 * Resolves the arguments in turn with error-code overloads, so a path that fails moves the loop on
 * instead of throwing.
 */
#include "desktop/launch_folder.h"

namespace mirvane::desktop {

std::optional<std::filesystem::path> command_line_folder(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::canonical(argv[i], ec);
    if (!ec && std::filesystem::is_directory(folder, ec) && !ec) return folder;
  }
  return std::nullopt;
}

}  // namespace mirvane::desktop
