// The hashes every device computes the same way: 64-bit FNV-1a over bytes,
// the hash and encoded size of one transcript item, a cheap per-item change
// signature, and the fingerprint that tells whether two copies of a
// transcript are the same. Pure functions; safe from any thread.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace mirvane::core {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Continues a 64-bit FNV-1a hash over `bytes`.
constexpr std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis) {
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= kFnvPrime;
  }
  return hash;
}

// (FNV-1a of the item's compact JSON text, its byte length); an item that
// cannot be encoded gives (offset basis, 0).
std::pair<std::uint64_t, std::uint64_t> item_json_hash(const ChatItem& item);

// A cheap number that changes when an item visibly changes.
std::uint64_t item_signature(const ChatItem& item);

// The transcript's fingerprint: the offset basis for no items, otherwise
// never 0.
std::uint64_t transcript_fingerprint(std::span<const ChatItem> items);

// A `content` of 0 stands for the fingerprint 1.
inline bool fingerprint_matches(std::span<const ChatItem> items, std::uint64_t content) {
  return transcript_fingerprint(items) == (content == 0 ? 1 : content);
}

}  // namespace mirvane::core
