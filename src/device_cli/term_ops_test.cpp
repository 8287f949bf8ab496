#include "device_cli/term_ops.h"

#include "base/codec/codec.h"
#include "core/links/pty_host/mux_meta.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(TermOps, ActionsBecomeRequests) {
  struct Case {
    const char* action;
    const char* args;
    const char* request;  // compact JSON, or the error text after "!"
  };
  const Case cases[] = {
      {"ls", R"({"pane":"ignored"})", R"({"list":{}})"},
      {"list", "null", R"({"list":{}})"},
      // "ID" stands for the fresh id of each new terminal.
      {"new", "{}", R"({"attach":{"id":"ID","cwd":null,"cols":120,"rows":32,"restart":false,"command":null}})"},
      {"new", R"({"cwd":"/w","cmd":"top","cols":70000,"rows":80.0})",
       R"({"attach":{"id":"ID","cwd":"/w","cols":4464,"rows":32,"restart":false,"command":"top"}})"},
      {"new", R"({"cols":65536,"rows":-3,"cwd":5})",
       R"({"attach":{"id":"ID","cwd":null,"cols":0,"rows":32,"restart":false,"command":null}})"},
      {"read", R"({"pane":""})", R"({"read":{"id":"","lines":100,"raw":false}})"},
      {"read", R"({"pane":"p","lines":0,"raw":true})", R"({"read":{"id":"p","lines":0,"raw":true}})"},
      {"read", R"({"pane":"p","lines":2.5,"raw":"yes"})", R"({"read":{"id":"p","lines":100,"raw":false}})"},
      {"read", R"({"pane":"p","lines":"50"})", R"({"read":{"id":"p","lines":100,"raw":false}})"},
      {"read", R"({"pane":3})", "!pane is required"},
      {"send", R"({"pane":"p","text":"ls"})", R"({"send":{"id":"p","text":"ls","enter":true}})"},
      {"send", R"({"pane":"p","text":"ls","no_enter":true})", R"({"send":{"id":"p","text":"ls","enter":false}})"},
      {"send", R"({"pane":"p","text":"","no_enter":"true"})", R"({"send":{"id":"p","text":"","enter":true}})"},
      {"send", "{}", "!pane is required"},
      {"send", R"({"pane":"p"})", "!text is required"},
      {"close", R"({"pane":"p"})", R"({"kill":{"id":"p"}})"},
      {"kill", R"({"pane":"p"})", R"({"kill":{"id":"p"}})"},
      {"LIST", "{}", "!unknown term action `LIST`"},
      {"Send", "{}", "!unknown term action `Send`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.args);
    auto r = term_ops_build(c.action, codec::parse_value(c.args).value());
    if (c.request[0] == '!') {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.request + 1);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().full();
      codec::Value got = r.value();
      if (codec::Value* attach = got.find("attach")) {
        codec::Value* id = attach->find("id");
        ASSERT_TRUE(id && id->is_string());
        EXPECT_EQ(id->as_string().size(), 32u);
        EXPECT_EQ(id->as_string().find_first_not_of("0123456789abcdef"), std::string::npos);
        *id = codec::Value("ID");
      }
      EXPECT_EQ(codec::to_json(got).value(), c.request);
    }
  }
}

TEST(TermOps, WithoutAServiceNothingIsReached) {
  testing::TempHome home;
  auto r = term_ops_run(std::nullopt, "list", codec::Value::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(),
            "Mirvane background service is not running: Mirvane is not running here; open the app, or run "
            "`mirvane serve`");
  // Argument errors come first.
  EXPECT_EQ(term_ops_run(std::nullopt, "read", codec::Value::object()).error().full(), "pane is required");
}

TEST(MuxMetaRecord, ReadAndWritten) {
  auto read = codec::from_value<MuxMeta>(
      codec::parse_value(R"({"id":"p1","title":"t","extra":[1],"exited":true,"pid":7})").value());
  ASSERT_TRUE(read.ok()) << read.error().full();
  EXPECT_EQ(codec::to_json(read.value().to_json_value()).value(),
            R"({"id":"p1","title":"t","exited":true,"pid":7,"created_at":0,"last_output_at":0})");
  EXPECT_EQ(codec::from_value<MuxMeta>(codec::parse_value(R"({"title":"t"})").value()).error().full(),
            "missing field `id`");
  EXPECT_FALSE(codec::from_value<MuxMeta>(codec::parse_value(R"({"id":"p","pid":"7"})").value()).ok());
}

}  // namespace
}  // namespace mirvane::core
