#include "zorbel/link_http/reply_cache.h"

namespace zorbel {

ReplyCheck reply_cache_check(ReplyCache& cache, const std::string& id) {
  if (auto it = cache.entries.find(id); it != cache.entries.end()) {
    if (!it->second) return ReplyPending{};
    return ReplyAnswered{*it->second};
  }
  cache.entries.emplace(id, std::nullopt);
  cache.order.push_back(id);
  while (cache.order.size() > kReplyCacheSize) {
    cache.entries.erase(cache.order.front());
    cache.order.pop_front();
  }
  return ReplyNew{};
}

void reply_cache_store(ReplyCache& cache, const std::string& id, const WireMsg& response) {
  if (auto it = cache.entries.find(id); it != cache.entries.end()) it->second = response;
}

}  // namespace zorbel
