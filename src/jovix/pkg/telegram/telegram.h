// The gateway's client of the Telegram Bot API. One Client stands for one
// bot token; every operation is one HTTP exchange (two for download), keeps
// no state and never retries: the callers back off and retry.
//
// Each operation is an awaitable. Cancelling the awaiting coroutine (its
// cancellation slot: a cancelled task group, a parallel group, a timer race)
// aborts the HTTP exchange.
//
// The bot token is part of every request address; it never appears in an
// error text: every error of the client goes through `scrub`, the Bot API's
// own descriptions included.
//
// A Client is immutable after `make` and may be used by several coroutines
// at once; its HTTP client is shared and reuses connections.
#pragma once

#include "base/codec/codec.h"
#include "base/error.h"
#include "base/http/client.h"
#include "jovix/pkg/telegram/error.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jovix::telegram {

inline constexpr std::string_view kDefaultBaseUrl = "https://api.telegram.org";
inline constexpr std::chrono::seconds kRequestLimit{90};
inline constexpr std::size_t kReplyCap = 8u << 20;          // 8 MiB
inline constexpr int64_t kDownloadLimit = 20 * 1024 * 1024;  // 20 MiB
inline constexpr std::size_t kPhotoLimit = 10u << 20;        // 10 MiB

// The sealed credentials of a Telegram account.
struct Credentials {
  std::string bot_token;
  std::string username;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Credentials", defaulted("botToken", &Credentials::bot_token),
                  defaulted("username", &Credentials::username));
  }
};
// {"botToken":...,"username":...}, the username left out when empty.
std::string encode_credentials(const Credentials& c);
mirvane::base::Result<Credentials> decode_credentials(std::string_view json);

struct User {
  int64_t id = 0;
  bool is_bot = false;
  std::string first_name, last_name, username;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("User", defaulted("id", &User::id), defaulted("is_bot", &User::is_bot),
                  defaulted("first_name", &User::first_name),
                  defaulted("last_name", &User::last_name),
                  defaulted("username", &User::username));
  }
};
// First and last name joined by a blank, trimmed at both ends.
std::string name(const User& u);

struct Chat {
  int64_t id = 0;
  std::string type;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Chat", defaulted("id", &Chat::id), defaulted("type", &Chat::type));
  }
};

struct PhotoSize {
  std::string file_id;
  int64_t file_size = 0;
  int64_t width = 0, height = 0;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("PhotoSize", defaulted("file_id", &PhotoSize::file_id),
                  defaulted("file_size", &PhotoSize::file_size),
                  defaulted("width", &PhotoSize::width), defaulted("height", &PhotoSize::height));
  }
};

struct File {
  std::string file_id, file_name, mime_type;
  int64_t file_size = 0;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("File", defaulted("file_id", &File::file_id),
                  defaulted("file_name", &File::file_name),
                  defaulted("mime_type", &File::mime_type),
                  defaulted("file_size", &File::file_size));
  }
};

struct Message {
  int64_t message_id = 0;
  std::optional<User> from;
  Chat chat;
  int64_t date = 0;  // Unix seconds
  std::string text, caption;
  std::vector<PhotoSize> photo;
  std::optional<File> document, video, voice, audio, video_note;
  // Contents the gateway does not fetch; only their presence is read.
  mirvane::base::codec::Value sticker, location, venue, contact, poll, dice, game, story;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Message", defaulted("message_id", &Message::message_id),
                  optional("from", &Message::from), defaulted("chat", &Message::chat),
                  defaulted("date", &Message::date), defaulted("text", &Message::text),
                  defaulted("caption", &Message::caption), defaulted("photo", &Message::photo),
                  optional("document", &Message::document), optional("video", &Message::video),
                  optional("voice", &Message::voice), optional("audio", &Message::audio),
                  optional("video_note", &Message::video_note),
                  defaulted("sticker", &Message::sticker), defaulted("location", &Message::location),
                  defaulted("venue", &Message::venue), defaulted("contact", &Message::contact),
                  defaulted("poll", &Message::poll), defaulted("dice", &Message::dice),
                  defaulted("game", &Message::game), defaulted("story", &Message::story));
  }
};

struct Update {
  int64_t update_id = 0;
  std::optional<Message> message;
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Update", defaulted("update_id", &Update::update_id),
                  optional("message", &Update::message));
  }
};

// A fetched file: its bytes and the last element of its path.
struct Download {
  std::string data;
  std::string name;
};

// The decimal text of a Telegram id; chat ids travel as text in the gateway.
std::string chat_id(int64_t id);

// A new plain error whose text is the error's text with every occurrence of
// the token replaced by "<token>"; unchanged when the token is empty.
mirvane::base::Error scrub(const mirvane::base::Error& e, std::string_view token);
std::string scrub_text(std::string_view text, std::string_view token);

// "image", "video" or "file", from the content type, else the name's extension.
std::string kind(std::string_view file_name, std::string_view content_type);
// ".jpg", ".png", ".gif", ".webp", ".mp4", ".pdf" or empty.
std::string ext_for(std::string_view content_type);

// The method and form field an upload goes with, and the file name it carries.
struct Upload {
  std::string method, field, file_name;
};
Upload plan_upload(std::string_view file_name, std::string_view content_type, std::size_t size);

class Client {
 public:
  // A client for one bot token. An empty base address means the public Bot
  // API; trailing "/" are removed. Requests are limited to 90 s each.
  Client(mirvane::base::http::Client http, std::string token, std::string_view base_url);

  const std::string& token() const { return token_; }
  const std::string& base_url() const { return base_url_; }
  std::string method_url(std::string_view method) const;

  boost::asio::awaitable<Result<User>> get_me() const;
  boost::asio::awaitable<Result<void>> delete_webhook() const;
  // Waits up to `wait` (whole seconds) for updates from `offset` on.
  boost::asio::awaitable<Result<std::vector<Update>>> get_updates(
      int64_t offset, std::chrono::milliseconds wait) const;
  // Sends text; `parse_mode` is left out when empty ("HTML" for formatted).
  boost::asio::awaitable<Result<void>> send_text(std::string chat_id, std::string text,
                                                 std::string parse_mode) const;
  boost::asio::awaitable<Result<void>> send_typing(std::string chat_id) const;
  // One file as a photo, a video or a document.
  boost::asio::awaitable<Result<void>> send_media(std::string chat_id, std::string data,
                                                  std::string file_name,
                                                  std::string content_type) const;
  // Both of its requests (getFile, then the file) end within `limit` taken
  // together, each also within the client's own 90 s.
  boost::asio::awaitable<Result<Download>> download(
      std::string file_id, std::chrono::milliseconds limit = 2 * kRequestLimit) const;

 private:
  // One exchange: the reply envelope decides; `result` is its undecoded result.
  boost::asio::awaitable<Result<mirvane::base::codec::Value>> exchange(mirvane::base::http::Request req) const;
  boost::asio::awaitable<Result<mirvane::base::codec::Value>> call(
      std::string_view method, std::string body,
      std::chrono::milliseconds limit = kRequestLimit) const;
  mirvane::base::Error scrubbed(const mirvane::base::Error& e) const { return scrub(e, token_); }

  mirvane::base::http::Client http_;
  std::string token_;
  std::string base_url_;
};

}  // namespace jovix::telegram
