/*
 * Feeds one fixed list of four connections through the entry builder and compares the whole JSON
 * text, so key order, nulls and the dropped record are checked together.
 */
#include "core/connectors/connector_entries.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(ConnectorConnectionEntries, SkipsRevokedAndFillsTitles) {
  // c1 has an empty workspace name and c3 a numeric account name, and both must come out as null.
  // c2 has a title in the map, so only its status can keep it out. c4 has null metadata instead of
  // an object.
  std::vector<ConnectionInfo> conns = {
      {"c1", "google_drive", "active", *codec::parse_value(R"({"account_name": "me@x", "workspace_name": ""})"), false},
      {"c2", "slack", "revoked", codec::Value(), false},
      {"c3", "notion", "pending", *codec::parse_value(R"({"account_name": 5, "workspace_name": "Team"})"), true},
      {"c4", "linear", "active", codec::Value(), false},
  };
  std::map<std::string, std::string> titles = {{"google_drive", "Google Drive"}, {"slack", "Slack"}};
  codec::Value arr = codec::Value::array();
  for (auto& v : connector_connection_entries(conns, titles)) arr.push_back(std::move(v));
  EXPECT_EQ(*codec::to_json(arr),
            R"([{"id":"c1","connector":"google_drive","title":"Google Drive","status":"active","account":"me@x","workspace":null,"needs_access":false},)"
            R"({"id":"c3","connector":"notion","title":"notion","status":"pending","account":null,"workspace":"Team","needs_access":true},)"
            R"({"id":"c4","connector":"linear","title":"linear","status":"active","account":null,"workspace":null,"needs_access":false}])");
}

}  // namespace
}  // namespace mirvane::core
