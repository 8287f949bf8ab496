// What the file operations share: reading params, paths in results, the
// home folder, error texts with the system's cause.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/fs_ops/fs_ops.h"
#include "core/model/white_space.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::fs_detail {

namespace codec = base::codec;
namespace fs = std::filesystem;

// Parameter kinds: a value of another JSON type counts as missing.
std::optional<std::string> text_param(const codec::Value& params, std::string_view key);
bool flag_param(const codec::Value& params, std::string_view key);
std::optional<uint64_t> count_param(const codec::Value& params, std::string_view key);

// `path`, required and resolved.
base::Result<fs::path> required_path(const codec::Value& params);

// HOME, else USERPROFILE, else empty.
fs::path home_folder();

// A path as a result value: its exact text, or "path contains invalid
// UTF-8 characters".
base::Result<codec::Value> path_value(const fs::path& p);
// A path as messages show it (invalid bytes as U+FFFD).
std::string shown(const fs::path& p);

// `context` with the text of `err` (an errno value) as its cause.
base::Error os_error(std::string context, int err);
// The bare system error.
base::Error bare_error(int err);

// Milliseconds since the epoch, or null before it.
codec::Value modified_ms(const struct stat& st);

// What the opened file is checked against for `caller`: the credential
// guard under `method`'s name, or nothing for a caller it does not keep off.
struct OpenedCheck {
  const FsCaller* caller = nullptr;
  std::string_view method;
};

// The file at `p` as text, read through one descriptor that must be a
// regular file (a FIFO or device would block or never end). Errors name
// `what` ("read {}") with the system's cause; `limit` refuses larger files
// with the size error of `fs.read`. The stat of the opened file is
// returned in `st`. With `check`, the opened file is judged again
// (check_opened) before a byte is read.
base::Result<std::string> read_regular_file(const fs::path& p, struct stat& st,
                                            std::optional<uint64_t> limit,
                                            OpenedCheck check = {});

// The same from an open descriptor `fd` (not closed); `p` names it in errors.
base::Result<std::string> read_regular_fd(int fd, const fs::path& p, struct stat& st,
                                          std::optional<uint64_t> limit, OpenedCheck check = {});

// `p` against the working folder when it is relative.
fs::path absolute_of(const fs::path& p);

// The places a caller that writes within its folders may change: its
// folders and the system temporary folder, each as given and as its
// canonical form.
std::vector<fs::path> write_places(const FsCaller& caller);

// The refusals of a change and of a path kept off, in words for `caller`.
base::Error write_refused(const FsCaller& caller, std::string_view method, const fs::path& p);
base::Error kept_off_error(const FsCaller& caller, std::string_view method);
base::Error home_view_error(std::string_view method);
// Whether a thread held to its sandbox's view of the home may not reach
// `canonical`: outside that view of the home, or in the system's temporary
// folder (the sandbox gives the thread one of its own).
bool outside_home_view(const FsCaller& caller, const fs::path& canonical);
// Whether `canonical` lies in the system's temporary folder and outside
// every workspace folder of `caller`.
bool in_system_temp(const FsCaller& caller, const fs::path& canonical);

// Whether `canonical` lies in one of never_shared_places().
bool in_never_shared_place(const fs::path& canonical);

// Refuses a path of the guard's private places for a guarded caller.
base::Status guard_path(const FsCaller& caller, std::string_view method, const fs::path& p);

// Judges the open descriptor `fd` for a caller kept off the credential
// files: the place the kernel names for it, and (for a file with more than
// one name) whether it is one of the credential files reached by another
// name. Nothing for other callers.
base::Status check_opened(const OpenedCheck& check, int fd);

// Refuses a change at `p` that the caller's access level does not allow:
// every change for a caller that writes nowhere; one outside its folders
// and the system temporary folder for one that writes within them (a path
// with "..", or whose last link leads outside, counts as outside). With
// `follow_last` a final link is judged by where it leads (a write lands
// there), else by its own place (a removal takes the link).
base::Status write_allowed(const FsCaller& caller, std::string_view method, const fs::path& p,
                           bool follow_last = true);
// Whether git or an agent later reads `p` as its configuration or runs it:
// in any repository a `.git` entry itself (a folder, or a "gitdir:" file
// that points git elsewhere) and below a `.git` folder its config,
// config.worktree, commondir, gitdir, info/, hooks/, modules/ and
// worktrees/; in any folder what agents load from a project (.mcp.json,
// OpenCode's files, the agents' project folders such as .claude and
// .codex). A caller that writes only within its folders never changes
// these: the user's own git, or a later session with full access, would
// run what they name. The sandbox holds the same entries read-only.
bool runs_later(const fs::path& p);
// The same for the descriptor a change was opened on: the place the kernel
// names for it must lie within the caller's folders.
base::Status write_allowed_opened(const FsCaller& caller, std::string_view method, int fd);

// Beside the file's kind, size and time, `realpath`: where the path leads
// with every link and ".." resolved (null when it leads nowhere).
base::Result<codec::Value> fs_stat(const codec::Value& params, const FsCaller& caller);
// Every entry of the folder: one whose name is not UTF-8 has the name with
// its stray bytes as "\xNN", a null `path` and `name_not_utf8` true.
base::Result<codec::Value> fs_ls(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_read(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_write(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_edit(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_mkdir(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_rm(const codec::Value& params, const FsCaller& caller);
base::Result<codec::Value> fs_search(const codec::Value& params, const FsCaller& caller);

// The lines of a text: cut at "\n", a "\r" before it dropped, no extra
// empty line after a final "\n".
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? text.npos : nl - at);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
}

}  // namespace mirvane::core::fs_detail
