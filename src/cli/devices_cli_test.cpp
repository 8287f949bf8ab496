#include "cli/devices_cli.h"

#include "control_recorder.h"
#include "control_stub.h"
#include "serve_child.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

TEST(DevicesCli, RemoteDestinations) {
  struct Case {
    const char* destination;  // nullptr: none given
    const char* want;
  } cases[] = {
      {nullptr, "~/Downloads/notes.txt"},
      {"~/Desktop", "~/Desktop/notes.txt"},
      {"~/work", "~/work"},
      {"~", "~/notes.txt"},
      {"/", "/notes.txt"},
      {"//", "/notes.txt"},
      {"/srv/in///", "/srv/in/notes.txt"},
      {"~/downloads", "~/downloads"},
      {"tmp/", "a path on the other device starts with / or ~/ (got tmp/)"},
      {"~x", "a path on the other device starts with / or ~/ (got ~x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination ? c.destination : "(none)");
    auto r = remote_destination(c.destination ? std::optional<std::string_view>(c.destination)
                                              : std::nullopt,
                                "notes.txt");
    EXPECT_EQ(r.ok() ? r.value() : r.error().full(), c.want);
  }
}

TEST(DevicesCli, LocalPaths) {
  testing::ScopedEnv env;
  env.set("HOME", "/h");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"~/a", "/h/a"}, {"~", "/h"}, {"~\\a", "/cwd/~\\a"}, {"rel/x", "/cwd/rel/x"}, {"/abs", "/abs"},
      {".", "/cwd/."},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_local_path("/cwd", c.text).native(), c.want) << c.text;
}

struct PairFixture {
  mirvane::testing::TempHome home;
  mirvane::testing::ControlStub stub;
  mirvane::testing::ScopedEnv env;
  // The pairing never runs on behalf of a thread, whatever the caller says.
  PairFixture() { env.set("MIRVANE_THREAD", "5"); }
  void expect_no_thread_sent() const {
    for (const auto& r : stub.requests()) EXPECT_EQ(r.thread, std::nullopt) << r.method;
  }
};

constexpr PairPolling kQuick{std::chrono::milliseconds(1), std::chrono::seconds(60)};

TEST(DevicesCli, PairWaitsUntilTheOtherDeviceAccepts) {
  PairFixture f;
  f.stub.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
  f.stub.replies("pair_check", {"false", "false", "true"});
  ::testing::internal::CaptureStdout();
  auto r = pair_with_code("ABC-123", kQuick);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Asked studio to connect. Accept it there; it shows the code 4821\n");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "\rConnected to studio: it can reach this machine now");
  EXPECT_EQ(f.stub.params_of("pair"), std::vector<std::string>{R"({"code":"ABC-123"})"});
  EXPECT_EQ(f.stub.params_of("pair_check"),
            std::vector<std::string>(3, R"({"public_key":"pk1"})"));
  f.expect_no_thread_sent();
}

TEST(DevicesCli, PairCommandLineChecksAfterTheIntervalWithoutAThread) {
  // The whole front end, with the real 2 s interval: the first check
  // already answers that the device accepted.
  PairFixture f;
  f.stub.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
  f.stub.reply("pair_check", "true");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(devices_cli({"pair", "--thread", "9", "ABC-123"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Asked studio to connect. Accept it there; it shows the code 4821\n"
            "\rConnected to studio: it can reach this machine now\n");
  EXPECT_EQ(f.stub.params_of("pair_check").size(), 1u);
  f.expect_no_thread_sent();
}

// A check the busy service left unanswered is not the end of the pairing:
// the next checks go on until the other device accepts.
TEST(DevicesCli, PairRidesOutChecksNobodyAnswered) {
  PairFixture f;
  f.stub.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
  auto calls = std::make_shared<int>(0);
  f.stub.on("pair_check", [calls](const auto&) {
    const int n = ++*calls;
    if (n == 1) return mirvane::testing::ControlStub::Reply{true, "false"};
    if (n < 6) return mirvane::testing::ControlStub::Reply{true, "", true};
    return mirvane::testing::ControlStub::Reply{true, "true"};
  });
  ::testing::internal::CaptureStdout();
  auto r = pair_with_code("ABC-123", kQuick);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r.value(), "\rConnected to studio: it can reach this machine now");
  EXPECT_EQ(f.stub.params_of("pair_check").size(), 6u);
}

TEST(DevicesCli, PairStopsAtTheFirstError) {
  struct Case {
    const char* name;
    std::function<void(mirvane::testing::ControlStub&)> script;
    PairPolling polling;
    const char* printed;  // the first line, or "" when nothing was printed
    const char* error;
    size_t checks;
  };
  const auto pending_then_error = [](mirvane::testing::ControlStub& s) {
    s.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
    auto calls = std::make_shared<int>(0);
    s.on("pair_check", [calls](const auto&) {
      return ++*calls < 3 ? mirvane::testing::ControlStub::Reply{true, "false"}
                          : mirvane::testing::ControlStub::Reply{false, "pairing was withdrawn"};
    });
  };
  const Case cases[] = {
      {"service refuses the code",
       [](auto& s) { s.fail("pair", "that authorization code has expired"); }, kQuick, "",
       "that authorization code has expired", 0},
      {"answer is not JSON", [](auto& s) { s.reply("pair", "not json"); }, kQuick, "", nullptr, 0},
      {"check fails after two pending answers", pending_then_error, kQuick,
       "Asked studio to connect. Accept it there; it shows the code 4821\n",
       "pairing was withdrawn", 3},
      {"service hangs up on every check",
       [](auto& s) {
         s.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
         s.on("pair_check", [](const auto&) { return mirvane::testing::ControlStub::Reply{true, "", true}; });
       },
       kQuick, "Asked studio to connect. Accept it there; it shows the code 4821\n",
       "Mirvane closed the connection", 5},
      {"service gone after a check",
       [](auto& s) {
         s.reply("pair", R"({"name":"studio","code":"4821","public_key":"pk1"})");
         s.on("pair_check", [](const auto&) {
           std::filesystem::remove(core::app_home_dir() / "cli.json");
           return mirvane::testing::ControlStub::Reply{true, "false"};
         });
       },
       kQuick, "Asked studio to connect. Accept it there; it shows the code 4821\n",
       "Mirvane is not running here; open the app, or run `mirvane serve`", 1},
      {"never accepted, unnamed device",
       [](auto& s) {
         s.reply("pair", R"({"code":7,"public_key":"pk1"})");
         s.reply("pair_check", "false");
       },
       PairPolling{std::chrono::milliseconds(1), std::chrono::milliseconds(30)},
       "Asked the other device to connect. Accept it there; it shows the code \n",
       "the other device did not accept within 10 minutes", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PairFixture f;
    c.script(f.stub);
    ::testing::internal::CaptureStdout();
    auto r = pair_with_code("ABC-123", c.polling);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_FALSE(r.ok());
    if (c.error) {
      EXPECT_EQ(r.error().full(), c.error);
    } else {
      EXPECT_FALSE(r.error().full().empty());
    }
    if (c.checks) {
      EXPECT_EQ(f.stub.params_of("pair_check").size(), c.checks);
    }
    if (!*c.printed) {
      EXPECT_TRUE(f.stub.params_of("pair_check").empty());
    }
    f.expect_no_thread_sent();
  }
}

// Device names come from the devices and the relay: `mirvane devices`
// prints their escapes, bells and direction overrides as visible text.
TEST(DevicesCli, ForeignNamesCannotDriveTheTerminal) {
  testing::TempHome home;
  testing::ControlRecorder service(
      home.home(),
      "This device: here\n\nevil\x1b]0;pwned\x07\x1b[2J (offline)\n\nabc\u202Egnp.exe (online)");
  auto r = testing::run_mirvane({"devices"}, testing::child_env(home));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "This device: here\n\nevil\\x1b]0;pwned\\x07\\x1b[2J (offline)\n\n"
            "abc\\u202egnp.exe (online)\n");
  EXPECT_EQ(service.requests().size(), 1u);
}

// `devices --json` asks the service for its listing as JSON and prints it
// indented, names still shown rather than obeyed.
TEST(DevicesCli, JsonListing) {
  testing::TempHome home;
  testing::ControlRecorder service(
      home.home(),
      R"({"this_device":"here","devices":[{"id":"d1","name":"evil\u001b]0;x\u0007\u202e","status":"offline"}]})");
  auto r = testing::run_mirvane({"devices", "--json"}, testing::child_env(home));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"this_device\": \"here\",\n  \"devices\": [\n    {\n      \"id\": \"d1\",\n"
            "      \"name\": \"evil\\u001b]0;x\\u0007\\u202e\",\n      \"status\": \"offline\"\n"
            "    }\n  ]\n}\n");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(base::codec::to_json(service.requests()[0]).value(),
            R"({"token":"tok","thread":null,"cmd":"devices","format":"json"})");
  // Only `devices` takes it.
  auto invite = testing::run_mirvane({"invite", "--json"}, testing::child_env(home));
  EXPECT_EQ(invite.code, 1);
}

}  // namespace
}  // namespace mirvane::cli
