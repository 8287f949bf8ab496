/*
 * Builds and reads the single-line JSON messages of the control protocol: commands, requests,
 * replies and endpoint records. The builders fill a command's fields, encode_command writes them
 * as an object, and encode_request puts token and thread in front of the same members. On the way
 * back decode_request takes those envelope keys and hands the whole object to decode_command,
 * which checks it against the table of kinds. Replies have their own pair of functions, with a
 * shortcut that skips parsing for large JSON values. Nothing here does I/O or keeps state between
 * calls.
 */
#include "core/links/control_socket/control_protocol.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/utf8.h"

#include <openssl/crypto.h>

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// How a command key is read.
enum class KeyType : uint8_t { text, any, text_or_null, command };
enum class Need : uint8_t { required, optional };

struct KeySpec {
  std::string_view key;
  KeyType type;
  Need need;
};

// Only the first `count` entries of `keys` are read; the rest of the four slots are empty filler,
// so `count` has to match the keys listed.
struct KindSpec {
  std::string_view cmd;
  std::array<KeySpec, 4> keys;
  size_t count;
};

constexpr KeySpec T(std::string_view k) { return {k, KeyType::text, Need::required}; }

// The decoder copies keys in the order given here, whatever order the sender used. The array size
// has to equal the number of rows: with a row too few, the last entry would have an empty `cmd`,
// and kind_of would accept an empty command name.
constexpr std::array<KindSpec, 15> kKinds = {{
    {"devices", {{{"format", KeyType::text, Need::optional}}}, 1},
    {"window", {}, 0},
    {"close_window", {}, 0},
    {"desktop", {{T("method"), {"params", KeyType::any, Need::required}}}, 2},
    {"shutdown", {}, 0},
    {"authorize",
     {{T("device"), {"action", KeyType::command, Need::required},
       {"reason", KeyType::text, Need::optional}}},
     3},
    {"approve_automation", {{T("kind"), T("target"), T("label"), T("tool")}}, 4},
    {"pair", {{T("code")}}, 1},
    {"pair_check", {{T("public_key")}}, 1},
    {"invite", {}, 0},
    {"requests", {}, 0},
    {"accept", {{T("query")}}, 1},
    {"call",
     {{{"device", KeyType::text_or_null, Need::optional},
       T("method"),
       {"params", KeyType::any, Need::optional}}},
     3},
    {"send", {{T("device"), T("local"), T("remote")}}, 3},
    {"fetch", {{T("device"), T("remote"), T("local")}}, 3},
}};

base::Error unreadable() { return base::make_error("not a request from this Mirvane"); }

const KindSpec* kind_of(std::string_view cmd) {
  for (const auto& k : kKinds)
    if (k.cmd == cmd) return &k;
  return nullptr;
}

// The one member named `key`; an error when it is given twice.
base::Result<const codec::Value*> member(const codec::Value& obj, std::string_view key) {
  // A missing key is a success holding null, so callers test the pointer as well as the result.
  // The pointer leads into `obj` and is good only as long as that value lives.
  const codec::Value* found = nullptr;
  for (const auto& m : obj.as_object()) {
    if (m.key != key) continue;
    if (found) return unreadable();
    found = &m.value;
  }
  return found;
}

base::Result<std::string> path_text(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (!base::is_valid_utf8(s)) return base::make_error("path contains invalid UTF-8 characters");
  return s;
}

}  // namespace

// A missing key and a value that is not a string both give the empty string; use find() where the
// difference matters.
std::string ControlCommand::text(std::string_view key) const {
  const auto* v = fields.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

ControlCommand command_unit(std::string_view cmd) { return ControlCommand{std::string(cmd)}; }

ControlCommand command_desktop(std::string_view method, codec::Value params) {
  ControlCommand c{"desktop"};
  c.fields.set("method", std::string(method));
  c.fields.set("params", std::move(params));
  return c;
}

ControlCommand command_call(const std::optional<std::string>& device, std::string_view method,
                            codec::Value params) {
  ControlCommand c{"call"};
  if (device) c.fields.set("device", *device);
  c.fields.set("method", std::string(method));
  c.fields.set("params", std::move(params));
  return c;
}

base::Result<ControlCommand> command_send(std::string_view device, const std::filesystem::path& local,
                                          std::string_view remote) {
  MIRVANE_TRY(l, path_text(local));
  ControlCommand c{"send"};
  c.fields.set("device", std::string(device));
  c.fields.set("local", std::move(l));
  c.fields.set("remote", std::string(remote));
  return c;
}

base::Result<ControlCommand> command_fetch(std::string_view device, std::string_view remote,
                                           const std::filesystem::path& local) {
  MIRVANE_TRY(l, path_text(local));
  ControlCommand c{"fetch"};
  c.fields.set("device", std::string(device));
  c.fields.set("remote", std::string(remote));
  c.fields.set("local", std::move(l));
  return c;
}

// The inner command is flattened to one object with `cmd` beside its own keys, the same shape
// decode_command reads when it meets a key of type `command`.
ControlCommand command_authorize(std::string_view device, const ControlCommand& action) {
  ControlCommand c{"authorize"};
  c.fields.set("device", std::string(device));
  codec::Value a = codec::Value::object();
  a.set("cmd", action.cmd);
  for (const auto& m : action.fields.as_object()) a.set(m.key, m.value);
  c.fields.set("action", std::move(a));
  return c;
}

ControlCommand command_approve_automation(std::string_view kind, std::string_view target,
                                          std::string_view label, std::string_view tool) {
  ControlCommand c{"approve_automation"};
  c.fields.set("kind", std::string(kind));
  c.fields.set("target", std::string(target));
  c.fields.set("label", std::string(label));
  c.fields.set("tool", std::string(tool));
  return c;
}

// Nothing here checks that `key` belongs to `cmd`; a wrong pair is encoded all the same and
// refused by decode_command, which then misses the required key.
ControlCommand command_with_text(std::string_view cmd, std::string_view key, std::string_view value) {
  ControlCommand c{std::string(cmd)};
  c.fields.set(std::string(key), std::string(value));
  return c;
}

base::Result<std::string> encode_command(const ControlCommand& c) {
  std::string out;
  out.reserve(128);
  out += "{\"cmd\":";
  codec::append_json_string(out, c.cmd);
  for (const auto& m : c.fields.as_object()) {
    out += ',';
    codec::append_json_string(out, m.key);
    out += ':';
    MIRVANE_TRY(text, codec::to_json(m.value));
    out += text;
  }
  out += '}';
  // Field values report bad text through to_json above, but the name was appended without a result
  // to test, so it is checked on its own.
  if (!base::is_valid_utf8(c.cmd)) return base::Error(codec::kTextNotUtf8);
  return out;
}

base::Result<std::string> encode_request(std::string_view token, std::optional<uint64_t> thread,
                                         const ControlCommand& c, ReplyForm reply) {
  MIRVANE_TRY(body, encode_command(c));
  std::string out;
  // Besides the body and an unescaped token, the envelope adds at most 57 bytes: 20 digits of
  // thread, the "reply" member, the other keys and punctuation, less the body's dropped brace.
  out.reserve(body.size() + token.size() + 64);
  out += "{\"token\":";
  codec::append_json_string(out, token);
  out += ",\"thread\":";
  out += thread ? std::to_string(*thread) : std::string("null");
  if (reply == ReplyForm::json) out += ",\"reply\":\"json\"";
  out += ',';
  // Skips the body's opening brace so that its members continue the envelope, and its closing
  // brace ends the line. With token "t" and the command "window" the result is
  // {"token":"t","thread":null,"cmd":"window"}. The comma before it is right because a body always
  // has at least `cmd`.
  out.append(body, 1, std::string::npos);
  out += '\n';
  return out;
}

// Keys the table does not name are ignored, not refused. That lets decode_request pass the whole
// request object, with token, thread and reply still in it, and they stay out of the result's
// fields.
base::Result<ControlCommand> decode_command(const codec::Value& obj) {
  if (!obj.is_object()) return unreadable();
  MIRVANE_TRY(cmd, member(obj, "cmd"));
  if (!cmd || !cmd->is_string()) return unreadable();
  const KindSpec* kind = kind_of(cmd->as_string());
  if (!kind) return unreadable();
  ControlCommand out{cmd->as_string()};
  for (size_t i = 0; i < kind->count; ++i) {
    const KeySpec& k = kind->keys[i];
    MIRVANE_TRY(v, member(obj, k.key));
    if (!v) {
      if (k.need == Need::required) return unreadable();
      continue;
    }
    switch (k.type) {
      case KeyType::text:
        if (!v->is_string()) return unreadable();
        out.fields.set(std::string(k.key), *v);
        break;
      case KeyType::text_or_null:
        // A null is dropped as if the key were absent, so a `device` found in the decoded fields
        // is sure to be a string.
        if (v->is_null()) break;
        if (!v->is_string()) return unreadable();
        out.fields.set(std::string(k.key), *v);
        break;
      case KeyType::any:
        // Repeated keys stay, so the readers of the params can refuse them.
        out.fields.set(std::string(k.key), *v);
        break;
      case KeyType::command: {
        // The nested command passes the same checks and is rebuilt from the result, so keys
        // unknown to its kind do not survive inside `action`.
        MIRVANE_TRY(inner, decode_command(*v));
        codec::Value a = codec::Value::object();
        a.set("cmd", inner.cmd);
        for (auto& m : inner.fields.as_object()) a.set(m.key, std::move(m.value));
        out.fields.set(std::string(k.key), std::move(a));
        break;
      }
    }
  }
  return out;
}

std::string encode_socket(const ControlSocket& s) {
  std::string out = "{\"port\":" + std::to_string(s.port) + ",\"token\":";
  codec::append_json_string(out, s.token);
  // An empty path is left out, since decode_socket refuses a path that is present but not
  // absolute, and the empty one is not.
  if (!s.path.empty()) {
    out += ",\"path\":";
    codec::append_json_string(out, s.path.string());
  }
  out += "}";
  return out;
}

base::Result<ControlSocket> decode_socket(std::string_view text) {
  auto v = codec::parse(text, codec::Keys::keep_repeated);
  if (!v.ok() || !v.value().is_object()) return base::make_error("not an endpoint file");
  MIRVANE_TRY(port, member(v.value(), "port"));
  MIRVANE_TRY(token, member(v.value(), "token"));
  // The range is tested before the cast to 16 bits below; 65536 would otherwise become port 0.
  if (!port || !port->is_u64() || port->as_u64() > 65535 || !token || !token->is_string())
    return base::make_error("not an endpoint file");
  MIRVANE_TRY(path, member(v.value(), "path"));
  if (path && (!path->is_string() || !std::filesystem::path(path->as_string()).is_absolute()))
    return base::make_error("not an endpoint file");
  return ControlSocket{static_cast<uint16_t>(port->as_u64()), token->as_string(),
                       path ? std::filesystem::path(path->as_string()) : std::filesystem::path()};
}

// The token is only copied out here; comparing it, with control_token_equal, is up to the caller.
// A missing thread counts the same as null.
base::Result<ControlRequest> decode_request(std::string_view line) {
  auto parsed = codec::parse(line, codec::Keys::keep_repeated);
  if (!parsed.ok() || !parsed.value().is_object()) return unreadable();
  const codec::Value& obj = parsed.value();
  ControlRequest r;
  MIRVANE_TRY(token, member(obj, "token"));
  if (!token || !token->is_string()) return unreadable();
  r.token = token->as_string();
  MIRVANE_TRY(thread, member(obj, "thread"));
  if (thread && !thread->is_null()) {
    if (!thread->is_u64()) return unreadable();
    r.thread = thread->as_u64();
  }
  MIRVANE_TRY(form, member(obj, "reply"));
  // Another word is a form of a later build: this one answers with "text".
  if (form && form->is_string() && form->as_string() == "json") r.reply = ReplyForm::json;
  MIRVANE_TRY(command, decode_command(obj));
  r.cmd = command.cmd;
  if (r.cmd == "call" || r.cmd == "desktop") {
    r.method = command.text("method");
    // Copied, so the command keeps its own params. A `call` sent without params leaves the default
    // value in `r.params`.
    if (const auto* p = command.find("params")) r.params = *p;
  }
  if (r.cmd == "call") {
    if (const auto* d = command.find("device")) r.device = d->as_string();
  }
  // Moved last, because the lines above still read from `command`.
  r.command = std::move(command);
  return r;
}

base::Result<std::string> encode_call(std::string_view token, std::string_view method,
                                      const codec::Value& params, std::optional<uint64_t> thread) {
  return encode_request(token, thread, command_call(std::nullopt, method, params));
}

base::Result<std::string> encode_desktop(std::string_view token, std::string_view method,
                                         const codec::Value& params) {
  return encode_request(token, std::nullopt, command_desktop(method, params));
}

std::string encode_shutdown(std::string_view token) {
  // The result is taken without a test: encoding fails only on a bad field value or a name that is
  // not UTF-8, and this command has no fields and an ASCII name.
  return *encode_request(token, std::nullopt, command_unit("shutdown"));
}

namespace {

// How the service's own writer begins a successful "json" reply.
constexpr std::string_view kJsonReplyHead = "{\"ok\":true,\"json\":";

}  // namespace

std::string encode_reply(bool ok, std::string_view text, ReplyForm form) {
  std::string out;
  // A failure takes the other branch even when JSON was asked for, as its text is a message and
  // not a JSON value.
  if (ok && form == ReplyForm::json) {
    out.reserve(kJsonReplyHead.size() + text.size() + 2);
    out += kJsonReplyHead;
    out += text;
  } else {
    out.reserve(text.size() + 32);
    out += ok ? "{\"ok\":true,\"text\":" : "{\"ok\":false,\"text\":";
    codec::append_json_string(out, text);
  }
  out += "}\n";
  return out;
}

// For {"ok":true,"json":[1]}, 22 bytes long, the head takes 18 and the last brace 1, which leaves
// the 3 bytes [1]. With no value between head and brace the size test fails, and the line goes to
// the parser, which rejects it. The cut runs to the final brace, so the writer must put nothing
// after the value.
base::Result<ControlReply> decode_reply(std::string_view line) {
  // The service's "json" reply: its value is cut out, unread.
  if (line.starts_with(kJsonReplyHead) && line.size() > kJsonReplyHead.size() + 1 && line.back() == '}')
    return ControlReply{true, std::string(line.substr(kJsonReplyHead.size(), line.size() - kJsonReplyHead.size() - 1))};
  auto v = codec::parse(line, codec::Keys::keep_repeated);
  if (!v.ok() || !v.value().is_object()) return base::Error(kServiceClosedConnection);
  // The results are kept and tested together instead of returned at once, so that a repeated key
  // gives the closed-connection error and not member's message about requests.
  auto ok = member(v.value(), "ok");
  auto text = member(v.value(), "text");
  auto json = member(v.value(), "json");
  if (!ok.ok() || !text.ok() || !json.ok() || !ok.value() || !ok.value()->is_bool())
    return base::Error(kServiceClosedConnection);
  if (text.value() && text.value()->is_string() && !json.value())
    // The one "text" member, moved out: a reply may hold megabytes.
    return ControlReply{ok.value()->as_bool(), std::move(v.value().find("text")->as_string())};
  // A "json" reply another writer spaced differently: its value, written again.
  if (json.value() && !text.value()) {
    auto written = codec::to_json(*json.value());
    if (written.ok()) return ControlReply{ok.value()->as_bool(), std::move(written).value()};
  }
  // Reached by an object with a valid `ok` but neither form, such as {"ok":true}, and by one that
  // carries both "text" and "json".
  return base::make_error("Mirvane answered in a form this build does not read; update Mirvane");
}

bool control_token_equal(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes one length for both buffers, so unequal sizes have to be turned away first
  // or it would read past the shorter token.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mirvane::core
