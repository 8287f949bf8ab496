#include "core/ssh/ssh_json.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/paths.h"
#include "core/ssh/servers.h"

#include <mutex>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

base::Result<codec::Value> read_document() {
  std::error_code ec;
  if (!std::filesystem::exists(ssh_json_path(), ec)) return codec::Value::object();
  auto text = base::read_file(ssh_json_path());
  if (!text.ok()) return std::move(text).error();
  auto v = codec::parse_value(*text);
  if (!v.ok()) return std::move(v).error().context("read ssh.json");
  if (!v->is_object()) return base::Error("ssh.json is not an object");
  return v;
}

// Calls f(entry, removed) for every object entry of `servers` and
// `removed`.
template <class F>
void each_entry(codec::Value& doc, F f) {
  for (const char* list : {"servers", "removed"}) {
    auto* l = doc.find(list);
    if (!l || !l->is_array()) continue;
    for (auto& e : l->as_array())
      if (e.is_object()) f(e, std::string_view(list) == "removed");
  }
}

std::optional<std::string> text_of(const codec::Value& e, std::string_view key) {
  const auto* v = e.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

std::filesystem::path ssh_json_path() { return app_home_dir() / "ssh.json"; }

base::Status ssh_servers_load() {
  auto doc = read_document();
  if (!doc.ok()) return std::move(doc).error();
  each_entry(*doc, [](codec::Value& e, bool removed) {
    auto id = text_of(e, "id");
    if (!id) return;
    const auto* core = e.find("core");
    ssh_servers_put(*id, core && core->is_bool() && core->as_bool(), removed);
  });
  return {};
}

std::optional<codec::Value> ssh_server_entry(const std::string& id) {
  auto doc = read_document();
  if (!doc.ok()) return std::nullopt;
  std::optional<codec::Value> found;
  each_entry(*doc, [&](codec::Value& e, bool removed) {
    if (!removed && !found && text_of(e, "id") == id) found = e;
  });
  return found;
}

std::vector<std::pair<std::string, std::string>> ssh_server_names() {
  std::vector<std::pair<std::string, std::string>> out;
  auto doc = read_document();
  if (!doc.ok()) return out;
  each_entry(*doc, [&](codec::Value& e, bool removed) {
    auto id = text_of(e, "id");
    if (removed || !id) return;
    out.emplace_back(*id, text_of(e, "name").value_or(*id));
  });
  return out;
}

bool ssh_server_same_target(const codec::Value& a, const codec::Value& b) {
  for (const char* key : {"host", "user", "port", "auth", "identity_file", "password"}) {
    const auto* x = a.is_object() ? a.find(key) : nullptr;
    const auto* y = b.is_object() ? b.find(key) : nullptr;
    if ((x == nullptr) != (y == nullptr)) return false;
    if (x && !(*x == *y)) return false;
  }
  return true;
}

base::Status ssh_migration_commit(const codec::Value& server) {
  // One read-change-write at a time: no edit of the file comes between the
  // check and the save.
  static std::mutex mu;
  std::lock_guard lock(mu);
  auto doc = read_document();
  if (!doc.ok()) return std::move(doc).error();
  const auto name = server.is_object() ? text_of(server, "name") : std::nullopt;
  codec::Value* entry = nullptr;
  each_entry(*doc, [&](codec::Value& e, bool removed) {
    if (!removed && !entry && name && text_of(e, "name") == name && ssh_server_same_target(e, server))
      entry = &e;
  });
  if (!entry) return base::Error("the SSH server changed during migration");
  entry->set("core", codec::Value(true));
  const auto id = text_of(*entry, "id");
  auto text = codec::to_json(*doc, codec::Style::indented);
  if (!text.ok()) return std::move(text).error();
  // It may hold passwords: the owner's alone.
  MIRVANE_TRY_STATUS(base::write_secret_file_atomic(ssh_json_path(), *text));
  if (id) ssh_servers_put(*id, true);
  return {};
}

}  // namespace mirvane::core
