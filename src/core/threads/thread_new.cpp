/*
 * Builds a thread record whose number and creation key come from the same random UUID.
 */
#include "core/threads/thread_new.h"

#include "base/uuid.h"
#include "core/threads/thread_paths.h"

namespace mirvane::core {

Thread thread_new(std::optional<std::filesystem::path> project, std::string agent, std::string access) {
  auto u = base::uuid_v4();
  uint64_t id = 0;
  // Bytes 8 to 15 are read with the highest first. The mask below drops the top 11 bits, among
  // them the UUID's fixed variant bits, and leaves a number that a double holds exactly.
  for (int i = 8; i < 16; ++i) id = (id << 8) | u[i];
  Thread t;
  t.id = id & ((uint64_t{1} << 53) - 1);
  t.creation_key = base::uuid_hyphenated(u);
  t.title = "New thread";
  t.project = std::move(project);
  t.agent = std::move(agent);
  t.access = std::move(access);
  t.updated_at = unix_now();
  return t;
}

}  // namespace mirvane::core
