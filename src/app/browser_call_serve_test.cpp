// `browser.call` through a real `mirvane serve`: the command line's steps
// batch runs on the service's headless Chromium against a loopback page,
// and the browser ends when the service stops.
#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "chromium_lock.h"
#include "serve_child.h"
#include "stub_http.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

// How many processes run with `profile` as their browser profile.
int browsers_on(const fs::path& profile) {
  const std::string wanted = "--user-data-dir=" + profile.string();
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    auto cmdline = base::read_file(entry.path() / "cmdline");
    if (!cmdline.ok()) continue;
    std::string args = cmdline.value();
    for (char& c : args)
      if (c == '\0') c = ' ';
    if (args.find(wanted + " ") != std::string::npos) ++n;
  }
  return n;
}

TEST(BrowserCallServe, StepsRunHeadlessAndTheBrowserEndsWithTheService) {
  testing::ChromiumLock chromium;
  testing::TempHome home;
  fs::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "automation.json", R"({"headless_browser_enabled":true})").ok());
  testing::StubHttp site({{"/",
                           {200,
                            R"(<title>Start</title><button onclick="document.title='clicked'">Go</button>)",
                            {{"Content-Type", "text/html; charset=utf-8"}}}}});
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);

  // The click carries the tab the open step reported, and its ref "[1]"
  // names the button.
  const std::string steps = R"([{"action":"open","url":")" + site.url() +
                            R"(/"},{"action":"click","ref":"[1]"},{"action":"eval","expression":"document.title"}])";
  ChildRun ran = testing::run_mirvane({"browser", "steps", "--steps", steps, "--json"}, env);
  ASSERT_EQ(ran.code, 0) << ran.err << serve.err();
  auto reply = codec::parse(ran.out);
  ASSERT_TRUE(reply.ok() && reply->is_object()) << ran.out;
  const codec::Value* value = reply->find("value");
  ASSERT_NE(value, nullptr) << ran.out;
  EXPECT_EQ(value->as_string(), "clicked") << ran.out;
  EXPECT_EQ(reply->find("mode")->as_string(), "headless") << ran.out;
  const codec::Value* done = reply->find("steps_done");
  ASSERT_TRUE(done && done->is_array() && done->as_array().size() == 3) << ran.out;
  EXPECT_EQ(done->as_array().at(2).as_string(), "eval") << ran.out;

  // No extension can be connected here.
  ChildRun user = testing::run_mirvane({"browser", "tabs", "--mode", "user"}, env);
  EXPECT_EQ(user.code, 1);
  EXPECT_NE(user.err.find("extension_not_connected: Mirvane Browser Extension is not connected."),
            std::string::npos)
      << user.err;

  const fs::path profile = home.home() / "browser-profile";
  EXPECT_GE(browsers_on(profile), 1);
  ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
  EXPECT_EQ(serve.wait_exit(), std::optional<int>(0)) << serve.err();
  EXPECT_TRUE(testing::poll_until([&] { return browsers_on(profile) == 0; })) << browsers_on(profile);
  // Asked to end, not killed with its parent: the browser recorded an
  // orderly end in its profile.
  auto prefs = base::read_file(profile / "Default" / "Preferences");
  ASSERT_TRUE(prefs.ok());
  EXPECT_EQ(prefs.value().find(R"("exit_type":"Crashed")"), std::string::npos);
}

}  // namespace
}  // namespace mirvane
