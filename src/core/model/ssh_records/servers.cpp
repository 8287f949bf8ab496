/*
 * Keeps this process's copy of ssh.json in step with the file and moves server passwords in and
 * out of the platform's secret store. Lookups go through ssh_servers_load, which rereads the file
 * when its stamp has changed and returns a handle that carries the store's lock. Changes go
 * through ssh_servers_commit, which edits a copy, writes it and only then replaces the content in
 * memory. The lock is not recursive, so a thread that holds a handle must not call a function that
 * loads again. Sync throttling has its own state and lock.
 */
#include "core/model/ssh_records/servers.h"

#include "base/files.h"
#include "core/model/paths.h"
#include "platform/secret_store.h"
#include "zorbel/daemon/update.h"

#include <chrono>
#include <map>
#include <system_error>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

struct FileStamp {
  fs::file_time_type modified;
  uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The servers store of this process: the content of one home's file.
struct Store {
  // Guards `content`. Its lock moves into the handle from ssh_servers_load, so it stays held for
  // as long as the caller keeps that handle.
  std::mutex mu;
  SshSaved content;
  // Taken only inside ssh_servers_load, after `mu`.
  std::mutex file_mu;
  // Stamp of the file at the last good read; empty when there was no file or after
  // ssh_servers_put.
  std::optional<FileStamp> seen;
  // The file `content` is of: a process whose app home changes reads the
  // new home's file (or none), never keeps the old home's servers.
  fs::path file;
};

Store& store() {
  // Never deleted, so threads still running while the process exits do not meet a destroyed mutex.
  static Store* s = new Store;
  return *s;
}

struct Throttle {
  std::mutex mu;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last;
};

Throttle& throttle() {
  static Throttle* t = new Throttle;
  return *t;
}

constexpr auto kSyncSpacing = std::chrono::seconds(30);

// Empty when either value cannot be read, so a missing file and one that cannot be examined look
// the same to the caller.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  FileStamp s;
  s.modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  s.size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return s;
}

// The entry of a server's password: named by the id and scoped to the app
// home; its fallback file is named by a digest, so an id from a hand-edited
// file never becomes part of a path.
platform::SecretRef password_ref(const std::string& id) {
  const fs::path home = app_home_dir();
  return {"ssh-password:" + id, home.string(),
          home / "secrets" / ("ssh-" + zorbel::sha256_hex(id))};
}

}  // namespace

fs::path ssh_json_path() { return app_home_dir() / "ssh.json"; }

base::Result<std::optional<std::string>> ssh_password_get(const std::string& id) {
  MIRVANE_TRY(value, platform::secret_get(password_ref(id)));
  // An empty stored value stands for a deleted one.
  if (value && value->empty()) return std::optional<std::string>();
  return value;
}

base::Status ssh_password_set(const std::string& id, std::string_view password) {
  MIRVANE_TRY(kept, platform::secret_set(password_ref(id), password));
  (void)kept;
  return {};
}

// Deletes by storing an empty value, which ssh_password_get reports as absent. Nothing is written
// when the entry is already absent; if the lookup fails, the write is tried anyway.
base::Status ssh_password_delete(const std::string& id) {
  auto current = ssh_password_get(id);
  if (current.ok() && !*current) return {};
  return ssh_password_set(id, "");
}

SshServersHandle ssh_servers_load() {
  Store& s = store();
  std::unique_lock lock(s.mu);
  const fs::path file = ssh_json_path();
  // Taken before the file is read. If the file changes in between, the older stamp is recorded,
  // the next access sees a difference and reads again.
  const auto now = stamp_of(file);
  {
    std::lock_guard file_lock(s.file_mu);
    if (s.file != file) {
      s.file = file;
      s.content = SshSaved{};
      s.seen.reset();
    }
    // With a file, reads when there is no stamp yet or it differs. Without one, reads only if a
    // file was seen before; that read fails and clears the content below. No file and no stamp
    // leaves the content alone, which is what lets entries from ssh_servers_put stay.
    const bool reread = now ? (!s.seen || *s.seen != *now) : s.seen.has_value();
    if (reread) {
      if (auto saved = ssh_servers_read_file()) {
        s.content = std::move(*saved);
        s.seen = now;
      } else if (!now) {
        s.content = SshSaved{};
        s.seen.reset();
      }
      // Present but unreadable: the last good content stays, and the next
      // access tries again.
    }
  }
  return SshServersHandle(std::move(lock), s.content);
}

// Works on the file alone and does not touch the Store, so ssh_servers_load can call it with the
// lock held. An unreadable file or one bad entry gives nullopt for the whole file; an entry that
// only fails the checks goes to `kept`.
std::optional<SshSaved> ssh_servers_read_file() {
  auto text = base::read_file(ssh_json_path());
  if (!text.ok()) return std::nullopt;
  std::vector<base::codec::Value> raw;
  auto read = ssh_saved_from_json(*text, &raw);
  if (!read.ok()) return std::nullopt;
  SshSaved saved;
  saved.removed = std::move(read->removed);
  for (size_t i = 0; i < read->servers.size(); ++i) {
    SshServer& server = read->servers[i];
    // A password written in the file itself wins over the stored one.
    if (!server.password && !server.id.empty()) {
      // A store that cannot answer now leaves the entry without it: it is
      // then kept aside, not lost.
      if (auto saved_password = ssh_password_get(server.id); saved_password.ok())
        server.password = std::move(*saved_password);
    }
    if (server.id.empty() || !ssh_server_validate(server).ok()) {
      // The raw entry is kept rather than the parsed server, so unknown keys survive and a
      // password just fetched from the secret store is not written out.
      saved.kept.push_back(std::move(raw[i]));
      continue;
    }
    saved.servers.push_back(std::move(server));
  }
  return saved;
}

// Passwords are stored before the file is written, so if one cannot be saved, ssh.json stays as it
// was. Unchanged passwords are skipped. Entries in `kept` go into the file but not through the
// secret store.
base::Status ssh_servers_write_file(const SshSaved& saved) {
  MIRVANE_TRY_STATUS(ensure_app_home());
  for (const SshServer& server : saved.servers) {
    if (!server.password) continue;
    auto current = ssh_password_get(server.id);
    if (current.ok() && *current == server.password) continue;
    MIRVANE_TRY_STATUS(ssh_password_set(server.id, *server.password)
                           .context("save the password of " + server.name));
  }
  return base::write_secret_file_atomic(ssh_json_path(), ssh_saved_to_json(saved));
}

// The handle lives to the end, so loading, changing and writing happen under one lock and no other
// thread's change is lost in between. A failing step returns before replace and leaves the content
// in memory as it was. `change` runs under that lock and must not call back into functions that
// load the servers.
base::Status ssh_servers_commit(const std::function<base::Status(SshSaved&)>& change) {
  SshServersHandle handle = ssh_servers_load();
  SshSaved copy = handle.content();
  MIRVANE_TRY_STATUS(change(copy));
  MIRVANE_TRY_STATUS(ssh_servers_write_file(copy));
  handle.replace(std::move(copy));
  return {};
}

// The temporary handle lives until the list has been copied, so the copy is made under the lock.
std::vector<SshServer> ssh_servers_list() { return ssh_servers_load().content().servers; }

// substr cuts at the end of a short text, so an id of fewer than four characters is simply no
// match.
bool is_ssh_device_id(std::string_view device) { return device.substr(0, 4) == "ssh:"; }

std::string ssh_device_id(std::string_view id) { return "ssh:" + std::string(id); }

std::optional<SshServer> ssh_server_for_device(std::string_view device) {
  if (!is_ssh_device_id(device)) return std::nullopt;
  const std::string_view id = device.substr(4);
  SshServersHandle handle = ssh_servers_load();
  for (const SshServer& s : handle.content().servers)
    if (s.id == id) return s;
  return std::nullopt;
}

std::optional<std::string> ssh_device_name(std::string_view device) {
  auto server = ssh_server_for_device(device);
  if (!server) return std::nullopt;
  return std::move(server->name);
}

bool ssh_server_configured(std::string_view device) {
  return ssh_server_for_device(device).has_value();
}

bool ssh_device_has_core(std::string_view device) {
  if (!is_ssh_device_id(device)) return false;
  const std::string_view id = device.substr(4);
  SshServersHandle handle = ssh_servers_load();
  // Configured servers are searched before removed ones, so an id present in both takes its answer
  // from the live entry.
  for (const SshServer& s : handle.content().servers)
    if (s.id == id) return s.core;
  for (const SshRemoved& r : handle.content().removed)
    if (r.id == id) return r.core;
  return false;
}

base::Status ssh_server_mark_core(const SshServer& server) {
  return ssh_servers_commit([&](SshSaved& copy) -> base::Status {
    for (SshServer& s : copy.servers) {
      // `server` is the caller's earlier snapshot. The id alone would also match an entry whose
      // host or password was edited since; then the error below is returned and nothing is
      // written.
      if (s.id == server.id && ssh_server_same_target(s, server)) {
        s.core = true;
        return {};
      }
    }
    return base::Error("the SSH server changed during migration");
  });
}

// Tests and records in one locked step, so of two callers arriving together only one gets true. At
// exactly 30 seconds the answer is still no, and a refused call does not move the recorded time.
bool ssh_sync_due(const std::string& id) {
  const auto now = std::chrono::steady_clock::now();
  Throttle& t = throttle();
  std::lock_guard lock(t.mu);
  auto it = t.last.find(id);
  if (it != t.last.end() && now - it->second <= kSyncSpacing) return false;
  t.last[id] = now;
  return true;
}

void ssh_sync_forget(const std::string& id) {
  Throttle& t = throttle();
  std::lock_guard lock(t.mu);
  t.last.erase(id);
}

// Changes memory only and writes no file. Any entry with this id is dropped from both lists first,
// so the id ends up in exactly one of them; it also serves as the host, and as the name when none
// is given.
void ssh_servers_put(const std::string& id, bool core, bool removed, std::string_view name) {
  Store& s = store();
  std::lock_guard lock(s.mu);
  {
    // The next access reads a file only when one appears (in this home).
    std::lock_guard file_lock(s.file_mu);
    if (s.file != ssh_json_path()) {
      s.file = ssh_json_path();
      s.content = SshSaved{};
    }
    s.seen.reset();
  }
  auto& servers = s.content.servers;
  auto& gone = s.content.removed;
  std::erase_if(servers, [&](const SshServer& x) { return x.id == id; });
  std::erase_if(gone, [&](const SshRemoved& x) { return x.id == id; });
  if (removed) {
    gone.push_back(SshRemoved{id, id, std::nullopt, std::nullopt, core});
  } else {
    SshServer server;
    server.id = id;
    server.name = name.empty() ? id : std::string(name);
    server.host = id;
    server.core = core;
    servers.push_back(std::move(server));
  }
}

// User "me", host "h" and port 2222 give "me@h:2222"; with neither user nor port the label is just
// the host.
std::string ssh_target_label(std::string_view host, std::optional<std::string_view> user,
                             std::optional<uint16_t> port) {
  std::string out;
  if (user) {
    out += *user;
    out += '@';
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace mirvane::core
