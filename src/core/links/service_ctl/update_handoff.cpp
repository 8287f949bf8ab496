/*
 * Replaces the program's files while a service may be running from them. prepare_update asks the
 * service which executable it runs, then has it put off its restart or stops it and waits for its
 * process to end. apply_update waits for a given process, calls install_program to copy and rename
 * the staged files, and starts the target again if it was given arguments for it. Both take the
 * moved-aside name from moved_aside_path, so a file left by the first is found by the second.
 * Waiting uses process descriptors, which poll reports as readable once the process has ended.
 */
#include "core/links/service_ctl/update_handoff.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/service_ctl/service_command.h"
#include "platform/detached.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

// On failure the returned path means nothing: the caller must look at `failed` before using it.
fs::path canonical_or_error(const fs::path& p, base::Error& err, bool& failed) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) {
    err = base::make_error("{}: {}", p.string(), ec.message());
    failed = true;
  }
  return c;
}

}  // namespace

namespace {

// `staged` copied to a fresh temporary sibling of `dest` (created
// exclusively, never through a link), given `mode` and flushed: the name of
// the copy.
base::Result<fs::path> flushed_copy_beside(const fs::path& staged, const fs::path& dest, mode_t mode) {
  MIRVANE_TRY(bytes, base::read_file(staged));
  const fs::path tmp = base::atomic_temp_path(dest);
  // Opened for the owner alone; fchmod sets the final mode once the content is complete, and
  // unlike the mode given here it is not cut by the umask.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return base::make_error("{}: {}", tmp.string(), std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may change errno.
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return base::make_error("{}: {}", tmp.string(), std::strerror(e));
    }
    // A write may take only part: if 6 of 10 bytes go out, the next round asks for 4 from offset
    // 6.
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return base::make_error("{}: {}", tmp.string(), std::strerror(e));
  }
  ::close(fd);
  return tmp;
}

// The mode a replaced file keeps: its own, else 0755.
mode_t kept_mode(const fs::path& p) {
  struct stat st {};
  // The mask drops the file type bits, so 0100755 becomes 0755.
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
}

}  // namespace

base::Status install_program(const fs::path& staged, const fs::path& target, ProgramModules modules) {
  const fs::path from = staged.parent_path();
  const fs::path to = target.parent_path();
  // Every new file is copied in first; until then nothing installed changes.
  struct Copy {
    fs::path tmp, dest;
  };
  std::vector<Copy> copies;
  // Removes the temporary copies from index `first` on. Those before it have been renamed, so
  // their temporary names no longer exist.
  const auto drop = [&copies](size_t first) {
    for (size_t i = first; i < copies.size(); ++i) ::unlink(copies[i].tmp.c_str());
  };
  for (std::string_view name : modules) {
    const fs::path dest = to / name;
    auto tmp = flushed_copy_beside(from / name, dest, kept_mode(dest));
    if (!tmp.ok()) {
      drop(0);
      return std::move(tmp).error();
    }
    copies.push_back({std::move(*tmp), dest});
  }
  auto exe = flushed_copy_beside(staged, target, kept_mode(target));
  if (!exe.ok()) {
    drop(0);
    return std::move(exe).error();
  }
  copies.push_back({std::move(*exe), target});
  // Modules first, the executable last.
  for (size_t i = 0; i < copies.size(); ++i) {
    if (::rename(copies[i].tmp.c_str(), copies[i].dest.c_str()) != 0) {
      int e = errno;
      // With three copies and a failure at index 1, copies 1 and 2 are removed while file 0 stays
      // installed.
      drop(i);
      return base::make_error("{}: {}", copies[i].dest.string(), std::strerror(e));
    }
  }
  return base::ok_status();
}

// Both `mirvane` and `mirvane.exe` give `mirvane.exe.old`, in the same folder, so moving a file
// there is a plain rename.
fs::path moved_aside_path(const fs::path& target) {
  fs::path p = target;
  if (p.has_extension()) p.replace_extension("exe.old");
  else p += ".exe.old";
  return p;
}

base::Result<bool> wait_process_end(uint32_t pid, std::chrono::milliseconds limit) {
  auto fd = platform::open_pidfd(static_cast<pid_t>(pid));
  if (!fd.ok()) return std::move(fd).error();
  // A fixed deadline on the steady clock: a poll cut short by a signal goes on with the time left,
  // and changes of the wall clock do not matter. A limit of zero returns false without polling.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd.value(), POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) {
      ended = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
  }
  ::close(fd.value());
  return ended;
}

base::Result<bool> prepare_update(std::optional<fs::path> target) {
  auto hello = local_service_call("hello", codec::Value());
  // No usable answer is taken as no service, hence nothing to stop and no error.
  if (!hello.ok() || !hello.value().is_object()) return false;
  const auto& h = hello.value();
  const auto* exe = h.find("executable");
  if (!exe || !exe->is_string()) return false;
  fs::path tgt;
  if (target) {
    tgt = *target;
  } else {
    auto cur = platform::current_executable();
    if (!cur.ok()) return std::move(cur).error().context("find this program");
    std::error_code ec;
    auto c = fs::canonical(cur.value(), ec);
    tgt = ec ? cur.value() : c;
  }
  base::Error err;
  bool failed = false;
  // Both paths are resolved, so a service started through a symlink still compares equal to the
  // real file. A path that cannot be resolved is an error, not a mismatch.
  auto service_exe = canonical_or_error(exe->as_string(), err, failed);
  if (failed) return err;
  auto target_exe = canonical_or_error(tgt, err, failed);
  if (failed) return err;
  if (service_exe != target_exe) return false;
  const auto* protocol = h.find("protocol");
  const auto* idle = h.find("local_idle");
  // Deferring needs an explicit target, protocol 1 and a service that says it is not idle. If a
  // field is absent or has another type, the service is stopped instead.
  if (target && protocol && protocol->is_u64() && protocol->as_u64() == 1 && idle &&
      idle->is_bool() && !idle->as_bool()) {
    const fs::path aside = moved_aside_path(tgt);
    std::error_code ec;
    fs::remove(aside, ec);
    // A running program keeps its file across a rename, so this frees the target name without
    // disturbing the service. If the service agrees, the old file stays aside; if it refuses, the
    // file is moved back and the stop below follows.
    fs::rename(tgt, aside, ec);
    if (!ec) {
      codec::Value params = codec::Value::object();
      params.set("executable", codec::Value(tgt.string()));
      if (local_service_call("defer_restart", params).ok()) return false;
      fs::rename(aside, tgt, ec);
    }
  }
  const auto* pidv = h.find("pid");
  // The bound makes the cast below exact: 4294967295 is the largest id accepted.
  if (!pidv || !pidv->is_u64() || pidv->as_u64() > 0xffffffffu)
    return base::make_error("missing Mirvane PID");
  const auto pid = static_cast<uint32_t>(pidv->as_u64());
  // The process is watched before it is asked to stop.
  auto fd = platform::open_pidfd(static_cast<pid_t>(pid));
  if (!fd.ok())
    return base::make_error("cannot wait for Mirvane to exit: {}", fd.error().message());
  if (auto s = service_stop_running(); !s.ok()) {
    ::close(fd.value());
    return std::move(s).error();
  }
  pollfd p{fd.value(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 20000);
  } while (r < 0 && errno == EINTR);
  ::close(fd.value());
  // Above zero means the process ended; zero means 20 seconds passed without that.
  if (r > 0) return true;
  return base::make_error("Mirvane is still using its installed executable");
}

base::Status apply_update(const std::vector<std::string>& args) {
  if (args.size() < 3)
    return base::make_error("usage: mirvane service apply-update <pid> <target> <staged> [args...]");
  std::string_view digits = args[0];
  // One leading plus is accepted, so "+42" reads as 42, while "+" alone leaves no digits and is
  // refused.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  uint64_t pid = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    pid = pid * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    if (pid > 0xffffffffu) {
      ok = false;
      break;
    }
  }
  if (!ok) return base::make_error("invalid digit found in string").context("invalid PID");
  const fs::path target = args[1];
  const fs::path staged = args[2];
  // Only a process seen to be still running after 30 seconds stops the update; when it cannot be
  // watched, the update goes on.
  if (auto ended = wait_process_end(static_cast<uint32_t>(pid), std::chrono::seconds(30));
      ended.ok() && !ended.value())
    return base::make_error("Mirvane did not exit in time for update");
  // An old leftover of an earlier update goes; the swap itself makes none.
  std::error_code ec;
  fs::remove(moved_aside_path(target), ec);
  auto installed = install_program(staged, target, kServerProgramModules);
  // The staged folder has served (this helper runs from it, which Linux
  // allows to go).
  if (staged.parent_path().filename().string().starts_with(kStagedFolderPrefix)) fs::remove_all(staged.parent_path(), ec);
  if (!installed.ok()) return std::move(installed).error().context("cannot install updated executable");
  if (args.size() > 3) {
    // The target path becomes the program name: arguments 123, /t, /s, serve start /t with serve.
    // With just the first three, nothing is started.
    std::vector<std::string> argv{target.string()};
    argv.insert(argv.end(), args.begin() + 3, args.end());
    if (auto s = platform::spawn_detached(argv); !s.ok())
      return std::move(s).error().context("cannot restart updated Mirvane");
  }
  return base::ok_status();
}

}  // namespace mirvane::core
