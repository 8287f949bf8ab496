#include "core/links/usage/usage_scan.h"

#include "core/links/agents/agent_homes.h"
#include "core/links/usage/claude_usage.h"
#include "core/links/usage/codex_usage.h"
#include "core/links/usage/google_usage.h"
#include "core/links/usage/open_agents_usage.h"
#include "core/links/usage/thread_turn_usage.h"
#include "core/links/usage/usage_scan_io.h"
#include "core/links/usage/zari_usage.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "zorbel/home.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

using FileReader = CachedFileUsage (*)(std::FILE*, const fs::path&);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One file through the cache: every event and the limits it holds. None
// when the file's metadata cannot be read.
std::shared_ptr<const CachedFileUsage> load_file(const fs::path& path, FileReader reader, UsageFileCache& cache) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (ec) return nullptr;
  auto modified = usage_file_mtime(path);
  if (!modified) return nullptr;
  const std::string key = path.string();
  if (auto got = cache.find(key, *modified, size)) return got;
  CachedFileUsage parsed;
  if (std::unique_ptr<std::FILE, FileCloser> f{std::fopen(key.c_str(), "rb")}) parsed = reader(f.get(), path);
  parsed.modified = *modified;
  parsed.size = size;
  return cache.insert(key, std::move(parsed));
}

// The events at or after `since` (with their reply keys when the source
// keeps them) and the limits.
std::optional<CachedFileUsage> cut_to_window(const std::shared_ptr<const CachedFileUsage>& got, int64_t since) {
  if (!got) return std::nullopt;
  CachedFileUsage kept;
  kept.limits = got->limits;
  bool keyed = got->reply_keys.size() == got->events.size() && !got->reply_keys.empty();
  for (size_t i = 0; i < got->events.size(); ++i) {
    if (got->events[i].timestamp < since) continue;
    kept.events.push_back(got->events[i]);
    if (keyed) kept.reply_keys.push_back(got->reply_keys[i]);
  }
  return kept;
}

// The most threads that read one source's files at once.
constexpr unsigned kScanWorkers = 8;

// What the workers of one scan share; the last one to let go frees it, so
// a worker the pool starts late finds nothing left and touches nothing else.
struct ScanWork {
  std::vector<fs::path> files;
  int64_t since = 0;
  FileReader reader = nullptr;
  UsageFileCache* cache = nullptr;
  std::vector<std::optional<CachedFileUsage>> got;
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::condition_variable idle;
  size_t done = 0;

  // Takes files until none is left.
  void work() {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      got[i] = cut_to_window(load_file(files[i], reader, *cache), since);
      std::lock_guard lock(mu);
      if (++done == files.size()) idle.notify_all();
    }
  }
};

// `scan_file` for each of `files`, in their order, on this thread and on up
// to seven more of the blocking pool; the answer waits for every file.
std::vector<std::optional<CachedFileUsage>> scan_files(std::vector<fs::path> files, int64_t since,
                                                       FileReader reader, UsageFileCache& cache) {
  auto work = std::make_shared<ScanWork>();
  work->got.resize(files.size());
  work->files = std::move(files);
  work->since = since;
  work->reader = reader;
  work->cache = &cache;
  const size_t helpers = std::min<size_t>(kScanWorkers - 1, work->files.size() / 2);
  for (size_t h = 0; h < helpers; ++h) base::agent_runtime().spawn_blocking([work] { work->work(); });
  work->work();
  std::unique_lock lock(work->mu);
  work->idle.wait(lock, [&] { return work->done == work->files.size(); });
  return std::move(work->got);
}

// One file through the cache, cut to the window; none when the file's
// metadata cannot be read.
std::optional<CachedFileUsage> scan_file(const fs::path& path, int64_t since, FileReader reader,
                                         UsageFileCache& cache) {
  return cut_to_window(load_file(path, reader, cache), since);
}

// The files of one source under its roots, in root order, each canonical
// path once.
std::vector<fs::path> source_files(const std::vector<fs::path>& roots, std::string_view ext, int depth,
                                   int64_t since) {
  std::vector<fs::path> found;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    collect_session_files(root, ext, since, found, depth);
  }
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (const fs::path& p : found) {
    std::error_code ec;
    fs::path canon = fs::canonical(p, ec);
    if (ec) canon = p;
    if (seen.insert(canon).second) out.push_back(std::move(canon));
  }
  return out;
}

struct SourceResult {
  std::vector<UsageEvent> events;
  std::optional<TimedLimits> limits;
};

SourceResult scan_codex(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  std::vector<fs::path> roots;
  if (places.codex_home) roots.emplace_back(*places.codex_home);
  roots.push_back(places.home / ".codex");
  roots.push_back(places.agent_homes / "codex");
  std::vector<fs::path> folders;
  for (const fs::path& r : roots) {
    folders.push_back(r / "sessions");
    folders.push_back(r / "archived_sessions");
  }
  SourceResult out;
  for (auto& got : scan_files(source_files(folders, "jsonl", 6, since), since, read_codex_usage_file, cache)) {
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
    if (got->limits && (!out.limits || got->limits->first >= out.limits->first))
      out.limits = std::move(got->limits);
  }
  return out;
}

SourceResult scan_claude(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  std::vector<fs::path> roots;
  if (places.claude_config_dir) roots.push_back(fs::path(*places.claude_config_dir) / "projects");
  roots.push_back(places.home / ".claude" / "projects");
  roots.push_back(places.home / ".config" / "claude" / "projects");
  roots.push_back(places.agent_homes / "claude" / "projects");
  // A forked session repeats its parent's replies in a new file: one reply
  // map over all files of the scan counts each reply once.
  // The files' reply keys stay here while the merge looks them up.
  auto files = scan_files(source_files(roots, "jsonl", 5, since), since, read_claude_usage_file, cache);
  size_t count = 0;
  for (const auto& got : files) count += got ? got->events.size() : 0;
  ClaudeReplyMerge merge(count);
  for (auto& got : files) {
    if (!got) continue;
    for (size_t i = 0; i < got->events.size(); ++i)
      merge.add(std::move(got->events[i]), i < got->reply_keys.size() ? std::string_view(got->reply_keys[i]) : "");
  }
  return {merge.take(), std::nullopt};
}

// Antigravity keeps one transcript per conversation folder; the folders may
// be links.
SourceResult scan_antigravity(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  const fs::path roots[] = {places.home / ".gemini" / "antigravity-cli" / "brain",
                            places.home / ".gemini" / "antigravity" / "brain",
                            places.agent_homes / "antigravity" / "brain"};
  SourceResult out;
  std::set<fs::path> seen;
  for (const fs::path& root : roots) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      if (!it->is_directory(sec)) continue;
      fs::path file = it->path() / ".system_generated" / "logs" / "transcript.jsonl";
      if (!fs::is_regular_file(file, sec)) continue;
      auto mtime = usage_file_mtime(file);
      if (!mtime || *mtime < since) continue;
      fs::path canon = fs::canonical(file, sec);
      if (sec) canon = file;
      if (!seen.insert(canon).second) continue;
      auto got = scan_file(canon, since, read_antigravity_usage_file, cache);
      if (!got) continue;
      // The session is named by the folder as found, which may be a link.
      const std::string session = antigravity_conversation(file);
      for (UsageEvent& e : got->events) {
        e.session_id = session;
        out.events.push_back(std::move(e));
      }
    }
  }
  return out;
}

SourceResult scan_gemini(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  const fs::path root = places.home / ".gemini" / "tmp";
  std::vector<fs::path> found;
  collect_session_files(root, "json", since, found, 4);
  collect_session_files(root, "jsonl", since, found, 4);
  SourceResult out;
  for (const fs::path& file : found) {
    std::string name = file.filename().string();
    if (!base::is_valid_utf8(name) || !name.starts_with("session-")) continue;
    std::error_code ec;
    fs::path canon = fs::canonical(file, ec);
    if (ec) canon = file;
    auto got = scan_file(canon, since, read_gemini_usage_file, cache);
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
  }
  return out;
}

SourceResult scan_opencode(const UsageScanPlaces& places, UsageFileCache&, int64_t since) {
  SourceResult out;
  std::set<std::string> seen;  // one message id set over both databases
  read_opencode_usage(places.home / ".local" / "share" / "opencode" / "opencode.db", since, seen, out.events);
  read_opencode_usage(places.agent_homes / "opencode" / "opencode.db", since, seen, out.events);
  return out;
}

SourceResult scan_pi(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  SourceResult out;
  const std::vector<fs::path> roots = {places.home / ".pi" / "agent" / "sessions", places.agent_homes / "pi"};
  for (auto& got : scan_files(source_files(roots, "jsonl", 5, since), since, read_pi_usage_file, cache)) {
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
  }
  return out;
}

// Zari Build keeps sessions/<group>/<session>/usage.json; groups may be links.
SourceResult scan_zari(const UsageScanPlaces& places, UsageFileCache& cache, int64_t since) {
  std::vector<fs::path> files;
  std::set<fs::path> seen;
  for (const fs::path& home : zari_home_dirs(places.home, places.agent_homes)) {
    std::error_code ec;
    fs::directory_iterator groups(home / "sessions", ec);
    if (ec) continue;
    for (; groups != fs::directory_iterator(); groups.increment(ec)) {
      if (ec) break;
      std::error_code gec;
      if (!groups->is_directory(gec)) continue;
      fs::directory_iterator sessions(groups->path(), gec);
      if (gec) continue;
      for (; sessions != fs::directory_iterator(); sessions.increment(gec)) {
        if (gec) break;
        fs::path file = sessions->path() / "usage.json";
        std::error_code fec;
        if (!fs::is_regular_file(file, fec)) continue;
        auto mtime = usage_file_mtime(file);
        if (!mtime || *mtime < since) continue;
        fs::path canon = fs::canonical(file, fec);
        if (fec) canon = file;
        if (seen.insert(canon).second) files.push_back(std::move(canon));
      }
    }
  }
  SourceResult out;
  for (auto& got : scan_files(std::move(files), since, read_zari_usage_file, cache)) {
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
  }
  return out;
}

}  // namespace

UsageScanPlaces usage_scan_places() {
  UsageScanPlaces p;
  if (const char* h = std::getenv("HOME")) p.home = h;
  else if (const char* u = std::getenv("USERPROFILE")) p.home = u;
  p.agent_homes = zorbel::zorbel_home_dir() / "agents";
  p.codex_home = env_var_effective("CODEX_HOME");
  p.claude_config_dir = env_var_effective("CLAUDE_CONFIG_DIR");
  return p;
}

UsageScan scan_agent_usage(const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since) {
  return scan_agent_usage(usage_scan_places(), UsageFileCache::shared(), agents, threads, since);
}

UsageScan scan_agent_usage(const UsageScanPlaces& places, UsageFileCache& cache,
                           const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since) {
  using Source = SourceResult (*)(const UsageScanPlaces&, UsageFileCache&, int64_t);
  struct Entry {
    const char* id;
    Source run;
  };
  static constexpr Entry kSources[] = {
      {"codex", scan_codex}, {"claude", scan_claude}, {"antigravity", scan_antigravity}, {"gemini", scan_gemini},
      {"opencode", scan_opencode}, {"pi", scan_pi},         {"zari", scan_zari},
  };
  UsageScan scan;
  std::set<std::string> seen;
  for (const Entry& s : kSources) {
    if (!agents.empty() && std::find(agents.begin(), agents.end(), s.id) == agents.end()) continue;
    SourceResult got = s.run(places, cache, since);
    if (std::string_view(s.id) == "codex" && got.limits) scan.codex_limits = std::move(got.limits->second);
    if (got.events.empty()) continue;
    seen.insert(s.id);
    std::move(got.events.begin(), got.events.end(), std::back_inserter(scan.events));
  }
  auto turns = thread_turn_usage(threads, &seen, since);
  std::move(turns.begin(), turns.end(), std::back_inserter(scan.events));
  return scan;
}

}  // namespace mirvane::core
