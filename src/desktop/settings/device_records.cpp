/*
 * Turns the JSON replies of the device service into plain structs, refusing a reply whose known
 * members have the wrong shape. device_service_state_from_value looks up each member by key
 * through port_field, member and ssh_connections_field, collects the values in optionals, and
 * fills in defaults only after all of them have decoded. The three status types share
 * read_tagged_status, which the codec reaches through their codec_read. Failures come back as a
 * base::Error naming the member, so a caller gets either a complete state or a message.
 */
#include "desktop/settings/device_records.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// An externally tagged status whose variants are two bare names and a
// third carrying a text.
template <class Kind>
bool read_tagged_status(codec::Value& v, const std::array<std::string_view, 3>& names, Kind& kind, std::string& text,
                        codec::Ctx& ctx) {
  // The position of the matched name in `names` becomes the enum value, so each caller's array
  // must follow the order of its Kind enumerators. Only index 2 carries a payload: {"Failed":
  // "denied"} gives index 2 and text "denied", while a bare "Off" gives 0 and leaves `text`
  // untouched. `kind` is written last, once the payload has decoded.
  codec::External ext;
  if (!codec::read_external(v, names, ext, ctx)) return false;
  if (ext.index == 2) {
    if (!codec::external_newtype(ext, text, ctx)) return false;
  } else if (!codec::external_unit(ext, ctx)) {
    return false;
  }
  kind = static_cast<Kind>(ext.index);
  return true;
}

// An absent or null member counts as success and leaves `out` as it was, so the caller decides
// whether that is acceptable. The range test comes before the cast, which would otherwise wrap
// 70000 to 4464. Zero passes here.
base::Status port_field(const codec::Value& v, std::string_view key, std::optional<uint16_t>& out) {
  const codec::Value* f = v.find(key);
  if (!f || f->is_null()) return {};
  if (!f->is_u64() || f->as_u64() > 65535) return base::Error(fmt::format("devices.state: `{}` is not a port", key));
  out = static_cast<uint16_t>(f->as_u64());
  return {};
}

// A member decoded as T when present and not null.
template <class T>
base::Status member(const codec::Value& v, std::string_view key, std::optional<T>& out) {
  const codec::Value* f = v.find(key);
  if (!f || f->is_null()) return {};
  auto r = codec::from_value<T>(*f);
  // The codec's message is wrapped with the key, since on its own it tells what was wrong but not
  // which member held it.
  if (!r.ok()) return base::Error(fmt::format("devices.state: `{}`: {}", key, r.error().message()));
  out = std::move(r).value();
  return {};
}

// Both members are required for the record to decode, yet only `secs` is carried into the state.
struct InviteLeft {
  uint64_t secs = 0;
  uint64_t nanos = 0;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Duration", required("secs", &InviteLeft::secs), required("nanos", &InviteLeft::nanos));
  }
};

}  // namespace

bool HostStatus::codec_read(codec::Value& v, HostStatus& out, codec::Ctx& ctx) {
  static constexpr std::array<std::string_view, 3> names = {"Off", "On", "Failed"};
  return read_tagged_status(v, names, out.kind, out.text, ctx);
}

bool LoginStatus::codec_read(codec::Value& v, LoginStatus& out, codec::Ctx& ctx) {
  static constexpr std::array<std::string_view, 3> names = {"Idle", "Pending", "Failed"};
  return read_tagged_status(v, names, out.kind, out.text, ctx);
}

bool SshConnState::codec_read(codec::Value& v, SshConnState& out, codec::Ctx& ctx) {
  static constexpr std::array<std::string_view, 3> names = {"Connecting", "Connected", "Failed"};
  return read_tagged_status(v, names, out.kind, out.text, ctx);
}

namespace {

// One entry that does not decode fails the whole reply, and the message names its key as
// `ssh_connections.<id>`. An absent or null member leaves the map empty.
base::Status ssh_connections_field(const codec::Value& v, std::map<std::string, SshConnState>& out) {
  const codec::Value* f = v.find("ssh_connections");
  if (!f || f->is_null()) return {};
  if (!f->is_object()) return base::Error("devices.state: `ssh_connections` is not an object");
  for (const auto& m : f->as_object()) {
    auto r = codec::from_value<SshConnState>(m.value);
    if (!r.ok())
      return base::Error(fmt::format("devices.state: `ssh_connections.{}`: {}", m.key, r.error().message()));
    out[m.key] = std::move(r).value();
  }
  return {};
}

}  // namespace

base::Result<DeviceServiceState> device_service_state_from_value(const codec::Value& v) {
  if (!v.is_object()) return base::Error("devices.state: the reply is not an object");
  DeviceServiceState s;
  std::optional<uint16_t> default_port;
  std::optional<LoginStatus> login;
  std::optional<std::vector<PairRequest>> requests;
  std::optional<InviteLeft> invite_left;
  std::optional<uint64_t> verified;
  std::optional<bool> hosting, strict;
  // The braced list runs every decoder, left to right, before the loop looks at the first status.
  // With several bad members the error returned is therefore the one listed first here, whatever
  // their order in the reply.
  for (auto st : {port_field(v, "default_port", default_port), port_field(v, "configured_port", s.configured_port),
                  port_field(v, "port_override", s.port_override), port_field(v, "port", s.port),
                  member(v, "listen_error", s.listen_error), member(v, "account", s.account),
                  member(v, "login", login), member(v, "requests", requests), member(v, "invite_left", invite_left),
                  member(v, "verified", verified), member(v, "hosting", hosting), member(v, "strict", strict),
                  ssh_connections_field(v, s.ssh_connections)})
    if (!st.ok()) return std::move(st).error();
  // The only member that must be present; an explicit null is reported as missing too, because
  // port_field skips it.
  if (!default_port) return base::Error("devices.state: `default_port` is missing");
  s.default_port = *default_port;
  // A configured port of 0 is treated as none configured. The other ports keep a zero as received.
  if (s.configured_port == 0) s.configured_port.reset();
  if (login) s.login = std::move(*login);
  if (requests) s.requests = std::move(*requests);
  if (invite_left) s.invite_left_secs = invite_left->secs;
  s.verified = verified.value_or(0);
  s.hosting = hosting.value_or(false);
  s.strict = strict.value_or(false);
  return s;
}

base::Result<PairRequest> pair_request_from_value(codec::Value v) { return codec::from_value<PairRequest>(std::move(v)); }

base::Result<UpdateOutcome> update_outcome_from_value(codec::Value v) {
  return codec::from_value<UpdateOutcome>(std::move(v));
}

}  // namespace mirvane::desktop
