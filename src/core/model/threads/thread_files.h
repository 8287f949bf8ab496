// Files that belong to a thread: the working folder of a chat thread, the
// clean-up when a thread is deleted, the stale-context hint, and the JSON
// writer of a thread patch.
#pragma once

#include "base/codec/codec.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The working folder of a bot or group chat thread (one without a project
// folder of its own); none for other threads, and none when the bot or
// group id cannot name a folder.
std::optional<std::filesystem::path> thread_work_dir(const Thread& thread);

// Deletes what a deleted thread leaves behind on this device: the folder of
// a plain thread or of a group chat, and its images under <app home>/images.
// Files elsewhere (attachments from the user's own folders) are never
// touched, links are not followed, and ids that are not single path
// components are refused. Errors are ignored.
void thread_remove_files(const Thread& thread);

// Deletes the files of a prompt's image list that lie in <app home>/images
// (resolved, so ".." and links cannot lead out; a link itself is removed,
// never its target). Other paths are left alone; errors are ignored.
void delete_prompt_images(const std::vector<std::filesystem::path>& images);

// The composer's hint to start afresh: at least 100,000 context tokens and
// at least an hour since the last turn ended.
bool thread_context_stale(const Thread& thread, std::uint64_t now);

// A change to a thread's settings.
struct Patch {
  std::string title;
  std::optional<std::string> workspace;
  std::string agent;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  AccessLevel access = AccessLevel::read_only;
  bool settled = false;

  bool operator==(const Patch&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Patch", required("title", &Patch::title),
                  defaulted("workspace", &Patch::workspace), required("agent", &Patch::agent),
                  defaulted("model", &Patch::model), defaulted("effort", &Patch::effort),
                  required("access", &Patch::access), defaulted("settled", &Patch::settled));
  }
  // All seven keys; unset texts as null. An error when a text is not valid
  // UTF-8.
  base::Result<base::codec::Value> serialize() const;
};

}  // namespace mirvane::core
