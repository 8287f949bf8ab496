#include "core/ssh/server_record.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/ssh/ssh_json.h"

#include <set>
#include <string_view>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

base::Status optional_text(const codec::Value& v, std::string_view key,
                           std::optional<std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return base::make_error("`{}` must be a string or null", key);
  out = v.as_string();
  return {};
}

}  // namespace

codec::Value ssh_auth_to_json(SshAuth auth) {
  switch (auth) {
    case SshAuth::Password:
      return codec::Value("password");
    case SshAuth::Identity:
      return codec::Value("identity");
    case SshAuth::Default:
      break;
  }
  return codec::Value("default");
}

codec::Value ssh_server_request_json(const SshServer& s) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(s.id));
  v.set("name", codec::Value(s.name));
  v.set("host", codec::Value(s.host));
  if (s.user) v.set("user", codec::Value(*s.user));
  if (s.port) v.set("port", codec::Value(static_cast<uint64_t>(*s.port)));
  v.set("auth", ssh_auth_to_json(s.auth));
  if (s.identity_file) v.set("identity_file", codec::Value(*s.identity_file));
  if (s.password) v.set("password", codec::Value(*s.password));
  if (s.core) v.set("core", codec::Value(true));
  return v;
}

base::Result<SshServer> ssh_server_from_value(const codec::Value& entry) {
  if (!entry.is_object()) return base::make_error("a server entry must be an object");
  SshServer s;
  bool has_id = false, has_name = false, has_host = false;
  std::set<std::string_view> seen;
  for (const auto& m : entry.as_object()) {
    const std::string& key = m.key;
    const codec::Value& v = m.value;
    if (!seen.insert(key).second) return base::make_error("duplicate field `{}`", key);
    if (key == "id" || key == "name" || key == "host") {
      if (!v.is_string()) return base::make_error("`{}` must be a string", key);
      (key == "id" ? s.id : key == "name" ? s.name : s.host) = v.as_string();
      (key == "id" ? has_id : key == "name" ? has_name : has_host) = true;
    } else if (key == "user") {
      MIRVANE_TRY_STATUS(optional_text(v, key, s.user));
    } else if (key == "identity_file") {
      MIRVANE_TRY_STATUS(optional_text(v, key, s.identity_file));
    } else if (key == "password") {
      MIRVANE_TRY_STATUS(optional_text(v, key, s.password));
    } else if (key == "port") {
      if (v.is_null()) continue;
      if (!v.is_u64() || v.as_u64() > 65535)
        return base::make_error("`port` must be a number from 0 to 65535");
      s.port = static_cast<uint16_t>(v.as_u64());
    } else if (key == "auth") {
      const std::string text = v.is_string() ? v.as_string() : "";
      if (text == "default") s.auth = SshAuth::Default;
      else if (text == "password") s.auth = SshAuth::Password;
      else if (text == "identity") s.auth = SshAuth::Identity;
      else return base::make_error("`auth` must be \"default\", \"password\" or \"identity\"");
    } else if (key == "core") {
      if (!v.is_bool()) return base::make_error("`core` must be true or false");
      s.core = v.as_bool();
    }
  }
  if (!has_id) return base::make_error("missing field `id`");
  if (!has_name) return base::make_error("missing field `name`");
  if (!has_host) return base::make_error("missing field `host`");
  return s;
}

std::vector<SshServer> ssh_servers_list() {
  std::error_code ec;
  if (!std::filesystem::exists(ssh_json_path(), ec)) return {};
  auto text = base::read_file(ssh_json_path());
  if (!text.ok()) return {};
  auto doc = codec::parse_value(*text);
  if (!doc.ok() || !doc->is_object()) return {};
  const codec::Value* list = doc->find("servers");
  if (!list) return {};
  if (!list->is_array()) return {};
  std::vector<SshServer> out;
  for (const auto& e : list->as_array()) {
    auto s = ssh_server_from_value(e);
    if (!s.ok()) return {};
    if (!s->id.empty()) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace mirvane::core
