/*
 * Builds the list of folders searched for programs and the variables a login shell adds, then
 * answers lookups from them. A capture runs the shell, parses what follows a marker in its output,
 * then appends our own PATH and folders under the home, so earlier sources win the search order.
 * The result is an immutable record behind a shared pointer: one mutex lets a single cached
 * capture run at a time, and a reader-writer lock guards the pointer alone. Extra folders live
 * under a lock of their own and go in front at each search, so changing them needs no new capture.
 */
#include "zorbel/agents/shell_env.h"

#include "base/files.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

namespace zorbel {

namespace fs = std::filesystem;
namespace platform = mirvane::platform;

namespace {

// The result is a view into `s`, so the caller's text must outlive it. Blank or empty input gives
// an empty view; " a b " has its first kept character at 1 and its last at 3, giving the 3
// characters "a b".
std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Folders are the same when their components are, whatever the repeated or
// trailing separators.
std::string path_key(const fs::path& p) {
  std::string key;
  for (const auto& part : p) {
    // A trailing separator shows up as an empty last component: "/opt/bin/" walks as "/", "opt",
    // "bin", "" and gives the key "/opt/bin". Links and ".." are not resolved, so two such
    // spellings of one folder stay distinct.
    if (part.empty()) continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += part.string();
  }
  return key;
}

// `dirs` keeps the order of first addition and the first spelling; `seen` holds the keys that
// decide what is a duplicate.
struct DirList {
  std::vector<fs::path> dirs;
  std::set<std::string> seen;
  void add(const fs::path& p) {
    // An empty PATH entry means the current folder, which is no place to
    // look for programs to run.
    if (p.empty()) return;
    if (seen.insert(path_key(p)).second) dirs.push_back(p);
  }
  void add_path_value(std::string_view value) {
    std::size_t start = 0;
    // `<=` admits the empty entry after a final colon: "/a:" yields "/a", then "" at position 3,
    // and start becomes 4, which ends the loop.
    while (start <= value.size()) {
      auto end = value.find(':', start);
      if (end == std::string_view::npos) end = value.size();
      add(fs::path(std::string(value.substr(start, end - start))));
      start = end + 1;
    }
  }
};

std::optional<std::string> login_shell_program() {
  if (auto v = platform::get_env("SHELL"); v && !v->empty()) return v;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives a zero result with `found` null, so both are checked. The fields
  // point into `buf`, hence the copy into a string.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_shell && *found->pw_shell)
    return std::string(found->pw_shell);
  return std::nullopt;
}

// What a login shell prints before our marker (profile greetings) is
// skipped; after it, `env -0` gives NAME=VALUE entries ended by NUL bytes,
// so values with line breaks come through whole.
constexpr std::size_t kMaxShellOutput = 8 << 20;

// Returns the whole output, text before the marker included. The exit status is not consulted: a
// shell that fails early simply leaves no marker for the caller to find. Reading and waiting for
// the exit share one deadline.
std::optional<std::string> run_login_shell(std::chrono::milliseconds limit,
                                           const std::string& marker) {
  auto shell = login_shell_program();
  if (!shell) return std::nullopt;
  platform::ProcessSetup setup;
  // The single quotes hold because the marker consists of letters, digits and hyphens; a quote in
  // it would end the string early.
  setup.argv = {*shell, "-l", "-c", "printf '%s' '" + marker + "'; exec env -0"};
  setup.new_process_group = true;
  setup.die_with_parent = true;
  setup.adopt_orphans = true;
  auto child = platform::spawn_piped(
      setup, {platform::StdioMode::null, platform::StdioMode::pipe, platform::StdioMode::null});
  if (!child.ok()) return std::nullopt;
  const pid_t pid = child->pid;
  const int fd = child->stdout_fd;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Clamped at 0 because poll takes a negative timeout as "wait forever". Less than a whole
  // millisecond also counts as none left.
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    return left < 0 ? 0 : static_cast<int>(left);
  };
  std::string out;
  bool complete = false;
  bool reaped = false;
  auto read_some = [&]() -> ssize_t {
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return n;
  };
  while (!complete && out.size() <= kMaxShellOutput) {
    // Waiting in slices of at most 20 ms lets the loop notice the shell's exit while the pipe is
    // silent. Breaking out here leaves `complete` false, so the partial output is dropped at the
    // end.
    int wait = std::min(left_ms(), 20);
    if (wait == 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      ssize_t n = read_some();
      // Zero bytes means that every holder of the pipe's write end has closed it.
      if (n == 0) complete = true;
      if (n < 0 && errno != EINTR) break;
      continue;
    }
    // A program the profile left in the background may hold the pipe open
    // after the shell is done: the shell's own exit ends the output too
    // (env was exec'd, so its exit means everything is written).
    auto st = platform::try_reap(pid);
    // An error from the reap counts as an exit too, so neither the wait nor the kill below is
    // tried on that pid.
    if (!st.ok() || *st) {
      reaped = true;
      // The zero timeout takes what is already in the pipe without waiting on a background program
      // that still holds it.
      pollfd q{fd, POLLIN, 0};
      while (out.size() <= kMaxShellOutput && ::poll(&q, 1, 0) > 0 && read_some() > 0) {
      }
      complete = true;
    }
  }
  ::close(fd);
  // The shell gets what is left of the limit to exit; whatever still runs
  // then goes, with everything it started in its group.
  while (!reaped && left_ms() > 0) {
    auto st = platform::try_reap(pid);
    if (!st.ok() || *st) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!reaped) {
    // Only a child not yet reaped is signalled, so its pid cannot have passed to another process.
    // The final wait collects it and leaves no zombie.
    platform::kill_process_tree(pid);
    platform::signal_process(pid, SIGKILL);
    (void)platform::wait_child(pid);
  }
  // Cut-off output could end in the middle of a value, so it is dropped whole rather than parsed.
  // The size can pass the cap by up to one 64 KiB read before the loop stops.
  if (out.size() > kMaxShellOutput) return std::nullopt;
  if (!complete) return std::nullopt;
  return out;
}

// Sixteen random hex digits, new for each capture, keep a greeting from matching the marker by
// chance.
std::string fresh_marker() {
  std::random_device rd;
  return fmt::format("mirvane-login-env-{:08x}{:08x}", rd(), rd());
}

// Variables of the shell itself rather than of the user's setup.
bool shell_private(std::string_view name) {
  return name == "PWD" || name == "OLDPWD" || name == "SHLVL" || name == "_";
}

// Called after both PATH values, so a folder already listed there keeps its earlier place. Without
// a home folder only CODEX_INSTALL_DIR can contribute.
void add_well_known_dirs(DirList& list) {
  if (auto v = platform::get_env("CODEX_INSTALL_DIR"); v && !v->empty()) list.add(*v);
  auto home = user_home_dir();
  if (!home) return;
  for (const char* rel :
       {".local/bin", ".claude/local", ".local/share/pnpm", ".local/share/mise/shims", ".asdf/shims",
        ".volta/bin", ".fnm/aliases/default/bin", ".npm-global/bin", ".bun/bin", ".cargo/bin",
        ".opencode/bin", ".kimi-code/bin", ".zari/bin", ".gemini/bin"})
    list.add(*home / rel);
  if (auto npmrc = mirvane::base::read_file(*home / ".npmrc"); npmrc.ok()) {
    std::string_view text = *npmrc;
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      auto line = trim(text.substr(start, end - start));
      start = end + 1;
      if (!line.starts_with("prefix=")) continue;
      std::string prefix(trim(line.substr(7)));
      // The search resumes after the inserted text, so a home path is never expanded again. With
      // home /home/u, "${HOME}/.npm" becomes "/home/u/.npm" and adds "/home/u/.npm/bin".
      for (auto at = prefix.find("${HOME}"); at != std::string::npos;
           at = prefix.find("${HOME}", at + home->string().size()))
        prefix.replace(at, 7, home->string());
      // Both characters of "~/" are cut: joining a path with a leading slash would replace the
      // home folder instead of extending it.
      fs::path dir = prefix.starts_with("~/") ? *home / prefix.substr(2) : fs::path(prefix);
      list.add(dir / "bin");
    }
  }
  std::error_code ec;
  std::vector<fs::path> nvm;
  // With the error code passed in, a missing folder ends the loop at once instead of throwing.
  for (fs::directory_iterator it(*home / ".nvm/versions/node", ec), end; !ec && it != end;
       it.increment(ec))
    nvm.push_back(it->path() / "bin");
  // Directory order is unspecified; descending path order makes the result repeatable, with
  // v20.1.0 before v18.2.0.
  std::sort(nvm.begin(), nvm.end(), std::greater<>());
  for (const auto& d : nvm) list.add(d);
}

// Never destroyed: a capture running on the blocking pool may still use
// them while the process exits.
std::shared_mutex& g_cache_mu = *new std::shared_mutex;
// Held for a whole capture, and taken before g_cache_mu, which is held just to read or swap the
// pointer. Readers of an existing record therefore never wait for a running shell.
std::mutex& g_capture_mu = *new std::mutex;
std::shared_ptr<const ShellEnv>& g_cached = *new std::shared_ptr<const ShellEnv>;

std::shared_mutex& g_extra_mu = *new std::shared_mutex;
std::vector<fs::path>& g_extra_paths = *new std::vector<fs::path>;

}  // namespace

std::optional<fs::path> user_home_dir() {
  if (auto home = platform::home_dir(); home.ok()) return std::move(home).value();
  return std::nullopt;
}

ShellEnv shell_env_capture(std::chrono::milliseconds limit) {
  ShellEnv env;
  DirList list;
  if (!platform::get_env("ZORBEL_NO_LOGIN_SHELL")) {
    std::string marker = fresh_marker();
    if (auto out = run_login_shell(limit, marker)) {
      auto at = out->find(marker);
      if (at != std::string::npos) {
        std::string_view rest = std::string_view(*out).substr(at + marker.size());
        while (!rest.empty()) {
          auto end = rest.find('\0');
          // When no NUL is left, `end` is npos and the entry is all the remaining text, so an
          // unterminated last entry still counts.
          std::string_view entry = rest.substr(0, end);
          rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
          auto eq = entry.find('=');
          // The split is at the first "=", so "A=b=c" gives A the value "b=c". Entries without a
          // name or without "=" are skipped.
          if (eq == 0 || eq == std::string_view::npos) continue;
          std::string name(entry.substr(0, eq));
          std::string value(entry.substr(eq + 1));
          if (name == "PATH") {
            list.add_path_value(value);
            continue;
          }
          if (shell_private(name)) continue;
          // Presence decides here, so even an empty value of ours keeps the shell's out of
          // launch_env. The copy must come before the move on the next line.
          if (!platform::get_env(name.c_str())) env.launch_env[name] = value;
          env.lookup_env[name] = std::move(value);
        }
      }
    }
  }
  if (auto path = platform::get_env("PATH")) list.add_path_value(*path);
  add_well_known_dirs(list);
  env.dirs = std::move(list.dirs);
  return env;
}

std::shared_ptr<const ShellEnv> shell_env_cached() {
  {
    std::shared_lock lock(g_cache_mu);
    if (g_cached) return g_cached;
  }
  std::lock_guard capture(g_capture_mu);
  {
    // A caller that waited for the capture lock finds the record stored meanwhile and need not run
    // the shell again.
    std::shared_lock lock(g_cache_mu);
    if (g_cached) return g_cached;
  }
  auto fresh = std::make_shared<const ShellEnv>(shell_env_capture());
  std::unique_lock lock(g_cache_mu);
  g_cached = fresh;
  return fresh;
}

void shell_env_refresh() {
  // Capture and swap happen under one lock, so a slower, older capture cannot overwrite a newer
  // record.
  std::lock_guard capture(g_capture_mu);
  auto fresh = std::make_shared<const ShellEnv>(shell_env_capture());
  std::unique_lock lock(g_cache_mu);
  g_cached = std::move(fresh);
}

void shell_env_warm() { (void)shell_env_cached(); }

void set_extra_paths(const std::vector<std::string>& entries) {
  auto home = user_home_dir();
  std::vector<fs::path> kept;
  for (const auto& entry : entries) {
    std::string_view t = trim(entry);
    fs::path p;
    if (t == "~") {
      if (!home) continue;
      p = *home;
    } else if (t.starts_with("~/") && home) {
      p = *home / t.substr(2);
    } else {
      // Without a home folder "~/x" arrives here unchanged; it is not absolute, so the test below
      // drops it, as it does an empty entry.
      p = fs::path(std::string(t));
    }
    if (p.is_absolute()) kept.push_back(std::move(p));
  }
  std::unique_lock lock(g_extra_mu);
  g_extra_paths = std::move(kept);
}

std::vector<fs::path> search_path_dirs() {
  std::shared_lock lock(g_extra_mu);
  // This shared pointer keeps the record alive while its folders are read, even if a refresh swaps
  // in another.
  auto env = shell_env_cached();
  DirList list;
  for (const auto& p : g_extra_paths) list.add(p);
  for (const auto& p : env->dirs) list.add(p);
  return std::move(list.dirs);
}

namespace {
bool executable_file(const fs::path& p) {
  std::error_code ec;
  // Folders usually carry the execute bit as well, hence the file type test. It follows links, so
  // a link to a program counts.
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

std::optional<fs::path> find_executable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (executable_file(name)) return fs::path(name);
    return std::nullopt;
  }
  // The disk is checked at each call, so a program installed later into a listed folder is found
  // without a refresh.
  for (const auto& dir : search_path_dirs())
    if (executable_file(dir / name)) return dir / name;
  return std::nullopt;
}

mirvane::base::Result<std::string> path_list_join(const std::vector<fs::path>& dirs) {
  std::string out;
  for (const auto& d : dirs) {
    if (d.string().find(':') != std::string::npos)
      return mirvane::base::make_error(
          "The folder {} cannot be part of a PATH value because its name contains \":\".",
          d.string());
    if (!out.empty()) out += ':';
    out += d.string();
  }
  return out;
}

std::optional<std::string> shell_env_var(const std::string& name) {
  // Our own value answers without touching the record; only a miss can wait for a first capture.
  if (auto v = platform::get_env(name.c_str())) return v;
  auto env = shell_env_cached();
  if (auto it = env->lookup_env.find(name); it != env->lookup_env.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> env_lookup(const std::string& name) {
  // With ours empty and the shell's "x", this returns "x" where shell_env_var returns "".
  if (auto v = platform::get_env(name.c_str()); v && !v->empty()) return v;
  auto env = shell_env_cached();
  if (auto it = env->lookup_env.find(name); it != env->lookup_env.end() && !it->second.empty())
    return it->second;
  return std::nullopt;
}

bool env_var_present(const std::string& name) {
  if (platform::get_env(name.c_str())) return true;
  return shell_env_cached()->lookup_env.contains(name);
}

std::string terminal_path_value() {
  auto joined = path_list_join(search_path_dirs());
  return joined.ok() ? std::move(joined).value() : std::string();
}

}  // namespace zorbel
