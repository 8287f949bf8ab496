// What the transcript asks its owner about files of other devices (local
// copies of their images and their files' modification times) and about
// the logos of connectors its cards name. The owner
// keeps the caches and runs the background work; each look-up answers at
// once from what is known and starts the work for what is not. When a
// result arrives the owner raises `revision` and tells the view through
// `ConversationView::lookups_changed`. Without a look-up nothing is known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct TranscriptLookups {
  // This computer's copy of an image of `device`: none while it is being
  // made or after it failed.
  std::function<std::optional<std::filesystem::path>(const std::string& device, const std::string& path)>
      image_local_copy;
  // The known modification times of `paths` on `device`, in order (absent
  // while unknown or not a regular file).
  std::function<std::vector<std::optional<uint64_t>>(const std::string& device,
                                                     const std::vector<std::string>& paths)>
      file_mtimes;
  // Rises with every stored result; part of the row keys.
  std::function<uint64_t()> revision;
  // The shown thread's turn ended: copies and times are asked for afresh.
  std::function<void()> turn_finished;
  // A connector card found no logo for `connector`: its avatar is fetched
  // from `url` (the owner fetches each connector once).
  std::function<void(const std::string& connector, const std::string& url)> connector_avatar;
  // Rises when a fetched avatar arrived; part of the row keys.
  std::function<uint64_t()> avatar_revision;
  // The title of the scheduled task `id`; none when there is no such task.
  std::function<std::optional<std::string>(const std::string& id)> task_title;
};

}  // namespace mirvane::desktop
