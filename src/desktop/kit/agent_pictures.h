// The pictures users chose for their agents: files named
// "<agent id>-<milliseconds>.<ext>" in one folder (agent-icons under the
// app home). A lookup lists the folder once per id and remembers the
// answer, an absence too; storing or clearing a picture replaces the
// remembered one. An id that is not one plain file name (empty, ".", "..",
// or holding "/", "\" or NUL) never touches the folder: its lookup gives
// none and storing fails. Safe to share between threads.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// True when `name` is a picture file of agent `id`: it starts with id and
// "-", and what follows, cut at its first ".", is empty or only ASCII
// digits (so "claude-code-1.png" is no picture of "claude").
bool agent_icon_file_matches(std::string_view name, std::string_view id);

// True when `id` can stand in a file name as it is.
bool agent_id_is_file_name(std::string_view id);

class AgentPictures {
 public:
  explicit AgentPictures(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The agent's picture: of the matching files, the one whose path
  // compares greatest (the latest stamp). None without the folder.
  std::optional<std::filesystem::path> custom_path(const std::string& id);

  // Deletes the agent's picture (a failure to delete is ignored), then,
  // with a source, copies it in as "<id>-<ms>.<ext>" (its extension in
  // lower case, "png" without one), creating the folder. `now_ms`: the
  // stamp, milliseconds since the Unix epoch.
  base::Status set(const std::string& id, const std::optional<std::filesystem::path>& source, uint64_t now_ms);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::mutex mu_;
  std::map<std::string, std::optional<std::filesystem::path>> memo_;
};

// The current time for AgentPictures::set; 0 before the epoch.
uint64_t agent_picture_stamp_now();

}  // namespace mirvane::desktop
