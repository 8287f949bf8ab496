/*
 * Builds the JSON of outgoing messages and turns the stored credentials into text and back.
 * send_request wraps a list of items, each converted by the overload for Item, which calls the one
 * for each part that is set, down to MediaInfo. ordered_json keeps the order of insertion, so the
 * order of the assignments here is the order of the keys in the text.
 */
#include "jovix/pkg/ilink/records.h"

#include "jovix/internal/jsonw/json_out.h"

namespace jovix::ilink {

using nlohmann::ordered_json;

ordered_json to_json(const Credentials& c) {
  ordered_json j = ordered_json::object();
  j["botToken"] = c.bot_token;
  j["botId"] = c.bot_id;
  j["baseUrl"] = c.base_url;
  j["userId"] = c.user_id;
  return j;
}

ordered_json to_json(const MediaInfo& m) {
  ordered_json j = ordered_json::object();
  j["encrypt_query_param"] = m.encrypt_query_param;
  j["aes_key"] = m.aes_key;
  j["encrypt_type"] = m.encrypt_type;
  return j;
}

namespace {

// The text is written even when it is empty, unlike the optional fields of pictures, videos and
// files.
ordered_json to_json(const TextItem& t) {
  ordered_json j = ordered_json::object();
  j["text"] = t.text;
  return j;
}

ordered_json to_json(const VoiceItem& v) {
  ordered_json j = ordered_json::object();
  j["text"] = v.text;
  j["playtime"] = v.playtime;
  return j;
}

ordered_json to_json(const ImageItem& i) {
  ordered_json j = ordered_json::object();
  // An empty URL, an unset medium or a size of 0 leaves its key out, so a reader sees it as absent
  // and not as an empty value.
  if (!i.url.empty()) j["url"] = i.url;
  // The qualified name reaches the overload for MediaInfo, which stands outside this unnamed
  // namespace.
  if (i.media) j["media"] = ilink::to_json(*i.media);
  if (i.mid_size != 0) j["mid_size"] = i.mid_size;
  return j;
}

ordered_json to_json(const VideoItem& v) {
  ordered_json j = ordered_json::object();
  if (v.media) j["media"] = ilink::to_json(*v.media);
  if (v.video_size != 0) j["video_size"] = v.video_size;
  return j;
}

ordered_json to_json(const FileItem& f) {
  ordered_json j = ordered_json::object();
  if (f.media) j["media"] = ilink::to_json(*f.media);
  if (!f.file_name.empty()) j["file_name"] = f.file_name;
  // The length is text here, so a length of "0" is still written and only an empty one is left
  // out.
  if (!f.len.empty()) j["len"] = f.len;
  return j;
}

}  // namespace

// `type` and the parts are written independently and not compared, so the caller must set the part
// that fits the type, as send_media does by deriving both from one kind.
ordered_json to_json(const Item& item) {
  ordered_json j = ordered_json::object();
  j["type"] = item.type;
  if (item.text_item) j["text_item"] = to_json(*item.text_item);
  if (item.image_item) j["image_item"] = to_json(*item.image_item);
  if (item.voice_item) j["voice_item"] = to_json(*item.voice_item);
  if (item.video_item) j["video_item"] = to_json(*item.video_item);
  if (item.file_item) j["file_item"] = to_json(*item.file_item);
  return j;
}

ordered_json base_info(std::string_view channel_version) {
  ordered_json j = ordered_json::object();
  // Without a version the result is an empty object, not null.
  if (!channel_version.empty()) j["channel_version"] = channel_version;
  return j;
}

ordered_json send_request(std::string_view from, std::string_view to, std::string_view client_id,
                          std::string_view context_token, const std::vector<Item>& items) {
  ordered_json msg = ordered_json::object();
  msg["from_user_id"] = from;
  msg["to_user_id"] = to;
  msg["client_id"] = client_id;
  msg["message_type"] = 2;
  msg["message_state"] = 2;
  ordered_json list = ordered_json::array();
  // Keeps the order of `items`; an empty list still gives an empty `item_list` array.
  for (const auto& item : items) list.push_back(to_json(item));
  msg["item_list"] = std::move(list);
  // An empty token is left out altogether, while the ids above are written even when empty.
  if (!context_token.empty()) msg["context_token"] = context_token;
  ordered_json body = ordered_json::object();
  body["msg"] = std::move(msg);
  body["base_info"] = base_info();
  return body;
}

mirvane::base::Result<Credentials> parse_credentials(std::string_view text) {
  return codec::from_json<Credentials>(text);
}

// The keys follow the order set in to_json, so the same credentials give the same text each time.
std::string credentials_text(const Credentials& c) { return jsonw::encode(to_json(c)); }

}  // namespace jovix::ilink
