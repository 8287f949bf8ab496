// A thread: one conversation between the user and a coding agent, with its
// transcript. Its JSON form is the one the database, snapshots, the live
// feed and device sync share.
//
// A Thread is a plain value: copying it copies the transcript, the maps and
// the nested records.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/access_level.h"
#include "core/model/threads/chat.h"
#include "core/model/threads/chat_item.h"
#include "core/model/threads/worktree.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// How full the agent's context window was at the end of the last turn.
struct ContextUsage {
  std::uint64_t tokens = 0;
  std::optional<std::uint64_t> window;

  bool operator==(const ContextUsage&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ContextUsage", required("tokens", &ContextUsage::tokens),
                  defaulted("window", &ContextUsage::window).omit_if_none());
  }
};

// A map whose values are counts ("usize" in reading errors).
struct CountMapKind {
  using Map = std::map<std::string, std::uint64_t>;
  static bool read(base::codec::Value& v, Map& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, const Map& map) {
    base::codec::Codec<Map>::write(w, map);
  }
};

struct Thread {
  std::uint64_t id = 0;
  std::optional<std::string> creation_key;
  std::string title;
  std::optional<std::filesystem::path> project;
  // The device that runs the thread; none for this device.
  std::optional<std::string> machine;
  std::optional<std::string> machine_name;
  std::optional<std::string> workspace;
  std::string agent;
  AccessLevel access = AccessLevel::read_only;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // Agent -> that agent's own session id for this thread.
  std::map<std::string, std::string> native_ids;
  std::optional<std::string> session_epoch;
  // Agent -> number of items when that agent last finished a turn.
  std::map<std::string, std::uint64_t> seen;
  std::optional<Worktree> worktree;
  std::optional<std::string> start_branch;
  bool settled = false;
  std::optional<std::string> task;
  std::optional<ContextUsage> context;
  std::optional<std::string> bot;
  std::optional<Chat> group;
  // The group-chat thread this thread is a member of.
  std::optional<std::uint64_t> member_of;
  // The agent thread that started this one (set by the hub when a thread's
  // call makes it); none for the user's.
  std::optional<std::uint64_t> started_by;
  std::vector<ChatItem> items;
  // Unix seconds of the last change.
  std::uint64_t updated_at = 0;

  bool operator==(const Thread&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record(
        "Thread", required("id", &Thread::id),
        defaulted("creation_key", &Thread::creation_key).omit_if_none(),
        required("title", &Thread::title),
        // Optional in an object, but its element must be present in the
        // array form.
        optional("project", &Thread::project),
        defaulted("machine", &Thread::machine).omit_if_none(),
        defaulted("machine_name", &Thread::machine_name).omit_if_none(),
        defaulted("workspace", &Thread::workspace).omit_if_none(),
        required("agent", &Thread::agent), required("access", &Thread::access),
        defaulted("model", &Thread::model), defaulted("effort", &Thread::effort),
        defaulted("native_ids", &Thread::native_ids),
        defaulted("session_epoch", &Thread::session_epoch).omit_if_none(),
        defaulted<CountMapKind>("seen", &Thread::seen),
        defaulted("worktree", &Thread::worktree).omit_if_none(),
        defaulted("start_branch", &Thread::start_branch).omit_if_none(),
        defaulted("settled", &Thread::settled), defaulted("task", &Thread::task).omit_if_none(),
        defaulted("context", &Thread::context).omit_if_none(),
        defaulted("bot", &Thread::bot).omit_if_none(),
        defaulted("group", &Thread::group).omit_if_none(),
        defaulted("member_of", &Thread::member_of).omit_if_none(),
        required("items", &Thread::items), required("updated_at", &Thread::updated_at),
        // Last, so that the array form of older records reads as before.
        defaulted("started_by", &Thread::started_by).omit_if_none());
  }

  // Compact JSON text. Fails only on a path that is not valid UTF-8.
  base::Result<std::string> serialize() const { return base::codec::to_json(*this); }
  // The same as a JSON value (the database removes `items` from it).
  base::Result<base::codec::Value> serialize_value() const { return base::codec::to_value(*this); }
  // Object or array form; the first error ends the reading.
  static base::Result<Thread> from_json_value(base::codec::Value v) {
    return base::codec::from_value<Thread>(std::move(v));
  }
};

// A JSON array of threads; the first failing element fails the list.
base::Result<std::vector<Thread>> threads_from_json_value(base::codec::Value v);

}  // namespace mirvane::core
