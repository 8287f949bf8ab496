#include "core/links/browser_bridge/bridge_line.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/utf8.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

const std::string* text_at(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

std::string compact(const codec::Value& v) {
  auto text = codec::to_json(v);
  return text.ok() ? std::move(text).value() : std::string("null");
}

ExtensionReply result_reply(const codec::Value& msg) {
  const codec::Value* error = msg.find("error");
  if (error && !error->is_null()) {
    if (auto read = extension_error_from_value(*error)) return ExtensionReply(std::move(*read));
    ExtensionError e;
    e.code = "failed";
    e.message = compact(*error);
    return ExtensionReply(std::move(e));
  }
  const codec::Value* result = msg.find("result");
  codec::Value value;
  if (result) value = *result;
  return ExtensionReply(std::move(value));
}

ExtensionInfo hello_info(const codec::Value& msg) {
  ExtensionInfo info;
  const codec::Value* protocol = msg.find("protocol");
  info.protocol = protocol && protocol->is_u64() ? static_cast<uint32_t>(protocol->as_u64()) : 0;
  if (const std::string* b = text_at(msg, "browser")) info.browser = *b;
  if (const std::string* v = text_at(msg, "extension_version")) info.extension_version = *v;
  return info;
}

}  // namespace

BridgeLine bridge_line_read(std::string_view line) {
  BridgeLine out;
  auto parsed = codec::parse(base::trim_unicode_space(line), codec::Keys::keep_repeated);
  if (!parsed.ok() || !parsed->is_object()) return out;
  const std::string* type = text_at(*parsed, "type");
  if (!type) return out;
  if (*type == "result") {
    const std::string* id = text_at(*parsed, "id");
    if (!id) return out;
    out.kind = BridgeLine::Kind::result;
    out.id = *id;
    out.reply = result_reply(*parsed);
  } else if (*type == "hello") {
    out.kind = BridgeLine::Kind::hello;
    out.hello = hello_info(*parsed);
  } else if (*type == "stopped") {
    const std::string* session = text_at(*parsed, "session");
    if (!session) return out;
    out.kind = BridgeLine::Kind::stopped;
    out.session = *session;
  }
  return out;
}

}  // namespace mirvane::core
