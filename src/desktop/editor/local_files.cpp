/*
 * Reads and saves the editor's local files through POSIX calls. A read takes type, size and stamp
 * from the descriptor it reads from, so checks and bytes concern the same file even if the path is
 * replaced meanwhile. A save resolves links first, then either replaces the target by an atomic
 * write or rewrites it in place.
 */
#include "desktop/editor/local_files.h"

#include "base/files.h"
#include "core/model/i18n/i18n.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace mirvane::desktop {
namespace fs = std::filesystem;
namespace {

// Must run right after the failing call, before another one can change errno.
std::string os_error() { return std::strerror(errno); }

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  // Seconds are widened before the multiplication; 2 s and 5 ns give 2,000,000,005.
  s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.size = static_cast<uint64_t>(st.st_size);
  return s;
}

// Keeps the same inode, so every hard link sees the new content. O_TRUNC empties the file before
// the first write, which makes this path non-atomic, unlike the replacing one.
base::Status write_in_place(const fs::path& path, std::string_view bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) return base::make_error("cannot open {}: {}", path.string(), os_error());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::make_error("cannot write {}: {}", path.string(), os_error());
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return base::make_error("cannot flush {}: {}", path.string(), os_error());
  // release() gives up ownership first, so the destructor does not close the same number again.
  // The result is checked because a file system may report a write error only here.
  if (::close(fd.release()) != 0) return base::make_error("cannot close {}: {}", path.string(), os_error());
  return {};
}

// The file a save writes: `path`, or the file its links lead to.
fs::path save_target(const fs::path& path) {
  fs::path target = path;
  // The hop limit ends a cycle such as a -> b -> a.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) return target;
    fs::path next = fs::read_symlink(target, ec);
    if (ec) return target;
    // A relative link counts from its own folder: /a/l pointing to ../b/f becomes /a/../b/f.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

}  // namespace

std::optional<FileStamp> local_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

LocalBytes read_local_bytes(const fs::path& path) {
  auto fail = [](std::optional<FileStamp> stamp) { return LocalBytes{std::nullopt, os_error(), true, stamp}; };
  auto refuse = [](std::string message, std::optional<FileStamp> stamp) {
    return LocalBytes{std::nullopt, std::move(message), false, stamp};
  };
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging; the regular-file check
  // below then refuses it.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fail(std::nullopt);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::nullopt);
  const FileStamp stamp = stamp_of(st);
  if (!S_ISREG(st.st_mode)) return refuse(std::string(core::i18n_translate("Not a file")), stamp);
  if (stamp.size > kMaxOpenBytes) return refuse(file_too_large_text(stamp.size), stamp);
  // One byte past the limit tells a file that grew meanwhile; the buffer
  // starts at the size seen and grows only for a file that grows.
  constexpr size_t kCap = kMaxOpenBytes + 1;
  // The spare byte lets an unchanged file reach its end without growing the buffer: 100 bytes get
  // 101, and the second read returns 0. It also keeps the size above zero for an empty file, so
  // doubling works.
  std::string bytes(std::min<size_t>(stamp.size + 1, kCap), '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got == kCap) break;
      bytes.resize(std::min<size_t>(bytes.size() * 2, kCap));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(stamp);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxOpenBytes) return refuse(file_too_large_text(got), stamp);
  // Cuts off the zero bytes that no read filled.
  bytes.resize(got);
  return LocalBytes{std::move(bytes), {}, false, stamp};
}

LocalRead read_local_file(const fs::path& path) {
  LocalBytes read = read_local_bytes(path);
  if (!read.bytes) return {FileContent::message(std::move(read.message)), read.stamp};
  return {file_text_from_bytes(std::move(*read.bytes)), read.stamp};
}

base::Status save_local_file(const fs::path& path, std::string_view bytes) {
  const fs::path target = save_target(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return base::make_error("{}: {}", path.string(), core::i18n_translate("Not a file"));
  fs::path folder = target.parent_path();
  // A bare file name has an empty parent path, which access() would reject.
  if (folder.empty()) folder = ".";
  // A rename would split a file with several names; a folder that takes no
  // new file leaves no other way.
  if ((exists && st.st_nlink > 1) || ::access(folder.c_str(), W_OK | X_OK) != 0)
    return write_in_place(target, bytes);
  // A new file in the user's own folder is readable as other files there.
  MIRVANE_TRY_STATUS(base::write_file_atomic(target, bytes, 0644));
  // Replacing the file can change its owner or group, so the values seen before the write are put
  // back. A refused chown is ignored, as the content is already saved.
  if (exists) {
    struct stat now {};
    if (::stat(target.c_str(), &now) == 0 && (now.st_uid != st.st_uid || now.st_gid != st.st_gid))
      (void)::chown(target.c_str(), st.st_uid, st.st_gid);
  }
  return {};
}

}  // namespace mirvane::desktop
