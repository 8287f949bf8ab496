// The desktop's changes as the service receives them: the payload of the
// hub action `Save`. The desktop writes it; the service only reads it here
// and applies it later, reading `prefs`, the workspaces and the thread
// patches then. Only `new_threads` is read into records now.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirvane::core {

struct Edits {
  // The desktop's preferences: a JSON object, its keys in their order.
  base::codec::Value prefs;
  // Workspace id -> that workspace's JSON form, as sent.
  std::map<std::string, base::codec::Value> workspaces;
  // Thread id -> the thread's patch in JSON form, as sent.
  std::map<uint64_t, base::codec::Value> threads;
  // Threads created on the desktop.
  std::vector<Thread> new_threads;

  // Reads an object (keys in any order, unknown keys skipped) or an array
  // of exactly four elements (prefs, workspaces, threads, new_threads).
  // Every failure fails the whole record; nothing is repaired or defaulted.
  static base::Result<Edits> from_json_value(base::codec::Value v);

  static bool codec_read(base::codec::Value& v, Edits& out, base::codec::Ctx& ctx);
};

// A thread id given as an object key: a JSON integer literal that fits an
// unsigned 64-bit integer ("0", "17"; not "017", "+1", "-0", " 1", "1e1").
std::optional<uint64_t> parse_thread_id_key(std::string_view key);

}  // namespace mirvane::core
