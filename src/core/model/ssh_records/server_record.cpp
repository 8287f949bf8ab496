/*
 * Turns SSH server records into JSON and back, and checks the values a server may hold. Reading
 * goes from the whole text to each entry and then to small per-type readers, and the first error
 * ends it, so a caller gets a complete result or none. Reading looks only at shape and type;
 * ranges and blank values are left to ssh_server_validate, which callers run separately. Writing
 * has one base form without the password, and the request form adds the password to it.
 */
#include "core/model/ssh_records/server_record.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

#include <array>
#include <set>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The order matters: ssh_server_from_value switches on these positions, and the first three are
// the required keys, looked up here by index for the "missing field" error. A key that is moved or
// inserted needs its case number changed too.
constexpr std::array<std::string_view, 9> kServerKeys = {
    "id", "name", "host", "user", "port", "auth", "identity_file", "password", "core"};

constexpr std::string_view kHostMessage =
    "That is not an SSH host. Type a host name such as example.com, or a user and a host "
    "joined by an at sign such as me@example.com.";

// Null clears the field, as if the key were absent, while an empty string is kept as a present
// value. That difference matters later: an empty user is refused by the checks, an absent one
// passes.
base::Status optional_text(const codec::Value& v, std::string_view key,
                           std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return base::make_error("`{}` must be a string or null", key);
  out = v.as_string();
  return {};
}

// Null is refused here, but an empty string passes; whether the text is usable is for
// ssh_server_validate to say.
base::Status required_text(const codec::Value& v, std::string_view key, std::string& out) {
  if (!v.is_string()) return base::make_error("`{}` must be a string", key);
  out = v.as_string();
  return {};
}

base::Status port_of(const codec::Value& v, std::optional<uint16_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // The range is tested before the cast, which would otherwise wrap: 70000 would become 4464.
  // Negative and fractional numbers are refused as well. Port 0 is let through here and refused by
  // ssh_server_validate.
  if (!v.is_u64() || v.as_u64() > 65535)
    return base::make_error("`port` must be a number from 0 to 65535");
  out = static_cast<uint16_t>(v.as_u64());
  return {};
}

base::Status core_of(const codec::Value& v, bool& out) {
  if (!v.is_bool()) return base::make_error("`core` must be true or false");
  out = v.as_bool();
  return {};
}

// Each key of an object once, or the error of the first repeated one.
base::Status unique_keys(const codec::Value& entry, std::string_view what) {
  if (!entry.is_object()) return base::make_error("{} must be an object", what);
  // Holds views of the keys inside `entry`, which outlives this set, so no key is copied.
  std::set<std::string_view> seen;
  for (const auto& m : entry.as_object())
    if (!seen.insert(m.key).second) return base::make_error("duplicate field `{}`", m.key);
  return {};
}

// Absent values are left out rather than written as null; the readers take both to mean the same.
void put_target(codec::Value& v, const std::optional<std::string>& user,
                std::optional<uint16_t> port) {
  if (user) v.set("user", codec::Value(*user));
  if (port) v.set("port", codec::Value(static_cast<uint64_t>(*port)));
}

// Leaves the password out, which is what keeps it from the text of ssh.json. The calls to set are
// in the order in which the keys appear in the file, so a new field belongs at its place in
// kServerKeys.
codec::Value server_file_json(const SshServer& s) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(s.id));
  v.set("name", codec::Value(s.name));
  v.set("host", codec::Value(s.host));
  put_target(v, s.user, s.port);
  v.set("auth", ssh_auth_to_json(s.auth));
  if (s.identity_file) v.set("identity_file", codec::Value(*s.identity_file));
  // Written only when true, since a missing key reads back as false. Removed records differ:
  // removed_json writes `core` in both cases.
  if (s.core) v.set("core", codec::Value(true));
  return v;
}

codec::Value removed_json(const SshRemoved& r) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(r.id));
  v.set("host", codec::Value(r.host));
  put_target(v, r.user, r.port);
  v.set("core", codec::Value(r.core));
  return v;
}

bool forbidden_in_host(char32_t c) {
  return base::is_unicode_space(c) || c <= 0x1f || (c >= 0x7f && c <= 0x9f) || c == U'@';
}

// 1 to `max` bytes, no leading "-", no white space, control character or "@".
bool host_like(std::string_view s, size_t max) {
  // The length is in bytes, not characters. A leading "-" is refused because text such as
  // "-oProxyCommand=x" would read as an option on an ssh command line.
  if (s.empty() || s.size() > max || s.front() == '-') return false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(s, i, c);
    // A decoded length of 0 counts as a bad host; without this test the loop would stay at the
    // same byte for ever.
    if (n == 0 || forbidden_in_host(c)) return false;
    i += n;
  }
  return true;
}

base::Error check_failed(std::string_view english) {
  return base::Error(i18n_translate_owned(english));
}

}  // namespace

codec::Value ssh_auth_to_json(SshAuth auth) {
  switch (auth) {
    case SshAuth::Password:
      return codec::Value("password");
    case SshAuth::Identity:
      return codec::Value("identity");
    case SshAuth::Default:
      // Leaves the switch for the return at the end, so that every path through the function
      // returns a value.
      break;
  }
  return codec::Value("default");
}

int ssh_server_field_index(std::string_view key) {
  for (size_t i = 0; i < kServerKeys.size(); ++i)
    if (kServerKeys[i] == key) return static_cast<int>(i);
  return 9;
}

codec::Value ssh_server_request_json(const SshServer& s) {
  codec::Value v = server_file_json(s);
  if (!s.password) return v;
  // The password stands before `core`, as in declared order.
  codec::Value out = codec::Value::object();
  // Copies the entry key by key to slip the password in before `core`. As `core` is present only
  // when true, an entry without it leaves the loop with no password yet, and the line after the
  // loop appends it at the end.
  for (auto& m : v.as_object()) {
    if (m.key == "core") out.set("password", codec::Value(*s.password));
    out.set(m.key, m.value);
  }
  if (!out.find("password")) out.set("password", codec::Value(*s.password));
  return out;
}

base::Result<SshServer> ssh_server_from_value(const codec::Value& entry) {
  MIRVANE_TRY_STATUS(unique_keys(entry, "a server entry"));
  SshServer s;
  // Records that a key was present, not that its value is usable: an empty `id` still counts as
  // given.
  std::array<bool, 3> required{};
  for (const auto& m : entry.as_object()) {
    const codec::Value& v = m.value;
    // The case numbers are positions in kServerKeys.
    switch (ssh_server_field_index(m.key)) {
      case 0: MIRVANE_TRY_STATUS(required_text(v, m.key, s.id)); required[0] = true; break;
      case 1: MIRVANE_TRY_STATUS(required_text(v, m.key, s.name)); required[1] = true; break;
      case 2: MIRVANE_TRY_STATUS(required_text(v, m.key, s.host)); required[2] = true; break;
      case 3: MIRVANE_TRY_STATUS(optional_text(v, m.key, s.user)); break;
      case 4: MIRVANE_TRY_STATUS(port_of(v, s.port)); break;
      case 5: {
        const std::string text = v.is_string() ? v.as_string() : "";
        if (text == "default") s.auth = SshAuth::Default;
        else if (text == "password") s.auth = SshAuth::Password;
        else if (text == "identity") s.auth = SshAuth::Identity;
        else return base::make_error("`auth` must be \"default\", \"password\" or \"identity\"");
        break;
      }
      case 6: MIRVANE_TRY_STATUS(optional_text(v, m.key, s.identity_file)); break;
      case 7: MIRVANE_TRY_STATUS(optional_text(v, m.key, s.password)); break;
      case 8: MIRVANE_TRY_STATUS(core_of(v, s.core)); break;
      // Index 9, an unknown key: skipped without an error. The key is not remembered, so it is
      // gone when this server is written again.
      default: break;
    }
  }
  // Runs after all present keys have been read, so a wrong type is reported before a missing
  // field. With only `id` given, the first gap is index 1 and the error is "missing field `name`".
  for (size_t i = 0; i < required.size(); ++i)
    if (!required[i]) return base::make_error("missing field `{}`", kServerKeys[i]);
  return s;
}

base::Result<SshRemoved> ssh_removed_from_value(const codec::Value& entry) {
  MIRVANE_TRY_STATUS(unique_keys(entry, "a removed server"));
  SshRemoved r;
  bool has_id = false, has_host = false;
  for (const auto& m : entry.as_object()) {
    const codec::Value& v = m.value;
    if (m.key == "id") {
      MIRVANE_TRY_STATUS(required_text(v, m.key, r.id));
      has_id = true;
    } else if (m.key == "host") {
      MIRVANE_TRY_STATUS(required_text(v, m.key, r.host));
      has_host = true;
    } else if (m.key == "user") {
      MIRVANE_TRY_STATUS(optional_text(v, m.key, r.user));
    } else if (m.key == "port") {
      MIRVANE_TRY_STATUS(port_of(v, r.port));
    } else if (m.key == "core") {
      MIRVANE_TRY_STATUS(core_of(v, r.core));
    }
  }
  if (!has_id) return base::make_error("missing field `id`");
  if (!has_host) return base::make_error("missing field `host`");
  return r;
}

std::string ssh_saved_to_json(const SshSaved& saved) {
  codec::Value doc = codec::Value::object();
  codec::Value servers = codec::Value::array();
  for (const SshServer& s : saved.servers) servers.push_back(server_file_json(s));
  // Kept entries go after the usable ones, so an entry set aside on reading may move down the
  // list, though its own content is unchanged.
  for (const codec::Value& k : saved.kept) servers.push_back(k);
  doc.set("servers", std::move(servers));
  if (!saved.removed.empty()) {
    codec::Value removed = codec::Value::array();
    for (const SshRemoved& r : saved.removed) removed.push_back(removed_json(r));
    doc.set("removed", std::move(removed));
  }
  auto text = codec::to_json(doc, codec::Style::indented);
  // Every text here came from valid UTF-8 JSON or a checked request.
  return text.ok() ? std::move(text).value() : std::string("{\n  \"servers\": []\n}");
}

base::Result<SshSaved> ssh_saved_from_json(std::string_view text,
                                           std::vector<codec::Value>* raw_servers) {
  // Repeated keys have to survive parsing, or unique_keys would have nothing to find here and in
  // the entries.
  MIRVANE_TRY(doc, codec::parse(text, codec::Keys::keep_repeated));
  if (!doc.is_object()) return base::make_error("ssh.json must hold an object");
  MIRVANE_TRY_STATUS(unique_keys(doc, "ssh.json"));
  SshSaved saved;
  for (const auto& m : doc.as_object()) {
    if (m.key != "servers" && m.key != "removed") continue;
    if (!m.value.is_array()) return base::make_error("`{}` must be an array", m.key);
    for (const codec::Value& e : m.value.as_array()) {
      if (m.key == "servers") {
        MIRVANE_TRY(server, ssh_server_from_value(e));
        saved.servers.push_back(std::move(server));
        // Added only once the entry has been read, so raw_servers[i] belongs to servers[i];
        // ssh_servers_read_file pairs them by index. If a later entry fails, the caller's vector
        // keeps what was added before.
        if (raw_servers) raw_servers->push_back(e);
      } else {
        MIRVANE_TRY(removed, ssh_removed_from_value(e));
        saved.removed.push_back(std::move(removed));
      }
    }
  }
  return saved;
}

base::Status ssh_server_validate(const SshServer& s) {
  // Trimming only serves to detect a blank name; the limit of 100 bytes applies to the name with
  // its spaces.
  if (base::trim_unicode_space(s.name).empty() || s.name.size() > 100)
    return check_failed("Give the server a name.");
  if (!host_like(s.host, 255)) return check_failed(kHostMessage);
  if (s.user && !host_like(*s.user, 100)) return check_failed(kHostMessage);
  if (s.port && *s.port == 0) return check_failed("The SSH port is a number from 1 to 65535.");
  // The password is not trimmed, as spaces may be part of it; the identity path below must hold
  // more than white space.
  if (s.auth == SshAuth::Password && (!s.password || s.password->empty()))
    return check_failed("Type the password.");
  if (s.auth == SshAuth::Identity &&
      (!s.identity_file || base::trim_unicode_space(*s.identity_file).empty()))
    return check_failed("Give the path of the identity file.");
  return {};
}

bool ssh_server_same_target(const SshServer& a, const SshServer& b) {
  // Optionals are compared as they stand, so an absent user differs from an empty one, and an
  // absent password from a present one.
  return a.host == b.host && a.user == b.user && a.port == b.port && a.auth == b.auth &&
         a.identity_file == b.identity_file && a.password == b.password;
}

bool ssh_same_host_target(std::string_view host_a, const std::optional<std::string>& user_a,
                          std::optional<uint16_t> port_a, std::string_view host_b,
                          const std::optional<std::string>& user_b, std::optional<uint16_t> port_b) {
  // The default applies to the port only: absent matches 22 but not 2222, while an absent user
  // matches only another absent user.
  return host_a == host_b && user_a == user_b && port_a.value_or(22) == port_b.value_or(22);
}

}  // namespace mirvane::core
