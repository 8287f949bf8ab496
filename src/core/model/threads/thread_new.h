// A new thread record as a client makes it before the service knows it.
#pragma once

#include "core/model/threads/thread.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// A random id of 53 bits, so it survives a trip through a double: the low
// 53 bits of a fresh version-4 UUID, whose hyphenated text is the record's
// `creation_key` (a repeated create-and-prompt call names the same thread by
// it); the title "New thread"; the current time; the given project, agent
// and access; nothing else set.
Thread thread_new(std::optional<std::filesystem::path> project, std::string agent,
                  AccessLevel access);

// A title made from a prompt: its first line (up to the first line feed,
// without one carriage return right before it), cut to 60 characters
// (Unicode scalar values); not otherwise trimmed.
std::string thread_title_from_prompt(std::string_view prompt);

}  // namespace mirvane::core
