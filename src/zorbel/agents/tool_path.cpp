/*
 * Resolves the path parameters of the machine tools and decides which paths a hub may not reach. A
 * request is judged twice: hub_path_guard looks at the path as text before anything is opened, and
 * the descriptor checks look at what the kernel says was really opened. Both end in
 * canonical_is_private, which compares whole path components against process folders, the daemon
 * home and the credential places. The private roots are gathered afresh for each check, so changes
 * in the environment take effect at once.
 */
#include "zorbel/agents/tool_path.h"

#include "platform/home_dir.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/home.h"
#include "zorbel/text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Status;

fs::path tool_home_dir() {
  if (auto h = mirvane::platform::home_dir(); h.ok()) return std::move(h).value();
  // The strings in pw point into buf, so the folder must be copied into a path before this
  // function returns.
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir &&
      *pw.pw_dir)
    return pw.pw_dir;
  return {};
}

Result<fs::path> resolve_tool_path(std::string_view text) {
  // System calls stop at a NUL, so the path judged and the path opened could differ if one were
  // let through.
  if (text.find('\0') != std::string_view::npos) return Error("invalid path");
  // Only "~/" is expanded; a lone "~" or "~name/x" ends in the error for paths that are not
  // absolute.
  if (text.substr(0, 2) == "~/") {
    fs::path home = tool_home_dir();
    if (home.empty()) return Error("no home directory");
    std::string_view rest = text.substr(2);
    // Joining an empty rest would add a trailing separator to the home folder.
    if (rest.empty()) return home;
    return home / fs::path(std::string(rest));
  }
  if (text.empty() || text.front() != '/')
    return mirvane::base::make_error("path must be absolute or start with ~/: {}", text);
  return fs::path(std::string(text));
}

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

bool path_has_dotdot(const fs::path& path) {
  // Whole components are compared, so a name such as "a..b" is not caught.
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

bool path_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root adds an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    // Comparing by component keeps "/home/u/.sshx" outside "/home/u/.ssh", which a plain prefix
    // test would confuse.
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  // An empty root runs no round of the loop and would otherwise contain every path.
  return !root.empty();
}

fs::path canonical_with_missing_tail(const fs::path& path) {
  std::vector<fs::path> tail;
  fs::path cur = path;
  for (;;) {
    std::error_code ec;
    fs::path c = fs::canonical(cur, ec);
    if (!ec) {
      // The names were collected from the end, so they go back in reverse. With /a/link pointing
      // to /b, "/a/link/new/x" fails twice, collects x and then new, and becomes /b/new/x.
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) c /= *it;
      return c;
    }
    fs::path name = cur.filename();
    fs::path parent = cur.parent_path();
    if (name.empty() || parent.empty() || parent == cur) return {};
    tail.push_back(name);
    cur = parent;
  }
}

namespace {

fs::path canonical_or_plain(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  // A root that does not exist yet has no canonical form; it is then compared as written.
  return ec ? p : c;
}

// The process folders of procfs (a pid, "self", "thread-self"): a
// process's environment, memory and open files.
bool is_process_path(const fs::path& canonical) {
  auto it = canonical.begin();
  if (it == canonical.end() || *it != "/") return false;
  if (++it == canonical.end() || *it != "proc") return false;
  if (++it == canonical.end()) return false;
  std::string part = it->string();
  if (part == "self" || part == "thread-self") return true;
  // An empty name would pass the digit loop below without a single test. Names such as "cpuinfo"
  // fail there, so /proc/cpuinfo is not a process path.
  if (part.empty()) return false;
  for (char c : part)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool private_against(const fs::path& canonical, const fs::path& root) {
  if (root.empty()) return false;
  // The root is tried with its links followed and as written, so a root that is itself a link
  // still matches the canonical path behind it.
  return path_within(canonical, canonical_or_plain(root)) || path_within(canonical, root);
}

// True when `root`, or an entry up to `depth` levels below it, is the file
// `st` (same device and inode). Links are not followed; `budget` bounds the
// entries looked at.
bool same_file_within(const fs::path& root, const struct stat& st, int depth, size_t& budget) {
  struct stat rs {};
  if (::lstat(root.c_str(), &rs) != 0) return false;
  if (rs.st_dev == st.st_dev && rs.st_ino == st.st_ino) return true;
  if (!S_ISDIR(rs.st_mode) || depth == 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (budget == 0) return false;
    // The budget is passed by reference, so sibling folders and deeper levels draw on the same
    // count.
    --budget;
    if (same_file_within(it->path(), st, depth - 1, budget)) return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> home_credential_paths(const fs::path& home) {
  std::vector<fs::path> roots;
  if (home.empty()) return roots;
  // The logins of the user's other tools: keys, cloud and registry
  // credentials, database passwords, the GitHub CLI's and gcloud's tokens,
  // the keyring, the X server's cookie and the shells' histories (commands
  // typed with secrets in them).
  for (const char* rel : {".ssh", ".gnupg", ".aws", ".git-credentials", ".netrc",
                          ".docker/config.json", ".kube/config", ".npmrc", ".yarnrc",
                          ".pypirc", ".pgpass", ".my.cnf", ".cargo/credentials",
                          ".cargo/credentials.toml", ".Xauthority", ".ICEauthority",
                          ".bash_history", ".zsh_history", ".python_history", ".psql_history",
                          ".mysql_history", ".node_repl_history", ".local/share/keyrings",
                          ".password-store", ".azure", ".terraform.d/credentials.tfrc.json"})
    roots.push_back(home / rel);
  const fs::path config = [&] {
    auto v = mirvane::platform::get_env("XDG_CONFIG_HOME");
    return v && !v->empty() ? fs::path(*v) : home / ".config";
  }();
  // Credentials may lie under ~/.config even when XDG_CONFIG_HOME points elsewhere, so both are
  // listed; the break avoids listing the same folder twice.
  for (const fs::path& base : {config, home / ".config"}) {
    for (const char* rel : {"gh", "gcloud", "git/credentials", "hub", "doctl", "op"})
      roots.push_back(base / rel);
    if (config == home / ".config") break;
  }
  for (auto& p : agent_credential_files(home)) roots.push_back(std::move(p));
  return roots;
}

std::vector<fs::path> hub_private_roots() {
  std::vector<fs::path> roots;
  for (const auto& p : zorbel_brand().hub_private_paths)
    if (!p.empty()) roots.push_back(p);
  for (auto& p : home_credential_paths(tool_home_dir())) roots.push_back(std::move(p));
  return roots;
}

namespace {

bool canonical_is_private(const fs::path& canonical, const fs::path& home) {
  if (is_process_path(canonical)) return true;
  if (private_against(canonical, home)) return true;
  for (const auto& root : hub_private_roots())
    if (private_against(canonical, root)) return true;
  return false;
}

}  // namespace

bool is_hub_private_path(const fs::path& path, const fs::path& home) {
  // Must come before the canonical form is taken: a ".." in a missing tail would be joined back
  // unresolved and could step out of the folder that the comparison sees.
  if (path_has_dotdot(path)) return true;
  fs::path canonical = canonical_with_missing_tail(path);
  if (canonical.empty()) return false;
  return canonical_is_private(canonical, home);
}

Error hub_guard_error(std::string_view method) {
  return mirvane::base::make_error(
      "`{}`: not shared with hubs (zorbel's own files, or a path with `..`)", method);
}

Status hub_path_guard(std::string_view method, const mirvane::base::codec::Value& params) {
  if (method.size() <= 2 || method.substr(0, 3) != "fs.") return {};
  const auto* path = params.find("path");
  // Without a string path there is nothing to judge here, and the request passes on to its
  // handler.
  if (!path || !path->is_string()) return {};
  auto resolved = resolve_tool_path(path->as_string());
  if (!resolved) return std::move(resolved).error();
  if (is_hub_private_path(*resolved, zorbel_home_dir())) return hub_guard_error(method);
  return {};
}

Status hub_check_open_fd(const HubFileGuard& guard, int fd) {
  auto opened = mirvane::platform::descriptor_path(fd);
  // Without the kernel's word on what was opened nothing can be vouched for.
  if (!opened.ok() || opened->empty() || opened->native().front() != '/')
    return hub_guard_error(guard.method);
  const fs::path& actual = *opened;
  // The kernel's path already has its links followed, so it is compared without being resolved
  // again.
  if (canonical_is_private(actual, zorbel_home_dir())) return hub_guard_error(guard.method);
  // The credential files themselves, also when reached through a hard link
  // elsewhere: a file with more than one name is looked for in the private
  // places (their first two levels, a bounded number of entries).
  struct stat st {};
  if (::fstat(fd, &st) != 0) return hub_guard_error(guard.method);
  // A file with a single name was settled by the path check above, so the walk through the private
  // places is spent only on regular files with several names.
  if (st.st_nlink > 1 && S_ISREG(st.st_mode)) {
    std::vector<fs::path> roots = hub_private_roots();
    roots.push_back(zorbel_home_dir());
    // One budget serves all roots together, which caps the walk at 4096 entries per check, however
    // many roots there are.
    size_t budget = 4096;
    for (const auto& root : roots)
      if (same_file_within(root, st, 2, budget)) return hub_guard_error(guard.method);
  }
  return {};
}

Status hub_check_dir_entry(const HubFileGuard& guard, int dirfd, const fs::path& name) {
  auto opened = mirvane::platform::descriptor_path(dirfd);
  if (!opened.ok() || opened->empty() || opened->native().front() != '/')
    return hub_guard_error(guard.method);
  const fs::path& dir = *opened;
  // The entry may not exist yet, so the name is joined as text to the reported folder; that is why
  // a ".." in it has to be refused first.
  if (path_has_dotdot(name) || canonical_is_private(dir / name, zorbel_home_dir()))
    return hub_guard_error(guard.method);
  return {};
}

}  // namespace zorbel
