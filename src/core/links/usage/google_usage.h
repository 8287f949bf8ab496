// Token use from Google's agent tools: Antigravity's conversation
// transcripts and Gemini CLI's chat sessions.
#pragma once

#include "core/links/usage/usage_file_cache.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace mirvane::core {

// One Antigravity transcript (<conversation>/.system_generated/logs/
// transcript.jsonl); `path` names the conversation through its folders.
CachedFileUsage read_antigravity_usage_file(std::FILE* file, const std::filesystem::path& path);

// The conversation folder's name of a transcript path, bytes that are not
// UTF-8 replaced; empty when the folder has no name.
std::string antigravity_conversation(const std::filesystem::path& transcript);

// One Gemini CLI session: a session-*.json document, or a session-*.jsonl
// log whose messages are written again, same id, as their tool calls end.
CachedFileUsage read_gemini_usage_file(std::FILE* file, const std::filesystem::path& path);

}  // namespace mirvane::core
