#include "device_cli/task_ops.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "device_cli/service_call.h"
#include "core/model/i18n/i18n.h"

#include <charconv>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

codec::Value id_params(const std::string& id, TaskThread thread) {
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(id));
  if (thread) p.set("thread", codec::Value(*thread));
  return p;
}

codec::Value target(std::string_view kind, std::optional<codec::Value> thread) {
  codec::Value t = codec::Value::object();
  t.set("kind", codec::Value(kind));
  if (thread) t.set("thread", std::move(*thread));
  return t;
}

}  // namespace

base::Result<codec::Value> task_ops_list(const TaskDevice& device, TaskThread thread, bool all) {
  codec::Value p = codec::Value::object();
  p.set("all", codec::Value(all));
  if (thread) p.set("thread", codec::Value(*thread));
  return device_call(device, "tasks.list", p);
}

base::Result<codec::Value> task_ops_create(const TaskDevice& device, const codec::Value& params) {
  return device_call(device, "tasks.create", params);
}

base::Result<codec::Value> task_ops_update(const TaskDevice& device, const codec::Value& params) {
  return device_call(device, "tasks.update", params);
}

base::Result<codec::Value> task_ops_delete(const TaskDevice& device, const std::string& id, TaskThread thread) {
  return device_call(device, "tasks.delete", id_params(id, thread));
}

base::Result<codec::Value> task_ops_run(const TaskDevice& device, const std::string& id, TaskThread thread) {
  return device_call(device, "tasks.run", id_params(id, thread));
}

base::Result<codec::Value> parse_task_target(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t == "new" || t == "new_thread") return target("new_thread", std::nullopt);
  if (t.starts_with("thread:")) {
    auto n = base::parse_u64_decimal(t.substr(7));
    if (!n)
      return base::Error(i18n_translate_fmt("thread target expects a numeric id: {target}", {{"target", t}}));
    return target("thread", codec::Value(*n));
  }
  if (t.starts_with("bot:")) {
    if (t.size() == 4) return base::Error(i18n_translate_owned("bot target expects a bot id"));
    return target("bot", codec::Value(t.substr(4)));
  }
  if (t.starts_with("group:")) {
    if (t.size() == 6) return base::Error(i18n_translate_owned("group target expects a group id"));
    return target("group", codec::Value(t.substr(6)));
  }
  return base::Error(i18n_translate_fmt(
      "invalid --target '{target}' (expected new, thread:<id>, bot:<id>, or group:<id>)", {{"target", t}}));
}

}  // namespace mirvane::core
