#include "zorbel/protocol/session_meta.h"

#include "base/codec/testing.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorbel {
namespace {

SessionMeta bare() {
  SessionMeta s;
  s.id = "s1";
  s.agent = "claude";
  s.cwd = "/work/p";
  s.access = AccessLevel::ask;
  s.status = SessionStatus::idle;
  s.created_at = 1;
  s.last_active_at = 2;
  s.origin = "local";
  s.visibility = "all";
  s.history = false;
  return s;
}

SessionMeta full() {
  SessionMeta s = bare();
  s.name = "n";
  s.model = "m";
  s.tasks = {BackgroundTask{"t", "shell", "d", TaskStatus::running}};
  s.extra_args = {"--x"};
  s.instructions = "";
  s.ephemeral = true;
  s.app_name = "app";
  s.agent_home = std::filesystem::path("/home/a");
  return s;
}

std::vector<std::string> keys_of(const codec::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()) keys.push_back(m.key);
  return keys;
}

TEST(SessionMetaWrite, KeysInOrderWithNullsAndOmissions) {
  auto v = bare().serialize();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(keys_of(*v), (std::vector<std::string>{
                             "id", "name", "agent", "cwd", "model", "effort", "current_model",
                             "access", "native_id", "status", "created_at", "last_active_at",
                             "turns", "queued", "live", "pending_approvals", "allow_session",
                             "features", "use_login", "origin", "visibility", "history",
                             "last_seq"}));
  EXPECT_EQ(codec::to_json(*v).value(),
            R"({"id":"s1","name":null,"agent":"claude","cwd":"/work/p","model":null,"effort":null,"current_model":null,"access":"ask","native_id":null,"status":"idle","created_at":1,"last_active_at":2,"turns":0,"queued":0,"live":false,"pending_approvals":0,"allow_session":false,"features":[],"use_login":false,"origin":"local","visibility":"all","history":false,"last_seq":0})");

  auto f = full().serialize();
  ASSERT_TRUE(f.ok());
  auto keys = keys_of(*f);
  ASSERT_EQ(keys.size(), 29u);
  EXPECT_EQ(keys[16], "tasks");
  EXPECT_EQ(keys[17], "allow_session");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"extra_args", "instructions", "ephemeral", "app_name",
                                      "agent_home"}));
  EXPECT_EQ(*f->find("instructions"), codec::Value(""));
  EXPECT_EQ(*f->find("ephemeral"), codec::Value(true));
}

TEST(SessionMetaWrite, HubCopyHidesLocalOnlyKeys) {
  auto local = full().serialize().value();
  auto hub = full().for_hub().serialize().value();
  EXPECT_NE(local.find("extra_args"), nullptr);
  EXPECT_EQ(hub.find("extra_args"), nullptr);
  EXPECT_EQ(hub.find("instructions"), nullptr);
  EXPECT_EQ(hub.find("agent_home"), nullptr);
  EXPECT_NE(hub.find("app_name"), nullptr);
}

TEST(SessionMetaWrite, ReadsBackFromStoreText) {
  for (const auto& s : {bare(), full()}) {
    auto text = codec::to_json(s, codec::Style::indented);
    ASSERT_TRUE(text.ok());
    auto back = codec::from_json<SessionMeta>(*text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(codec::to_json(*back, codec::Style::indented).value(), *text);
  }
  auto missing = codec::from_json<SessionMeta>(R"({"id":"s"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing field `agent` at line 1 column 10");
}

TEST(SessionMetaRead, MissingKeysTakeTheirDefaultsAndArraysMustReachTheTimes) {
  auto min = codec::from_json<SessionMeta>(
      R"({"id":"s","agent":"a","cwd":"/w","created_at":1,"last_active_at":2,"x":{"nested":[1]}})");
  ASSERT_TRUE(min.ok()) << min.error().message();
  EXPECT_EQ(min->access, AccessLevel::full);
  EXPECT_EQ(min->status, SessionStatus::idle);
  EXPECT_EQ(min->origin, "local");
  EXPECT_EQ(min->visibility, "shared");
  EXPECT_TRUE(min->history);
  EXPECT_FALSE(min->live || min->allow_session || min->use_login || min->ephemeral);
  EXPECT_EQ(min->turns + min->queued + min->pending_approvals + min->last_seq, 0u);
  EXPECT_FALSE(min->name || min->instructions || min->agent_home);

  auto no_time = codec::from_json<SessionMeta>(R"({"id":"s","agent":"a","cwd":"/w","created_at":1})");
  ASSERT_FALSE(no_time.ok());
  EXPECT_EQ(no_time.error().message().rfind("missing field `last_active_at`", 0), 0u);
  auto dup = codec::from_json<SessionMeta>(
      R"({"id":"s","name":"a","name":"b","agent":"a","cwd":"/w","created_at":1,"last_active_at":2})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message().rfind("duplicate field `name`", 0), 0u);
  for (const char* bad : {R"("turns":-1)", R"("turns":1.5)", R"("history":null)"}) {
    auto r = codec::from_json<SessionMeta>(
        std::string(R"({"id":"s","agent":"a","cwd":"/w","created_at":1,"last_active_at":2,)") + bad + "}");
    EXPECT_FALSE(r.ok()) << bad;
  }
  auto arr = codec::from_json<SessionMeta>(
      R"(["s",null,"a","/w",null,null,null,"ask",null,"idle",1,2])");
  ASSERT_TRUE(arr.ok()) << arr.error().message();
  EXPECT_EQ(arr->access, AccessLevel::ask);
  EXPECT_TRUE(arr->history);
  auto short_arr = codec::from_json<SessionMeta>(R"(["s",null,"a","/w",null,null,null,"ask",null,"idle",1])");
  ASSERT_FALSE(short_arr.ok());
  EXPECT_NE(short_arr.error().message().find("struct SessionMeta with 29 elements"), std::string::npos);
}

TEST(SessionMetaWrite, PathNotUtf8FailsOneRecordNotTheList) {
  auto bad = bare();
  bad.id = "bad";
  bad.cwd = std::string("/work/\xff");
  auto err = bad.serialize();
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "path contains invalid UTF-8 characters");
  auto home = bare();
  home.agent_home = std::filesystem::path(std::string("/h/\xfe"));
  EXPECT_FALSE(home.serialize().ok());

  // The list keeps every other session, in order, and says which it left out.
  auto a = bare();
  a.id = "a";
  auto c = bare();
  c.id = "c";
  ::testing::internal::CaptureStderr();
  auto list = session_list_to_value({a, bad, c});
  std::string diag = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.as_array().size(), 2u);
  EXPECT_EQ(*list.as_array()[0].find("id"), codec::Value("a"));
  EXPECT_EQ(*list.as_array()[1].find("id"), codec::Value("c"));
  EXPECT_NE(diag.find("left out session bad: path contains invalid UTF-8 characters"),
            std::string::npos);
  EXPECT_TRUE(session_list_to_value({}).as_array().empty());
}

}  // namespace
}  // namespace zorbel
