#include "core/links/ssh/settings.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/links/ssh/bootstrap.h"
#include "core/links/ssh/ssh_command.h"
#include "core/links/ssh/ssh_contact.h"
#include "core/links/ssh/ssh_master.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_run.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <filesystem>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr size_t kRemovedKept = 50;

bool same_host_target(const SshServer& a, const SshServer& b) {
  return ssh_same_host_target(a.host, a.user, a.port, b.host, b.user, b.port);
}

bool same_host_target(const SshRemoved& r, const SshServer& s) {
  return ssh_same_host_target(r.host, r.user, r.port, s.host, s.user, s.port);
}

// After the store holds the new state: the caches of the server, each
// under its own lock in turn.
void forget_connections(const std::string& id) {
  ssh_master_stop(id);
  ssh_endpoints_forget(id);
  ssh_contact_forget(id);
  ssh_sync_forget(id);
  agent_bridge_forget_device(ssh_device_id(id));
}

void delete_password(const std::string& id) {
  if (auto done = ssh_password_delete(id); !done.ok())
    base::diag(fmt::format("cannot delete the saved SSH password: {}", done.error().full()));
}

}  // namespace

base::Result<SshServer> ssh_server_save(SshServer request) {
  request.name = std::string(base::trim_unicode_space(request.name));
  if (request.identity_file) request.identity_file = std::string(base::trim_unicode_space(*request.identity_file));
  if (request.auth != SshAuth::Identity) request.identity_file.reset();
  if (request.auth != SshAuth::Password) request.password.reset();
  MIRVANE_TRY_STATUS(ssh_server_validate(request));
  bool changed = false;
  MIRVANE_TRY_STATUS(ssh_servers_commit([&](SshSaved& copy) -> base::Status {
    for (SshServer& stored : copy.servers) {
      if (request.id.empty() || stored.id != request.id) continue;
      changed = !ssh_server_same_target(stored, request);
      if (!stored.core && !same_host_target(stored, request))
        return base::Error(
            "Add a new server for this address so the existing conversations stay with their "
            "original host.");
      request.core = stored.core;
      stored = request;
      return {};
    }
    auto& removed = copy.removed;
    auto back = std::find_if(removed.begin(), removed.end(),
                             [&](const SshRemoved& r) { return same_host_target(r, request); });
    if (back != removed.end()) {
      request.id = back->id;
      request.core = back->core;
      removed.erase(back);
    } else {
      request.id = base::uuid_simple(base::uuid_v4());
      request.core = true;
    }
    copy.servers.push_back(request);
    changed = true;
    return {};
  }));
  if (!request.password) delete_password(request.id);
  if (changed) forget_connections(request.id);
  // Saving is the user's retry of a server held back from its set-up.
  ssh_setup_release(request.id);
  return request;
}

base::Status ssh_server_remove(const std::string& id) {
  MIRVANE_TRY_STATUS(ssh_servers_commit([&](SshSaved& copy) -> base::Status {
    auto it = std::find_if(copy.servers.begin(), copy.servers.end(),
                           [&](const SshServer& s) { return s.id == id; });
    if (it == copy.servers.end()) return {};
    const SshServer gone = *it;
    copy.servers.erase(it);
    std::erase_if(copy.removed, [&](const SshRemoved& r) { return same_host_target(r, gone); });
    copy.removed.push_back(SshRemoved{gone.id, gone.host, gone.user, gone.port, gone.core});
    if (copy.removed.size() > kRemovedKept)
      copy.removed.erase(copy.removed.begin(),
                         copy.removed.begin() + static_cast<long>(copy.removed.size() - kRemovedKept));
    return {};
  }));
  delete_password(id);
  forget_connections(id);
  return {};
}

base::Result<SshServer> ssh_server_from_request(const codec::Value& v) {
  if (!v.is_array()) return ssh_server_from_value(v);
  const auto& items = v.as_array();
  if (items.size() < 3 || items.size() > 9)
    return base::make_error("invalid length {}, expected a server of 3 to 9 values", items.size());
  static constexpr std::array<const char*, 9> kKeys = {
      "id", "name", "host", "user", "port", "auth", "identity_file", "password", "core"};
  codec::Value obj = codec::Value::object();
  for (size_t i = 0; i < items.size(); ++i) obj.set(kKeys[i], items[i]);
  return ssh_server_from_value(obj);
}

std::optional<std::string> server_package_platform(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size() && words.size() < 2) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(line, i, c);
    if (n == 0) n = 1;
    if (base::is_unicode_space(c)) {
      i += n;
      continue;
    }
    size_t start = i;
    while (i < line.size()) {
      n = base::utf8_decode_at(line, i, c);
      if (n == 0) n = 1;
      if (base::is_unicode_space(c)) break;
      i += n;
    }
    words.push_back(line.substr(start, i - start));
  }
  if (words.size() < 2) return std::nullopt;
  const auto kernel = words[0], machine = words[1];
  if (kernel == "Linux" && (machine == "x86_64" || machine == "amd64")) return "linux_x86_64";
  if (kernel == "Linux" && (machine == "aarch64" || machine == "arm64")) return "linux_aarch64";
  if (kernel == "Darwin" && machine == "x86_64") return "macos_x86_64";
  if (kernel == "Darwin" && (machine == "arm64" || machine == "aarch64")) return "macos_aarch64";
  return std::nullopt;
}

asio::awaitable<base::Result<std::string>> ssh_probe_server_system(SshServer server) {
  if (auto checked = ssh_server_validate(server); !checked.ok()) co_return checked.error();
  // Said before ssh runs: it would only say that the server refused the key.
  if (auto identity = ssh_identity_path(server)) {
    std::error_code ec;
    if (!std::filesystem::exists(*identity, ec)) co_return base::Error(ssh_missing_identity_text(*identity));
  }
  auto out = co_await ssh_run(server, "uname -sm", std::string(), std::chrono::seconds(20));
  if (!out.ok()) co_return std::move(out).error();
  std::string system;
  size_t start = 0;
  while (start <= out->size()) {
    size_t end = out->find('\n', start);
    if (end == std::string::npos) end = out->size();
    std::string_view line(out->data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    start = end + 1;
    if (!line.empty()) {
      system = std::string(line);
      break;
    }
  }
  if (server_package_platform(system)) co_return system;
  co_return base::Error(i18n_translate_fmt(
      "Signed in, but Mirvane cannot run agents on this kind of server yet ({system}).",
      {{"system", system}}));
}

asio::awaitable<base::Result<codec::Value>> ssh_settings_method(std::string method,
                                                                codec::Value params) {
  if (method == "devices.ssh_remove") {
    const codec::Value* id = params.is_object() ? params.find("id") : nullptr;
    if (!id || !id->is_string()) co_return base::Error("missing field `id`");
    auto job = [id = id->as_string()] { return ssh_server_remove(id); };
    auto spawned = rt_spawn(std::move(job));
    auto done = co_await spawned.async_wait(asio::use_awaitable);
    if (!done) co_return base::Error("the agent runtime stopped");
    if (!done->ok()) co_return done->error();
    codec::Value ok = codec::Value::object();
    ok.set("ok", codec::Value(true));
    co_return ok;
  }
  auto server = ssh_server_from_request(params);
  if (!server.ok()) co_return std::move(server).error();
  if (method == "devices.ssh_test") {
    auto probed = co_await ssh_probe_server_system(std::move(*server));
    if (!probed.ok()) co_return std::move(probed).error();
    co_return codec::Value(std::move(*probed));
  }
  auto job = [s = std::move(*server)]() mutable { return ssh_server_save(std::move(s)); };
  auto spawned = rt_spawn(std::move(job));
  auto done = co_await spawned.async_wait(asio::use_awaitable);
  if (!done) co_return base::Error("the agent runtime stopped");
  if (!done->ok()) co_return done->error();
  // The service starts connecting to the server at once.
  SshServer stored = std::move(**done);
  (void)agent_bridge_client(ssh_device_id(stored.id), kZorbelService);
  // The reply names the server; its password stays where it was sent.
  stored.password.reset();
  co_return ssh_server_request_json(stored);
}

}  // namespace mirvane::core
