#include "zorbel/computer/helper_line.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "zorbel/base_names.h"

namespace zorbel {

namespace {

constexpr std::string_view kPermissionMissing = "permission_missing";

bool names_missing_permission(const Value* v) {
  return v != nullptr && v->is_string() && v->as_string().starts_with(kPermissionMissing);
}

bool denied(const Value* v) { return v != nullptr && v->is_string() && v->as_string() == "denied"; }

}  // namespace

Result<std::string> helper_request_line(Value request, uint64_t id) {
  if (!request.is_object()) return Error("a helper request is an object");
  request.set("id", Value(id));
  auto text = codec::to_json(request);
  if (!text.ok()) return std::move(text).error().context("helper request");
  std::string line = std::move(*text);
  line.push_back('\n');
  return line;
}

Result<Value> helper_reply_parse(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto parsed = codec::parse(line);
  if (!parsed.ok()) return std::move(parsed).error().context("helper reply");
  return std::move(*parsed);
}

Result<Value> helper_reply_outcome(const Value& reply) {
  const Value* ok = reply.is_object() ? reply.find("ok") : nullptr;
  if (ok != nullptr && ok->is_bool() && ok->as_bool()) {
    const Value* result = reply.find("result");
    return result != nullptr ? *result : Value();
  }
  const Value* error = reply.is_object() ? reply.find("error") : nullptr;
  if (error != nullptr && error->is_string()) return Error(error->as_string());
  return Error("computer use failed");
}

bool helper_reply_permission_missing(const Value& reply) {
  if (!reply.is_object()) return false;
  if (names_missing_permission(reply.find("error"))) return true;
  const Value* result = reply.find("result");
  if (result == nullptr || !result->is_object()) return false;
  const Value* warnings = result->find("warnings");
  if (warnings != nullptr && warnings->is_array())
    for (const auto& w : warnings->as_array())
      if (names_missing_permission(&w)) return true;
  return denied(result->find("accessibility")) || denied(result->find("screen_recording"));
}

}  // namespace zorbel
