/*
 * Finds the device port from an environment variable, a JSON setting file or a default chosen by
 * the home folder's name, and derives device ids and handshake prologues. Each port source is a
 * separate function, and the variable and the file give none when they hold nothing usable, so a
 * caller can move on to the next. Functions that take a home folder do the work; their plain
 * counterparts pass the app's own.
 */
#include "core/links/peer/peer_port.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/paths.h"
#include "platform/env/env.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <system_error>

namespace mirvane::core::peer {

// Trimming gives a key pasted with surrounding spaces the same id. The result has 21 characters:
// five for "peer:" and 16 hex digits.
std::string peer_device_id(std::string_view key_text) {
  std::string_view t = base::trim_unicode_space(key_text);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(t.data()), t.size(), digest);
  std::string out = "peer:";
  for (int i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// The label fills bytes 0 to 15, its trailing space included, and the mode takes byte 16. Both
// ends of a Noise handshake must use the same prologue or it fails.
std::array<uint8_t, 17> peer_noise_prologue(uint8_t mode) {
  static constexpr std::string_view kLabel = "mirvane-peer/v1 ";
  std::array<uint8_t, 17> out{};
  for (size_t i = 0; i < kLabel.size(); ++i) out[i] = static_cast<uint8_t>(kLabel[i]);
  out[16] = mode;
  return out;
}

uint16_t peer_port_default_for(const std::filesystem::path& home) {
  std::string last = home.filename().string();
  // A path ending in a slash has an empty filename: "x/app-dev/" gives "", and its parent then
  // gives "app-dev".
  if (last.empty()) last = home.parent_path().filename().string();  // "a/b/" form
  return last.size() >= 4 && last.ends_with("-dev") ? kPeerPortDev : kPeerPort;
}

uint16_t peer_port_default() { return peer_port_default_for(app_home_dir()); }

std::optional<uint16_t> parse_port_env(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so v never exceeds 655359 and cannot overflow; "65536" is refused
    // at its last digit.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

std::optional<uint16_t> peer_port_env() {
  auto v = platform::env("MIRVANE_PEER_PORT");
  // An unset variable, bad UTF-8 and an unparsable number all give none, without a message.
  if (!v || !base::is_valid_utf8(*v)) return std::nullopt;
  return parse_port_env(*v);
}

namespace {
struct PortSetting {
  static bool codec_read(base::codec::Value& v, PortSetting& out, base::codec::Ctx& ctx) {
    if (v.is_null()) return true;
    uint16_t port = 0;
    if (!U16KindRead(v, port, ctx)) return false;
    // Zero passes the 16-bit range check, so it is refused here.
    if (port == 0) return ctx.invalid_value(v, "a port from 1 to 65535");
    out.port = port;
    return true;
  }
  template <class W>
  static void codec_write(W& w, const PortSetting& s) {
    if (s.port) w.u64(*s.port);
    else w.null();
  }
  static bool U16KindRead(base::codec::Value& v, uint16_t& out, base::codec::Ctx& ctx) {
    if (v.is_u64()) {
      // Tested before the cast, which would turn 65536 into 0.
      if (v.as_u64() > 65535) return ctx.invalid_value(v, "a port from 1 to 65535");
      out = static_cast<uint16_t>(v.as_u64());
      return true;
    }
    // A signed integer is reported as a bad value, other kinds such as strings as a wrong type.
    if (v.is_i64()) return ctx.invalid_value(v, "a port from 1 to 65535");
    return ctx.invalid_type(v, "a port from 1 to 65535");
  }
  std::optional<uint16_t> port;
};
}  // namespace

base::Result<std::optional<uint16_t>> parse_port_setting(std::string_view text) {
  if (!base::is_valid_utf8(text)) return base::Error("the setting is not UTF-8 text");
  auto s = base::codec::from_json<PortSetting>(text);
  if (!s) return std::move(s).error();
  return s->port;
}

std::optional<uint16_t> peer_port_configured_in(const std::filesystem::path& home) {
  const auto path = home / "peer-port.json";
  std::error_code ec;
  // Does not follow links, so a dangling link counts as present and its failed read is logged.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return std::nullopt;
  auto text = base::read_file(path);
  if (!text) {
    base::diag("cannot read device port setting: " + text.error().full());
    return std::nullopt;
  }
  auto port = parse_port_setting(*text);
  if (!port) {
    base::diag("invalid device port setting: " + port.error().full());
    return std::nullopt;
  }
  // Still none when the file holds null, which is a valid setting and is not logged.
  return *port;
}

std::optional<uint16_t> peer_port_configured() { return peer_port_configured_in(app_home_dir()); }

base::Status peer_port_save_in(const std::filesystem::path& home, std::optional<uint16_t> port) {
  // The reader refuses 0, so it is saved as null.
  if (port && *port == 0) port.reset();
  if (auto dir = base::create_private_dir(home); !dir) return dir;
  return base::write_file_atomic(home / "peer-port.json",
                                 port ? fmt::format("{}", *port) : std::string("null"), 0600);
}

base::Status peer_port_save(std::optional<uint16_t> port) {
  return peer_port_save_in(app_home_dir(), port);
}

}  // namespace mirvane::core::peer
