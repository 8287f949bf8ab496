/*
 * Turns the service's replies about threads into records, summary rows and text for the tools.
 * Each request goes through Services::rpc and its reply is decoded into core::Update before use.
 * The wait for a turn is repeated thread_fetch calls, with turn_reply cutting the answer out of
 * the final update. Nothing is kept between calls, so each one sees the service's current state.
 */
#include "mcp/thread_reads.h"

#include "base/codec/codec.h"

#include <algorithm>

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<core::Update> thread_fetch(const Services& s, const Device& device, uint64_t id) {
  codec::Value p = codec::Value::object();
  p.set("id", id);
  MIRVANE_TRY(reply, s.rpc(device, "threads.fetch", p));
  if (reply.is_null()) return base::make_error("no thread {} there", id);
  return codec::from_value<core::Update>(std::move(reply));
}

// The first match wins, so a thread with a queued message and a running background task is
// "queued", not "background".
std::string thread_state_label(const core::Live& live) {
  if (live.running) return "running";
  if (!live.pending.empty()) return "queued";
  for (const auto& t : live.tasks)
    if (t.status == "running") return "background";
  return "idle";
}

std::string thread_format_text(const std::vector<core::ChatItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (const auto* u = item.get<core::UserMessage>()) out += "› " + u->text + "\n\n";
    else if (const auto* a = item.get<core::AssistantItem>()) out += a->text + "\n\n";
    else if (const auto* t = item.get<core::ToolItem>()) out += "  · " + t->title + "\n";
    else if (const auto* h = item.get<core::HandoffItem>()) out += "  → " + h->to_label + "\n";
    else if (const auto* e = item.get<core::ErrorItem>()) out += "error: " + e->text + "\n\n";
  }
  return out;
}

namespace {

codec::Value text_or_null(const std::optional<std::string>& s) {
  return s ? codec::Value(*s) : codec::Value();
}

// The reply of the turn that ended at `end`: the assistant texts and errors
// after the last user message before it.
std::string turn_reply(const std::vector<core::ChatItem>& items, std::optional<uint64_t> end) {
  size_t stop = end ? std::min<size_t>(*end, items.size()) : items.size();
  size_t start = 0;
  for (size_t i = 0; i < stop; ++i)
    if (items[i].is<core::UserMessage>()) start = i + 1;
  std::string out;
  for (size_t i = start; i < stop; ++i) {
    std::string piece;
    if (const auto* a = items[i].get<core::AssistantItem>()) piece = a->text;
    else if (const auto* e = items[i].get<core::ErrorItem>()) piece = "error: " + e->text;
    else continue;
    if (!out.empty()) out += "\n\n";
    out += piece;
  }
  return out;
}

}  // namespace

base::Result<codec::Value> thread_list(const Services& s, const Device& device, bool all) {
  codec::Value p = codec::Value::object();
  p.set("epoch", "");
  p.set("cursor", 0);
  MIRVANE_TRY(reply, s.rpc(device, "threads.changes", p));
  std::vector<core::Update> updates;
  // A reply without `updates` gives an empty list; only a member that cannot be decoded is an
  // error.
  if (auto* u = reply.is_object() ? reply.find("updates") : nullptr) {
    MIRVANE_TRY(read, codec::from_value<std::vector<core::Update>>(std::move(*u)));
    updates = std::move(read);
  }
  // These point into `updates`, which must not change until the rows are built.
  std::vector<const core::Update*> kept;
  // Dropping updates without `meta` here is what lets the sort and the row loop dereference it
  // unchecked.
  for (const auto& u : updates)
    if (u.meta && (all || !u.meta->settled)) kept.push_back(&u);
  std::stable_sort(kept.begin(), kept.end(), [](const core::Update* a, const core::Update* b) {
    return a->meta->updated_at > b->meta->updated_at;
  });
  codec::Value out = codec::Value::array();
  for (const auto* u : kept) {
    const core::Thread& t = *u->meta;
    codec::Value row = codec::Value::object();
    row.set("id", t.id);
    row.set("title", t.title);
    row.set("project", t.project ? codec::Value(t.project->string()) : codec::Value());
    row.set("agent", t.agent);
    row.set("workspace", text_or_null(t.workspace));
    row.set("archived", t.settled);
    row.set("updated_at", t.updated_at);
    row.set("state", thread_state_label(u->live));
    out.push_back(std::move(row));
  }
  return out;
}

base::Result<TurnOutcome> thread_wait_for_turn(const Services& s, const Device& device,
                                               uint64_t id, const std::string& turn_id,
                                               std::chrono::milliseconds limit,
                                               std::chrono::milliseconds every,
                                               const CancelToken& cancel) {
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    // The pause comes before the first fetch, so even a turn that has already ended takes one
    // interval to report.
    if (cancel.sleep_for(every)) return base::make_error("the request was cancelled");
    MIRVANE_TRY(update, thread_fetch(s, device, id));
    // Looked at before the time limit, so a turn that ends by the last poll is reported, not timed
    // out. Its own error travels in the outcome, not as a failed Result.
    for (const auto& e : update.live.ended)
      if (e.turn_id == turn_id) return TurnOutcome{false, turn_reply(update.items, e.items_end), e.error};
    for (const auto& p : update.live.pending)
      if (p.turn_id == turn_id && p.error)
        return base::make_error("the message was not sent: {}", *p.error);
    // Checked only after a poll, so the wait can overrun: with a limit of 1000 ms, polls every 300
    // ms and instant replies, it gives up at about 1200 ms.
    if (std::chrono::steady_clock::now() - began > limit) return TurnOutcome{true, {}, {}};
  }
}

}  // namespace mirvane::mcp
