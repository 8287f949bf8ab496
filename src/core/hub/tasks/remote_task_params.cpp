/*
 * Builds the JSON parameters for updating or creating a task on another device. Both calls share
 * one helper for the common fields, so these keep the same order; an update puts the id before
 * them and a create adds the run settings after them.
 */
#include "core/hub/tasks/remote_task_params.h"

#include "base/codec/codec.h"
#include "base/utf8.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A record that cannot be encoded becomes null instead of an error.
codec::Value json_of(const auto& record) {
  auto v = codec::to_value(record);
  return v.ok() ? std::move(v).value() : codec::Value();
}

codec::Value opt_text(const std::optional<std::string>& v) {
  return v ? codec::Value(*v) : codec::Value();
}

void put_task_fields(codec::Value& p, const ScheduledTask& t) {
  p.set("title", codec::Value(t.title));
  p.set("prompt", codec::Value(t.prompt));
  p.set("schedule", json_of(t.schedule));
  p.set("target", json_of(t.target));
  p.set("enabled", codec::Value(t.enabled));
  p.set("fresh", codec::Value(t.fresh));
  // Any policy other than Skip is written as "once".
  p.set("missed", codec::Value(std::string(t.missed == Missed::Skip ? "skip" : "once")));
}

}  // namespace

codec::Value remote_update_params(const ScheduledTask& t) {
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(t.id));
  put_task_fields(p, t);
  return p;
}

base::Result<codec::Value> remote_create_params(const ScheduledTask& t) {
  codec::Value p = codec::Value::object();
  put_task_fields(p, t);
  const RunContext& c = t.context;
  if (c.project) {
    std::string folder = c.project->string();
    // Checked before the folder is put in the object: a path may hold arbitrary bytes, while JSON
    // text has to be valid UTF-8.
    if (!base::is_valid_utf8(folder)) return base::Error("path contains invalid UTF-8 characters");
    p.set("project", codec::Value(std::move(folder)));
  } else {
    p.set("project", codec::Value());
  }
  p.set("workspace", opt_text(c.workspace));
  p.set("agent", codec::Value(c.agent));
  p.set("access", codec::Value(access_level_string(c.access)));
  p.set("model", opt_text(c.model));
  p.set("effort", opt_text(c.effort));
  return p;
}

}  // namespace mirvane::core
