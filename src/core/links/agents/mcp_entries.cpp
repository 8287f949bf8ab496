/*
 * Keeps one entry in the JSON configuration files of several agents in step with a wanted state,
 * and builds the launch arguments that hand Claude Code or Codex a server for one thread.
 * mcp_inject_agent_configs gathers home, executable and domains for sync_automation_mcp_entries,
 * which builds the entry for a target and lets sync_one edit the file's text through JsonTextDoc.
 * A process-wide map of file metadata, guarded by one mutex, lets a repeated run settle an
 * unchanged file with a single stat. tasks_mcp_launch_args stands apart: it touches no file and
 * keeps no state.
 */
#include "core/links/agents/mcp_entries.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/env/env.h"
#include "platform/home_dir.h"
#include "zorbel/protocol/delegation.h"
#include "zorbel/text.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/agents/json_text_edit.h"
#include "core/links/policy/policy.h"
#include "core/model/paths.h"
#include "platform/process.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

// The entry is found, compared and removed by this name alone. Changing it would leave entries
// already written under the old name behind in users' files.
constexpr const char* kAutomationKey = "mirvane_automation";

// Objects equal by keys and values whatever their order; arrays in order.
bool json_equal(const codec::Value& a, const codec::Value& b) {
  if (a.is_object() && b.is_object()) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    // The loop below walks `a` alone, so without this check an extra member in `b` would go
    // unnoticed.
    if (x.size() != y.size()) return false;
    for (const auto& m : x) {
      const codec::Value* other = b.find(m.key);
      if (!other || !json_equal(m.value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!json_equal(x[i], y[i])) return false;
    }
    return true;
  }
  // Scalars end up here, and so do pairs of different kinds, such as an object against an array.
  return a == b;
}

bool blank(std::string_view s) {
  return base::trim_unicode_space(s).empty();
}

// Builds the entry in the shape the target reads. With domains {"a", "b"} the joined text is "a,b"
// and the plain shape gets args ["mcp", "--domains", "a,b"]; the OpenCode shape puts the
// executable first in a single command array. The order of the set calls is the order of the
// members in a newly written file.
codec::Value automation_entry(const McpTarget& target, const std::string& executable,
                              const std::optional<std::string>& app_home_var,
                              const std::vector<std::string>& domains) {
  std::string joined;
  for (const auto& d : domains) joined += (joined.empty() ? "" : ",") + d;
  // Stays null when the home variable is unset or blank, and the null then keeps the member out of
  // the entry instead of writing an empty object.
  codec::Value env;
  if (app_home_var && !blank(*app_home_var)) {
    env = codec::Value::object();
    env.set("MIRVANE_HOME", *app_home_var);
  }
  codec::Value entry = codec::Value::object();
  if (target.opencode_shape) {
    entry.set("type", "local");
    entry.set("command", codec::Value(codec::Array{executable, "mcp", "--domains", joined}));
    entry.set("enabled", true);
    if (!env.is_null()) entry.set("environment", env);
  } else {
    entry.set("command", executable);
    entry.set("args", codec::Value(codec::Array{"mcp", "--domains", joined}));
    if (!env.is_null()) entry.set("env", env);
  }
  return entry;
}

// What the sync last saw of a file: unchanged metadata and an unchanged
// wanted entry mean there is nothing to do.
struct Seen {
  // An absent file is a Seen with false here and zeros below, so two sightings of an absent file
  // compare equal.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  // Moves on a mode change or a write even when the modification time was set back, so it catches
  // edits that size and mtime miss.
  timespec ctime{};
  // The wanted entry as compact JSON, empty when none is wanted. same_file leaves it out; the sync
  // compares it separately, and automation_mcp_domains does not fill it.
  std::string wanted;

  bool same_file(const Seen& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// Held for a whole sync run, file edits included, so two runs in this process cannot interleave
// their reading and writing of one file.
std::mutex& sync_mutex() {
  static std::mutex mu;
  return mu;
}
// Guarded by sync_mutex().
std::map<fs::path, Seen>& seen_files() {
  // Allocated and not freed, so threads still running while static objects are destroyed at exit
  // find a live map. The keys are the configured paths, not the places links lead to.
  static auto& seen = *new std::map<fs::path, Seen>;
  return seen;
}

// stat() of the file (links followed); nullopt when it cannot be read for
// a reason other than its absence.
std::optional<Seen> stat_seen(const fs::path& file, int* err) {
  struct stat st {};
  Seen s;
  if (::stat(file.c_str(), &st) != 0) {
    *err = errno;
    // Absence is an answer, not a failure. ENOTDIR belongs here because a plain file standing
    // where a parent folder should be means the path cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) return s;
    return std::nullopt;
  }
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// sync_one passes the configured path even after following a link, so the diagnostic names the
// file the agent itself opens.
void report(const fs::path& file, const std::string& what) {
  base::diag("sync automation MCP " + file.string() + ": " + what);
}

// One target; returns whether the file is known to be settled (nothing
// more to do until it or the wanted entry changes).
bool sync_one(const McpTarget& target, const std::optional<codec::Value>& entry) {
  const std::string map_key = target.opencode_shape ? "mcp" : "mcpServers";
  // A linked configuration file (dotfiles kept elsewhere) is edited where
  // it really lives; replacing the link would cut the user's link.
  fs::path file = target.file;
  std::error_code ec;
  // is_symlink looks at the path itself and not through it, so a dangling link is noticed here and
  // then makes canonical fail.
  if (fs::is_symlink(file, ec)) {
    fs::path real = fs::canonical(file, ec);
    // A link to nothing is the user's to mend; it is not replaced.
    if (ec) return true;
    file = real;
  }
  // Stays empty for a missing file, which parse reads as {}, so creating a file and editing one
  // share the steps below.
  std::string text;
  bool existed = true;
  auto read = base::read_file(file);
  if (!read.ok()) {
    std::error_code exists_ec;
    // A new file is started only when the path is known to be absent. One that exists but cannot
    // be read, or whose existence cannot be told, is reported and tried again on the next run.
    if (!fs::exists(file, exists_ec) && !exists_ec) {
      existed = false;
      if (!entry) return true;
    } else {
      report(target.file, read.error().full());
      return false;
    }
  } else {
    text = std::move(read).value();
    // Checked ahead of the parse so that bad bytes give a diagnostic line; text that merely is not
    // JSON is passed over silently.
    if (!base::is_valid_utf8(text)) {
      report(target.file, "stream did not contain valid UTF-8");
      return false;
    }
  }
  auto doc = JsonTextDoc::parse(text);
  // Not JSON, or not an object at the top: the file is the user's to fix.
  if (!doc.ok() || !doc->root().is_object()) return true;
  // Points into the parse held by doc, so it is used only before the edits below.
  const codec::Value* servers = doc->root().find(map_key);
  // A key given twice makes the file ambiguous to its agent: not ours to
  // settle.
  if (has_repeated_keys(doc->root()) || (servers && has_repeated_keys(*servers))) return true;
  if (entry) {
    // set_member needs an object as parent, so a map such as "mcpServers": "x" is left alone.
    // Returning true counts the file as settled until its metadata or the wanted entry changes.
    if (servers && !servers->is_object()) return true;
    if (servers) {
      if (const codec::Value* have = servers->find(kAutomationKey); have && json_equal(*have, *entry))
        return true;
    }
    doc->set_member(map_key, kAutomationKey, *entry);
  } else {
    // Without an entry to take out there is nothing to write, which spares the file a pointless
    // replacement while no domains are wanted.
    if (!servers || !servers->is_object() || !servers->find(kAutomationKey)) return true;
    doc->remove_member(map_key, kAutomationKey);
  }
  std::string out = doc->text();
  // Text built from nothing or from blank input gets a final newline; a file with content keeps
  // the ending it had.
  if (!existed || blank(text)) out += "\n";
  // The caller has checked the agent's folder, but the file may lie one level deeper: .gemini can
  // exist while its "config" folder does not.
  auto created = base::create_private_dir(file.parent_path());
  if (!created.ok()) {
    report(target.file, created.error().full());
    return false;
  }
  auto written = base::write_file_atomic(file, out);
  if (!written.ok()) {
    report(target.file, written.error().full());
    return false;
  }
  return true;
}

}  // namespace

std::vector<McpTarget> mcp_targets(const fs::path& user_home,
                                   const std::optional<fs::path>& kiro_config_dir) {
  const fs::path gemini = user_home / ".gemini";
  const fs::path kiro = kiro_config_dir ? *kiro_config_dir : user_home / ".kiro";
  const fs::path opencode = user_home / ".config" / "opencode";
  return {
      {"antigravity", gemini, gemini / "config" / "mcp_config.json", false},
      {"gemini", gemini, gemini / "settings.json", false},
      {"cursor", user_home / ".cursor", user_home / ".cursor" / "mcp.json", false},
      {"kiro", kiro, kiro / "settings" / "mcp.json", false},
      {"opencode", opencode, opencode / "opencode.json", true},
  };
}

void sync_automation_mcp_entries(const fs::path& user_home,
                                 const std::optional<fs::path>& kiro_config_dir,
                                 const std::string& executable,
                                 const std::optional<std::string>& app_home_var,
                                 const std::vector<std::string>& domains) {
  std::lock_guard lock(sync_mutex());
  for (const McpTarget& target : mcp_targets(user_home, kiro_config_dir)) {
    std::optional<codec::Value> entry;
    std::string wanted;
    if (!domains.empty()) {
      entry = automation_entry(target, executable, app_home_var, domains);
      // Kept as a string so it can be compared and remembered cheaply; a changed executable, home
      // or domain list changes it and so reopens the file.
      codec::TextWriter w;
      w.value(*entry);
      wanted = w.take();
    }
    int err = 0;
    auto before = stat_seen(target.file, &err);
    auto& seen = seen_files();
    // When stat fails for a reason other than absence there is nothing to compare, so the shortcut
    // is passed over and reading the file gets to report the trouble.
    if (before) {
      before->wanted = wanted;
      auto it = seen.find(target.file);
      // Unchanged file, unchanged wish: settled. A missing file that should
      // get an entry still waits for its agent's folder to appear.
      if (it != seen.end() && it->second.same_file(*before) && it->second.wanted == wanted &&
          (before->exists || !entry)) {
        continue;
      }
    }
    std::error_code ec;
    // Nothing is remembered on this path, so an agent folder that appears later is picked up by
    // the next run.
    if (!fs::is_directory(target.folder, ec)) continue;
    if (!sync_one(target, entry)) {
      // Forgetting the file makes the next run try again even if its metadata has not moved, as
      // after a failed write.
      seen.erase(target.file);
      continue;
    }
    int after_err = 0;
    // Taken afresh because an atomic replacement brings a new inode and new times; remembering
    // `before` would make the next run read the file again.
    if (auto after = stat_seen(target.file, &after_err)) {
      after->wanted = wanted;
      seen[target.file] = *after;
    } else {
      seen.erase(target.file);
    }
  }
}

// Waits for a running sync to finish. The mutex is not recursive, so this must not be called with
// it held.
void mcp_sync_forget_seen() {
  std::lock_guard lock(sync_mutex());
  seen_files().clear();
}

std::vector<std::string> automation_mcp_domains() {
  // Only the two browser switches of the automation policy matter here. The
  // answer is kept while the file's metadata stays the same.
  // Never destroyed: agent threads may still ask while the process exits.
  static auto* mu = new std::mutex;
  // Empty until the first call, which therefore loads the policy. An absent file is remembered
  // like a present one.
  static auto* seen_file = new std::optional<Seen>;
  static auto* last = new std::vector<std::string>;
  const fs::path file = app_home_dir() / "automation.json";
  int err = 0;
  // Taken before the policy is loaded: if the file changes in between, the remembered metadata is
  // the older one and the next call loads again.
  auto now = stat_seen(file, &err);
  std::lock_guard lock(*mu);
  // A failed stat leaves `now` empty, which forces a load here and, once stored, on the next call
  // too.
  if (now && *seen_file && (*seen_file)->same_file(*now)) return *last;
  last->clear();
  *seen_file = now;
  const Policy policy = automation_policy_load();
  if (policy.browser_use_enabled || policy.headless_browser_enabled) *last = {"browser"};
  // Copied out while the lock is still held, since another thread may refill the vector straight
  // afterwards.
  return *last;
}

void mcp_inject_agent_configs() {
  auto home_dir = platform::home_dir();
  if (!home_dir.ok()) return;
  const std::string home = home_dir->string();
  // The running executable does not move while the process runs.
  static const std::optional<std::string>& exe = *new std::optional<std::string>([]() -> std::optional<std::string> {
    auto path = platform::current_executable();
    if (!path.ok()) return std::nullopt;
    return zorbel::utf8_lossy(path->string());
  }());
  // The static is filled once, a failure included, so with an unknown executable later calls end
  // here as well.
  if (!exe) return;
  std::optional<std::string> app_home_var;
  if (auto v = platform::env("MIRVANE_HOME")) app_home_var = zorbel::utf8_lossy(*v);
  sync_automation_mcp_entries(home, agent_config_homes().kiro, *exe,
                              app_home_var, automation_mcp_domains());
}

// Puts together the server's own command line, then wraps it as one JSON config for Claude or as
// -c overrides for Codex. Thread 7 with the name "Ann" gives: mcp --tasks-only --with-peers
// --thread 7 --from Ann.
std::vector<std::string> tasks_mcp_launch_args(const TasksMcpOptions& o) {
  std::vector<std::string> server{"mcp", "--tasks-only", "--with-peers", "--thread",
                                  std::to_string(o.thread_id)};
  if (o.with_connectors) server.push_back("--with-connectors");
  if (o.with_browser) server.push_back("--with-browser");
  if (o.with_computer) server.push_back("--with-computer");
  if (o.from_name && !blank(*o.from_name)) {
    server.push_back("--from");
    server.push_back(*o.from_name);
  }
  codec::Array server_args(server.begin(), server.end());
  auto compact = [](const codec::Value& v) {
    codec::TextWriter w;
    w.value(v);
    return w.take();
  };
  using zorbel::ProtocolKind;
  // The server's environment: the app home, and the delegation state.
  std::vector<std::pair<std::string, std::string>> server_env;
  // Unlike automation_entry, this passes a blank value on as it stands; only an unset one is left
  // out.
  if (o.app_home_var) server_env.emplace_back("MIRVANE_HOME", *o.app_home_var);
  if (o.delegation)
    for (auto& kv : zorbel::delegation_env({o.delegation->depth, o.delegation->call_chain}))
      server_env.push_back(std::move(kv));
  if (o.protocol == ProtocolKind::claude) {
    codec::Value tasks = codec::Value::object();
    tasks.set("command", o.executable);
    tasks.set("args", codec::Value(server_args));
    if (!server_env.empty()) {
      codec::Value env = codec::Value::object();
      for (const auto& [k, v] : server_env) env.set(k, v);
      tasks.set("env", env);
    }
    codec::Value servers = codec::Value::object();
    // This key is part of the tool names below (mcp__mirvane_tasks__...), so the two must change
    // together or the allow-list matches nothing.
    servers.set("mirvane_tasks", tasks);
    codec::Value config = codec::Value::object();
    config.set("mcpServers", servers);
    std::vector<std::string> out{"--mcp-config", compact(config)};
    // Read-only access lists its tools by name and edit access takes the server's whole set by
    // wildcard. Full access adds no flag, leaving just the two config arguments.
    if (o.access == AccessLevel::read_only) {
      std::string tools =
          "mcp__mirvane_tasks__list_scheduled_tasks,mcp__mirvane_tasks__list_peers,"
          "mcp__mirvane_tasks__list_groups";
      if (o.with_connectors) {
        tools +=
            ",mcp__mirvane_tasks__list_connectors,mcp__mirvane_tasks__search_connector_tools,"
            "mcp__mirvane_tasks__describe_connector_tool,"
            "mcp__mirvane_tasks__call_connector_read_tool";
      }
      out.push_back("--allowedTools");
      out.push_back(tools);
    } else if (o.access == AccessLevel::edit) {
      out.push_back("--allowedTools");
      out.push_back("mcp__mirvane_tasks__*");
    }
    return out;
  }
  if (o.protocol == ProtocolKind::codex) {
    std::vector<std::string> out{"-c", "mcp_servers.mirvane_tasks.command=" + compact(o.executable),
                                 "-c",
                                 "mcp_servers.mirvane_tasks.args=" + compact(codec::Value(server_args))};
    // Each variable becomes its own override with a dotted key: MIRVANE_HOME with value /h turns
    // into mcp_servers.mirvane_tasks.env.MIRVANE_HOME="/h". The JSON quoting keeps spaces and
    // quotes inside the value.
    for (const auto& [k, v] : server_env) {
      out.push_back("-c");
      out.push_back("mcp_servers.mirvane_tasks.env." + k + "=" + compact(codec::Value(v)));
    }
    return out;
  }
  return {};
}

}  // namespace mirvane::core
