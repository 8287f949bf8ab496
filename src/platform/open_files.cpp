/*
 * Learns what descriptors refer to by reading the symbolic links in /proc fd folders. One function
 * resolves a single descriptor of this process; the other walks a process's whole folder and
 * collects the inodes out of the socket names. Failing to open that folder decides the listing
 * state, while an unreadable link is merely skipped.
 */
#include "platform/open_files.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace mirvane::platform {

namespace fs = std::filesystem;

base::Result<fs::path> descriptor_path(int fd) {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return base::make_error("descriptor {} names no file: {}", fd, ec.message());
  return path;
}

HeldSockets sockets_held_by(pid_t pid) {
  HeldSockets out;
  std::error_code ec;
  fs::directory_iterator it(fs::path("/proc/" + std::to_string(pid) + "/fd"), ec), end;
  if (ec) {
    out.listing = ec == std::errc::no_such_file_or_directory ? HeldSockets::Listing::gone
                                                             : HeldSockets::Listing::hidden;
    return out;
  }
  constexpr std::string_view kSocket = "socket:[";
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which steers the loop: a descriptor closed between listing and reading
    // must not end the walk.
    std::error_code lec;
    const std::string target = fs::read_symlink(it->path(), lec).native();
    if (lec || !target.starts_with(kSocket) || !target.ends_with(']')) continue;
    // For "socket:[4711]", 13 characters with a prefix of 8, this takes 13 - 8 - 1 = 4 characters:
    // "4711".
    const std::string_view digits =
        std::string_view(target).substr(kSocket.size(), target.size() - kSocket.size() - 1);
    uint64_t inode = 0;
    auto [at, perr] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (perr == std::errc() && at == digits.data() + digits.size() && !digits.empty())
      out.inodes.insert(inode);
  }
  return out;
}

}  // namespace mirvane::platform
