/*
 * Builds each record's JSON by assigning its fields one at a time. The ordered_json type keeps
 * insertion order, so the order of the assignments is the order of keys in the output, and moving
 * a line changes the text that is written.
 */
#include "jovix/internal/store/json.h"

namespace jovix::store {

nlohmann::ordered_json to_json(const Account& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["appId"] = a.app_id;
  j["owner"] = a.owner;
  j["channel"] = a.channel;
  j["externalId"] = a.external_id;
  j["status"] = a.status;
  j["lastMessageAt"] = a.last_message_at;
  j["createdAt"] = a.created_at;
  j["updatedAt"] = a.updated_at;
  return j;
}

nlohmann::ordered_json to_json(const App& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["ownerId"] = a.owner_id;
  j["name"] = a.name;
  j["webhookUrl"] = a.webhook_url;
  j["disabled"] = a.disabled;
  j["createdAt"] = a.created_at;
  return j;
}

nlohmann::ordered_json to_json(const Media& m) {
  nlohmann::ordered_json j;
  j["id"] = m.id;
  j["contentType"] = m.content_type;
  // An empty filename leaves the key out instead of writing an empty string.
  if (!m.filename.empty()) j["filename"] = m.filename;
  j["size"] = m.size;
  j["expiresAt"] = m.expires_at;
  return j;
}

}  // namespace jovix::store
