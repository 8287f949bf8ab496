#include "zorbel/session/event_log.h"

#include "zorbel/base_names.h"
#include "zorbel/session/registry.h"

namespace zorbel {

namespace {

// Keeps the data of the newest `limit` images of the log's tool results;
// older images lose their data and are marked omitted.
void limit_images(std::deque<EventEnvelope>& log, uint64_t limit) {
  uint64_t counted = 0;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    auto* end = std::get_if<AgentEvent::ToolEnd>(&it->event.event);
    if (!end) continue;
    for (auto img = end->images.rbegin(); img != end->images.rend(); ++img) {
      if (img->omitted) continue;
      if (counted++ < limit) continue;
      img->data.clear();
      img->data.shrink_to_fit();
      img->omitted = true;
    }
  }
}

}  // namespace

uint64_t duration_ms(std::chrono::steady_clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void session_event_append(DaemonSessions& state, SessionHandle& handle, AgentEvent event) {
  std::string id;
  {
    std::lock_guard lock(handle.meta_mu);
    id = handle.meta.id;
  }
  EventEnvelope env{std::move(id), handle.last_seq.fetch_add(1) + 1, unix_time_ms(),
                    std::move(event)};
  uint64_t history_limit, image_limit;
  {
    std::shared_lock lock(state.config_mu);
    history_limit = state.config.history_limit;
    image_limit = state.config.history_image_limit;
  }
  {
    std::lock_guard lock(handle.events_mu);
    auto& log = handle.events;
    const auto* delta = env.event.get<AgentEvent::TextDelta>();
    AgentEvent::TextDelta* last_delta =
        log.empty() ? nullptr : std::get_if<AgentEvent::TextDelta>(&log.back().event.event);
    if (delta && last_delta && last_delta->phase == delta->phase) {
      last_delta->text += delta->text;
      log.back().seq = env.seq;
      log.back().ts = env.ts;
    } else if (!env.event.get<AgentEvent::Heartbeat>()) {
      log.push_back(env);
    }
    while (log.size() > history_limit) {
      handle.evicted_through = std::max(handle.evicted_through, log.front().seq);
      log.pop_front();
    }
    const auto* end = env.event.get<AgentEvent::ToolEnd>();
    if (end && !end->images.empty()) limit_images(log, image_limit);
  }
  state.events.send(std::move(env));
}

void session_cancel_permissions(DaemonSessions& state, SessionHandle& handle,
                                std::map<std::string, PendingPermission>& pending) {
  std::map<std::string, PendingPermission> taken;
  taken.swap(pending);
  for (auto& [request_id, entry] : taken)
    session_event_append(state, handle,
                         AgentEvent::PermissionResolved{request_id, "deny", "cancelled"});
  std::lock_guard lock(handle.meta_mu);
  handle.meta.pending_approvals = 0;
}

codec::Value turn_timing_value(const TurnTiming& t) {
  auto opt = [](const std::optional<uint64_t>& v) { return v ? codec::Value(*v) : codec::Value(); };
  auto obj = codec::Value::object();
  obj.set("warm", codec::Value(t.warm));
  obj.set("launch_ms", opt(t.launch_ms));
  obj.set("first_event_ms", opt(t.first_event_ms));
  obj.set("first_text_ms", opt(t.first_text_ms));
  obj.set("total_ms", codec::Value(duration_ms(std::chrono::steady_clock::now() - t.started)));
  return obj;
}

}  // namespace zorbel
