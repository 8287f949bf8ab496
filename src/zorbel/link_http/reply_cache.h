// The memory of one hub link's last 1024 request ids and their responses,
// against a hub that delivers a request again. Lives as long as the link's
// connect task, across reconnections.
#pragma once

#include "zorbel/protocol/wire.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace zorbel {

inline constexpr size_t kReplyCacheSize = 1024;

struct ReplyCache {
  std::mutex mu;
  // None: the request still runs.
  std::unordered_map<std::string, std::optional<WireMsg>> entries;
  std::deque<std::string> order;  // first seen, oldest at the front
};

struct ReplyNew {};
struct ReplyPending {};
struct ReplyAnswered {
  WireMsg response;
};
using ReplyCheck = std::variant<ReplyNew, ReplyPending, ReplyAnswered>;

// The caller holds `cache.mu`. A new id is marked pending (the oldest ids
// beyond 1024 are forgotten); a known one is reported as it stands.
ReplyCheck reply_cache_check(ReplyCache& cache, const std::string& id);

// The caller holds `cache.mu`. Stores the response of a remembered id;
// an id already forgotten stores nothing.
void reply_cache_store(ReplyCache& cache, const std::string& id, const WireMsg& response);

}  // namespace zorbel
