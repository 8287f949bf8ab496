// The owners of recently presented API keys, so that a request with a key
// does not read the key and its app from the database every time. An entry
// is trusted for kKeyCacheLife: a change made by another process on the same
// database (another pod) reaches this one within that time. Changes made
// through this process's store forget the entries at once (forget_all).
//
// A lookup that raced with a forget does not keep its answer: a lookup takes
// a ticket before it reads the database and remember() drops an answer
// whose ticket is older than the last forget. Safe from many threads.
#pragma once

#include "jovix/internal/store/store.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace jovix::store {

inline constexpr std::chrono::milliseconds kKeyCacheLife{1000};

class KeyCache {
 public:
  using Ticket = std::uint64_t;

  // The remembered owner of the key hash, while fresh.
  std::optional<KeyOwner> find(std::string_view key_hash);
  // Taken before the database is read for a key.
  Ticket ticket();
  // Keeps what the database answered, unless a forget came after `t`.
  void remember(Ticket t, std::string_view key_hash, const KeyOwner& owner);
  // The key's last use as just written.
  void touched(std::string_view key_id, int64_t at);
  // After any write to keys or apps.
  void forget_all();

 private:
  struct Entry {
    KeyOwner owner;
    std::chrono::steady_clock::time_point until;
  };
  // Valid keys only are kept; more than this many clears the cache.
  static constexpr std::size_t kMaxEntries = 4096;

  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  Ticket forgets_ = 0;
};

}  // namespace jovix::store
