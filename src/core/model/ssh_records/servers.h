// The servers store: this process's copy of ssh.json, read again whenever
// the file's modification time or size changed, and the lookups from a
// device id ("ssh:" + the server's `id`) to its server. Saved passwords live
// in the secrets module under the server's id, never in the file.
//
// Every access goes through ssh_servers_load, which holds the store lock
// until its handle is dropped; the lock is not re-entrant, so a holder calls
// nothing of this header that loads again. Changers copy the content, write
// the copy and only then put it in place (ssh_servers_commit).
#pragma once

#include "core/model/ssh_records/server_record.h"

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The store's content with its lock held; releases the lock when dropped.
class SshServersHandle {
 public:
  SshServersHandle(std::unique_lock<std::mutex> lock, SshSaved& content)
      : lock_(std::move(lock)), content_(&content) {}
  const SshSaved& content() const { return *content_; }
  // Puts a written copy in place (the last step of a change).
  void replace(SshSaved next) { *content_ = std::move(next); }

 private:
  std::unique_lock<std::mutex> lock_;
  SshSaved* content_;
};

std::filesystem::path ssh_json_path();

SshServersHandle ssh_servers_load();

// ssh.json read, each server given its saved password, and the entries with
// an empty id or failing the checks set aside in `kept`. None when the file
// is missing, unreadable or not a servers file.
std::optional<SshSaved> ssh_servers_read_file();

// Saves every password in the secrets module (a refusal fails the write
// before the file is touched), then replaces ssh.json atomically.
base::Status ssh_servers_write_file(const SshSaved& saved);

// The write discipline: `change` edits a copy of the content (an error
// leaves everything as it was); the copy is written and then becomes the
// content.
base::Status ssh_servers_commit(const std::function<base::Status(SshSaved&)>& change);

// Copies of the configured servers, passwords included, in stored order.
std::vector<SshServer> ssh_servers_list();

// True when `device` is at least four bytes long and begins with "ssh:".
bool is_ssh_device_id(std::string_view device);

// "ssh:" + id.
std::string ssh_device_id(std::string_view id);

// The configured server of a device id (a copy), or none.
std::optional<SshServer> ssh_server_for_device(std::string_view device);
std::optional<std::string> ssh_device_name(std::string_view device);

// True when "ssh:<id>" names a configured server.
bool ssh_server_configured(std::string_view device);

// The `core` flag of a configured server, else of a removed one; false for
// any other id.
bool ssh_device_has_core(std::string_view device);

// The saved password of a server, from the secrets module.
base::Result<std::optional<std::string>> ssh_password_get(const std::string& id);
base::Status ssh_password_set(const std::string& id, std::string_view password);
// Forgets the saved password of a server.
base::Status ssh_password_delete(const std::string& id);

// Sets `core` on the configured server with the same id and unchanged
// connection settings as `server`, whose threads just moved onto it. "the
// SSH server changed during migration" when there is none; the store and
// the file stay as they were on any failure.
base::Status ssh_server_mark_core(const SshServer& server);

// The periodic sync contacts a plain server at most once every 30 seconds:
// true (and the time noted) when it may now.
bool ssh_sync_due(const std::string& id);
void ssh_sync_forget(const std::string& id);

// Puts a server with only an id, a `core` flag and (when configured) a
// name (`id` when empty; its host is `id`) into the store (or among the removed ones), in
// place of a file: the seam tests of the storage decisions use. The store
// then follows ssh.json again only once one appears.
void ssh_servers_put(const std::string& id, bool core, bool removed = false, std::string_view name = {});

// How a server is reached, for display: "user@host:port", with the user and
// the port only when the server has them.
std::string ssh_target_label(std::string_view host, std::optional<std::string_view> user,
                             std::optional<uint16_t> port);

}  // namespace mirvane::core
