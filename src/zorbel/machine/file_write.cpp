#include "zorbel/machine/file_write.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/machine/file_io.h"
#include "zorbel/machine/file_params.h"
#include "zorbel/machine/file_read.h"
#include "platform/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Status;

FileSnapshot file_snapshot_of(const struct stat& st) {
  return FileSnapshot{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool matches(const FileSnapshot& s, const struct stat& st) {
  return s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
         same_time(s.mtime, st.st_mtim) && same_time(s.ctime, st.st_ctim);
}

// `path` without trailing separators ("/a/b/" names the entry b of /a).
fs::path without_trailing_separators(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

std::string temp_name_for(const fs::path& name) {
  std::string base = name.native();
  if (base.empty() || !mirvane::base::is_valid_utf8(base)) base = "file";
  return "." + base + ".zorbel-" + mirvane::base::uuid_simple(mirvane::base::uuid_v4());
}

// Everything after the folder exists: the part that fails as one unit.
Status write_through_temp(int dirfd, const std::string& name, const std::string& tmp,
                          std::string_view bytes, const FileSnapshot* expected) {
  struct stat target {};
  bool exists = ::fstatat(dirfd, name.c_str(), &target, 0) == 0;
  // A new file gets the usual mode (0666 less the umask); the copy of an
  // existing one starts private and takes the target's bits once written.
  UniqueFd fd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       exists ? 0600 : 0666));
  if (fd.get() < 0) return Error(errno_text());
  MIRVANE_TRY_STATUS(write_all(fd.get(), bytes));
  if (exists) {
    struct stat mine {};
    if (::fstat(fd.get(), &mine) != 0) return Error(errno_text());
    // The replacement keeps the target's owner as well as its mode; a target
    // whose owner cannot be kept is left alone rather than handed to us.
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) &&
        ::fchown(fd.get(), target.st_uid, target.st_gid) != 0)
      return Error(errno_text()).context("keep the owner");
    if (::fchmod(fd.get(), target.st_mode & 07777) != 0) return Error(errno_text());
  }
  if (expected) {
    struct stat now {};
    if (::fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !matches(*expected, now))
      return Error("the file changed since it was read; read the file again");
  }
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) return Error(errno_text());
  return {};
}

}  // namespace

Status replace_file_contents(const fs::path& path_in, std::string_view bytes,
                             const HubFileGuard* guard, const FileSnapshot* expected) {
  if (bytes.size() > kFileSizeLimit) return Error("file is larger than 100 MB");
  const fs::path path = without_trailing_separators(path_in);
  if (!path.has_relative_path() || path.filename().empty())
    return Error("path has no parent directory");
  const fs::path folder = path.parent_path();
  const fs::path name = path.filename();
  const std::string tmp = temp_name_for(name);
  UniqueFd dir;
  if (guard) {
    // A guarded caller's folders are made and opened from the root with no
    // link followed, each judged before it is made, so a link or a rename
    // after the path was judged cannot lead them into a private place.
    const fs::path canonical = canonical_with_missing_tail(folder);
    if (canonical.empty() || !canonical.is_absolute())
      return Error(std::strerror(ENOENT)).context(fmt::format("write {}", display_path(path)));
    UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool refused = false;
    auto opened = mirvane::platform::open_folder_beneath(
        root.get(), canonical.relative_path(), [&](int at, const std::string& part) {
          auto judged = hub_check_dir_entry(*guard, at, part);
          refused = !judged.ok();
          return judged;
        });
    if (!opened.ok())
      return refused ? std::move(opened).error()
                     : std::move(opened).error().context(fmt::format("write {}", display_path(path)));
    dir = std::move(opened).value();
  } else {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error(ec.message()).context(fmt::format("create {}", display_path(folder)));
    dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Error(errno_text()).context(fmt::format("write {}", display_path(path)));
  }
  if (guard) MIRVANE_TRY_STATUS(hub_check_dir_entry(*guard, dir.get(), name));
  Status s = write_through_temp(dir.get(), name.native(), tmp, bytes, expected);
  if (!s) {
    ::unlinkat(dir.get(), tmp.c_str(), 0);
    if (expected && s.error().message().rfind("the file changed", 0) == 0) return s;
    return std::move(s).error().context(fmt::format("write {}", display_path(path)));
  }
  return {};
}

Result<codec::Value> fs_write_blocking(const codec::Value& params, const HubFileGuard* guard) {
  MIRVANE_TRY(p, decode_file_params<WriteParams>(params, "fs.write params"));
  MIRVANE_TRY(path, resolve_tool_path(p.path));
  std::string bytes;
  if (p.content && !p.content_base64) {
    bytes = std::move(*p.content);
  } else if (p.content_base64 && !p.content) {
    auto decoded = mirvane::base::base64_decode(*p.content_base64);
    if (!decoded)
      return Error("invalid Base64 text (standard alphabet, padded with `=`)")
          .context("content_base64 is not base64");
    bytes = std::move(*decoded);
  } else {
    return Error("provide exactly one of content or content_base64");
  }
  MIRVANE_TRY_STATUS(replace_file_contents(path, bytes, guard));
  codec::Value reply = codec::Value::object();
  reply.set("size", static_cast<uint64_t>(bytes.size()));
  return reply;
}

Result<codec::Value> fs_edit_blocking(const codec::Value& params, const HubFileGuard* guard) {
  MIRVANE_TRY(p, decode_file_params<EditParams>(params, "fs.edit params"));
  if (p.old_text.empty()) return Error("old_text must not be empty");
  MIRVANE_TRY(resolved, resolve_tool_path(p.path));
  std::error_code ec;
  fs::path path = fs::canonical(resolved, ec);
  if (ec) return Error(ec.message());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error(errno_text());
  if (!S_ISREG(st.st_mode)) return mirvane::base::make_error("not a file: {}", display_path(path));
  if (static_cast<uint64_t>(st.st_size) > kFileSizeLimit) return Error("file is larger than 100 MB");
  struct stat opened {};
  MIRVANE_TRY(file, open_regular_for_reading(path, guard, &opened));
  MIRVANE_TRY(text, read_at_most(file.get(), kFileSizeLimit + 1));
  if (text.size() > kFileSizeLimit) return Error("file is larger than 100 MB");
  if (auto bad = utf8_error_description(text)) return Error(*bad).context("file is not UTF-8");
  // The snapshot is taken after the read, so that a change made while the
  // file was being read counts as a change.
  struct stat after {};
  if (::fstat(file.get(), &after) != 0) return Error(errno_text());
  const FileSnapshot seen = file_snapshot_of(after);
  if (!(seen.size == static_cast<off_t>(text.size())))
    return Error("the file changed since it was read; read the file again");

  size_t at = text.find(p.old_text);
  if (at == std::string::npos) return Error("old_text was not found; read the file again");
  char32_t c;
  size_t step = mirvane::base::utf8_decode_at(text, at, c);
  if (step == 0) step = 1;
  if (text.find(p.old_text, at + step) != std::string::npos)
    return Error("old_text matches more than once; provide more context");
  std::string updated;
  updated.reserve(text.size() - p.old_text.size() + p.new_text.size());
  updated.append(text, 0, at);
  updated.append(p.new_text);
  updated.append(text, at + p.old_text.size());
  text.clear();
  text.shrink_to_fit();
  MIRVANE_TRY_STATUS(replace_file_contents(path, updated, guard, &seen));
  codec::Value reply = codec::Value::object();
  reply.set("size", static_cast<uint64_t>(updated.size()));
  reply.set("replacements", uint64_t{1});
  return reply;
}

boost::asio::awaitable<Result<codec::Value>> fs_write(codec::Value params,
                                                std::optional<HubFileGuard> guard) {
  // Not a coroutine: the work is queued at once and the returned awaitable
  // only waits for it.
  return run_blocking_result([params = std::move(params), guard = std::move(guard)]() {
    return fs_write_blocking(params, guard ? &*guard : nullptr);
  });
}

boost::asio::awaitable<Result<codec::Value>> fs_edit(codec::Value params,
                                                std::optional<HubFileGuard> guard) {
  // Not a coroutine: the work is queued at once and the returned awaitable
  // only waits for it.
  return run_blocking_result([params = std::move(params), guard = std::move(guard)]() {
    return fs_edit_blocking(params, guard ? &*guard : nullptr);
  });
}

}  // namespace zorbel
