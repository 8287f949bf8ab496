#include "core/links/agents/agent_home_refresh.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/agents/mcp_entries.h"
#include "core/model/rt.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

enum class Recopy { listed, credential_like };

struct MirrorRules {
  std::vector<std::string_view> never;
  Recopy recopy;
  std::vector<std::string_view> recopy_names;
};

const auto& kCodex = *new MirrorRules{{"config.toml", "version.json", "history.jsonl", "session_index.jsonl",
                                       "internal_storage.json"},
                                      Recopy::listed,
                                      {"auth.json", "installation_id", "models_cache.json"}};
const auto& kClaude = *new MirrorRules{{"history.jsonl", "stats-cache.json"},
                                       Recopy::listed,
                                       {"settings.json", "settings.local.json", ".credentials.json"}};
const auto& kKiro = *new MirrorRules{{}, Recopy::credential_like, {}};
const auto& kAntigravity = *new MirrorRules{{"lock", "cli.log", "acp.log", "daemon.json"}, Recopy::credential_like, {}};

bool listed(const std::vector<std::string_view>& names, std::string_view lower) {
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// An isolated config.toml's path to the user's text last mirrored into it,
// with the metadata the user's file had when it was read: unchanged
// metadata spares reading the file again on every pass.
struct Mirrored {
  std::string text;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
  bool same_source(const struct stat& st) const {
    return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
           mtime.tv_nsec == st.st_mtim.tv_nsec && ctime.tv_sec == st.st_ctim.tv_sec &&
           ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
};
std::mutex g_mirrored_mu;
std::map<fs::path, Mirrored>& mirrored_configs() {
  static auto& map = *new std::map<fs::path, Mirrored>;
  return map;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies `source` over `dest` through a fresh temporary file beside it,
// carrying the source's modification time across so that an unchanged
// source is not copied again. The copy is flushed before it replaces the
// old file: a half-written credential copy with the source's time would
// never be repaired. Credential-like files are private to the user.
void copy_file_over(const fs::path& source, const fs::path& dest, bool credential) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return;
  }
  const mode_t mode = credential ? 0600 : (st.st_mode & 0700);
  const fs::path tmp = dest.parent_path() /
                       ("." + dest.filename().string() + ".tmp-" + base::uuid_hyphenated(base::uuid_v4()));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode == 0 ? 0600 : mode);
  if (out < 0) {
    ::close(in);
    return;
  }
  bool ok = true;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out, buf, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (ok) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::futimens(out, times) == 0 && ::fsync(out) == 0;
  }
  ok = (::close(out) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), dest.c_str()) != 0) ::unlink(tmp.c_str());
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The mirror loop over one listed source folder. Names are looked up
// relative to the two open folders, so a pass costs one stat per file in
// the target (plus the source's for names that are re-copied when newer)
// and no walk of the full paths.
void mirror_folder(const fs::path& source, DIR* listing, const fs::path& target, const MirrorRules& rules) {
  const int src_fd = ::dirfd(listing);
  const int dst_fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dst_fd < 0) return;
  while (dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !base::is_valid_utf8(name)) continue;
    // Only regular files (links followed) are mirrored: folders never, and
    // copying a socket or pipe would block the pass.
    struct stat src {};
    bool have_src = false;
    if (entry->d_type == DT_DIR) continue;
    if (entry->d_type != DT_REG) {
      if (::fstatat(src_fd, entry->d_name, &src, 0) != 0 || !S_ISREG(src.st_mode)) continue;
      have_src = true;
    }
    const std::string lower = base::ascii_lower(name);
    if (listed(rules.never, lower) || is_transient_file_name(lower)) continue;
    const bool credential_like = looks_like_credential_name(name);
    const bool recopy = rules.recopy == Recopy::credential_like ? credential_like : listed(rules.recopy_names, lower);
    const bool credential = credential_like || recopy;
    struct stat dst {};
    if (::fstatat(dst_fd, entry->d_name, &dst, 0) != 0) {
      if (errno == ENOENT) copy_file_over(source / entry->d_name, target / entry->d_name, credential);
      continue;
    }
    if (!recopy) continue;
    if (!have_src && ::fstatat(src_fd, entry->d_name, &src, 0) != 0) continue;
    if (later(src.st_mtim, dst.st_mtim)) copy_file_over(source / entry->d_name, target / entry->d_name, credential);
  }
  ::close(dst_fd);
}

// An open listing of a folder, closed with the object.
struct Listing {
  DIR* dir = nullptr;
  explicit Listing(const fs::path& folder) : dir(::opendir(folder.c_str())) {}
  ~Listing() {
    if (dir) ::closedir(dir);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
};

// Whether `target` may be filled from `source`: not when both name the same
// folder; a missing target is created privately (false when that fails).
// Two stats when the target exists.
bool prepare_target(const fs::path& source, const fs::path& target) {
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  if (normal(source) == normal(target)) return false;
  struct stat tst {};
  if (::stat(target.c_str(), &tst) == 0) {
    if (!S_ISDIR(tst.st_mode)) return false;
    struct stat sst {};
    return !(::stat(source.c_str(), &sst) == 0 && sst.st_dev == tst.st_dev && sst.st_ino == tst.st_ino);
  }
  return base::create_private_dir(target).ok();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string doubled_backslashes(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// Mirrors the user's Codex config.toml, its bundled-marketplaces paths
// pointing at the private home; rewritten only when the user's text changed
// or the private copy went missing.
void mirror_codex_config(const fs::path& source, const fs::path& target) {
  const fs::path ucfg = source / "config.toml";
  const fs::path icfg = target / "config.toml";
  const fs::path key = icfg.lexically_normal();
  struct stat ust {};
  if (::stat(ucfg.c_str(), &ust) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      std::error_code own;
      if (fs::exists(fs::symlink_status(icfg, own))) fs::remove(icfg, own);
      std::lock_guard lock(g_mirrored_mu);
      mirrored_configs().erase(key);
    }
    return;
  }
  std::error_code st_ec;
  const bool copy_in_place = fs::is_regular_file(fs::symlink_status(icfg, st_ec)) && !st_ec;
  {
    std::lock_guard lock(g_mirrored_mu);
    auto it = mirrored_configs().find(key);
    if (copy_in_place && it != mirrored_configs().end() && it->second.same_source(ust)) return;
  }
  auto read = base::read_file(ucfg);
  if (!read.ok() || !base::is_valid_utf8(*read)) return;
  const std::string& user_text = *read;
  {
    std::lock_guard lock(g_mirrored_mu);
    auto it = mirrored_configs().find(key);
    if (copy_in_place && it != mirrored_configs().end() && it->second.text == user_text) {
      it->second = Mirrored{user_text, ust.st_dev, ust.st_ino, ust.st_size, ust.st_mtim, ust.st_ctim};
      return;
    }
  }
  const fs::path rel = fs::path(".tmp") / "bundled-marketplaces";
  const std::string to = (target / rel).string();
  std::vector<std::string> from{(source / rel).string()};
  std::error_code canon_ec;
  fs::path canon = fs::canonical(source, canon_ec);
  if (!canon_ec) {
    std::string c = (canon / rel).string();
    if (std::find(from.begin(), from.end(), c) == from.end()) from.push_back(c);
  }
  std::string text = user_text;
  for (const auto& f : from) {
    if (f == to) continue;
    replace_all(text, f, to);
    if (f.find('\\') != std::string::npos) replace_all(text, doubled_backslashes(f), doubled_backslashes(to));
  }
  fs::path parent = icfg.parent_path().empty() ? fs::path(".") : icfg.parent_path();
  if (!base::create_private_dir(parent).ok()) return;
  const fs::path tmp = parent / (".config.toml.tmp-" + base::uuid_hyphenated(base::uuid_v4()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return;
  }
  if (::rename(tmp.c_str(), icfg.c_str()) != 0) {
    std::error_code rm;
    fs::remove_all(icfg, rm);
    if (::rename(tmp.c_str(), icfg.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return;
    }
  }
  std::lock_guard lock(g_mirrored_mu);
  mirrored_configs()[key] = Mirrored{user_text, ust.st_dev, ust.st_ino, ust.st_size, ust.st_mtim, ust.st_ctim};
}

void refresh_codex(const fs::path& source, const fs::path& target) {
  if (!prepare_target(source, target)) return;
  Listing listing(source);
  if (listing.dir) mirror_folder(source, listing.dir, target, kCodex);
  mirror_codex_config(source, target);
}

void refresh_plain(const fs::path& source, const fs::path& target, const MirrorRules& rules) {
  // An unreadable source leaves the target as it is.
  Listing listing(source);
  if (!listing.dir) return;
  if (!prepare_target(source, target)) return;
  mirror_folder(source, listing.dir, target, rules);
}

}  // namespace

bool is_transient_file_name(std::string_view n) {
  for (std::string_view end : {".log", ".lock", ".sock", ".pid", ".tmp", "-wal", "-shm", "-journal",
                               ".db", ".sqlite", ".sqlite3"}) {
    if (n.ends_with(end)) return true;
  }
  return false;
}

bool looks_like_credential_name(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  for (std::string_view part : {"oauth", "auth", "cred", "token", "account", "login", "secret", "key"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  if (normal(a) == normal(b)) return true;
  // Both resolve to the same folder exactly when they name the same file:
  // one stat each instead of resolving every component of both paths.
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void forget_mirrored_configs() {
  std::lock_guard lock(g_mirrored_mu);
  mirrored_configs().clear();
}

void refresh_agent_home_folders(const AgentHomeIsolation* homes, const fs::path& agents) {
  if (homes) {
    if (homes->codex_isolated) refresh_codex(homes->codex_home, agents / "codex");
    refresh_plain(homes->claude_config_dir, agents / "claude", kClaude);
    refresh_plain(homes->kiro_home, agents / "kiro", kKiro);
  }
  // Antigravity's home is HOME, or USERPROFILE where HOME is not set at
  // all: an empty HOME names no home, and nothing is copied (nor from a
  // relative one, which names a folder of whatever folder this runs in).
  std::optional<std::string> home = platform::get_env("HOME");
  if (!home) home = platform::get_env("USERPROFILE");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return;
  const fs::path gemini = fs::path(*home) / ".gemini";
  std::error_code ec;
  fs::path source;
  if (fs::is_directory(gemini / "antigravity-cli", ec)) {
    source = gemini / "antigravity-cli";
  } else if (fs::is_directory(gemini / "antigravity", ec)) {
    source = gemini / "antigravity";
  } else {
    return;
  }
  for (const char* name : {"antigravity", "antigravity-probe"}) refresh_plain(source, agents / name, kAntigravity);
}

namespace {

struct RefreshLoop {
  std::mutex mu;
  bool running = false;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<boost::asio::steady_timer> timer;
  // Ready once the loop has ended (no pass runs any more).
  std::shared_future<void> ended;
};
RefreshLoop& refresh_loop() {
  static auto& loop = *new RefreshLoop;
  return loop;
}

}  // namespace

void agent_home_refresh_loop_start() {
  auto& loop = refresh_loop();
  std::lock_guard lock(loop.mu);
  if (loop.running) return;
  loop.running = true;
  auto ex = base::agent_runtime().executor();
  loop.stop = std::make_shared<std::atomic<bool>>(false);
  loop.timer = std::make_shared<boost::asio::steady_timer>(ex);
  auto done = std::make_shared<std::promise<void>>();
  loop.ended = done->get_future().share();
  boost::asio::co_spawn(
      ex,
      [stop = loop.stop, timer = loop.timer, done]() -> boost::asio::awaitable<void> {
        // A steady rhythm: ticks that a long pass missed follow at once.
        auto next = std::chrono::steady_clock::now();
        while (!*stop) {
          co_await rt_spawn([] {
            refresh_agent_homes();
            return 0;
          }).async_wait(boost::asio::use_awaitable);
          if (*stop) break;
          next += std::chrono::seconds(10);
          timer->expires_at(next);
          boost::system::error_code ec;
          co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        }
        done->set_value();
      },
      boost::asio::detached);
}

void agent_home_refresh_loop_stop() {
  auto& loop = refresh_loop();
  std::lock_guard lock(loop.mu);
  if (!loop.running) return;
  loop.running = false;
  *loop.stop = true;
  boost::asio::post(loop.timer->get_executor(), [timer = loop.timer] { timer->cancel(); });
  // A pass under way finishes first.
  loop.ended.wait();
}

void refresh_agent_homes() {
  mcp_inject_agent_configs();
  refresh_agent_home_folders(agent_home_isolation(), zorbel::zorbel_home_dir() / "agents");
}

}  // namespace mirvane::core
