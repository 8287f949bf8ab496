// `fs.write`, `fs.edit`, `fs.mkdir` and `fs.rm`.
#include "core/links/fs_ops/fs_common.h"

#include "base/files.h"
#include "base/utf8.h"
#include "core/links/fs_ops/fs_beneath.h"
#include "core/model/paths.h"
#include "platform/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mirvane::core::fs_detail {

namespace {

// Changes local files and folders for four requests: writing or appending, replacing text, making
// a folder and removing. Each has guard_path and write_allowed judge the path before anything
// changes, then takes one of two ways by changes_beneath: through an entry relative to a folder
// opened for the caller, or by plain path. An edit also remembers the state of the file it read
// and compares it just before replacing. Removal first rules out a few protected folders, whoever
// the caller is.
constexpr size_t kWriteLimit = 8388608;

// Where a write lands: the file a link points to (a replacement must not
// turn the link into a file of its own), else the path itself.
fs::path write_target(const fs::path& p) {
  struct stat lst {};
  // Only a link in the last place needs resolving, as links among the parent folders are followed
  // by the system anyway. If resolving fails, the path is used as given.
  if (::lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    auto target = fs::weakly_canonical(p, ec);
    if (!ec) return target;
  }
  return p;
}

// Refuses to replace anything but a regular file (or nothing).
base::Status replaceable(const fs::path& target, const std::string& what) {
  struct stat st {};
  // stat follows links, so the type judged is that of the file finally reached. A failed stat
  // passes, because a file that does not exist yet may be written; other troubles are left for the
  // write to report.
  if (::stat(target.c_str(), &st) != 0) return base::ok_status();
  if (S_ISDIR(st.st_mode)) return os_error(what, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Error("not a regular file").context(what);
  return base::ok_status();
}

// Replaces the file as a whole: a crash leaves the old or the new text,
// never a cut one; the file keeps its mode.
base::Status replace_file(const fs::path& p, std::string_view content) {
  const std::string what = "write " + shown(p);
  // The check and the write both use the resolved target, while messages name the path the caller
  // gave.
  const fs::path target = write_target(p);
  MIRVANE_TRY_STATUS(replaceable(target, what));
  auto written = base::write_file_atomic(target, content, 0644);
  if (!written.ok()) return std::move(written).error().context(what);
  return base::ok_status();
}

// Appends to the file opened as `fd`, once what was opened is judged again:
// a hard link or a rename must not lead an append past the checks of the
// path.
base::Status append_opened(int fd, const fs::path& p, std::string_view content, const FsCaller& caller) {
  MIRVANE_TRY_STATUS(check_opened(OpenedCheck{&caller, "fs.write"}, fd));
  MIRVANE_TRY_STATUS(write_allowed_opened(caller, "fs.write", fd));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return bare_error(errno);
  if (!S_ISREG(st.st_mode)) return base::make_error("{} is not a regular file", shown(p));
  size_t done = 0;
  // write may take fewer bytes than asked: if 4 of 10 go out, the next call sends 6 from offset 4.
  // A failure midway leaves the bytes already appended in the file. Empty content skips the loop,
  // though opening may have created the file.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return bare_error(errno);
    }
    done += static_cast<size_t>(n);
  }
  return base::ok_status();
}

base::Status append_file(const fs::path& p, std::string_view content, const FsCaller& caller) {
  // O_APPEND puts each write at the current end, so text added by others meanwhile is not
  // overwritten. O_NONBLOCK keeps the open from waiting on a FIFO without a reader, and O_NOCTTY
  // keeps a terminal from becoming the controlling one; append_opened then turns both away as not
  // regular.
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return bare_error(errno);
  // The descriptor stays owned here; append_opened only borrows it and returns from several
  // places.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return append_opened(fd, p, content, caller);
}

// An append for a caller other than the user, relative to the folder
// opened for it.
base::Status append_entry(const OpenedEntry& entry, const fs::path& p, std::string_view content,
                          const FsCaller& caller) {
  auto opened = platform::open_beneath(entry.dir.get(), entry.name,
                                       O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0644);
  if (!opened.ok()) return std::move(opened).error();
  return append_opened(opened->get(), p, content, caller);
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  // Device and inode change when another file is renamed into place, size and modification time
  // when the same file is written to.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  if (p.empty()) return std::nullopt;
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// True when `a` is `b` or one of its ancestors, by whole components.
bool is_same_or_ancestor(const fs::path& a, const fs::path& b) {
  auto ai = a.begin(), bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi) {
    if (ai->empty()) continue;
    // Comparing components keeps "/home/u" from counting as an ancestor of "/home/user", which a
    // plain text prefix would allow. When `b` runs out first, `a` lies deeper and is no ancestor.
    if (bi == b.end() || *ai != *bi) return false;
  }
  return true;
}

// `fs.rm` never removes the root, the home folder, the app home, or a
// folder that holds either of them.
bool protected_from_removal(const fs::path& p) {
  // The root is absolute with nothing after it, and is recognised without asking the disk.
  if (p.is_absolute() && p.relative_path().empty()) return true;
  // Resolving first means that a link to the home folder, or a spelling with "..", is refused like
  // the folder itself. A path that does not resolve is not protected.
  auto c = canonical_or_none(p);
  if (!c) return false;
  for (const fs::path& keep : {home_folder(), app_home_dir()}) {
    auto k = canonical_or_none(keep);
    // With the home folder at "/home/u", both "/home" and "/home/u" are refused, while
    // "/home/u/docs" may go.
    if (k && is_same_or_ancestor(*c, *k)) return true;
  }
  return false;
}

}  // namespace

base::Result<codec::Value> fs_write(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  auto content = text_param(params, "content");
  // Only missing content is refused here. Empty content passes: a replacement then leaves an empty
  // file, and an append adds nothing.
  if (!content) return base::make_error("content is required");
  // Counts bytes, not characters, and exactly 8388608 still passes. The message repeats the number
  // of kWriteLimit, so the two must change together.
  if (content->size() > kWriteLimit) return base::make_error("content exceeds 8388608 byte limit");
  const bool append = flag_param(params, "append");
  // Both verdicts come before any parent folder is created, so a refused write leaves no trace.
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.write", p));
  MIRVANE_TRY_STATUS(write_allowed(caller, "fs.write", p));
  if (changes_beneath(caller)) {
    MIRVANE_TRY(entry, open_entry_for(caller, "fs.write", p, "write " + shown(p), true, true));
    if (append) {
      MIRVANE_TRY_STATUS(append_entry(entry, p, *content, caller));
    } else {
      MIRVANE_TRY_STATUS(replace_entry(entry, p, *content));
    }
  } else {
    if (p.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(p.parent_path(), ec);
      if (ec) return base::Error(ec.message());
    }
    if (append) {
      MIRVANE_TRY_STATUS(append_file(p, *content, caller));
    } else {
      MIRVANE_TRY_STATUS(replace_file(p, *content));
    }
  }
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(path_v));
  // The length of this request's content, not the size of the file after an append.
  out.set("bytes", static_cast<uint64_t>(content->size()));
  out.set("append", append);
  return out;
}

base::Result<codec::Value> fs_edit(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  auto old_text = text_param(params, "old");
  if (!old_text) return base::make_error("old is required");
  auto new_text = text_param(params, "new");
  if (!new_text) return base::make_error("new is required");
  const bool all = flag_param(params, "all");
  // An empty text is found at every position, and the loops below advance by its length, so they
  // would never end.
  if (old_text->empty()) return base::make_error("old text must not be empty");
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.edit", p));
  MIRVANE_TRY_STATUS(write_allowed(caller, "fs.edit", p));
  // Reading and the later comparison on the plain way use the file behind a link, since that is
  // the one a replacement lands on.
  const fs::path target = write_target(p);
  struct stat before {};
  std::optional<OpenedEntry> entry;
  std::string text;
  if (changes_beneath(caller)) {
    MIRVANE_TRY(opened, open_entry_for(caller, "fs.edit", p, "read " + shown(p), true, false));
    entry = std::move(opened);
    auto file = platform::open_beneath(entry->dir.get(), entry->name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.ok()) return std::move(file).error().context("read " + shown(p));
    // `before` receives the state of the file that is read here, to be compared once the new text
    // is ready.
    MIRVANE_TRY(read, read_regular_fd(file->get(), p, before, std::nullopt, OpenedCheck{&caller, "fs.edit"}));
    text = std::move(read);
  } else {
    MIRVANE_TRY(read, read_regular_file(target, before, std::nullopt, OpenedCheck{&caller, "fs.edit"}));
    text = std::move(read);
  }
  if (!base::is_valid_utf8(text))
    return base::Error("stream did not contain valid UTF-8").context("read " + shown(p));
  // Matches do not overlap: "aa" in "aaaa" counts 2, at 0 and 2. The replacement below steps in
  // the same way, so count is also the number of replacements under `all`.
  uint64_t count = 0;
  for (size_t at = text.find(*old_text); at != std::string::npos;
       at = text.find(*old_text, at + old_text->size()))
    ++count;
  if (count == 0) return base::make_error("old text not found in {}", shown(p));
  // Several matches without `all` are refused, since choosing the first could change the wrong
  // place.
  if (count > 1 && !all)
    return base::make_error(
        "old text matched {} times in {} (pass `all: true` or provide more context)", count,
        shown(p));
  std::string out_text;
  out_text.reserve(text.size());
  // `from` is the end of the last match in the old text. Searching goes on there and not in the
  // output, so new text that contains the old is not replaced again. With "a-b-c", "-" and "--",
  // the matches at 1 and 3 give "a--" and "b--", and the tail "c" completes "a--b--c".
  size_t from = 0;
  for (size_t at = text.find(*old_text); at != std::string::npos;
       at = text.find(*old_text, from)) {
    out_text.append(text, from, at - from);
    out_text += *new_text;
    from = at + old_text->size();
    if (!all) break;
  }
  // When the last match ends the text, `from` equals its size and nothing is added.
  out_text.append(text, from, std::string::npos);
  // Someone else changed the file since it was read: their change must
  // not be lost under this one.
  struct stat now {};
  // The opened folder is asked without following links, so a link put in the file's place shows up
  // as a change. A file that has vanished fails the call and is refused likewise.
  const int seen = entry ? ::fstatat(entry->dir.get(), entry->name.c_str(), &now, AT_SYMLINK_NOFOLLOW)
                         : ::stat(target.c_str(), &now);
  if (seen != 0 || !same_file_state(before, now))
    return base::make_error("{} changed while it was being edited; read it again", shown(p));
  if (entry) {
    MIRVANE_TRY_STATUS(replace_entry(*entry, p, out_text));
  } else {
    MIRVANE_TRY_STATUS(replace_file(p, out_text));
  }
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(path_v));
  out.set("replacements", all ? count : uint64_t{1});
  return out;
}

base::Result<codec::Value> fs_mkdir(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.mkdir", p));
  MIRVANE_TRY_STATUS(write_allowed(caller, "fs.mkdir", p));
  if (changes_beneath(caller)) {
    const std::string what = "mkdir " + shown(p);
    MIRVANE_TRY(entry, open_entry_for(caller, "fs.mkdir", p, what, true, true));
    // Tells a refusal by judge_entry from a failure of the system: the refusal goes out in its own
    // words, the failure gains the "mkdir" context.
    bool refused = false;
    auto made = platform::open_folder_beneath(entry.dir.get(), entry.name,
                                              [&](int at, const std::string& part) {
                                                auto judged = judge_entry(caller, "fs.mkdir", at, part);
                                                refused = !judged.ok();
                                                return judged;
                                              });
    if (!made.ok()) return refused ? std::move(made).error() : std::move(made).error().context(what);
  } else {
    std::error_code ec;
    // Also makes the missing parents. A folder that is already there is no error, so the answer is
    // then the same as for a new one.
    fs::create_directories(p, ec);
    if (ec) return base::Error(ec.message()).context("mkdir " + shown(p));
  }
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(path_v));
  out.set("created", true);
  return out;
}

base::Result<codec::Value> fs_rm(const codec::Value& params, const FsCaller& caller) {
  MIRVANE_TRY(p, required_path(params));
  const bool recursive = flag_param(params, "recursive");
  // Stands before the split into two ways, so it holds for every caller.
  if (protected_from_removal(p)) return base::make_error("refusing to remove {}", shown(p));
  MIRVANE_TRY_STATUS(guard_path(caller, "fs.rm", p));
  MIRVANE_TRY_STATUS(write_allowed(caller, "fs.rm", p, false));
  if (changes_beneath(caller)) {
    // The entry goes from the folder opened for the caller, never by its
    // path again: a folder below is removed through its parent's
    // descriptor, and a link as a link.
    MIRVANE_TRY(entry, open_entry_for(caller, "fs.rm", p, "remove " + shown(p), false, false));
    struct stat est {};
    // Only success matters here: an entry that is missing gets a "stat" error before any removal
    // is tried.
    if (::fstatat(entry.dir.get(), entry.name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0)
      return os_error("stat " + shown(p), errno);
    auto removed = platform::remove_beneath(entry.dir.get(), entry.name.native(), recursive);
    if (!removed.ok()) return std::move(removed).error().context("remove " + shown(p));
    MIRVANE_TRY(removed_v, path_value(p));
    codec::Value done = codec::Value::object();
    done.set("path", std::move(removed_v));
    done.set("removed", true);
    return done;
  }
  struct stat lst {};
  // lstat sees a link to a folder as a link, so it falls to unlink below and the folder it points
  // to stays.
  if (::lstat(p.c_str(), &lst) != 0) return os_error("stat " + shown(p), errno);
  std::error_code ec;
  if (S_ISDIR(lst.st_mode) && recursive) {
    // remove_all removes links below as links, never following them.
    fs::remove_all(p, ec);
  } else if (S_ISDIR(lst.st_mode)) {
    // rmdir refuses a folder that is not empty, so without `recursive` nothing below it is lost.
    // The errno goes into `ec` so that all three kinds of removal share one error exit.
    if (::rmdir(p.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
  } else if (::unlink(p.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) return base::Error(ec.message()).context("remove " + shown(p));
  MIRVANE_TRY(path_v, path_value(p));
  codec::Value out = codec::Value::object();
  out.set("path", std::move(path_v));
  out.set("removed", true);
  return out;
}

}  // namespace mirvane::core::fs_detail
