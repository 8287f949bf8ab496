/*
 * Reads token counts out of free-form JSON usage reports whose shape depends on the agent. The
 * context reading tries the last request's counters, then `last`, then `used`; the turn reading
 * takes `usage` or else `total`, and adds the context figure to its result. Running totals need
 * the earlier turn's totals, so previous_turn_usage is called first and its result passed to
 * turn_usage_from_usage. The totals stored in `session` are what link one turn to the next.
 */
#include "core/model/threads/turn_usage.h"

#include <algorithm>

namespace mirvane::core {

namespace {

using base::codec::Value;
using zorbel::TurnUsage;

// A counter: a non-negative integral JSON number, else none.
std::optional<std::uint64_t> counter(const Value* v) {
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

// The object test comes first because an element of `iterations` may be any JSON value; a
// non-object simply has no counters.
std::optional<std::uint64_t> counter(const Value& obj, std::string_view key) {
  return obj.is_object() ? counter(obj.find(key)) : std::nullopt;
}

std::uint64_t count(const Value& obj, std::string_view key) {
  return counter(obj, key).value_or(0);
}

// A member that is null or of another type counts as absent, so `"last":null` lets the reading
// move on to `used`.
const Value* object_member(const Value& report, std::string_view key) {
  if (!report.is_object()) return nullptr;
  auto* v = report.find(key);
  return v && v->is_object() ? v : nullptr;
}

std::optional<ContextUsage> nonzero(std::uint64_t tokens, std::optional<std::uint64_t> window) {
  if (tokens == 0) return std::nullopt;
  return ContextUsage{tokens, window};
}

}  // namespace

std::optional<ContextUsage> context_usage_from_usage(const Value& report) {
  // Only the last iteration counts, since it shows the context as the turn left it. Input 100,
  // cache read 20, cache creation 3 and output 7 give 130. An empty array falls through to the
  // later shapes, but a last iteration of zeros returns none at once.
  if (auto* usage = object_member(report, "usage")) {
    auto* iterations = usage->find("iterations");
    if (iterations && iterations->is_array() && !iterations->as_array().empty()) {
      const Value& last = iterations->as_array().back();
      std::uint64_t tokens = count(last, "input_tokens") + count(last, "cache_read_input_tokens") +
                             count(last, "cache_creation_input_tokens") +
                             count(last, "output_tokens");
      std::optional<std::uint64_t> window;
      if (auto* models = object_member(report, "model_usage")) {
        // With several models the largest window wins: 200000 and 1000000 give 1000000. Unusable
        // entries are skipped, and if none is usable the window stays none.
        for (const auto& m : models->as_object()) {
          if (auto w = counter(m.value, "contextWindow")) window = std::max(window.value_or(0), *w);
        }
      }
      return nonzero(tokens, window);
    }
  }
  if (auto* last = object_member(report, "last")) {
    // Cached tokens are already part of `inputTokens`, so the fallback leaves them out: input 500,
    // cached 400 and output 20 give 520.
    std::uint64_t tokens = counter(*last, "totalTokens")
                               .value_or(count(*last, "inputTokens") + count(*last, "outputTokens"));
    return nonzero(tokens, counter(report, "modelContextWindow"));
  }
  if (auto used = counter(report, "used")) return nonzero(*used, counter(report, "size"));
  return std::nullopt;
}

std::optional<TurnUsage> turn_usage_from_usage(const Value& report, const TurnUsage* previous) {
  std::optional<std::uint64_t> context;
  if (auto c = context_usage_from_usage(report)) context = c->tokens;
  if (auto* usage = object_member(report, "usage")) {
    TurnUsage t;
    t.input = count(*usage, "input_tokens");
    t.output = count(*usage, "output_tokens");
    t.cache_read = count(*usage, "cache_read_input_tokens");
    t.cache_write = count(*usage, "cache_creation_input_tokens");
    t.requests = counter(report, "num_turns");
    t.context = context;
    // `cache_write` was assigned above, so it holds a value here. A `usage` object without counts
    // ends the reading; `total` is not tried.
    if (t.input + t.output + t.cache_read + *t.cache_write == 0) return std::nullopt;
    return t;
  }
  auto* total = object_member(report, "total");
  if (!total) return std::nullopt;
  std::uint64_t t_in = count(*total, "inputTokens");
  std::uint64_t t_cached = count(*total, "cachedInputTokens");
  std::uint64_t t_out = count(*total, "outputTokens");
  std::uint64_t s_in = t_in, s_cached = t_cached, s_out = t_out;
  if (previous && previous->session) {
    const auto& p = *previous->session;
    // Subtract only if no total went down; otherwise the totals are taken as they stand. After
    // {700,400,30}, totals of {1000,600,50} give shares 300, 200 and 20, while {100,0,10} is used
    // whole.
    if (t_in >= p[0] && t_cached >= p[1] && t_out >= p[2]) {
      s_in = t_in - p[0];
      s_cached = t_cached - p[1];
      s_out = t_out - p[2];
    }
  }
  if (s_in + s_out == 0) return std::nullopt;
  TurnUsage t;
  // `input` holds the uncached part: 300 with 200 cached gives 100. The cached share is capped at
  // the input, so 10 with 30 cached gives input 0 and cache read 10.
  t.input = s_in > s_cached ? s_in - s_cached : 0;
  t.cache_read = std::min(s_in, s_cached);
  t.output = s_out;
  t.context = context;
  // Store the raw totals, not this turn's share, because the next turn subtracts them.
  t.session = base::codec::Triple{t_in, t_cached, t_out};
  return t;
}

// The result points into `thread.items`, so use it before the items change. Turns without session
// totals are passed over and the walk goes on to older ones.
const TurnUsage* previous_turn_usage(const Thread& thread, const Value& report) {
  if (!object_member(report, "total")) return nullptr;
  const std::string* agent = &thread.agent;
  for (auto it = thread.items.rbegin(); it != thread.items.rend(); ++it) {
    if (auto* user = it->get<UserMessage>(); user && user->fresh) return nullptr;
    // Going back past a hand-off, the older items belong to `from_agent`. With codex, then claude,
    // then codex again, the claude turn is skipped and the first codex turn is found.
    if (auto* handoff = it->get<HandoffItem>()) agent = &handoff->from_agent;
    if (auto* end = it->get<TurnEnd>();
        end && end->usage && end->usage->session && *agent == thread.agent) {
      return &*end->usage;
    }
  }
  return nullptr;
}

}  // namespace mirvane::core
