// Putting the files a cloud agent's turn stored into its thread: links in
// the turn's answers that name a stored file lead to the local copy, the
// images are shown by one "Generate image" tool item, and stored files the
// answer does not link are named by a link line, so the transcript names
// every file.
#pragma once

#include "core/links/cloud_agents/reply_files.h"
#include "core/model/threads/chat_item.h"

#include <vector>

namespace mirvane::core {

// The id of the tool item that shows a turn's images.
inline constexpr char kCloudFilesToolId[] = "brindlow-files";

// Applies `results` to `items`, the thread's transcript, whose last turn
// is the one that stored them (it starts after the last user item or turn
// end). Nothing changes without results.
void thread_attach_cloud_files(std::vector<ChatItem>& items, const std::vector<CloudTurnOutput>& results);

}  // namespace mirvane::core
