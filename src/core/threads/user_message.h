// A message sent into a thread: typed by the user, sent by a scheduled task,
// or received from an IM chat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// Where a message came from when it arrived from an IM chat.
struct ImSource {
  std::string channel;
  std::string account_id;
  std::string chat_id;
  std::string sender_name;

  bool operator==(const ImSource&) const = default;
};

struct UserMessage {
  // The user's words, without context blocks or the attachment note.
  std::string text;
  // Attached files of every kind, in the order of attaching.
  std::vector<std::filesystem::path> images;
  // The scheduled task whose run sent the message.
  std::optional<std::string> task;
  // The message started a new agent session.
  bool fresh = false;
  // Unix seconds.
  std::optional<std::uint64_t> at;
  // Attached path -> the device that holds the file.
  std::map<std::filesystem::path, std::string> attachment_machines;
  std::optional<ImSource> im_source;

  // A message of text alone.
  static UserMessage from_text(std::string text);

  bool operator==(const UserMessage&) const = default;
};

}  // namespace mirvane::core
