#include "zorbel/computer/computer_call.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "stub_http.h"
#include "zorbel/base_names.h"
#include "zorbel/daemon/daemon_test_support.h"
#include "zorbel/daemon/dispatch.h"
#include "scoped_env.h"

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::run_async;

// A daemon whose computer-use helper is the scripted stand-in, with
// computer use switched on as on macOS unless a test says otherwise; a hub
// link "wss://ask" whose calls need the person's approval.
class ComputerTools : public testing::DaemonTest {
 protected:
  mirvane::testing::ScopedEnv env;
  fs::path log = dir.path() / "helper.log";
  RequestOrigin hub = RequestOrigin::from_hub("wss://ask", false);

  void start_with(bool supported) {
    env.set("MIRVANE_TEST_COMPUTER_USE", supported ? std::optional<std::string>("1") : std::nullopt);
    env.set("COMPUTER_HELPER_LOG", log.string());
    Config c;
    c.machine_id = "m-1";
    c.hubs.push_back({.url = "wss://ask", .access = AccessLevel::ask, .computer_use = true});
    start(c);
    handle->state->computer.helper_program =
        std::string(MIRVANE_SOURCE_DIR) + "/tests/support/computer_helper.py";
  }
  mirvane::base::Result<Value> ask(const std::string& method, const std::string& params,
                                   RequestOrigin origin = RequestOrigin::local()) {
    return run_async(zorbel_dispatch_request(handle->state, method,
                                             *codec::parse_value(params), origin));
  }
  std::string json(const Value& v) { return *codec::to_json(v); }
  // The request lines the helpers received, in order.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    auto text = mirvane::base::read_file(log);
    if (!text.ok()) return out;
    std::istringstream lines(*text);
    for (std::string l; std::getline(lines, l);)
      out.push_back(codec::parse_value(l)->find("line")->as_string());
    return out;
  }
};

TEST_F(ComputerTools, WithoutComputerUseEveryPathRefusesAndNoHelperStarts) {
  start_with(false);
  struct Case {
    const char* method;
    const char* params;
    const char* error;
  };
  for (const Case& c : {
           Case{"tools.call", R"({"name": "computer_click", "arguments": {"app": "Safari"}})",
                "computer use needs macOS"},
           Case{"tools.call", R"({"name": "computer_click", "arguments": []})",
                "arguments must be an object"},
           Case{"tools.call", R"({"name": "computer_list_apps", "arguments": {}})",
                "computer use needs macOS"},
           Case{"computer.resolve", R"({"app": "Safari"})", "computer use needs macOS"},
           Case{"computer.permissions", R"({})", "computer use needs macOS"},
       }) {
    auto r = ask(c.method, c.params);
    ASSERT_FALSE(r.ok()) << c.params;
    EXPECT_EQ(r.error().full(), c.error) << c.params;
  }
  EXPECT_TRUE(ask("computer.stop", R"({})").ok());
  EXPECT_TRUE(received().empty());
}

TEST_F(ComputerTools, ListedAppsCarryTheirBlockAndAStoppedConversationIsRefused) {
  start_with(true);
  auto listed = ask("tools.call", R"({"name": "computer_list_apps", "arguments": {}})");
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  EXPECT_EQ(json(*listed->find("apps")),
            R"([{"bundle_id":"com.apple.Safari","name":"Safari","blocked":false},)"
            R"({"bundle_id":"com.apple.Terminal","name":"Terminal","blocked":true}])");
  ASSERT_TRUE(ask("computer.stop", R"({"session": "s1"})").ok());
  auto stopped =
      ask("tools.call", R"({"name": "computer_list_apps", "arguments": {}, "session": "s1"})");
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().full(),
            "stopped_by_user: the person stopped computer use in this conversation; wait for them");
  // Only that conversation of that caller.
  EXPECT_TRUE(ask("tools.call",
                  R"({"name": "computer_list_apps", "arguments": {}, "session": "s1", "approvals": true})",
                  hub)
                  .ok());
  ASSERT_TRUE(ask("computer.reset", R"({"session": "s1"})").ok());
  EXPECT_TRUE(
      ask("tools.call", R"({"name": "computer_list_apps", "arguments": {}, "session": "s1"})").ok());
}

TEST_F(ComputerTools, AStepReachesTheHelperWithTheResolvedAppOnly) {
  start_with(true);
  auto r = ask("tools.call", R"({"name": "computer_open_app", "session": "s1", "arguments": )"
                             R"({"app": "safari", "_zorbel": {"session": "forged", "images": true}}})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  const Value* sent = r->find("request");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(json(*sent->find("args")), R"({"app":"com.apple.Safari","bundle_id":"com.apple.Safari"})");
  EXPECT_EQ(sent->find("session")->as_string(), std::string("\x01s1"));
  EXPECT_TRUE(sent->find("turn")->is_null());
  EXPECT_EQ(sent->find("operator")->as_string(), "zorbel");
  // The forged meta asked for images; the call did not.
  EXPECT_EQ(r->find("images_note")->as_string(),
            "pass images: true to tools.call to receive screenshots");
  auto lines = received();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"op":"resolve","args":{"app":"safari","installed":true},"id":0})");

  struct Case {
    const char* arguments;
    const char* error;
  };
  for (const Case& c : {
           Case{R"({"app": 12})", "`app` is required"},
           Case{R"({"app": "com.apple.Terminal"})",
                "app_blocked: computer use never operates com.apple.Terminal (com.apple.Terminal)"},
       }) {
    auto refused = ask("tools.call", std::string(R"({"name": "computer_click", "arguments": )") +
                                         c.arguments + "}");
    ASSERT_FALSE(refused.ok()) << c.arguments;
    EXPECT_EQ(refused.error().full(), c.error);
  }
}

TEST_F(ComputerTools, AnAskLinkWaitsForThePersonPerApp) {
  start_with(true);
  std::string click = R"({"name": "computer_click", "approvals": true, "session": "s1", )"
                      R"("arguments": {"app": "Safari"}})";
  auto parked = ask("tools.call", click, hub);
  ASSERT_TRUE(parked.ok()) << parked.error().full();
  EXPECT_EQ(parked->find("status")->as_string(), "approval_required");
  EXPECT_EQ(parked->find("title")->as_string(), "Use Safari (com.apple.Safari)");
  auto done = ask("tools.approve",
                  R"({"approval_id": ")" + parked->find("approval_id")->as_string() +
                      R"(", "decision": "allow_session"})",
                  hub);
  ASSERT_TRUE(done.ok()) << done.error().full();
  EXPECT_EQ(done->find("request")->find("session")->as_string(), std::string("wss://ask\x01s1"));
  // Granted for the session: runs at once; another app asks again.
  auto again = ask("tools.call", click, hub);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->find("status"), nullptr);
  auto notes = ask("tools.call",
                   R"({"name": "computer_click", "approvals": true, "session": "s1", )"
                   R"("arguments": {"app": "Notes"}})",
                   hub);
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->find("title")->as_string(), "Use com.apple.Notes (com.apple.Notes)");
  // Without approvals the ask link is refused.
  EXPECT_FALSE(ask("tools.call", R"({"name": "computer_click", "arguments": {"app": "Safari"}})", hub)
                   .ok());
}

TEST_F(ComputerTools, ScreenshotsAreComparedUploadedOrWarnedAbout) {
  start_with(true);
  mirvane::testing::StubHttp server({{"/shot", {200, ""}}});
  auto click = [&](const std::string& extra) {
    return ask("tools.call", R"({"name": "computer_click", "session": "s1", "images": true, )" +
                                 extra + R"("arguments": {"app": "Safari", "window": 17}})");
  };
  auto first = click("");
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(json(*first->find("images")), R"([{"mime_type":"image/jpeg","data":"aGVsbG8="}])");
  auto second = click("");
  EXPECT_EQ(json(*second->find("images")), R"([{"mime_type":"image/jpeg","unchanged":true}])");
  ASSERT_TRUE(ask("computer.reset", R"({"session": "s1"})").ok());
  auto upload = click(R"("image_upload": {"url": ")" + server.url() + R"(/shot"}, )");
  ASSERT_TRUE(upload.ok()) << upload.error().full();
  EXPECT_EQ(json(*upload->find("images")),
            R"([{"mime_type":"image/jpeg","uploaded":true,"bytes":8}])");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/shot"});
  ASSERT_TRUE(ask("computer.reset", R"({"session": "s1"})").ok());
  auto missing = click(R"("image_upload": {"url": ")" + server.url() + R"(/gone"}, )");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(json(*missing->find("warnings")), R"(["image_upload_failed: HTTP 404"])");
  EXPECT_NE(missing->find("images")->as_array().at(0).find("data"), nullptr);
  ASSERT_TRUE(ask("computer.reset", R"({"session": "s1"})").ok());
  auto plain = click(R"("image_upload": {"url": "http://example.com/shot"}, )");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(json(*plain->find("warnings")),
            R"(["image_upload_failed: expected an HTTPS upload URL"])");
}

TEST_F(ComputerTools, ResolveAndPermissionsAskTheHelper) {
  start_with(true);
  auto resolved = ask("computer.resolve", R"({"app": "  safari "})");
  ASSERT_TRUE(resolved.ok()) << resolved.error().full();
  EXPECT_EQ(json(*resolved), R"({"bundle_id":"com.apple.Safari","name":"Safari"})");
  for (const char* p : {R"({"app": "  "})", R"({"app": 42})"}) {
    auto r = ask("computer.resolve", p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "`app` is required");
  }
  auto perms = ask("computer.permissions", R"({"request": true})");
  ASSERT_TRUE(perms.ok()) << perms.error().full();
  EXPECT_EQ(json(*perms),
            R"({"accessibility":"granted","screen_recording":"denied","app_name":"zorbel"})");
  auto lines = received();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"op":"resolve","args":{"app":"safari","installed":false},"id":0})");
  EXPECT_EQ(lines[1], R"({"op":"permissions","args":{"request":true},"id":1})");
}

}  // namespace
}  // namespace zorbel
