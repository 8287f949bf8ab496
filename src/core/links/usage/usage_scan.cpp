/*
 * Collects the token events of the agent tools from the files they leave on disk. Each source in
 * kSources has a list step, which finds and stamps files, and a read step, which turns them into
 * events from a given time on. Most reads go through load_file, which parses a file again when its
 * stamp has changed, and cut_to_window, which copies out the wanted part. Larger sources share
 * their files among several threads in scan_files, whose results keep the order of the list.
 * scan_agent_usage runs both steps for the chosen agents and adds the turns of threads at the end.
 */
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
#include "platform/file_stamp.h"
#include "platform/home_dir.h"
#include "zorbel/home.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

using FileReader = CachedFileUsage (*)(std::FILE*, const fs::path&);

struct FileCloser {
  // std::unique_ptr calls this for a non-null pointer alone, so a failed fopen does not reach
  // fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One file through the cache: every event and the limits it holds. None
// when the file's metadata could not be read.
std::shared_ptr<const CachedFileUsage> load_file(const UsageScanFile& file, FileReader reader,
                                                 UsageFileCache& cache) {
  // Without a stamp there is nothing to compare a cached parse with.
  if (!file.stamp) return nullptr;
  const std::string key = file.path.string();
  if (auto got = cache.find(key, *file.stamp)) return got;
  CachedFileUsage parsed;
  if (std::unique_ptr<std::FILE, FileCloser> f{std::fopen(key.c_str(), "rb")}) parsed = reader(f.get(), file.path);
  // This stamp was taken at listing, before the read. If the file grows in between, the next
  // listing sees another stamp and the file is parsed again; a stamp taken now could hide the new
  // lines.
  parsed.stamp = *file.stamp;
  return cache.insert(key, std::move(parsed));
}

// The events at or after `since` (with their reply keys when the source
// keeps them) and the limits.
std::optional<CachedFileUsage> cut_to_window(const std::shared_ptr<const CachedFileUsage>& got, int64_t since) {
  if (!got) return std::nullopt;
  // A copy, because the cached parse is shared and must still serve other windows.
  CachedFileUsage kept;
  // The limits are not cut: they carry their own time, and the newest one is picked later.
  kept.limits = got->limits;
  // Keys are matched to events by index, which is right just when there is one per event.
  bool keyed = got->reply_keys.size() == got->events.size() && !got->reply_keys.empty();
  for (size_t i = 0; i < got->events.size(); ++i) {
    // The start belongs to the window: with since 100, an event at 99 goes and one at 100 stays.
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
  std::vector<UsageScanFile> files;
  int64_t since = 0;
  FileReader reader = nullptr;
  // Not owned. It has to outlive the scan, which holds because scan_files waits for every file
  // before it returns.
  UsageFileCache* cache = nullptr;
  // One slot per file, sized before the workers start. Each index goes to one worker, so the slots
  // are written without the lock.
  std::vector<std::optional<CachedFileUsage>> got;
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::condition_variable idle;
  // Counts finished files, not claimed ones, and is guarded by mu.
  size_t done = 0;

  // Takes files until none is left.
  void work() {
    // fetch_add gives out each index once, whichever thread asks. Once the files are gone the
    // counter runs past the end, which ends the loop without touching a slot.
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      got[i] = cut_to_window(load_file(files[i], reader, *cache), since);
      // Taken after the slot is written, so the waiting thread, which reads done under the same
      // lock, also sees that result.
      std::lock_guard lock(mu);
      if (++done == files.size()) idle.notify_all();
    }
  }
};

// Each of `files` through the cache, cut to the window, in their order, on
// this thread and on up to seven more of the blocking pool; the answer
// waits for every file.
std::vector<std::optional<CachedFileUsage>> scan_files(const std::vector<UsageScanFile>& files, int64_t since,
                                                       FileReader reader, UsageFileCache& cache) {
  auto work = std::make_shared<ScanWork>();
  work->got.resize(files.size());
  work->files = files;
  work->since = since;
  work->reader = reader;
  work->cache = &cache;
  // One helper for every two files, at most seven: 1 file gives none, 5 give 2, and 14 or more
  // give 7.
  const size_t helpers = std::min<size_t>(kScanWorkers - 1, work->files.size() / 2);
  for (size_t h = 0; h < helpers; ++h) base::agent_runtime().spawn_blocking([work] { work->work(); });
  // This thread takes files too, so the scan gets done even if the pool is busy and no helper
  // starts in time.
  work->work();
  std::unique_lock lock(work->mu);
  // With no files at all, done and the size are both 0 and the wait ends at once.
  work->idle.wait(lock, [&] { return work->done == work->files.size(); });
  // Just the results are moved out. A helper that starts late still reads files.size(), so files
  // must stay in place.
  return std::move(work->got);
}

UsageScanFile stamped(fs::path canonical, std::string session = {}) {
  // Read before the path is moved into the result.
  auto stamp = platform::file_stamp(canonical);
  return {std::move(canonical), stamp, std::move(session)};
}

// The canonical path of `p`, else `p` itself.
fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path canon = fs::canonical(p, ec);
  return ec ? p : canon;
}

// The files of one source under its roots, in root order, each canonical
// path once.
std::vector<UsageScanFile> source_files(const std::vector<fs::path>& roots, std::string_view ext, int depth,
                                        int64_t since) {
  std::vector<fs::path> found;
  for (const fs::path& root : roots) {
    std::error_code ec;
    // A root that does not exist or cannot be looked at counts as not a directory and is passed
    // over.
    if (!fs::is_directory(root, ec)) continue;
    collect_session_files(root, ext, since, found, depth);
  }
  std::vector<UsageScanFile> out;
  std::set<fs::path> seen;
  for (const fs::path& p : found) {
    fs::path canon = canonical_or_same(p);
    // Roots may overlap, for instance through a link or an environment variable naming the default
    // folder. The first find keeps its place in the order, and later ones are dropped, so no file
    // is counted twice.
    if (seen.insert(canon).second) out.push_back(stamped(std::move(canon)));
  }
  return out;
}

struct SourceResult {
  std::vector<UsageEvent> events;
  // A time and the limits reported at it; the time serves to compare files and is dropped in
  // read_usage_source.
  std::optional<TimedLimits> limits;
  // Starts as an empty span, with its beginning above its end. Sources that set neither bound,
  // which is each one but Claude, leave it like that.
  int64_t shifting_from = std::numeric_limits<int64_t>::max();
  int64_t shifting_until = std::numeric_limits<int64_t>::min();
};

std::vector<UsageScanFile> list_codex(const UsageScanPlaces& places, int64_t since) {
  std::vector<fs::path> roots;
  if (places.codex_home) roots.emplace_back(*places.codex_home);
  roots.push_back(places.home / ".codex");
  roots.push_back(places.agent_homes / "codex");
  std::vector<fs::path> folders;
  // Both folders are searched under each root, so sessions that were archived still count.
  for (const fs::path& r : roots) {
    folders.push_back(r / "sessions");
    folders.push_back(r / "archived_sessions");
  }
  return source_files(folders, "jsonl", 6, since);
}

SourceResult read_codex(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  SourceResult out;
  for (auto& got : scan_files(files, since, read_codex_usage_file, cache)) {
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
    // The limits with the latest time win, and on equal times those of the later file. They can
    // come from a file with no event left in the window.
    if (got->limits && (!out.limits || got->limits->first >= out.limits->first))
      out.limits = std::move(got->limits);
  }
  return out;
}

std::vector<UsageScanFile> list_claude(const UsageScanPlaces& places, int64_t since) {
  std::vector<fs::path> roots;
  if (places.claude_config_dir) roots.push_back(fs::path(*places.claude_config_dir) / "projects");
  roots.push_back(places.home / ".claude" / "projects");
  roots.push_back(places.home / ".config" / "claude" / "projects");
  roots.push_back(places.agent_homes / "claude" / "projects");
  return source_files(roots, "jsonl", 5, since);
}

SourceResult read_claude(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  // A forked session repeats its parent's replies in a new file: one reply
  // map over all files of the scan counts each reply once.
  // The files' reply keys stay here while the merge looks them up.
  auto got_files = scan_files(files, since, read_claude_usage_file, cache);
  // The number of events in all files together, given to the merge before the first add.
  size_t count = 0;
  for (const auto& got : got_files) count += got ? got->events.size() : 0;
  ClaudeReplyMerge merge(count);
  for (auto& got : got_files) {
    if (!got) continue;
    // Files are added in list order. The event is moved out, but its key is passed as a view into
    // got_files, so that vector must not change before the merge is finished.
    for (size_t i = 0; i < got->events.size(); ++i)
      merge.add(std::move(got->events[i]), i < got->reply_keys.size() ? std::string_view(got->reply_keys[i]) : "");
  }
  SourceResult out;
  // Both bounds are read before take() hands the events over.
  out.shifting_from = merge.shifting_from();
  out.shifting_until = merge.shifting_until();
  out.events = merge.take();
  return out;
}

// Antigravity keeps one transcript per conversation folder; the folders may
// be links.
std::vector<UsageScanFile> list_antigravity(const UsageScanPlaces& places, int64_t since) {
  const fs::path roots[] = {places.home / ".gemini" / "antigravity-cli" / "brain",
                            places.home / ".gemini" / "antigravity" / "brain",
                            places.agent_homes / "antigravity" / "brain"};
  std::vector<UsageScanFile> out;
  // Two conversation folders may lead to the same transcript through links; the first one found
  // gives the session its name.
  std::set<fs::path> seen;
  for (const fs::path& root : roots) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // A separate error code per folder, so that one unreadable entry does not end the walk over
      // its neighbours.
      std::error_code sec;
      if (!it->is_directory(sec)) continue;
      fs::path file = it->path() / ".system_generated" / "logs" / "transcript.jsonl";
      if (!fs::is_regular_file(file, sec)) continue;
      auto mtime = usage_file_mtime(file);
      // A file last written before the window is left out without being opened.
      if (!mtime || *mtime < since) continue;
      fs::path canon = canonical_or_same(file);
      if (!seen.insert(canon).second) continue;
      // The session is named by the folder as found, which may be a link.
      out.push_back(stamped(std::move(canon), antigravity_conversation(file)));
    }
  }
  return out;
}

SourceResult read_antigravity(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  SourceResult out;
  for (const UsageScanFile& file : files) {
    auto got = cut_to_window(load_file(file, read_antigravity_usage_file, cache), since);
    if (!got) continue;
    for (UsageEvent& e : got->events) {
      // The reader is given the canonical path, which can lie in another folder than the one
      // found, so the session name kept at listing replaces its value.
      e.session_id = file.session;
      out.events.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<UsageScanFile> list_gemini(const UsageScanPlaces& places, int64_t since) {
  const fs::path root = places.home / ".gemini" / "tmp";
  std::vector<fs::path> found;
  // Two passes, one per extension, so the json files come before the jsonl files in the result.
  collect_session_files(root, "json", since, found, 4);
  collect_session_files(root, "jsonl", since, found, 4);
  std::vector<UsageScanFile> out;
  for (const fs::path& file : found) {
    std::string name = file.filename().string();
    // Other files lie under the same root, and just those named as sessions are taken. A name that
    // is not valid UTF-8 is skipped.
    if (!base::is_valid_utf8(name) || !name.starts_with("session-")) continue;
    out.push_back(stamped(canonical_or_same(file)));
  }
  return out;
}

// The files one after the other on this thread, their events in file order.
SourceResult read_each(const std::vector<UsageScanFile>& files, FileReader reader, UsageFileCache& cache,
                       int64_t since) {
  SourceResult out;
  for (const UsageScanFile& file : files) {
    auto got = cut_to_window(load_file(file, reader, cache), since);
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
  }
  return out;
}

SourceResult read_gemini(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  return read_each(files, read_gemini_usage_file, cache, since);
}

// The two databases, each with its write-ahead log, whose stamps change
// with every write.
std::vector<UsageScanFile> list_opencode(const UsageScanPlaces& places, int64_t) {
  std::vector<UsageScanFile> out;
  for (const fs::path& db : {places.home / ".local" / "share" / "opencode" / "opencode.db",
                             places.agent_homes / "opencode" / "opencode.db"}) {
    // Each database is followed directly by its log, and read_opencode relies on these pairs. Both
    // are listed without a look at whether they exist or how old they are.
    out.push_back(stamped(db));
    out.push_back(stamped(fs::path(db.string() + "-wal")));
  }
  return out;
}

SourceResult read_opencode(const std::vector<UsageScanFile>& files, UsageFileCache&, int64_t since) {
  SourceResult out;
  std::set<std::string> seen;  // one message id set over both databases
  // Steps over the logs: with four entries it reads 0 and 2. The log is listed for its stamp and
  // is not passed to the reader. The file cache is not used here, so since goes straight to the
  // reader.
  for (size_t i = 0; i < files.size(); i += 2) read_opencode_usage(files[i].path, since, seen, out.events);
  return out;
}

std::vector<UsageScanFile> list_pi(const UsageScanPlaces& places, int64_t since) {
  // The first is the tool's own folder, the second the one under the agents' home.
  const std::vector<fs::path> roots = {places.home / ".pi" / "agent" / "sessions", places.agent_homes / "pi"};
  return source_files(roots, "jsonl", 5, since);
}

SourceResult read_parallel(const std::vector<UsageScanFile>& files, FileReader reader, UsageFileCache& cache,
                           int64_t since) {
  // Gives the same order of events as read_each, since scan_files returns its results by file and
  // not by the time they were done.
  SourceResult out;
  for (auto& got : scan_files(files, since, reader, cache)) {
    if (!got) continue;
    std::move(got->events.begin(), got->events.end(), std::back_inserter(out.events));
  }
  return out;
}

SourceResult read_pi(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  return read_parallel(files, read_pi_usage_file, cache, since);
}

// Zari Build keeps sessions/<group>/<session>/usage.json; groups may be links.
std::vector<UsageScanFile> list_zari(const UsageScanPlaces& places, int64_t since) {
  std::vector<UsageScanFile> files;
  // One set over all homes and groups, so a file reached through two linked groups is read once.
  std::set<fs::path> seen;
  for (const fs::path& home : zari_home_dirs(places.home, places.agent_homes)) {
    std::error_code ec;
    fs::directory_iterator groups(home / "sessions", ec);
    if (ec) continue;
    for (; groups != fs::directory_iterator(); groups.increment(ec)) {
      if (ec) break;
      // Belongs to this group: an error inside it ends the walk over its sessions, and the next
      // group still gets its turn.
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
        // Judged by the usage file's own time, not by that of its session folder.
        if (!mtime || *mtime < since) continue;
        fs::path canon = canonical_or_same(file);
        if (seen.insert(canon).second) files.push_back(stamped(std::move(canon)));
      }
    }
  }
  return files;
}

SourceResult read_zari(const std::vector<UsageScanFile>& files, UsageFileCache& cache, int64_t since) {
  return read_parallel(files, read_zari_usage_file, cache, since);
}

struct Source {
  // Compared with the names in agents and with UsageScanSource::id, so it must match what callers
  // ask for.
  const char* id;
  // Listing opens no session file for parsing; it finds paths and takes stamps. The read step
  // works from that list alone, which lets a caller compare stamps before it decides to read.
  std::vector<UsageScanFile> (*list)(const UsageScanPlaces&, int64_t);
  SourceResult (*read)(const std::vector<UsageScanFile>&, UsageFileCache&, int64_t);
};
// The order of this table is the order of the lists and, in scan_agent_usage, of the events.
constexpr Source kSources[] = {
    {"codex", list_codex, read_codex},      {"claude", list_claude, read_claude},
    {"antigravity", list_antigravity, read_antigravity}, {"gemini", list_gemini, read_gemini},
    {"opencode", list_opencode, read_opencode}, {"pi", list_pi, read_pi},
    {"zari", list_zari, read_zari},
};

}  // namespace

UsageScanPlaces usage_scan_places() {
  UsageScanPlaces p;
  // A failure to find the home folder is not reported; the path then stays empty.
  if (auto h = platform::home_dir(); h.ok()) p.home = std::move(h).value();
  p.agent_homes = zorbel::zorbel_home_dir() / "agents";
  p.codex_home = env_var_effective("CODEX_HOME");
  p.claude_config_dir = env_var_effective("CLAUDE_CONFIG_DIR");
  return p;
}

size_t UsageSourceEvents::count_before(int64_t cut) const {
  // Needs times in ascending order, as it searches by halving. With 10, 20, 20, 30 and a cut of 20
  // the answer is 1, because a time equal to the cut is not before it.
  return static_cast<size_t>(std::lower_bound(times.begin(), times.end(), cut) - times.begin());
}

UsageScanFiles list_usage_files(const UsageScanPlaces& places, const std::vector<std::string>& agents,
                                int64_t since) {
  UsageScanFiles out;
  for (const Source& s : kSources) {
    // An empty agents list stands for every source. Names that match none are ignored, and the
    // caller's order has no effect.
    if (!agents.empty() && std::find(agents.begin(), agents.end(), s.id) == agents.end()) continue;
    out.push_back({s.id, s.list(places, since)});
  }
  return out;
}

UsageSourceEvents read_usage_source(const UsageScanSource& files, UsageFileCache& cache, int64_t since) {
  UsageSourceEvents out;
  // The id and since are filled in first, so an unknown source still returns an answer that names
  // itself, with no events.
  out.id = files.id;
  out.since = since;
  auto source = std::find_if(std::begin(kSources), std::end(kSources),
                             [&](const Source& s) { return files.id == s.id; });
  if (source == std::end(kSources)) return out;
  SourceResult got = source->read(files.files, cache, since);
  out.events = std::move(got.events);
  if (got.limits) out.limits = std::move(got.limits->second);
  out.shifting_from = got.shifting_from;
  out.shifting_until = got.shifting_until;
  return out;
}

UsageScan scan_agent_usage(const UsageScanPlaces& places, UsageFileCache& cache,
                           const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                           int64_t since) {
  UsageScan scan;
  std::set<std::string> seen;
  for (const UsageScanSource& listed : list_usage_files(places, agents, since)) {
    UsageSourceEvents got = read_usage_source(listed, cache, since);
    // Comes before the check for events, so limits are kept even when no event falls in the
    // window. Those of other sources are not passed on.
    if (listed.id == "codex" && got.limits) scan.codex_limits = std::move(got.limits);
    if (got.events.empty()) continue;
    // Just sources that gave at least one event are noted, so being listed is not enough.
    seen.insert(listed.id);
    // The first batch is taken over whole, which saves moving its events one by one; later ones
    // are appended.
    if (scan.events.empty()) scan.events = std::move(got.events);
    else std::move(got.events.begin(), got.events.end(), std::back_inserter(scan.events));
  }
  // Has to follow the loop, because it needs the complete set of sources with events.
  auto turns = thread_turn_usage(threads, &seen, since);
  std::move(turns.begin(), turns.end(), std::back_inserter(scan.events));
  return scan;
}

}  // namespace mirvane::core
