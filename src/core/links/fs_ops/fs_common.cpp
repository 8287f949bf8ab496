/*
 * Reads the parameters of file requests and decides which paths an FsCaller may read or change.
 * guard_path and write_allowed judge a path by its name, while check_opened and
 * write_allowed_opened judge the place an open descriptor really has, since a link or a rename can
 * change what a name leads to in between. The caller's fields, which FsCaller::agent_thread sets
 * together, choose the checks that apply. A restricted caller is refused when the path of a
 * descriptor cannot be found out.
 */
#include "core/links/fs_ops/fs_common.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/links/control_socket/thread_endpoints.h"
#include "core/model/paths.h"
#include "core/model/threads/labels.h"
#include "platform/home_dir.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "zorbel/agents/home_view.h"
#include "zorbel/agents/tool_path.h"
#include "zorbel/home.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mirvane::core {

namespace fs_detail {

std::optional<std::string> text_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

bool flag_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

// A value of another type gives none just as a missing one does, so callers cannot tell the two
// apart.
std::optional<uint64_t> count_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

base::Result<fs::path> required_path(const codec::Value& params) {
  auto text = text_param(params, "path");
  if (!text) return base::make_error("path is required");
  return resolve_request_path(*text);
}

fs::path home_folder() {
  auto h = platform::home_dir();
  return h.ok() ? std::move(h).value() : fs::path();
}

base::Result<codec::Value> path_value(const fs::path& p) {
  if (!base::is_valid_utf8(p.native())) return base::make_error("path contains invalid UTF-8 characters");
  return codec::Value(p.native());
}

std::string shown(const fs::path& p) { return zorbel::display_path(p); }

base::Error os_error(std::string context, int err) {
  return base::Error(std::strerror(err)).context(std::move(context));
}

base::Error bare_error(int err) { return base::Error(std::strerror(err)); }

// Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345. A time before 1970 gives a
// default Value, because the cast to unsigned would turn it into a huge number.
codec::Value modified_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return codec::Value();
  return codec::Value(static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000u +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000u);
}

base::Result<std::string> read_regular_file(const fs::path& p, struct stat& st,
                                            std::optional<uint64_t> limit, OpenedCheck check) {
  // Non-blocking open: a FIFO must not hold the worker until a writer comes.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error("read " + shown(p), errno);
  // Closes the descriptor on each way out, as read_regular_fd leaves it open for its caller.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return read_regular_fd(fd, p, st, limit, check);
}

// Judges the descriptor before reading from it, so the file that was checked is the file that is
// read. `st` is filled for the caller, and `fd` stays the caller's to close.
base::Result<std::string> read_regular_fd(int fd, const fs::path& p, struct stat& st,
                                          std::optional<uint64_t> limit, OpenedCheck check) {
  const std::string what = "read " + shown(p);
  MIRVANE_TRY_STATUS(check_opened(check, fd));
  if (::fstat(fd, &st) != 0) return os_error(what, errno);
  if (S_ISDIR(st.st_mode)) return os_error(what, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Error("not a regular file").context(what);
  // Refused before the buffer is made, so an oversized file costs no memory.
  if (limit && static_cast<uint64_t>(st.st_size) > *limit)
    return base::make_error("{} is {} bytes (limit {} bytes)", shown(p), st.st_size, *limit);
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // The size from fstat is only a first guess. A 10-byte file fills the buffer at once, which
    // then grows to 65546 so that the next read has room; a read of zero bytes would return 0 and
    // pass for the end of the file.
    if (got == out.size()) out.resize(out.size() + 65536);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      // A signal came before any data; the read is simply tried again.
      if (errno == EINTR) continue;
      return os_error(what, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // A file that grew past the limit while it was read.
    if (limit && got > *limit)
      return base::make_error("{} is {} bytes (limit {} bytes)", shown(p), got, *limit);
  }
  // Drops the unused tail of the buffer, also when the file shrank while it was read.
  out.resize(got);
  return out;
}

// Only joins, without resolving links or "..", so callers have to deal with both themselves.
fs::path absolute_of(const fs::path& p) {
  if (!p.is_relative()) return p;
  std::error_code ec;
  return fs::current_path(ec) / p;
}

// Lists each root as it is written and, if it exists, with its links resolved. With /w a link to
// /data/w both are listed, so a path by name and the path of a descriptor can each match. Empty
// and relative roots are dropped, as they name no fixed place.
std::vector<fs::path> write_places(const FsCaller& caller) {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& p) {
    if (p.empty() || !p.is_absolute()) return;
    out.push_back(p.lexically_normal());
    std::error_code ec;
    if (auto c = fs::canonical(p, ec); !ec) out.push_back(c);
  };
  // Not the system's temporary folder: a sandboxed thread has one of its
  // own, and the system's holds other programs' and sessions' files.
  for (const auto& root : caller.write_roots) add(root);
  return out;
}

namespace {

bool within_any(const fs::path& p, const std::vector<fs::path>& roots) {
  for (const auto& r : roots)
    if (zorbel::path_within(p, r)) return true;
  return false;
}

}  // namespace

base::Error write_refused(const FsCaller& caller, std::string_view method, const fs::path& p) {
  // The level by the name the access picker shows.
  const std::string level = access_mode_label(access_level_text(caller.access));
  if (caller.writes == FsCaller::Writes::nowhere)
    return base::Error(i18n_translate_fmt(
        "`{method}`: an agent thread at the {level} access level changes no files",
        {{"method", method}, {"level", level}}));
  return base::Error(i18n_translate_fmt(
      "`{method}`: {path} is outside this agent thread's workspace folders; at the {level} "
      "access level it changes files only there and in the temporary folder",
      {{"method", method}, {"path", shown(p)}, {"level", level}}));
}

// The refusal of a path kept off: another device hears the daemon's own
// words; an agent thread here is told what it may not reach.
base::Error kept_off_error(const FsCaller& caller, std::string_view method) {
  if (!caller.agent) return zorbel::hub_guard_error(method);
  return base::Error(i18n_translate_fmt(
      "`{method}`: agent threads cannot reach Mirvane's own files, the agent daemon's files or "
      "sign-in credentials (nor a path with `..`)",
      {{"method", method}}));
}

// Whether a thread held to its sandbox's view of the home may reach
// `canonical`: the same list its sandbox shows.
bool outside_home_view(const FsCaller& caller, const fs::path& canonical) {
  if (!caller.home_by_list) return false;
  // Comes before the home list: paths in the home or in a workspace folder are not counted as
  // temporary, so they still reach the list below.
  if (in_system_temp(caller, canonical)) return true;
  const fs::path home = zorbel::tool_home_dir();
  const auto config = platform::get_env("XDG_CONFIG_HOME");
  const fs::path config_home = config && !config->empty() ? fs::path(*config) : home / ".config";
  return !zorbel::home_path_shown(canonical, home, config_home, caller.home_roots);
}

// Compares with the temporary folder both as named and with links resolved. With /tmp as that
// folder and /tmp/w as a workspace folder, /tmp/x is inside but /tmp/w/x is not.
bool in_system_temp(const FsCaller& caller, const fs::path& canonical) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) return false;
  const fs::path real = fs::canonical(tmp, ec);
  const bool inside = zorbel::path_within(canonical, tmp) || (!ec && zorbel::path_within(canonical, real));
  if (!inside) return false;
  // A home or a workspace folder that lies there is judged as such.
  if (zorbel::path_within(canonical, zorbel::tool_home_dir())) return false;
  return std::none_of(caller.home_roots.begin(), caller.home_roots.end(), [&](const fs::path& root) {
    return zorbel::path_within(canonical, root) ||
           zorbel::path_within(canonical, zorbel::canonical_with_missing_tail(root));
  });
}

base::Error home_view_error(std::string_view method) {
  return base::Error(i18n_translate_fmt(
      "`{method}`: below full access an agent thread reaches of the home folder only its "
      "workspace folders and the shared git settings, and nothing of the system's temporary folder",
      {{"method", method}}));
}

// Each place is compared as named and, if it exists, with its links resolved, because `canonical`
// has its links resolved and would miss a place reached through one.
bool in_never_shared_place(const fs::path& canonical) {
  for (const auto& place : never_shared_places()) {
    if (place.empty()) continue;
    std::error_code ec;
    const fs::path c = fs::canonical(place, ec);
    if (zorbel::path_within(canonical, place) || (!ec && zorbel::path_within(canonical, c))) return true;
  }
  return false;
}

// Judges by name, so a file that does not exist yet can be judged too. The path is tested as
// written and with its links resolved, so a link into a private place is caught even when its own
// name looks harmless.
base::Status guard_path(const FsCaller& caller, std::string_view method, const fs::path& p) {
  if (!caller.keep_off_credentials) return base::ok_status();
  const fs::path absolute = absolute_of(p);
  if (zorbel::is_hub_private_path(absolute, zorbel::zorbel_home_dir()) ||
      in_never_shared_place(zorbel::canonical_with_missing_tail(absolute)))
    return kept_off_error(caller, method);
  if (caller.home_by_list) {
    const fs::path canonical = zorbel::canonical_with_missing_tail(absolute);
    // The path as written stands in when resolving gives nothing, so the view of the home is still
    // applied.
    if (outside_home_view(caller, canonical.empty() ? absolute : canonical)) return home_view_error(method);
  }
  return base::ok_status();
}

// Passes without a look when there is no caller or it is not kept off credentials; home_by_list
// counts only together with that flag.
base::Status check_opened(const OpenedCheck& check, int fd) {
  if (check.caller == nullptr || !check.caller->keep_off_credentials) return base::ok_status();
  auto checked = zorbel::hub_check_open_fd(zorbel::HubFileGuard{std::string(check.method)}, fd);
  if (!checked.ok()) return kept_off_error(*check.caller, check.method);
  // A descriptor whose path cannot be read is refused like a forbidden one.
  if (auto opened = platform::descriptor_path(fd); !opened.ok() || in_never_shared_place(*opened))
    return kept_off_error(*check.caller, check.method);
  if (check.caller->home_by_list) {
    // Where the opened file really is, so that a link swapped in after the
    // path was judged does not lead into the rest of the home.
    auto opened = platform::descriptor_path(fd);
    if (!opened.ok() || opened->empty() || outside_home_view(*check.caller, *opened))
      return home_view_error(check.method);
  }
  return base::ok_status();
}

// Tells whether the path touches settings that git or an agent program may later act on, such as
// hooks that name commands. Under .git only the component right after it is compared: .git/hooks/x
// is held, .git/HEAD is not. The agents' names count at any depth, so sub/.claude/x is held too.
bool runs_later(const fs::path& p) {
  static constexpr std::string_view kHeld[] = {"config", "config.worktree", "commondir", "gitdir",
                                               "info",   "hooks",           "modules",   "worktrees"};
  static constexpr std::string_view kAgents[] = {".mcp.json", "opencode.json", "opencode.jsonc", ".opencode",
                                                 ".claude",   ".codex",        ".gemini",        ".cursor",
                                                 ".pi"};
  bool after_git = false;
  for (const auto& part : p) {
    const std::string name = part.string();
    if (after_git && std::find(std::begin(kHeld), std::end(kHeld), name) != std::end(kHeld)) return true;
    if (std::find(std::begin(kAgents), std::end(kAgents), name) != std::end(kAgents)) return true;
    after_git = name == ".git";
  }
  // True when .git is the last component: replacing the entry itself could point git at other
  // settings.
  return after_git;
}

// Settles the two simple levels first, then finds the place the change would land and tests it
// against the write places. `follow_last` has to match the operation: true for a write through a
// link, false for a removal of the link itself.
base::Status write_allowed(const FsCaller& caller, std::string_view method, const fs::path& p,
                           bool follow_last) {
  switch (caller.writes) {
    case FsCaller::Writes::anywhere:
      return base::ok_status();
    case FsCaller::Writes::nowhere:
      return write_refused(caller, method, p);
    case FsCaller::Writes::within_roots:
      break;
  }
  const fs::path absolute = absolute_of(p);
  // Refused before links are resolved, since ".." after a link leads to the parent of its target
  // and not to the folder the text suggests.
  if (zorbel::path_has_dotdot(absolute)) return write_refused(caller, method, p);
  fs::path judged = absolute;
  struct stat lst {};
  if (follow_last && ::lstat(absolute.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Where the write lands: the link's target, even one that does not
    // exist yet.
    std::error_code ec;
    fs::path target = fs::read_symlink(absolute, ec);
    if (ec) return write_refused(caller, method, p);
    // A relative target counts from the folder of the link: /w/a pointing to b/c gives /w/b/c.
    judged = target.is_absolute() ? target : absolute.parent_path() / target;
    if (zorbel::path_has_dotdot(judged)) return write_refused(caller, method, p);
  } else if (!follow_last) {
    // The entry itself: its folder resolved, its own name kept.
    judged = zorbel::canonical_with_missing_tail(absolute.parent_path()) / absolute.filename();
  }
  const fs::path canonical =
      follow_last ? zorbel::canonical_with_missing_tail(judged) : judged;
  // Both spellings are tested, as a link can hide a held name: /w/h pointing to /w/.git/hooks
  // looks plain as written, and only the resolved path shows it.
  if (canonical.empty() || !within_any(canonical, write_places(caller)) || runs_later(absolute) ||
      runs_later(canonical))
    return write_refused(caller, method, p);
  return base::ok_status();
}

// The counterpart of write_allowed for something already open. It goes by the path the system
// gives for the descriptor, and a path that is missing or not absolute is refused.
base::Status write_allowed_opened(const FsCaller& caller, std::string_view method, int fd) {
  if (caller.writes == FsCaller::Writes::anywhere) return base::ok_status();
  const auto opened = platform::descriptor_path(fd);
  const fs::path actual = opened.ok() ? *opened : fs::path();
  if (caller.writes == FsCaller::Writes::nowhere || actual.empty() || !actual.is_absolute() ||
      !within_any(actual, write_places(caller)))
    return write_refused(caller, method, actual);
  // A file opened for a change is judged by its own place; a folder opened
  // for one of its entries is judged with that entry (judge_entry).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && runs_later(actual))
    return write_refused(caller, method, actual);
  return base::ok_status();
}

}  // namespace fs_detail

std::vector<std::filesystem::path> never_shared_places() {
  return {app_home_dir(), thread_endpoints_root()};
}

// Full access changes files anywhere and is not held to the home list, edit changes only
// `folders`, and any other level changes nothing. All of them are kept off credentials, full
// access included.
FsCaller FsCaller::agent_thread(AccessLevel access, std::vector<std::filesystem::path> folders) {
  FsCaller c;
  c.keep_off_credentials = true;
  c.agent = true;
  c.access = access;
  c.home_by_list = access != AccessLevel::full;
  // Copied, because the edit branch below still moves from `folders`.
  if (c.home_by_list) c.home_roots = folders;
  if (access == AccessLevel::full) {
    c.writes = Writes::anywhere;
  } else if (access == AccessLevel::edit) {
    c.writes = Writes::within_roots;
    c.write_roots = std::move(folders);
  } else {
    c.writes = Writes::nowhere;
  }
  return c;
}

// Trims the text and expands only a leading "~" that stands alone or before a slash; "~name/x"
// stays as it is. A relative path stays relative, and absolute_of completes it later in the
// checks.
base::Result<std::filesystem::path> resolve_request_path(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.empty()) return base::make_error("path is required");
  if (t == "~") return fs_detail::home_folder();
  if (t.starts_with("~/")) return fs_detail::home_folder() / std::string(t.substr(2));
  return std::filesystem::path(std::string(t));
}

}  // namespace mirvane::core
