// A message sent into a thread: typed by the user, sent by a scheduled task,
// or received from an IM chat.
#pragma once

#include "base/codec/codec.h"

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

  // Inside a message, the empty texts are left out.
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("ImSource", required("channel", &ImSource::channel),
                  defaulted("account_id", &ImSource::account_id).omit_if_empty(),
                  defaulted("chat_id", &ImSource::chat_id).omit_if_empty(),
                  defaulted("sender_name", &ImSource::sender_name).omit_if_empty());
  }
  static base::Result<ImSource> read_json_value(base::codec::Value v) {
    return base::codec::from_value<ImSource>(std::move(v));
  }
};

// A map whose member names are paths: a name that is not valid UTF-8 cannot
// be written.
struct PathMapKind {
  using Map = std::map<std::filesystem::path, std::string>;
  static bool read(base::codec::Value& v, Map& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, const Map& map) {
    w.begin_object();
    for (const auto& [path, value] : map) {
      if (!base::is_valid_utf8(path.native())) w.fail(base::codec::kPathNotUtf8);
      w.key(path.native());
      w.string(value);
    }
    w.end_object();
  }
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

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("UserMessage", required("text", &UserMessage::text),
                  defaulted("images", &UserMessage::images).omit_if_empty(),
                  defaulted("task", &UserMessage::task).omit_if_none(),
                  defaulted("fresh", &UserMessage::fresh).omit_if_false(),
                  defaulted("at", &UserMessage::at).omit_if_none(),
                  defaulted<PathMapKind>("attachment_machines", &UserMessage::attachment_machines)
                      .omit_if_empty(),
                  defaulted("im_source", &UserMessage::im_source).omit_if_none());
  }

  // The message as a JSON value (object form, defaults left out).
  base::Result<base::codec::Value> serialize() const { return base::codec::to_value(*this); }
  // Object or array form.
  static base::Result<UserMessage> from_json_value(base::codec::Value v) {
    return base::codec::from_value<UserMessage>(std::move(v));
  }
};

}  // namespace mirvane::core
