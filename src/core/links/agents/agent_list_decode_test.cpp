#include "core/links/agents/agent_list_decode.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/agents/config_snapshot.h"
#include "core/model/db/settings.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

codec::Value json(std::string_view t) { return *codec::parse(t, codec::Keys::keep_repeated); }

TEST(AgentsListDecode, WholeListOrNothing) {
  EXPECT_TRUE(agents_list_decode(json("[]"))->empty());
  EXPECT_FALSE(agents_list_decode(json("{}")).ok());
  auto two = agents_list_decode(json(R"([{"id": "a", "available": true, "extra": 1},
                                         ["b", "B", null, "acp", false]])"));
  ASSERT_TRUE(two.ok()) << two.error().full();
  EXPECT_EQ((*two)[1].name, "B");
  EXPECT_FALSE(agents_list_decode(json(R"([{"id": "a", "available": true}, {"id": "b"}])")).ok());
  EXPECT_FALSE(agents_list_decode(json(R"([["b", "B", null, "acp"]])")).ok());
  EXPECT_FALSE(agents_list_decode(json(R"([{"id": "a", "id": "b", "available": true}])")).ok());
  zorbel::AgentInfo bare;
  bare.id = "x";
  EXPECT_EQ(*codec::to_json(bare), R"({"id":"x","name":"","protocol":"","available":false,"features":[]})");
  zorbel::InstallInfo guide;
  guide.guide = "g";
  EXPECT_EQ(*codec::to_json(guide), R"({"guide":"g"})");
  EXPECT_EQ(*codec::to_json(zorbel::InstallInfo{}), "{}");
}

TEST(AgentsListDecode, Outcomes) {
  auto ok = agent_list_outcome_decode(json(R"({"Ok": []})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(std::holds_alternative<std::vector<zorbel::AgentInfo>>(*ok));
  auto err = agent_list_outcome_decode(json(R"({"Err": "offline"})"));
  ASSERT_TRUE(err.ok());
  EXPECT_EQ(std::get<std::string>(*err), "offline");
  for (const char* bad : {R"({"Ok": [], "Err": "x"})", R"("Ok")", R"({"Maybe": 1})", R"({"Err": 5})", "{}"}) {
    EXPECT_FALSE(agent_list_outcome_decode(json(bad)).ok()) << bad;
  }
}

TEST(AgentsListDecode, SessionsThatSurviveIsolation) {
  // Runs only where this process has the homes recorded (other tests may
  // have done so); without the record every session survives.
  const bool isolated = agent_home_isolation() != nullptr;
  EXPECT_TRUE(session_survives_isolation(json(R"({"name": "other", "agent": "claude"})")));
  EXPECT_TRUE(session_survives_isolation(json(R"({"name": "mirvane:", "agent": 5})")));
  EXPECT_TRUE(session_survives_isolation(json(R"({"name": "mirvane:x", "agent": "gemini"})")));
  EXPECT_TRUE(session_survives_isolation(json(R"({"name": "mirvane:x", "agent": "claude", "agent_home": "/h"})")));
  EXPECT_EQ(session_survives_isolation(json(R"({"name": "mirvane:x", "agent": "claude"})")), !isolated);
  EXPECT_TRUE(has_data_dir_arg(json(R"([1, "--session-dir", "/x"])")));
  EXPECT_TRUE(has_data_dir_arg(json(R"(["--app-data-dir=/x"])")));
  EXPECT_FALSE(has_data_dir_arg(json(R"(["--session-directory"])")));
}

TEST(AgentsListDecode, StoredArguments) {
  testing::TempHome home;
  EXPECT_FALSE(agent_args_setting(nullptr));
  auto db = db_open_connection(app_db_path());
  ASSERT_TRUE(db.ok()) << db.error().full();
  EXPECT_FALSE(agent_args_setting(&*db));
  ASSERT_TRUE(db_settings_set_text(*db, "agent_args", R"({"codex": ["--x"]})"));
  auto args = agent_args_setting(&*db);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->at("codex"), (std::vector<std::string>{"--x"}));
  EXPECT_EQ(args->count("claude"), 0u);
  ASSERT_TRUE(db_settings_set_text(*db, "agent_args", R"({"codex": ["--x"], "b": [1]})"));
  EXPECT_FALSE(agent_args_setting(&*db));
  ASSERT_TRUE(db_settings_set_text(*db, "agent_args", R"([])"));
  EXPECT_FALSE(agent_args_setting(&*db));
}

TEST(AgentsListDecode, TableCellsAndSnapshotReading) {
  EXPECT_EQ(csv_cell("a,\"b\""), "\"a,\"\"b\"\"\"");
  EXPECT_EQ(csv_cell("plain"), "plain");
  EXPECT_EQ(markdown_row_cells({"a|b", "c\nd\r"}, 0, 3), (std::vector<std::string>{"a\\|b", "c d\r", ""}));
  auto snap = codec::from_json<AgentConfigSnapshot>(R"({"base": "claude"})");
  ASSERT_TRUE(snap.ok());
  EXPECT_TRUE(snap->editable);
  EXPECT_FALSE(snap->builtin);
  EXPECT_FALSE(snap->command);
  EXPECT_FALSE(codec::from_json<AgentConfigSnapshot>(R"({"builtin": true, "builtin": false})").ok());
  EXPECT_TRUE(codec::from_json<AgentConfigSnapshot>(R"([null, false])")->editable);
  EXPECT_FALSE(codec::from_json<AgentConfigSnapshot>(R"([null,false,[],[],true,"",false,1])").ok());
}

}  // namespace
}  // namespace mirvane::core
