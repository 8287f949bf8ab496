// The records of the WeChat iLink bot API as the gateway reads and writes
// them: login answers, long-poll answers with their messages and items, the
// media references inside items, and a bot's stored credentials.
//
// Reading follows the upstream's loose contract: unknown keys are skipped,
// missing members take their empty value. Writing goes through the gateway's
// one JSON writer; each record keeps its key order and leaves out the members
// that are marked "left out when empty".
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jovix::ilink {

namespace codec = mirvane::base::codec;

// A member that reads JSON null as its empty value, as the service's own
// peers treat null; any other value is read by the member's usual rules.
template <class T>
struct NullIsEmpty {
  static bool read(codec::Value& v, T& out, codec::Ctx& ctx) {
    if (v.is_null()) {
      out = T{};
      return true;
    }
    return codec::Codec<T>::read(v, out, ctx);
  }
  template <class W>
  static void write(W& w, const T& v) {
    codec::Codec<T>::write(w, v);
  }
};

// A member that may be missing or null: it then keeps its empty value.
template <class R, class T>
constexpr auto loose(std::string_view key, T R::*member) {
  return codec::defaulted<NullIsEmpty<T>>(key, member);
}

// The item types of a message.
inline constexpr int64_t kItemText = 1;
inline constexpr int64_t kItemImage = 2;
inline constexpr int64_t kItemVoice = 3;
inline constexpr int64_t kItemFile = 4;
inline constexpr int64_t kItemVideo = 5;

// A bot's credentials, stored sealed with its account (camelCase keys).
struct Credentials {
  std::string bot_token;
  std::string bot_id;
  std::string base_url;  // empty: the built-in iLink address
  std::string user_id;
  bool operator==(const Credentials&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Credentials", loose("botToken", &Credentials::bot_token),
                  loose("botId", &Credentials::bot_id),
                  loose("baseUrl", &Credentials::base_url),
                  loose("userId", &Credentials::user_id));
  }
};

struct QRCode {
  std::string qrcode;
  std::string qrcode_img_content;
  bool operator==(const QRCode&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("QRCode", loose("qrcode", &QRCode::qrcode),
                  loose("qrcode_img_content", &QRCode::qrcode_img_content));
  }
};

struct QRStatus {
  std::string status;
  std::string bot_token;
  std::string ilink_bot_id;
  std::string baseurl;
  std::string ilink_user_id;
  bool operator==(const QRStatus&) const = default;
  // The credentials of the bot this confirmed login created.
  Credentials credentials() const { return {bot_token, ilink_bot_id, baseurl, ilink_user_id}; }
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("QRStatus", loose("status", &QRStatus::status),
                  loose("bot_token", &QRStatus::bot_token),
                  loose("ilink_bot_id", &QRStatus::ilink_bot_id),
                  loose("baseurl", &QRStatus::baseurl),
                  loose("ilink_user_id", &QRStatus::ilink_user_id));
  }
};

struct MediaInfo {
  std::string encrypt_query_param;
  std::string aes_key;
  int64_t encrypt_type = 0;
  bool operator==(const MediaInfo&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("MediaInfo", loose("encrypt_query_param", &MediaInfo::encrypt_query_param),
                  loose("aes_key", &MediaInfo::aes_key),
                  loose("encrypt_type", &MediaInfo::encrypt_type));
  }
};

struct TextItem {
  std::string text;
  bool operator==(const TextItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("TextItem", loose("text", &TextItem::text));
  }
};

struct VoiceItem {
  std::string text;
  int64_t playtime = 0;
  bool operator==(const VoiceItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("VoiceItem", loose("text", &VoiceItem::text),
                  loose("playtime", &VoiceItem::playtime));
  }
};

struct ImageItem {
  std::string url;
  std::optional<MediaInfo> media;
  int64_t mid_size = 0;
  bool operator==(const ImageItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ImageItem", loose("url", &ImageItem::url),
                  optional("media", &ImageItem::media),
                  loose("mid_size", &ImageItem::mid_size));
  }
};

struct VideoItem {
  std::optional<MediaInfo> media;
  int64_t video_size = 0;
  bool operator==(const VideoItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("VideoItem", optional("media", &VideoItem::media),
                  loose("video_size", &VideoItem::video_size));
  }
};

struct FileItem {
  std::optional<MediaInfo> media;
  std::string file_name;
  std::string len;  // decimal size of the unencrypted file
  bool operator==(const FileItem&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("FileItem", optional("media", &FileItem::media),
                  loose("file_name", &FileItem::file_name), loose("len", &FileItem::len));
  }
};

// One part of a message; the record that matches `type` is set, the others
// are absent.
struct Item {
  int64_t type = 0;
  std::optional<TextItem> text_item;
  std::optional<ImageItem> image_item;
  std::optional<VoiceItem> voice_item;
  std::optional<VideoItem> video_item;
  std::optional<FileItem> file_item;
  bool operator==(const Item&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Item", loose("type", &Item::type),
                  optional("text_item", &Item::text_item),
                  optional("image_item", &Item::image_item),
                  optional("voice_item", &Item::voice_item),
                  optional("video_item", &Item::video_item),
                  optional("file_item", &Item::file_item));
  }
};

struct Message {
  int64_t seq = 0;
  int64_t message_id = 0;
  std::string from_user_id;
  std::string to_user_id;
  int64_t message_type = 0;   // 1 from a user, 2 from the bot
  int64_t message_state = 0;  // 2 on every message the bot sends
  std::vector<Item> item_list;
  std::string context_token;
  bool operator==(const Message&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Message", loose("seq", &Message::seq),
                  loose("message_id", &Message::message_id),
                  loose("from_user_id", &Message::from_user_id),
                  loose("to_user_id", &Message::to_user_id),
                  loose("message_type", &Message::message_type),
                  loose("message_state", &Message::message_state),
                  loose("item_list", &Message::item_list),
                  loose("context_token", &Message::context_token));
  }
};

// The error code of a long poll whose cursor the service no longer knows.
inline constexpr int64_t kErrSessionExpired = -14;

struct UpdatesResponse {
  int64_t ret = 0;
  int64_t errcode = 0;
  std::string errmsg;
  std::vector<Message> msgs;
  std::string get_updates_buf;
  bool operator==(const UpdatesResponse&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("UpdatesResponse", loose("ret", &UpdatesResponse::ret),
                  loose("errcode", &UpdatesResponse::errcode),
                  loose("errmsg", &UpdatesResponse::errmsg),
                  loose("msgs", &UpdatesResponse::msgs),
                  loose("get_updates_buf", &UpdatesResponse::get_updates_buf));
  }
};

// The plain answer of the sending calls.
struct RetResponse {
  int64_t ret = 0;
  std::string errmsg;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("RetResponse", loose("ret", &RetResponse::ret),
                  loose("errmsg", &RetResponse::errmsg));
  }
};

struct ConfigResponse {
  int64_t ret = 0;
  std::string errmsg;
  std::string typing_ticket;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ConfigResponse", loose("ret", &ConfigResponse::ret),
                  loose("errmsg", &ConfigResponse::errmsg),
                  loose("typing_ticket", &ConfigResponse::typing_ticket));
  }
};

struct UploadURLResponse {
  int64_t ret = 0;
  std::string errmsg;
  std::string upload_param;
  std::string upload_full_url;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("UploadURLResponse", loose("ret", &UploadURLResponse::ret),
                  loose("errmsg", &UploadURLResponse::errmsg),
                  loose("upload_param", &UploadURLResponse::upload_param),
                  loose("upload_full_url", &UploadURLResponse::upload_full_url));
  }
};

// Writers: each gives the record's JSON in its key order.
nlohmann::ordered_json to_json(const Credentials& c);
nlohmann::ordered_json to_json(const MediaInfo& m);
nlohmann::ordered_json to_json(const Item& item);

// `base_info`: {"channel_version": v}, or {} when `channel_version` is empty.
nlohmann::ordered_json base_info(std::string_view channel_version = {});

// The body of a sendmessage request: one message from the bot to `to` with
// the given items; `context_token` is left out when empty.
nlohmann::ordered_json send_request(std::string_view from, std::string_view to,
                                    std::string_view client_id, std::string_view context_token,
                                    const std::vector<Item>& items);

// Reads stored credentials (the JSON text the account's sealed value holds).
mirvane::base::Result<Credentials> parse_credentials(std::string_view text);
// The JSON text of credentials as they are stored.
std::string credentials_text(const Credentials& c);

}  // namespace jovix::ilink
