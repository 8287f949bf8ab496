/*
 * Turns events into their JSON text and puts them into the store's queue. queue_received builds a
 * payload from a store account and a message and hands it to queue, which fills in a missing id
 * and time, encodes the payload and adds the event. The text is made once, at queueing, so later
 * readers of the event get the same bytes. Both functions pass on the store's answer, false for a
 * repeated dedupe key.
 */
#include "jovix/internal/event/payload.h"

#include "base/rfc3339.h"
#include "jovix/internal/jsonw/json_out.h"
#include "jovix/internal/secret/secret.h"

#include <nlohmann/json.hpp>

namespace jovix::event {

namespace {

using nlohmann::ordered_json;

ordered_json account_json(const Account& a) {
  ordered_json j;
  j["id"] = a.id;
  j["channel"] = a.channel;
  j["externalId"] = a.external_id;
  j["owner"] = a.owner;
  return j;
}

// ordered_json writes keys in the order they are set here, so moving a line changes the output. An
// empty text is still written, unlike an empty name or filename.
ordered_json message_json(const Message& m) {
  ordered_json j;
  j["id"] = m.id;
  j["chatId"] = m.chat_id;
  j["chatType"] = m.chat_type;
  ordered_json s;
  s["id"] = m.sender.id;
  s["isOwner"] = m.sender.is_owner;
  if (!m.sender.name.empty()) s["name"] = m.sender.name;
  if (!m.sender.username.empty()) s["username"] = m.sender.username;
  j["sender"] = std::move(s);
  j["text"] = m.text;
  if (!m.media.empty()) {
    ordered_json list = ordered_json::array();
    for (const MediaRef& r : m.media) {
      ordered_json e;
      e["id"] = r.id;
      e["kind"] = r.kind;
      e["contentType"] = r.content_type;
      if (!r.filename.empty()) e["filename"] = r.filename;
      e["size"] = r.size;
      if (!r.error.empty()) e["error"] = r.error;
      list.push_back(std::move(e));
    }
    j["media"] = std::move(list);
  }
  if (m.link) {
    ordered_json l;
    l["token"] = m.link->token;
    l["valid"] = m.link->valid;
    if (!m.link->data.empty()) l["data"] = m.link->data;
    j["link"] = std::move(l);
  }
  return j;
}

}  // namespace

Account account_of(const store::Account& a) {
  return Account{a.id, a.channel, a.external_id, a.owner};
}

std::string format_created_at(int64_t unix_ms) {
  int64_t secs = unix_ms / 1000;
  int64_t ms = unix_ms % 1000;
  // Division rounds toward zero, so times before 1970 leave a negative rest. For -1 the rest
  // becomes 999 and the second -1, giving 1969-12-31T23:59:59.999Z.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::string text = mirvane::base::rfc3339_format(secs, 0).value_or("1970-01-01T00:00:00+00:00");
  text.resize(19);  // drop the "+00:00" offset
  // 120 gives ".120" and then ".12". A whole second skips this block, so a non-zero digit always
  // stops the trimming before the dot.
  if (ms != 0) {
    char frac[5];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  text.push_back('Z');
  return text;
}

std::string encode(const Payload& p) {
  ordered_json j;
  j["id"] = p.id;
  j["type"] = p.type;
  j["createdAt"] = p.created_at;
  j["account"] = account_json(p.account);
  if (p.message) j["message"] = message_json(*p.message);
  if (!p.reason.empty()) j["reason"] = p.reason;
  return jsonw::encode(j);
}

base::Result<bool> queue(store::Context ctx, store::Store& st, std::string_view app_id,
                         std::string_view seq_key, std::string_view dedupe_key, Payload payload) {
  // The payload is a copy, so the caller's id and time stay empty. Both must be set before encode,
  // which writes them into the text.
  if (payload.id.empty()) payload.id = secret::id("evt_");
  if (payload.created_at.empty()) payload.created_at = format_created_at(st.now());
  store::Event e;
  e.id = payload.id;
  e.type = payload.type;
  e.app_id = std::string(app_id);
  e.seq_key = std::string(seq_key);
  e.dedupe_key = std::string(dedupe_key);
  e.payload = encode(payload);
  return st.add_event(ctx, e);
}

base::Result<bool> queue_received(store::Context ctx, store::Store& st, const store::Account& account,
                                  std::string_view seq_key, std::string_view dedupe_key, Message message) {
  Payload payload;
  payload.type = std::string(kMessageReceived);
  payload.account = account_of(account);
  payload.message = std::move(message);
  auto inserted = queue(ctx, st, account.app_id, seq_key, dedupe_key, std::move(payload));
  // The result is dropped on purpose: the event is already stored, and an error here would wrongly
  // tell the caller that queueing failed.
  if (inserted.ok() && *inserted) (void)st.set_last_message(ctx, account.id);
  return inserted;
}

}  // namespace jovix::event
