#include "core/model/threads/thread_copies.h"

#include "base/codec/codec.h"

#include <array>
#include <string_view>

namespace mirvane::core {

namespace {

// The fields a thread's summary holds, from `t` into `c`.
void copy_summary_fields(const Thread& t, Thread& c) {
  c.id = t.id;
  c.creation_key = t.creation_key;
  c.title = t.title;
  c.project = t.project;
  c.machine = t.machine;
  c.machine_name = t.machine_name;
  c.workspace = t.workspace;
  c.agent = t.agent;
  c.access = t.access;
  c.model = t.model;
  c.effort = t.effort;
  c.session_epoch = t.session_epoch;
  c.start_branch = t.start_branch;
  c.settled = t.settled;
  c.task = t.task;
  c.bot = t.bot;
  c.member_of = t.member_of;
  c.started_by = t.started_by;
  c.updated_at = t.updated_at;
}

}  // namespace

namespace {

// Every field but the items and the group chat state.
Thread without_items_or_group(const Thread& t) {
  Thread c;
  copy_summary_fields(t, c);
  c.native_ids = t.native_ids;
  c.seen = t.seen;
  c.worktree = t.worktree;
  c.context = t.context;
  return c;
}

}  // namespace

Thread thread_without_items(const Thread& t) {
  Thread c = without_items_or_group(t);
  c.group = t.group;
  return c;
}

void thread_assign_without_items(Thread& to, const Thread& from) {
  Thread c = without_items_or_group(from);
  c.items = std::move(to.items);
  c.group = std::move(to.group);
  if (!from.group) c.group.reset();
  else if (!c.group) c.group = from.group;
  else c.group->value.assign_changed(from.group->value);
  to = std::move(c);
}

base::Result<std::string> thread_summary_to_json(const Thread& thread) {
  static constexpr std::array<std::string_view, 18> kKeys = {
      "id",      "creation_key", "title",         "project",     "machine",
      "machine_name", "workspace", "agent",       "access",      "model",
      "effort",  "session_epoch", "start_branch", "settled",     "task",
      "bot",     "member_of",    "updated_at"};
  // The summary fields only: the nested maps and the group chat are not
  // part of it, so they are not encoded.
  Thread head;
  copy_summary_fields(thread, head);
  auto full = head.serialize_value();
  if (!full.ok()) return std::move(full).error();
  base::codec::Value out = base::codec::Value::object();
  for (auto key : kKeys)
    if (const auto* v = full->find(key)) out.set(std::string(key), *v);
  return base::codec::to_json(out);
}

Patch thread_patch_of(const Thread& t) {
  return Patch{t.title, t.workspace, t.agent, t.model, t.effort, t.access, t.settled};
}

}  // namespace mirvane::core
