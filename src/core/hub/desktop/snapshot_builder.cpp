#include "core/hub/desktop/snapshot_builder.h"

#include "core/model/desktop_core/prefs_json.h"
#include "core/model/desktop_core/transcript_tail.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/bot_state/hub_chat_texts.h"
#include "core/hub/actor/revision_log.h"
#include "core/links/live/feed_store.h"
#include "core/links/live/remote_feed.h"
#include "core/links/remote/local_device_name.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/sync/sync_state.h"
#include "core/model/threads/thread_copies.h"

#include <algorithm>
#include <unordered_set>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct Params {
  uint64_t since = 0;
  bool same_instance = false;
  bool deltas = false;
  bool withhold = false;
  std::unordered_set<uint64_t> whole;
  std::unordered_set<uint64_t> missing;
};

// The thread ids of an array parameter; other elements are skipped.
void read_ids(const codec::Value& params, std::string_view key, std::unordered_set<uint64_t>& out) {
  const codec::Value* list = params.find(key);
  if (!list || !list->is_array()) return;
  for (const auto& id : list->as_array())
    if (id.is_u64()) out.insert(id.as_u64());
}

Params read_params(const codec::Value& params) {
  Params p;
  if (!params.is_object()) return p;
  if (const auto* since = params.find("since"); since && since->is_u64()) p.since = since->as_u64();
  if (const auto* inst = params.find("instance"); inst && inst->is_string())
    p.same_instance = inst->as_string() == service_instance_id();
  if (const auto* deltas = params.find("deltas"); deltas && deltas->is_bool())
    p.deltas = deltas->as_bool();
  if (const auto* withhold = params.find("withhold"); withhold && withhold->is_bool())
    p.withhold = withhold->as_bool();
  read_ids(params, "whole", p.whole);
  read_ids(params, "missing", p.missing);
  return p;
}

// The name of the first relay device marked as this one, else this
// device's own name.
std::string service_device_name() {
  for (const auto& d : remote::relay_devices_snapshot())
    if (d.is_self) return d.name;
  return local_device_name();
}

// Adds what the run records hold to the snapshot's per-thread tables.
void add_runs(Snapshot& out, const std::unordered_map<uint64_t, ThreadRun>& runs) {
  for (const auto& [id, run] : runs) {
    if (run.member.started) out.member_turns.emplace(id, *run.member.started);
    if (run.peer_exchanges) out.active_peer_exchanges.emplace(id, *run.peer_exchanges);
    if (run.group.queued && !run.group.queued->empty()) out.group_queued.insert(id);
    if (run.cloud_turn_stop) out.cloud_running.insert(id);
    if (run.pending) out.pending.emplace(id, *run.pending);
    if (run.note) out.notes.emplace(id, *run.note);
    if (run.background) out.background.emplace(id, *run.background);
    if (run.seen_at) out.seen_at.emplace(id, *run.seen_at);
    if (run.unloaded) out.unloaded_remote.insert(id);
    if (run.load_error) out.load_errors.emplace(id, *run.load_error);
  }
}

// Adds the thread to `out`, its chat's messages with their whole texts,
// with deltas leaving out the leading items the cache says were sent, and
// for a desktop that asks so withholding the leading items of a plain thread
// it has not been sent.
void add_thread(Snapshot& out, const HubState& s, const Thread& t, const Params& p, bool stale, DeltaCache& cache) {
  if (!p.deltas) {
    out.threads.push_back(t);
    hub_resolve_chat_copy(s, out.threads.back());
    return;
  }
  // A thread new to the cache, or a reply that does not follow the last
  // one, starts from no items sent; so does one the desktop says it holds
  // only the end of, or asks for whole after it was withheld.
  SentTranscript& sent = cache.transcripts.try_emplace(t.id).first->second;
  const bool lazy = p.withhold && !p.whole.count(t.id) && !t.bot && !t.group && !t.member_of;
  if (stale || p.missing.count(t.id) || (sent.withheld > 0 && !lazy)) sent = {};
  size_t keep = thread_item_hashes_since(live_feed_store(), t, sent.hashes, &sent.feed_cursor);
  // A withheld item changed: the thread goes as if it had not been sent.
  if (keep < sent.withheld) keep = 0;
  size_t from = keep;
  if (keep == 0) {
    sent.withheld = lazy ? transcript_tail_start(t.items) : 0;
    from = sent.withheld;
  }
  Thread copy = thread_without_items(t);
  copy.items.assign(t.items.begin() + static_cast<std::ptrdiff_t>(from), t.items.end());
  hub_resolve_chat_copy(s, copy);
  out.threads.push_back(std::move(copy));
  if (keep > 0) out.prefixes[t.id] = keep;
  else if (from > 0) out.withheld[t.id] = from;
}

}  // namespace

std::map<std::string, Reach> device_reach_map(const std::vector<Workspace>& workspaces) {
  std::map<std::string, Reach> map;
  for (const auto& w : workspaces)
    if (w.device && !map.count(*w.device)) map.emplace(*w.device, remote_device_reach(*w.device));
  return map;
}

base::Result<Snapshot> build_snapshot_record(const HubState& s, const codec::Value& params,
                                             DeltaCache& cache) {
  const uint64_t current = revision_current();
  const Params p = read_params(params);
  const bool reset = !(p.same_instance && revision_evicted() <= p.since && p.since <= current &&
                       p.since != 0);
  bool complete = true;
  Snapshot out;
  for (auto& d : revision_deltas_since(p.since, complete)) out.events.push_back(std::move(d.event));
  bool whole = reset;
  std::unordered_set<uint64_t> changed;
  for (const auto& e : out.events) {
    if (e.kind == HubEvent::Kind::WorkspacesChanged) whole = true;
    if (e.kind == HubEvent::Kind::ThreadChanged) changed.insert(e.thread);
  }
  const bool stale = cache.revision != p.since || reset;
  const auto& threads = s.store.threads;
  if (p.deltas) {
    std::unordered_set<uint64_t> ids;
    ids.reserve(threads.size());
    for (const auto& t : threads) ids.insert(t.id);
    std::erase_if(cache.transcripts, [&](const auto& entry) { return !ids.count(entry.first); });
  }
  out.order.reserve(threads.size());
  for (const auto& t : threads) {
    out.order.push_back(t.id);
    const bool selected = whole || changed.count(t.id) || (p.deltas && !cache.transcripts.count(t.id)) ||
                          (p.deltas && p.missing.count(t.id));
    if (selected) add_thread(out, s, t, p, stale, cache);
  }
  if (p.deltas) cache.revision = current;

  out.name = service_device_name();
  out.instance = service_instance_id();
  out.revision = current;
  out.reset = reset;
  // The preferences rarely change between two pulls, and writing them is
  // the largest part of a small reply: a reply that follows the last one
  // leaves them out (null) while they are what that one carried.
  const bool prefs_sent = p.deltas && !stale && cache.prefs && *cache.prefs == s.store.prefs;
  if (!prefs_sent) out.prefs = prefs_to_json(s.store.prefs);
  if (p.deltas && !prefs_sent) cache.prefs = s.store.prefs;
  out.workspaces = s.store.workspaces;
  out.tasks = s.store.tasks;
  out.bots = stored_values(s.store.bots);
  out.groups = stored_values(s.store.groups);
  out.running = s.running;
  out.unread = s.unread;
  for (uint64_t id : s.running)
    if (hub_can_steer(s, id)) out.steer.insert(id);
  add_runs(out, s.runs);
  out.hosts = s.hosts;
  for (const auto& [device, listing] : s.agents) out.agents.push_back({device, listing});
  out.reach = device_reach_map(s.store.workspaces);
  out.bots_unsupported = sync_bots_unsupported();
  out.loading_remote = s.loading_remote;
  return out;
}

base::Result<codec::Value> build_snapshot(const HubState& s, const codec::Value& params,
                                          DeltaCache& cache) {
  auto record = build_snapshot_record(s, params, cache);
  if (!record.ok()) return std::move(record).error();
  return record.value().serialize();
}

base::Result<std::string> build_snapshot_text(const HubState& s, const codec::Value& params,
                                              DeltaCache& cache) {
  auto record = build_snapshot_record(s, params, cache);
  if (!record.ok()) return std::move(record).error();
  return codec::to_json(record.value());
}

}  // namespace mirvane::core
