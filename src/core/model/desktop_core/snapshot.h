// The `Snapshot`: the service's answer to the desktop's "snapshot" request,
// the whole hub state or what changed since a revision the desktop names.
// Written with the keys in the order below, all 32 of them but `withheld`
// when no thread's items are withheld (so a desktop that never asks for
// withholding gets the 31 keys it knows); read from an object (keys in
// any order, unknown keys skipped, a repeated key an error, a missing
// required key an error naming it) or from an array of the values in field
// order, whose tail from `bots_unsupported` on may be left off. Eleven keys
// read as empty when absent: `bots`, `groups`, `member_turns`,
// `active_peer_exchanges`, `group_queued`, `cloud_running`,
// `bots_unsupported`, `unloaded_remote`, `loading_remote`, `load_errors`,
// `withheld`.
//
// Maps keyed by a thread id carry the id's decimal text as the key; sets
// and maps are written in no defined order.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "core/model/desktop_core/hub_event.h"
#include "core/model/threads/feed_records.h"
#include "core/model/devices/device_entry.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/peer_exchange.h"
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"
#include "zorbel/protocol/agent_info.h"
#include "zorbel/protocol/background_task.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::core {

// One device's agents, or why it could not list them: written
// [device or null, {"Ok": [AgentInfo...]} or {"Err": text}].
struct AgentListing {
  std::optional<std::string> device;
  std::variant<std::vector<zorbel::AgentInfo>, std::string> agents;

  bool operator==(const AgentListing&) const = default;
  static bool codec_read(base::codec::Value& v, AgentListing& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const AgentListing& a);
};

namespace snapshot_kinds {

using base::codec::Ctx;
using base::codec::Value;

// A set of thread ids as an array of numbers; an id given twice counts once.
struct IdSet {
  static bool read(Value& v, std::unordered_set<uint64_t>& out, Ctx& ctx);
  template <class W>
  static void write(W& w, const std::unordered_set<uint64_t>& s) {
    w.begin_array();
    for (uint64_t id : s) w.u64(id);
    w.end_array();
  }
};

// A set of texts as an array of strings.
struct TextSet {
  static bool read(Value& v, std::set<std::string>& out, Ctx& ctx);
  template <class W>
  static void write(W& w, const std::set<std::string>& s) {
    w.begin_array();
    for (const auto& t : s) w.string(t);
    w.end_array();
  }
};

// Fails unless `v` is an array of exactly two elements: fewer is "a tuple
// of size 2", more "fewer elements in array".
bool two_elements(Value& v, Ctx& ctx);

// [text, number].
struct TurnPair {
  static bool read(Value& v, std::pair<std::string, uint64_t>& out, Ctx& ctx);
  template <class W>
  static void write(W& w, const std::pair<std::string, uint64_t>& p) {
    w.begin_array();
    w.string(p.first);
    w.u64(p.second);
    w.end_array();
  }
};

// A first-in first-out queue as an array, front first.
template <class T>
struct Queue {
  static bool read(Value& v, std::deque<T>& out, Ctx& ctx) {
    std::vector<T> list;
    if (!base::codec::Codec<std::vector<T>>::read(v, list, ctx)) return false;
    out.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    return true;
  }
  template <class W>
  static void write(W& w, const std::deque<T>& q) {
    w.begin_array();
    for (const auto& e : q) base::codec::Codec<T>::write(w, e);
    w.end_array();
  }
};

// Reads a thread id key; fails with "invalid value: string "<key>",
// expected a thread id".
bool thread_id_key(const base::codec::Member& m, uint64_t& id, Ctx& ctx);

// An object keyed by thread id; the values read by the kind `K`.
template <class K>
struct IdMap {
  template <class M>
  static bool read(Value& v, M& out, Ctx& ctx) {
    if (!v.is_object()) return ctx.invalid_type(v, "a map");
    M map;
    for (auto& m : v.as_object()) {
      uint64_t id = 0;
      if (!thread_id_key(m, id, ctx)) return false;
      typename M::mapped_type val{};
      if (!K::read(m.value, val, ctx)) return false;
      map.insert_or_assign(id, std::move(val));
    }
    out = std::move(map);
    return true;
  }
  template <class W, class M>
  static void write(W& w, const M& map) {
    w.begin_object();
    for (const auto& [id, val] : map) {
      w.key(std::to_string(id));
      K::write(w, val);
    }
    w.end_object();
  }
};

// A record kept as its JSON value after it has been read as an `R`.
template <class R>
struct Checked {
  static bool read(Value& v, Value& out, Ctx& ctx) {
    Value copy = v;
    R rec{};
    if (!base::codec::Codec<R>::read(copy, rec, ctx)) return false;
    out = std::move(v);
    out.merge_repeated_keys();
    return true;
  }
  template <class W>
  static void write(W& w, const Value& v) { w.value(v); }
};

// A list of `Checked<R>` values.
template <class R>
struct CheckedList {
  static bool read(Value& v, std::vector<Value>& out, Ctx& ctx) {
    if (!v.is_array()) return ctx.invalid_type(v, "a sequence");
    std::vector<Value> list;
    list.reserve(v.as_array().size());
    for (auto& e : v.as_array()) {
      list.emplace_back();
      if (!Checked<R>::read(e, list.back(), ctx)) return false;
    }
    out = std::move(list);
    return true;
  }
  template <class W>
  static void write(W& w, const std::vector<Value>& list) {
    w.begin_array();
    for (const auto& e : list) w.value(e);
    w.end_array();
  }
};

template <class T>
using Plain = base::codec::Codec<T>;

}  // namespace snapshot_kinds

struct Snapshot {
  std::string name;
  std::string instance;
  uint64_t revision = 0;
  bool reset = false;
  std::vector<HubEvent> events;
  std::vector<uint64_t> order;
  std::vector<Thread> threads;
  // Per thread the count of leading items already sent and left out here
  // (the receiver keeps them from before).
  std::unordered_map<uint64_t, uint64_t> prefixes;
  // The preferences' object; null in a reply that leaves them as the last
  // one sent them.
  base::codec::Value prefs;
  std::vector<Workspace> workspaces;
  std::vector<ScheduledTask> tasks;
  // Bots and groups as their JSON records (each read as a `Bot` or `Group`).
  std::vector<base::codec::Value> bots;
  std::vector<base::codec::Value> groups;
  std::unordered_set<uint64_t> running;
  std::unordered_map<uint64_t, std::pair<std::string, uint64_t>> member_turns;
  std::unordered_map<uint64_t, std::vector<PeerExchange>> active_peer_exchanges;
  std::unordered_set<uint64_t> group_queued;
  std::unordered_set<uint64_t> cloud_running;
  std::unordered_map<uint64_t, std::deque<PendingPrompt>> pending;
  std::unordered_map<uint64_t, std::string> notes;
  std::unordered_set<uint64_t> unread;
  std::unordered_set<uint64_t> steer;
  std::unordered_map<uint64_t, std::vector<zorbel::BackgroundTask>> background;
  std::unordered_map<uint64_t, uint64_t> seen_at;
  // Device list entries as their JSON records (each read as a `Device`).
  std::vector<base::codec::Value> hosts;
  std::vector<AgentListing> agents;
  std::map<std::string, Reach> reach;
  std::set<std::string> bots_unsupported;
  std::unordered_set<uint64_t> unloaded_remote;
  std::unordered_set<uint64_t> loading_remote;
  std::unordered_map<uint64_t, std::string> load_errors;
  // Per thread (sent whole, not after a prefix) the count of leading items
  // never sent: the thread's `items` are its last ones only, until a
  // request asks for the thread whole.
  std::unordered_map<uint64_t, uint64_t> withheld;

  bool operator==(const Snapshot&) const = default;

  static constexpr auto codec_layout();

  // The JSON object of all 32 keys; fails only where a text or path is not
  // valid UTF-8.
  base::Result<base::codec::Value> serialize() const;
  // Reads a parsed value (its repeated keys kept, so a key given twice is
  // seen); the first problem fails the whole read.
  static base::Result<Snapshot> deserialize(base::codec::Value value);
  static base::Result<Snapshot> from_json_value(base::codec::Value value) {
    return deserialize(std::move(value));
  }
  // Parses the JSON text of a reply, then reads it as `deserialize` does.
  static base::Result<Snapshot> from_json_text(std::string_view text);
};

constexpr auto Snapshot::codec_layout() {
  using namespace base::codec;
  namespace k = snapshot_kinds;
  using S = Snapshot;
  return record(
      "Snapshot", required("name", &S::name), required("instance", &S::instance),
      required("revision", &S::revision), required("reset", &S::reset),
      required("events", &S::events), required("order", &S::order),
      required("threads", &S::threads),
      required<k::IdMap<k::Plain<uint64_t>>>("prefixes", &S::prefixes),
      required("prefs", &S::prefs), required("workspaces", &S::workspaces),
      required("tasks", &S::tasks), defaulted<k::CheckedList<Bot>>("bots", &S::bots),
      defaulted<k::CheckedList<Group>>("groups", &S::groups),
      required<k::IdSet>("running", &S::running),
      defaulted<k::IdMap<k::TurnPair>>("member_turns", &S::member_turns),
      defaulted<k::IdMap<k::Plain<std::vector<PeerExchange>>>>("active_peer_exchanges",
                                                               &S::active_peer_exchanges),
      defaulted<k::IdSet>("group_queued", &S::group_queued),
      defaulted<k::IdSet>("cloud_running", &S::cloud_running),
      required<k::IdMap<k::Queue<PendingPrompt>>>("pending", &S::pending),
      required<k::IdMap<k::Plain<std::string>>>("notes", &S::notes),
      required<k::IdSet>("unread", &S::unread), required<k::IdSet>("steer", &S::steer),
      required<k::IdMap<k::Plain<std::vector<zorbel::BackgroundTask>>>>("background",
                                                                        &S::background),
      required<k::IdMap<k::Plain<uint64_t>>>("seen_at", &S::seen_at),
      required<k::CheckedList<peer::Device>>("hosts", &S::hosts),
      required("agents", &S::agents), required("reach", &S::reach),
      defaulted<k::TextSet>("bots_unsupported", &S::bots_unsupported),
      defaulted<k::IdSet>("unloaded_remote", &S::unloaded_remote),
      defaulted<k::IdSet>("loading_remote", &S::loading_remote),
      defaulted<k::IdMap<k::Plain<std::string>>>("load_errors", &S::load_errors),
      defaulted<k::IdMap<k::Plain<uint64_t>>>("withheld", &S::withheld).omit_if_empty());
}

template <class W>
void AgentListing::codec_write(W& w, const AgentListing& a) {
  w.begin_array();
  if (a.device) w.string(*a.device);
  else w.null();
  w.begin_object();
  if (const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&a.agents)) {
    w.key("Ok");
    base::codec::Codec<std::vector<zorbel::AgentInfo>>::write(w, *list);
  } else {
    w.key("Err");
    w.string(std::get<std::string>(a.agents));
  }
  w.end_object();
  w.end_array();
}

}  // namespace mirvane::core
