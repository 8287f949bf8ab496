/*
 * Writes and reads the one-line JSON messages of the control protocol and the endpoint file's
 * content. The encoders build their text by hand in a fixed key order and escape strings through
 * the codec. The decoders parse with repeated keys kept and fetch each member through one helper,
 * which refuses a key given twice; unknown members are ignored. No state is shared, so the
 * functions can be called in any order.
 */
#include "core/control/control_protocol.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <openssl/crypto.h>

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Tags are compared whole and by case, so `Shutdown` and `close-window` are both refused.
constexpr std::array<std::string_view, 15> kTags = {
    "devices", "window", "close_window", "desktop", "shutdown", "authorize", "approve_automation",
    "pair",    "pair_check", "invite",   "requests", "accept",  "call",      "send",
    "fetch"};

base::Error unreadable() { return base::make_error("not a request from this Mirvane"); }

// The one member named `key`; an error when it is given twice.
base::Result<const codec::Value*> member(const codec::Value& obj, std::string_view key) {
  // The loop runs to the end even after a match, because only a full pass can reveal a repeat. A
  // missing key gives a null pointer, not an error, so callers decide whether it is required. The
  // pointer leads into `obj`, which must outlive it.
  const codec::Value* found = nullptr;
  for (const auto& m : obj.as_object()) {
    if (m.key != key) continue;
    if (found) return unreadable();
    found = &m.value;
  }
  return found;
}

// Leaves the JSON object open: the caller adds its own members, then the closing brace and the
// newline that ends the line.
std::string head(std::string_view token, std::string_view cmd) {
  std::string out = "{\"token\":";
  codec::append_json_string(out, token);
  out += ",\"thread\":null,\"cmd\":";
  codec::append_json_string(out, cmd);
  return out;
}

// The line of a command with a method and params. Params that cannot be
// written are an error, never "null" in their place.
base::Result<std::string> method_line(std::string_view token, std::string_view cmd,
                                      std::string_view method, const codec::Value& params) {
  // The method is checked here because append_json_string returns no error to test; text inside
  // the params is covered by the to_json call that follows.
  if (!base::is_valid_utf8(method)) return base::Error(codec::kTextNotUtf8);
  MIRVANE_TRY(params_text, codec::to_json(params));
  std::string out = head(token, cmd);
  out += ",\"method\":";
  codec::append_json_string(out, method);
  out += ",\"params\":" + params_text + "}\n";
  return out;
}

}  // namespace

std::string encode_socket(const ControlSocket& s) {
  std::string out = "{\"port\":" + std::to_string(s.port) + ",\"token\":";
  codec::append_json_string(out, s.token);
  out += "}";
  return out;
}

base::Result<ControlSocket> decode_socket(std::string_view text) {
  auto v = codec::parse(text, codec::Keys::keep_repeated);
  if (!v.ok() || !v.value().is_object()) return base::make_error("not an endpoint file");
  MIRVANE_TRY(port, member(v.value(), "port"));
  MIRVANE_TRY(token, member(v.value(), "token"));
  // The range check must come before the cast to 16 bits: 70000 would otherwise wrap to port 4464.
  // is_u64 turns away negative numbers and strings. Port 0 passes.
  if (!port || !port->is_u64() || port->as_u64() > 65535 || !token || !token->is_string())
    return base::make_error("not an endpoint file");
  return ControlSocket{static_cast<uint16_t>(port->as_u64()), token->as_string()};
}

base::Result<ControlRequest> decode_request(std::string_view line) {
  // With repeated keys kept, member() can see both copies of a key; a parser that merged them
  // would hide the conflict.
  auto parsed = codec::parse(line, codec::Keys::keep_repeated);
  if (!parsed.ok() || !parsed.value().is_object()) return unreadable();
  const codec::Value& obj = parsed.value();
  ControlRequest r;
  MIRVANE_TRY(token, member(obj, "token"));
  if (!token || !token->is_string()) return unreadable();
  r.token = token->as_string();
  MIRVANE_TRY(thread, member(obj, "thread"));
  // A missing thread and an explicit null both leave the field empty, while 0 is stored as an id.
  // Negative, fractional and quoted numbers are refused.
  if (thread && !thread->is_null()) {
    if (!thread->is_u64()) return unreadable();
    r.thread = thread->as_u64();
  }
  MIRVANE_TRY(cmd, member(obj, "cmd"));
  if (!cmd || !cmd->is_string()) return unreadable();
  bool known = false;
  for (auto t : kTags) known = known || t == cmd->as_string();
  if (!known) return unreadable();
  r.cmd = cmd->as_string();
  // Other commands keep an empty method and null params even if the line carries these keys.
  if (r.cmd == "call" || r.cmd == "desktop") {
    MIRVANE_TRY(method, member(obj, "method"));
    if (!method || !method->is_string()) return unreadable();
    r.method = method->as_string();
    MIRVANE_TRY(params, member(obj, "params"));
    // `desktop` must carry params (null allowed); `call` may leave them out.
    if (!params && r.cmd == "desktop") return unreadable();
    // Repeated keys stay, so the readers of the params can refuse them.
    if (params) r.params = *params;
  }
  // The device is read for `call` alone; missing and null both leave it empty, and an empty string
  // is kept as given.
  if (r.cmd == "call") {
    MIRVANE_TRY(device, member(obj, "device"));
    if (device && !device->is_null()) {
      if (!device->is_string()) return unreadable();
      r.device = device->as_string();
    }
  }
  return r;
}

base::Result<std::string> encode_call(std::string_view token, std::string_view method,
                                      const codec::Value& params) {
  return method_line(token, "call", method, params);
}

base::Result<std::string> encode_desktop(std::string_view token, std::string_view method,
                                         const codec::Value& params) {
  return method_line(token, "desktop", method, params);
}

std::string encode_shutdown(std::string_view token) { return head(token, "shutdown") + "}\n"; }

std::string encode_reply(bool ok, std::string_view text) {
  std::string out = ok ? "{\"ok\":true,\"text\":" : "{\"ok\":false,\"text\":";
  codec::append_json_string(out, text);
  out += "}\n";
  return out;
}

base::Result<ControlReply> decode_reply(std::string_view line) {
  auto v = codec::parse(line, codec::Keys::keep_repeated);
  // An empty line, broken JSON and a reply with a missing, repeated or wrongly typed member all
  // give this same error, so a caller needs to handle just one kind of bad reply.
  if (!v.ok() || !v.value().is_object()) return base::make_error("Mirvane closed the connection");
  auto ok = member(v.value(), "ok");
  auto text = member(v.value(), "text");
  if (!ok.ok() || !text.ok() || !ok.value() || !ok.value()->is_bool() || !text.value() ||
      !text.value()->is_string())
    return base::make_error("Mirvane closed the connection");
  return ControlReply{ok.value()->as_bool(), text.value()->as_string()};
}

bool control_token_equal(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same number of bytes from both buffers, so unequal lengths must be
  // ruled out first or it would run past the shorter one. For equal lengths its time does not
  // depend on where the bytes differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mirvane::core
